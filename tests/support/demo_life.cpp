/*
 * Keeps a small document of suggestions, trials and past answers that changes as the user answers.
 * One Life object is shared by the request handlers and by the callback that hands its state over
 * for keeping, so a change made by one request shows in the next reply. A requested review is only
 * a deadline: no timer runs, and the next request that finds it passed adds the new suggestion.
 * Kept state has to be restored before the handlers serve their first request.
 */
#include "support/demo_life.h"

#include "support/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

#include <memory>

namespace testsupport {

namespace {

QString daysAgo(int days, int hour)
{
    // The day is the local one while the hour is taken as UTC, so the text ends in "Z".
    const QDateTime at(QDate::currentDate().addDays(-days), QTime(hour, 0), Qt::UTC);
    return at.toString(Qt::ISODate);
}

QJsonObject suggestion(
    const char* id, const char* sphere, const char* title, const char* noticed, const char* idea, const char* change)
{
    return { { "id", id }, { "sphere", sphere }, { "title", title }, { "noticed", noticed }, { "idea", idea },
        { "change", change } };
}

// An answered suggestion leaves its list: "try" and "week" move it to trying, "later" and "never"
// to history. A stopped trial moves from trying to history. History entries carry no id, so they
// can't be answered again.
struct Life {
    std::chrono::milliseconds reviewTime;
    QJsonArray suggestions;
    QJsonArray trying;
    QJsonArray history;
    QJsonValue schedule; // undefined until the user sets one
    bool weekOpen = true;
    // A time in the past means a finished review that busy() has not collected yet.
    qint64 busyUntil = 0; // ms since the epoch; 0: not busy
    int reviews = 0;

    explicit Life(std::chrono::milliseconds time)
        : reviewTime(time)
    {
        suggestions = {
            suggestion("s-walk", "health", "A short walk after lunch",
                "On **four of the last five** workdays you sat from 13:00 to 18:00 without a break.",
                "Ten minutes outside right after lunch, before opening the laptop again.",
                "The afternoon slump may come later and be softer."),
            suggestion("s-call", "social", "Call one friend a week", "",
                "Pick one person on Sunday and call them during the week — a voice message counts too.",
                "Friends you haven't seen since spring might hear from you."),
            suggestion("s-budget", "money", "Check spending on Fridays",
                "Takeaway was a third of this month's spending, most of it late on weekdays.",
                "A five-minute look at the week's purchases every Friday evening.", ""),
        };
        trying = {
            QJsonObject { { "id", "t-sleep" }, { "sphere", "sleep" }, { "title", "Screens off at 23:00" },
                { "idea", "Phone on the charger in the hall, a paper book instead." },
                { "note", "Four evenings out of six so far." }, { "status", "week" } },
            QJsonObject { { "id", "t-plan" }, { "sphere", "work" }, { "title", "Plan tomorrow before leaving work" },
                { "idea", "Three lines in the journal: the one thing, a second, and what can wait." },
                { "status", "try" } },
        };
        history = {
            QJsonObject { { "sphere", "rest" }, { "title", "A free evening on Wednesdays" }, { "status", "tried" },
                { "at", daysAgo(3, 18) } },
            QJsonObject { { "sphere", "study" }, { "title", "Read 20 pages a day" }, { "status", "later" },
                { "at", daysAgo(5, 9) } },
            QJsonObject { { "sphere", "faith" }, { "title", "Morning quiet time" }, { "status", "tried" },
                { "at", daysAgo(8, 7) } },
            QJsonObject { { "sphere", "commute" }, { "title", "Cycle to work" }, { "status", "never" },
                { "at", daysAgo(12, 19) } },
            QJsonObject { { "sphere", "growth" }, { "title", "One new recipe a week" }, { "status", "tried" },
                { "at", daysAgo(16, 20) } },
            QJsonObject { { "sphere", "projects" }, { "title", "Finish the shelf project" }, { "status", "later" },
                { "at", daysAgo(21, 12) } },
        };
    }

    // More than a query: the first call at or after busyUntil ends the review and adds its
    // suggestion. However much time has passed, the suggestion appears only once a request leads
    // here.
    bool busy(qint64 now)
    {
        if (busyUntil == 0)
            return false;
        // With a review of 20 seconds asked for at 1000000, a call at 1019999 is still busy and
        // one at 1020000 collects the result.
        if (now < busyUntil)
            return true;
        // The review is done: one new suggestion.
        busyUntil = 0;
        // Raised before use, so the ids run s-review-1, s-review-2 and so on. The count is kept
        // with the lists, so a restored state does not give an id out twice.
        ++reviews;
        const QString id = QStringLiteral("s-review-%1").arg(reviews);
        suggestions.append(QJsonObject { { "id", id }, { "sphere", "rest" },
            { "title", "Half an hour for yourself on Saturday morning" },
            { "noticed",
                "Your weekends filled up with errands: the last three Saturdays had no free hour before 15:00." },
            { "idea", "Keep Saturday 9:00–9:30 free: coffee, a walk, whatever you like." },
            { "change", "The week may start feeling less like a list." } });
        return false;
    }

    QJsonObject document(qint64 now)
    {
        // The entries of a braced list are evaluated in order, so busy() has to stay ahead of
        // "suggestions". Placed after it, the reply that first says "not busy" would lack the new
        // suggestion.
        QJsonObject doc { { "busy", busy(now) },
            { "summary",
                "Work took more of the evenings than a month ago, sleep moved about half an hour later, and the "
                "weekends went to errands. Sport held steady: three sessions a week." },
            { "week_open", weekOpen }, { "suggestions", suggestions }, { "trying", trying }, { "history", history } };
        // Until a schedule is set, the key is absent rather than null.
        if (!schedule.isUndefined())
            doc["schedule"] = schedule;
        return doc;
    }

