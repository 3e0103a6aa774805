/*
 * Drives a HomeScreen against scripted server replies and checks what it shows, which requests it
 * sends and how overlapping or abandoned loads end. A typical test scripts /api/home, mounts the
 * screen in the fixture's window, waits until the lists tile is filled, and then reads the
 * screen's getters, its named child widgets and the server's request log. Tests about ordering
 * hold a reply back and release it after a newer load, or after the page has been deleted. The
 * last two tests call static helpers and need neither a server nor a widget.
 */
#include "features/today/brief_task_row.h"
#include "features/today/day_status.h"
#include "features/today/home.h"

#include "api.h"
#include "base/async.h"
#include "features/journal/time_weeks.h"
#include "ui/desktop_settings.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/scroll_memory.h"
#include "ui/states.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace testsupport;

namespace {

// Entries in `extra` replace the defaults with the same key whole, without merging: passing "week"
// drops the "w1" object altogether.
QJsonObject homeWith(const QString& phrase, QJsonObject extra = {})
{
    QJsonObject home { { "brief", QJsonObject { { "phrase", phrase } } }, { "week", QJsonObject { { "id", "w1" } } } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        home.insert(it.key(), it.value());
    return home;
}

class HomeScreenTest : public HomeTestBase {
protected:
    // The replies set here are defaults that let the secondary reads succeed; a test that needs
    // another answer scripts the same path again before it makes the screen.
    void SetUp() override
    {
        HomeTestBase::SetUp();
        clockAt(QTime(10, 0));
        server.on("GET", "/api/insights").reply(Reply::json(QJsonObject { { "insights", QJsonArray {} } }));
        for (const char* path : { "/api/growth", "/api/progress", "/api/health", "/api/life" })
            server.on("GET", path).reply(Reply::json(QJsonObject { { "ok", true } }));
        server.on("GET", "/api/lists")
            .reply(Reply::json(QJsonObject { { "lists",
                QJsonArray { QJsonObject { { "id", "inbox" }, { "title", "Inbox" } }, QJsonObject { { "id", 7 } },
                    QJsonObject { { "id", "home" } } } } }));
    }

    void TearDown() override
    {
        // Done here and not in the test that sets the day, because a failed ASSERT leaves the test
        // body early and would otherwise carry the day into later tests.
        TimeWeeks::setTodayForTesting(std::nullopt);
        HomeTestBase::TearDown();
    }

    // The screen belongs to the window once mounted, so window.reset() deletes it along with the
    // window.
    HomeScreen* screen(std::function<void(std::optional<QString>)> onOpenChat = {})
    {
        return mount(new HomeScreen({ .onOpenChat = std::move(onOpenChat) }));
    }

    // Waits until the last of the secondary reads has been applied.
    static bool tilesLoaded(HomeScreen* home)
    {
        // The lists tile is the one filled last, so once it has a value the other secondary reads
        // have either been applied or been given up.
        return waitUntil([home] { return home->tiles().lists.has_value(); });
    }
};

TEST_F(HomeScreenTest, LoadsTheDayAndTheSecondaryReads)
{
    server.on("GET", "/api/home").reply(Reply::json(homeWith("Calm day", { { "progress_enabled", false } })));
    HomeScreen* home = screen();
    // Checked before waiting, while the first reply has not yet been applied.
    EXPECT_TRUE(home->findChild<Loading*>(QStringLiteral("homeLoading")));
    ASSERT_TRUE(tilesLoaded(home));

    const QList<Request> reads = server.requests("/api/home");
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].query, "brief=1&calendar=1");
    EXPECT_EQ(home->brief().value("phrase"), "Calm day");
    EXPECT_EQ(home->week().value("id"), "w1");
    EXPECT_FALSE(home->fromCache());
    EXPECT_FALSE(home->error());
    EXPECT_TRUE(home->dayStatus()->isVisible());
    EXPECT_EQ(server.requests("/api/health")[0].query, "week=0");
    // Progress is off for this account: no read, and no reply for the tiles.
    EXPECT_TRUE(server.requests("/api/progress").isEmpty());
    EXPECT_FALSE(home->tiles().progress);
    EXPECT_TRUE(home->tiles().growth);
}

