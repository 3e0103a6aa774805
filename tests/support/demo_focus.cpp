/*
 * Keeps a day's focus sessions, the running one and the tasks on offer in a single Focus object.
 * The route handlers share it by shared_ptr, and a static pointer lets demoFocusFromChat() start a
 * session without being given the service. Starting replaces whatever runs, cancelling and
 * finishing end the session whose id matches, and finishing also logs it under today. All four
 * routes answer with the full state, so a client needs no second read.
 */
#include "support/demo_focus.h"

#include "support/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>

#include <memory>

namespace testsupport {

namespace {

struct Focus {
    QJsonObject active; // empty: none
    QJsonArray today;
    QJsonArray tasks;

    QJsonObject reply() const
    {
        // An empty session goes out as JSON null, not as an empty object.
        return QJsonObject { { "active", active.isEmpty() ? QJsonValue() : QJsonValue(active) }, { "today", today },
            { "tasks", tasks } };
    }
    // A finished or cancelled session is no longer running on the server.
    void drop(const QString& id)
    {
        // The id has to match, so a late cancel for an earlier session leaves a newer one running.
        if (active.value("id").toString() == id)
            active = {};
    }
};

std::shared_ptr<Focus>& state()
{
    // Null until the first install. A further install puts its own object here: chat messages then
    // reach the newest demo, while older handlers keep theirs through the captured pointer.
    static std::shared_ptr<Focus> focus;
    return focus;
}

} // namespace

void demoFocusFromChat(const QString& text)
{
    const std::shared_ptr<Focus>& focus = state();
    if (!focus || !text.trimmed().startsWith(QLatin1String("focus"), Qt::CaseInsensitive))
        return;
    // Cuts the five letters of "focus" and then a leading "on ": "Focus on the report" becomes "on
    // the report" and then "the report". A bare "focus" leaves nothing and gets the default task.
    QString task = text.trimmed().mid(5).trimmed();
    if (task.startsWith(QLatin1String("on "), Qt::CaseInsensitive))
        task = task.mid(3);
    if (task.isEmpty())
        task = QStringLiteral("Quarterly report");
    // Replaces a session already running. The random id matters at the finish, where an id already
    // in today's log counts as a repeat.
    focus->active = QJsonObject {
        { "id", QStringLiteral("chat-%1").arg(QRandomGenerator::global()->generate() % 100000) },
        { "task", task },
        { "sphere", "work" },
        { "source", "chat" },
        { "ref", QJsonValue() },
        { "start_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
        { "minutes", 25 },
    };
}

void installDemoFocus(DemoService& demo)
{
    auto focus = std::make_shared<Focus>();
    state() = focus;
    focus->today = QJsonArray {
        QJsonObject { { "id", "d1" }, { "task", "Offsite agenda" },
            { "tasks", QJsonArray { QJsonObject { { "task", "Offsite agenda" } } } }, { "minutes", 50 },
            { "outcome", "yes" } },
        QJsonObject { { "id", "d2" }, { "task", "Inbox zero" }, { "minutes", 25 }, { "outcome", "no" } },
        QJsonObject { { "id", "d3" }, { "task", "Spanish vocabulary" }, { "minutes", 20 }, { "outcome", "partial" } },
    };
    focus->tasks = QJsonArray {
        QJsonObject { { "task", "Reply to Marco about the offsite" }, { "source", "list" }, { "ref", "inbox/2" },
            { "sphere", "work" } },
        QJsonObject { { "task", "Statistics: chapter 4 exercises" }, { "source", "study" }, { "ref", "study-4" },
            { "sphere", "study" } },
        QJsonObject {
            { "task", "Pay the electricity bill" }, { "source", "list" }, { "ref", "inbox/0" }, { "sphere", "money" } },
    };

    // Today's sessions and the running one are kept for the day they belong to.
    const QJsonObject kept = demo.kept(QStringLiteral("focus")).toObject();
    // State of another day is passed over and the built-in sessions stay. The task list is not
    // stored, so it starts out the same each time.
    if (kept.value("day").toString() == QDate::currentDate().toString(Qt::ISODate)) {
        focus->active = kept.value("active").toObject();
        focus->today = kept.value("today").toArray();
    }
    demo.keepAlong(QStringLiteral("focus"), [focus] {
        return QJsonObject { { "day", QDate::currentDate().toString(Qt::ISODate) }, { "active", focus->active },
            { "today", focus->today } };
    });
    demo.route("GET", QStringLiteral("/api/focus"), [focus](const Request&) { return Reply::json(focus->reply()); });
    demo.route("POST", QStringLiteral("/api/focus/start"), [focus](const Request& request) {
        const QJsonObject body = request.json();
        // The posted body becomes the session as it stands, with the client's own id, which cancel
        // and finish must name later.
        QJsonObject active = body;
        active.insert("minutes", body.value("minutes"));
        focus->active = active;
        return Reply::json(focus->reply());
    });
    demo.route("POST", QStringLiteral("/api/focus/cancel"), [focus](const Request& request) {
        focus->drop(request.json().value("id").toString());
        return Reply::json(focus->reply());
    });
    demo.route("POST", QStringLiteral("/api/focus/finish"), [focus](const Request& request) {
        const QJsonObject body = request.json();
        const QString id = body.value("id").toString();
        // Comes before the check for repeats, so a session that is already logged still stops
        // running. A finish sent twice then gets the same kind of answer without a second row.
        focus->drop(id);
        for (const QJsonValue& done : std::as_const(focus->today)) {
            if (done.toObject().value("id").toString() == id)
                return Reply::json(focus->reply()); // a repeat
        }
        // The logged minutes come from "actual", not from the planned length: a 25-minute session
        // finished with actual 18 is logged as 18.
        focus->today.append(
            QJsonObject { { "id", id }, { "task", body.value("task") }, { "tasks", body.value("tasks") },
                { "minutes", body.value("actual") }, { "outcome", body.value("outcome") } });
        return Reply::json(focus->reply());
    });
}

} // namespace testsupport
