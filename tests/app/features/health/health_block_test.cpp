// The home screen's health block: what it shows of a week, a pill that marks, a tap that opens the
// medicines page and the read of week 0 after it.
#include "features/health/health_screen.h"
#include "features/health/pill_box.h"
#include "features/today/home.h"
#include "screens/health_block.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>

using namespace testsupport;

namespace {

// Mounts the health block alone in a navigator or inside the whole home screen, and drives it with
// clicks on its pills and heading. The small builders make a week of three days around 2024-03-06,
// and a test overrides just the keys it cares about. A "marker" key put into a reply shows which
// answer the block currently holds, so a reload can be told from kept data. Replies have to be
// registered before the click or pop that triggers the request.
QJsonObject dayOf(const QString& date, QJsonArray meds, QJsonValue history = QJsonArray {})
{
    return { { "date", date }, { "meds", meds }, { "history", history } };
}

// Takes any JSON value for taken, so a case can pass the string "true" and check that it does not
// count as a mark.
QJsonObject entry(const QString& id, QJsonValue taken)
{
    return { { "id", id }, { "taken", taken } };
}

QJsonObject med(const QString& id, const QString& status)
{
    return { { "id", id }, { "name", id }, { "status", status }, { "kind", "softgel" } };
}

// The middle day is today, so compartment 1 of the box is today and compartment 2 is a future day.
// Keys in extra replace the defaults whole and are not merged: passing days drops all three
// default days.
QJsonObject data(QJsonObject extra)
{
    QJsonObject week { { "today", "2024-03-06" }, { "meds", QJsonArray { med("a", "active"), med("b", "active") } },
        { "days",
            QJsonArray { dayOf("2024-03-05", { entry("a", true) }), dayOf("2024-03-06", { entry("a", false) }),
                dayOf("2024-03-07", { entry("a", false) }) } } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        week.insert(it.key(), it.value());
    return week;
}

void click(QWidget* widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// The navigator pointer is set by block and refers to the latest one mounted, so it is valid only
// after that call.
class HealthBlockTest : public HomeTestBase {
protected:
    // The block as the first page of a navigator, so it can push the medicines page.
    HealthBlock* block(QJsonObject descriptor, QJsonObject week)
    {
        auto* made = new HealthBlock(std::move(descriptor), std::move(week));
        navigator = mount(new PageNavigator(made));
        return made;
    }
    PageNavigator* navigator = nullptr;
};

TEST_F(HealthBlockTest, ShowsTodayTheBoxAndTheVisit)
{
    struct Case {
        const char* name;
        QJsonObject week;
        bool box;
        QString status;
    };
    // A string "true" and a number in the history are both not real marks, so this week has no box
    // to show.
    const QJsonArray quiet { dayOf("2024-03-05", { entry("a", "true") }, QJsonArray { 3 }) };
    // The box appears with an active medicine or a real taken dose. In "all due taken" the ghost
    // entry is open but matches no listed medicine, so it does not keep the day from counting as
    // done.
    const Case cases[] = {
        { "history only",
            { { "meds", QJsonArray { med("a", "finished") } }, { "days", quiet }, { "has_history", true } }, false,
            {} },
        { "a taken dose, nothing active",
            { { "meds", QJsonArray { med("a", "finished") } },
                { "days", QJsonArray { dayOf("2024-03-05", { entry("a", true) }) } } },
            true, t()->healthNothingToday() },
        { "all due taken",
            { { "today_due", QJsonArray { entry("a", true), entry("b", true), entry("ghost", false) } } }, true,
            t()->healthBlockDone() },
        { "one open", { { "today_due", QJsonArray { entry("a", true), entry("b", false) } } }, true,
            t()->healthBlockHint() },
        { "nothing due", {}, true, t()->healthNothingToday() },
    };
    for (const Case& c : cases) {
        HealthBlock* shown = block({}, data(c.week));
        EXPECT_EQ(bool(shown->box()), c.box) << c.name;
        // A block without a status view is compared as an empty string, which is what the
        // history-only case expects.
        EXPECT_EQ(shown->statusText() ? shown->statusText()->text() : QString(), c.status) << c.name;
        const QStringList texts = textsIn(shown);
        // The history line stands in for the box: exactly one of the two is on the block.
        EXPECT_EQ(texts.contains(t()->homeTileHealthHistory()), !c.box) << c.name;
        EXPECT_EQ(texts.value(0), t()->healthTitle().toUpper()) << c.name;
    }

    // A title in the descriptor replaces the default one and is upper-cased the same way. The
    // visit line joins doctor, time and the wording for to_book with dots.
    HealthBlock* titled = block({ { "title", "Pills" } },
        data({ { "next_visit",
            QJsonObject { { "doctor", "Dr. X" }, { "when", "next month" }, { "status", "to_book" } } } }));
    EXPECT_EQ(titled->findChild<StyledText*>("healthBlockTitle")->text(), "PILLS");
    EXPECT_EQ(titled->findChild<StyledText*>("healthBlockVisit")->text(),
        QStringLiteral("Dr. X · next month · ") + t()->healthToBook());
}

TEST_F(HealthBlockTest, IntakeHistoryNeedsARealMark)
{
    struct Case {
        QList<QJsonObject> days;
        bool expected;
    };
    // A week counts as taken when a dose has the boolean true or a history array holds a string
    // id. The string "true", a numeric id and a history that is a bare string do not count. In the
    // fourth case the second day alone is enough.
    const Case cases[] = {
        { {}, false },
        { { dayOf("2024-03-05", { entry("a", "true") }, QJsonArray { 1 }) }, false },
        { { dayOf("2024-03-05", { entry("a", false) }, "a") }, false },
        { { dayOf("2024-03-05", {}), dayOf("2024-03-06", {}, QJsonArray { "a" }) }, true },
        { { dayOf("2024-03-05", { entry("a", true) }) }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasWeekIntakeHistory(c.days), c.expected) << c.days.size();
}

TEST_F(HealthBlockTest, APillMarksAndTheRestOpensThePage)
{
    HealthBlock* shown = block({}, data({}));
    ASSERT_TRUE(shown->box());
    // The pill positions used for the click depend on the layout, so it has to settle first.
    settle();
    Compartment* today = shown->box()->compartments().at(1);
    // This reference points into the compartment's own data, so it is used only for the click,
    // before the reply changes the week.
    const PillBoxDose& dose = today->args().cell.doses.at(0);
    QJsonObject reply = data({ { "marker", "marked" } });
    server.on("POST", "/api/health/taken").reply(Reply::json(reply));
    QTest::mouseClick(today, Qt::LeftButton, {}, dose.pills[0].rect.center().toPoint());
    ASSERT_TRUE(waitUntil([shown] { return shown->data().value("marker") == "marked"; }));
    // One pill sends just its own id with today's date, along with the week the block shows.
    EXPECT_EQ(server.requests("/api/health/taken")[0].json(),
        (QJsonObject { { "date", "2024-03-06" }, { "ids", QJsonArray { "a" } }, { "taken", true }, { "week", 0 } }));
    // The new data can be in place before the block is free again, so the test waits for both
    // before it clicks once more.
    ASSERT_TRUE(waitUntil([shown] { return !shown->isBusy(); }));
    settle();

    // A future pill opens the medicines page; leaving it on another week reads week 0 again.
    server.on("GET", "/api/health?week=0").reply(Reply::json(data({ { "marker", "page" } })));
    server.on("GET", "/api/health?week=1").reply(Reply::json(data({ { "week_offset", 1 } })));
    Compartment* future = shown->box()->compartments().at(2);
    QTest::mouseClick(future, Qt::LeftButton, {}, future->args().cell.doses.at(0).pills[0].rect.center().toPoint());
    ASSERT_TRUE(waitUntil([this] { return navigator->canPop(); }));
    auto* page = qobject_cast<HealthScreen*>(navigator->top());
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([page] { return page->payload().has_value(); }));
    // Moves the page to another week, so that on leaving it the page's data is not the week 0 that
    // the block needs.
    page->week(1);
    ASSERT_TRUE(waitUntil([page] { return page->weekOffset() == 1 && page->payload()->value("week_offset") == 1; }));
    // The reply for week 0 changes before the pop. Seeing "after" in the block therefore proves a
    // new read and not data handed over from the page.
    server.on("GET", "/api/health?week=0").reply(Reply::json(data({ { "marker", "after" } })));
    navigator->pop();
    settle();
    ASSERT_TRUE(waitUntil([shown] { return shown->data().value("marker") == "after"; }));
    EXPECT_EQ(server.requests("/api/health").last().query, "week=0");

    // A failed mark: the toast, the data kept.
    server.on("POST", "/api/health/taken").reply(Reply::status(503));
    // A 503 leaves the marker as it was, so the block neither empties nor keeps a half-made
    // change.
    await(shown->mark("2024-03-06", "a", true));
    EXPECT_EQ(toastText(), t()->healthMarkFailed());
    EXPECT_EQ(shown->data().value("marker"), "after");
}

TEST_F(HealthBlockTest, ClosingDuringHeldReadsCrashesNothing)
{
    HealthBlock* shown = block({}, data({}));
    // Holds the answer for week 0, which serves both the page's read and the block's own read
    // after it.
    server.on("GET", "/api/health?week=0").reply(Reply::hold());
    // On the heading, away from the pills.
    click(shown->card(), QPoint(20, 16));
    ASSERT_TRUE(waitUntil([this] { return navigator->canPop(); }));
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health").size() == 1; }));
    // The page goes while its read is held; then the block's own read is held and the block goes.
    navigator->pop();
    settle();
    // The second request is the block's own, sent once the page has been popped.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health").size() == 2; }));
    // Destroys the navigator and the block with both reads still unanswered.
    window.reset();
    settle();
    // release returns false once nothing is held, so the loop answers every waiting read after its
    // widget has gone.
    while (server.release(Reply::json(data({}))))
        ;
    QTest::qWait(50);
    settle();
}

TEST_F(HealthBlockTest, HomeShowsTheBlockForAWeekWithIntakes)
{
    clockAt(QTime(10, 0));
    // The home screen reads these paths too. Empty objects let it finish loading without adding
    // anything to the page.
    for (const char* path : { "/api/insights", "/api/growth", "/api/progress", "/api/life", "/api/lists" })
        server.on("GET", path).reply(Reply::json(QJsonObject {}));
    const QJsonObject taken = data({ { "marker", "fresh" } });
    // The only dose is not taken, so this week has no intake and the block should stay away.
    const QJsonObject none { { "days", QJsonArray { dayOf("2024-03-05", { entry("a", false) }) } } };
    struct Case {
        const char* name;
        QJsonObject blockHealth;
        QJsonObject healthRead;
        QJsonArray cards;
        bool shown;
        bool inGrid = false;
    };
    // In the first two cases the home reply and the separate read disagree, and the separate read
    // decides. In the third the card list names health, so one block must appear inside the grid
    // and no second one outside it.
    const Case cases[] = {
        // The tiles' own read is the fresher one and replaces the reply's block.
        { "fresh read with intakes", none, taken, {}, true },
        { "no intakes", taken, none, {}, false },
        // A health card is the block: it stands once, in the picked cards.
        { "a health card", taken, taken, { QJsonObject { { "type", "health" } } }, true, true },
    };
    for (const Case& c : cases) {
        server.on("GET", "/api/home")
            .reply(Reply::json(QJsonObject { { "blocks", QJsonObject { { "health", c.blockHealth } } },
                { "dashboard", QJsonObject { { "cards", c.cards } } } }));
        server.on("GET", "/api/health").reply(Reply::json(c.healthRead));
        auto* home = mount(new HomeScreen({}));
        // The lists value shows that the tiles' reads have come in. Counting blocks earlier would
        // look at the home reply alone.
        ASSERT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); })) << c.name;
        home->setOverviewOpen(true);
        settle();
        const QList<HealthBlock*> blocks = home->findChildren<HealthBlock*>();
        EXPECT_EQ(blocks.size(), c.shown ? 1 : 0) << c.name;
        HealthBlock* shown = blocks.value(0);
        auto* grid = home->findChild<QWidget*>(QStringLiteral("cardGrid"));
        // The grid may not exist, so the null check makes that count as "not in the grid".
        if (shown)
            EXPECT_EQ(grid && grid->isAncestorOf(shown), c.inGrid) << c.name;
        if (shown)
            EXPECT_EQ(shown->data().value("marker"), "fresh") << c.name;
    }
}

} // namespace
