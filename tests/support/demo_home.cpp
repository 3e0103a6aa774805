/*
 * Builds the home screen's reply and serves the task lists behind it. A single Lists object, a
 * named child of the demo, holds the tasks; the routes and the two exported functions read and
 * change it, so a tick made in one place shows in the others. At install the built-in lists are
 * filled in first, then replaced by the kept ones if there are any. The home reply is put together
 * anew on each request from the clock, the lists and the data of the other demo parts. Clients
 * address a task by list and index, and the toggle and edit routes also demand a key that proves
 * the task is still the one they saw.
 */
#include "support/demo_home.h"

#include "support/demo_celebrations.h"
#include "support/demo_dashboard.h"
#include "support/demo_evening.h"

#include "support/demo_health.h"
#include "support/demo_lists.h"
#include "support/demo_service.h"
#include "support/demo_study.h"
#include "support/demo_tiles.h"
#include "support/demo_week.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <memory>

namespace testsupport {

namespace {

struct Task {
    QString text;
    QString due; // "" for none
    bool done = false;
};

struct List {
    QString id;
    QString title;
    QList<Task> items;
    QString emoji = {};
};

// The account's lists: ticks, edits, new tasks and moves stay, also across restarts of the demo.
struct Lists : QObject {
    QList<List> lists;
    // Kept together with the lists, so a resend after a restart is recognised too.
    QSet<QString> added; // request ids of new tasks, so a resend never adds one twice

    QJsonObject kept() const
    {
        QJsonArray out;
        for (const List& list : lists) {
            QJsonArray items;
            for (const Task& task : list.items)
                items.append(QJsonObject { { "text", task.text }, { "due", task.due }, { "done", task.done } });
            out.append(QJsonObject {
                { "id", list.id }, { "title", list.title }, { "emoji", list.emoji }, { "items", items } });
        }
        return { { "lists", out }, { "added", QJsonArray::fromStringList(QStringList(added.begin(), added.end())) } };
    }

    void restore(const QJsonObject& kept)
    {
        const QJsonArray kepts = kept.value("lists").toArray();
        // With nothing kept, the built-in lists stay. Otherwise they are dropped as a whole, so a
        // list newly added to the built-in ones does not appear in a demo that has kept state.
        if (kepts.isEmpty())
            return;
        lists.clear();
        for (const QJsonValue& value : kepts) {
            const QJsonObject list = value.toObject();
            if (!list.value("id").isString())
                continue;
            List restored { list.value("id").toString(), list.value("title").toString(), {},
                list.value("emoji").toString() };
            for (const QJsonValue& item : list.value("items").toArray())
                restored.items.append({ item.toObject().value("text").toString(),
                    item.toObject().value("due").toString(), item.toObject().value("done").toBool() });
            lists.append(restored);
        }
        for (const QJsonValue& id : kept.value("added").toArray())
            added.insert(id.toString());
    }

    // A task by its reference "list/index".
    Task* byRef(const QString& ref)
    {
        // Splits at the last slash, so a list id may itself contain slashes: "a/b/3" gives list
        // "a/b" and index 3. A malformed or out-of-range index yields null. The pointer leads into
        // the list's storage, so use it before anything is appended there.
        const QString listId = ref.section(QLatin1Char('/'), 0, -2);
        bool ok = false;
        const qsizetype index = ref.section(QLatin1Char('/'), -1).toLongLong(&ok);
        for (List& list : lists)
            if (list.id == listId && ok && index >= 0 && index < list.items.size())
                return &list.items[index];
        return nullptr;
    }

