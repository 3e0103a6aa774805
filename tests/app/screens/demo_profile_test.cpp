// The demo's account profile and limit card, rendered at 1440×900 in both themes (kept in the temp
// folder to be looked at).
#include "appearance.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "screens/limits_card.h"
#include "screens/settings.h"
#include "screens/sovel_profile.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/styled_text.h"

#include "support/demo_signed_in.h"
#include "support/memory_store.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class DemoProfileTest : public DemoSignedInTest { };

QString shotPath(const char* what, const QString& theme)
{
    return QDir::temp().filePath(QStringLiteral("dorvo-%1-%2.png").arg(QLatin1String(what), theme));
}

TEST_F(DemoProfileTest, ProfileAndLimitCardInBothThemes)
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
            auto* page = new SovelProfileScreen(&window);
            page->setGeometry(0, 0, 1440, 900);
            window.resize(1440, 900);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            ASSERT_TRUE(waitUntil([page] {
                return page->usernameSettings() && page->usernameSettings()->profile()
                    && page->saveButton()->isVisibleTo(page);
            }));
            EXPECT_EQ(page->nameField()->text(), QStringLiteral("Алексей"));
            EXPECT_EQ(page->usernameSettings()->field()->text(), demo.username());
            EXPECT_TRUE(page->findChild<NavRow*>("changeEmail"));
            QTest::qWait(100);
            window.grab().toImage().save(shotPath("profile", theme));
        }
        {
            QWidget window;
            window.setAutoFillBackground(true);
            auto* screen = new SettingsScreen(&window);
            screen->setGeometry(0, 0, 1440, 900);
            window.resize(1440, 900);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            ASSERT_TRUE(waitUntil([screen] {
                auto* card = screen->content()->findChild<LimitsCard*>();
                return card && card->usage() && card->analytics();
            }));
            auto* card = screen->content()->findChild<LimitsCard*>();
            const auto textOf = [card](const char* row) {
                return card->findChild<QWidget*>(row)->findChild<StyledText*>("windowStatus")->text();
            };
            EXPECT_TRUE(textOf("limitsFive").startsWith("38% left"));
            EXPECT_TRUE(textOf("limitsWeek").startsWith("17% left"));
            EXPECT_EQ(card->findChild<StyledText*>("hintText")->text(), t()->limitsHintWeekService("Fast"));
            EXPECT_TRUE(card->findChild<QWidget*>("group-night"));
            EXPECT_TRUE(card->findChild<QWidget*>("group-service"));
            EXPECT_TRUE(card->findChild<StyledText*>("limitsForecast"));
            screen->scrollArea()->ensureWidgetVisible(card, 0, 40);
            QTest::qWait(100);
            window.grab().toImage().save(shotPath("limits", theme));
        }
    }
    applyTheme(buildTheme(AppTokens::light));
    AppPrefs::instance().resetForTesting();
    AppAppearance::instance().setStore(nullptr);
    setTextLanguage(before);
}

} // namespace
