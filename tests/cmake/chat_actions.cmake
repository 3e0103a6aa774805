# The chat's menus, model line and model sheet against the fixture server.
dorvo_add_test(model_sheet_test SOURCES app/chat_actions/model_sheet_test.cpp LIBS App)
dorvo_add_test(chat_actions_test SOURCES app/chat_actions/chat_actions_test.cpp LIBS App)
dorvo_add_test(chat_actions_demo_test SOURCES app/chat_actions/chat_actions_demo_test.cpp LIBS App)
