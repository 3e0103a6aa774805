# The Time tab: journal minutes.
dorvo_add_test(journal_time_test SOURCES app/journal/journal_time_test.cpp LIBS App)
