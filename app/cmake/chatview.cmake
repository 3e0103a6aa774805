# The conversation view of the chat: header, message list, bubbles and the composer row.
target_sources(App PRIVATE
    features/chat/view/view_model.h
    features/chat/view/chat_state_model.h features/chat/view/chat_state_model.cpp
    features/chat/view/text_selection.h features/chat/view/text_selection.cpp
    features/chat/view/bubbles.h features/chat/view/bubbles.cpp
    features/chat/view/view_controls.h features/chat/view/view_controls.cpp
    features/chat/view/conversation_list.h features/chat/view/conversation_list.cpp
    features/chat/view/conversation_view.h features/chat/view/conversation_view.cpp
)