    static int indexOf(const QJsonArray& list, const QJsonValue& id)
    {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].toObject().value("id") == id)
                return i;
        return -1;
    }

    // False when the id names nothing that takes this action.
    bool answer(const QJsonValue& id, const QString& action, const QJsonObject& edits)
    {
        const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        // Only "stop" looks among the trials; the other actions look among the suggestions. Each
        // path that returns false does so before changing a list, so a refused answer leaves the
        // state as it was.
        if (action == u"stop") {
            const int i = indexOf(trying, id);
            if (i < 0)
                return false;
            const QJsonObject trial = trying[i].toObject();
            trying.removeAt(i);
            history.prepend(QJsonObject { { "sphere", trial.value("sphere") }, { "title", trial.value("title") },
                { "status", "stopped" }, { "at", at } });
            return true;
        }
        const int i = indexOf(suggestions, id);
        if (i < 0)
            return false;
        QJsonObject s = suggestions[i].toObject();
        if (action == u"try" || action == u"week") {
            // The first "week" answer closes the week's place, and another one is then refused
            // while its suggestion stays open for other answers.
            if (action == u"week" && !weekOpen)
                return false;
            // Edits go into the copy, and only when they are text; with any other type the
            // suggestion keeps its own wording.
            for (const QString& key : { QStringLiteral("title"), QStringLiteral("change") })
                if (edits.value(key).isString())
                    s[key] = edits.value(key);
            suggestions.removeAt(i);
            // The suggestion "s-walk" becomes the trial "t-s-walk", and a later "stop" has to name
            // that id. The action itself, "try" or "week", is the trial's status.
            trying.append(QJsonObject { { "id", QStringLiteral("t-") + s.value("id").toString() },
                { "sphere", s.value("sphere") }, { "title", s.value("title") }, { "idea", s.value("idea") },
                { "note", "" }, { "status", action } });
            if (action == u"week")
                weekOpen = false;
            return true;
        }
        if (action == u"later" || action == u"never") {
            suggestions.removeAt(i);
            // Put in front, so the history stays newest first like the seeded one.
            history.prepend(QJsonObject {
                { "sphere", s.value("sphere") }, { "title", s.value("title") }, { "status", action }, { "at", at } });
            return true;
        }
        return false;
    }
};

// The error code is the caller's, but the message and the 409 status are the same for every
// refusal.
Reply refused(const char* error)
{
    return Reply::json(QJsonObject { { "error", error }, { "message", "This suggestion is no longer open." } }, 409);
}

} // namespace

void installDemoLife(DemoService& demo, std::chrono::milliseconds reviewTime)
{
    // Starts with the seeded lists. The lambdas below each hold a share of this object, which
    // keeps it alive after the function returns.
    auto life = std::make_shared<Life>(reviewTime);
    // An array of suggestions marks the kept state as usable, even an empty one: a user who
    // answered everything must not get the seeded ones back. Without it the whole seed stays.
    if (const QJsonObject kept = demo.kept(QStringLiteral("life")).toObject(); kept.value("suggestions").isArray()) {
        life->suggestions = kept.value("suggestions").toArray();
        life->trying = kept.value("trying").toArray();
        life->history = kept.value("history").toArray();
        life->schedule = kept.contains("schedule") ? kept.value("schedule") : QJsonValue(QJsonValue::Undefined);
        life->weekOpen = kept.value("week_open").toBool(true);
        life->reviews = kept.value("reviews").toInt();
        life->busyUntil = qint64(kept.value("busy_until").toDouble());
    }
    // The names written here have to match those read above. JSON numbers are doubles, which hold
    // milliseconds since the epoch exactly, so the deadline survives; a review that ran out in the
    // meantime is collected by the first request.
    demo.keepAlong(QStringLiteral("life"), [life] {
        QJsonObject kept { { "suggestions", life->suggestions }, { "trying", life->trying },
            { "history", life->history }, { "week_open", life->weekOpen }, { "reviews", life->reviews },
            { "busy_until", double(life->busyUntil) } };
        if (!life->schedule.isUndefined())
            kept.insert("schedule", life->schedule);
        return kept;
    });
    const auto now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    demo.route(
        "GET", QStringLiteral("/api/life"), [life, now](const Request&) { return Reply::json(life->document(now())); });
    demo.route("POST", QStringLiteral("/api/life/answer"), [life, now](const Request& r) {
        const QJsonObject body = r.json();
        if (!life->answer(body.value("id"), body.value("action").toString(), body.value("edits").toObject()))
            return refused("not_open");
        return Reply::json(life->document(now()));
    });
    demo.route("POST", QStringLiteral("/api/life/schedule"), [life, now](const Request& r) {
        const QJsonObject body = r.json();
        // A post changes just the parts it brings. A first one with only a time gives the default
        // days plus that time, and a later one with only days keeps the time.
        QJsonObject schedule
            = life->schedule.isObject() ? life->schedule.toObject() : QJsonObject { { "days", QJsonArray { 6 } } };
        if (body.value("days").isArray())
            schedule["days"] = body.value("days");
        if (body.value("time").isString())
            schedule["time"] = body.value("time");
        life->schedule = schedule;
        return Reply::json(life->document(now()));
    });
    demo.route("POST", QStringLiteral("/api/life/refresh"), [life, now](const Request&) {
        // Asking again during a review does not push its deadline back. If one has just run out,
        // this call to busy() first adds its suggestion, and then the next review starts.
        if (!life->busy(now()))
            life->busyUntil = now() + life->reviewTime.count();
        // With a review time of zero the deadline has already passed here, so this same reply
        // brings the new suggestion.
        return Reply::json(life->document(now()));
    });
}

} // namespace testsupport
