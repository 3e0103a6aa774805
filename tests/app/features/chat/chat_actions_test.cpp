// The chat's overflow menu and message menu against the fixture server: which entries show, what new
// chat, archive, hide and restore post, what a late name does, and what copy puts on the clipboard.
#include "chat_play.h"

#include "chat_voice.h"
#include "features/chat/chat_actions.h"
#include "features/chat/chats.h"
#include "features/chat/current_chat.h"
#include "l10n/l10n.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

using namespace chattest;

namespace {

// Runs ChatActions on a bare window and a real chat state, with the fixture server behind them.
// Tests call the action coroutines directly and then look at three things: the state, the toast on
// the window and the requests the server received.
class ChatActionsTest : public ChatTestBase {
protected:
    void SetUp() override
    {
        ChatTestBase::SetUp();
        setTextLanguage(QStringLiteral("en"));
        // Toasts run at a twentieth of their normal time; the scale is static, so TearDown sets it
        // back to 1.
        Toast::setTimeScale(0.05);
        // Both chats need their history before the state loads or switches to them, as that is
        // when it is read.
        play.histories["main"] = QJsonArray { msg("user", "hi", "1"), msg("assistant", "hello", "2") };
        play.histories["c1"] = QJsonArray { msg("user", "plan", "5") };
        window.resize(600, 800);
        new QVBoxLayout(&window);
        window.show();
        makeState();
        // docked is passed as a function, so a test can flip the fixture's field and the same
        // ChatActions sees the new value.
        actions = new ChatActions(
            { .screen = &window, .state = state.get(), .docked = [this] { return docked; }, .openChats = {} }, &window);
        await(state->load());
    }
    void TearDown() override
    {
        // Goes before the base teardown because it holds a raw pointer to the state. Deleting
        // through the QPointer is harmless if the window has already taken the object with it.
        delete actions.data();
        Toast::setTimeScale(1);
        ChatVoice::instance().resetForTesting();
        ChatTestBase::TearDown();
    }

    QString toastText() const
    {
        Toast* shown = currentToast(const_cast<QWidget*>(&window));
        // No toast reads as an empty string, so callers can compare texts without a null check.
        return shown ? shown->textView()->text() : QString();
    }
    QList<QJsonObject> posts(const QString& path) const
    {
        QList<QJsonObject> bodies;
        // Other methods on the same path are left out, so a read never counts as a change. The
        // bodies keep the order of arrival, and last() is the newest.
        for (const Request& r : server.requests(path))
            if (r.method == "POST")
                bodies.append(r.json());
        return bodies;
    }
    int historyReads() const { return int(server.requests("/api/history").size()); }

