/*
 * Draws the study page from one server reply: open deadlines split into upcoming, past and
 * undated, coming classes grouped by day, and what was recently done. The order functions filter
 * and sort the raw entries by their times alone and leave the projection into the display zone to
 * the moment a row is built. A render takes the current time once, so that order, grouping and
 * distances agree. The text and hue helpers serve the row widgets, with ICU supplying month and
 * weekday names. The screen keeps the reply and draws it again when the language or the calendar
 * clock changes.
 */
#include "features/study/study.h"

#include "api.h"
#include "base/async.h"
#include "base/written_time.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "features/today/tile_seen.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/page_read.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

// The Julian day of 1970-01-01. Subtracting it from a date's Julian day counts days since the Unix
// epoch: 2024-03-05 gives 19787.
constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qint64 kMsPerDay = 86400000;

// Date and time in one text, so a plain string comparison orders by day first and by time within
// the day. This holds for zero-padded forms such as "2024-03-05 09:30".
QString sortKey(const QJsonObject& entry, const char* dateField, const char* timeField)
{
    return str(entry.value(QLatin1StringView(dateField))) + QLatin1Char(' ')
        + str(entry.value(QLatin1StringView(timeField)));
}

bool isDone(const QJsonObject& deadline)
{
    return str(deadline.value(u"status")) == u"done";
}

// A missing field reads as undefined and an explicit null as null; both count as no value. An
// empty string does count as one.
bool hasValue(const QJsonValue& value)
{
    return !value.isUndefined() && !value.isNull();
}

std::optional<QDate> dateOfText(const QJsonValue& value)
{
    if (daysTo(value, QDateTime(QDate(2000, 1, 1), QTime(0, 0))) == 9999)
        return std::nullopt;
    return QDate::fromString(value.toString(), Qt::ISODate);
}

// A line height of 0 asks for the usual one, 1.35 times the size: 20.25 for a text of 15.
TextStyle textOf(qreal px, int weight = QFont::Normal, qreal lineHeight = 0)
{
    return textStyle(px, weight, lineHeight ? lineHeight : px * 1.35);
}

StyledText* label(const QString& text, const TextStyle& textStyle, ColorRef color = {}, QWidget* parent = nullptr)
{
    auto* view = new StyledText(text, textStyle, parent);
    if (color.isSet())
        view->setColor(color);
    return view;
}

// Empty parts are dropped first, so no separator is left dangling: "Art", "" and "bring paper"
// become "Art · bring paper".
QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(QStringLiteral(" · "));
}

// The date badge of a deadline: a rounded square on a light tint of the course colour.
class DateBadge : public QWidget {
public:
    DateBadge(Hue hue, QWidget* parent)
        : QWidget(parent)
        , m_hue(hue)
    {
        setFixedSize(52, 52);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint and not stored, so a repaint follows the tokens in
        // force at that moment.
        painter.setBrush(withOpacity(tokens(this).hue(m_hue), 0.14));
        painter.drawRoundedRect(QRectF(rect()), AppRadii::md, AppRadii::md);
    }

private:
    Hue m_hue;
};

// A thin upright strip in the course colour.
class Strip : public QWidget {
public:
    Strip(Hue hue, QWidget* parent)
        : QWidget(parent)
        , m_hue(hue)
    {
        setFixedSize(3, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens(this).hue(m_hue));
        painter.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
    }

private:
    Hue m_hue;
};

// Instants and display-zone wall clocks of a long list, read cheaply: the usual ISO form by hand (any
// other goes to `calendarInstant`), the display zone's offset asked once per hour it is steady through,
// and civil times once per day and minute (`CivilTimes`). Lives for one pass.
class ZonedTimes {
public:
    // Milliseconds since the epoch, or none for a value that is not a string or that neither
    // reader understands. Whatever the quick reader turns down still gets its chance with the
    // general one.
    std::optional<qint64> instant(const QJsonValue& value) const
    {
        if (!value.isString())
            return std::nullopt;
        const QString text = value.toString();
        if (const std::optional<qint64> quick = quickInstant(text))
            return quick;
        if (const std::optional<QDateTime> at = calendarInstant(value))
            return at->toMSecsSinceEpoch();
        return std::nullopt;
    }

