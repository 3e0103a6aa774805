/*
 * Picks out the blocks that overlap one day and orders them by their instants, without projecting
 * each block into the display zone. `todayBlockTimes` goes through the journal days, works out a
 * start and an end per block from whichever fields it has, drops what lies outside the day and
 * sorts the rest. `shownBlock` does the costly projection later, for one kept row at a time. The
 * caches for instants and civil times live for a single call, so nothing carries over between
 * calls.
 */
#include "features/journal/today_blocks.h"

#include "calendar.h"
#include "calendar_projection.h"
#include "format.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>

#include <algorithm>

namespace {

// The instants of one pass by their text: the copies of a repeated entry share theirs, and reading an
// ISO text is the dearest step of all.
class Instants {
public:
    std::optional<qint64> of(const QJsonValue& value)
    {
        if (!value.isString())
            return std::nullopt;
        const QString text = value.toString();
        auto found = m_seen.constFind(text);
        // Texts that fail to parse are stored too, as an empty value, so a repeated bad text is
        // also read only once.
        if (found == m_seen.cend()) {
            const std::optional<QDateTime> at = calendarInstant(value);
            found = m_seen.insert(text, at ? std::optional(at->toMSecsSinceEpoch()) : std::nullopt);
        }
        return *found;
    }

private:
    QHash<QString, std::optional<qint64>> m_seen;
};

// Turns a date and a clock text into an instant; if either is missing or unreadable there is no
// instant.
std::optional<qint64> civilMs(CivilTimes& times, const std::optional<QDate>& day, const QJsonValue& clock)
{
    const std::optional<int> minutes = clockMinutes(clock);
    if (!day || !minutes)
        return std::nullopt;
    return times.at(*day, *minutes).toMSecsSinceEpoch();
}

// The block dated as a projected block is: its own date, else its journal day's.
QJsonObject dated(QJsonObject block, const QJsonValue& dayDate)
{
    // The block comes in by value, so adding the date leaves the caller's row as it was.
    if (!block.value(u"date").isString() && dayDate.isString())
        block.insert(QStringLiteral("date"), dayDate);
    return block;
}

} // namespace

QList<TodayBlock> todayBlockTimes(const QList<QJsonObject>& days, const QList<QJsonObject>& adjacent, const QDate& day)
{
    CivilTimes civilTimes;
    Instants instants;
    const CalendarClock& clock = CalendarClock::instance();
    const QString dayText = day.toString(Qt::ISODate);
    const qint64 dayStart = clock.civil(day, 0, 0).toMSecsSinceEpoch();
    // The next date's midnight, not 24 hours on: days of clock changes are 23 or 25 hours long.
    const qint64 nextStart = clock.civil(day.addDays(1), 0, 0).toMSecsSinceEpoch();

    QList<TodayBlock> kept;
    // Handles one journal day and appends to `kept`; it is shared by both lists so that they
    // follow the same rules.
    auto take = [&](const QJsonObject& journalDay) {
        const QJsonValue dayDate = journalDay.value(u"date");
        // Parsed once per journal day and reused for its blocks that have no date of their own.
        const std::optional<QDate> dayDay = calendarDay(dayDate);
        const QJsonValue list = journalDay.value(u"blocks");
        if (!list.isArray())
            return;
        const QJsonArray blocks = list.toArray();
        for (const QJsonValue& item : blocks) {
            if (!item.isObject())
                continue;
            TodayBlock row { item.toObject(), dayDate, {}, {}, false };
            // Refers into `row`, so it must not be used once the row has been moved into `kept`;
            // both appends are the last use in their pass.
            const QJsonObject& block = row.block;
            const QJsonValue ownDate = block.value(u"date");
            const bool ownDated = ownDate.isString() || !dayDate.isString();
            const QJsonValue date = ownDated ? ownDate : dayDate;
            const std::optional<QDate> on = ownDated ? calendarDay(ownDate) : dayDay;
            const QJsonValue startClock = block.value(u"start");

            // A full instant wins over date and clock. Whether it was there is remembered, because
            // the end is worked out differently in that case.
            const std::optional<qint64> startAt = instants.of(block.value(u"start_at"));
            row.start = startAt ? startAt : civilMs(civilTimes, on, startClock);
            // Without a start there is no overlap to test, so the block is kept only when its date
            // text equals the day's ISO text exactly.
            if (!row.start) {
                if (str(date) == dayText)
                    kept.append(std::move(row));
                continue;
            }
            // The day is half open: a block starting at the next midnight belongs to the next day.
            if (*row.start >= nextStart)
                continue;

            const QJsonValue arrival = block.value(u"arrival");
            const QJsonValue endClock = block.value(u"end");
            // The order of these cases is the rule: an explicit end instant comes first, then the
            // arrival, and only then the clock text. An arrival without a readable start leaves
            // the end empty, even if an `end` text exists.
            if (const std::optional<qint64> endAt = instants.of(block.value(u"end_at"))) {
                row.end = endAt;
            } else if (arrival.isObject()) {
                // An arrival ends the entry at its own start.
                row.end = instants.of(arrival.toObject().value(u"start_at"));
            } else if (endClock.isUndefined() || endClock.isNull()) {
                row.end = std::nullopt;
            } else if (startAt) {
                // The end's day follows the start as the display zone shows it: rare enough to project.
                if (const std::optional<QDateTime> end = calendarEnd(projectCalendarEntry(dated(block, dayDate))))
                    row.end = end->toMSecsSinceEpoch();
            } else if (const QJsonValue endDate = block.value(u"end_date"); endDate.isString()) {
                row.end = civilMs(civilTimes, calendarDay(endDate), endClock);
            } else {
                // From 23:30 to 00:15 is 1410 to 15 minutes, so the end moves to the next date.
                // Equal times stay on the same date.
                const std::optional<int> from = clockMinutes(startClock);
                const std::optional<int> to = clockMinutes(endClock);
                // An end before the start runs past midnight.
                row.end = civilMs(civilTimes, on && from && to && *to < *from ? on->addDays(1) : on, endClock);
            }
            // With an end, the block must reach past midnight: 22:00 to 00:00 from the evening
            // before is dropped, 22:00 to 00:15 stays. With no end, only the start counts, so an
            // open block from yesterday is dropped.
            if (row.end ? *row.end <= dayStart : *row.start < dayStart)
                continue;
            row.carried = *row.start < dayStart;
            kept.append(std::move(row));
        }
    };
    // The order of the two loops matters for ties: blocks with equal starts keep it through the
    // stable sort, so those of `days` come before those of `adjacent`.
    for (const QJsonObject& journalDay : days)
        take(journalDay);
    for (const QJsonObject& journalDay : adjacent)
        take(journalDay);

    std::stable_sort(kept.begin(), kept.end(), [nextStart](const TodayBlock& a, const TodayBlock& b) {
        return a.start.value_or(nextStart) < b.start.value_or(nextStart);
    });
    return kept;
}

QJsonObject shownBlock(const TodayBlock& row)
{
    QJsonObject entry = projectCalendarEntry(dated(row.block, row.dayDate));
    if (row.carried)
        entry.insert(QStringLiteral("carried"), true);
    return entry;
}
