// The demo's mechanics page and settings page, rendered at 1440×900 in both themes (kept in the temp
// folder to be looked at).
#include "l10n/l10n.h"
#include "screens/mechanics.h"
#include "screens/settings.h"
#include "ui/layout.h"
#include "ui/styled_text.h"

#include "support/demo_shots.h"

#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Opens the mechanics page and then the settings page on demo data, once for each theme, checks a
// few rendered values and saves screenshots. Each page lives in its own block with its own window,
// so the first window is destroyed before the second page is built. Both pages fill in after they
// are shown, so each block waits for loaded content before it reads or grabs.
class DemoMechanicsTest : public DemoShotsTest { };

TEST_F(DemoMechanicsTest, MechanicsAndSettingsInBothThemes)
{
    for (const AppTokens* set : themes()) {
        const QString theme = useTheme(set);
        {
            QWidget window;
            auto* page = new MechanicsScreen(&window);
            ASSERT_TRUE(showFull(window, page));
            // The usage data and the row widget are both awaited, because the checks below read
            // texts and look up rows that exist only after the content is built.
            ASSERT_TRUE(waitUntil(
                [page] { return page->usage() && page->content()->findChild<QWidget*>("mechanic-night_review"); }));
            QTest::qWait(50);
            EXPECT_EQ(page->spent("night_review"), t()->mechanicsSpent("6", "1.3 M"));
            EXPECT_EQ(page->spent("goal_nudges"), t()->mechanicsSpentTime("4", "2"));
            EXPECT_TRUE(page->content()->findChild<QWidget*>("other-calendar_sync"));
            EXPECT_FALSE(page->content()->findChild<QWidget*>("other-night_review"));
            window.grab().toImage().save(shotPath("mechanics", theme));
            page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
            QTest::qWait(50);
            window.grab().toImage().save(shotPath("mechanics-2", theme));
        }
        {
            QWidget window;
            auto* screen = new SettingsScreen(&window);
            ASSERT_TRUE(showFull(window, screen));
            ASSERT_TRUE(waitUntil([screen] { return screen->content()->findChild<QWidget*>("mechanicsCard"); }));
            QTest::qWait(100);
            window.grab().toImage().save(shotPath("settings", theme));
            QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
            // Each step moves 800 pixels, less than the window's 900, and the last one stops at
            // the maximum, which ends the loop. With a maximum of 1000 the bar goes 0, 800, 1000
            // and gives parts 2 and 3; parts stop at 5 however long the page is.
            for (int part = 2; bar->value() < bar->maximum() && part < 6; ++part) {
                bar->setValue(std::min(bar->maximum(), bar->value() + 800));
                QTest::qWait(50);
                window.grab().toImage().save(shotPath("settings", theme + QString::number(part)));
            }
        }
    }
}

} // namespace
