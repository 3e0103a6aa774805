// The cards under the conversation against the demo service: the proposed setting change in every
// chat, the drafts only under the main one, and the editor, in both themes. Set DORVO_SHOT_DIR to
// keep the pictures.
#include "base/async.h"
#include "features/chat/chat.h"
#include "features/chat/chat_state.h"
#include "features/chat/draft_cards.h"
#include "features/chat/pending_settings.h"
#include "features/chat/view/conversation_view.h"
#include "features/chat/view/view_controls.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "shell/shell_wide.h"
#include "theme.h"
#include "ui/overlays.h"
#include "ui/tokens.h"

#include "app/features/chat/demo_chat.h"
#include "support/demo_signed_in.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace testsupport;

namespace {

// Adds picture taking to the shared demo chat fixture. The pictures are taken in every run, so
// both themes are painted even when no folder is set to keep them.
class DemoChatCardsTest : public DemoChatTest {
protected:
    void shoot(QWidget& window, const QString& name)
    {
        const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
        for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
            applyTheme(buildTheme(*set));
            // Plain waiting: the condition never holds, so the window gets 300 ms to repaint and
            // finish its animations.
            waitUntil([] { return false; }, 300);
            const QImage shot = window.grab().toImage();
            EXPECT_FALSE(shot.isNull());
            if (!dir.isEmpty())
                shot.save(dir + "/" + name + "-" + (set == &AppTokens::light ? "light" : "dark") + ".png");
        }
        // Leaves the light theme behind, since the theme is shared with whatever runs next.
        applyTheme(buildTheme(AppTokens::light));
    }
};

TEST_F(DemoChatCardsTest, SettingsInEveryChatDraftsOnlyInTheMainOne)
{
    QWidget window;
    auto* chat = mountWideChat(window);
    ASSERT_TRUE(chat);

    auto* pending = chat->findChild<PendingSettings*>();
    auto* slot = chat->findChild<MainChatDrafts*>();
    ASSERT_TRUE(pending && slot);
    // The slot can exist without cards, so the pointer is checked before its visibility. Both
    // parts load on their own, and the wait covers the slower one.
    ASSERT_TRUE(waitUntil([&] { return pending->isVisible() && slot->cards() && slot->cards()->isVisible(); }));
    EXPECT_EQ(slot->cards()->drafts().size(), 3);
    // Top to bottom: the setting changes, then the drafts.
    QBoxLayout* cards = chat->view()->cardsLayout();
    EXPECT_LT(cards->indexOf(pending), cards->indexOf(slot));
    shoot(window, "chat-cards");

    // A QPointer, as these cards are meant to be destroyed later, when the chat changes, and the
    // test must see that happen.
    QPointer<DraftCards> first = slot->cards();
    // Started without waiting for it: the test itself has to look at the sheet and close it, so
    // awaiting the task here could block.
    detach(first->stack()->_showAll(first->drafts().at(1)), "test");
    AppSheet* all = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (all = window.findChild<AppSheet*>()) && all->isVisible(); }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(all->panel()->height(), 720); // opens at 80 % of the window
    shoot(window, "chat-draft-all");
    all->finish();
    // Gives the first sheet time to go before the editor opens another one.
    waitUntil([] { return false; }, 200);

    detach(first->stack()->_edit(first->drafts().at(1)), "test");
    DraftEditor* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = window.findChild<DraftEditor*>()) && editor->isVisible(); }));
    waitUntil([] { return false; }, 300);
    const int sheetHeight = AppSheet::of(editor)->panel()->height();
    // The editor may take up to 90 % of the 900 pixel window, which is 810; a shorter sheet is
    // fine.
    EXPECT_LE(sheetHeight, int(900 * 0.9));
    shoot(window, "chat-draft-editor");
    AppSheet::of(editor)->finish();
    waitUntil([] { return false; }, 200);

    const QString other = await(Api::instance().newChat());
    await(chat->state()->switchChat(other, QString()));
    ASSERT_TRUE(waitUntil([&] {
        // Qt leaves objects marked with deleteLater() alone while events are pumped from outside a
        // running event loop. Sending these events by hand is what lets the old cards really go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first;
    }));
    // The slot stays in the layout but hidden, while the proposed setting stays visible in the new
    // chat.
    EXPECT_FALSE(slot->isVisible());
    EXPECT_TRUE(pending->isVisible());

    await(chat->state()->switchChat("main", QString()));
    // The earlier cards were destroyed, so the ones found here are new and have loaded the drafts
    // again.
    ASSERT_TRUE(waitUntil([&] { return slot->cards() && slot->cards()->isVisible(); }));
    EXPECT_EQ(slot->cards()->drafts().size(), 3);
}

