/*
 * Turns calendar entries into display-zone dates and times, and builds the day brief and the
 * journal day from them. projectCalendarEntry copies and moves an entry, timed reads the start and
 * end instants back from that copy, and rows are then filtered and sorted by instant. Two
 * thread-local values save work: t_civilTimes points at the innermost living CivilTimes, which the
 * parsing helpers use when it is set, and t_window keeps the last projected window of a brief.
 * projectBrief takes its rows from projectedWindow and itself applies only what depends on the
 * hour and minute.
 */
#include "calendar_projection.h"

#include "calendar.h"
#include "date_format.h"
#include "format.h"
#include "l10n/l10n.h"

#include <QtCore/QJsonArray>
#include <QtCore/QLocale>

#include <algorithm>
#include <limits>

namespace {

// Wraps without copying, so the characters must outlive the view; the callers here pass string
// literals, directly or through section().
QLatin1StringView key(const char* name)
{
    return QLatin1StringView(name);
}

// Only ASCII digits pass. QChar::isDigit would also accept digits of other scripts, which the
// fixed-position parsing does not expect.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "yyyy-MM-dd"; by hand, as this runs for every row of every repaint.
QString dateText(const QDate& date)
{
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // Other years do not fit the ten characters laid out below, so Qt formats them.
    if (year < 0 || year > 9999)
        return date.toString(Qt::ISODate);
    // The text starts as ten hyphens. put writes a number from its last digit to its first, then
    // steps over the hyphen already there: for 2024-03-05 the year fills places 0 to 3, the month
    // starts at 5 and the day at 8.
    QString text(10, u'-');
    QChar* out = text.data();
    auto put = [&out](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = QChar(u'0' + value % 10);
        out += digits + 1;
    };
    put(year, 4);
    put(month, 2);
    put(day, 2);
    return text;
}

// The civil instant of a date text and a clock text in the display zone.
thread_local CivilTimes* t_civilTimes = nullptr;

std::optional<QDateTime> civilOf(const QJsonValue& date, const QJsonValue& clock)
{
    const std::optional<QDate> day = calendarDay(date);
    const std::optional<int> minutes = clockMinutes(clock);
    if (!day || !minutes)
        return std::nullopt;
    // A living store answers from its hash; without one each call converts anew, 570 minutes
    // becoming 9 and 30.
    if (t_civilTimes)
        return t_civilTimes->at(*day, *minutes);
    return CalendarClock::instance().civil(*day, *minutes / 60, *minutes % 60);
}

// Ends in "Z" or in a sign, two digits, an optional colon and two digits.
bool hasZoneDesignator(QStringView text)
{
    if (text.endsWith(u'Z'))
        return true;
    const qsizetype n = text.size();
    // `at` is where the sign must stand: n - 5 for "+0300", n - 6 for "+03:00". The bare date
    // "2024-01-05" also has a hyphen at n - 6, but no colon two digits later, so it does not pass
    // as an offset.
    auto offsetAt = [&](qsizetype at, bool colon) {
        // The test for a negative place comes first, as texts shorter than an offset would
        // otherwise be indexed before their start.
        if (at < 0 || (text[at] != u'+' && text[at] != u'-'))
            return false;
        const QStringView rest = text.sliced(at + 1);
        const QStringView digits[2] = { rest.left(2), rest.right(2) };
        if (colon && rest[2] != u':')
            return false;
        return std::all_of(digits[0].begin(), digits[0].end(), isDigit)
            && std::all_of(digits[1].begin(), digits[1].end(), isDigit);
    };
    return offsetAt(n - 5, false) || offsetAt(n - 6, true);
}

qint64 msOf(const QDateTime& instant)
{
    return instant.toMSecsSinceEpoch();
}

QString dayMonth(const QDate& date)
{
    const QString text = formatDate(date, QStringLiteral("d MMM"));
    return text.isEmpty() ? QLocale(textLanguage()).toString(date, QStringLiteral("d MMM")) : text;
}

// The entry with its date defaulted to the day's date; the entry's own date wins.
QJsonObject withDate(QJsonObject entry, const QJsonValue& dayDate)
{
    if (!entry.value(key("date")).isString() && dayDate.isString())
        entry.insert(key("date"), dayDate);
    return entry;
}

// A projected entry with its instants, worked out once: sorting compares them many times.
struct Timed {
    QJsonObject entry;
    std::optional<qint64> start;
    std::optional<qint64> end;
};

// Expects an entry already projected. Its "start_at" is still in the copy and wins; a row with
// clock texts only is read in the display zone, so both kinds can be compared as milliseconds.
Timed timed(QJsonObject projected)
{
    Timed row { std::move(projected), {}, {} };
    if (const auto start = calendarStart(row.entry))
        row.start = msOf(*start);
    if (const auto end = calendarEnd(row.entry))
        row.end = msOf(*end);
    return row;
}

// `missing` stands in for an absent start and so decides where such rows go. The stable sort
// leaves rows with equal starts in the order they came.
void sortByStart(QList<Timed>& rows, qint64 missing)
{
    std::stable_sort(rows.begin(), rows.end(),
        [missing](const Timed& a, const Timed& b) { return a.start.value_or(missing) < b.start.value_or(missing); });
}

QJsonArray arrayOf(const QList<Timed>& rows, qsizetype limit = std::numeric_limits<qsizetype>::max())
{
    QJsonArray array;
    for (qsizetype i = 0; i < rows.size() && i < limit; ++i)
        array.append(rows[i].entry);
    return array;
}

QJsonObject section(const char* id, const char* listKey, const QJsonArray& list)
{
    return QJsonObject { { key("id"), key(id) }, { key(listKey), list } };
}

} // namespace

