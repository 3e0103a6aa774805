# Texts of the day, the messenger digest, speech, alarms and money.
dorvo_add_test(texts_day_test SOURCES app/l10n/texts_day_test.cpp LIBS App)
