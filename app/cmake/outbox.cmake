target_sources(App PRIVATE
    features/chat/attachment.h features/chat/attachment.cpp
    outbox.h outbox.cpp
    api_transfer.cpp
)
