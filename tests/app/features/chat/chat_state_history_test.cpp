/*
 * Checks how history pages become chat rows, first through the page parser alone and then through
 * a whole chat state talking to the scripted server. Most tests write the server's history, make a
 * state, await a read and compare the rows. The harder ones hold an answer on the server, change
 * the chat, the cursor or the state in the meantime, and release it to see what the late answer
 * does. Queued messages, pages stored on disk and the app clock outlive a single read, so the
 * order of queueing, loading and taking the service down is part of each scenario.
 */
#include "app/features/chat/chat_play.h"
#include "base/clock.h"
#include "features/chat/current_chat.h"

#include "features/chat/chats.h"
#include "offline.h"

using namespace chattest;
using namespace std::chrono_literals;

namespace {

// `messages` is inserted last and so wins over a field of that name in `extra`.
QJsonObject page(const QJsonArray& messages, const QJsonObject& extra = {})
{
    QJsonObject reply = extra;
    reply.insert("messages", messages);
    return reply;
}

// ---- parseChatPage ----------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    QJsonObject element;
    // False means the element gives no row at all; `content` is then not compared.
    bool shown;
    QString content;
};

// Each case is a page of one element, so the parser gives one row or none. Text in brackets is
// hidden unless files come with it, a topic is hidden, and `text` goes before `content`. An
// element with neither still gives a row, with empty content.
TEST(ParseChatPage, ShowsWhatTheUserShouldSee)
{
    const QJsonArray oneFile { QJsonObject { { "id", "a.png" } } };
    const ParseCase cases[] = {
        { "plain", QJsonObject { { "role", "user" }, { "text", "hi" } }, true, "hi" },
        { "bracket note", QJsonObject { { "role", "user" }, { "text", "[photo]" } }, false, {} },
        { "bracket with a file", QJsonObject { { "role", "user" }, { "text", "[photo]" }, { "attachments", oneFile } },
            true, "[photo]" },
        { "topic", QJsonObject { { "role", "topic" }, { "text", "Trip" } }, false, {} },
        { "content only", QJsonObject { { "role", "assistant" }, { "content", "from content" } }, true,
            "from content" },
        { "neither", QJsonObject { { "role", "assistant" } }, true, "" },
        { "text wins", QJsonObject { { "role", "assistant" }, { "text", "t" }, { "content", "c" } }, true, "t" },
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ChatMessage> rows = parseChatPage(page(QJsonArray { c.element }));
        ASSERT_EQ(rows.size(), c.shown ? 1 : 0);
        if (c.shown)
            EXPECT_EQ(rows.first().content, c.content);
    }
}

TEST(ParseChatPage, KeepsServerFieldsAsTextAndRejectsAMalformedPage)
{
    // Position and attachment id are numbers here and have to come out as the texts "17" and "5".
    // The attachment has no name, so its id serves as one.
    const QJsonObject element { { "role", "assistant" }, { "text", "x" }, { "pos", 17 }, { "kind", "reminder" },
        { "cid", "c1" }, { "at", "t" }, { "attachments", QJsonArray { QJsonObject { { "id", 5 } } } } };
    const QList<ChatMessage> rows = parseChatPage(page(QJsonArray { element, QJsonObject { { "role", "user" } } }));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].pos, QString("17"));
    EXPECT_EQ(rows[0].kind, QString("reminder"));
    EXPECT_EQ(rows[0].cid, QString("c1"));
    ASSERT_EQ(rows[0].att.size(), 1);
    EXPECT_EQ(rows[0].att[0].name, "5");
    EXPECT_FALSE(rows[1].pos.has_value());
    // A reply without `messages` counts as an empty page, not as a malformed one.
    EXPECT_TRUE(parseChatPage(QJsonObject {}).isEmpty());
    // One element that is no object rejects the whole page, even though the element before it
    // reads well.
    EXPECT_THROW(parseChatPage(page(QJsonArray { element, 3 })), ApiError);
}

