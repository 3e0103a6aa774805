// The view on the chat's real state, fed by a scripted server: the to-latest button and its badge
// follow the scroll, and a hidden-messages row goes once hidden messages are shown.
#include "features/chat/view/conversation_view.h"

#include "api.h"
#include "base/app_paths.h"
#include "features/chat/chat_state.h"
#include "features/chat/view/chat_state_model.h"
#include "features/chat/view/conversation_list.h"
#include "sovel_session.h"
#include "ui/controls.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Roles alternate, starting with the user, and positions are strings counting up from "100".
// `hidden` is the server's word that it holds back further messages.
QJsonObject page(int count, bool hidden)
{
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(QJsonObject { { "role", i % 2 ? "assistant" : "user" },
            { "text", QStringLiteral("Message %1 with a little more text to take a line or two. ").repeated(4).arg(i) },
            { "pos", QString::number(100 + i) } });
    return { { "messages", messages }, { "hidden", hidden }, { "pending", false } };
}

class StateView : public SignedInTest {
protected:
    // The view points to the model and the model to the state, so they go in that order, and all
    // before the base class takes its part down.
    void TearDown() override
    {
        view.reset();
        model.reset();
        state.reset();
        SignedInTest::TearDown();
    }
    // The history reply must be scripted before this call, because load() asks for it. Rows are
    // laid out at the end, so tests can read counts and offsets at once.
    void open()
    {
        state = std::make_unique<ChatScreenState>();
        model = std::make_unique<ChatStateModel>(state.get());
        view = std::make_unique<ChatConversationView>(ChatConversationView::Args { .model = model.get() });
        view->resize(600, 700);
        view->show();
        await(state->load());
        QCoreApplication::processEvents();
        view->list()->layoutNow();
    }

    std::unique_ptr<ChatScreenState> state;
    std::unique_ptr<ChatStateModel> model;
    std::unique_ptr<ChatConversationView> view;
};

TEST_F(StateView, ToLatestButtonAndBadgeFollowTheScroll)
{
    server.on("GET", "/api/history").reply(Reply::json(page(20, false)));
    open();
    ConversationList* list = view->list();
    ASSERT_EQ(list->count(), 20);
    // Makes sure the offsets used below lie within the range and are not cut short at its end.
    ASSERT_GT(list->maxOffset(), 600);
    EXPECT_FALSE(view->toLatestButton()->isVisible());

    list->setOffset(450);
    EXPECT_TRUE(state->away());
    EXPECT_TRUE(view->toLatestButton()->isVisible());
    EXPECT_FALSE(view->unreadBadge()->isVisible());
    // Called directly to count a reply while the user is away, without involving the server.
    state->_gotReply();
    EXPECT_TRUE(view->unreadBadge()->isVisible());
    EXPECT_EQ(view->unreadBadge()->text(), QStringLiteral("1"));

    // Between 450 and 400 the list counts as back at the latest message. That clears the unread
    // count itself, not just the badge.
    list->setOffset(400);
    EXPECT_FALSE(view->toLatestButton()->isVisible());
    EXPECT_FALSE(view->unreadBadge()->isVisible());
    EXPECT_EQ(state->unread(), 0);
}

TEST_F(StateView, HiddenRowGoesOnceHiddenMessagesAreShown)
{
    // The two replies are used in order: the first for opening, the second for the click.
    server.on("GET", "/api/history").reply(Reply::json(page(4, true))).reply(Reply::json(page(6, false)));
    open();
    ConversationList* list = view->list();
    // Four messages plus the row that offers the hidden ones, which comes last, at index 4.
    ASSERT_EQ(list->count(), 5);
    auto* show = list->rowWidget(4)->findChild<KevaPress*>(QStringLiteral("showHidden"));
    ASSERT_NE(show, nullptr);
    show->click();
    ASSERT_TRUE(waitUntil([&] { return state->messages().size() == 6; }));
    list->layoutNow();
    EXPECT_EQ(list->count(), 6);
    EXPECT_TRUE(server.requests(QStringLiteral("/api/history")).last().hasQueryItem(QStringLiteral("all")));
}

} // namespace