    // The display zone's wall clock at an instant, as milliseconds of a UTC day count.
    qint64 wall(qint64 ms)
    {
        // Offsets are kept by UTC hour, counted with floor division so that instants before 1970
        // fall into the right hour too.
        const qint64 hour = floorDiv(ms, kMsPerHour);
        auto found = m_steady.constFind(hour);
        if (found == m_steady.cend()) {
            // The same offset at the first and the last millisecond is taken to hold for the whole
            // hour. Zones with half-hour offsets can change their clocks in the middle of a UTC
            // hour; such an hour is stored as empty, and the offset at the exact instant is used.
            const int first = offsetAt(hour * kMsPerHour);
            const int last = offsetAt(hour * kMsPerHour + kMsPerHour - 1);
            found = m_steady.insert(hour, first == last ? std::optional<int>(first) : std::nullopt);
        }
        // The offset is in seconds: at two hours ahead, 7200 moves the instant by 7200000 ms. The
        // result is a clock reading and no longer an instant, so it must not be compared with one.
        return ms + qint64(found->value_or(offsetAt(ms))) * 1000;
    }

private:
    static constexpr qint64 kMsPerHour = 3600000;

    // C++ division rounds toward zero; this rounds down. For -1 and 3600000 the plain quotient is
    // 0, and the negative remainder makes it -1.
    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b < 0 ? 1 : 0); }

    static int offsetAt(qint64 ms)
    {
        return CalendarClock::instance().display(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)).offsetFromUtc();
    }

    // "yyyy-MM-ddTHH:mm[:ss[.SSS]]" and "Z" or "±HH[:]MM"; none for anything else.
    static std::optional<qint64> quickInstant(QStringView t)
    {
        // Reads a run of plain digits, or gives -1 when one is missing or something else stands
        // there. The bounds check lets callers ask past the end of the text, so the ranges need
        // checking only once, further down.
        const auto digits = [t](qsizetype at, qsizetype n) -> int {
            int v = 0;
            for (qsizetype i = at; i < at + n; ++i) {
                if (i >= t.size() || t[i] < u'0' || t[i] > u'9')
                    return -1;
                v = v * 10 + (t[i].unicode() - u'0');
            }
            return v;
        };
        // Sixteen characters up to the minutes and at least a "Z" make 17 the shortest form. The
        // length is tested first, which keeps the fixed positions after it inside the text.
        if (t.size() < 17 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':')
            return std::nullopt;
        const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
        const int hour = digits(11, 2), minute = digits(14, 2);
        qsizetype at = 16;
        int second = 0, milli = 0;
        if (at < t.size() && t[at] == u':') {
            second = digits(at + 1, 2);
            at += 3;
            // A fraction must have exactly three digits. With more, the next position holds a
            // digit instead of a zone, and the text is turned down.
            if (at < t.size() && t[at] == u'.') {
                milli = digits(at + 1, 3);
                at += 4;
            }
        }
        int offset = 0;
        // "Z" must be the last character; the offset then stays 0.
        if (at == t.size() - 1 && t[at] == u'Z') {
        } else if (at < t.size() && (t[at] == u'+' || t[at] == u'-')) {
            // Six characters left with a colon in the fourth place are "+02:00", five are "+0200".
            // The length is compared first, so the colon is looked for only where it exists.
            const bool colon = t.size() - at == 6 && t[at + 3] == u':';
            if (t.size() - at != (colon ? 6 : 5))
                return std::nullopt;
            const int oh = digits(at + 1, 2), om = digits(at + (colon ? 4 : 3), 2);
            if (oh < 0 || oh > 14 || om < 0 || om > 59)
                return std::nullopt;
            // In minutes, with the sign applied to hours and minutes together: "-03:30" gives
            // -210.
            offset = (t[at] == u'+' ? 1 : -1) * (oh * 60 + om);
        } else {
            return std::nullopt;
        }
        const QDate date(year, month, day);
        // Parts that could not be read arrive here as -1 and are refused with the values out of
        // range. A second of 60 is refused as well and left to the general reader.
        if (year < 0 || month < 0 || day < 0 || !date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59
            || second < 0 || second > 59 || milli < 0)
            return std::nullopt;
        // The offset is subtracted to get from local time to UTC. For "2024-03-05T14:30:00+02:00"
        // the day part is 19787 days and the minutes are 870 - 120 = 750, which is 12:30 UTC, or
        // 1709641800000 in all. The factor of type qint64 keeps the sum in 64 bits.
        return (date.toJulianDay() - kUnixEpochJulianDay) * kMsPerDay
            + ((hour * 60 + minute - offset) * 60 + second) * qint64(1000) + milli;
    }

    CivilTimes m_civil;
    QHash<qint64, std::optional<int>> m_steady;
};