    ChatPlay play { server };
    QWidget window;
    QPointer<ChatActions> actions;
    bool docked = false;
};

TEST_F(ChatActionsTest, MenuEntriesFollowTheChatAndThePlace)
{
    struct Case {
        const char* name;
        bool docked;
        const char* chat;
        bool hidden;
        QStringList entries;
    };
    const Case table[] = {
        { "main", false, "main", false, { "new", "settings" } },
        { "main docked", true, "main", false, { "chats", "voice", "new", "settings" } },
        { "other", false, "c1", false, { "new", "rename", "suggest", "archive", "settings" } },
        { "main hidden", false, "main", true, { "new", "restore", "settings" } },
    };
    for (const Case& c : table) {
        docked = c.docked;
        play.histories[c.chat] = QJsonArray { msg("user", "x", "9") };
        // Wraps the normal history reply and adds the hidden flag to it. The flag is captured by
        // value because the handler stays installed after the loop variable has moved on.
        server.on("GET", "/api/history").handle([this, hidden = c.hidden](const Request& r) {
            Reply reply = play.history(r);
            QJsonObject body = QJsonDocument::fromJson(reply.body()).object();
            body.insert("hidden", hidden);
            return Reply::json(body);
        });
        // Switching reads the history, which is how the state learns the hidden flag; the menu
        // entries are looked at only after that.
        await(state->switchChat(c.chat, QString()));
        EXPECT_EQ(actions->menuEntries(), c.entries) << c.name;
    }
    // Shown hidden messages offer the restore too.
    state->setShowAll(true);
    EXPECT_TRUE(actions->menuEntries().contains("restore"));

    // The voice entry reads "off" while reading aloud is on.
    docked = true;
    ChatVoice::instance().setEnabledValue(true);
    // The label is fixed when the menu is built, so the menu is built again after each change of
    // the setting.
    QMenu* menu = actions->buildMenu();
    EXPECT_EQ(menu->findChild<QAction*>("menu-voice")->text(), t()->chatVoiceOff());
    delete menu;
    ChatVoice::instance().setEnabledValue(false);
    menu = actions->buildMenu();
    EXPECT_EQ(menu->findChild<QAction*>("menu-voice")->text(), t()->chatVoiceOn());
    delete menu;
}

TEST_F(ChatActionsTest, EveryMenuRowIs48High)
{
    // Every entry there is: docked, another chat, hidden messages shown.
    docked = true;
    await(state->switchChat("c1", QString()));
    state->setShowAll(true);
    QMenu* menu = actions->buildMenu();
    // Eight rows: chats and voice from being docked, rename, suggest and archive from a chat other
    // than the main one, restore from the shown hidden messages, and new and settings, which every
    // menu has.
    ASSERT_EQ(menu->actions().size(), 8);
    for (QAction* action : menu->actions())
        EXPECT_EQ(menu->actionGeometry(action).height(), 48) << action->objectName().toStdString();
    delete menu;
}

TEST_F(ChatActionsTest, NewChatOfflineFailingAndSucceeding)
{
    // Offline is checked before anything is sent: the toast differs from the one for a failure,
    // and the server must see no POST.
    Api::instance()._markOffline(QDateTime::currentDateTime());
    await(actions->_newChat());
    EXPECT_EQ(toastText(), t()->chatNewChatOffline());
    EXPECT_TRUE(posts("/api/chats/new").isEmpty());
    Api::instance()._markOnline();

    server.on("POST", "/api/chats/new").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    await(actions->_newChat());
    // The failure text formatted with an empty reason leaves just its fixed beginning, so the
    // check holds whatever reason follows.
    ASSERT_TRUE(waitUntil([this] { return toastText().startsWith(t()->chatFailed("").trimmed()); }));
    // A refused new chat leaves the user in the chat they were in.
    EXPECT_EQ(state->chat(), "main");

    server.on("POST", "/api/chats/new").reply(Reply::json(QJsonObject { { "id", "c9" } }));
    await(actions->_newChat());
    EXPECT_EQ(state->chat(), "c9");
    EXPECT_EQ(state->chatTitle(), "");
}

TEST_F(ChatActionsTest, ALateNameLeavesAnotherChatAloneAndAnEmptyOneIsKept)
{
    await(state->switchChat("c1", "Plan"));
    // The server keeps this request open until release(), which lets the test switch chats while
    // the name is still on its way.
    server.on("POST", "/api/chats/name").reply(Reply::hold());
    bool done = false;
    // The pointer and the flag are passed as parameters, not captured. The lambda object is gone
    // at the end of this statement while the coroutine is still suspended, and only parameters are
    // kept in the coroutine's own frame.
    auto task = [](ChatActions* a, bool& flag) -> QCoro::Task<void> {
        co_await a->_retitle(false);
        flag = true;
    }(actions, done);
    // One held request proves that the renaming has reached the server before the chat is
    // switched.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    await(state->switchChat("main", QString()));
    server.release(Reply::json(QJsonObject { { "title", "Trip" } }));
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    EXPECT_EQ(state->chat(), "main");
    // "Trip" was meant for c1, so the main chat must not take it as its title.
    EXPECT_EQ(state->chatTitle(), "");

    await(state->switchChat("c1", "Plan"));
    // An empty name is a valid answer: it replaces "Plan" instead of being ignored, and is also
    // what gets saved as the current chat's title.
    server.on("POST", "/api/chats/name").reply(Reply::json(QJsonObject { { "title", "" } }));
    await(actions->_retitle(false));
    EXPECT_EQ(state->chatTitle(), "");
    const auto saved = await(CurrentChat::read());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first, "c1");
    EXPECT_EQ(saved->second, "");
}

