// The demo's journal on the time screen: today's rows around the current time and the balances of the
// last days. With DORVO_SHOTS set, the views are also saved there as PNGs in both themes, to look at.
#include "features/journal/time.h"
#include "features/journal/time_chart.h"
#include "features/journal/time_period.h"
#include "features/journal/time_phone.h"
#include "features/journal/time_rows.h"
#include "features/journal/time_weeks.h"

#include "calendar.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include "support/demo_screen.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace testsupport;

namespace {

class DemoJournalTest : public DemoScreenTest {
protected:
    void SetUp() override
    {
        DemoScreenTest::SetUp();
        // Drops clock state left by an earlier test, so the days are worked out from a fresh
        // calendar clock.
        CalendarClock::instance().resetForTesting();
    }
    void TearDown() override { DemoScreenTest::TearDown(); }

    // The theme is applied before the screen is built, so its widgets start out with the right
    // colours. The wait also ends on an error, so callers check error() before they read days().
    TimeScreen* open(const AppTokens& set)
    {
        applyTheme(buildTheme(set));
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto* time = new TimeScreen({});
        column->addWidget(time);
        window->resize(1440, 900);
        window->show();
        EXPECT_TRUE(waitUntil([time] { return time->days().has_value() || time->error(); }));
        settle();
        return time;
    }

    // processEvents alone does not deliver deferred deletes here, so they are sent by hand.
    // Without that, findChildren would still find widgets that are already replaced. Several
    // rounds are run because handling one event can post the next.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Does nothing unless the variable names a folder, so a normal run writes no files. The folder
    // has to exist already, because saving an image does not create it. A name such as
    // "time-7-dark" becomes time-7-dark.png.
    void shoot(const QString& name)
    {
        const QByteArray dir = qgetenv("DORVO_SHOTS");
        if (dir.isEmpty())
            return;
        settle();
        window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    }
};

TEST_F(DemoJournalTest, TodayAndThePeriodsAreFilled)
{
    // The screen is built anew for each theme, and the same checks run on both.
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        TimeScreen* time = open(*set);
        // Stops the test here, since the next line reads the optional without asking whether it is
        // set.
        ASSERT_FALSE(time->error());
        // Eight full weeks.
        EXPECT_EQ(time->days()->size(), 56);

        QStringList titles;
        int running = 0;
        for (BlockRow* row : time->findChildren<BlockRow*>()) {
            titles << row->titleText();
            // isNow() adds 1 or 0, so the sum is the number of rows marked as current. It has to
            // be exactly one: the current time falls into one block and no other row claims it.
            running += row->isNow();
        }
        EXPECT_TRUE(titles.contains("Marco's birthday party")) << titles.join(", ").toStdString();
        EXPECT_TRUE(titles.contains("Buy a birthday gift for Anna"));
        EXPECT_EQ(running, 1);
        shoot(QStringLiteral("time-today-") + theme);

        for (int days : { 3, 7, 30 }) {
            // Choosing a period changes what the screen shows, so the events are settled before
            // any card or row is looked up.
            time->_choosePeriod(days);
            settle();
            EXPECT_TRUE(time->findChild<GlassCard*>(QStringLiteral("balanceCard"))) << days;
            int pills = 0;
            // Only rows that are visible and carry a verdict are counted; a row with an empty
            // verdict shows no pill.
            for (SphereRow* row : time->findChildren<SphereRow*>())
                pills += row->isVisibleTo(time) && !row->verdictText().isEmpty();
            // The demo judges 3 days and the week, not the month.
            EXPECT_EQ(pills > 0, days != 30) << days;
            shoot(QStringLiteral("time-%1-").arg(days) + theme);
            if (days == 7) {
                // The week review under the balance.
                QScrollBar* bar = time->page()->scrollArea()->verticalScrollBar();
                // The maximum is read after the period's content has settled, because the scroll
                // range depends on its height.
                bar->setValue(bar->maximum());
                shoot(QStringLiteral("time-7-end-") + theme);
            }
        }
        // The screen goes before the next theme is applied, and the rounds after it clear what was
        // queued for deletion.
        window.reset();
        settle();
    }
}

TEST_F(DemoJournalTest, ChartWeeksAndPhoneAreFilled)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        TimeScreen* time = open(*set);
        ASSERT_FALSE(time->error());
        QScrollBar* bar = time->page()->scrollArea()->verticalScrollBar();
        // Settles first, as the position is only right once the layout is done. The view's top is
        // mapped into the scrolled content and 40 pixels are left above it.
        auto scrollTo = [&](QWidget* view) {
            settle();
            bar->setValue(view->mapTo(time->page()->scrollArea()->widget(), QPoint(0, 0)).y() - 40);
        };
        for (int days : { 7, 30 }) {
            time->_choosePeriod(days);
            settle();
            auto* chart = time->findChild<WeekChart*>();
            ASSERT_TRUE(chart) << days;
            // One group for each day of the period, also for days with little in them.
            EXPECT_EQ(chart->data().groups.size(), days) << days;
            // The last group but one: index 5 of 7, or 28 of 30.
            chart->showTooltip(days - 2);
            EXPECT_GE(chart->tooltipAt(days - 2).size(), 3) << days;
            scrollTo(chart);
            shoot(QStringLiteral("time-chart-%1-").arg(days) + theme);

            auto* weeks = time->findChild<WeeksBalance*>();
            // The pointer is tested first, so a missing widget fails the assertion and does not
            // crash it.
            ASSERT_TRUE(weeks && weeks->isVisibleTo(time)) << days;
            // The week of nights only is left out; the week of meals and chores is one "other" strip.
            EXPECT_LT(weeks->weeks().size(), 8);
            // Set once a week's weights are exactly one pair, "other" with 1000. A week with a
            // second category beside it does not match.
            bool mealsOnly = false;
            for (const TimeWeeks::Week& week : weeks->weeks())
                mealsOnly
                    = mealsOnly || TimeWeeks::weights(week) == QList<std::pair<QString, int>> { { "other", 1000 } };
            EXPECT_TRUE(mealsOnly);
            scrollTo(weeks);
            shoot(QStringLiteral("time-weeks-%1-").arg(days) + theme);

            auto* phone = time->findChild<PhonePanel*>();
            ASSERT_TRUE(phone) << days;
            EXPECT_FALSE(phone->lines().isEmpty());
            scrollTo(phone);
            shoot(QStringLiteral("time-phone-%1-").arg(days) + theme);
        }
        // The loop ended on 30 days, so the week is chosen again before the end of the page is
        // saved.
        time->_choosePeriod(7);
        settle();
        bar->setValue(bar->maximum());
        shoot(QStringLiteral("time-week-section-") + theme);
        window.reset();
        settle();
    }
}

} // namespace