// ---- The state against the fixture -------------------------------------------------------------

class ChatHistoryTest : public ChatTestBase { };

TEST_F(ChatHistoryTest, RunsOfOneKindFoldUnderTheirFirstPosition)
{
    // Six rows that fold into four entries: the two reminders, "hi", the lone reminder, and the
    // two notes. The user's row breaks the run of reminders, so "single" does not join the first
    // group.
    play.histories["main"] = QJsonArray {
        msg("assistant", "r1", "10", {}, "reminder"),
        msg("assistant", "r2", "11", {}, "reminder"),
        msg("user", "hi", "12"),
        msg("assistant", "single", "13", {}, "reminder"),
        QJsonObject { { "role", "assistant" }, { "text", "n1" }, { "kind", "note" } },
        QJsonObject { { "role", "assistant" }, { "text", "n2" }, { "kind", "note" } },
    };
    auto& s = makeState();
    await(s.load());
    QList<ChatEntry> entries = s._grouped();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries[0].group);
    EXPECT_EQ(entries[0].key, "10");
    EXPECT_EQ(entries[0].items.size(), 2);
    EXPECT_FALSE(entries[1].group);
    EXPECT_FALSE(entries[2].group); // a single row of a kind stays a row
    EXPECT_EQ(entries[2].message.content, "single");
    EXPECT_TRUE(entries[3].group);
    EXPECT_EQ(entries[3].key, "4"); // rows without "pos" fold under their index

    // The open group gives way to its two rows, so four entries become five. Groups are opened by
    // key, here the position of the first row.
    s.setExpanded("10", true);
    entries = s._grouped();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0].message.content, "r1");
    EXPECT_EQ(entries[1].message.content, "r2");
}

TEST_F(ChatHistoryTest, QueuedRowsShowOnlyForTheirChatUntilTheServerListsThem)
{
    // A message of a third chat heads the outbox and its delivery hangs, so the flush that the
    // page starts changes nothing here.
    queue("blocker", "c3");
    // This message is both in the outbox and in the server's history under the same cid, and must
    // show once, as the server's row.
    queue("sent already", "main", {}, QString("cid-a"));
    queue("other chat", "c2", {}, QString("cid-b"));
    queue("still waiting", "main", {}, QString("cid-c"));
    play.answer = [](const Request&) { return ChatPlay::Answer::hold; };

    play.histories["main"] = QJsonArray { msg("user", "sent already", "1", "cid-a") };
    auto& s = makeState();
    await(s.load());
    // Once the blocker's POST is held, the outbox can no longer change under the checks below.
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    EXPECT_EQ(roles(), (QStringList { "user", "queued" }));
    EXPECT_EQ(s.messages().last().key, QString("cid-c"));

    // The outbox still holds this message, since its delivery never got its turn. Only the
    // matching cid in the history turns the queued row into a user row.
    play.histories["main"].append(msg("user", "still waiting", "2", "cid-c"));
    await(s.load());
    EXPECT_EQ(roles(), (QStringList { "user", "user" }));
    EXPECT_FALSE(contents().contains("other chat"));
}

