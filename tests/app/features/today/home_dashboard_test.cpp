// The picked cards and their grid, and the fresh insights under the day with Open and Hide.
#include "appearance.h"
#include "features/today/card_grid.h"
#include "features/today/home.h"
#include "features/today/home_seen.h"
#include "features/today/insight_card.h"
#include "nav.h"
#include "screens/health_block.h"
#include "ui/layout.h"
#include "ui/surfaces.h"

#include "home_fixture.h"

#include "support/memory_store.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

#include <stdexcept>

using namespace testsupport;

namespace {

// Invalid JSON does not fail here: `object()` on a null document gives an empty object, so a typo
// in a literal surfaces later as a card with no fields.
QJsonObject card(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Every insight gets the status "new", even one the store already knows, so the tests decide
// freshness through the stored state alone. The bold marks in the text let a test tell rendered
// Markdown from raw.
QJsonObject insight(const QString& id, const QString& date, const QString& title)
{
    return { { "id", id }, { "date", date }, { "title", title }, { "text", "**Sleep** went up" }, { "status", "new" } };
}

class DashboardTest : public HomeTestBase {
protected:
    // The replies here are defaults. A test that needs other data registers the path again or adds
    // `/api/insights`, and must do so before it calls `loaded()`.
    void SetUp() override
    {
        HomeTestBase::SetUp();
        clockAt(QTime(10, 0));
        HomeSeen::setDefaultStore(store);
        for (const char* path : { "/api/growth", "/api/progress", "/api/health", "/api/life", "/api/lists" })
            server.on("GET", path).reply(Reply::json(QJsonObject {}));
        server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "brief", QJsonObject {} } }));
    }
    // The default store and the tab request are reached through global functions and would outlive
    // the test. Without the reset, the life tab asked for by an Open click would still be set in
    // the next test.
    void TearDown() override
    {
        HomeSeen::setDefaultStore({});
        tabRequest().setValue(std::nullopt);
        HomeTestBase::TearDown();
    }

    // Waits for the lists tile as the sign that replies have arrived, then lets the layout settle.
    // The check is an EXPECT, so a timeout is reported but the screen is still returned.
    HomeScreen* loaded()
    {
        auto* home = mount(new HomeScreen({}));
        EXPECT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));
        settle();
        return home;
    }

    // Visibility is judged relative to the home screen, so a card that was hidden but still exists
    // as a child is left out. The titles come in child order, which the tests compare as the
    // display order.
    QStringList shownInsights(HomeScreen* home)
    {
        QStringList titles;
        for (InsightCard* card : home->findChildren<InsightCard*>())
            if (card->isVisibleTo(home))
                titles << card->titleText()->text();
        return titles;
    }

    // Shared with `HomeSeen`, so a test can seed values before loading, read back what was saved,
    // or make writes fail midway.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

// An explicit size overrides the metric default of half, but a health card stays wide even when it
// asks for half. A card with neither a size nor a metric type is wide.
TEST(CardGridSize, FollowsTypeAndSize)
{
    EXPECT_EQ(CardGrid::sizeOf(card(R"({"type":"metric"})")), "half");
    EXPECT_EQ(CardGrid::sizeOf(card(R"({"type":"metric","size":"full"})")), "full");
    EXPECT_EQ(CardGrid::sizeOf(card(R"({"size":"half"})")), "half");
    EXPECT_EQ(CardGrid::sizeOf(card(R"({"type":"health","size":"half"})")), "wide");
    EXPECT_EQ(CardGrid::sizeOf(card(R"({"type":"note"})")), "wide");
}