TEST_F(ChatActionsTest, ArchiveHideAndRestorePostAndReload)
{
    server.on("POST", "/api/chats/archive").reply(Reply::json(QJsonObject { { "ok", true } }));
    server.on("POST", "/api/chats/hide").reply(Reply::json(QJsonObject { { "ok", true } }));
    await(state->switchChat("c1", "Plan"));
    await(actions->_archiveChat());
    EXPECT_EQ(posts("/api/chats/archive").last(), QJsonObject({ { "id", "c1" }, { "archived", true } }));
    EXPECT_EQ(toastText(), t()->chatArchived());
    // The archived chat was the open one, so the app falls back to the main chat.
    EXPECT_EQ(state->chat(), "main");

    int reads = historyReads();
    state->setShowAll(true);
    ASSERT_TRUE(waitUntil([&] { return historyReads() > reads; }));
    // After the first read, a further 50 ms lets any trailing one finish, so the count taken next
    // is a steady baseline.
    waitUntil([] { return false; }, 50);
    reads = historyReads();
    ChatMessage message;
    message.role = "user";
    message.content = "hi";
    message.pos = "1";
    // Each change reads the history again, once.
    const auto readOnce = [this](int before) {
        EXPECT_TRUE(waitUntil([&] { return historyReads() > before; }));
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(historyReads(), before + 1);
    };
    await(actions->_hideAbove(message));
    EXPECT_EQ(posts("/api/chats/hide").last(), QJsonObject({ { "id", "main" }, { "before", "1" } }));
    // Hiding also ends the view of hidden messages, so the reload asks without the "all"
    // parameter.
    EXPECT_FALSE(state->showAll());
    readOnce(reads);
    EXPECT_FALSE(server.requests("/api/history").last().hasQueryItem("all"));

    reads = historyReads();
    await(actions->_restoreHidden());
    // Restoring uses the same endpoint as hiding; a null position in place of "1" means nothing is
    // hidden any more.
    EXPECT_EQ(posts("/api/chats/hide").last(), QJsonObject({ { "id", "main" }, { "before", QJsonValue::Null } }));
    readOnce(reads);

    // The server unreachable: the failure is said and the rows stay.
    const qsizetype rows = state->messages().size();
    // The connection is dropped without any reply, which is a different failure from an error
    // status.
    server.on("POST", "/api/chats/hide").reply(Reply::drop());
    reads = historyReads();
    await(actions->_hideAbove(message));
    ASSERT_TRUE(waitUntil([this] { return toastText().startsWith(t()->chatFailed("").trimmed()); }));
    EXPECT_EQ(state->messages().size(), rows);
    // Nothing changed on the server, so there is no reload.
    EXPECT_EQ(historyReads(), reads);
}

TEST_F(ChatActionsTest, CopyPutsPlainTextOnTheClipboard)
{
    struct Case {
        const char* role;
        const char* content;
        const char* copied;
    };
    // An assistant's message loses its Markdown, and a link keeps only its label. What the user
    // typed is copied as it stands, asterisks included.
    const Case table[] = { { "assistant", "**Bold** [site](https://a.b)", "Bold site" }, { "user", "**x**", "**x**" } };
    for (const Case& c : table) {
        ChatMessage message;
        message.role = c.role;
        message.content = c.content;
        message.pos = "3";
        // Cleared for each row, so text left by the previous one cannot satisfy the check.
        QGuiApplication::clipboard()->clear();
        bool done = false;
        auto task = [](ChatActions* a, ChatMessage m, bool& flag) -> QCoro::Task<void> {
            co_await a->_messageMenu(m);
            flag = true;
        }(actions, message, done);
        AppSheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<AppSheet*>("messageMenu")); }));
        ASSERT_TRUE(sheet->findChild<NavRow*>("hide"));
        sheet->findChild<NavRow*>("copy")->click();
        ASSERT_TRUE(waitUntil([&done] { return done; }));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied) << c.role;
        EXPECT_EQ(toastText(), t()->chatCopied());
        // The closing sheet must be gone before the next row, or the search by name could find the
        // old one.
        waitUntil([&] { return !window.findChild<AppSheet*>("messageMenu"); }, 2000);
    }

    // Without a position and content the sheet is empty; dismissing it does nothing.
    const int hides = int(posts("/api/chats/hide").size());
    bool done = false;
    auto task = [](ChatActions* a, bool& flag) -> QCoro::Task<void> {
        co_await a->_messageMenu(ChatMessage {});
        flag = true;
    }(actions, done);
    AppSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<AppSheet*>("messageMenu")); }));
    // With no message data there is no row of any kind, so finishing the sheet is the one way out
    // of it.
    EXPECT_FALSE(sheet->findChild<NavRow*>());
    sheet->finish();
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    EXPECT_EQ(posts("/api/chats/hide").size(), hides);
}

} // namespace
