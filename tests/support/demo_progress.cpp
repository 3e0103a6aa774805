/*
 * Serves the demo's progress page from a mix of fixed figures and a little state: the story of
 * milestones, the xp figures and the month's chapter. The constructor fills these with dates
 * counted back from today, restore() then puts kept values over them, and the routes read or
 * change them. Both changes, taking back a milestone and choosing intentions, answer with the
 * whole document when they succeed, so the page gets its new state in one reply. Only a GET counts
 * as a read, and that count decides when the money sphere rises.
 */
#include "support/demo_progress.h"

#include "support/demo_service.h"
#include "support/demo_settings.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

namespace testsupport {

namespace {

QString day(int back)
{
    return QDate::currentDate().addDays(-back).toString(Qt::ISODate);
}

// addMonths() falls back to the last day of a shorter month, so one month before 31 May is 30
// April and no month is skipped or named twice.
QString month(int back)
{
    return QDate::currentDate().addMonths(-back).toString(QStringLiteral("yyyy-MM"));
}

// One row of the table below. The defaults mean "not there": a zero bonus, an empty text or an
// empty list leaves its field out of the JSON altogether.
struct Milestone {
    const char* kind;
    const char* title;
    const char* sphere;
    int back;
    int xp;
    int bonus = 0;
    const char* firstIn = "";
    const char* why = "";
    // Further spheres beside the main one; needed only for milestones that belong to several.
    QStringList also = {};
};

// The account's progress, kept in memory for as long as the demo runs.
class Progress : public QObject {
public:
    Progress(DemoService& demo)
        : QObject(&demo)
        , m_demo(demo)
    {
        // Ordered from the newest to the oldest, which is also the order of the story in the
        // document. The fourth column is days before today, so the story looks recent whenever the
        // demo starts.
        const Milestone milestones[] = {
            { "goal", "Ran the first 10 km", "health", 1, 40, 2, "", "three months of Sunday runs", { "rest" } },
            { "achievement", "Thirty days of journaling", "growth", 2, 30, 1 },
            { "step", "Sent the thesis outline", "study", 3, 15 },
            { "moment", "Dinner with the whole family", "social", 4, 10, 0, "", "everyone came" },
            { "week", "Phone away after 23:00", "sleep", 6, 20, 0, "sleep" },
            { "focus", "Deep work on the report", "work", 8, 25 },
            { "quest", "Fixed the bike", "rest", 9, 15 },
            { "rhythm", "Four weeks of morning walks", "health", 11, 20, 1 },
            { "return", "Back to Spanish lessons", "study", 12, 15 },
            { "goal", "Emergency fund: one month", "money", 13, 35, 2, "money", "saved a little every week" },
            { "step", "Opened a savings account", "money", 15, 10 },
            { "chapter", "Finding my pace", "growth", 17, 30 },
            { "achievement", "First week without sugar", "health", 19, 20 },
            { "moment", "Helped the neighbour move", "faith", 20, 15, 0, "faith", "", { "social" } },
            { "week", "Budget checked every Sunday", "money", 22, 20 },
            { "step", "Booked the dentist", "health", 24, 5 },
            { "focus", "A week of code reviews", "work", 26, 20 },
            { "moment", "Slept eight hours three nights running", "sleep", 28, 10 },
            { "goal", "Read two books this month", "growth", 30, 30, 1 },
            { "sparkle", "Said no to an extra project", "work", 33, 10 },
        };
        // The keys follow the place in the table, "m-1" to "m-20". They are stored in the items,
        // so they stay the same when reject() removes one from the middle.
        int n = 0;
        for (const Milestone& m : milestones) {
            QJsonObject item { { "date", day(m.back) }, { "sphere", m.sphere }, { "kind", m.kind },
                { "title", m.title }, { "xp", m.xp }, { "key", QStringLiteral("m-%1").arg(++n) } };
            if (m.bonus)
                item.insert("bonus", m.bonus);
            if (*m.firstIn)
                item.insert("first_in", m.firstIn);
            if (*m.why)
                item.insert("why", m.why);
            // The full list starts with the main sphere: the 10 km run gets "health" and then
            // "rest". "sphere" is sent as well in either case.
            if (!m.also.isEmpty())
                item.insert(
                    "spheres", QJsonArray::fromStringList(QStringList { QString::fromLatin1(m.sphere) } + m.also));
            m_story.append(item);
        }
        // The month set here is the one restore() and intentions() compare with, so the chapter
        // must exist before either runs.
        m_chapter = QJsonObject { { "month", month(0) }, { "title", "Steady ground" },
            { "line", "A month to keep the good rhythms and add one new one." }, { "intentions", QJsonArray() },
            { "proposed",
                QJsonArray { QJsonObject { { "text", "Walk every morning before work" }, { "sphere", "health" } },
                    QJsonObject { { "text", "Phone away after 23:00" }, { "sphere", "sleep" } },
                    QJsonObject { { "text", "Put aside 10 % of each payment" }, { "sphere", "money" } },
                    QJsonObject { { "text", "Call my parents on Sundays" }, { "sphere", "social" } } } } };
        // The figures depend on each other: "inside" and "to_next" add up to "cost", 210 + 110 =
        // 320. Keep that when changing one of them.
        m_xp = { { "cost", 320 }, { "total", 2140 }, { "to_next", 110 }, { "inside", 210 }, { "week", 45 },
            { "month", 180 } };
    }

