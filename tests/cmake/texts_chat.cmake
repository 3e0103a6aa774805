dorvo_add_test(texts_chat_test SOURCES app/l10n/texts_chat_test.cpp LIBS App)