// The file holds the chat id on its first line and the title on the second; further lines are
// ignored. A file that is missing, unreadable or starts with an empty line leads to the main chat,
// and the main chat has an empty title even when the file gives it one.
TEST_F(ChatHistoryTest, RememberedChatDecidesTheStartChat)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> prepare;
        QString chat;
        QString title;
    };
    const Case cases[] = {
        { "main",
            [](const QString& p) {
                QFile f(p);
                f.open(QIODevice::WriteOnly);
                f.write("main\nMain");
            },
            "main", "" },
        { "missing", [](const QString&) {}, "main", "" },
        { "unreadable", [](const QString& p) { QDir().mkpath(p); }, "main", "" },
        { "empty first line",
            [](const QString& p) {
                QFile f(p);
                f.open(QIODevice::WriteOnly);
                f.write("\nx");
            },
            "main", "" },
        { "another chat",
            [](const QString& p) {
                QFile f(p);
                f.open(QIODevice::WriteOnly);
                f.write("c7\nTrip\nmore");
            },
            "c7", "Trip" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.path() + "/support/chat_current.txt";
        // The path may be a file or, after the unreadable case, a directory, and each needs its
        // own way of removal.
        QFile::remove(path);
        QDir(path).removeRecursively();
        QDir().mkpath(home.path() + "/support");
        c.prepare(path);
        auto& s = makeState();
        s.start();
        ASSERT_TRUE(waitUntil([&] { return !s.loading(); }));
        // Allows up to 300 ms more for the expected chat. The result is not used because the
        // checks below report the actual chat and title.
        waitUntil([&] { return s.chat() == c.chat && !s.loading(); }, 300);
        EXPECT_EQ(s.chat(), c.chat);
        EXPECT_EQ(s.chatTitle(), c.title);
        // The state goes before the next case rewrites the file it was started from.
        state.reset();
    }
}

TEST_F(ChatHistoryTest, SwitchingSavesTheChatAndDropsLateFirstPages)
{
    play.histories["main"] = QJsonArray { msg("user", "in main", "1") };
    play.histories["c2"] = QJsonArray { msg("user", "in c2", "1") };
    // The main chat is asked for without a `chat` parameter, so this holds its reads and lets
    // those of c2 through.
    play.holdHistory = [](const Request& r) { return !r.hasQueryItem("chat"); };
    auto& s = makeState();
    // Not awaited, since the read cannot finish before the release further down.
    s.load(); // main's page waits
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    play.holdHistory = nullptr;
    await(s.switchChat("c2", "Second"));
    EXPECT_EQ(contents(), QStringList { "in c2" });
    // The answer for main arrives when c2 is already on screen and must not replace its rows.
    server.release(Reply::json(page(QJsonArray { msg("user", "in main", "1") })));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(contents(), QStringList { "in c2" });
    EXPECT_EQ(await(CurrentChat::read()), std::make_pair(QString("c2"), QString("Second")));
}

TEST_F(ChatHistoryTest, OlderPagesArePrependedUnlessTheChatOrCursorMoved)
{
    // The server gives 20 rows a page and names the index where the page starts as the cursor. Of
    // 45 rows the first page holds "26" to "45" with cursor 25; the next one holds "6" to "25"
    // with cursor 5.
    QJsonArray many;
    for (int i = 1; i <= 45; ++i)
        many.append(msg("user", QString::number(i), QString::number(i)));
    play.histories["main"] = many;
    play.histories["c2"] = QJsonArray { msg("user", "c2", "1") };
    auto& s = makeState();
    await(s.load());
    EXPECT_EQ(s.messages().size(), 20);
    EXPECT_EQ(s.older(), QString("25"));

    await(s._loadOlder());
    EXPECT_EQ(s.messages().size(), 40);
    EXPECT_EQ(s.messages().first().content, "6");
    EXPECT_EQ(s.older(), QString("5"));
    EXPECT_FALSE(s.loadingOlder());
    EXPECT_EQ(server.requests("/api/history").last().queryValue("before"), "25");

    // A switch while the older page travels drops it.
    play.holdHistory = [](const Request& r) { return r.hasQueryItem("before"); };
    // The held read asks for the rows before 5. Its answer belongs to main and must not land in
    // c2, yet `loadingOlder` still has to be cleared.
    s._loadOlder();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    play.holdHistory = nullptr;
    await(s.switchChat("c2", ""));
    server.release(Reply::json(page(QJsonArray { msg("user", "old", "0") })));
    ASSERT_TRUE(waitUntil([&] { return !s.loadingOlder(); }));
    EXPECT_EQ(contents(), QStringList { "c2" });

    // So does a newer first page that moved the cursor meanwhile.
    await(s.switchChat("main", ""));
    play.holdHistory = [](const Request& r) { return r.hasQueryItem("before"); };
    // Coming back to main has put the cursor at 25 again, so this read asks for the rows before
    // 25.
    s._loadOlder();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    play.holdHistory = nullptr;
    play.histories["main"].append(msg("user", "46", "46"));
    // With 46 rows the page starts at 26, so the cursor moves while the older read is still
    // waiting.
    await(s.load());
    ASSERT_EQ(s.older(), QString("26"));
    // The late answer brings a row and a cursor of its own. Taking either would leave a gap
    // between the old rows and the new first page, so both the 20 rows and cursor 26 must stay.
    server.release(Reply::json(page(QJsonArray { msg("user", "old", "0") }, QJsonObject { { "older", "1" } })));
    ASSERT_TRUE(waitUntil([&] { return !s.loadingOlder(); }));
    EXPECT_EQ(s.messages().size(), 20);
    EXPECT_EQ(s.older(), QString("26"));
}