    // Ties a task to its list, position and text, so a key goes stale once the text is edited;
    // ticking it or moving its due date leaves the key valid. The index must be in range, as it is
    // not checked here.
    static QString itemKey(const List& list, qsizetype index)
    {
        return list.id + QLatin1Char('-') + QString::number(index) + QLatin1Char('-')
            + QString::number(qHash(list.items[index].text), 16);
    }
};

QString isoWithOffset(const QDateTime& at)
{
    // Qt writes the UTC offset into ISO text for times with a fixed offset but not for plain local
    // times, hence the conversion; the result ends like "09:15:00+02:00".
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

// A timed entry of today's schedule, `fromMin` minutes from now, `lengthMin` long (0: no end).
QJsonObject timed(const QDateTime& now, int fromMin, int lengthMin, const QString& text, const QString& category,
    const QString& note = {})
{
    // Whole quarters of an hour, as people plan.
    QDateTime start = now.addSecs(qint64(fromMin) * 60);
    // Integer division rounds down to the quarter: at 10:07 with fromMin 75 the raw start is
    // 11:22, and 22 / 15 * 15 = 15 makes it 11:15. Seconds are dropped as well.
    start.setTime(QTime(start.time().hour(), start.time().minute() / 15 * 15));
    QJsonObject row {
        { "text", text },
        { "category", category },
        { "kind", "event" },
        { "date", start.date().toString(Qt::ISODate) },
        { "start", start.toString(QStringLiteral("HH:mm")) },
        { "start_at", isoWithOffset(start) },
        { "end", "" },
    };
    // The end counts from the rounded start, so the length stays exact: 11:15 plus 60 minutes is
    // 12:15. It can fall on the next day, so it has its own date. Without a length, "end" stays
    // empty and the other two fields are absent.
    if (lengthMin > 0) {
        const QDateTime end = start.addSecs(qint64(lengthMin) * 60);
        row["end"] = end.toString(QStringLiteral("HH:mm"));
        row["end_date"] = end.date().toString(Qt::ISODate);
        row["end_at"] = isoWithOffset(end);
    }
    if (!note.isEmpty())
        row["note"] = note;
    return row;
}

QJsonObject homeReply(const Lists& lists, const QJsonObject& health, const QJsonObject& week)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString today = now.date().toString(Qt::ISODate);

    QJsonArray rows;
    // The first entry is under way at the time of the request: at 10:07 it starts at 9:17, rounded
    // to 9:15, and runs until 10:45. Near midnight entries fall on another day and are dropped; at
    // 20:00 the one 300 minutes ahead would start at 01:00.
    for (const QJsonObject& row : {
             timed(now, -50, 90, QStringLiteral("Deep work: quarterly report"), QStringLiteral("work")),
             timed(now, 75, 60, QStringLiteral("Lunch with Anna"), QStringLiteral("people"),
                 QStringLiteral("The Italian place on the corner")),
             timed(now, 180, 45, QStringLiteral("Gym"), QStringLiteral("sport")),
             timed(now, 300, 0, QStringLiteral("Call the landlord about the heating"), QStringLiteral("home")),
         }) {
        // Only what is still today belongs in today's timeline.
        if (row.value("date").toString() == today)
            rows.append(row);
    }
    // The class under way is in the day's plan too, so the study card skips it.
    const QJsonObject study = demoStudy(now);
    // Copies just the running class, found by its id; the other classes stay in the "study" part
    // alone.
    for (const QJsonValue& value : study.value("classes").toArray()) {
        QJsonObject cls = value.toObject();
        if (cls.value("event_id") != demoStudyRunningClassId())
            continue;
        rows.append(QJsonObject {
            { "text", cls.value("course").toString() + QStringLiteral(": ") + cls.value("title").toString() },
            { "category", "study" }, { "kind", "event" }, { "event_id", cls.value("event_id") },
            { "date", cls.value("date") }, { "start", cls.value("start") }, { "start_at", cls.value("start_at") },
            { "end", cls.value("end") }, { "end_date", cls.value("end_date") }, { "end_at", cls.value("end_at") } });
    }
    // Elements of a QJsonArray are read as copies, so the row is taken out, changed and written
    // back whole. The check guards rows[0] when every entry was dropped.
    if (!rows.isEmpty())
        rows[0] = [&] {
            QJsonObject first = rows[0].toObject();
            first["state"] = "now";
            return first;
        }();

    // The reply to Marco was planned last night in his zone, which is this morning here: it sits in
    // yesterday's entry of the window, and only its "start_at" puts it on today.
    const QDateTime morning(now.date(), QTime(7, 30));
    // Nine hours behind local time, but no further than UTC-12. At UTC+2 that is UTC-7, and 07:30
    // here is 22:30 the day before there. At UTC-5 the limit leaves seven hours, which gives 00:30
    // of the same day.
    const QDateTime there = morning.toOffsetFromUtc(std::max(-12 * 3600, morning.offsetFromUtc() - 9 * 3600));
    QJsonArray tasks;
    QJsonArray carried;
    for (const List& list : lists.lists)
        for (qsizetype i = 0; i < list.items.size(); ++i) {
            const Task& task = list.items[i];
            // Open tasks that are undated, due today or overdue get through. ISO dates sort as
            // text in calendar order, so a string comparison is enough.
            if (task.done || (!task.due.isEmpty() && task.due > today))
                continue;
            // The index counts the skipped tasks too, because byRef looks it up in the full list:
            // with the first inbox task done, the second is still "inbox/1".
            QJsonObject item {
                { "kind", "task" },
                { "text", task.text },
                { "ref", list.id + QLatin1Char('/') + QString::number(i) },
                { "item_key", Lists::itemKey(list, i) },
                { "due", task.due.isEmpty() ? QJsonValue() : QJsonValue(task.due) },
            };
            // Recognised by the start of its text, so an edited text turns it into an ordinary
            // task. It is also one when the other zone's date is already today, since it could not
            // sit in yesterday's entry then.
            if (task.text.startsWith(QStringLiteral("Reply to Marco")) && there.date() < now.date()) {
                item.insert("time", there.toString(QStringLiteral("HH:mm")));
                item.insert("start_at", there.toString(Qt::ISODate));
                carried.append(item);
                continue;
            }
            tasks.append(item);
        }
    tasks.append(QJsonObject { { "kind", "decision" }, { "text", "Which weekend trip to book" } });

    const QJsonArray sections {
        QJsonObject { { "id", "take" },
            { "items",
                QJsonArray { QJsonObject { { "text", "Umbrella" } }, QJsonObject { { "text", "Gym bag" } },
                    QJsonObject { { "text", "Keys for Anna" } } } } },
        QJsonObject { { "id", "timeline" }, { "rows", rows } },
        QJsonObject { { "id", "tasks" }, { "items", tasks } },
    };
    // Today's sections appear twice, at the top level and as the window's second entry.
    // Yesterday's entry holds the carried tasks only and is there even when that list is empty.
    const QJsonObject brief {
        { "date", today },
        { "phrase", "A full morning, then a lighter afternoon: keep the gym, it pays off tonight." },
        { "sections", sections },
        { "window",
            QJsonArray {
                QJsonObject { { "date", now.date().addDays(-1).toString(Qt::ISODate) },
                    { "sections", QJsonArray { QJsonObject { { "id", "tasks" }, { "items", carried } } } } },
                QJsonObject { { "date", today }, { "sections", sections } },
            } },
    };
    // The "evening" value is a placeholder that the /api/home handler overwrites. Screen time
    // grows with the hour: at 14:00 it is 40 + 14 * 9 = 166 minutes.
    return QJsonObject {
        { "brief", brief },
        { "dashboard", QJsonObject { { "cards", demoDashboardCards() }, { "headline", "" } } },
        { "evening", QJsonObject { { "day", today } } },
        { "screentime", QJsonObject { { "total_minutes", 40 + now.time().hour() * 9 } } },
        { "week", week },
        { "study", study },
        { "finance", demoHomeFinance(now.date()) },
        { "blocks", QJsonObject { { "health", health } } },
        { "celebrations", demoCelebrations(now.date()) },
        { "progress_enabled", true },
    };
}

// Unlike the home reply, this includes done tasks and later ones. An empty due date becomes null,
// and an empty emoji is left out.
QJsonObject listsReply(const Lists& lists)
{
    QJsonArray out;
    for (const List& list : lists.lists) {
        QJsonArray items;
        for (qsizetype i = 0; i < list.items.size(); ++i)
            items.append(QJsonObject { { "text", list.items[i].text },
                { "due", list.items[i].due.isEmpty() ? QJsonValue() : QJsonValue(list.items[i].due) },
                { "done", list.items[i].done }, { "item_key", Lists::itemKey(list, i) } });
        QJsonObject shown { { "id", list.id }, { "title", list.title }, { "items", items } };
        if (!list.emoji.isEmpty())
            shown.insert("emoji", list.emoji);
        out.append(shown);
    }
    return QJsonObject { { "lists", out } };
}

// Lists has no Q_OBJECT macro, so findChild cannot search for its type; the object name identifies
// it instead and makes the cast valid. Name and direct parent must match what installDemoHome
// sets. Null before the install.
Lists* listsOf(const DemoService& demo)
{
    return static_cast<Lists*>(demo.findChild<QObject*>(QStringLiteral("demoLists"), Qt::FindDirectChildrenOnly));
}

} // namespace

QJsonArray demoCurrentTaskLists(const DemoService& demo)
{
    const Lists* lists = listsOf(demo);
    // Goes through kept(), so a task without a due date has "" here, not null as in listsReply.
    // Before the install only the seed lists are returned.
    return lists ? lists->kept().value("lists").toArray() : demoTaskLists(QDate::currentDate());
}

// Without a value, `due` leaves the date alone, while an empty string clears it. `done` can only
// tick: false does not reopen a finished task. Returns false if the reference names no task. No
// key is checked, which works because tasks are appended or edited in place but not removed or
// reordered.
bool demoChangeListTask(DemoService& demo, const QString& ref, const std::optional<QString>& due, bool done)
{
    Lists* lists = listsOf(demo);
    Task* task = lists ? lists->byRef(ref) : nullptr;
    if (!task)
        return false;
    if (due)
        task->due = *due;
    task->done = task->done || done;
    return true;
}

void installDemoHome(DemoService& demo)
{
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    auto* lists = new Lists;
    // The parent owns the object and deletes it with the demo; the handlers below hold a plain
    // pointer to it.
    lists->setParent(&demo);
    lists->setObjectName(QStringLiteral("demoLists"));
    lists->lists = {
        { QStringLiteral("inbox"), QStringLiteral("Inbox"),
            { { QStringLiteral("Pay the electricity bill"), today },
                { QStringLiteral("Book a dentist appointment"), {} },
                { QStringLiteral("Reply to Marco about the offsite"), today } } },
        { QStringLiteral("home"), QStringLiteral("Home"),
            { { QStringLiteral("Buy light bulbs"), {} }, { QStringLiteral("Water the plants"), tomorrow } } },
    };
    for (const QJsonValue& value : demoTaskLists(QDate::currentDate())) {
        const QJsonObject seed = value.toObject();
        List list { seed.value("id").toString(), seed.value("title").toString(), {}, seed.value("emoji").toString() };
        for (const QJsonValue& item : seed.value("items").toArray())
            list.items.append({ item.toObject().value("text").toString(), item.toObject().value("due").toString(),
                item.toObject().value("done").toBool() });
        lists->lists.append(list);
    }
    // Has to come after the built-in lists are filled in, since it clears them when there is kept
    // state.
    lists->restore(demo.kept(QStringLiteral("lists")).toObject());
    demo.keepAlong(QStringLiteral("lists"), [lists] { return lists->kept(); });

    demo.route("GET", QStringLiteral("/api/home"), [lists, &demo](const Request&) {
        // The other parts are asked on each request, so the reply has their present state. Health
        // stays empty until installDemoHealth has run.
        QJsonObject reply = homeReply(*lists, demoHealthWeek(demo, 0), demoWeek(demo));
        reply.insert("evening", demoEvening(demo));
        return Reply::json(reply);
    });
    demo.route(
        "GET", QStringLiteral("/api/lists"), [lists](const Request&) { return Reply::json(listsReply(*lists)); });
    demo.route("POST", QStringLiteral("/api/lists/toggle"), [lists](const Request& request) {
        const QJsonObject body = request.json();
        // A missing or non-numeric index becomes -1 and is refused below.
        const qint64 index = qint64(body.value("index").toDouble(-1));
        for (List& list : lists->lists) {
            if (list.id != body.value("list").toString())
                continue;
            // A key that no longer fits means the client saw an older text. Leaving the loop leads
            // to the 409, the same answer as for an unknown list.
            if (index < 0 || index >= list.items.size()
                || Lists::itemKey(list, index) != body.value("item_key").toString())
                break;
            // Sets the state the client sends instead of flipping it, so a repeated request does
            // no harm.
            list.items[index].done = body.value("done").toBool();
            return Reply::json(QJsonObject { { "ok", true } });
        }
        return Reply::json(QJsonObject { { "error", "list item changed" } }, 409);
    });
    demo.route("POST", QStringLiteral("/api/lists/edit"), [lists](const Request& request) {
        const QJsonObject body = request.json();
        const qint64 index = qint64(body.value("index").toDouble(-1));
        for (List& list : lists->lists) {
            if (list.id != body.value("list").toString())
                continue;
            if (index < 0 || index >= list.items.size()
                || Lists::itemKey(list, index) != body.value("item_key").toString())
                break;
            list.items[index].text = body.value("text").toString();
            // A missing or null "due" reads as an empty string and clears the date, which matches
            // the null that listsReply sends for it.
            list.items[index].due = body.value("due").toString();
            // The new text gives a new key, so the client needs it for its next toggle or edit of
            // this task.
            return Reply::json(QJsonObject { { "ok", true }, { "item_key", Lists::itemKey(list, index) } });
        }
        return Reply::json(QJsonObject { { "error", "list item changed" } }, 409);
    });
    demo.route("POST", QStringLiteral("/api/lists/add"), [lists](const Request& request) {
        const QJsonObject body = request.json();
        const QString id = body.value("request_id").toString();
        if (id.isEmpty() || body.value("text").toString().trimmed().isEmpty())
            return Reply::json(QJsonObject { { "error", "bad request" } }, 400);
        // A resent request skips the insertion but still gets "ok", so the client can stop
        // retrying.
        if (!lists->added.contains(id)) {
            lists->added.insert(id);
            const QString wanted = body.value("list").toString();
            // An unknown or missing list name falls back to the first list, the inbox in the
            // built-in set.
            List* target = &lists->lists.first();
            for (List& list : lists->lists)
                if (list.id == wanted)
                    target = &list;
            target->items.append({ body.value("text").toString().trimmed(), body.value("due").toString() });
        }
        return Reply::json(QJsonObject { { "ok", true } });
    });
    installDemoDashboard(demo);
}

} // namespace testsupport
