# The chat: its state and message model, the remembered chat.
target_sources(App PRIVATE
    features/chat/chat_model.h features/chat/chat_model.cpp
    features/chat/chat_state.h features/chat/chat_state.cpp
    features/chat/chats.h features/chat/chats.cpp
)