TEST_F(ChatHistoryTest, PendingReplyIsPolledUntilItIsWrittenAndASwitchStopsIt)
{
    play.histories["main"] = QJsonArray { msg("user", "q", "1") };
    play.pending["main"] = true;
    auto& s = makeState();
    await(s.load());
    EXPECT_TRUE(s.replyPending());
    // One read is the load itself; the others can only come from the poll, which the test base
    // runs every 60 ms.
    ASSERT_TRUE(waitUntil([&] { return play.historyReads() >= 3; }));
    play.finishPending("main", "the answer");
    ASSERT_TRUE(waitUntil([&] { return !s.replyPending(); }));
    EXPECT_EQ(contents().last(), "the answer");
    const int reads = play.historyReads();
    // About four poll intervals, long enough for a poll that was still running to read again.
    waitUntil([] { return false; }, 250);
    EXPECT_EQ(play.historyReads(), reads);

    // Main stays pending on the server from here on, so only the switch can end its polling.
    play.pending["main"] = true;
    await(s.load());
    await(s.switchChat("c2", ""));
    const int mainReads = play.historyReads();
    waitUntil([] { return false; }, 250);
    EXPECT_EQ(play.historyReads(), mainReads);
}

TEST_F(ChatHistoryTest, APendingReplyOutlivesBadReadsButNotForever)
{
    play.histories["main"] = QJsonArray { msg("user", "q", "1") };
    play.pending["main"] = true;
    auto& s = makeState();
    await(s.load());
    ASSERT_TRUE(s.replyPending());

    // A malformed page, then the written reply: it appears without a tap.
    play.malformedHistories = 2;
    ASSERT_TRUE(waitUntil([&] { return play.malformedHistories == 0; }));
    EXPECT_TRUE(s.replyPending());
    EXPECT_FALSE(s.loadError());
    play.finishPending("main", "the answer");
    ASSERT_TRUE(waitUntil([&] { return !s.replyPending(); }));
    EXPECT_EQ(contents().last(), "the answer");
    EXPECT_FALSE(s.loadError());

    // A page cut off mid-way: the disk copy stands in for it, and the poll goes on.
    play.pending["main"] = true;
    await(s.load());
    ASSERT_TRUE(s.replyPending());
    play.truncatedHistories = 2;
    ASSERT_TRUE(waitUntil([&] { return play.truncatedHistories == 0; }));
    EXPECT_TRUE(s.replyPending());
    play.finishPending("main", "the second answer");
    ASSERT_TRUE(waitUntil([&] { return !s.replyPending(); }));
    EXPECT_EQ(contents().last(), "the second answer");

    // Bad pages without end: the poll stops and the error row shows.
    play.pending["main"] = true;
    await(s.load());
    ASSERT_TRUE(s.replyPending());
    // Watched only from here, so the count below covers just the giving up.
    QSignalSpy toasts(&s, &ChatScreenState::toast);
    // Far more bad pages than the poll will put up with, so it is the poll that ends and not the
    // supply.
    play.malformedHistories = 1000;
    ASSERT_TRUE(waitUntil([&] { return s.loadError() != nullptr; }));
    EXPECT_EQ(toasts.count(), 1);
    EXPECT_FALSE(s.replyPending());
    const int left = play.malformedHistories;
    // At most six bad pages may be read before the poll gives up: 1000 - 6 leaves 994.
    EXPECT_GE(left, 1000 - 6);
    // With the error showing, the number of unread bad pages must stay the same, which means that
    // no further read goes out.
    waitUntil([] { return false; }, 250);
    EXPECT_EQ(play.malformedHistories, left);
}

