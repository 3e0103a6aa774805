/*
 * Finds the one block whose start time changed between two journal readings. Blocks are paired by
 * position, pairs with an unchanged item key are passed over, and each other pair has to pass a
 * chain of checks; one failure, or a second move, leaves no result. The result keeps both blocks,
 * and its accessors read the old time from the first and the new values from the second.
 */
#include "features/journal/plan_change.h"

#include "base/json.h"
#include "calendar_projection.h"

#include <QtCore/QJsonArray>

namespace {

QJsonObject planEdit(const QJsonObject& block)
{
    return asMap(block.value(QLatin1String("plan_edit")));
}

QJsonValue itemKeyOf(const QJsonObject& block)
{
    return planEdit(block).value(QLatin1String("item_key"));
}

std::optional<QJsonObject> firstDay(const QJsonObject& reading)
{
    const QList<QJsonObject> days = mapsOf(reading.value(QLatin1String("days")));
    if (days.isEmpty())
        return std::nullopt;
    return days.first();
}

// An absent field equals an absent one but not null, so a note that turns from missing to null
// counts as changed.
bool sameField(const QJsonObject& a, const QJsonObject& b, QLatin1String key)
{
    return jsonSame(a.value(key), b.value(key));
}

// Whether `old` → `now` is one clean move of a fixed block; `oldDay` is the old day's blocks and
// `today` the new day as the display zone shows it today.
bool isMove(
    const QJsonObject& old, const QJsonObject& now, const QList<QJsonObject>& oldDay, const QList<QJsonObject>& today)
{
    const QJsonValue oldKey = itemKeyOf(old);
    const QJsonValue newKey = itemKeyOf(now);
    // The caller only sends pairs whose keys differ, so this rejects a block that gained or lost
    // its key.
    if (!oldKey.isString() || !newKey.isString())
        return false;
    const QLatin1String title("title");
    if (!sameField(old, now, title) || sameField(old, now, QLatin1String("start")))
        return false;
    if (!PlanChange::isFixedPlan(old) || !PlanChange::isFixedPlan(now))
        return false;
    for (const char* key : { "timezone", "category", "note" })
        if (!sameField(old, now, QLatin1String(key)))
            return false;
    // The count includes `old` itself, so 1 means the title is unique in the old day. With two
    // blocks of one title it would be unclear which of them moved.
    int namesakes = 0;
    for (const QJsonObject& block : oldDay)
        if (jsonSame(block.value(title), old.value(title)))
            ++namesakes;
    if (namesakes != 1)
        return false;
    // The new block must also appear in the projected day; a move that puts it on another day in
    // the display zone gives no change.
    for (const QJsonObject& block : today)
        if (jsonSame(itemKeyOf(block), newKey))
            return true;
    return false;
}

} // namespace

bool jsonSame(const QJsonValue& a, const QJsonValue& b)
{
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    if (a.type() != b.type())
        return false;
    if (a.isArray()) {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!jsonSame(x.at(i), y.at(i)))
                return false;
        return true;
    }
    if (a.isObject()) {
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        // With equal sizes, finding each key of `x` in `y` proves the key sets equal, so no search
        // the other way is needed.
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!y.contains(it.key()) || !jsonSame(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    return a == b;
}

std::optional<PlanChange> PlanChange::between(const QJsonObject& first, const QJsonObject& second, const QDateTime& now)
{
    const std::optional<QJsonObject> oldDay = firstDay(first);
    const std::optional<QJsonObject> newDay = firstDay(second);
    if (!oldDay || !newDay)
        return std::nullopt;
    const QLatin1String date("date");
    if (!sameField(*oldDay, *newDay, date))
        return std::nullopt;
    const QList<QJsonObject> oldBlocks = mapsOf(oldDay->value(QLatin1String("blocks")));
    const QList<QJsonObject> newBlocks = mapsOf(newDay->value(QLatin1String("blocks")));
    // Pairing by index needs equal lengths. A move past another keyed block fails later: [A, B]
    // against [B, A] pairs A with B, whose titles differ.
    if (oldBlocks.size() != newBlocks.size())
        return std::nullopt;

    std::optional<QList<QJsonObject>> today; // projected only when a pair asks
    std::optional<PlanChange> found;
    int moves = 0;
    for (qsizetype i = 0; i < oldBlocks.size(); ++i) {
        const QJsonObject& old = oldBlocks.at(i);
        const QJsonObject& moved = newBlocks.at(i);
        if (jsonSame(itemKeyOf(old), itemKeyOf(moved)))
            continue;
        if (!today)
            today = projectJournalDay(QList<QJsonObject> { *newDay }, now.date());
        if (!isMove(old, moved, oldBlocks, *today))
            return std::nullopt;
        if (++moves > 1)
            return std::nullopt;
        found = PlanChange(old, moved);
    }
    return found;
}

bool PlanChange::isFixedPlan(const QJsonObject& block)
{
    const QJsonObject edit = planEdit(block);
    const QJsonValue start = edit.value(QLatin1String("start"));
    if (!start.isString() || str(block.value(QLatin1String("title"))).trimmed().isEmpty())
        return false;
    const QJsonValue endZone = block.value(QLatin1String("end_timezone"));
    if (!endZone.isUndefined() && !endZone.isNull())
        return false;
    const QJsonValue endDate = block.value(QLatin1String("end_date"));
    // An `end_date` that is present has to equal `date`; null counts as present here, unlike
    // `end_timezone` above.
    if (!endDate.isUndefined() && !jsonSame(endDate, block.value(QLatin1String("date"))))
        return false;
    const QJsonValue end = edit.value(QLatin1String("end"));
    // A plan edit without an end passes, but one with a null end does not, since null is no text.
    if (end.isUndefined())
        return true;
    // "HH:MM" texts sort in time order; an end at or before the start runs past midnight.
    return end.isString() && end.toString() > start.toString();
}

QString PlanChange::title() const
{
    return str(m_after.value(QLatin1String("title")));
}

QString PlanChange::oldTime() const
{
    return str(m_before.value(QLatin1String("start")));
}

QString PlanChange::newTime() const
{
    return str(m_after.value(QLatin1String("start")));
}

QJsonObject PlanChange::revision() const
{
    return planEdit(m_after);
}

QString PlanChange::itemKey() const
{
    return str(revision().value(QLatin1String("item_key")));
}

// Either reading is enough to refuse: a block that is pinned only after the move cannot be undone
// either.
bool PlanChange::canUndo() const
{
    for (const QJsonObject* block : { &m_before, &m_after })
        for (const char* key : { "start_at", "end_at" }) {
            const QJsonValue v = block->value(QLatin1String(key));
            if (!v.isUndefined() && !v.isNull())
                return false;
        }
    return true;
}
