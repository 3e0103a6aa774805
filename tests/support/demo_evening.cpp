/*
 * Runs the evening review on one Evening object per service, found again by its object name.
 * installDemoEvening() creates it, loads what was stored for the same day and registers a callback
 * that supplies the state for storing. GET builds its view through demoEvening(), which looks the
 * object up but does not create it. POST applies the decisions to the task and plan arrays, passes
 * finished and moved tasks on to demoChangeListTask(), and answers with the ids it accepted.
 */
#include "support/demo_evening.h"

#include "support/demo_home.h"
#include "support/demo_service.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QObject>

namespace testsupport {

namespace {

// The key the demo lists give their items (see demo_home.cpp), so the review's tasks open in the editor.
QString listItemKey(const QString& list, int index, const QString& text)
{
    // For the first inbox task the key starts with "inbox-0-" and ends in the hash of its text in
    // hex, so list, index and text must all agree with the demo list.
    return list + QLatin1Char('-') + QString::number(index) + QLatin1Char('-') + QString::number(qHash(text), 16);
}

QJsonObject task(const QString& list, int index, const QString& text, const QJsonObject& extra = {})
{
    // The ref, such as "inbox/2", is what a post uses to name a task; plan entries go by their id
    // instead.
    QJsonObject row { { "ref", list + QLatin1Char('/') + QString::number(index) }, { "text", text },
        { "item_key", listItemKey(list, index, text) } };
    // Extra fields go in last, so one with the name of a default field would replace it.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// Declares no Q_OBJECT, so lookups search for a plain QObject by name and cast it statically. No
// other direct child of the service may be named "demoEvening", or the cast would hit the wrong
// type.
struct Evening : QObject {
    QJsonArray tasks;
    QJsonArray plan;
    QJsonObject closed;
    // A plan entry that another device moved meanwhile: the server refuses decisions on it.
    QString changedId = QStringLiteral("plan-call-bank");
};

// One review per demo service, so tests that each start a service begin with the same day.
Evening* stateOf(DemoService& demo)
{
    if (QObject* found = demo.findChild<QObject*>(QStringLiteral("demoEvening"), Qt::FindDirectChildrenOnly))
        return static_cast<Evening*>(found);
    auto* e = new Evening;
    // The service becomes the parent and deletes the state along with itself, which is why the
    // handlers can hold a raw pointer and nobody else may delete it.
    e->setParent(&demo);
    e->setObjectName(QStringLiteral("demoEvening"));
    [](Evening& e) {
        e.tasks = {
            task("inbox", 0, "Pay the electricity bill", { { "start", "18:00" }, { "end", "18:15" } }),
            task("inbox", 2, "Reply to Marco about the offsite"),
            task("home", 0, "Buy light bulbs", { { "overdue", true } }),
            task("inbox", 1, "Book a dentist appointment", { { "done", true } }),
        };
        e.plan = {
            QJsonObject { { "id", "plan-standup" }, { "title", "Team stand-up" }, { "start", "09:30" },
                { "end", "09:45" }, { "kind", "event" }, { "item_key", "standup-1" }, { "done", true } },
            QJsonObject { { "id", "plan-gym" }, { "title", "Gym" }, { "start", "19:00" }, { "end", "20:00" },
                { "kind", "plan" }, { "item_key", "gym-3" } },
            QJsonObject { { "id", "plan-call-bank" }, { "title", "Call the bank about the card" }, { "start", "16:00" },
                { "kind", "plan" }, { "item_key", "bank-2" } },
            QJsonObject {
                { "id", "plan-read" }, { "title", "Read a chapter" }, { "kind", "plan" }, { "item_key", "read-1" } },
        };
    }(*e);
    return e;
}

void markDone(QJsonArray& rows, const QString& key, const QString& id)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // toObject() yields a copy, so the changed row has to be written back. An id without a row
        // changes nothing.
        QJsonObject row = rows[i].toObject();
        if (row.value(key).toString() == id) {
            row.insert("done", true);
            rows[i] = row;
        }
    }
}

void drop(QJsonArray& rows, const QString& key, const QString& id)
{
    // Runs from the end because removeAt() shifts later rows down; a forward loop would skip the
    // row after a removed one.
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        if (rows[i].toObject().value(key).toString() == id)
            rows.removeAt(i);
}

// The day a task moves to: a date as it is, "tomorrow", or the first Sunday after tomorrow.
QString moveTarget(const QString& to)
{
    if (const QDate date = QDate::fromString(to, Qt::ISODate); date.isValid())
        return to;
    const QDate tomorrow = QDate::currentDate().addDays(1);
    if (to == u"tomorrow")
        return tomorrow.toString(Qt::ISODate);
    // Weekdays run from 1 for Monday to 7 for Sunday. If tomorrow is Thursday, 7 - 4 adds 3 days
    // and gives that week's Sunday; if tomorrow is itself Sunday, 0 + 7 gives the one after. Any
    // text other than a date or "tomorrow" ends up here, an empty one included.
    const int weekday = tomorrow.dayOfWeek();
    return tomorrow.addDays(7 - weekday + (weekday == 7 ? 7 : 0)).toString(Qt::ISODate);
}

} // namespace

