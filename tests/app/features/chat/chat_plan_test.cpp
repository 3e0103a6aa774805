// Plan receipts as the chat's delivery takes them: the readings around a reply, a late or stale
// second reading, and the receipt's two actions against the plan edit.
#include "app/features/chat/chat_play.h"
#include "base/clock.h"

#include "base/async.h"
#include "calendar.h"
#include "features/journal/plan_change.h"
#include "l10n/l10n.h"
#include "nav.h"

using namespace chattest;
using namespace std::chrono_literals;

// Builds changes that `between` would never give, to see the undo refuse them.
struct PlanChangeTestAccess {
    // Passes the pair straight to the constructor, so a test can hold a change whose two sides do
    // not pass as a proper move.
    static PlanChange make(QJsonObject before, QJsonObject after) { return PlanChange(before, after); }
};

namespace {

// One gym block dated today. The times stand twice, on the block and inside `plan_edit`, and the
// undo test shows both sides being used: the edit it sends names the new block's key and carries
// the old block's times. Different keys before and after let a test tell which block an edit or a
// focus request points at.
QJsonObject block(const QString& start, const QString& end, const QString& key)
{
    const QString day = CalendarClock::instance().now().date().toString(Qt::ISODate);
    return QJsonObject { { "title", "Gym" }, { "start", start }, { "end", end }, { "date", day },
        { "plan_edit",
            QJsonObject { { "day", day }, { "index", 2 }, { "item_key", key }, { "start", start }, { "end", end } } } };
}

// Wraps one block as a one-day journal answer. The day is asked from the clock again here, so it
// matches the block's own date only while the clock stays on the same day between the two calls.
QJsonObject reading(const QJsonObject& gym)
{
    const QString day = CalendarClock::instance().now().date().toString(Qt::ISODate);
    return QJsonObject { { "days", QJsonArray { QJsonObject { { "date", day }, { "blocks", QJsonArray { gym } } } } } };
}

// The journal answers by count: read 0 gives the plan with the gym at 10:00, later reads give it
// at 11:30. A message that gets both of its readings therefore sees a move, and `holdAt` leaves a
// chosen reading hanging until the test releases it.
class ChatPlanTest : public ChatTestBase {
protected:
    void SetUp() override
    {
        ChatTestBase::SetUp();
        setTextLanguage(QStringLiteral("en"));
        // Midday, so neither reading crosses midnight.
        appclock::set([] { return QDateTime(QDate(2026, 5, 4), QTime(12, 0)); });
        before = reading(block("10:00", "11:00", "k1"));
        after = reading(block("11:30", "12:30", "k2"));
        // The count goes up even when the read is held, so a held read still uses its number. With
        // `holdAt = { 1 }` read 0 answers `before`, read 1 waits, and read 2 answers `after`.
        server.on("GET", "/api/journal").handle([this](const testsupport::Request&) {
            const int n = journalReads++;
            if (holdAt.contains(n))
                return Reply::hold();
            return Reply::json(n == 0 ? before : after);
        });
    }
    void TearDown() override
    {
        // Each release answers one held request and the loop ends when none is left. This runs
        // before the base teardown destroys the state and closes the fixture down.
        while (server.release(Reply::json(after))) { }
        // Both requests outlive the test, so a tab or a block asked for here would otherwise still
        // be standing when the next test starts.
        tabRequest().setValue(std::nullopt);
        planFocusRequest().setValue(std::nullopt);
        appclock::set({});
        setTextLanguage(QStringLiteral("ru"));
        ChatTestBase::TearDown();
    }

    // A state wired as the chat screen wires it.
    ChatScreenState& planState()
    {
        // The hooks have to exist before the state they call. They share this box, which is filled
        // once the state is made, and the QPointer in it turns null when the state is destroyed,
        // so a hook that fires too early or too late does nothing.
        auto self = std::make_shared<QPointer<ChatScreenState>>();
        ChatHooks hooks;
        hooks.readPlan = [] { return ChatScreenState::_readPlan(); };
        hooks.readPlanChange = [self](QJsonObject first, quint64 reply) {
            if (*self)
                detach((*self)->_readPlanChange(std::move(first), reply), "test");
        };
        auto& s = makeState(std::move(hooks));
        *self = &s;
        await(s.load());
        return s;
    }

    // Returns once this message has been posted and the outbox is idle. The receipt may come
    // later, since the second reading starts after the reply, so callers wait for it on their own.
    // A failed ASSERT in here leaves only this helper, not the test that called it.
    void sendAndWait(ChatScreenState& s, const QString& text)
    {
        // Counted before sending, so the POST of an earlier message cannot satisfy the wait below.
        const qsizetype posts = server.requests("/api/chat").size();
        s.setComposerText(text);
        await(s.send());
        ASSERT_TRUE(waitUntil([&] { return server.requests("/api/chat").size() > posts && !s.flushing(); }));
    }