TEST_F(HomeScreenTest, AddTaskLosesItsWordsWhenTextGrowsPastTwentyPixels)
{
    // The routes are static and shared by every HomeScreen, so the current ones are saved here and
    // put back at the end.
    HomeScreen::Routes routes = HomeScreen::routes();
    HomeScreen::setRoutes({ .addTask = [](QWidget*, QList<std::pair<QString, QString>>) {} });
    server.on("GET", "/api/home").reply(Reply::json(homeWith("Calm day")));
    HomeScreen* home = screen();
    ASSERT_TRUE(tilesLoaded(home));
    // Looks the button up on each call, so a button built anew after a scale change is the one
    // that gets read.
    const auto label = [home] {
        auto* button = home->findChild<QToolButton*>(QStringLiteral("addTask"));
        return button ? button->text() : QStringLiteral("none");
    };
    EXPECT_EQ(label(), QStringLiteral("+ ") + t()->taskAdd());
    // At 1.4 the words must still be there and at 1.5 just the plus sign is left, so the switch
    // lies between these two scales. Going back to 1 must bring the words back.
    for (const auto& [scale, expected] : { std::pair { 1.4, false }, std::pair { 1.5, true } }) {
        DesktopSettings::instance().setTextScaleForTest(scale);
        EXPECT_EQ(label() == QStringLiteral("+"), expected) << scale;
    }
    DesktopSettings::instance().setTextScaleForTest(1);
    EXPECT_EQ(label(), QStringLiteral("+ ") + t()->taskAdd());
    HomeScreen::setRoutes(std::move(routes));
}

// The life read fails with a 500 and the insights reply holds a string where a list belongs. Each
// leaves its own part empty, while the progress tile still fills and error(), which the failing
// home read sets in a later test, stays clear.
TEST_F(HomeScreenTest, FailedSecondaryReadIsAbsentNotAnError)
{
    server.on("GET", "/api/home").reply(Reply::json(homeWith("x")));
    server.on("GET", "/api/life").reply(Reply::status(500));
    server.on("GET", "/api/insights").reply(Reply::json(QJsonObject { { "insights", "nope" } }));
    HomeScreen* home = screen();
    ASSERT_TRUE(tilesLoaded(home));
    EXPECT_FALSE(home->tiles().life);
    EXPECT_TRUE(home->tiles().progress);
    EXPECT_TRUE(home->insights().isEmpty());
    EXPECT_FALSE(home->error());
}

// The insights and tiles steps, and a reload that brings the same day, leave the day status standing
// (an open list in it stays); a changed day or a language change builds it again.
TEST_F(HomeScreenTest, TheSameDayAgainLeavesTheStatusStanding)
{
    // One reply for each of the three loads: the first, one that brings the same day, and one
    // whose phrase differs.
    server.on("GET", "/api/home")
        .reply(Reply::json(homeWith("x")))
        .reply(Reply::json(homeWith("x")))
        .reply(Reply::json(homeWith("changed")));
    HomeScreen* home = screen();
    ASSERT_TRUE(tilesLoaded(home));
    // A QPointer turns null when its widget is deleted, which tells a row that was kept from one
    // that was replaced by a lookalike.
    QPointer<QWidget> row = home->findChild<QWidget*>(QStringLiteral("eveningRow"));
    ASSERT_TRUE(row);

    await(home->load());
    ASSERT_TRUE(tilesLoaded(home));
    // Delivers pending deferred deletes. Without this, a row already scheduled for deletion would
    // still look alive to the QPointer.
    settle();
    EXPECT_TRUE(row) << "the same day again keeps the status's rows";

    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(home, &change);
    settle();
    EXPECT_FALSE(row) << "a language change builds the rows again";

    // The language change deleted the earlier row, so the pointer has to be aimed at its
    // replacement before the next load.
    row = home->findChild<QWidget*>(QStringLiteral("eveningRow"));
    await(home->load());
    settle();
    EXPECT_EQ(home->brief().value("phrase"), "changed");
    EXPECT_FALSE(row) << "a changed day builds them again";
}

