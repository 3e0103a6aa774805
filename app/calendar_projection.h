#pragma once
// Server times moved into the display zone of the calendar clock: start and end instants of
// calendar entries, labels of times given in another zone, and the day brief and journal day
// rebuilt for "today", so cached data stays right after midnight or a change of zone.
// Pure apart from reading the calendar clock and the text language; input maps are never changed.
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

// The instant of an ISO 8601 text ending in "Z" or a "+hh[:]mm" offset; a text without a zone is
// never read as local time and gives nothing, as does any other value.
std::optional<QDateTime> calendarInstant(const QJsonValue& value);

// A "yyyy-MM-dd" text as its date; nothing for any other text or value.
std::optional<QDate> calendarDay(const QJsonValue& value);

// "yyyy-MM-dd" and "HH:mm" of a date-time's own wall clock.
QString calendarDate(const QDateTime& dateTime);
QString calendarTime(const QDateTime& dateTime);

// While one lives, each date and clock time that entries name is turned into its instant once on this
// thread, and each instant text is read and shown in the display zone once: the thousands of entries of
// a long list share a few hundred, and each local conversion asks the system for its zone anew. Kept
// for one pass over a list, never across a change of zone; the instants it gives carry their offset,
// so comparing them asks for nothing either.
class CivilTimes {
public:
    CivilTimes();
    ~CivilTimes();
    CivilTimes(const CivilTimes&) = delete;
    CivilTimes& operator=(const CivilTimes&) = delete;

    // The instant of `day` at `minutes` after midnight in the display zone.
    QDateTime at(const QDate& day, int minutes);
    // `calendarInstant` of the text.
    std::optional<QDateTime> instant(const QString& text);
    // The display zone's "yyyy-MM-dd" and "HH:mm" of an instant.
    const std::pair<QString, QString>& shown(const QDateTime& instant);

private:
    QHash<qint64, QDateTime> m_times;
    QHash<QString, std::optional<QDateTime>> m_instants;
    QHash<qint64, std::pair<QString, QString>> m_shown;
    CivilTimes* m_outer;
};

// An entry's start: "start_at", else "date" with "start" in the display zone.
std::optional<QDateTime> calendarStart(const QJsonObject& entry);
// An entry's end: "end_at", the arrival's "start_at", else "end" on "end_date" (or the next day
// when the entry crosses midnight).
std::optional<QDateTime> calendarEnd(const QJsonObject& entry);

// Calendar days from today's date to a "yyyy-MM-dd" text, negative for the past; 9999 for anything
// that is not such a text.
int calendarDaysTo(const QJsonValue& date, const QDateTime& today);

// A short name of a zone id: Moscow and Samara by their texts, others with blanks for "_".
QString calendarZoneLabel(const QString& zone);

// The entry's time as shown, with the source time and zone added when they were given in another
// zone than the one the user looks at.
QString calendarTimeLabel(const QJsonObject& entry, QStringView dateField = u"date", QStringView field = u"start");

// A copy of the entry with its date and clock times moved into the display zone; the former values
// go to "_source_date", "_source_time", "_source_end" and "_source_end_date".
QJsonObject projectCalendarEntry(
    const QJsonObject& entry, QStringView dateField = u"date", QStringView timeField = u"start");

// The day brief for the day of `now` (CalendarClock::now()): the cached "window" of days cut to
// what is still ahead today, with tomorrow's first rows in the evening. The window's rows are moved
// into the display zone once per brief, zone, language and date, and kept for the calls after.
QJsonObject projectBrief(const QJsonObject& brief, const QDateTime& now);
// How many times a brief's window has been moved into the display zone on this thread; tests count it.
int briefWindowPasses();

// Every block of the fetched journal days that overlaps `day` in the display zone, in start order;
// blocks begun the day before carry "carried" true.
QList<QJsonObject> projectJournalDay(const QJsonValue& days, const QDate& day);
QList<QJsonObject> projectJournalDay(const QList<QJsonObject>& days, const QDate& day);

// Minutes after midnight (0..1439) of an "H:MM" or "HH:MM" text; blanks and a sign around either number
// are tolerated, anything else (another value, a third part, 24:00, 23:60) gives none.
std::optional<int> clockMinutes(const QJsonValue& value);
