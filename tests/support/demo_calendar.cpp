/*
 * Answers the demo's calendar requests by building the plans anew for the dates asked for. Seeded
 * plans depend on the date alone, so a day gives the same plans and item keys each time.
 * calendarReply puts kept events and the edits from demoPlan together with them: an edited plan is
 * left out of its seeded day by its item key and added on the day its edit names. editedPlan and
 * demoCalendarSection take such keys apart again, so the form of the key must stay the same in all
 * these places.
 */
#include "support/demo_calendar.h"

#include "support/demo_home.h"
#include "support/demo_plan.h"
#include "support/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

namespace testsupport {

namespace {

// Qt writes a local time in ISO form without an offset, so the time is first turned into one with
// a fixed offset, giving for example 2024-05-03T07:00:00+02:00.
QString instant(const QDate& day, const QTime& time)
{
    const QDateTime at(day, time);
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

// A plan on `day` from `start` for `minutes` (0: untimed); editable plans carry what the edit flow sends.
QJsonObject plan(const QDate& day, int index, const QString& title, const QTime& start, int minutes,
    const QString& section = {}, bool editable = true)
{
    const QString date = day.toString(Qt::ISODate);
    QJsonObject out { { "title", title }, { "date", date } };
    // An invalid start marks an untimed plan, which gets none of the time fields.
    if (start.isValid()) {
        const QDateTime begins(day, start);
        // Adding to the full date and time carries the plan over midnight: 22:00 plus 240 minutes
        // ends at 02:00 on the next day.
        const QDateTime ends = begins.addSecs(qint64(minutes) * 60);
        out.insert("start", begins.toString(QStringLiteral("HH:mm")));
        out.insert("end", ends.toString(QStringLiteral("HH:mm")));
        out.insert("start_at", instant(day, start));
        out.insert("end_at", instant(ends.date(), ends.time()));
        // A plan of 60 minutes from 23:00 ends at 00:00, which already belongs to the next day, so
        // it gets an end date too.
        if (ends.date() != day)
            out.insert("end_date", ends.date().toString(Qt::ISODate));
    }
    if (!section.isEmpty())
        out.insert("section_id", section);
    // The key joins date and index, as in "2024-05-03-2-demo". For an untimed plan "start" and
    // "end" are undefined here, and QJsonObject leaves such keys out.
    if (editable)
        out.insert("plan_edit",
            QJsonObject { { "day", date }, { "index", index },
                { "item_key", QStringLiteral("%1-%2-demo").arg(date).arg(index) }, { "start", out.value("start") },
                { "end", out.value("end") } });
    return out;
}

// Both the reader and the writer of the kept events use this key.
const QString kEvents = QStringLiteral("calendar_events");

// The plans the demo's calendar has on `day` before any edit.
QJsonArray seededPlans(const QDate& day)
{
    QJsonArray plans;
    plans.append(plan(day, 0, QStringLiteral("Morning run"), QTime(7, 0), 45));
    // Monday to Friday, 13:45 to 17:30. Not being editable, this plan has no item key, so no edit
    // can replace it. Its index 1 stays unused on weekends, which keeps the other keys stable.
    if (day.dayOfWeek() <= 5)
        plans.append(plan(day, 1, QStringLiteral("Meetings and mail"), QTime(13, 45), 225, {}, false));
    // The day of the month picks one plan: the 8th gives case 0, the 9th case 1. After the 31st
    // (remainder 3) comes the 1st (remainder 1), so the cycle skips a step there.
    switch (day.day() % 4) {
    case 0:
        plans.append(plan(day, 2, QStringLiteral("Night train to Vienna"), QTime(22, 0), 240));
        break;
    case 1:
        plans.append(
            plan(day, 2, QStringLiteral("Rehearse the defense talk"), QTime(18, 0), 60, QStringLiteral("defense")));
        break;
    case 2:
        plans.append(plan(day, 2, QStringLiteral("Late call with Tokyo"), QTime(23, 0), 60));
        break;
    default:
        plans.append(plan(day, 2, QStringLiteral("Water the tomatoes"), QTime(), 0, QStringLiteral("garden")));
        break;
    }
    if (day.dayOfWeek() == 6)
        plans.append(plan(day, 3, QStringLiteral("Visit grandma"), QTime(), 0));
    return plans;
}

// Length of a plan in minutes: 0 when it has no start, `otherwise` when only the end is missing.
int minutesBetween(const QTime& start, const QTime& end, int otherwise)
{
    if (!start.isValid())
        return 0;
    if (!end.isValid())
        return otherwise;
    // An end earlier than the start means the next day: 23:00 to 00:00 is -1380 minutes, plus 1440
    // gives 60. Equal times give 0.
    return int((start.secsTo(end) / 60 + 24 * 60) % (24 * 60));
}

// A plan as the user's edits left it, on the day it is on now.
QJsonObject editedPlan(const QString& origin, const QJsonObject& edit)
{
    const QDate day = QDate::fromString(edit.value("day").toString(), Qt::ISODate);
    const QTime start = QTime::fromString(edit.value("start").toString(), QStringLiteral("HH:mm"));
    const QTime end = QTime::fromString(edit.value("end").toString(), QStringLiteral("HH:mm"));
    // The date itself holds two dashes, so the index is the fourth piece: "2024-05-03-2-demo"
    // gives 2.
    const int index = origin.section(QLatin1Char('-'), 3, 3).toInt();
    QJsonObject out = plan(day, index, edit.value("title").toString(), start, minutesBetween(start, end, 60),
        edit.value("section").toString());
    // plan() made a key from the present day, which is replaced by the one demoPlanKey gives for
    // the origin. toObject() returns a copy, so the changed object must be put back.
    QJsonObject planEdit = out.value("plan_edit").toObject();
    planEdit.insert("item_key", demoPlanKey(origin, edit));
    out.insert("plan_edit", planEdit);
    return out;
}

// Both ends of the range are included. Plans come out as kept events, then seeded plans, then
// edited ones, not sorted by time.
QJsonObject calendarReply(DemoService& demo, const QDate& from, const QDate& to)
{
    QJsonArray plans;
    for (const QJsonValue& value : demo.kept(kEvents).toArray()) {
        const QJsonObject event = value.toObject();
        const QDate day = QDate::fromString(event.value("day").toString(), Qt::ISODate);
        if (!day.isValid() || day < from || day > to)
            continue;
        const QTime start = QTime::fromString(event.value("start").toString(), QStringLiteral("HH:mm"));
        const QTime end = QTime::fromString(event.value("end").toString(), QStringLiteral("HH:mm"));
        plans.append(plan(day, 10 + int(plans.size()), event.value("title").toString(), start,
            minutesBetween(start, end, 60), event.value("section").toString(), false));
    }
    const QJsonObject edits = demoPlan(demo).edits;
    for (QDate day = from; day <= to; day = day.addDays(1))
        for (const QJsonValue& value : seededPlans(day)) {
            const QString key = value.toObject().value("plan_edit").toObject().value("item_key").toString();
            // A plan without a key cannot have been edited and stays in.
            if (key.isEmpty() || !edits.contains(key))
                plans.append(value);
        }
    // Edited plans show on the day they are on now, wherever they came from.
    for (auto it = edits.begin(); it != edits.end(); ++it) {
        // An edit whose day cannot be read shows nowhere, since its seeded plan was left out
        // above.
        const QDate day = QDate::fromString(it.value().toObject().value("day").toString(), Qt::ISODate);
        if (day.isValid() && day >= from && day <= to)
            plans.append(editedPlan(it.key(), it.value().toObject()));
    }
    QJsonArray tasks;
    for (const QJsonValue& value : demoCurrentTaskLists(demo)) {
        const QJsonObject list = value.toObject();
        for (const QJsonValue& item : list.value("items").toArray()) {
            const QDate due = QDate::fromString(item.toObject().value("due").toString(), Qt::ISODate);
            // Tasks without a readable due date are left out.
            if (due.isValid() && due >= from && due <= to)
                tasks.append(
                    QJsonObject { { "title", item.toObject().value("text") }, { "date", due.toString(Qt::ISODate) },
                        { "done", item.toObject().value("done") }, { "list_id", list.value("id") } });
        }
    }
    return { { "plans", plans }, { "tasks", tasks } };
}

} // namespace

void installDemoCalendar(DemoService& demo)
{
    demo.route("GET", QStringLiteral("/api/calendar"), [&demo](const Request& request) {
        const QDate from = QDate::fromString(request.queryValue(QStringLiteral("from")), Qt::ISODate);
        const QDate to = QDate::fromString(request.queryValue(QStringLiteral("to")), Qt::ISODate);
        // Both dates count, so a difference of 62 allows 63 days; this bounds the work of building
        // each day.
        if (!from.isValid() || !to.isValid() || from > to || from.daysTo(to) > 62)
            return Reply::json(QJsonObject { { "error", "bad range" } }, 400);
        return Reply::json(calendarReply(demo, from, to));
    });
}

void demoAddCalendarEvent(DemoService& demo, const QJsonObject& request)
{
    QJsonArray events = demo.kept(kEvents).toArray();
    // A repeated request id changes nothing, so a create request can be sent again without
    // doubling the event.
    for (const QJsonValue& known : events)
        if (known.toObject().value("request_id") == request.value("request_id"))
            return;
    QJsonObject event;
    // Values that are not strings are dropped. An event with a start but no end is later shown as
    // 60 minutes long.
    for (const char* key : { "request_id", "title", "day", "start", "end", "section" })
        if (request.value(QLatin1String(key)).isString())
            event.insert(QLatin1String(key), request.value(QLatin1String(key)));
    events.append(event);
    demo.keep(kEvents, events);
}

QString demoCalendarSection(const QString& origin)
{
    // The first ten characters of a key are its ISO date, from which that day's seeded plans are
    // built again. A plan moved by an edit is thus still found by its first key.
    const QDate day = QDate::fromString(origin.left(10), Qt::ISODate);
    if (!day.isValid())
        return {};
    for (const QJsonValue& value : seededPlans(day))
        if (value.toObject().value("plan_edit").toObject().value("item_key").toString() == origin)
            return value.toObject().value("section_id").toString();
    return {};
}

} // namespace testsupport
