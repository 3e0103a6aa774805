// The demo's account profile and limit card, rendered at 1440×900 in both themes (kept in the temp
// folder to be looked at).
#include "l10n/l10n.h"
#include "screens/limits_card.h"
#include "screens/settings.h"
#include "screens/sovel_profile.h"
#include "ui/layout.h"
#include "ui/styled_text.h"

#include "support/demo_shots.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Checks the account profile page and then the limits card inside the settings page, once for each
// theme, and saves a picture of both. Each page has its own window and block, and the checks start
// only when a wait has confirmed that the data they read is loaded.
class DemoProfileTest : public DemoShotsTest { };

TEST_F(DemoProfileTest, ProfileAndLimitCardInBothThemes)
{
    for (const AppTokens* set : themes()) {
        const QString theme = useTheme(set);
        {
            QWidget window;
            auto* page = new SovelProfileScreen(&window);
            ASSERT_TRUE(showFull(window, page));
            // The three conditions go from outer to inner, so nothing is read through a null
            // pointer while loading. isVisibleTo asks about visibility relative to the page, not
            // whether the window itself is on screen.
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
            auto* screen = new SettingsScreen(&window);
            ASSERT_TRUE(showFull(window, screen));
            // The card is looked up again on every poll because it may not exist yet, and it must
            // hold both its usage and its analytics before its texts are compared.
            ASSERT_TRUE(waitUntil([screen] {
                auto* card = screen->content()->findChild<LimitsCard*>();
                return card && card->usage() && card->analytics();
            }));
            auto* card = screen->content()->findChild<LimitsCard*>();
            // The status label is searched inside the named row, since the rows use the same
            // object name for it. The row must exist, as the result is used without a null check.
            const auto textOf = [card](const char* row) {
                return card->findChild<QWidget*>(row)->findChild<StyledText*>("windowStatus")->text();
            };
            EXPECT_TRUE(textOf("limitsFive").startsWith("38% left"));
            EXPECT_TRUE(textOf("limitsWeek").startsWith("8% left"));
            EXPECT_EQ(card->findChild<StyledText*>("hintText")->text(), t()->limitsHintWeekService("Fast"));
            EXPECT_TRUE(card->findChild<QWidget*>("group-night"));
            EXPECT_TRUE(card->findChild<QWidget*>("group-service"));
            EXPECT_TRUE(card->findChild<StyledText*>("limitsForecast"));
            // Scrolls just far enough to show the card, with a 40 pixel margin above and below.
            screen->scrollArea()->ensureWidgetVisible(card, 0, 40);
            QTest::qWait(100);
            window.grab().toImage().save(shotPath("limits", theme));
        }
    }
}

} // namespace