// The date of a clock reading from ZonedTimes::wall. It rounds down, so a reading of -1 belongs to
// day -1, 1969-12-31, and not to 1970-01-01.
QString wallDate(qint64 wall)
{
    const qint64 days = wall / kMsPerDay - (wall % kMsPerDay < 0 ? 1 : 0);
    return calendarDate(QDateTime(QDate::fromJulianDay(kUnixEpochJulianDay + days), QTime(0, 0), Qt::UTC));
}

// The clock time of such a reading as "HH:mm", seconds cut off. Adding a day before the second
// remainder makes negative readings positive: -1 becomes 86399999, minute 1439, so "23:59". The
// digits are set directly, for instance 545 minutes as 0, 9, 0 and 5: "09:05".
QString wallTime(qint64 wall)
{
    const qint64 minutes = (wall % kMsPerDay + kMsPerDay) % kMsPerDay / 60000;
    QString text(5, u':');
    text[0] = QChar(u'0' + int(minutes / 600));
    text[1] = QChar(u'0' + int(minutes / 60 % 10));
    text[3] = QChar(u'0' + int(minutes % 60 / 10));
    text[4] = QChar(u'0' + int(minutes % 10));
    return text;
}

QWidget* cardOf(const QList<QWidget*>& rows, ColorRef tint = {})
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::md);
    for (QWidget* row : rows)
        column->addWidget(row);
    return new GlassCard({ .child = body, .tint = tint });
}

} // namespace

QJsonObject projectDeadline(const QJsonObject& deadline)
{
    return projectCalendarEntry(deadline, u"due", u"time");
}

// Deadlines that are not done and have a due date, earliest first, each marked as over or not. The
// entries stay as the server sent them; callers project the ones they show.
QList<StudyEntry> openDeadlineOrder(const QJsonObject& payload, const QDateTime& now)
{
    struct Row {
        QString key;
        StudyEntry entry;
    };
    ZonedTimes times;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QList<Row> rows;
    for (const QJsonObject& deadline : mapsOf(payload.value(u"deadlines"))) {
        if (isDone(deadline) || !hasValue(deadline.value(u"due")))
            continue;
        // What the projection would make of "due" and "time", and `isOver`, without projecting.
        Row row { {}, { deadline, false, {} } };
        if (const std::optional<qint64> at = times.instant(deadline.value(u"start_at"))) {
            const qint64 wall = times.wall(*at);
            row.key = wallDate(wall) + QLatin1Char(' ') + wallTime(wall);
            // A deadline with an instant is over from that very millisecond on. One with only a
            // date is over once its day has passed, so something due today stays open all day.
            // isOver applies the same rule.
            row.entry.over = *at <= nowMs;
        } else {
            row.key = sortKey(deadline, "due", "time");
            row.entry.over = daysTo(deadline.value(u"due"), now) < 0;
        }
        rows.append(std::move(row));
    }
    // Stable, so deadlines with the same date and time keep the order of the reply.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    QList<StudyEntry> out;
    out.reserve(rows.size());
    for (Row& row : rows)
        out.append(std::move(row.entry));
    return out;
}

QList<QJsonObject> openDeadlines(const QJsonObject& payload)
{
    QList<QJsonObject> out;
    for (const StudyEntry& entry : openDeadlineOrder(payload, CalendarClock::instance().now()))
        out.append(projectDeadline(entry.source));
    return out;
}

