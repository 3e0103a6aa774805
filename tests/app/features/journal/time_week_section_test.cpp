// The week section of the week view: which week cards show and when, and how an answer given in a card
// or on another screen reaches the section without a read. The cards are stand-ins that record the week
// data they were built from.
#include "features/journal/time.h"
#include "features/journal/time_weeks.h"

#include "ui/layout.h"
#include "ui/states.h"

#include "time_fixture.h"

#include <QtWidgets/QLabel>

using namespace testsupport;

namespace {

// The answers given anywhere, as the week feature's shared notifier carries them.
class Answers : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Carries a whole week, the same shape as the /api/week reply: the decision under "current"
    // and the earlier ones under "history".
    void answered(const QJsonObject& week);
};

// An empty chosen leaves the key out altogether, so an open decision has no "chosen" at all rather
// than an empty one.
QJsonObject decision(const QString& from, const QString& to, const QString& chosen = {})
{
    // The single option has id 1, so a chosen "1" points at "Walk after lunch" while "skip"
    // matches no option and has no title to show.
    QJsonObject d { { "week", "w" }, { "from", from }, { "to", to },
        { "options", QJsonArray { QJsonObject { { "id", 1 }, { "title", "Walk after lunch" } } } } };
    if (!chosen.isEmpty())
        d.insert("chosen", chosen);
    return d;
}

// Without days the plan still has a "days" key, holding an empty array. With them it has one day,
// the date SetUp pins as today.
QJsonObject planOf(const char* status, bool withDays = true)
{
    QJsonArray days;
    if (withDays)
        days.append(QJsonObject { { "date", "2025-03-12" }, { "items", QJsonArray {} } });
    return QJsonObject { { "status", status }, { "days", days } };
}

// Installs recording cards through the screen's hooks. Each hook stores what it was given in a
// member of the fixture and returns a named label, so a test can check both the data that reached
// a card and whether the card is on show.
class TimeWeekSectionTest : public TimeTestBase {
protected:
    void SetUp() override
    {
        TimeTestBase::SetUp();
        // Whether a decision's week is over depends on today. With 12 March pinned, 10–16 March is
        // running and a range ending on 11 March has passed.
        TimeWeeks::setTodayForTesting(QDate(2025, 3, 12));
        TimeScreen::Hooks hooks;
        hooks.weekDecisionCard = [this](const QJsonObject& week, TimeScreen::Hooks::WeekChanged onChanged) {
            decisionWeeks << week;
            auto* card = new QLabel("decision");
            card->setObjectName("decisionCard");
            // Keeps the callback of the card built last, so a test can report a change just as the
            // card would.
            changeDecision = std::move(onChanged);
            return card;
        };
        hooks.weekPlanCard = [this](const QJsonObject& week, TimeScreen::Hooks::WeekChanged,
                                 std::function<void(std::optional<QString>)> onOpenChat) {
            planWeeks << week;
            // Records only whether a chat callback was handed over. The callback itself is never
            // called here.
            planChat = bool(onOpenChat);
            auto* card = new QLabel("plan");
            card->setObjectName("planCard");
            return card;
        };
        hooks.pastDecisions = [this](const QList<QJsonObject>& history) {
            pastHistories << history;
            auto* list = new QLabel("past");
            list->setObjectName("pastList");
            return list;
        };
        // The connection is bound to the context object, so Qt drops it when that object is
        // destroyed and later answers no longer reach it.
        hooks.weekAnswered = [this](QObject* context, TimeScreen::Hooks::WeekChanged onAnswer) {
            return QObject::connect(&answers, &Answers::answered, context, std::move(onAnswer));
        };
        TimeScreen::setHooks(hooks);
    }
    void TearDown() override
    {
        TimeWeeks::setTodayForTesting(std::nullopt);
        TimeTestBase::TearDown();
    }

    // Both replies have to be set before the screen is mounted, because loading asks for them. The
    // load check is an EXPECT since gtest's ASSERT macros can't be used in a function that returns
    // a value.
    TimeScreen* weekView(const QJsonObject& week)
    {
        const QJsonObject work { { "category", "work" }, { "kind", "fact" }, { "start", "09:00" }, { "end", "10:00" } };
        serveJournal(journal({ day(0, { work }) }));
        server.on("GET", "/api/week").reply(Reply::json(week));
        TimeScreen* time = mount(new TimeScreen({ .onOpenChat = [](std::optional<QString>) {}, .weekMode = true }));
        EXPECT_TRUE(loaded(time));
        settle();
        return time;
    }

    // A widget that was never built counts as not shown. Visibility is taken relative to the
    // screen, so the state of the windows above it plays no part.
    static bool shows(const TimeScreen* time, const char* name)
    {
        const auto* view = time->findChild<QWidget*>(QLatin1StringView(name));
        return view && view->isVisibleTo(time);
    }

    // Weeks in the order the cards were built: the last entry is what the newest card shows.
    QList<QJsonObject> decisionWeeks;
    QList<QJsonObject> planWeeks;
    QList<QList<QJsonObject>> pastHistories;
    TimeScreen::Hooks::WeekChanged changeDecision;
    bool planChat = false;
    Answers answers;
};