QJsonObject demoEvening(DemoService& demo)
{
    QObject* found = demo.findChild<QObject*>(QStringLiteral("demoEvening"), Qt::FindDirectChildrenOnly);
    if (!found)
        return QJsonObject { { "day", QDate::currentDate().toString(Qt::ISODate) } };
    const Evening& e = *static_cast<Evening*>(found);
    QJsonObject view { { "day", QDate::currentDate().toString(Qt::ISODate) }, { "tasks", e.tasks },
        { "plan", e.plan } };
    // Left out until a post has closed the review, so the key's presence tells the client that it
    // is closed.
    if (!e.closed.isEmpty())
        view.insert("closed", e.closed);
    return view;
}

void installDemoEvening(DemoService& demo)
{
    Evening* state = stateOf(demo);
    // A review belongs to its evening: the next day starts with a fresh one.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    if (const QJsonObject kept = demo.kept(QStringLiteral("evening")).toObject();
        kept.value("day").toString() == today && kept.value("tasks").isArray()) {
        state->tasks = kept.value("tasks").toArray();
        state->plan = kept.value("plan").toArray();
        state->closed = kept.value("closed").toObject();
    }
    // The callback holds the day of the install: a demo running past midnight still stores its
    // review under the day it began, and a start on the next day ignores it.
    demo.keepAlong(QStringLiteral("evening"), [state, today] {
        return QJsonObject { { "day", today }, { "tasks", state->tasks }, { "plan", state->plan },
            { "closed", state->closed } };
    });
    demo.route(
        "GET", QStringLiteral("/api/evening"), [&demo](const Request&) { return Reply::json(demoEvening(demo)); });
    demo.route("POST", QStringLiteral("/api/evening"), [state, &demo](const Request& request) {
        Evening& e = *state;
        const QJsonObject body = request.json();
        QJsonArray accepted;
        // Walks one list of the body, applies each usable entry and notes its id. Entries without
        // an id and the one in changedId are skipped, so a client sees a refusal by the id's
        // absence from "accepted". A list missing from the body reads as empty.
        auto take = [&](const char* list, const char* key, auto apply) {
            for (const QJsonValue& entry : body.value(list).toArray()) {
                const QString id = entry.toObject().value(key).toString();
                if (id.isEmpty() || id == e.changedId)
                    continue;
                apply(id, entry.toObject());
                accepted.append(id);
            }
        };
        take("done", "id", [&](const QString& id, const QJsonObject&) { markDone(e.plan, "id", id); });
        take("tasks_done", "ref", [&](const QString& id, const QJsonObject&) {
            markDone(e.tasks, "ref", id);
            demoChangeListTask(demo, id, std::nullopt, true);
        });
        take("move", "ref", [&](const QString& id, const QJsonObject& entry) {
            drop(e.tasks, "ref", id);
            demoChangeListTask(demo, id, moveTarget(entry.value("to").toString()), false);
        });
        // Cancelling changes the review alone: unlike done and move, it does not call
        // demoChangeListTask().
        take("cancel_tasks", "ref", [&](const QString& id, const QJsonObject&) { drop(e.tasks, "ref", id); });
        take("cancel_plans", "id", [&](const QString& id, const QJsonObject&) { drop(e.plan, "id", id); });
        // Set by each post, even one with nothing accepted; a later post replaces the earlier
        // closing. A local time prints without its offset in ISO form, so it is converted to a
        // fixed offset first, giving for example 21:30:00+02:00.
        e.closed = QJsonObject { { "moment", body.value("moment").toString() },
            { "at",
                QDateTime::currentDateTime()
                    .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                    .toString(Qt::ISODate) } };
        return Reply::json(QJsonObject { { "accepted", accepted } });
    });
}

} // namespace testsupport