// Becomes the thread's current store and remembers the one before, so stores can nest. They must
// be destroyed in reverse order on the thread that made them, as scoped locals are; otherwise
// t_civilTimes would point at a dead store.
CivilTimes::CivilTimes()
    : m_outer(t_civilTimes)
{
    t_civilTimes = this;
}

CivilTimes::~CivilTimes()
{
    t_civilTimes = m_outer;
}

QDateTime CivilTimes::at(const QDate& day, int minutes)
{
    // With minutes in 0..1439 each day owns 1440 keys of its own, so 23:59 and the next day's
    // 00:00 are neighbours and never collide.
    const qint64 key = day.toJulianDay() * 1440 + minutes;
    auto found = m_times.constFind(key);
    if (found == m_times.cend()) {
        const QDateTime civil = CalendarClock::instance().civil(day, minutes / 60, minutes % 60);
        // The same wall clock at its offset: a local time works its offset out again at every comparison.
        found = m_times.insert(key, civil.isValid() ? civil.toOffsetFromUtc(civil.offsetFromUtc()) : civil);
    }
    return *found;
}

namespace {

std::optional<QDateTime> instantOf(const QString& text)
{
    // Tested before parsing because Qt reads an ISO text without a zone as local time.
    if (!hasZoneDesignator(text))
        return std::nullopt;
    const QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

} // namespace

std::optional<QDateTime> CivilTimes::instant(const QString& text)
{
    auto found = m_instants.constFind(text);
    // A text that gives no instant is stored too, so it is not parsed again on the next row.
    if (found == m_instants.cend())
        found = m_instants.insert(text, instantOf(text));
    return *found;
}

// Keyed by milliseconds, so the same instant written with different offsets shares one pair. The
// reference points into the hash and may not survive the next insertion: copy it before asking for
// another instant.
const std::pair<QString, QString>& CivilTimes::shown(const QDateTime& instant)
{
    const qint64 key = instant.toMSecsSinceEpoch();
    auto found = m_shown.find(key);
    if (found == m_shown.end()) {
        const QDateTime there = CalendarClock::instance().display(instant);
        found = m_shown.insert(key, { calendarDate(there), calendarTime(there) });
    }
    return *found;
}

std::optional<QDate> calendarDay(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    for (int i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (!isDigit(text[i]))
            return std::nullopt;
    }
    const QDate date(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    // Digits in the right places are not enough: "2023-02-30" gets this far and is turned away
    // here.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDateTime> calendarInstant(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    if (t_civilTimes)
        return t_civilTimes->instant(value.toString());
    return instantOf(value.toString());
}

QString calendarDate(const QDateTime& dateTime)
{
    return dateText(dateTime.date());
}

QString calendarTime(const QDateTime& dateTime)
{
    const QTime time = dateTime.time();
    // Hour and minute are set on a fixed date, so the date passed in plays no part. Seconds are
    // dropped, not rounded: 10:59:59 gives 10:59. If the formatter returns an empty text, QTime
    // writes it.
    const QString text
        = formatDateTime(QDateTime(QDate(1970, 1, 1), QTime(time.hour(), time.minute())), QStringLiteral("HH:mm"));
    return text.isEmpty() ? time.toString(QStringLiteral("HH:mm")) : text;
}

std::optional<QDateTime> calendarStart(const QJsonObject& entry)
{
    // An unreadable "start_at" falls through to the date and clock texts instead of leaving the
    // entry without a start.
    if (auto start = calendarInstant(entry.value(key("start_at"))))
        return start;
    return civilOf(entry.value(key("date")), entry.value(key("start")));
}

std::optional<QDateTime> calendarEnd(const QJsonObject& entry)
{
    if (auto end = calendarInstant(entry.value(key("end_at"))))
        return end;
    // Once an arrival object is present its "start_at" is the last word: if that cannot be read,
    // "end" is not tried.
    const QJsonValue arrival = entry.value(key("arrival"));
    // An arrival ends the entry at its own start; without one the entry has no end.
    if (arrival.isObject())
        return calendarInstant(arrival.toObject().value(key("start_at")));
    const QJsonValue end = entry.value(key("end"));
    if (end.isUndefined() || end.isNull())
        return std::nullopt;
    QJsonValue endDate = entry.value(key("end_date"));
    if (!endDate.isString()) {
        const QJsonValue date = entry.value(key("date"));
        const std::optional<QDate> day = calendarDay(date);
        const std::optional<int> from = clockMinutes(entry.value(key("start")));
        const std::optional<int> to = clockMinutes(end);
        // An end earlier than the start belongs to the next day: 23:30 to 00:15 compares 1410 with
        // 15 and adds a day. Equal times stay on the same date, and so does an entry whose start
        // cannot be read.
        endDate = day && from && to && *to < *from ? QJsonValue(dateText(day->addDays(1))) : date;
    }
    return civilOf(endDate, end);
}

int calendarDaysTo(const QJsonValue& date, const QDateTime& today)
{
    // Dates, not 24-hour spans: a day of 23 or 25 hours still counts as one.
    const std::optional<QDate> day = calendarDay(date);
    if (!day)
        return 9999;
    // `today` counts by its own wall clock, so pass a time already in the display zone. Yesterday
    // gives -1.
    return int(today.date().daysTo(*day));
}

QString calendarZoneLabel(const QString& zone)
{
    if (zone == QLatin1StringView("Europe/Moscow"))
        return t()->calendarMoscowZone();
    if (zone == QLatin1StringView("Europe/Samara"))
        return t()->calendarSamaraZone();
    return QString(zone).replace(u'_', u' ');
}

QString calendarTimeLabel(const QJsonObject& entry, QStringView dateField, QStringView field)
{
    // Any field but "end" takes the start's source values. projectCalendarEntry writes these keys,
    // so the label needs a projected entry; without them it is just the shown time.
    const bool end = field == u"end";
    const QJsonValue sourceTime = entry.value(key(end ? "_source_end" : "_source_time"));
    const QJsonValue sourceDate = entry.value(key(end ? "_source_end_date" : "_source_date"));
    const QJsonValue sourceZone = entry.value(key(end ? "source_end_zone" : "source_zone"));
    const QString shown = str(entry.value(field));
    if (!sourceZone.isString() || !sourceTime.isString())
        return shown;

    const CalendarClock& clock = CalendarClock::instance();
    // A chosen display zone outranks the device zone. With neither known this stays empty, and
    // only the clock texts can be compared.
    const std::optional<QString>& viewing = clock.displayZone() ? clock.displayZone() : clock.deviceZone();
    if (viewing && *viewing == sourceZone.toString())
        return shown;
    const QString date = str(entry.value(dateField));
    const bool sameDate = str(sourceDate) == date;
    if (!viewing && sourceTime.toString() == shown && sameDate)
        return shown;

    QString sourceLabel = sourceTime.toString();
    // The source day is named only when it differs: 23:30 on 4 May shown as 01:30 on 5 May gets
    // the source label "4 May 23:30". A source date that cannot be read leaves the time alone.
    if (!sameDate) {
        if (const std::optional<QDate> day = calendarDay(sourceDate))
            sourceLabel = dayMonth(*day) + u' ' + sourceLabel;
    }
    return t()->calendarTimeInTwoZones(shown, sourceLabel, calendarZoneLabel(sourceZone.toString()));
}

// Pass the entry as fetched. Projecting a projected entry again would overwrite the source texts
// with display-zone ones. Times without a readable instant stay as they are and count as
// display-zone times.
QJsonObject projectCalendarEntry(const QJsonObject& entry, QStringView dateField, QStringView timeField)
{
    const CalendarClock& clock = CalendarClock::instance();
    // The display zone's date and clock time of an instant, from the pass's store when there is one.
    const auto shownAt = [&clock](const QDateTime& instant) -> std::pair<QString, QString> {
        // Returned by value, as the store's reference may not outlast its next insertion.
        if (t_civilTimes)
            return t_civilTimes->shown(instant);
        const QDateTime there = clock.display(instant);
        return { calendarDate(there), calendarTime(there) };
    };
    QJsonObject copy = entry;
    if (const auto start = calendarInstant(entry.value(key("start_at")))) {
        const auto [date, time] = shownAt(*start);
        // Source values are read from `entry`, not from `copy`, whose fields are about to change.
        // Qt drops a key given an undefined value, so a missing date leaves no "_source_date".
        copy.insert(key("_source_date"), entry.value(dateField));
        copy.insert(key("_source_time"), entry.value(timeField));
        copy.insert(timeField, time);
        copy.insert(dateField, date);
    }
    if (const auto end = calendarInstant(entry.value(key("end_at")))) {
        const auto [date, time] = shownAt(*end);
        copy.insert(key("_source_end"), entry.value(key("end")));
        copy.insert(key("_source_end_date"), entry.value(key("end_date")));
        copy.insert(key("end"), time);
        copy.insert(key("end_date"), date);
    }
    const QJsonValue arrival = entry.value(key("arrival"));
    // The arrival keeps its source values inside its own object, and its clock time is under
    // "time" instead of "start".
    if (arrival.isObject())
        copy.insert(key("arrival"), projectCalendarEntry(arrival.toObject(), u"date", u"time"));
    return copy;
}

namespace {

// A brief's window moved into the display zone for one date: what depends on the minute is left to
// each call. The rows of today keep the order of their starts, so any cut of them is in order too.
struct ProjectedWindow {
    // The fields from here to `today` are the key: a kept window is reused only while all of them
    // match.
    QJsonObject brief;
    std::optional<QString> zone;
    int zoneChanges = 0;
    // Needed beside the zone and its counter: when no display zone is chosen, the device's local
    // offset can change while both stay the same.
    int offset = 0;
    QString language;
    QString today;
    bool inWindow = false;
    bool closed = false;
    QList<Timed> timeline; // on today by their dates, without "state"
    QJsonArray nextDay;
    QJsonArray tasks;
    // Taken as they come from the day dated today; these items are not projected.
    QList<QJsonObject> take;
};

thread_local std::optional<ProjectedWindow> t_window;
thread_local int t_windowPasses = 0;

// The reference points into t_window. The next call on this thread that finds no match resets it,
// so finish with the rows before calling again.
const ProjectedWindow& projectedWindow(
    const QJsonObject& brief, const QList<QJsonObject>& window, const QDateTime& here, const QString& today)
{
    const CalendarClock& clock = CalendarClock::instance();
    const int offset = here.offsetFromUtc();
    const QString language = textLanguage();
    // The brief is compared last because that can walk the whole JSON tree; a mismatch in the
    // small values ends the test before it.
    if (t_window && t_window->zoneChanges == clock.changes() && t_window->zone == clock.displayZone()
        && t_window->offset == offset && t_window->today == today && t_window->language == language
        && t_window->brief == brief)
        return *t_window;
    ++t_windowPasses;
    // The old window goes first: two of a huge day held at once would double its rows' memory.
    t_window.reset();
    // Thousands of rows share a few hundred clock times: each is turned into its instant once.
    CivilTimes civilTimes;
    ProjectedWindow out;
    out.brief = brief;
    out.zone = clock.displayZone();
    out.zoneChanges = clock.changes();
    out.offset = offset;
    out.language = language;
    out.today = today;
    const QString tomorrow = dateText(here.date().addDays(1));
    const QJsonObject* todayDay = nullptr;
    // This search serves only `inWindow` and `closed`. The rows come from the whole window below,
    // since a change of zone can carry a neighbouring day's row onto today.
    for (const QJsonObject& day : window) {
        if (str(day.value(key("date"))) == today) {
            todayDay = &day;
            break;
        }
    }
    out.inWindow = todayDay != nullptr;
    out.closed = todayDay && todayDay->value(key("closed")) == QJsonValue(true);

    QList<Timed> nextDay;
    for (const QJsonObject& day : window) {
        const QJsonValue dayDate = day.value(key("date"));
        for (const QJsonObject& part : mapsOf(day.value(key("sections")))) {
            const QString id = str(part.value(key("id")));
            if (id == u"timeline") {
                for (const QJsonObject& row : mapsOf(part.value(key("rows")))) {
                    Timed p = timed(projectCalendarEntry(withDate(row, dayDate)));
                    // Without a start a row can be neither ordered nor judged as over.
                    if (!p.start)
                        continue;
                    const QString date = str(p.entry.value(key("date")));
                    if (date == tomorrow)
                        nextDay.append(p);
                    // Worked out from the end instant, which also covers an arrival or an end past
                    // midnight where the entry has no "end_date". The store is sure to be there,
                    // as civilTimes above is alive.
                    const QString endDate
                        = p.end ? t_civilTimes->shown(QDateTime::fromMSecsSinceEpoch(*p.end, Qt::UTC)).first : date;
                    // Zero-padded "yyyy-MM-dd" texts order like dates. A row from 22:00 yesterday
                    // to 06:00 today is kept.
                    if (date <= today && endDate >= today) {
                        // The state depends on the minute, so projectBrief sets it afresh on each
                        // call.
                        p.entry.remove(key("state"));
                        out.timeline.append(std::move(p));
                    }
                }
            } else if (id == u"tasks") {
                for (const QJsonObject& item : mapsOf(part.value(key("items")))) {
                    QJsonObject p = projectCalendarEntry(withDate(item, dayDate), u"date", u"time");
                    // Compared after the projection, so a task whose instant falls on another date
                    // in the display zone moves to that date.
                    if (str(p.value(key("date"))) == today)
                        out.tasks.append(std::move(p));
                }
            } else if (id == u"take" && str(dayDate) == today) {
                out.take << mapsOf(part.value(key("items")));
            }
        }
    }
    sortByStart(out.timeline, 0);
    sortByStart(nextDay, 0);
    // Sorted first, so these are the two earliest rows of tomorrow.
    out.nextDay = arrayOf(nextDay, 2);
    t_window = std::move(out);
    return *t_window;
}

} // namespace

int briefWindowPasses()
{
    return t_windowPasses;
}

QJsonObject projectBrief(const QJsonObject& brief, const QDateTime& now)
{
    const CalendarClock& clock = CalendarClock::instance();
    const QDateTime here = clock.display(now);
    const QString today = calendarDate(here);
    const int hour = here.time().hour();
    const qint64 nowMs = msOf(now);
    const QJsonValue briefDate = brief.value(key("date"));

    const QList<QJsonObject> window = mapsOf(brief.value(key("window")));
    if (window.isEmpty()) {
        // Without a window there is nothing to rebuild from. A brief of today, or one without a
        // date text, goes out unchanged; one of another date gives an empty result that names that
        // date as "cached_date".
        if (!briefDate.isString() || briefDate.toString() == today)
            return brief;
        return QJsonObject {
            { key("date"), today },
            { key("projected"), true },
            { key("in_window"), false },
            { key("cached_date"), briefDate },
            { key("sections"), QJsonArray() },
        };
    }

    const ProjectedWindow& projected = projectedWindow(brief, window, here, today);
    // The start of the current minute. A row without an end stays through its own minute: one
    // starting at 10:00 is still there at 10:00:40 and gone at 10:01:00, while a row ending at
    // 10:00 goes at 10:00:00 sharp.
    const qint64 minuteStart = nowMs - (here.time().second() * 1000 + here.time().msec());
    QJsonArray timeline;
    for (const Timed& p : projected.timeline) {
        const bool over = p.end ? *p.end <= nowMs : *p.start < minuteStart;
        if (over)
            continue;
        // Only the first row still ahead carries "state". The kept rows are in start order, so it
        // is the one running or the next to come.
        if (timeline.isEmpty()) {
            QJsonObject first = p.entry;
            first.insert(key("state"), *p.start > nowMs ? QStringLiteral("next") : QStringLiteral("now"));
            timeline.append(first);
        } else {
            timeline.append(p.entry);
        }
    }
    QJsonArray take;
    for (const QJsonObject& item : projected.take) {
        // Alarms of the morning are no longer worth taking after noon.
        if (hour >= 12 && str(item.value(key("kind"))) == u"alarm")
            continue;
        take.append(item);
    }

    QJsonArray sections;
    // The same list opens the brief before noon and closes it afterwards; the two hour tests
    // exclude each other, so it is added once at most.
    if (hour < 12 && !take.isEmpty())
        sections.append(section("take", "items", take));
    if (!timeline.isEmpty())
        sections.append(section("timeline", "rows", timeline));
    if (!projected.tasks.isEmpty())
        sections.append(section("tasks", "items", projected.tasks));
    if (hour >= 12 && !take.isEmpty())
        sections.append(section("take", "items", take));

    QJsonObject result {
        { key("date"), today },
        { key("projected"), true },
        { key("in_window"), projected.inWindow },
        { key("cached_date"), briefDate },
        { key("phrase"), briefDate == QJsonValue(today) ? brief.value(key("phrase")) : QJsonValue() },
        { key("closed"), projected.closed },
        { key("sections"), sections },
    };
    if (hour >= 17)
        result.insert(key("tomorrow"), projected.nextDay);
    return result;
}

QList<QJsonObject> projectJournalDay(const QList<QJsonObject>& days, const QDate& day)
{
    // Lives for the whole pass, so the helpers called below share its conversions.
    CivilTimes civilTimes;
    const CalendarClock& clock = CalendarClock::instance();
    const QString dayText = dateText(day);
    const qint64 dayStart = msOf(clock.civil(day, 0, 0));
    // The next date's midnight, not 24 hours on: days of clock changes are 23 or 25 hours long.
    const qint64 nextStart = msOf(clock.civil(day.addDays(1), 0, 0));

    QList<Timed> kept;
    for (const QJsonObject& journalDay : days) {
        const QJsonValue dayDate = journalDay.value(key("date"));
        for (const QJsonObject& block : mapsOf(journalDay.value(key("blocks")))) {
            Timed p = timed(projectCalendarEntry(withDate(block, dayDate)));
            // A block without a readable start cannot be tested for overlap, so its date text
            // alone decides.
            if (!p.start) {
                if (str(p.entry.value(key("date"))) == dayText)
                    kept.append(std::move(p));
                continue;
            }
            if (*p.start >= nextStart)
                continue;
            // The day runs from its midnight up to, but not including, the next one. A block from
            // 23:00 to 00:00 is not carried into the new day, one ending at 00:30 is. Without an
            // end, the start itself must fall within the day.
            if (p.end ? *p.end <= dayStart : *p.start < dayStart)
                continue;
            if (*p.start < dayStart)
                p.entry.insert(key("carried"), true);
            kept.append(std::move(p));
        }
    }
    // Kept starts all lie before nextStart, so blocks without one go to the end.
    sortByStart(kept, nextStart);

    QList<QJsonObject> blocks;
    blocks.reserve(kept.size());
    for (Timed& p : kept)
        blocks.append(std::move(p.entry));
    return blocks;
}

QList<QJsonObject> projectJournalDay(const QJsonValue& days, const QDate& day)
{
    return projectJournalDay(mapsOf(days), day);
}

namespace {

// A whole decimal number with optional blanks and sign around it, as a plain integer parse reads it.
std::optional<int> wholeNumber(QStringView text)
{
    // Blanks are dropped around the whole number only: " +9 " is read as 9, while "+ 9" fails at
    // the blank.
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    int n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Capping at each digit keeps long input from overflowing: the largest value before the
        // cap is 1000009. The cap is still far above 59, so the range check in clockMinutes
        // rejects it.
        n = std::min(n * 10 + (c.unicode() - u'0'), 100000); // far out of range already
    }
    return negative ? -n : n;
}

} // namespace

std::optional<int> clockMinutes(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const qsizetype colon = text.indexOf(u':');
    // Exactly one colon is allowed, so "10:30:00" gives nothing.
    if (colon < 0 || text.indexOf(u':', colon + 1) >= 0)
        return std::nullopt;
    const std::optional<int> hour = wholeNumber(QStringView(text).left(colon));
    const std::optional<int> minute = wholeNumber(QStringView(text).sliced(colon + 1));
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59)
        return std::nullopt;
    // "9:05" gives 545 and "23:59" gives 1439, the largest result.
    return *hour * 60 + *minute;
}
