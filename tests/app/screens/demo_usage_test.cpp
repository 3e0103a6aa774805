// The demo's usage statistics on their page, rendered at 1440×900 in both themes (kept in the temp
// folder to be looked at).
#include "l10n/l10n.h"
#include "screens/usage_screen.h"
#include "theme.h"
#include "ui/chart_view.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "support/demo_signed_in.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Shows the usage page on demo data in English, once for each theme, and checks the daily chart,
// the entry counts and the forecast texts of the two limit cards. Checks begin once the screen
// holds its data and old widgets are gone; the pictures wait further, until the chart has a real
// size. After the first picture the page is scrolled down in steps, with a picture for each.
class DemoUsageTest : public DemoSignedInTest { };

TEST_F(DemoUsageTest, ShowsTheDemoStatisticsInBothThemes)
{
    const QString before = textLanguage();
    setTextLanguage(QStringLiteral("en"));
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        applyTheme(buildTheme(*set));
        QWidget window;
        window.setAutoFillBackground(true);
        auto* screen = new UsageScreen(&window);
        screen->setGeometry(0, 0, 1440, 900);
        window.resize(1440, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([screen] { return screen->data().has_value(); }));
        // Removes widgets already queued for deletion, which would otherwise be included in the
        // entry counts below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        auto* chart = screen->findChild<BarChart*>(QStringLiteral("usageDailyChart"));
        ASSERT_TRUE(chart);
        EXPECT_EQ(chart->data().groups.size(), 28);
        EXPECT_EQ(chart->data().rodWidth, 6);
        EXPECT_EQ(screen->findChildren<QWidget*>(QStringLiteral("kindEntry")).size(), 7);
        EXPECT_EQ(screen->findChildren<QWidget*>(QStringLiteral("weekEntry")).size(), 8);
        auto* week = screen->findChild<GlassCard*>(QStringLiteral("usageWeekCard"));
        // Both limit cards have a label with this object name, so the search starts from the card.
        // Only the beginning of the text is compared, which leaves the rest free to vary.
        EXPECT_TRUE(week->findChild<StyledText*>(QStringLiteral("windowForecast"))
                        ->text()
                        .startsWith("At this pace it runs out"));
        auto* five = screen->findChild<GlassCard*>(QStringLiteral("usageFiveCard"));
        EXPECT_EQ(five->findChild<StyledText*>(QStringLiteral("windowForecast"))->text(), t()->usageEnough("72"));

        EXPECT_TRUE(waitUntil([chart] { return chart->height() >= 200 && chart->width() > 600; }));
        QTest::qWait(100);
        const QImage shot = window.grab().toImage();
        EXPECT_EQ(shot.size(), QSize(1440, 900));
        shot.save(QDir::temp().filePath(QStringLiteral("dorvo-usage-%1.png").arg(theme)));
        QScrollBar* bar = screen->page()->scrollArea()->verticalScrollBar();
        // The bar advances 800 pixels at a time and stops at its maximum. For a maximum of 2000 it
        // visits 800, 1600 and 2000, saved as parts 2, 3 and 4; a page that fits the window gives
        // no extra parts.
        for (int part = 2; bar->value() < bar->maximum() && part < 6; ++part) {
            bar->setValue(std::min(bar->maximum(), bar->value() + 800));
            QTest::qWait(50);
            window.grab().toImage().save(
                QDir::temp().filePath(QStringLiteral("dorvo-usage-%1-%2.png").arg(theme).arg(part)));
        }
    }
    // The loop ends on the dark set, so the light theme is applied again for whatever runs next in
    // the process.
    applyTheme(buildTheme(AppTokens::light));
    setTextLanguage(before);
}

} // namespace
