// The chat's model line, menu and model sheet against the demo service, as a user sees them in both
// themes. Set DORVO_SHOT_DIR to keep the pictures.
#include "features/chat/chat.h"
#include "features/chat/chat_actions.h"
#include "features/chat/view/conversation_view.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "prefs.h"
#include "screens/model_sheet.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "app/features/chat/demo_chat.h"
#include "support/demo_signed_in.h"

#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

// The shared demo chat fixture; the persona this test's sheet may change is put back too.
class DemoChatActionsTest : public DemoChatTest {
protected:
    // The service names its models in the persona's language: English, like the texts here.
    void SetUp() override
    {
        DemoChatTest::SetUp();
        setServiceLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        // Done before the base fixture tears down, in the reverse order of SetUp.
        Persona::instance().resetForTesting();
        DemoChatTest::TearDown();
    }
};

TEST_F(DemoChatActionsTest, ModelLineMenuAndSheetInBothThemes)
{
    QWidget window;
    auto* chat = mountWideChat(window);
    ASSERT_TRUE(chat);
    StyledText* line = chat->view()->modelLineText();
    // The model name and both figures are the demo service's own values, formatted through the
    // same text the line uses.
    const QString expected = t()->chatLimitBoth("Smart", "38", "8");
    ASSERT_TRUE(waitUntil([&] { return line->text() == expected; })) << line->text().toStdString();

    auto* actions = chat->findChild<ChatActions*>("chatActions");
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->menuEntries(), QStringList({ "new", "settings" }));

    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    QMetaObject::invokeMethod(chat->findChild<KevaPress*>("modelLineButton"), "click");
    ModelSheet* sheet = nullptr;
    // The sheet appears before its settings have loaded, so both are waited for; a picture taken
    // earlier would show it unfilled.
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<ModelSheet*>();
        return sheet && sheet->settings().has_value();
    }));
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        QCoreApplication::processEvents();
        // The condition is never true, so this simply runs the event loop for the full 400 ms.
        waitUntil([] { return false; }, 400); // the sheet's slide-in
        const QString theme = set == &AppTokens::light ? "light" : "dark";
        const QImage shot = window.grab().toImage();
        // Samples the middle of the window, 4 pixels above its bottom edge, where the open sheet
        // must be painted fully opaque.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 4).alpha(), 255);
        // Built anew in each round, after the theme has been applied, so the menu is made under
        // the colours being checked.
        QMenu* menu = actions->buildMenu();
        menu->popup(QPoint(100, 100));
        QCoreApplication::processEvents();
        // Two entries, "new" and "settings", need at least two row heights; padding may add more.
        EXPECT_GE(menu->height(), 2 * ChatActions::kEntryHeight);
        if (!dir.isEmpty()) {
            shot.save(dir + "/chat-sheet-" + theme + ".png");
            menu->grab().save(dir + "/chat-menu-" + theme + ".png");
        }
        menu->close();
    }
    // The theme is global, so later tests get the light one back.
    applyTheme(buildTheme(AppTokens::light));
    // The sheet is closed and given 100 ms while its window still exists, as the window is a local
    // that goes at the end of the test.
    AppSheet::of(sheet)->finish();
    waitUntil([] { return false; }, 100);
}

TEST_F(DemoChatActionsTest, TheModelLineFollowsANewPersonaLanguage)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* chat = new ChatScreen({ .docked = false, .inShell = true });
    column->addWidget(chat);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The same text widget is watched before and after the change: the line has to update in
    // place, without the chat being rebuilt.
    StyledText* line = chat->view()->modelLineText();
    const QString english = t()->chatLimitBoth("Smart", "38", "8");
    // Waiting for the English line first proves that the German one comes from the published
    // change.
    ASSERT_TRUE(waitUntil([&] { return line->text() == english; })) << line->text().toStdString();
    // Publishes the persona locally, with nothing but the language in it.
    Persona::instance()._publish(QJsonObject { { "persona", QJsonObject { { "lang", "de" } } } });
    // The expected text comes straight from the German table, so it does not depend on whether the
    // app's current language has switched yet.
    const QString german = lookupAppLocalizations(u"de")->chatLimitBoth("Smart", "38", "8");
    EXPECT_TRUE(waitUntil([&] { return line->text() == german; })) << line->text().toStdString();
}

} // namespace