    QJsonObject kept() const { return { { "story", m_story }, { "xp", m_xp }, { "chapter", m_chapter } }; }

    // The chapter's intentions belong to its month; taken-back milestones and the figures stay.
    void restore(const QJsonObject& kept)
    {
        // Story and xp are taken together or not at all, since a shortened story with the default
        // figures would not match. With no usable kept state the constructor's values stand.
        if (!kept.value("story").isArray() || !kept.value("xp").isObject())
            return;
        m_story = kept.value("story").toArray();
        m_xp = kept.value("xp").toObject();
        // A chapter kept in an earlier month is dropped, and the new one starts with no
        // intentions.
        if (kept.value("chapter").toObject().value("month") == m_chapter.value("month"))
            m_chapter = kept.value("chapter").toObject();
    }

    // A read of the page: after the first two (the home screen's and the first visit) money rises a
    // level, so the next visit shows the banner of new levels.
    Reply read()
    {
        ++m_reads;
        return document();
    }

    Reply document() const
    {
        // read() counts before it builds the document, so the third GET is the first to show money
        // at level 5 instead of 4. The answers of reject() and intentions() show the same level
        // but do not bring it nearer.
        const bool risen = m_reads > 2;
        const QList<std::tuple<const char*, int, double>> spheres {
            { "study", 4, 0.35 },
            { "work", 6, 0.6 },
            { "growth", 5, 0.2 },
            { "money", risen ? 5 : 4, risen ? 0.1 : 0.75 },
            { "health", 7, 0.4 },
            { "sleep", 4, 0.1 },
            { "rest", 3, 0.5 },
            { "social", 5, 0.3 },
            { "faith", 2, 0.9 },
        };
        QJsonArray sphereList;
        for (const auto& [id, level, frac] : spheres)
            sphereList.append(QJsonObject { { "id", id }, { "level", level }, { "frac", frac } });
        QJsonArray history;
        // Runs from seven months back to this month, so the list comes oldest first and ends with
        // the present levels.
        for (int back = 7; back >= 0; --back) {
            QJsonObject levels;
            // Whole-number division takes off one level for every two months back, never going
            // below 1: health at 7 was 4 seven months ago, and faith at 2 was 1.
            for (const auto& [id, level, frac] : spheres)
                levels.insert(id, std::max(1, level - back / 2));
            // The hero rises from 2 seven months back (7 * 3 / 4 = 5 taken off) to 7 now, which
            // has to agree with the hero's level given below.
            history.append(
                QJsonObject { { "month", month(back) }, { "hero", 7 - back * 3 / 4 }, { "spheres", levels } });
        }
        const QJsonArray book {
            QJsonObject { { "month", month(1) }, { "title", "Finding my pace" },
                { "summary", "Ran more than ever and **finally** slept before midnight most days." } },
            QJsonObject { { "month", month(2) }, { "title", "" }, { "summary", "A quiet month of small steps." } },
        };
        const QJsonArray quests {
            QJsonObject { { "title", "Learn to bake bread" }, { "spheres", QJsonArray { "rest" } } },
            QJsonObject { { "title", "Visit the old town museum" }, { "spheres", QJsonArray { "social", "rest" } } },
            QJsonObject { { "title", "Sort out the old photos" } },
        };
        // One entry has a plain date and the other a full timestamp, so the page meets both forms.
        const QJsonArray returns {
            QJsonObject { { "date", day(5) }, { "sphere", "study" }, { "text", "Back to Spanish after three weeks" } },
            QJsonObject { { "date", day(18) + QStringLiteral("T08:30:00Z") }, { "sphere", "health" },
                { "text", "Running again after the cold" } },
        };
        // Both ends count, so each of these spans covers seven days, and the two do not overlap.
        const QJsonArray rhythms {
            QJsonObject { { "from", day(13) }, { "to", day(7) }, { "sphere", "health" }, { "title", "Morning walks" } },
            QJsonObject {
                { "from", day(20) }, { "to", day(14) }, { "sphere", "sleep" }, { "title", "In bed by 23:30" } },
        };
        // The id holds the month, so it stays the same over all reads within a month and is a new
        // one in the next.
        const QJsonArray celebrations { QJsonObject { { "kind", "level" },
            { "id", QStringLiteral("level-hero-7-") + month(0) }, { "sphere", "hero" }, { "level", 7 } } };
        // A setting that was never stored comes back undefined and counts as switched on.
        const QJsonValue enabled = demoSetting(m_demo, QStringLiteral("exp_progress"));
        return Reply::json(QJsonObject { { "enabled", enabled.isUndefined() ? QJsonValue(true) : enabled },
            { "hero", QJsonObject { { "level", 7 } } }, { "spheres", sphereList }, { "xp", m_xp },
            { "chapter", m_chapter }, { "history", history }, { "book", book }, { "quests", quests },
            { "returns", returns }, { "rhythms", rhythms }, { "story", m_story }, { "celebrations", celebrations } });
    }

