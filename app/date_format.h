#pragma once
// Dates in the persona's language through ICU patterns ("E", "d MMM", "LLLL y" …). The wall-clock
// fields are formatted as given: no time-zone conversion happens here, callers project first.
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QString>

// `date` in `pattern` in the text language; the empty text for an invalid date.
QString formatDate(const QDate& date, const QString& pattern);
// The date and wall-clock time of `at` in `pattern`, ignoring its zone.
QString formatDateTime(const QDateTime& at, const QString& pattern);

// Loads ICU's date data of the five languages, which the first formatter of each would otherwise
// load: for a background thread at start-up.
void warmDateFormatting();

// The text with its first UTF-16 unit upper-cased without regard to locale (which may give two
// characters, "ß" → "SS") and the rest unchanged.
QString cap(const QString& text);