// The sizes run half, wide, half, half. The wide card separates the first half card from the
// others, so the rows hold 1, 1 and 2 cards, and the unpaired one stretches to the full width.
TEST_F(DashboardTest, HalfCardsPairOnlyWhenTheyFollowEachOther)
{
    const QList<QJsonObject> cards {
        card(R"({"type":"metric","title":"Steps","value":8000})"),
        card(R"({"title":"Week","rows":[{"left":"Mon","right":"Gym"}],"items":["a","b"],"progress":0.4})"),
        card(R"({"size":"half","title":"Sleep","value":"7 h"})"),
        card(
            R"({"size":"half","title":"Water","value":"1 l","subtitle":"a long subtitle that wraps over more lines than the other card has"})")
    };
    auto* grid = mount(new CardGrid({ .cards = cards }), 600);
    settle();
    ASSERT_EQ(grid->rows().size(), 3);
    EXPECT_EQ(grid->rows()[0].size(), 1);
    EXPECT_EQ(grid->rows()[1].size(), 1);
    ASSERT_EQ(grid->rows()[2].size(), 2);
    EXPECT_EQ(grid->rows()[0][0]->width(), grid->width());
    EXPECT_EQ(grid->rows()[1][0]->width(), grid->width());
    QWidget* left = grid->rows()[2][0];
    QWidget* right = grid->rows()[2][1];
    // The wrapped subtitle makes the right card need more height, so equal heights show that the
    // row stretches its shorter card.
    EXPECT_EQ(left->height(), right->height());
    EXPECT_NEAR(left->width(), right->width(), 1);
    // `QRect::right()` is the last pixel inside the rectangle, hence the extra minus one. With a
    // left card covering 0 to 293 and a right one starting at 306, the gap is 306 - 293 - 1 = 12.
    EXPECT_EQ(right->geometry().left() - left->geometry().right() - 1, 12);

    // A lone metric card stands alone at full width.
    auto* lone = mount(new CardGrid({ .cards = { card(R"({"type":"metric","title":"Mood"})") } }), 600);
    settle();
    ASSERT_EQ(lone->rows().size(), 1);
    EXPECT_EQ(lone->rows()[0][0]->width(), lone->width());
}

