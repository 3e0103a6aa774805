/*
 * Builds the pickable tasks for today by walking the rows of the brief's days, and converts the
 * picked one to and from its stored JSON text. morningTasks first checks that the data is of today
 * and that the brief has an entry for today, then gathers task rows under a pair of list id and
 * item key. That pair also keys the refs it fills for the caller. morningPreference and
 * readMorningPreference are the writing and reading halves of one format, so a change to its keys
 * must touch both.
 */
#include "features/today/morning_tasks.h"

#include "base/json.h"
#include "calendar.h"
#include "calendar_projection.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QVariant>

namespace {

// Quotes and escapes one string as JSON by wrapping it in a one-element array and cutting off the
// outer brackets: a"b becomes ["a\"b"] and then "a\"b".
QByteArray encode(const QString& text)
{
    const QByteArray list = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}

thread_local int t_scans = 0;

} // namespace

int morningTaskScans()
{
    return t_scans;
}

std::optional<MorningCandidates> morningTasks(
    const QJsonObject& brief, const QDateTime& now, const std::optional<QDateTime>& dataAt, MorningRefs* refs)
{
    const CalendarClock& clock = CalendarClock::instance();
    const QString today = calendarDate(now);
    // Both dates are compared in the display zone, so yesterday's data stops giving candidates as
    // soon as the date changes there.
    if (!dataAt || calendarDate(clock.display(*dataAt)) != today)
        return std::nullopt;
    const QList<QJsonObject> window = mapsOf(brief.value(u"window"));
    // A brief without a window stands in as its own single day.
    const QList<QJsonObject> days = window.isEmpty() ? QList<QJsonObject> { brief } : window;
    const QJsonObject* todayEntry = nullptr;
    for (const QJsonObject& day : days)
        if (str(day.value(u"date")) == today) {
            todayEntry = &day;
            break;
        }
    if (!todayEntry)
        return std::nullopt;

    // Counted after the early returns, so a call rejected for its date leaves the count alone.
    ++t_scans;
    CivilTimes civilTimes;
    MorningCandidates result;
    // The fallback to a single day is never complete, since tasks of other days that fall on today
    // would be unknown.
    result.complete = !window.isEmpty() && todayEntry->value(u"sections").isArray();
    QList<std::pair<QString, QString>> order;
    QHash<std::pair<QString, QString>, MorningChoice> found;
    for (const QJsonObject& day : days) {
        for (const QJsonObject& section : mapsOf(day.value(u"sections"))) {
            const QString id = str(section.value(u"id"));
            const bool timeline = id == u"timeline";
            if (!timeline && id != u"tasks")
                continue;
            for (const QJsonObject& row :
                mapsOf(section.value(timeline ? QStringView(u"rows") : QStringView(u"items")))) {
                if (str(row.value(u"kind")) != u"task")
                    continue;
                const QString ref = str(row.value(u"ref"));
                const QString itemKey = str(row.value(u"item_key"));
                const QString text = str(row.value(u"text")).trimmed();
                // The date the row falls on in the display zone: its instant's, else its own, else the day's.
                // Only the date is needed, so no copy of the row is moved into the zone.
                const std::optional<QDateTime> start = calendarInstant(row.value(u"start_at"));
                const QString date = start ? civilTimes.shown(*start).first
                                           : str(row.contains(u"date") ? row.value(u"date") : day.value(u"date"));
                if (date != today)
                    continue;
                // Splits at the last slash, so a list id may hold slashes itself: "home/shop/4"
                // gives list "home/shop" and index 4.
                const qsizetype slash = ref.lastIndexOf(QLatin1Char('/'));
                bool isIndex = false;
                const qint64 index = slash > 0 ? ref.mid(slash + 1).toLongLong(&isIndex) : 0;
                if (slash <= 0 || !isIndex || itemKey.isEmpty() || text.isEmpty()) {
                    // A row of today that can't be identified may be the chosen task, so its
                    // absence from the result no longer proves that the task is gone.
                    result.complete = false;
                    continue;
                }
                const std::pair<QString, QString> at { ref.left(slash), itemKey };
                if (refs) {
                    const QJsonValue due = row.value(u"due");
                    refs->insert(at, { due.isString() ? std::optional(due.toString()) : std::nullopt, index });
                }
                // A task met twice keeps its first position but takes the text, due and index of
                // the later row.
                if (!found.contains(at))
                    order << at;
                found.insert(at, { itemKey, at.first, text });
            }
        }
    }
    for (const auto& at : order)
        result.tasks << found.value(at);
    return result;
}

QByteArray morningPreference(const QString& day, const std::optional<MorningChoice>& choice)
{
    // Written by hand because QJsonObject sorts its keys and would lose the fixed order.
    QByteArray out = "{\"day\":" + encode(day);
    if (choice)
        out += ",\"list\":" + encode(choice->list) + ",\"key\":" + encode(choice->key)
            + ",\"text\":" + encode(choice->text);
    return out + '}';
}

MorningStored readMorningPreference(const QVariant& stored)
{
    MorningStored result;
    if (!stored.isValid())
        return result;
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!doc.isObject())
        return result;
    const QJsonObject object = doc.object();
    if (!object.value(u"day").isString())
        return result;
    result.day = object.value(u"day").toString();
    const QJsonValue list = object.value(u"list"), key = object.value(u"key"), text = object.value(u"text");
    // The choice needs all three strings; if one is missing or of another type, the day is still
    // returned without a choice.
    if (list.isString() && key.isString() && text.isString())
        result.choice = MorningChoice { key.toString(), list.toString(), text.toString() };
    return result;
}