// Classes that have not ended yet, in order of their start, each with the date it is grouped
// under. That date is in the display zone when the class has a start instant, otherwise as the
// entry gives it.
QList<StudyEntry> upcomingClassOrder(const QJsonObject& payload, const QDateTime& now)
{
    struct Row {
        StudyEntry entry;
        std::optional<qint64> start;
        QString key;
    };
    ZonedTimes times;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const QString today = calendarDate(now);
    QList<Row> rows;
    for (const QJsonObject& cls : mapsOf(payload.value(u"classes"))) {
        // The projection moves "date" and "start" only when "start_at" is an instant.
        const std::optional<qint64> startAt = times.instant(cls.value(u"start_at"));
        Row row { { cls, false, {} }, startAt, {} };
        if (startAt) {
            const qint64 wall = times.wall(*startAt);
            row.entry.date = wallDate(wall);
            row.key = row.entry.date + QLatin1Char(' ') + wallTime(wall);
        } else {
            row.entry.date = str(cls.value(u"date"));
            row.key = sortKey(cls, "date", "start");
            // Without a start instant the civil start still gives a moment to sort by, if one can
            // be made from the entry; otherwise only the text key is left.
            if (const std::optional<QDateTime> civil = calendarStart(cls))
                row.start = civil->toMSecsSinceEpoch();
        }
        // The end is looked for in three steps: the end instant, the end the calendar reads from
        // the entry, and last the start itself, so a class without an end goes when it begins.
        std::optional<qint64> until = times.instant(cls.value(u"end_at"));
        if (!until) {
            // Rare shapes (an arrival, an end clock time beside a moved start) as the projection reads them.
            const QJsonObject read = startAt || cls.value(u"arrival").isObject() ? projectCalendarEntry(cls) : cls;
            if (const std::optional<QDateTime> end = calendarEnd(read))
                until = end->toMSecsSinceEpoch();
        }
        if (!until)
            until = row.start;
        // A class from 10:00 to 11:00 is still listed at 10:30 and gone at exactly 11:00. When no
        // moment is known at all the dates are compared as text, which keeps today's classes for
        // the whole day.
        const bool keep = until ? *until > nowMs : row.entry.date >= today;
        if (keep)
            rows.append(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.start && b.start)
            return *a.start < *b.start;
        return a.key < b.key;
    });
    QList<StudyEntry> out;
    out.reserve(rows.size());
    for (Row& row : rows)
        out.append(std::move(row.entry));
    return out;
}

QList<QJsonObject> upcomingClasses(const QJsonObject& payload, const QDateTime& now)
{
    QList<QJsonObject> out;
    for (const StudyEntry& entry : upcomingClassOrder(payload, now))
        out.append(projectCalendarEntry(entry.source));
    return out;
}

int daysTo(const QJsonValue& date, const QDateTime& now)
{
    return calendarDaysTo(date, now);
}

// For a single raw or projected deadline. The instant decides if there is one; the due date is
// looked at only without it.
bool isOver(const QJsonObject& deadline, const QDateTime& now)
{
    if (const std::optional<QDateTime> due = calendarInstant(deadline.value(u"start_at")))
        return due->toMSecsSinceEpoch() <= now.toMSecsSinceEpoch();
    return daysTo(deadline.value(u"due"), now) < 0;
}

// Due today or within three days. Past dates are negative and undated ones count as 9999, so
// neither is urgent.
bool isUrgent(const QJsonValue& due, const QDateTime& now)
{
    const int days = daysTo(due, now);
    return days >= 0 && days <= 3;
}

// The distance in words: today, tomorrow, "in n days" for 2 to 6, and from 7 on the date itself if
// the caller wants it. Past dates and those counted as 9999, meaning no usable date, give none.
std::optional<QString> untilText(const QJsonValue& due, const QDateTime& now, bool dateIfFar)
{
    const int days = daysTo(due, now);
    if (days == 9999 || days < 0)
        return std::nullopt;
    if (days == 0)
        return t()->studyToday();
    if (days == 1)
        return t()->studyTomorrow();
    if (days < 7)
        return t()->studyInDays(days);
    if (!dateIfFar)
        return std::nullopt;
    return studyDateText(*dateOfText(due), QTime(0, 0), u"d MMM", true);
}

// The same name gets the same hue each time, without a table of courses. The UTF-16 units are
// summed and taken modulo 8: "Math" is 77 + 97 + 116 + 104 = 394, remainder 2, so teal. Different
// names can share a hue, and an empty one gets sky. Reordering the list would recolour the
// courses.
Hue courseHue(const QJsonValue& course)
{
    static constexpr std::array<Hue, 8> kHues { Hue::sky, Hue::violet, Hue::teal, Hue::orange, Hue::rose, Hue::fuchsia,
        Hue::amber, Hue::indigo };
    unsigned sum = 0;
    for (const QChar unit : str(course))
        sum += unit.unicode();
    return kHues[sum % 8];
}

QColor courseColor(const QJsonValue& course, const AppTokens& set)
{
    return set.hue(courseHue(course));
}

