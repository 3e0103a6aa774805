// The demo's overview: the picked cards, the day's insight and the next goal step, as a user sees them
// in both themes. Set DORVO_SHOT_DIR to keep the pictures.
#include "api.h"
#include "features/today/card_grid.h"
#include "features/today/home.h"
#include "features/today/home_seen.h"
#include "features/today/insight_card.h"
#include "features/today/next_goal_step.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "screens/health_block.h"
#include "shell/shell.h"
#include "shell/shell_services.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/demo_signed_in.h"
#include "support/memory_store.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

class DemoDashboardTest : public DemoSignedInTest { };

TEST_F(DemoDashboardTest, OverviewShowsCardsInsightAndGoal)
{
    const QJsonObject growth = await(Api::instance().growth());
    EXPECT_EQ(nextGoalStep(growth),
        QStringLiteral("Submit by %1").arg(QDate::currentDate().addDays(4).toString(QStringLiteral("dd.MM"))));
    EXPECT_EQ(nextGoalStepDue(growth, QDateTime::currentDateTime()), QDate::currentDate().addDays(4));

    setTextLanguage(QStringLiteral("en"));
    AppMotion::setReducedOverride(true);
    HomeSeen::setDefaultStore(std::make_shared<MemoryStore>());
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* home = new HomeScreen({});
    column->addWidget(home);
    window.resize(1440, 900);
    window.show();
    ASSERT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));
    home->setOverviewOpen(true);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* grid = home->findChild<CardGrid*>();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->rows().size(), 3);
    EXPECT_EQ(grid->rows()[0].size(), 2);
    EXPECT_TRUE(grid->findChild<HealthBlock*>());
    // The resolved one stays away; on a first day both open ones are new, the newest first.
    const QList<InsightCard*> insights = home->findChildren<InsightCard*>();
    ASSERT_EQ(insights.size(), 2);
    EXPECT_EQ(insights[0]->titleText()->text(), "You sleep better after the gym");

    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!dir.isEmpty()) {
            const QString name = set == &AppTokens::light ? "light" : "dark";
            shot.save(dir + "/today-overview-" + name + ".png");
            // Scrolled to the insight under the overview.
            QScrollArea* scroll = home->findChild<QScrollArea*>();
            scroll->ensureWidgetVisible(insights[0]);
            QCoreApplication::processEvents();
            window.grab().save(dir + "/today-insight-" + name + ".png");
            scroll->verticalScrollBar()->setValue(0);
        }
    }
    applyTheme(buildTheme(AppTokens::light));
    HomeSeen::setDefaultStore({});
    AppMotion::setReducedOverride(std::nullopt);
}

// In the shell at 620 px wide, Today keeps its place when another tab was shown in between and when an
// insight above the place is hidden.
TEST_F(DemoDashboardTest, TodayKeepsItsPlaceInTheShell)
{
    setTextLanguage(QStringLiteral("en"));
    AppMotion::setReducedOverride(true);
    HomeSeen::setDefaultStore(std::make_shared<MemoryStore>());
    ShellServices::reset();
    applyTheme(buildTheme(AppTokens::light));
    auto shell = std::make_unique<Shell>(nullptr);
    shell->resize(620, 900);
    shell->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
    const auto today = [&shell] { return shell->findChild<HomeScreen*>(); };
    // The turns in which a page lays itself out and every deferred step has run.
    const auto turns = [] {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    const auto settled = [&](HomeScreen* home) {
        EXPECT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));
        turns();
        return home->page()->scrollArea()->verticalScrollBar();
    };
    HomeScreen* home = today();
    ASSERT_TRUE(home);
    home->setOverviewOpen(true);
    QScrollBar* bar = settled(home);
    ASSERT_GT(bar->maximum(), 600) << "the page is long enough to lose its place";
    const int place = bar->maximum() - 200;
    bar->setValue(place);

    for (const int other : { int(Tabs::time), int(Tabs::money) }) {
        SCOPED_TRACE(other);
        shell->_tapTab(other);
        turns();
        shell->_tapTab(Tabs::today);
        home = today();
        ASSERT_TRUE(home);
        bar = settled(home);
        EXPECT_EQ(bar->value(), place) << "of " << bar->maximum();
    }

    // Hiding the first insight: what was below it moves up, the page stays where it was.
    QList<InsightCard*> insights = home->findChildren<InsightCard*>();
    ASSERT_FALSE(insights.isEmpty());
    // The insight in the lower half of the view.
    const int top = insights.first()->mapTo(home->page()->scrollArea()->widget(), QPoint()).y();
    const int before = std::min(top - bar->pageStep() / 2, bar->maximum() - 100);
    bar->setValue(before);
    auto* hide = insights.first()->findChild<QAbstractButton*>(QStringLiteral("insightHide"));
    ASSERT_TRUE(hide);
    hide->click();
    settled(home);
    EXPECT_EQ(bar->value(), std::min(before, bar->maximum())) << "of " << bar->maximum();

    shell.reset();
    ShellServices::reset();
    HomeSeen::setDefaultStore({});
    AppMotion::setReducedOverride(std::nullopt);
}

} // namespace
