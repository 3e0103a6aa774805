/*
 * Counts how many minutes of a day each category holds. A shared core lays the day out as 1440
 * slots, lets blocks claim free slots in summary order, the day's own before the spill from the
 * day before, and then tallies the slots. The two public counters wrap that core: one takes a
 * single day and throws on a malformed category, the other walks a list of days and returns none.
 */
#include "features/journal/journal_time.h"

#include "calendar_projection.h"

#include "base/api_error.h"
#include "base/json.h"
#include "l10n/l10n.h"

#include <QtCore/QStringView>

#include <algorithm>
#include <array>

namespace {
constexpr int kDayMinutes = 1440;
} // namespace

// Any `focus` value other than null marks a focus block, even `false`, and it is tested before
// `kind`, so a focus block that is also a fact lands only in the first group. A single fact is
// enough to leave out the others.
QList<QJsonObject> journalBlocksForSummary(const QList<QJsonObject>& blocks)
{
    QList<QJsonObject> focus;
    QList<QJsonObject> facts;
    QList<QJsonObject> others;
    for (const QJsonObject& block : blocks) {
        const QJsonValue mark = block.value(u"focus");
        if (!mark.isUndefined() && !mark.isNull())
            focus << block;
        else if (block.value(u"kind") == QJsonValue(QStringLiteral("fact")))
            facts << block;
        else
            others << block;
    }
    if (!facts.isEmpty())
        return focus + facts;
    return focus + others;
}

int minutesOf(const DayMinutes& minutes, QStringView category)
{
    for (const auto& [key, count] : minutes) {
        if (key == category)
            return count;
    }
    return 0;
}

namespace {

// The count of journalMinutes; none when a category is malformed.
std::optional<DayMinutes> countMinutes(const QList<QJsonObject>& blocks, const QList<QJsonObject>& previous)
{
    // Each slot holds an index into `names`, or -1 while free.
    std::array<int, kDayMinutes> owners;
    owners.fill(-1);
    QStringList names;

    auto claim = [&](const QList<QJsonObject>& list, int offset) {
        for (const QJsonObject& block : journalBlocksForSummary(list)) {
            const QJsonValue category = block.value(u"category");
            // This check comes before the times are read, so a malformed category fails the count
            // even on a block without a usable start or end.
            if (!category.isUndefined() && !category.isNull() && !category.isString())
                return false;
            const std::optional<int> start = clockMinutes(block.value(u"start"));
            std::optional<int> end = clockMinutes(block.value(u"end"));
            if (!start || !end)
                continue;
            if (*end < *start)
                *end += kDayMinutes; // runs past midnight
            // Moves the block into this day's slots. A block of the previous day from 23:00 to
            // 01:30 is 1380 to 1530 after the midnight step; less 1440 that is -60 to 90, clamped
            // to 0 to 90.
            const int from = std::clamp(*start - offset, 0, kDayMinutes);
            const int to = std::clamp(*end - offset, 0, kDayMinutes);
            if (from >= to)
                continue;
            const QString name = category.isString() ? category.toString() : QStringLiteral("other");
            qsizetype index = names.indexOf(name);
            if (index < 0) {
                names << name;
                index = names.size() - 1;
            }
            for (int m = from; m < to; ++m) {
                if (owners[m] < 0)
                    owners[m] = int(index);
            }
        }
        return true;
    };
    if (!claim(blocks, 0) || !claim(previous, kDayMinutes))
        return std::nullopt;

    // Categories in the order of the first minute each holds.
    DayMinutes minutes;
    QList<int> position(names.size(), -1);
    for (int slot : owners) {
        if (slot < 0)
            continue;
        if (position[slot] < 0) {
            position[slot] = int(minutes.size());
            minutes.append({ names[slot], 0 });
        }
        ++minutes[position[slot]].second;
    }
    return minutes;
}

} // namespace

DayMinutes journalMinutes(const QList<QJsonObject>& blocks, const QList<QJsonObject>& previous)
{
    std::optional<DayMinutes> minutes = countMinutes(blocks, previous);
    if (!minutes)
        throw ApiError(t()->serverError(502), 502);
    return *std::move(minutes);
}

std::optional<QHash<QString, DayMinutes>> journalDayMinutes(const QList<QJsonObject>& days)
{
    QHash<QString, DayMinutes> out;
    // Each turn hands the previous day's blocks on as the next turn's own, so a day is unpacked
    // once. List order alone decides which day is the one before; dates are not compared.
    QList<QJsonObject> blocks = days.isEmpty() ? QList<QJsonObject> {} : mapsOf(days.first().value(u"blocks"));
    for (qsizetype i = 0; i < days.size(); ++i) {
        QList<QJsonObject> previous
            = i + 1 < days.size() ? mapsOf(days[i + 1].value(u"blocks")) : QList<QJsonObject> {};
        std::optional<DayMinutes> minutes = countMinutes(blocks, previous);
        if (!minutes)
            return std::nullopt;
        out.insert(str(days[i].value(u"date")), *std::move(minutes));
        blocks = std::move(previous);
    }
    return out;
}