// Formats a date and time exactly as given, in the text language, by an ICU pattern. No zone
// conversion happens here, so callers pass values already in the zone they want to show.
QString studyDateText(const QDate& date, const QTime& time, const char16_t* pattern, bool dropDots)
{
    static constexpr std::array<const char*, 5> kLanguages { "de", "en", "es", "ru", "uk" };
    const QString lang = textLanguage();
    // A text language outside the list falls back to Russian.
    const char* language = "ru";
    for (const char* known : kLanguages)
        if (lang == QLatin1StringView(known))
            language = known;
    // Formatters are costly to make; a page formats hundreds of dates.
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> cache;
    const QString cacheKey = QLatin1StringView(language) + QLatin1Char('|') + QString::fromUtf16(pattern);
    // A reference into the hash, so the assignment below fills the cache. It stays valid because
    // nothing else is inserted before it is used.
    std::shared_ptr<icu::SimpleDateFormat>& format = cache[cacheKey];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_shared<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(language), status);
        // The cache entry stays empty after a failure, so the next call tries again; meanwhile the
        // plain ISO date is shown.
        if (U_FAILURE(status))
            return date.toString(Qt::ISODate);
        // The fields are formatted as written, so the formatter works in GMT.
        made->adoptTimeZone(icu::TimeZone::getGMT()->clone());
        format = made;
    }
    // The fields as if they were GMT: 2024-03-05 at 14:30 is 19787 days and 52200000 ms, and the
    // GMT formatter turns it back into the same day and time.
    const double wallMs = double((date.toJulianDay() - kUnixEpochJulianDay) * kMsPerDay + time.msecsSinceStartOfDay());
    icu::UnicodeString out;
    format->format(wallMs, out);
    // Copied by length, because ICU's buffer need not end in a null character.
    QString text(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
    // Some languages abbreviate months with a dot, which would look out of place in a badge or a
    // short distance.
    if (dropDots)
        text.remove(u'.');
    return text;
}

// The heading of a day's classes. A date that cannot be read is shown as it stands, so its classes
// still get a heading.
QString studyDayTitle(const QString& date, const QDateTime& now)
{
    const std::optional<QDate> day = dateOfText(QJsonValue(date));
    if (!day)
        return date;
    QString title = studyDateText(*day, QTime(0, 0), u"EEEE, d MMMM", false);
    // Languages such as Russian and Spanish write weekdays in lower case, but here the name opens
    // a heading.
    if (!title.isEmpty())
        title[0] = title[0].toUpper();
    const int days = daysTo(QJsonValue(date), now);
    if (days == 0)
        return t()->studyTodayDay(title);
    if (days == 1)
        return t()->studyTomorrowDay(title);
    return title;
}

// Expects a deadline already moved into the display zone: date, time and distance are taken from
// its fields as they are. The same time must be passed as was used for sorting, or the distance
// may disagree with the section.
DeadlineCard::DeadlineCard(const QJsonObject& deadline, const QDateTime& now, QWidget* parent)
    : GlassCard({}, parent)
{
    setObjectName(QStringLiteral("deadlineCard"));
    const QJsonValue due = deadline.value(u"due");
    const Hue hue = courseHue(deadline.value(u"course"));
    const bool urgent = isUrgent(due, now);
    if (urgent)
        setTint(Hue::amber);
    // Mirrored as a property, so the state can be read from outside the card.
    setProperty("urgent", urgent);

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);

    auto* badge = new DateBadge(hue, body);
    badge->setObjectName(QStringLiteral("dateBadge"));
    auto* badgeColumn = new QVBoxLayout(badge);
    // Line heights of 24 and 14 with 6 above and below come to 50, just within the badge's 52.
    badgeColumn->setContentsMargins(2, 6, 2, 6);
    badgeColumn->setSpacing(0);
    const std::optional<QDate> day = dateOfText(due);
    // Without a readable date the badge keeps its place with a dash and an empty month.
    auto* dayText = label(day ? QString::number(day->day()) : QStringLiteral("—"), textOf(20, QFont::Bold, 24), hue);
    dayText->setObjectName(QStringLiteral("badgeDay"));
    dayText->setAlignment(Qt::AlignHCenter);
    auto* monthText
        = label(day ? studyDateText(*day, QTime(0, 0), u"MMM", true) : QString(), textOf(11, QFont::Medium, 14), hue);
    monthText->setObjectName(QStringLiteral("badgeMonth"));
    monthText->setAlignment(Qt::AlignHCenter);
    badgeColumn->addWidget(dayText);
    badgeColumn->addWidget(monthText);
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(AppSpace::xxs);
    auto* title = label(str(deadline.value(u"title")), textOf(15, QFont::DemiBold));
    title->setObjectName(QStringLiteral("deadlineTitle"));
    middle->addWidget(title);
    QStringList line { str(deadline.value(u"course")) };
    if (hasValue(deadline.value(u"time")))
        line << t()->studyUntil(calendarTimeLabel(deadline, u"due", u"time"));
    auto* course = label(joined(line), textOf(13, QFont::Medium), hue);
    course->setObjectName(QStringLiteral("deadlineCourse"));
    middle->addWidget(course);
    const QJsonValue note = deadline.value(u"note");
    if (note.isString() && !note.toString().isEmpty()) {
        auto* noteText = label(note.toString(), tokens(this).styles().secondary(), &AppTokens::muted);
        noteText->setObjectName(QStringLiteral("deadlineNote"));
        middle->addWidget(noteText);
    }
    row->addLayout(middle, 1);

    auto* distance = label(untilText(due, now).value_or(QString()), textOf(13, QFont::DemiBold),
        urgent ? ColorRef(Hue::amber) : ColorRef(&AppTokens::muted));
    distance->setObjectName(QStringLiteral("deadlineDistance"));
    // Kept on one line, so the title column gives way instead.
    distance->setWrap(false);
    row->addWidget(distance, 0, Qt::AlignTop);
    setChild(body);
}