// Id 2 has the latest date but is resolved, so it is left out. Of the rest, id 3 (1 February)
// comes before id 1 (2 January), the reverse of their order in the reply.
TEST_F(HomeScreenTest, KeepsOpenInsightsNewestFirst)
{
    server.on("GET", "/api/home").reply(Reply::json(homeWith("x")));
    server.on("GET", "/api/insights")
        .reply(Reply::json(QJsonObject { { "insights",
            QJsonArray { QJsonObject { { "id", 1 }, { "date", "2026-01-02" } },
                QJsonObject { { "id", 2 }, { "date", "2026-03-01" }, { "status", "resolved" } },
                QJsonObject { { "id", 3 }, { "date", "2026-02-01" } } } } }));
    HomeScreen* home = screen();
    ASSERT_TRUE(tilesLoaded(home));
    ASSERT_EQ(home->insights().size(), 2);
    EXPECT_EQ(home->insights()[0].value("id"), 3);
    EXPECT_EQ(home->insights()[1].value("id"), 1);
}

TEST_F(HomeScreenTest, ErrorBoxRetriesAndKeepsEarlierDay)
{
    // There is no earlier day to fall back on, so this failure shows the error box and keeps the
    // day status hidden.
    server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    HomeScreen* home = screen();
    ASSERT_TRUE(waitUntil([home] { return home->error() != nullptr; }));
    auto* box = home->findChild<ErrorBox*>(QStringLiteral("homeError"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(home->dayStatus()->isVisible());

    server.on("GET", "/api/home").reply(Reply::json(homeWith("Second try")));
    box->retryButton()->click();
    ASSERT_TRUE(waitUntil([home] { return home->home().has_value(); }));
    // The error box may still be waiting for its deferred delete when the new day arrives;
    // findChild would find it until then.
    settle();
    EXPECT_FALSE(home->error());
    EXPECT_FALSE(home->findChild<ErrorBox*>(QStringLiteral("homeError")));
    ASSERT_TRUE(tilesLoaded(home));

    // A later failure with a disk copy shows the copy; the day stays on screen either way.
    const QDateTime before = appclock::now();
    server.on("GET", "/api/home").reply(Reply::status(502));
    await(home->load());
    EXPECT_TRUE(home->fromCache());
    ASSERT_TRUE(home->loadedAt());
    // The time belongs to the copy and not to the failed load, so it cannot be later than the
    // moment taken just before that load.
    EXPECT_LE(*home->loadedAt(), before);
    EXPECT_EQ(home->brief().value("phrase"), "Second try");
}

TEST_F(HomeScreenTest, TheFirstLoadTakesTheReadMadeAheadOnce)
{
    // Two different phrases show which request the page used: "ahead" comes from the early read,
    // "again" from a request made by the page's own load.
    server.on("GET", "/api/home").reply(Reply::json(homeWith("ahead"))).reply(Reply::json(homeWith("again")));
    HomeScreen::readAhead();
    ASSERT_TRUE(waitUntil([] { return HomeScreen::readAheadAnswered(); }));
    // Answered before the page exists: the page shows the day from its first frame, without asking.
    auto* home = new HomeScreen({});
    // No events have run since the constructor, so the phrase can be there only if the constructor
    // itself took the answer.
    EXPECT_EQ(home->brief().value("phrase"), "ahead");
    EXPECT_FALSE(home->findChild<Loading*>(QStringLiteral("homeLoading")));
    mount(home);
    ASSERT_TRUE(tilesLoaded(home));
    EXPECT_EQ(server.requests("/api/home").size(), 1);
    // Taken once: the next load asks the service.
    await(home->load());
    EXPECT_EQ(home->brief().value("phrase"), "again");
    EXPECT_EQ(server.requests("/api/home").size(), 2);
}

TEST_F(HomeScreenTest, APageMadeWhileTheReadAheadIsOutWaitsForIt)
{
    // A held reply leaves the request unanswered until release(). Waiting for held() to reach 1
    // makes sure the request is really out before the page is made.
    server.on("GET", "/api/home").reply(Reply::hold());
    HomeScreen::readAhead();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    HomeScreen* home = screen();
    EXPECT_TRUE(home->findChild<Loading*>(QStringLiteral("homeLoading")));
    server.release(Reply::json(homeWith("ahead")));
    ASSERT_TRUE(tilesLoaded(home));
    EXPECT_EQ(home->brief().value("phrase"), "ahead");
    // A count of one shows that the page joined the outstanding read and did not send its own.
    EXPECT_EQ(server.requests("/api/home").size(), 1);
}

TEST_F(HomeScreenTest, AReadMadeAheadForAnotherSessionIsNotTaken)
{
    server.on("GET", "/api/home").reply(Reply::json(homeWith("old account"))).reply(Reply::json(homeWith("new")));
    HomeScreen::readAhead();
    ASSERT_TRUE(waitUntil([] { return HomeScreen::readAheadAnswered(); }));
    // The answer has already arrived under the first session. Resetting and signing in with
    // another token must make the page ignore it and ask again, hence two home reads in total.
    SovelSession::instance().resetForTesting();
    signIn(QStringLiteral("tok-2"));
    HomeScreen* home = screen();
    ASSERT_TRUE(tilesLoaded(home));
    EXPECT_EQ(home->brief().value("phrase"), "new");
    EXPECT_EQ(server.requests("/api/home").size(), 2);
}

TEST_F(HomeScreenTest, NewerLoadWins)
{
    server.on("GET", "/api/home").reply(Reply::hold()).reply(Reply::json(homeWith("newer")));
    HomeScreen* home = screen();
    // The first load must have taken the held reply before the second starts; otherwise the second
    // request could be the one that is held.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    await(home->load());
    ASSERT_TRUE(tilesLoaded(home));
    const int listReads = int(server.requests("/api/lists").size());
    server.release(Reply::json(homeWith("older")));
    // One insights read comes from the newer load and the second from the older one, which goes on
    // that far once released. Waiting for it gives the older load its chance to overwrite the day
    // before the phrase is checked.
    waitUntil([this] { return server.requests("/api/insights").size() == 2; });
    settle();
    EXPECT_EQ(home->brief().value("phrase"), "newer");
    // The superseded load stops after its insights read.
    EXPECT_EQ(server.requests("/api/lists").size(), listReads);
}

TEST_F(HomeScreenTest, ReloadsOnRetryAndDataChangeButNotOnZoneChange)
{
    server.on("GET", "/api/home").reply(Reply::json(homeWith("x")));
    HomeScreen* home = screen();
    ASSERT_TRUE(tilesLoaded(home));
    Api::instance().bumpDataChanged();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/home").size() == 2; }));
    Api::instance().retry();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/home").size() == 3; }));
    // Generation 3 is asked for together with the lists, so tiles filled by an earlier load do not
    // end the wait on their own.
    ASSERT_TRUE(waitUntil([home] { return home->loadGeneration() == 3 && home->tiles().lists; }));
    const qsizetype before = server.requests("/api/home").size();
    clockAt(QTime(11, 0));
    // Sends the calendar's change signal by hand after moving the clock to 11:00. The screen may
    // redraw, but the number of home reads must stay the same.
    emit CalendarClock::instance().changesChanged(CalendarClock::instance().changes());
    settle();
    EXPECT_EQ(server.requests("/api/home").size(), before);
}

TEST_F(HomeScreenTest, EmptyDashboardAsksTheAssistant)
{
    server.on("GET", "/api/home")
        .reply(Reply::json(homeWith("x", { { "dashboard", QJsonObject { { "headline", "h" } } } })));
    // Starts without a value, so a callback that never ran (no value) differs from one called
    // without text (an empty string).
    std::optional<QString> opened;
    HomeScreen* home = screen([&opened](std::optional<QString> text) { opened = text.value_or(QString()); });
    ASSERT_TRUE(tilesLoaded(home));
    // The button does not exist while the overview is closed; opening it is what creates it,
    // because the dashboard has a headline and nothing else to show.
    EXPECT_FALSE(home->findChild<QPushButton*>(QStringLiteral("homeEmptyAction")));
    home->setOverviewOpen(true);
    auto* ask = home->findChild<QPushButton*>(QStringLiteral("homeEmptyAction"));
    ASSERT_TRUE(ask);
    ask->click();
    EXPECT_EQ(opened, "Put together my home screen in the app");
}

TEST_F(HomeScreenTest, GoneMidRequestDropsTheReply)
{
    server.on("GET", "/api/home").reply(Reply::hold());
    screen();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // Deletes the screen while its home request is still held at the server, so the reply released
    // below finds no page.
    window.reset();
    settle();
    server.release(Reply::json(homeWith("late")));
    // The late load still records its insights, then stops without touching the gone screen.
    EXPECT_TRUE(waitUntil([this] { return server.requests("/api/insights").size() == 1; }));
    settle();
    // The lists read belongs to the secondary reads that follow the insights, so its absence shows
    // that the load stopped there.
    EXPECT_TRUE(server.requests("/api/lists").isEmpty());
}

// Runs the same page twice. In the first pass the page is deleted while the tick is unanswered; in
// the second the tick is answered, its undo is pressed, and the page is deleted while the undo is
// unanswered.
TEST_F(HomeScreenTest, ATickOrUndoAnsweredAfterThePageWentIsReportedAndHarmless)
{
    QJsonObject home = homeWith("x");
    // Replaces the brief made by homeWith with one holding a single task, so the page builds one
    // BriefTaskRow to find.
    home.insert("brief",
        QJsonObject { { "sections",
            QJsonArray { QJsonObject { { "id", "tasks" },
                { "items",
                    QJsonArray { QJsonObject { { "kind", "task" }, { "text", "Pay rent" }, { "ref", "inbox/0" },
                        { "item_key", "k0" } } } } } } } });
    server.on("GET", "/api/home").reply(Reply::json(home));
    server.on("POST", "/api/lists/toggle").reply(Reply::hold());
    for (const bool undo : { false, true }) {
        SCOPED_TRACE(undo ? "undo" : "tick");
        QPointer<HomeScreen> page = screen();
        QPointer<BriefTaskRow> row;
        ASSERT_TRUE(waitUntil([&] { return bool(row = page->findChild<BriefTaskRow*>()); }));
        const qsizetype homeReads = server.requests("/api/home").size();
        // Started without waiting: its request is held, so awaiting it here would block before the
        // page could be deleted.
        detach(row->tick());
        if (undo) {
            // The tick lands while the page is there; its undo is pressed, then the page goes.
            ASSERT_TRUE(waitUntil([this] { return server.requests("/api/lists/toggle").size() == 1; }));
            ASSERT_TRUE(server.release(Reply::json(QJsonObject { { "ok", true } })));
            ASSERT_TRUE(waitUntil([this] { return currentToast(window.get()); }));
            // A tick that succeeds makes the page reload. That reload has to be counted before the
            // page goes, or it would look like one made by the deleted page.
            ASSERT_TRUE(waitUntil([&] { return server.requests("/api/home").size() > homeReads; }));
            currentToast(window.get())->actionButton()->click();
        }
        // The undo posts to the same path as the tick, so in the second pass the log holds two
        // toggles before the page is deleted.
        const qsizetype toggles = undo ? 2 : 1;
        ASSERT_TRUE(waitUntil([&] { return server.requests("/api/lists/toggle").size() == toggles; }));
        // A tab change deletes the page while the answer is out.
        delete page;
        settle();
        const qsizetype readsBefore = server.requests("/api/home").size();
        ASSERT_TRUE(server.release(Reply::json(QJsonObject { { "ok", true } })));
        if (!undo) {
            // The tick is kept and told, with its undo, on the window that stays.
            ASSERT_TRUE(waitUntil([this] { return toastText() == QStringLiteral("Task completed"); }))
                << toastText().toStdString();
        } else {
            // This pass has no toast to wait for, so it waits until no reply is held and then
            // gives the answer another 100 ms to be handled.
            ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
            QTest::qWait(100);
        }
        settle();
        EXPECT_EQ(server.requests("/api/home").size(), readsBefore) << "no reload by a page that is gone";
        // Empties the request log so that the second pass counts its toggles from zero; the
        // scripted replies stay in force.
        server.clear();
        window.reset();
        settle();
    }
}

TEST_F(HomeScreenTest, MoreAboutTodayStaysOpenWhenThePageComesBack)
{
    server.on("GET", "/api/home").reply(Reply::json(homeWith("x")));
    QPointer<HomeScreen> home = screen();
    // Hangs on the window and so outlives the page, which is deleted below along with its own
    // record of the open overview.
    new PageStore(window.get());
    ASSERT_TRUE(waitUntil([&] { return home->findChild<QWidget*>(QStringLiteral("overviewToggle")); }));
    home->setOverviewOpen(true);
    delete home;
    // Made with the window as its parent from the start, and checked before any events run, so the
    // open state has to be back without waiting for a load.
    home = new HomeScreen({}, window.get());
    window->layout()->addWidget(home);
    EXPECT_TRUE(home->overviewOpen());
    ASSERT_TRUE(waitUntil([&] { return home->findChild<QWidget*>(QStringLiteral("overviewToggle")); }));
    EXPECT_TRUE(home->findChild<QAbstractButton*>(QStringLiteral("overviewToggle"))->isChecked());
}

// The same week reply read again on a later day: the cards follow the day, not only the reply.
TEST_F(HomeScreenTest, TheSameWeekOnALaterDayShowsTheCardsThatDayAsksFor)
{
    // The current week runs from 10 to 16 March with a plan still only proposed. The week before
    // ended on 9 March with option "a" chosen, which is what the "how did it go" question is
    // about.
    const QJsonObject week {
        { "current",
            QJsonObject { { "from", "2025-03-10" }, { "to", "2025-03-16" }, { "chosen", "skip" },
                { "plan",
                    QJsonObject { { "status", "proposed" },
                        { "days", QJsonArray { QJsonObject { { "date", "2025-03-14" } } } } } } } },
        { "history",
            QJsonArray { QJsonObject { { "from", "2025-03-03" }, { "to", "2025-03-09" }, { "chosen", "a" },
                { "options", QJsonArray { QJsonObject { { "id", "a" }, { "title", "Walk" } } } } } } }
    };
    server.on("GET", "/api/home").reply(Reply::json(homeWith("x", { { "week", week } })));
    struct Case {
        QDate day;
        bool decision;
        bool plan;
    };
    // The reply stays the same and the day alone moves: 11 March is two days after the earlier
    // week's end and still asks about it, 13 March is four days after and does not, and 17 March
    // lies past the current week's end on the 16th, so the plan card goes too.
    const Case days[] = {
        { QDate(2025, 3, 11), true, true }, // last week's "how did it go" is still asked
        { QDate(2025, 3, 13), false, true }, // two days past it
        { QDate(2025, 3, 17), false, false }, // the week is over
    };
    // Set before the screen is made, because making it already starts a load that depends on the
    // day.
    TimeWeeks::setTodayForTesting(days[0].day);
    HomeScreen* home = screen();
    for (const Case& c : days) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        TimeWeeks::setTodayForTesting(c.day);
        await(home->load());
        ASSERT_TRUE(tilesLoaded(home));
        settle();
        EXPECT_EQ(bool(home->weekDecisionCard()), c.decision);
        EXPECT_EQ(bool(home->weekPlanCard()), c.plan);
    }
}

// The evening's own day decides when there is one; without it the brief's date stands in, and with
// no evening at all the answer is false. Today and yesterday are both derived from `now`, so the
// result does not depend on the date of the run.
TEST(HomeScreenHelpers, EveningIsToday)
{
    const QDateTime now(QDate::currentDate(), QTime(20, 0));
    const QString today = now.date().toString(Qt::ISODate);
    const QString yesterday = now.date().addDays(-1).toString(Qt::ISODate);
    struct Case {
        const char* name;
        QJsonObject home;
        bool expected;
    } cases[] = {
        { "no evening", QJsonObject { { "brief", QJsonObject {} } }, false },
        { "evening of today", QJsonObject { { "evening", QJsonObject { { "day", today } } } }, true },
        { "evening of yesterday", QJsonObject { { "evening", QJsonObject { { "day", yesterday } } } }, false },
        { "no day, brief of today",
            QJsonObject { { "brief", QJsonObject { { "date", today } } }, { "evening", QJsonObject { { "x", 1 } } } },
            true },
        { "no day, brief of another day",
            QJsonObject {
                { "brief", QJsonObject { { "date", yesterday } } }, { "evening", QJsonObject { { "x", 1 } } } },
            false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeScreen::eveningIsToday(c.home, now), c.expected) << c.name;
}

// The numeric id 3 and the plain string "junk" are dropped, while "home" is kept although it has
// no title. Its title is compared with a null QString, which equals an empty one. Having no lists
// reply at all gives an empty result.
TEST(HomeScreenHelpers, ListChoicesSkipListsWithoutTextId)
{
    const QJsonObject lists { { "lists",
        QJsonArray { QJsonObject { { "id", "inbox" }, { "title", "Inbox" } }, QJsonObject { { "id", 3 } },
            QJsonObject { { "id", "home" } }, "junk" } } };
    const auto choices = HomeScreen::listChoices(lists);
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0], std::pair(QString("inbox"), QString("Inbox")));
    EXPECT_EQ(choices[1], std::pair(QString("home"), QString()));
    EXPECT_TRUE(HomeScreen::listChoices(std::nullopt).isEmpty());
}

} // namespace
