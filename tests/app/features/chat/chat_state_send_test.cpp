/*
 * Tests how a chat screen sends messages: text goes from the composer into the persistent outbox,
 * a flush posts it to a scripted server, and the answer decides whether it is shown, logged, kept
 * for a retry or dropped. The scripted server records what it took, by message id, so tests can
 * check both the screen's rows and what arrived. The outbox, the API client, the voice and the
 * timings are shared beyond one screen, so cases clear or reset what they leave behind. Handlers
 * are set before the send or flush they answer, and held replies must be released.
 */
#include "app/features/chat/chat_play.h"
#include "features/chat/current_chat.h"

#include "chat_voice.h"
#include "features/chat/chats.h"
#include "l10n/l10n.h"
#include "platform/host_channel.h"
#include "prefs.h"

#include <kit/method_channel.h>

using namespace chattest;
using namespace std::chrono_literals;

namespace {

// Fixture on top of the shared chat base. One screen lives at a time in the base's `state`; a
// reference obtained from it must not be used after `state.reset()`.
class ChatSendTest : public ChatTestBase {
protected:
    // A state showing `chat`, its first page read.
    ChatScreenState& shown(const QString& chat = QStringLiteral("main"), const QString& title = {})
    {
        auto& s = makeState();
        // The main chat is the one a plain load opens; any other has to be switched to, which is
        // also how its title is handed over.
        if (chat == QLatin1String("main"))
            await(s.load());
        else
            await(s.switchChat(chat, title));
        return s;
    }
    // Needs a live screen, since it reads `state`. Both halves matter: the outbox can be empty
    // while the flush is still finishing its work on the rows. A refused message that was dropped
    // also satisfies it, so tests check the outcome separately.
    bool delivered() const { return Outbox::instance().size() == 0 && !state->flushing(); }
};

TEST_F(ChatSendTest, OnlyRealContentIsQueuedAndOnce)
{
    auto& s = shown();
    // Whitespace alone counts as no content when nothing is attached: no request is made and
    // nothing is stored.
    s.setComposerText("  \n\t ");
    await(s.send());
    EXPECT_TRUE(server.requests("/api/chat").isEmpty());
    EXPECT_TRUE(outbox().isEmpty());

    // Holding the answer keeps the first delivery open, so a duplicate from the second press would
    // still be visible in the outbox.
    play.answer = [](const Request&) { return ChatPlay::Answer::hold; };
    s.setComposerText("hello");
    s.send();
    s.send(); // pressed again before the first is queued
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    // The message stays in the outbox until its answer arrives, so one entry here means the second
    // press added nothing.
    EXPECT_EQ(outbox().size(), 1);
    server.release(Reply::json(QJsonObject { { "reply", "hi" } }));
    ASSERT_TRUE(waitUntil([&] { return delivered(); }));
    // Without a handler the server falls back to its ordinary reply, which the attachment half
    // below relies on.
    play.answer = nullptr;

    const Attachment file = stored("0123456789abcdef0123456789abcdef.pdf");
    s.setAttachments({ file });
    // Blank text is allowed once a file is attached; it is sent as an empty string, not as the
    // spaces typed.
    s.setComposerText("   ");
    await(s.send());
    ASSERT_TRUE(waitUntil([&] { return delivered(); }));
    const QJsonObject body = server.requests("/api/chat").last().json();
    EXPECT_EQ(body.value("text").toString(), "");
    EXPECT_EQ(
        body.value("attachments").toArray(), (QJsonArray { QJsonObject { { "id", file.id }, { "name", "doc.pdf" } } }));
    // The upload is known by the file id without its extension, while the message itself carries
    // the full id.
    EXPECT_EQ(play.uploadsDone, QStringList { "0123456789abcdef0123456789abcdef" });
    EXPECT_TRUE(s.attachments().isEmpty());
}

TEST_F(ChatSendTest, FirstMessageTitlesAnUntitledChat)
{
    // The pair makes a cut by UTF-16 units observable: a title limit falling between the two units
    // would leave half a character.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        const char* name;
        QString chat;
        QString title;
        QString text;
        QString expected;
    };
    // Titles join runs of whitespace into one space, trim the ends and stop at 80 units. In the
    // pair case 79 letters plus the emoji make 81 units, so a cut at 80 would split the emoji and
    // the title ends at 79 instead. The main chat stays untitled, and an existing title is not
    // replaced.
    const Case cases[] = {
        { "blanks and a line break", "c1", "", "  hello \n  world ", "hello world" },
        { "long", "c2", "", QString(100, 'a'), QString(80, 'a') },
        { "never inside a pair", "c3", "", QString(79, 'a') + emoji + "tail", QString(79, 'a') },
        { "main", "main", "", "hello", "" },
        { "already titled", "c4", "Trip", "hello", "Trip" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& s = shown(c.chat, c.title);
        s.setComposerText(c.text);
        await(s.send());
        // Checked before delivery is awaited: the title comes from queueing the message, not from
        // the server's answer.
        EXPECT_EQ(s.chatTitle(), c.expected);
        ASSERT_TRUE(waitUntil([&] { return delivered(); }));
        if (c.chat != "main")
            EXPECT_EQ(await(CurrentChat::read()), std::make_pair(c.chat, c.expected));
        // Ends this screen so the next case starts from its own chat and title.
        state.reset();
    }
}

TEST_F(ChatSendTest, EveryAnswerEndsItsDeliveryInOneOfTheOutcomes)
{
    // One message a case, on a fresh screen; a kept message waits for a retry that does not come here.
    ChatScreenState::Timing slow;
    // Far longer than any wait in the test, so an armed retry can be observed without firing and
    // changing the result.
    slow.retry = 60s;
    ChatScreenState::setTiming(slow);
    const auto texts = t();
    struct Case {
        const char* name;
        ChatPlay::Answer answer;
        bool alreadyTaken; // the server has it from an earlier attempt and answers "duplicate"
        qsizetype left; // messages still in the outbox
        std::optional<int> sendStatus; // of the one left
        bool retryArmed;
        QString lastRole; // the last row once the delivery has ended
        QString lastText;
    };
    // The prefix of each name is the outcome. Shown adds the reply at once, logged leaves the
    // user's row to the history, kept leaves the message queued with its status and an armed
    // retry, and dropped removes it and leaves an error row.
    const Case cases[] = {
        { "shown: a reply", ChatPlay::Answer::reply, false, 0, {}, false, "assistant", "Done." },
        { "logged: a reply still being written", ChatPlay::Answer::pending, false, 0, {}, false, "user", "question" },
        { "logged: a repeat the server knows", ChatPlay::Answer::reply, true, 0, {}, false, "user", "question" },
        { "kept: a busy server", ChatPlay::Answer::fail503, false, 1, 503, true, "queued", "question" },
        { "dropped: a refused message", ChatPlay::Answer::badRequest, false, 0, {}, false, "error",
            texts->chatFailed("too long") },
        { "dropped: a lost attachment of a message without any", ChatPlay::Answer::unknownAttachment, false, 0, {},
            false, "error", texts->chatFailed("unknown attachment") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's memory is cleared per case; otherwise rows or ids from an earlier case
        // would alter the last row that is compared.
        play.histories.clear();
        play.pending.clear();
        play.taken.clear();
        const ChatPlay::Answer answer = c.answer;
        play.answer = [answer](const Request&) { return answer; };
        auto& s = shown();
        const QString cid = Queued::newCid();
        // An earlier attempt that succeeded is imitated by putting the same id in both places:
        // among the taken ids, so the post is answered as a duplicate, and in the history, so the
        // reload finds the row.
        if (c.alreadyTaken) {
            play.taken << cid;
            play.histories["main"] = QJsonArray { msg("user", "question", "1", cid) };
        }
        queue("question", "main", {}, cid);
        await(s._flushOutbox());
        // The end of the flush is not enough, because a logged message appears only after the
        // history is read again. The emptiness check comes first so that `last()` is not called on
        // an empty list.
        ASSERT_TRUE(waitUntil([&] {
            return !s.flushing() && !s.loading() && !s.messages().isEmpty() && s.messages().last().role == c.lastRole;
        })) << roles().join(',').toStdString();
        EXPECT_EQ(s.messages().last().content, c.lastText);
        EXPECT_EQ(s.retryArmed(), c.retryArmed);
        const QList<Queued> left = outbox();
        ASSERT_EQ(left.size(), c.left);
        if (!left.isEmpty())
            EXPECT_EQ(left.first().sendStatus, c.sendStatus);
        // The screen goes first, then the kept message is removed from the shared outbox; left
        // there, it would be delivered during the next case.
        state.reset();
        for (const Queued& q : left)
            await(Outbox::remove(q.cid));
    }
}

TEST_F(ChatSendTest, ReplyShowsBelowTheMessageAndTypingMeanwhileStays)
{
    play.answer = [](const Request&) { return ChatPlay::Answer::hold; };
    auto& s = shown();
    QSignalSpy toasts(&s, &ChatScreenState::toast);
    s.setComposerText("first");
    // Not awaited on purpose: the draft below has to be typed while queueing is still under way.
    s.send();
    s.setComposerText("second draft"); // typed while the message is being queued
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    // Queueing takes only the text it was given, so clearing the composer must not wipe what was
    // typed since.
    EXPECT_EQ(s.composerText(), "second draft");
    EXPECT_TRUE(s.sending());
    // While its request is open the row already reads as a user message, not as a queued one.
    EXPECT_EQ(roles(), QStringList { "user" });
    server.release(Reply::json(QJsonObject { { "reply", "an answer" } }));
    ASSERT_TRUE(waitUntil([&] { return delivered(); }));
    EXPECT_FALSE(s.sending());
    EXPECT_EQ(contents().mid(0, 2), (QStringList { "first", "an answer" }));
    EXPECT_EQ(toasts.size(), 0);
}

TEST_F(ChatSendTest, AnotherChatsMessageIsDeliveredWithoutTouchingTheShownChat)
{
    play.histories["main"] = QJsonArray { msg("user", "main row", "1") };
    auto& s = shown();
    // Puts the message straight into the outbox for a chat that is not on screen, bypassing the
    // composer.
    queue("for c2", "c2");
    QSignalSpy changes(&s, &ChatScreenState::changed);
    await(s._flushOutbox());
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(contents(), QStringList { "main row" });
    EXPECT_EQ(play.taken.size(), 1);
    EXPECT_EQ(play.histories["c2"].size(), 2); // the reply went to c2, not to the screen
    // The single read is the one made when the screen was first shown.
    EXPECT_EQ(play.historyReads(), 1); // logged for another chat: no reload of main
}

TEST_F(ChatSendTest, PendingReplyLeavesTheOutboxAndIsPolledUntilListed)
{
    play.answer = [](const Request&) { return ChatPlay::Answer::pending; };
    auto& s = shown();
    s.setComposerText("think hard");
    await(s.send());
    ASSERT_TRUE(waitUntil([&] { return s.replyPending(); }));
    EXPECT_TRUE(outbox().isEmpty());
    // One read belongs to the initial load, so four prove that polling repeats while the reply is
    // unfinished.
    ASSERT_TRUE(waitUntil([&] { return play.historyReads() >= 4; }));
    play.finishPending("main", "thought");
    ASSERT_TRUE(waitUntil([&] { return !s.replyPending(); }));
    EXPECT_EQ(contents(), (QStringList { "think hard", "thought" }));
    EXPECT_EQ(roles(), (QStringList { "user", "assistant" }));
}

TEST_F(ChatSendTest, AReplyReloadsSettingsAndModelAndSyncsFocusOnlyWithTheExperiment)
{
    server.on("GET", "/api/settings").reply(Reply::json(QJsonObject { { "current", QJsonObject {} } }));
    const struct {
        const char* name;
        QJsonValue expFocus;
        bool syncs;
    } cases[] = {
        { "on", true, true },
        { "as text", "true", false },
        { "off", false, false },
        { "missing", QJsonValue::Undefined, false },
    };
    // Only a JSON `true` turns the sync on. The text "true" does not, and for the undefined case
    // the key is left out altogether.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject current;
        if (!c.expFocus.isUndefined())
            current.insert("exp_focus", c.expFocus);
        AppPrefs::instance().setState(QJsonObject { { "current", current } });
        int models = 0;
        int syncs = 0;
        ChatHooks hooks;
        hooks.loadModel = [&models] { ++models; };
        hooks.focusSync = [&syncs] { ++syncs; };
        auto& s = makeState(std::move(hooks));
        await(s.load());
        // Opening the screen may load the model and settings as well, so both baselines are taken
        // after the load and only the reply's effect is counted.
        const int modelsBefore = models;
        const qsizetype settingsBefore = server.requests("/api/settings").size();
        s.setComposerText(QStringLiteral("hi"));
        await(s.send());
        ASSERT_TRUE(waitUntil([&] { return delivered(); }));
        EXPECT_EQ(models, modelsBefore + 1);
        // Compared with the total, not a difference, so a sync caused by merely loading would fail
        // here too.
        EXPECT_EQ(syncs, c.syncs ? 1 : 0);
        // The settings request may go out after the outbox is already empty, hence the wait.
        EXPECT_TRUE(waitUntil([&] { return server.requests("/api/settings").size() > settingsBefore; }));
        state.reset();
    }
}

TEST_F(ChatSendTest, TemporaryFailureKeepsTheMessageAndRetriesLater)
{
    int attempts = 0;
    // The counter is captured by reference, so resetting it to zero makes the next message fail
    // once again before it succeeds.
    play.answer
        = [&attempts](const Request&) { return ++attempts == 1 ? ChatPlay::Answer::fail503 : ChatPlay::Answer::reply; };
    ChatScreenState::Timing slow;
    // Long enough to inspect the queued row between the failure and the timer, short enough for
    // the retry to come within the wait below.
    slow.retry = 400ms;
    ChatScreenState::setTiming(slow);
    auto& s = shown();
    s.setComposerText("hi");
    await(s.send());
    ASSERT_TRUE(waitUntil([&] { return s.retryArmed(); }));
    ASSERT_EQ(roles(), QStringList { "queued" });
    EXPECT_EQ(s.messages().first().sendStatus, 503);
    EXPECT_EQ(outbox().first().sendStatus, 503);
    ASSERT_TRUE(waitUntil([&] { return delivered(); }, 3000)); // the timer's retry
    EXPECT_EQ(attempts, 2);

    // The row's retry does not wait for the timer.
    attempts = 0;
    // With the timer a minute away, a delivery within three seconds can only come from the
    // explicit retry.
    slow.retry = 60s;
    ChatScreenState::setTiming(slow);
    auto& t = shown();
    t.setComposerText("again");
    await(t.send());
    ASSERT_TRUE(waitUntil([&] { return t.retryArmed(); }));
    t._retryOutbox();
    ASSERT_TRUE(waitUntil([&] { return delivered(); }, 3000));
    EXPECT_EQ(attempts, 2);
}

TEST_F(ChatSendTest, AKeptMessageGoesAtOnceWhenTheServiceReturnsOrTheStripRetries)
{
    // Starts from the current timing and changes just the two probe steps, so the other values
    // stay as they were.
    Api::Timing timing = Api::instance().timing();
    timing.reprobeFirst = 40ms;
    timing.reprobeLongest = 160ms;
    Api::instance().setTiming(timing);
    ChatScreenState::Timing slow;
    slow.retry = 60s;
    ChatScreenState::setTiming(slow);
    for (const bool strip : { false, true }) {
        SCOPED_TRACE(strip ? "the strip's retry" : "the service returns");
        play.taken.clear();
        play.takenTexts.clear();
        bool failing = true;
        // `failing` is read at each request, so flipping it below changes the next answer. The
        // handler refers to a variable of this iteration and is therefore cleared before the
        // iteration ends.
        play.answer = [&failing, strip](const Request&) {
            return !failing ? ChatPlay::Answer::reply : strip ? ChatPlay::Answer::fail503 : ChatPlay::Answer::drop;
        };
        // Started as the screen starts it: it follows the connection and the strip's retry.
        auto& s = makeState();
        s.start();
        ASSERT_TRUE(waitUntil([&] { return !s.loading(); }));
        if (!strip)
            play.down = true;
        s.setComposerText(strip ? "tapped" : "returned");
        await(s.send());
        ASSERT_TRUE(waitUntil([&] { return s.retryArmed(); }));
        // The client must have noticed the outage first; otherwise there would be no return to
        // service for the screen to react to.
        if (!strip)
            ASSERT_TRUE(waitUntil([] { return Api::instance().offline().has_value(); }));
        failing = false;
        if (strip)
            Api::instance().retry();
        else
            play.down = false;
        ASSERT_TRUE(waitUntil([&] { return delivered(); }, 3000));
        // One exact entry shows that the message was taken, and not a second time by a competing
        // retry.
        EXPECT_EQ(play.takenTexts, QStringList { strip ? "tapped" : "returned" });
        play.answer = nullptr;
    }
}

TEST_F(ChatSendTest, StartedOfflineQueuedMessagesGoOutOnceTheServiceIsBack)
{
    Api::Timing timing = Api::instance().timing();
    timing.reprobeFirst = 40ms;
    timing.reprobeLongest = 160ms;
    Api::instance().setTiming(timing);
    // Down before the screen starts, so even its first load fails and the outbox has to wait for
    // the probe.
    play.down = true;
    queue("one");
    queue("two");
    auto& s = makeState();
    s.start();
    ASSERT_TRUE(waitUntil([] { return Api::instance().offline().has_value(); }));

    // Down for a while: the probe keeps asking, on a growing step.
    const auto probes = [this] { return server.requests("/_native/auth-methods").size(); };
    ASSERT_TRUE(waitUntil([&] { return probes() >= 4; }, 3000));
    const qsizetype before = probes();
    // The condition is never met, so this simply runs the event loop for 480 ms.
    waitUntil([] { return false; }, 480);
    // At 160 ms apart, 480 ms holds about three probes, or six if each is resent once; at 40 ms
    // there would be about twelve. Eight separates the two with some slack.
    EXPECT_LE(probes() - before, 8); // 160 ms apart by now (Qt may resend once), not 40
    EXPECT_TRUE(play.taken.isEmpty());

    // Back: both go out within about one step, in order, without a tap.
    play.down = false;
    ASSERT_TRUE(waitUntil([&] { return delivered() && play.takenTexts.size() == 2; }, 1500));
    EXPECT_EQ(play.takenTexts, (QStringList { "one", "two" }));
    EXPECT_FALSE(Api::instance().offline());

    // Online again: the probing stops.
    const qsizetype after = probes();
    // 400 ms is more than two of the longest steps, so probing that was still running would show
    // up.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(probes(), after);
}

TEST_F(ChatSendTest, UnknownAttachmentUploadsAgainOrDropsATextOnlyMessage)
{
    int attempts = 0;
    // Each half starts with the server not knowing the attachment. With a file the client can
    // upload again and repeat the post; with none there is nothing to repair, so a repeat would
    // get nowhere.
    play.answer = [&attempts](const Request&) {
        return ++attempts == 1 ? ChatPlay::Answer::unknownAttachment : ChatPlay::Answer::reply;
    };
    auto& s = shown();
    const Attachment file = stored("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.pdf");
    s.setAttachments({ file });
    s.setComposerText("see file");
    await(s.send());
    ASSERT_TRUE(waitUntil([&] { return delivered(); }, 3000));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(play.uploadsDone.size(), 2); // uploaded again after the server lost it

    attempts = 0;
    s.setComposerText("no file");
    await(s.send());
    ASSERT_TRUE(waitUntil([&] { return delivered(); }));
    // One attempt only: the message was dropped, not retried, although a second post would have
    // been answered with a reply.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(s.messages().last().role, "error");
    EXPECT_EQ(s.messages().last().content, t()->chatFailed("unknown attachment"));
}

TEST_F(ChatSendTest, AMessageWhoseCopyIsGoneIsDroppedAndDoesNotBlockTheRest)
{
    auto& s = shown();
    // Neither attachment is stored first, so no local copy exists to upload. The second id also
    // contains a path, and it must end the same way: an error row and no upload.
    queue("lost file", "main", { Attachment { "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.png", "p.png", "image", false } });
    queue("unsafe id", "main", { Attachment { "../outbox.png", "p.png", "image", false } });
    queue("after it", "main");
    await(s._flushOutbox());
    ASSERT_TRUE(waitUntil([&] { return delivered(); }));
    // Just the last message reaches the server; the two before it fail locally and let the queue
    // move on.
    EXPECT_EQ(play.taken.size(), 1);
    EXPECT_EQ(server.requests("/api/chat").last().json().value("text").toString(), "after it");
    int errors = 0;
    for (const ChatMessage& m : s.messages())
        if (m.error()) {
            ++errors;
            // An empty detail leaves the fixed wording of the error, so the check does not depend
            // on the reason appended to it.
            EXPECT_TRUE(m.content.startsWith(t()->chatAttachFailed("").trimmed())) << m.content.toStdString();
        }
    EXPECT_EQ(errors, 2);
    EXPECT_TRUE(server.requests("/api/upload").isEmpty());
}

TEST_F(ChatSendTest, AKeptDeliveryHoldsBackEveryLaterMessage)
{
    QString failing;
    // Answers by message text, not by attempt number, so the outcome does not depend on the order
    // of the posts.
    play.answer = [&failing](const Request& r) {
        return r.json().value("text").toString() == failing ? ChatPlay::Answer::fail503 : ChatPlay::Answer::reply;
    };
    ChatScreenState::Timing slow;
    slow.retry = 60s;
    ChatScreenState::setTiming(slow);
    auto& s = shown();
    failing = "first";
    // The three belong to different chats, which shows that the order is kept across the whole
    // outbox and not per chat.
    queue("first", "c2");
    queue("second", "main");
    queue("third", "c3");
    await(s._flushOutbox());
    EXPECT_TRUE(s.retryArmed());
    EXPECT_TRUE(play.taken.isEmpty());
    // The later two were not even attempted; going past a kept message would deliver them out of
    // order.
    EXPECT_EQ(outbox().size(), 3);
    await(s.load()); // a reload starts no flush while the retry is armed
    EXPECT_EQ(server.requests("/api/chat").size(), 1);

    // Failed for good: it leaves and the rest follow in order.
    play.answer = [](const Request& r) {
        return r.json().value("text").toString() == "first" ? ChatPlay::Answer::badRequest : ChatPlay::Answer::reply;
    };
    s._retryOutbox();
    ASSERT_TRUE(waitUntil([&] { return delivered(); }));
    // Two, not three: the refused message left the outbox without being taken.
    EXPECT_EQ(play.taken.size(), 2);
    // Posts 0 and 1 are the two attempts at "first", the 503 and then the refusal, so the rest
    // begin at index 2.
    EXPECT_EQ(server.requests("/api/chat").at(2).json().value("text").toString(), "second");
    EXPECT_EQ(server.requests("/api/chat").at(3).json().value("text").toString(), "third");
}

TEST_F(ChatSendTest, SwitchingWhileAReplyIsAwaitedLogsTheMessage)
{
    play.answer = [](const Request&) { return ChatPlay::Answer::hold; };
    auto& s = shown();
    s.setComposerText("question");
    s.send();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    EXPECT_TRUE(s.sending());
    await(s.switchChat("c2", ""));
    // The sending state belongs to the shown chat, so it is off after the switch even though the
    // request for the other chat is still open.
    EXPECT_FALSE(s.sending());
    server.release(Reply::json(QJsonObject { { "reply", "answer for main" } }));
    ASSERT_TRUE(waitUntil([&] { return delivered(); }));
    // The late reply still ends the delivery, but it must not appear among the rows of the chat
    // now shown.
    EXPECT_FALSE(contents().contains("answer for main"));
    EXPECT_EQ(s.chat(), "c2");
}

TEST_F(ChatSendTest, AScreenEndingMidDeliveryKeepsTheMessageAndItIsTakenOnce)
{
    play.answer = [](const Request&) { return ChatPlay::Answer::hold; };
    auto& s = shown();
    s.setComposerText("survive");
    s.send();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    // Read before the screen ends; the outbox outlives the screen, and this id links the two
    // attempts.
    const QString cid = outbox().first().cid;
    state.reset();
    // The server took it, but its answer reaches nobody.
    play.taken << cid;
    server.release(Reply::json(QJsonObject { { "reply", "lost" } }));
    // Gives the late answer time to be handled, so the check below would catch it removing the
    // message with no screen left.
    waitUntil([] { return false; }, 50);
    ASSERT_EQ(outbox().size(), 1);

    play.answer = nullptr;
    shown(); // the next start delivers it again; the server knows it by its cid
    ASSERT_TRUE(waitUntil([&] { return delivered(); }));
    // Two posts with the same id but one entry among the taken: repeating is harmless because the
    // server recognises the id.
    EXPECT_EQ(play.posts.value(cid), 2);
    EXPECT_EQ(play.taken, QStringList { cid });
}

TEST_F(ChatSendTest, RepliesAreSpokenOnlyWhenReadingAloudIsOn)
{
    QVariantList spoken;
    kit::MethodChannel alarm(QStringLiteral("brisko/alarm"), vault.host);
    // Stands in for the host's side of the channel. It records only the spoken texts but answers
    // each call with success, so the voice is not left waiting for a result.
    alarm.setMethodCallHandler([&spoken](const kit::MethodCall& call, kit::MethodResultPtr result) {
        if (call.method == QLatin1String("speak"))
            spoken << call.arguments;
        result->success();
    });
    // Connects the app's side to the same pair of messengers, so calls made by the app reach the
    // handler above.
    HostChannel::setMessenger(vault.app);
    auto& s = shown();
    play.replyText = "first answer";
    queue("quiet", "main");
    await(s._flushOutbox());
    ChatVoice::instance().setEnabledValue(true);
    play.replyText = "second answer";
    queue("aloud", "main");
    await(s._flushOutbox());
    // Waits for speaking to finish as well, so the count below is taken once the voice is idle.
    ASSERT_TRUE(waitUntil([&] { return !spoken.isEmpty() && !ChatVoice::instance().speaking(); }));
    // Exactly one, although two replies came: the first arrived while reading aloud was off and is
    // not caught up on later.
    ASSERT_EQ(spoken.size(), 1);
    const QVariantMap args = spoken.first().toMap();
    EXPECT_EQ(args.value("text").toString(), "second answer");
    EXPECT_EQ(args.value("lang").toString(), "ru");
    EXPECT_EQ(args.value("volume").toDouble(), 1.0);
    // The voice and the channel are shared by the whole process; both are put back so later tests
    // do not speak into this test's messengers.
    ChatVoice::instance().resetForTesting();
    HostChannel::setMessenger(nullptr);
}

TEST_F(ChatSendTest, AReplyWhileScrolledAwayCountsAsUnread)
{
    auto& s = shown();
    // Moves the view away from the newest row before the reply comes; only then does a reply count
    // as unread instead of pulling the view down.
    s._onScroll(900.0, 100000);
    // Attached after the scroll, so only signals caused by the delivery are counted.
    QSignalSpy toNewest(&s, &ChatScreenState::scrollToNewest);
    queue("question", "main");
    await(s._flushOutbox());
    EXPECT_EQ(s.unread(), 1);
    // Leaves time for a scroll request that is sent late, which an immediate check would miss.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(toNewest.size(), 0);
}

TEST_F(ChatSendTest, AFailedOutboxWriteKeepsTheComposer)
{
    // The offline folder is a file: nothing can be written there.
    QDir().mkpath(home.path() + "/support");
    // A folder already at this path would keep the file from being opened, so it is removed first.
    QDir(home.path() + "/support/offline").removeRecursively();
    QFile blocker(home.path() + "/support/offline");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto& s = makeState();
    QSignalSpy toasts(&s, &ChatScreenState::toast);
    s.setComposerText("keep me");
    await(s.send());
    EXPECT_EQ(toasts.size(), 1);
    // The composer is cleared only after the outbox has stored the message; on a failed write the
    // text is still there to send again, and one toast reports the failure.
    EXPECT_EQ(s.composerText(), "keep me");
    // The flag must be released on failure too, or it would go on marking a send as under way.
    EXPECT_FALSE(s.queueing());
    EXPECT_TRUE(s.messages().isEmpty());
}

} // namespace