    // The first receipt in row order, or null when no row carries one.
    std::shared_ptr<PlanChange> receipt() const
    {
        for (const ChatMessage& m : state->messages())
            if (m.planChange)
                return m.planChange;
        return nullptr;
    }
    // The newest row, which is the assistant's reply only while nothing has been added after it.
    // There must be at least one row.
    const ChatMessage& reply() const { return state->messages().last(); }
    // Gives something that should not happen, such as a stray receipt or a second request, 150 ms
    // to show itself before a test checks that it is absent.
    void settle()
    {
        waitUntil([] { return false; }, 150);
    }

    // The plan before the first message and after every reply.
    QJsonObject before;
    QJsonObject after;
    QSet<int> holdAt; // journal reads (from 0) that wait for FixtureServer::release
    int journalReads = 0;
};

TEST_F(ChatPlanTest, AReplyThatMovedOneBlockGetsItsReceipt)
{
    auto& s = planState();
    sendAndWait(s, "move the gym");
    ASSERT_TRUE(waitUntil([&] { return receipt() != nullptr; }));
    EXPECT_EQ(reply().role, "assistant");
    EXPECT_TRUE(reply().planChange);
    EXPECT_EQ(receipt()->oldTime(), "10:00");
    EXPECT_EQ(receipt()->newTime(), "11:30");
    const QList<testsupport::Request> reads = server.requests("/api/journal");
    ASSERT_EQ(reads.size(), 2);
    // The first reading goes out before the message, the second after its reply.
    EXPECT_EQ(reads.first().queryValue("days"), "1");
    EXPECT_EQ(reads.first().queryValue("calendar"), "1");
}

// Three ways for the pair of readings to fall apart. Each scene builds a new state but shares the
// server and its counters with the others.
TEST_F(ChatPlanTest, NoReceiptWithoutBothReadingsOfTheSameReply)
{
    // Starts from the current timing, so the short poll and retry intervals from the base stay in
    // force.
    ChatScreenState::Timing timing = ChatScreenState::timing();
    timing.planRead = 200ms;
    ChatScreenState::setTiming(timing);

    {
        SCOPED_TRACE("the first reading is late");
        holdAt = { 0 };
        auto& s = planState();
        sendAndWait(s, "move the gym");
        EXPECT_EQ(reply().content, play.replyText);
        settle();
        EXPECT_FALSE(receipt());
        EXPECT_EQ(journalReads, 1); // no second reading without a first
        // Empties the held list, so `held() == 1` in the next scene can only mean that scene's own
        // reading.
        while (server.release(Reply::json(before))) { }
    }
    {
        SCOPED_TRACE("a newer message while the second reading is held");
        // Without this the scene's first reading would be answered with `after`, both readings
        // would agree, and no receipt would appear whatever the code did.
        journalReads = 0;
        holdAt = { 1 };
        // Long enough that the held reading does not run out of time by itself. The newer message
        // has to be what makes it stale.
        timing.planRead = 5s;
        ChatScreenState::setTiming(timing);
        auto& s = planState();
        sendAndWait(s, "move the gym");
        ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
        // The readings for this message are numbered 2 and up, so they show the same plan and give
        // no receipt of their own. One found below could only come from the released reading.
        sendAndWait(s, "thanks");
        ASSERT_TRUE(server.release(Reply::json(after)));
        settle();
        for (const ChatMessage& m : s.messages())
            EXPECT_FALSE(m.planChange) << m.content.toStdString();
    }
    {
        SCOPED_TRACE("a chat switch while the second reading is held, same rows after");
        journalReads = 0;
        holdAt = { 1 };
        auto& s = planState();
        sendAndWait(s, "move the gym");
        ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
        // The row count is the same after the round trip, so the late reading cannot be told apart
        // by the number of rows.
        const qsizetype rows = s.messages().size();
        await(s.switchChat("c2", "Other"));
        await(s.switchChat("main", ""));
        ASSERT_EQ(s.messages().size(), rows);
        ASSERT_TRUE(server.release(Reply::json(after)));
        settle();
        EXPECT_FALSE(receipt());
    }
}

TEST_F(ChatPlanTest, UndoPutsTheOldTimesBackOnce)
{
    auto& s = planState();
    sendAndWait(s, "move the gym");
    ASSERT_TRUE(waitUntil([&] { return receipt() != nullptr; }));
    // Keeps the change alive for both cases, since the row lets go of it once the undo succeeds.
    const std::shared_ptr<PlanChange> change = receipt();
    const quint64 row = reply().row;
    QSignalSpy toasts(&s, &ChatScreenState::toast);

    struct Case {
        const char* name;
        int status;
        bool undone;
        QString toast;
    };
    // The order matters: a refused undo leaves the receipt on the row for the next case, while a
    // successful one takes it away.
    const Case cases[] = {
        { "refused", 500, false, t()->workspaceUndoFailed() },
        { "done", 200, true, t()->workspaceMoveUndone() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        toasts.clear();
        server.on("POST", "/api/journal/plan/edit").reply(Reply::hold());
        const int changes = Api::instance().dataChanged();
        detach(s._undoPlan(change, row), "test");
        detach(s._undoPlan(change, row), "test"); // a second click while the first is in flight
        ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
        EXPECT_TRUE(reply().undoingPlan);
        // The second call gets time to send something, otherwise a count of one would prove
        // little.
        settle();
        ASSERT_EQ(server.requests("/api/journal/plan/edit").size(), 1);
        const QJsonObject body = server.requests("/api/journal/plan/edit").first().json();
        // Index and key are those of the block as it stands now (`k2`), while the times are the
        // old ones, 10:00 to 11:00.
        EXPECT_EQ(body,
            (QJsonObject { { "day", change->revision().value("day") }, { "index", 2 }, { "item_key", "k2" },
                { "title", "Gym" }, { "start", "10:00" }, { "end", "11:00" } }));
        server.release(c.status == 200 ? Reply::json(QJsonObject { { "ok", true } })
                                       : Reply::json(QJsonObject { { "error", "boom" } }, c.status));
        ASSERT_TRUE(waitUntil([&] { return toasts.size() == 1; }));
        EXPECT_EQ(toasts.first().first().toString(), c.toast);
        EXPECT_FALSE(reply().undoingPlan);
        EXPECT_EQ(reply().planChange == nullptr, c.undone);
        // Other screens are told of changed data only when the plan really went back.
        EXPECT_EQ(Api::instance().dataChanged() > changes, c.undone);
    }
}

TEST_F(ChatPlanTest, AnUndoThatCannotBeSentIsRefusedAtOnce)
{
    auto& s = planState();
    QSignalSpy toasts(&s, &ChatScreenState::toast);
    QJsonObject old = block("10:00", "11:00", "k1");
    QJsonObject edit = old.value("plan_edit").toObject();
    // A number where the edit otherwise holds text, so there is no usable old start to send.
    edit.insert("start", 600);
    // `value()` gave a copy, so the altered edit has to be put back into the block.
    old.insert("plan_edit", edit);
    auto change = std::make_shared<PlanChange>(PlanChangeTestAccess::make(old, block("11:30", "12:30", "k2")));
    await(s._undoPlan(change, 0));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().first().toString(), t()->workspaceUndoFailed());
    EXPECT_TRUE(server.requests("/api/journal/plan/edit").isEmpty());
}

TEST_F(ChatPlanTest, ShowInPlanAsksForTheTimeTabThenTheBlock)
{
    auto& s = planState();
    sendAndWait(s, "move the gym");
    ASSERT_TRUE(waitUntil([&] { return receipt() != nullptr; }));
    QStringList seen;
    // Declared after `seen` and so destroyed before it. The connections end with this object, and
    // clearing the requests in TearDown cannot reach a list that is gone.
    QObject listener;
    QObject::connect(&tabRequest(), &RequestNotifier::changed, &listener, [&seen] {
        // A cleared request also reports a change; only one that carries a value is recorded.
        if (tabRequest().value())
            seen << QStringLiteral("tab %1").arg(*tabRequest().value());
    });
    QObject::connect(&planFocusRequest(), &RequestNotifier::changed, &listener, [&seen] {
        if (planFocusRequest().value())
            seen << QStringLiteral("focus ") + *planFocusRequest().value();
    });
    s._openPlan(*receipt());
    EXPECT_EQ(seen, (QStringList { "tab 1", "focus k2" }));
    EXPECT_TRUE(reply().planChange);
}

TEST_F(ChatPlanTest, TheScreenGoneMidReadingOrMidUndoIsLeftAlone)
{
    holdAt = { 1 };
    auto& s = planState();
    sendAndWait(s, "move the gym");
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    state.reset();
    // The request is still held by the server although its reader is gone, so the release succeeds
    // and the answer arrives with nobody to take it. Nothing is compared afterwards: getting
    // through `settle` without a crash is the result.
    ASSERT_TRUE(server.release(Reply::json(after)));
    settle();

    // Both readings answer at once this time, so the receipt exists before the undo is left
    // hanging.
    journalReads = 0;
    holdAt = {};
    auto& again = planState();
    sendAndWait(again, "move the gym");
    ASSERT_TRUE(waitUntil([&] { return receipt() != nullptr; }));
    server.on("POST", "/api/journal/plan/edit").reply(Reply::hold());
    detach(again._undoPlan(receipt(), reply().row), "test");
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    state.reset();
    ASSERT_TRUE(server.release(Reply::json(QJsonObject { { "ok", true } })));
    settle();
}

} // namespace
