/*
 * Builds a document of goals, achievements and moments and serves it whole over GET /api/growth.
 * The document lives in a Growth object that the service owns as its parent, and its dates are
 * worked out from the current day when that object is built. A post to /api/growth/step marks one
 * step as done and returns the whole document again. Just the goals are stored across restarts;
 * they are restored right after construction, before the routes exist.
 */
#include "support/demo_growth.h"

#include "support/demo_service.h"
#include "support/fixture_server.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <iterator>

namespace testsupport {

namespace {

// Counts backwards: day(13) is the date 13 days ago, and day(1) is yesterday.
QString day(int back)
{
    return QDate::currentDate().addDays(-back).toString(Qt::ISODate);
}

// Takes further fields in more, received by value so that the caller's object stays as it was. An
// open step has no "done" key at all, instead of one set to false.
QJsonObject step(const QString& text, bool done = false, QJsonObject more = {})
{
    more.insert("text", text);
    if (done)
        more.insert("done", true);
    return more;
}

// An achievement not yet reached has unlocked as null, a reached one has its ISO date. The how
// text is written even when empty, while an empty note leaves its key out; note is read at its
// first character, so it must not be a null pointer.
QJsonObject achievement(const char* title, const char* sphere, const char* emoji, const char* how, bool focus,
    QJsonValue unlocked = QJsonValue::Null, const char* note = "")
{
    QJsonObject out { { "title", title }, { "sphere", sphere }, { "emoji", emoji }, { "how", how }, { "focus", focus },
        { "unlocked", unlocked } };
    if (*note)
        out.insert("note", note);
    return out;
}

QJsonArray moments()
{
    const struct {
        const char* text;
        const char* sphere;
    } kinds[] = {
        { "Morning run along the river in the fog", "health" },
        { "Anna laughed at the old photos all evening", "social" },
        { "Finished the chapter that had been stuck for a week", "study" },
        { "The client said the demo was the clearest yet", "work" },
        { "Slept eight hours without waking", "sleep" },
        { "Found a quiet bench in the park and just sat", "rest" },
        { "Paid the last instalment of the laptop", "money" },
        { "Read twenty pages before bed instead of scrolling", "growth" },
        { "Helped Dad set up his new phone", "social" },
        { "Cooked soup for the whole week", "health" },
    };
    QJsonArray out;
    // Oldest first: the page reads the list from its end.
    for (int i = 49; i >= 0; --i) {
        // Fifty moments, two days apart, cycle through the ten texts. At i = 49 the date is 99
        // days back and the text is the soup, kinds[9]; at i = 0 the date is yesterday and the
        // text is the morning run.
        const auto& k = kinds[i % std::size(kinds)];
        out.append(QJsonObject { { "date", day(i * 2 + 1) }, { "sphere", k.sphere }, { "text", k.text } });
    }
    return out;
}

// The account's growth, kept in memory for as long as the demo runs.
class Growth : public QObject {
public:
    explicit Growth(DemoService& demo)
        : QObject(&demo)
    {
        const QDate today = QDate::currentDate();
        // Goes into the wording of a step: on 4 May it reads "Submit by 08.05". That step has no
        // "due" field, unlike "Run 7 km", which carries an ISO date 13 days ahead.
        const QString soon = today.addDays(4).toString(QStringLiteral("dd.MM"));
        // Goals do not all have the same fields: g-spanish has no status, g-fund has a done_at,
        // and one step of g-run is done but has counted set to false. Code that reads a goal has
        // to cope with a missing key.
        m_document = QJsonObject {
            { "goals",
                QJsonArray {
                    QJsonObject { { "id", "g-run" }, { "title", "Run a 10 km" }, { "sphere", "health" },
                        { "status", "active" }, { "why", "To feel strong again and sleep better" },
                        { "horizon", "by the autumn race" },
                        { "steps",
                            QJsonArray { step("Run 5 km without stopping", true),
                                step("Buy proper running shoes", true, { { "counted", false } }),
                                step("Run 7 km", false, { { "due", today.addDays(13).toString(Qt::ISODate) } }),
                                step("Run 10 km on a weekend") } } },
                    QJsonObject { { "id", "g-grant" }, { "title", "Grant application" }, { "sphere", "work" },
                        { "status", "active" }, { "horizon", "this month" },
                        { "steps",
                            QJsonArray {
                                step(QStringLiteral("Submit by %1").arg(soon)), step("Ask Marco for a letter") } } },
                    QJsonObject { { "id", "g-spanish" }, { "title", "Speak Spanish on the trip" },
                        { "sphere", "study" }, { "why", "To order and chat without the phone" },
                        { "steps",
                            QJsonArray { step("Finish unit 3", true), step("Watch a film without subtitles"),
                                step("Talk to a tutor for 30 minutes") } } },
                    QJsonObject { { "id", "g-fund" }, { "title", "Emergency fund: one month" }, { "sphere", "money" },
                        { "status", "done" }, { "done_at", day(13) }, { "why", "Calm when something breaks" },
                        { "steps", QJsonArray { step("Open a savings account", true) } } },
                    QJsonObject { { "id", "g-guitar" }, { "title", "Learn three songs on the guitar" },
                        { "sphere", "rest" }, { "status", "paused" },
                        { "steps", QJsonArray { step("Restring the guitar") } } },
                } },
            { "achievements",
                QJsonArray {
                    achievement("Early bird", "sleep", "🌅", "Up before 7 on five days in a row", true),
                    achievement("First 5 km", "health", "🏃", "Run 5 km without stopping", true, day(20),
                        "Twenty-eight minutes, and no walking breaks."),
                    achievement("Bookworm", "study", "📚", "Finish two books this month", true),
                    achievement("Hydrated", "health", "💧", "Reach the water goal seven days running", true),
                    achievement("Saver", "money", "🐷", "Put money aside four weeks running", true),
                    achievement("Thirty days of journaling", "growth", "📝", "", false, day(2),
                        "A whole month of evenings written down."),
                    achievement("Phone-free evenings", "sleep", "📵", "", false, day(35)),
                    achievement("Family dinner", "social", "🍲", "", false, day(9), "Everyone came, even Grandma."),
                    achievement("Code review streak", "work", "💻", "", false, day(60)),
                    achievement("Budget checked", "money", "📊", "", false, day(27)),
                } },
            { "moments", moments() },
        };
    }

