# Texts of the time journal, planning and lists, focus, health and study, life, progress, story and goals.
dorvo_add_test(texts_journal_test SOURCES app/l10n/texts_journal_test.cpp LIBS App)
