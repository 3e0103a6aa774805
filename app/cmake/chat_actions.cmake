# The chat's menus and actions, its model line and the model sheet, with the usage texts they share.
target_sources(App PRIVATE
    usage_texts.h usage_texts.cpp
    features/chat/model_line.h features/chat/model_line.cpp
    features/chat/chat_actions.h features/chat/chat_actions.cpp
    screens/model_sheet.h screens/model_sheet.cpp
)
