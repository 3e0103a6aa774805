dorvo_add_test(chat_attachment_test SOURCES app/base/attachment_test.cpp LIBS App)