TEST_F(ChatHistoryTest, ReadsWaitWhileThisChatsMessageIsDelivered)
{
    play.histories["main"] = QJsonArray { msg("user", "old", "1") };
    play.answer = [](const Request&) { return ChatPlay::Answer::hold; };
    auto& s = makeState();
    await(s.load());
    queue("to main", "main");
    s._flushOutbox();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    EXPECT_TRUE(s.sending());
    const int before = play.historyReads();
    // Returns without asking the server, because a message of the chat on screen is on its way.
    await(s.load());
    EXPECT_EQ(play.historyReads(), before);

    // The app comes back while the delivery hangs: a fresh start and a reload.
    const int gen = s.flushGen();
    s.didChangeAppLifecycleState(AppLifecycle::State::resumed);
    // Checked directly after the call, before the event loop runs: the flags are dropped at once
    // although the server still holds the POST.
    EXPECT_FALSE(s.sending());
    EXPECT_FALSE(s.flushing());
    EXPECT_GT(s.flushGen(), gen);
    ASSERT_TRUE(waitUntil([&] { return play.historyReads() > before; }));
    server.release(Reply::json(QJsonObject { { "reply", "late" } }));
}

TEST_F(ChatHistoryTest, ReadsGoAheadWhileAnotherChatsMessageIsDelivered)
{
    play.answer = [](const Request&) { return ChatPlay::Answer::hold; };
    auto& s = makeState();
    await(s.load());
    queue("to c2", "c2");
    s._flushOutbox();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    // `sending` speaks only of the chat on screen. The outbox is busy here, but with c2, so the
    // main chat may still be read.
    EXPECT_FALSE(s.sending());
    EXPECT_EQ(s.flushChat(), QString("c2"));
    const int before = play.historyReads();
    await(s.load());
    EXPECT_EQ(play.historyReads(), before + 1);
    server.release(Reply::json(QJsonObject { { "reply", "ok" } }));
}

TEST_F(ChatHistoryTest, AGoneChatFallsBackToMainEvenWithACachedPage)
{
    play.histories["gone"] = QJsonArray { msg("user", "was here", "1") };
    play.histories["main"] = QJsonArray { msg("user", "main", "1") };
    auto& s = makeState();
    await(s.switchChat("gone", "Old"));
    EXPECT_EQ(contents(), QStringList { "was here" }); // its page is now on disk
    // From now on the server answers 400 "unknown chat" for it. The stored page must not stand in
    // for that answer, as it would when the service cannot be reached.
    play.goneChats << "gone";
    await(s.load());
    // The fallback to main does a read of its own, so the end of the first load is not enough to
    // wait for.
    ASSERT_TRUE(waitUntil([&] { return s.chat() == "main" && !s.loading(); }));
    EXPECT_EQ(contents(), QStringList { "main" });
    EXPECT_EQ(s.chatTitle(), "");
}