MiniRow::MiniRow(const QJsonObject& deadline, AppIcon icon, ColorRef iconColor, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("miniRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    // A caller's colour wins, as in the teal rows of what is done; otherwise the icon takes the
    // hue of the course.
    const ColorRef color = iconColor.isSet() ? iconColor : ColorRef(courseHue(deadline.value(u"course")));
    row->addWidget(new IconView(icon, 20, color, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(AppSpace::xxs);
    auto* title = label(str(deadline.value(u"title")), textOf(14, QFont::Medium));
    title->setObjectName(QStringLiteral("miniTitle"));
    column->addWidget(title);
    QStringList parts { str(deadline.value(u"course")) };
    if (const std::optional<QDateTime> done = parsedAsWritten(deadline.value(u"done_at")))
        parts << studyDateText(done->date(), QTime(0, 0), u"d MMMM", false);
    parts << str(deadline.value(u"note"));
    const QString detail = joined(parts);
    // The line is left out entirely when course, date and note are all empty, so no blank gap
    // remains under the title.
    if (!detail.isEmpty()) {
        auto* line = label(detail, textStyle(13, QFont::Normal, 18), &AppTokens::muted);
        line->setObjectName(QStringLiteral("miniDetail"));
        column->addWidget(line);
    }
    row->addLayout(column, 1);
}

// Expects a projected class, since start and end are shown just as the fields hold them.
ClassRow::ClassRow(const QJsonObject& cls, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("classRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    const QString start = str(cls.value(u"start"));
    auto* time = label(start, textOf(14, QFont::DemiBold));
    time->setObjectName(QStringLiteral("classStart"));
    // A fixed width lines up the strips and texts of rows whose times differ in width.
    time->setFixedWidth(48);
    time->setWrap(false);
    row->addWidget(time, 0, Qt::AlignTop);
    row->addWidget(new Strip(courseHue(cls.value(u"course")), this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(AppSpace::xxs);
    auto* course = label(str(cls.value(u"course")), textOf(14, QFont::DemiBold));
    course->setObjectName(QStringLiteral("classCourse"));
    column->addWidget(course);
    QStringList parts { str(cls.value(u"title")) };
    if (hasValue(cls.value(u"end")))
        parts << t()->studyUntil(str(cls.value(u"end")));
    parts << str(cls.value(u"note"));
    const QString detail = joined(parts);
    if (!detail.isEmpty()) {
        auto* line = label(detail, textStyle(13, QFont::Normal, 18), &AppTokens::muted);
        line->setObjectName(QStringLiteral("classDetail"));
        column->addWidget(line);
    }
    // The calendar's label is added only when it says more than the start already shown at the
    // left; an equal one would just repeat it.
    const QString zoned = calendarTimeLabel(cls);
    if (zoned != start) {
        auto* line = label(zoned, textStyle(12, QFont::Normal, 16), &AppTokens::muted);
        line->setObjectName(QStringLiteral("classZones"));
        column->addWidget(line);
    }
    row->addLayout(column, 1);
}

StudyScreen::StudyScreen(QWidget* parent)
    : SubPage({ .title = t()->studyTitle(), .subtitle = t()->studySubtitle(), .onRefresh = [this] { return load(); } },
        parent)
{
    setObjectName(QStringLiteral("studyScreen"));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("studyContent"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(AppSpace::md);
    addChild(m_content);

    TileSeen::instance().open(QStringLiteral("study"));
    m_listeners << connect(&Api::instance(), &Api::retriesChanged, this, [this] { detach(load()); });
    // A new zone moves "today" and every projected time; the data stays.
    m_listeners << connect(&CalendarClock::instance(), &CalendarClock::changesChanged, this, [this] { render(); });
    // Draws the state before any reply, then starts the first read, which draws again when it
    // ends.
    render();
    detach(load());
}

// QObject drops connections in its own destructor, by which time the members of this class are
// gone. Disconnecting here keeps a signal sent in between from rendering with destroyed data.
StudyScreen::~StudyScreen()
{
    for (const QMetaObject::Connection& listener : m_listeners)
        disconnect(listener);
}

// The reply replaces the old data whole and is then drawn. There is no polling here: a read comes
// from the constructor, a pull to refresh, the retry button or a change in the API's retries.
QCoro::Task<void> StudyScreen::load()
{
    QCoro::Task<QJsonObject> read = Api::instance().study();
    PageRead steps { .keep = [this](QJsonObject reply) { m_data = std::move(reply); }, .render = [this] { render(); } };
    co_await readForPage(this, std::move(read), m_error, std::move(steps));
}

void StudyScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The header is not part of what render rebuilds, so its texts are changed by hand. The
        // subtitle may be absent.
        header()->titleText()->setText(t()->studyTitle());
        if (StyledText* subtitle = header()->subtitleText())
            subtitle->setText(t()->studySubtitle());
        render();
    }
    SubPage::changeEvent(event);
}

void StudyScreen::render()
{
    clearLayout(m_column);
    // The dereference relies on a true result meaning that there is data to show, possibly beside
    // an error.
    if (addReadState(m_column, m_error, m_data.has_value(), [this] { detach(load()); },
            { .error = QStringLiteral("studyError"), .loading = QStringLiteral("studyLoading") }))
        renderSections(*m_data);
}

void StudyScreen::renderSections(const QJsonObject& payload)
{
    // Read once and captured by value in the row makers, so a row built much later while scrolling
    // is measured against the same moment as the sorting.
    const QDateTime now = CalendarClock::instance().now();
    const QList<QJsonObject> deadlines = mapsOf(payload.value(u"deadlines"));
    const QList<StudyEntry> classes = upcomingClassOrder(payload, now);
    const Persona& persona = Persona::instance();
    // Done deadlines count as content, past classes do not: a reply with only finished classes
    // shows the empty state. Nothing else is drawn then, the updated line included.
    if (deadlines.isEmpty() && classes.isEmpty()) {
        auto* empty = new EmptyState({ .icon = MaterialIcons::school_outlined,
            .title = t()->studyEmptyTitle(),
            .text = t()->studyEmptyText(persona.name()) });
        empty->setObjectName(QStringLiteral("studyEmpty"));
        m_column->addWidget(empty);
        return;
    }

    // Puts a titled block at the end of the page, so the order of the calls below is the order of
    // the sections. The items come without a parent and get one from the layout.
    auto section = [this](const QString& objectName, const QString& title, QList<QWidget*> items) {
        auto* block = new QWidget;
        block->setObjectName(objectName);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, AppSpace::sm, 0, 0);
        column->setSpacing(AppSpace::sm);
        column->addWidget(new SectionTitle({ .title = title }, block));
        for (QWidget* item : items)
            column->addWidget(item);
        m_column->addWidget(block);
    };

    // Every list is built a slice at a time as it is scrolled, each entry moved into the display zone as
    // its row is built: a reply may hold thousands.
    const auto sliced = [](const QList<QJsonObject>& items, int spacing,
                            std::function<QWidget*(const QJsonObject&)> make) -> QWidget* {
        // The list and the maker are captured by value because rows are still being built after
        // this function has returned.
        return new SlicedColumn(
            items.size(), [items, make = std::move(make)](qsizetype i) { return make(items.at(i)); }, spacing);
    };

    QList<QJsonObject> upcoming;
    QList<QJsonObject> past;
    // Splitting the sorted list keeps both halves in order, earliest first.
    for (const StudyEntry& deadline : openDeadlineOrder(payload, now))
        (deadline.over ? past : upcoming) << deadline.source;
    if (!upcoming.isEmpty())
        section(QStringLiteral("studyUpcoming"), t()->studyUpcoming(),
            { sliced(upcoming, AppSpace::sm, [now](const QJsonObject& deadline) -> QWidget* {
                return new DeadlineCard(projectDeadline(deadline), now);
            }) });
    if (!past.isEmpty())
        section(QStringLiteral("studyCheckPast"), t()->studyCheckPast(persona.nameIn(QStringLiteral("ins")).toUpper()),
            { cardOf({ sliced(past, AppSpace::md, [](const QJsonObject& deadline) -> QWidget* {
                return new MiniRow(projectDeadline(deadline), MaterialIcon { 0xe8fd }); // help_outline
            }) }) });

    QList<QJsonObject> undated;
    // These have no due date to move into another zone, so their rows are built from the entries
    // as they are.
    for (const QJsonObject& deadline : deadlines)
        if (!isDone(deadline) && !hasValue(deadline.value(u"due")))
            undated << deadline;
    if (!undated.isEmpty())
        section(QStringLiteral("studyUndated"), t()->studyUndated(),
            { cardOf({ sliced(undated, AppSpace::md, [](const QJsonObject& deadline) -> QWidget* {
                return new MiniRow(deadline, MaterialIcon { 0xe8b5 }); // schedule
            }) }) });

    if (!classes.isEmpty()) {
        // Days in the order they first appear; a day seen again later joins its first group. Each entry
        // is a day's title (no class) or one class.
        QList<QString> days;
        QHash<QString, QList<qsizetype>> byDay;
        for (qsizetype i = 0; i < classes.size(); ++i) {
            const QString& date = classes[i].date;
            // Must come before the line that appends, since that one creates the day's entry and
            // would make each day look known.
            if (!byDay.contains(date))
                days << date;
            byDay[date] << i;
        }
        struct Entry {
            QString date;
            // A negative index marks a day's title.
            qsizetype cls = -1;
        };
        QList<Entry> entries;
        entries.reserve(classes.size() + days.size());
        // Titles and classes are flattened into one list so that the column can build both by
        // index. Two classes on one day and one on the next give five entries: title, class,
        // class, title, class.
        for (const QString& date : days) {
            entries << Entry { date };
            for (const qsizetype i : byDay.value(date))
                entries << Entry { date, i };
        }
        auto* rows = new SlicedColumn(
            entries.size(),
            [entries, classes, now](qsizetype i) -> QWidget* {
                const Entry& entry = entries.at(i);
                if (entry.cls >= 0)
                    return new ClassRow(projectCalendarEntry(classes.at(entry.cls).source));
                auto* title
                    = label(studyDayTitle(entry.date, now), textStyle(13, QFont::DemiBold, 18), &AppTokens::muted);
                title->setObjectName(QStringLiteral("classDay"));
                // Extra space above each day but the first, which already sits at the top of the
                // card.
                if (i > 0)
                    title->setContentsMargins(0, AppSpace::sm, 0, 0);
                return title;
            },
            AppSpace::md);
        section(QStringLiteral("studyClasses"), t()->studyClasses(), { cardOf({ rows }) });
    }

    // The ten most recently done, picked in one pass: the list itself may be long.
    struct Done {
        QString key;
        qsizetype index;
    };
    std::vector<Done> done;
    for (qsizetype i = 0; i < deadlines.size(); ++i)
        if (isDone(deadlines[i])) {
            const QJsonObject& d = deadlines[i];
            // Without a completion time the due date stands in. The keys are compared as text, so
            // an entry with an empty key comes last.
            done.push_back({ hasValue(d.value(u"done_at")) ? str(d.value(u"done_at")) : str(d.value(u"due")), i });
        }
    if (!done.empty()) {
        // Newest first. A partial sort does not keep the order of equals, so the position in the
        // reply settles ties and the same data gives the same rows at each render.
        const auto newer
            = [](const Done& a, const Done& b) { return a.key != b.key ? a.key > b.key : a.index < b.index; };
        // The end of the shown part: with 14 done it is ten entries in, with 3 it is the end of
        // the list. Only the entries before it are sorted, and only they get rows.
        const auto shown = done.begin() + std::min<qsizetype>(qsizetype(done.size()), 10);
        std::partial_sort(done.begin(), shown, done.end(), newer);
        QList<QWidget*> rows;
        for (auto it = done.begin(); it != shown; ++it)
            rows << new MiniRow(deadlines[it->index], MaterialIcon { 0xe86c }, Hue::teal); // check_circle
        section(QStringLiteral("studyDone"), t()->studyDoneRecently(), { cardOf(rows, Hue::teal) });
    }

    // The line is simply left out when the time is missing or cannot be read.
    if (const std::optional<QDateTime> updated = parsedAsWritten(payload.value(u"updated"))) {
        const QString when = studyDateText(updated->date(), updated->time(), u"d MMMM, HH:mm", false);
        auto* line = label(
            t()->studyUpdated(persona.g(), persona.name(), when), textStyle(12, QFont::Normal, 16), &AppTokens::muted);
        line->setObjectName(QStringLiteral("studyUpdated"));
        line->setAlignment(Qt::AlignHCenter);
        m_column->addWidget(line);
    }
}