// Markup in card fields must appear literally; the title's tags are even upper-cased with its
// text. Numbers and booleans are turned into text, and a progress of 4 fills the bar to 1.0.
TEST_F(DashboardTest, CardTextsArePlainAndTheBarClamps)
{
    auto* grid = mount(new CardGrid({ .cards
        = { card(
            R"({"title":"<b>Focus</b>","value":"<i>3</i>","rows":[{"left":1,"right":null}],"items":[true],"progress":4})") } }));
    settle();
    const QStringList texts = textsIn(grid);
    EXPECT_TRUE(texts.contains("<B>FOCUS</B>")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("<i>3</i>"));
    EXPECT_TRUE(texts.contains("1"));
    EXPECT_TRUE(texts.contains("true"));
    auto* bar = grid->findChild<Bar*>(QStringLiteral("cardProgress"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->fillFraction(), 1.0);
}

// A health card draws its content from the block stored under "health", not from its own fields.
// When that block is not an object, as with 3, the card yields no row at all rather than an empty
// frame.
TEST_F(DashboardTest, HealthCardIsTheBlockOrNothing)
{
    const QJsonObject week { { "days", QJsonArray { QJsonObject { { "date", "2024-03-05" } } } } };
    auto* grid = mount(
        new CardGrid({ .cards = { card(R"({"type":"health","size":"half"})") }, .blocks = { { "health", week } } }));
    settle();
    ASSERT_EQ(grid->rows().size(), 1);
    EXPECT_TRUE(grid->findChild<HealthBlock*>());
    EXPECT_EQ(grid->rows()[0][0]->width(), grid->width());

    auto* empty = mount(new CardGrid({ .cards = { card(R"({"type":"health"})") }, .blocks = { { "health", 3 } } }));
    settle();
    EXPECT_FALSE(empty->findChild<HealthBlock*>());
    EXPECT_FALSE(empty->findChild<GlassCard*>());
    EXPECT_TRUE(empty->rows().isEmpty());
    EXPECT_FALSE(DashCard({ .card = card(R"({"type":"health"})") }).hasContent());
}

TEST_F(DashboardTest, HomeShowsThePickedCards)
{
    server.on("GET", "/api/home")
        .reply(Reply::json(QJsonObject { { "dashboard",
            QJsonObject { { "cards", QJsonArray { card(R"({"type":"metric","title":"Steps"})") } } } } }));
    HomeScreen* home = loaded();
    home->setOverviewOpen(true);
    settle();
    EXPECT_TRUE(home->findChild<CardGrid*>());
    EXPECT_FALSE(home->findChild<QWidget*>(QStringLiteral("homeEmpty")));
    EXPECT_TRUE(textsIn(home).contains("STEPS"));
}

// Four insights arrive and two may show. "Seen before" has the latest date but was first seen
// yesterday, so Alpha and Beta take the places, and hiding Alpha lets Gamma move up.
TEST_F(DashboardTest, TwoFreshInsightsWithHideAndOpen)
{
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    // The stored JSON maps each insight id to the day it was seen, or to "hidden" once the user
    // dismisses it.
    store->values.insert(HomeSeen::_pref(), QStringLiteral(R"({"insight":{"old":"%1"}})").arg(yesterday));
    server.on("GET", "/api/insights")
        .reply(Reply::json(QJsonObject { { "insights",
            QJsonArray { insight("a", "2026-03-04", "Alpha"), insight("b", "2026-03-03", "Beta"),
                insight("c", "2026-03-02", "Gamma"), insight("old", "2026-03-05", "Seen before") } } }));
    HomeScreen* home = loaded();
    EXPECT_EQ(shownInsights(home), (QStringList { "Alpha", "Beta" }));
    // `value(0)` gives null for an empty list, so the assert below reports a missing card instead
    // of the test crashing on an index.
    auto* first = home->findChildren<InsightCard*>().value(0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->titleText()->isHeading());
    EXPECT_TRUE(first->findChild<QWidget*>(QStringLiteral("insightNew")));
    EXPECT_TRUE(textsIn(first).contains("Sleep went up"));

    // Open leads to the life tab until the life screen is a page of its own.
    auto* open = first->findChild<TextLink*>(QStringLiteral("insightOpen"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(tabRequest().value(), std::optional<int>(Tabs::life));

    auto* hide = first->findChild<TextLink*>(QStringLiteral("insightHide"));
    QTest::mouseClick(hide, Qt::LeftButton);
    settle();
    EXPECT_EQ(shownInsights(home), (QStringList { "Beta", "Gamma" }));
    // The write may finish after the click returns, so the test waits for it before reloading and
    // reading the store.
    ASSERT_TRUE(waitUntil([this] { return store->values.value(HomeSeen::_pref()).toString().contains("hidden"); }));

    // The same day's reload keeps it hidden and the others fresh.
    await(home->load());
    settle();
    EXPECT_EQ(shownInsights(home), (QStringList { "Beta", "Gamma" }));
    const QJsonObject seen
        = QJsonDocument::fromJson(store->values.value(HomeSeen::_pref()).toString().toUtf8()).object();
    EXPECT_EQ(seen.value("insight").toObject().value("a"), "hidden");
    // Being marked with today's date does not use an insight up: Beta was still listed after the
    // reload, unlike the entry dated yesterday.
    EXPECT_EQ(seen.value("insight").toObject().value("b"), today);
}

TEST_F(DashboardTest, HideWithAFailingStoreHidesOnScreenOnly)
{
    server.on("GET", "/api/insights")
        .reply(Reply::json(QJsonObject { { "insights", QJsonArray { insight("a", "2026-03-04", "Alpha") } } }));
    HomeScreen* home = loaded();
    EXPECT_EQ(shownInsights(home), QStringList { "Alpha" });
    // Set only after loading, so the first load works normally and just the write caused by Hide
    // fails.
    store->failWrite = true;
    QTest::mouseClick(home->findChild<TextLink*>(QStringLiteral("insightHide")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(shownInsights(home).isEmpty());
    // Not kept: the next load lists it again.
    await(home->load());
    settle();
    EXPECT_EQ(shownInsights(home), QStringList { "Alpha" });
}

// Without further options the card takes its full form, which has no Hide link. The evidence is
// trimmed, and a related text of only spaces counts as absent, so the basis holds exactly the
// heading and one line.
TEST_F(DashboardTest, FullFormRendersMarkdownAndItsBasis)
{
    QJsonObject item = insight("a", "2026-03-04", "Alpha");
    item.insert("evidence", "  Seven nights of sleep  ");
    item.insert("related", " ");
    auto* full = mount(new InsightCard({ .insight = item }));
    settle();
    EXPECT_FALSE(full->isShort());
    EXPECT_TRUE(full->findChild<QWidget*>(QStringLiteral("insightMarkdown")));
    EXPECT_FALSE(full->findChild<TextLink*>(QStringLiteral("insightHide")));
    auto* basis = full->findChild<QWidget*>(QStringLiteral("insightBasis"));
    ASSERT_TRUE(basis);
    EXPECT_EQ(textsIn(basis), (QStringList { "What this is based on", "Seven nights of sleep" }));

    // Only the blank related text is left now, which is not enough to create the basis section or
    // its heading.
    item.remove("evidence");
    auto* bare = mount(new InsightCard({ .insight = item }));
    settle();
    EXPECT_FALSE(bare->findChild<QWidget*>(QStringLiteral("insightBasis")));
}

} // namespace