    Reply read() const { return Reply::json(m_document); }

    QJsonValue goals() const { return m_document.value("goals"); }
    // Swaps the whole goals array for the stored one; a value of another type leaves the built-in
    // goals in place. Restored goals keep the dates they were stored with, while achievements and
    // moments are dated afresh at each start.
    void restoreGoals(const QJsonValue& goals)
    {
        if (goals.isArray())
            m_document.insert("goals", goals);
    }

    Reply mark(const Request& r)
    {
        const QJsonObject body = r.json();
        const QString id = body.value("goal").toString();
        // A missing or non-integer index becomes -1, which matches no step because seen is at
        // least 0 whenever it is compared.
        const qint64 index = body.value("index").toInteger(-1);
        QJsonArray goals = m_document.value("goals").toArray();
        for (qsizetype g = 0; g < goals.size(); ++g) {
            QJsonObject goal = goals.at(g).toObject();
            if (goal.value("id").toString() != id)
                continue;
            QJsonArray steps = goal.value("steps").toArray();
            // Counts the entries that are objects, since index refers to those alone. With an
            // object, a string and another object, index 1 means the third entry: the string is
            // passed over before ++seen runs, so the order of the two conditions matters.
            qint64 seen = -1;
            for (qsizetype s = 0; s < steps.size(); ++s) {
                if (!steps.at(s).isObject() || ++seen != index)
                    continue;
                QJsonObject st = steps.at(s).toObject();
                st.insert("done", true);
                // Set together with done, so marking "Buy proper running shoes", which starts with
                // counted false, turns it to true. Marking the same step again gives the same
                // result.
                st.insert("counted", true);
                steps[s] = st;
                // The step, its array, the goal and the goals are all copies, so the change is put
                // back level by level; leaving out one of these inserts would lose it.
                goal.insert("steps", steps);
                goals[g] = goal;
                m_document.insert("goals", goals);
                return Reply::json(m_document);
            }
        }
        // Reached for an unknown goal as well as for an index outside its steps; the document is
        // unchanged in both cases.
        return Reply::json(QJsonObject { { "error", "not_found" }, { "message", "No such step" } }, 404);
    }

private:
    QJsonObject m_document;
};

} // namespace

void installDemoGrowth(DemoService& demo)
{
    auto* growth = new Growth(demo);
    growth->restoreGoals(demo.kept(QStringLiteral("growth")));
    // Reads the goals at the time the callback runs, so steps marked since the install are
    // included. The raw pointer is captured here and in both routes because the service, as
    // parent, owns the object.
    demo.keepAlong(QStringLiteral("growth"), [growth] { return growth->goals(); });
    demo.route("GET", QStringLiteral("/api/growth"), [growth](const Request&) { return growth->read(); });
    demo.route("POST", QStringLiteral("/api/growth/step"), [growth](const Request& r) { return growth->mark(r); });
}

} // namespace testsupport