TEST_F(DemoChatCardsTest, TheConversationKeepsHalfTheChatUnderTheCardsAndToastsStandAboveTheComposer)
{
    // Toasts run at a tenth of their time, as each size below waits for one to disappear.
    Toast::setTimeScale(0.1);
    struct Case {
        const char* name;
        QSize size;
        bool docked;
    };
    // The docked row uses the width the wide shell gives its side panel in a 1440 pixel window, so
    // that chat is much narrower than the full tab.
    const Case cases[] = {
        { "tab-1440x900", { 1440, 900 }, false },
        { "docked-1440x900", { WideShell::panelWidth(1440), 900 }, true },
        { "tab-800x600", { 800, 600 }, false },
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(c.size);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* chat = new ChatScreen({ .docked = c.docked, .inShell = true });
        column->addWidget(chat);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        auto* pending = chat->findChild<PendingSettings*>();
        auto* slot = chat->findChild<MainChatDrafts*>();
        ASSERT_TRUE(pending && slot) << c.name;
        ASSERT_TRUE(waitUntil([&] { return pending->isVisible() && slot->cards() && slot->cards()->isVisible(); }))
            << c.name;
        waitUntil([] { return false; }, 300);
        ChatConversationView* view = chat->view();
        // Half is rounded up, so a view 601 pixels high must leave at least 301 to the
        // conversation.
        EXPECT_GE(view->conversationArea()->height(), (view->height() + 1) / 2) << c.name;
        // The cards must not pay for that with all of their room.
        EXPECT_GT(view->cardsBox()->height(), 0) << c.name;
        shoot(window, QStringLiteral("chat-room-") + c.name);

        // A toast over the chat stands above the composer being typed in.
        window.activateWindow();
        chat->focusComposer();
        QPointer<Toast> shown = toast(chat, t()->chatFailed(QStringLiteral("offline")));
        ASSERT_TRUE(shown) << c.name;
        // The frame around the input is measured, not just the text field, so the toast must clear
        // the whole composer.
        QWidget* frame = view->composer()->parentWidget();
        // The frame's corner is mapped into window coordinates before it is compared with the
        // toast's geometry.
        EXPECT_FALSE(shown->geometry().intersects(QRect(frame->mapTo(&window, QPoint()), frame->size()))) << c.name;
        shown->dismiss();
        // Waits until the toast is really deleted, with deferred deletions sent by hand, before
        // its window goes out of scope.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !shown;
        })) << c.name;
    }
    Toast::setTimeScale(1);
}

TEST_F(DemoChatCardsTest, TheWheelScrollsTheCardsBoxAndEachChatOpensItAtTheTop)
{
    QWidget window;
    // Low on purpose: at 480 pixels the cards do not fit their box, so there is something to
    // scroll.
    window.resize(800, 480);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* chat = new ChatScreen({ .docked = false, .inShell = true });
    column->addWidget(chat);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* pending = chat->findChild<PendingSettings*>();
    auto* slot = chat->findChild<MainChatDrafts*>();
    ASSERT_TRUE(waitUntil([&] { return pending->isVisible() && slot->cards() && slot->cards()->isVisible(); }));
    QScrollBar* bar = chat->view()->cardsBox()->verticalScrollBar();
    // A maximum above 0 means that the content is taller than the box.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    DraftStack* stack = slot->cards()->stack();
    // Turning to another card needs at least two of them.
    ASSERT_GT(stack->pageCount(), 1);
    bar->setValue(0);

    // Over a card, the plain wheel scrolls the box down; sideways or with Shift it turns the cards.
    const auto wheel = [&](QPoint delta, Qt::KeyboardModifiers modifiers) {
        // Delivered as the mouse's is: from the card up its parents until one takes it.
        QWidget* card = stack->card(stack->page());
        // A point in the middle of the card and 10 pixels below its top edge.
        const QPointF global = card->mapToGlobal(QPointF(card->width() / 2.0, 10));
        // Sending an event directly skips the climb that Qt makes for real input, so it is
        // repeated here: up from the card until a widget accepts the event or the window is
        // reached.
        for (QWidget* w = card; w; w = w->parentWidget()) {
            // A new event for each widget, because the local position differs and an earlier
            // refusal must not carry over.
            QWheelEvent e(
                w->mapFromGlobal(global), global, {}, delta, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &e);
            if (e.isAccepted() || w->isWindow())
                break;
        }
    };
    // 120 is one notch of a common mouse wheel, and negative means down: the box scrolls and the
    // first card stays.
    wheel(QPoint(0, -120), {});
    EXPECT_EQ(stack->page(), 0);
    EXPECT_GT(bar->value(), 0);
    wheel(QPoint(-120, 0), {});
    EXPECT_EQ(stack->page(), 1);
    // With Shift, an upward notch counts as going back, from page 1 to page 0.
    wheel(QPoint(0, 120), Qt::ShiftModifier);
    EXPECT_EQ(stack->page(), 0);

    // Another chat, and the main one again, open their cards at the top.
    const QString other = await(Api::instance().newChat());
    // Starts in the main chat, goes to the new one and then returns, so both directions are
    // covered.
    for (const QString& to : { other, QStringLiteral("main") }) {
        SCOPED_TRACE(to.toStdString());
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
        // Left at the very bottom, so a 0 after the switch cannot be a leftover.
        bar->setValue(bar->maximum());
        await(chat->state()->switchChat(to, QString()));
        // The new chat's cards have to be laid out first; in an empty box the value would be 0 in
        // any case.
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
        EXPECT_EQ(bar->value(), 0);
    }
}

} // namespace
