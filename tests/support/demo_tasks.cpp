/*
 * Answers the POST requests that edit or move a plan, undo a move and create a calendar event. A
 * write first has its input checked, then may be answered with a question about an overlap, and
 * changes something only after that; the client sends the request again with a `confirmation` to
 * go ahead. Plan edits live in the demo's shared plan state, while the ids of created events are
 * kept here so that a repeated request adds nothing twice.
 */
#include "support/demo_tasks.h"

#include "support/demo_calendar.h"
#include "support/demo_plan.h"
#include "support/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QSet>

#include <memory>

namespace testsupport {

namespace {

// The demo's working hours hold a plan on every weekday: a time inside them overlaps it.
std::optional<QJsonObject> overlapOf(const QString& day, const QJsonValue& start)
{
    // An unreadable date or time, or a `start` that is no string, parses to an invalid value and
    // counts as no overlap. The window includes its start and excludes its end: on a weekday 13:45
    // overlaps and 17:30 does not. Days 6 and 7 are Saturday and Sunday.
    const QDate date = QDate::fromString(day, Qt::ISODate);
    const QTime at = QTime::fromString(start.toString(), QStringLiteral("HH:mm"));
    if (!date.isValid() || !at.isValid() || date.dayOfWeek() >= 6 || at < QTime(13, 45) || at >= QTime(17, 30))
        return std::nullopt;
    const QDateTime begins(date, QTime(13, 45));
    return QJsonObject { { "title", "Meetings and mail" },
        { "start_at", begins.toOffsetFromUtc(begins.offsetFromUtc()).toString(Qt::ISODate) } };
}

// The question sent back in place of a write. The confirmation is made from the current
// milliseconds and is not stored: the handlers below look at whether a request carries one, not at
// its value.
QJsonObject askFor(const QJsonObject& overlap)
{
    return QJsonObject { { "confirmation", QStringLiteral("c-%1").arg(QDateTime::currentMSecsSinceEpoch()) },
        { "overlaps", QJsonArray { overlap } } };
}

// Lives as long as the create handler, which holds it through a shared pointer after
// `installDemoTasks` has returned.
struct State {
    // The `request_id` of each event that was added. A request answered with an overlap question
    // is not in here yet.
    QSet<QString> created;
};

} // namespace

void installDemoTasks(DemoService& demo)
{
    auto state = std::make_shared<State>();
    demo.route("POST", QStringLiteral("/api/journal/plan/edit"), [&demo](const Request& request) {
        const QJsonObject body = request.json();
        const QString day = body.value("day").toString();
        const QString origin = demoPlanOrigin(body.value("item_key").toString());
        // The key names a plan of that day: as it first was there, or as an edit left it there.
        const QJsonObject edited = demoPlan(demo).edits.value(origin).toObject();
        // Without an earlier edit the origin has to begin with the day and the index, and the
        // closing dash keeps index 1 from matching a key of index 12. Once edited, the plan may
        // sit on another day than its origin says, so the day stored by the edit decides.
        const bool known = edited.isEmpty() ? origin.startsWith(
                               day + QLatin1Char('-') + QString::number(body.value("index").toInt()) + QLatin1Char('-'))
                                            : edited.value("day").toString() == day;
        if (!known)
            return Reply::json(QJsonObject { { "error", "plan changed" } }, 409);
        // A request without `to_day` edits the plan within its own day.
        const QString target = body.value("to_day").isString() ? body.value("to_day").toString() : day;
        // Asked before anything is changed, so a client that does not confirm leaves no half-made
        // edit. It applies only to clients that request the review.
        if (body.value("review_conflicts").toBool() && !body.contains("confirmation")) {
            if (const auto overlap = overlapOf(target, body.value("start")))
                return Reply::json(askFor(*overlap));
        }
        // The gym gets its turn first and only for an edit within the day; when it takes the edit,
        // no plan edit is kept and the answer has no `after`.
        if (target == day && demoEditGym(demo, body))
            return Reply::json(QJsonObject { { "ok", true } });
        const QString id = demoKeepPlanEdit(demo, body, demoCalendarSection(origin));
        if (id.isEmpty())
            return Reply::json(QJsonObject { { "ok", true } });
        // Read again because `edited` was copied before the edit was kept. The key in the answer
        // has to be built from the new state, as it is the one the next request must name.
        const QJsonObject now = demoPlan(demo).edits.value(origin).toObject();
        return Reply::json(QJsonObject { { "ok", true },
            { "after",
                QJsonObject { { "plan_edit",
                    QJsonObject { { "day", target }, { "index", body.value("index") },
                        { "item_key", demoPlanKey(origin, now) }, { "id", id }, { "start", body.value("start") },
                        { "end", body.value("end") } } } } } });
    });
    demo.route("POST", QStringLiteral("/api/calendar/undo"), [&demo](const Request& request) {
        // An id that cannot be undone gets the same conflict answer as a stale key in an edit.
        if (!demoUndoPlanMove(demo, request.json().value("id").toString()))
            return Reply::json(QJsonObject { { "error", "plan changed" } }, 409);
        return Reply::json(QJsonObject { { "ok", true } });
    });
    demo.route("POST", QStringLiteral("/api/calendar/create"), [state, &demo](const Request& request) {
        const QJsonObject body = request.json();
        const QString id = body.value("request_id").toString();
        // The id is required because repeats are recognised by it alone.
        if (id.isEmpty() || !body.value("day").isString() || body.value("title").toString().isEmpty())
            return Reply::json(QJsonObject { { "error", "bad request" } }, 400);
        // An id that already made its event skips the question, so a retry after a lost answer
        // simply gets its `ok`. In full: the first request overlaps and is asked about, the resend
        // with a confirmation adds the event and stores the id, and a third one adds nothing.
        if (!state->created.contains(id) && !body.value("confirmation").isString()) {
            if (const auto overlap = overlapOf(body.value("day").toString(), body.value("start")))
                return Reply::json(askFor(*overlap));
        }
        // A repeated request (a retry, the resend after the review) makes one event.
        if (!state->created.contains(id))
            demoAddCalendarEvent(demo, body);
        state->created.insert(id);
        return Reply::json(QJsonObject { { "ok", true } });
    });
}

} // namespace testsupport