TEST_F(ChatHistoryTest, FailedFirstReadShowsTheQueuedMessagesOfTheChat)
{
    // Takes the place of the scripted history, so each read fails. Nothing has been stored for c2
    // either, which leaves the queued message as the only row to show.
    server.on("GET", "/api/history").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    queue("mine", "c2");
    queue("not mine", "main");
    auto& s = makeState();
    await(s.switchChat("c2", ""));
    EXPECT_FALSE(s.loading());
    // The error stays set next to the queued row: having something to show does not hide the
    // failure.
    EXPECT_TRUE(s.loadError());
    EXPECT_EQ(contents(), QStringList { "mine" });
    EXPECT_EQ(roles(), QStringList { "queued" });
}

TEST_F(ChatHistoryTest, ChatIdIsEncodedInTheQuery)
{
    auto& s = makeState();
    // Left as it is, the `&` would end the parameter and `c=d` would become one of its own. The
    // raw query shows the escapes and the decoded value shows that the id survives the trip.
    await(s.switchChat("a b&c=d", ""));
    const Request r = server.requests("/api/history").last();
    EXPECT_EQ(r.query, "limit=20&chat=a%20b%26c%3Dd");
    EXPECT_EQ(r.queryValue("chat"), "a b&c=d");
}

TEST_F(ChatHistoryTest, UnreadCountFollowsTheScrollPosition)
{
    auto& s = makeState();
    QSignalSpy toNewest(&s, &ChatScreenState::scrollToNewest);
    // 500 counts as away from the newest row and 400, further down, does not. Only replies that
    // come in while away are counted as unread.
    s._onScroll(500.0, 10000);
    EXPECT_TRUE(s.away());
    s._gotReply();
    s._gotReply();
    EXPECT_EQ(s.unread(), 2);
    // Asks politely and is ignored while the user reads further up; `scrollToLatest` goes through
    // regardless.
    s._toBottom();
    s.scrollToLatest();
    // `wait` sees only signals sent while it runs, so the scroll request has to come from the
    // event loop and not from within the calls above.
    ASSERT_TRUE(toNewest.wait(1000));
    EXPECT_EQ(toNewest.size(), 1); // only the forced one while away
    s._onScroll(400.0, 10000);
    EXPECT_FALSE(s.away());
    EXPECT_EQ(s.unread(), 0);
}

TEST_F(ChatHistoryTest, RetriesReturnsAndTheForegroundReload)
{
    auto& s = makeState();
    s.start();
    ASSERT_TRUE(waitUntil([&] { return !s.loading(); }));
    // Each of the three triggers below must add exactly one read. A trigger that read twice could
    // run past the expected number, and the wait for equality would then fail.
    const int reads = play.historyReads();
    Api::instance().retry();
    ASSERT_TRUE(waitUntil([&] { return play.historyReads() == reads + 1; }));
    // Marked offline first, because the reload belongs to the return and not to being online.
    Api::instance()._markOffline(std::nullopt);
    Api::instance()._markOnline();
    ASSERT_TRUE(waitUntil([&] { return play.historyReads() == reads + 2; }));
    s.didChangeAppLifecycleState(AppLifecycle::State::resumed);
    ASSERT_TRUE(waitUntil([&] { return play.historyReads() == reads + 3; }));
}

TEST_F(ChatHistoryTest, GoingOfflineKeepsTheLastExchangeAndTheReturnReloadsOnce)
{
    play.histories["main"] = QJsonArray { msg("user", "hi", "1"), msg("assistant", "hello", "2") };
    auto& s = makeState();
    s.start();
    ASSERT_TRUE(waitUntil([&] { return !s.loading(); }));
    s.setComposerText("q2");
    await(s.send());
    ASSERT_TRUE(waitUntil([&] { return contents().contains("Done."); }));
    const QStringList shown = contents();

    // The read fails and the disk copy is the page from before the exchange: the screen keeps it.
    play.down = true;
    await(s.load());
    ASSERT_TRUE(waitUntil([] { return Api::instance().offline().has_value(); }));
    EXPECT_EQ(contents(), shown);

    // Back after a long outage: the back-online reload and the retry notifier read the page once.
    const int reads = play.historyReads();
    // Moves the app's clock a minute ahead, only for the moment in which the return is handled, so
    // the outage looks long without the test waiting for it.
    appclock::set([] { return QDateTime::currentDateTime().addSecs(60); });
    play.down = false;
    Api::instance()._markOnline();
    appclock::set({});
    ASSERT_TRUE(waitUntil([&] { return play.historyReads() == reads + 1; }));
    // The first wait ends at the first read; this one gives a second read time to show up.
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(play.historyReads(), reads + 1);
    EXPECT_EQ(contents(), (QStringList { "hi", "hello", "q2", "Done." }));
}