TEST_F(TimeWeekSectionTest, ShownForTheWeekOnly)
{
    const QJsonObject week { { "current", decision("2025-03-10", "2025-03-16") } };
    TimeScreen* time = weekView(week);
    // Only a length of 7 may show the section. The title and the card are checked apart, so
    // neither can stay behind alone at 3 or 30 days.
    for (int length : { 3, 7, 30 }) {
        time->_choosePeriod(length);
        settle();
        EXPECT_EQ(textsIn(time).contains("Decision of the week"), length == 7) << length;
        EXPECT_EQ(shows(time, "decisionCard"), length == 7) << length;
    }
}

TEST_F(TimeWeekSectionTest, WhichCardsShow)
{
    const QJsonObject titled = decision("2025-03-03", "2025-03-09", "1");
    const QJsonObject skipped = decision("2025-02-24", "2025-03-02", "skip");
    struct Case {
        const char* name;
        QJsonObject week;
        bool decisionCard;
        bool plan;
        bool past;
    };
    // The variants below start as copies of this decision, and inserting "plan" again replaces the
    // value in that copy alone.
    QJsonObject withPlan = decision("2025-03-10", "2025-03-16");
    withPlan.insert("plan", planOf("applied"));
    QJsonObject declined = withPlan;
    declined.insert("plan", planOf("declined"));
    QJsonObject dayless = withPlan;
    dayless.insert("plan", planOf("proposed", false));
    // The day after the decision's last day.
    QJsonObject over = decision("2025-03-03", "2025-03-11");
    over.insert("plan", planOf("proposed"));
    // The plan shows only while its decision is running, and then only if it wasn't declined and
    // has days. The past list needs a history entry with a titled choice: the skipped week alone
    // brings up nothing, with "1" beside it the list appears.
    const Case cases[] = {
        { "plan and past", QJsonObject { { "current", withPlan }, { "history", QJsonArray { skipped, titled } } }, true,
            true, true },
        { "declined plan, untitled history",
            QJsonObject { { "current", declined }, { "history", QJsonArray { skipped } } }, true, false, false },
        { "plan without days", QJsonObject { { "current", dayless } }, true, false, false },
        { "week over", QJsonObject { { "current", over }, { "history", QJsonArray { titled } } }, false, false, true },
        { "no week read", QJsonObject {}, false, false, false },
    };
    for (const Case& c : cases) {
        // Cleared for each case so that value(0) is this case's first card. The past histories are
        // not cleared, which lets the check after the loop read the first case's two entries.
        decisionWeeks.clear();
        TimeScreen* time = weekView(c.week);
        EXPECT_EQ(shows(time, "decisionCard"), c.decisionCard) << c.name;
        EXPECT_EQ(shows(time, "timeNoDecision"), !c.decisionCard) << c.name;
        EXPECT_EQ(shows(time, "weekPlanTitle"), c.plan) << c.name;
        EXPECT_EQ(shows(time, "planCard"), c.plan) << c.name;
        EXPECT_EQ(shows(time, "pastWeeksTitle"), c.past) << c.name;
        EXPECT_EQ(shows(time, "pastList"), c.past) << c.name;
        // The card is given the whole week with its history, not just the current decision.
        if (c.decisionCard)
            EXPECT_EQ(decisionWeeks.value(0), c.week) << c.name;
    }
    // Set by the plan card, which only the first case is expected to build. The callback comes
    // from the options in weekView.
    EXPECT_TRUE(planChat);
    // The past decisions get the whole history and pick for themselves.
    EXPECT_EQ(pastHistories.value(0).size(), 2);
}

TEST_F(TimeWeekSectionTest, AnAnswerRedrawsTheSectionWithoutARead)
{
    QJsonObject open = decision("2025-03-10", "2025-03-16");
    open.insert("plan", planOf("proposed"));
    TimeScreen* time = weekView(QJsonObject { { "current", open } });
    // Stops the test here if no card was built, since calling an empty std::function throws.
    ASSERT_TRUE(changeDecision);
    EXPECT_FALSE(shows(time, "pastWeeksTitle"));

    // A choice in the card: the server's answer carries the choice and last week's title.
    QJsonObject chosen = open;
    chosen.insert("chosen", "1");
    const QJsonObject answer { { "current", chosen },
        { "history", QJsonArray { decision("2025-03-03", "2025-03-09", "1") } } };
    changeDecision(answer);
    settle();
    // The answer replaces the screen's week as a whole, and both cards are rebuilt from it. The
    // history it brings is what makes the past title appear.
    EXPECT_EQ(time->week(), answer);
    EXPECT_EQ(decisionWeeks.last(), answer);
    EXPECT_EQ(planWeeks.last(), answer);
    EXPECT_TRUE(shows(time, "pastWeeksTitle"));

    // An answer on another screen: the plan was declined there.
    QJsonObject declined = chosen;
    declined.insert("plan", planOf("declined"));
    // The history stays the same, so the declined plan is the only difference from the previous
    // answer.
    const QJsonObject elsewhere { { "current", declined }, { "history", answer.value("history") } };
    Q_EMIT answers.answered(elsewhere);
    settle();
    EXPECT_EQ(time->week(), elsewhere);
    EXPECT_EQ(decisionWeeks.last(), elsewhere);
    EXPECT_FALSE(shows(time, "planCard"));
    // The one request is the read at loading. Both answers were drawn from the data they carried.
    EXPECT_EQ(server.requests("/api/week").size(), 1);

    // A card that calls back after the screen is gone changes nothing.
    auto late = changeDecision;
    window.reset();
    settle();
    late(answer);
}

} // namespace

#include "time_week_section_test.moc"