    Reply reject(const Request& r)
    {
        const QString key = r.json().value("key").toString();
        for (qsizetype i = 0; i < m_story.size(); ++i) {
            const QJsonObject item = m_story[i].toObject();
            // A request without a key must not match anything, not even an item that lacks one,
            // and ends in the 404 below.
            if (!key.isEmpty() && item.value("key").toString() == key) {
                const int xp = item.value("xp").toInt();
                m_story.removeAt(i);
                // Taking back "m-1" with its 40 xp leaves total 2100, inside 170, week 5 and month
                // 140, while "to_next" grows to 150, so 170 + 150 is still the cost of 320. The
                // floor of 0 matters for small figures: taking back "m-2" with 30 next would put
                // the week at -25.
                for (const char* figure : { "total", "inside", "week", "month" })
                    m_xp.insert(figure, std::max(0, m_xp.value(figure).toInt() - xp));
                m_xp.insert("to_next", m_xp.value("to_next").toInt() + xp);
                return document();
            }
        }
        return Reply::json(QJsonObject { { "error", "not_found" } }, 404);
    }

    // The picks, rewordings and own text become the chapter's intentions.
    Reply intentions(const Request& r)
    {
        const QJsonObject body = r.json();
        // A page left open since another month would send picks that point into a different list
        // of proposals; a request without a month is refused as well.
        if (body.value("month").toString() != m_chapter.value("month").toString())
            return Reply::json(QJsonObject { { "error", "chapter_closed" } }, 409);
        const QJsonArray proposed = m_chapter.value("proposed").toArray();
        const QJsonObject edits = body.value("edits").toObject();
        QJsonArray taken;
        for (const QJsonValue& pick : body.value("picks").toArray()) {
            // Picks are positions in "proposed". A value that is no whole number becomes -1 and is
            // passed over like one out of range, without failing the request.
            const int i = pick.toInt(-1);
            if (i < 0 || i >= proposed.size())
                continue;
            const QJsonObject proposal = proposed[i].toObject();
            // The rewordings are keyed by the position as text, such as "2", and an empty one
            // falls back to the proposal. Picks 0 and 2, a new text for "2" and an own text give
            // three intentions, in health, money and growth.
            const QString edited = edits.value(QString::number(i)).toObject().value("text").toString();
            taken.append(QJsonObject { { "sphere", proposal.value("sphere") },
                { "text", edited.isEmpty() ? proposal.value("text").toString() : edited } });
        }
        const QString custom = body.value("custom").toString().trimmed();
        if (!custom.isEmpty())
            taken.append(QJsonObject { { "sphere", "growth" }, { "text", custom } });
        // Replaces the earlier choice instead of adding to it, so a request with no picks and no
        // own text clears the intentions. The proposals stay untouched, which keeps their
        // positions valid for the next request.
        m_chapter.insert("intentions", taken);
        return document();
    }

private:
    DemoService& m_demo;
    QJsonObject m_chapter;
    // Not part of kept(), so the count starts at zero with every run of the demo.
    int m_reads = 0;
    QJsonArray m_story;
    QJsonObject m_xp;
};

} // namespace

void installDemoProgress(DemoService& demo)
{
    // Owned by the service through the QObject parent, which also keeps the reference in m_demo
    // and the bare pointers in the handlers valid.
    auto* progress = new Progress(demo);
    progress->restore(demo.kept(QStringLiteral("progress")).toObject());
    demo.keepAlong(QStringLiteral("progress"), [progress] { return progress->kept(); });
    demo.route("GET", QStringLiteral("/api/progress"), [progress](const Request&) { return progress->read(); });
    demo.route(
        "POST", QStringLiteral("/api/progress/reject"), [progress](const Request& r) { return progress->reject(r); });
    demo.route("POST", QStringLiteral("/api/progress/intentions"),
        [progress](const Request& r) { return progress->intentions(r); });
}

} // namespace testsupport
