// The demo's mechanics page and settings page, rendered at 1440×900 in both themes (kept in the temp
// folder to be looked at).
#include "appearance.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "screens/mechanics.h"
#include "screens/settings.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/styled_text.h"

#include "support/demo_signed_in.h"
#include "support/memory_store.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class DemoMechanicsTest : public DemoSignedInTest { };

QString shotPath(const char* what, const QString& theme)
{
    return QDir::temp().filePath(QStringLiteral("dorvo-%1-%2.png").arg(QLatin1String(what), theme));
}

TEST_F(DemoMechanicsTest, MechanicsAndSettingsInBothThemes)
{
    const QString before = textLanguage();
    setTextLanguage(QStringLiteral("en"));
    auto store = std::make_shared<MemoryStore>();
    AppPrefs::instance().resetForTesting();
    AppPrefs::instance().setStore(store);
    AppAppearance::instance().setStore(store);
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        applyTheme(buildTheme(*set));
        {
            QWidget window;
            window.setAutoFillBackground(true);
            auto* page = new MechanicsScreen(&window);
            page->setGeometry(0, 0, 1440, 900);
            window.resize(1440, 900);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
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
            window.setAutoFillBackground(true);
            auto* screen = new SettingsScreen(&window);
            screen->setGeometry(0, 0, 1440, 900);
            window.resize(1440, 900);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            ASSERT_TRUE(waitUntil([screen] { return screen->content()->findChild<QWidget*>("mechanicsCard"); }));
            QTest::qWait(100);
            window.grab().toImage().save(shotPath("settings", theme));
            QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
            for (int part = 2; bar->value() < bar->maximum() && part < 6; ++part) {
                bar->setValue(std::min(bar->maximum(), bar->value() + 800));
                QTest::qWait(50);
                window.grab().toImage().save(shotPath("settings", theme + QString::number(part)));
            }
        }
    }
    applyTheme(buildTheme(AppTokens::light));
    AppPrefs::instance().resetForTesting();
    AppAppearance::instance().setStore(nullptr);
    setTextLanguage(before);
}

} // namespace