TEST_F(ChatHistoryTest, AChatReopenedOfflineNeverShowsACopyOlderThanItsRows)
{
    play.histories["main"] = QJsonArray { msg("user", "hi", "1"), msg("assistant", "hello", "2") };
    play.histories["c2"] = QJsonArray { msg("user", "elsewhere", "1") };
    // True once the latest history request carried the `all` parameter, which tells the reload
    // with hidden rows from the plain one before it.
    const auto lastReadShowsAll = [&] {
        const QList<Request> reads = server.requests("/api/history");
        return !reads.isEmpty() && reads.last().hasQueryItem("all");
    };
    auto& s = makeState();
    await(s.load()); // the disk copy: the first two rows
    // A quarter of an hour later the hidden rows are shown, so no read is kept on disk any more; then
    // an exchange, and a message typed once the service has stopped.
    appclock::set([] { return QDateTime::currentDateTime().addSecs(900); });
    s.setShowAll(true);
    ASSERT_TRUE(waitUntil([&] { return lastReadShowsAll() && !s.flushing(); }));
    s.setComposerText("q2");
    await(s.send());
    ASSERT_TRUE(waitUntil([&] { return contents().contains("Done.") && !s.flushing() && !s.sending(); }));
    play.down = true;
    // Typed with the service down, so it stays in the outbox and shows as a queued row after the
    // exchange.
    s.setComposerText("q3");
    await(s.send());
    ASSERT_TRUE(waitUntil([&] { return !s.flushing() && !s.sending() && roles().last() == "queued"; }));
    // The stored copy has only the first two of these five rows. Showing that copy would lose the
    // exchange.
    const QStringList shown { "hi", "hello", "q2", "Done.", "q3" };
    ASSERT_EQ(contents(), shown);

    struct Case {
        const char* name;
        QStringList via; // the chats switched to, the last being the main chat
    };
    const Case cases[] = {
        { "reopened from the chats list", { "main" } },
        { "back from another chat", { "c2", "main" } },
    };
    // Both cases run on the same state with the service still down, so the rows cannot come from a
    // fresh read. The second case also passes through c2, which has never been read here.
    for (const Case& c : cases) {
        for (const QString& chat : c.via)
            await(s.switchChat(chat, QString()));
        EXPECT_TRUE(waitUntil([&] { return !s.loading() && !s.flushing() && contents() == shown; })) << c.name;
        EXPECT_EQ(contents(), shown) << c.name;
        EXPECT_EQ(roles().last(), "queued") << c.name;
    }
    appclock::set({});
}

TEST_F(ChatHistoryTest, AStateDestroyedMidReadIsLeftAlone)
{
    play.holdHistory = [](const Request&) { return true; };
    auto& s = makeState();
    s.load();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    state.reset();
    // The late page says "pending", which would make a living state start polling. A single
    // request in total therefore shows that it was not acted on.
    ASSERT_TRUE(server.release(
        Reply::json(page(QJsonArray { msg("user", "late", "1") }, QJsonObject { { "pending", true } }))));
    waitUntil([] { return false; }, 100);
    // The late page reached a state that is gone: survival is the point, and no later read was started by it.
    EXPECT_EQ(server.requests("/api/history").size(), 1);
}

} // namespace
