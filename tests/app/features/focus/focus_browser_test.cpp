// The focus store against the fixture server: ending, pausing, starting, adopting, send rounds and
// what survives a restart, with a pinned clock.
#include "features/focus/focus_browser.h"

#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

constexpr qint64 kMinute = 60000;
// 2025-03-03T23:06:07Z
constexpr qint64 kT0 = 1741043167000;

// Values in extra win over the defaults, because inserting an existing key replaces its value.
QJsonObject record(const QString& id, const QJsonObject& extra = {})
{
    QJsonObject out { { "id", id }, { "task", "Spec" }, { "sphere", "work" }, { "source", "free" },
        { "ref", QJsonValue::Null } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Runs one BrowserFocus on a pinned clock. The store reports through the three FocusValue members
// and writes a file; the helpers read that file rather than the store, so a check on session() or
// queue() proves what was saved.
class FocusStoreTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        // Each route answers with a different key, so the content of serverState tells which reply
        // arrived last.
        server.on("POST", "/api/focus/start").reply(Reply::json(QJsonObject { { "started", true } }));
        server.on("POST", "/api/focus/cancel").reply(Reply::json(QJsonObject { { "cancelled", true } }));
        server.on("POST", "/api/focus/finish").reply(Reply::json(QJsonObject { { "finished", true } }));
        makeStore();
    }
    void TearDown() override
    {
        // The store goes before the base takes down what it talks to.
        store.reset();
        SignedInTest::TearDown();
    }

    // Also called after store.reset() to play a restart: the new store gets the same file and the
    // same notifiers. The clock reads the member each time, so a test moves time by assigning to
    // now.
    void makeStore()
    {
        store = std::make_unique<BrowserFocus>(&state, &serverState, &delivered);
        store->setClock([this] { return now; });
    }

    QString file() const { return BrowserFocus::filePath(); }
    // A missing or unparsable file gives an empty object, so a failed contains("session") check
    // means either no session or no file.
    QJsonObject onDisk() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject {};
    }
    QJsonObject session() const { return onDisk().value("session").toObject(); }
    QJsonArray queue() const { return onDisk().value("queue").toArray(); }

    // Starts at the current pinned time and returns whether the store accepted the start. The id
    // must be one the store does not remember, and no other session may be stored.
    bool begin(const QString& id, int minutes = 25, const QJsonObject& extra = {})
    {
        return await(store->start(record(id, extra), minutes, now));
    }
    void call(const char* method) { await(store->call(QString::fromLatin1(method))); }
    // Waits for the start posts asked so far (a send round waits for them first).
    void settlePosts()
    {
        server.on("POST", "/api/focus/none").reply(Reply::json(QJsonObject {}));
        // A flush also sends whatever is queued, so in a test with queued entries this does more
        // than wait.
        await(store->flush());
    }

    qint64 now = kT0;
    FocusValue state { QJsonObject { { "status", "idle" } } };
    FocusValue serverState { QJsonObject {} };
    FocusValue delivered { QJsonArray {} };
    // Declared after the values it points to, so it is destroyed before them even if TearDown does
    // not run.
    std::unique_ptr<BrowserFocus> store;
};

TEST_F(FocusStoreTest, EndingRoundsFocusToMinutesAndCancelsUnderHalfAMinute)
{
    // The cases sit on both sides of each rounding edge: 29 s is under half a minute and cancels,
    // 30 s rounds up to 1, 89 s (1.48 min) rounds down to 1 and 90 s (1.5 min) rounds up to 2.
    struct Case {
        const char* name;
        qint64 focused;
        qint64 actual; // 0: cancelled
    } cases[] = { { "29 s", 29000, 0 }, { "30 s", 30000, 1 }, { "89 s", 89000, 1 }, { "90 s", 90000, 2 } };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs an id of its own, since a used id is refused even after its session was
        // cancelled.
        const QString id = QStringLiteral("a%1").arg(n++);
        now = kT0;
        ASSERT_TRUE(begin(id)) << c.name;
        now = kT0 + c.focused;
        call("end");
        if (c.actual > 0) {
            EXPECT_EQ(session().value("status").toString(), "ended") << c.name;
            EXPECT_EQ(session().value("endedAt").toInteger(), now) << c.name;
            EXPECT_EQ(session().value("actual").toInteger(), c.actual) << c.name;
            EXPECT_EQ(state.object().value("status").toString(), "ended") << c.name;
            // An ended session still waits for its answer and would block the next start, so it is
            // cleared here.
            call("cancel");
        } else {
            EXPECT_FALSE(onDisk().contains("session")) << c.name;
            EXPECT_EQ(state.object(), QJsonObject({ { "status", "idle" } })) << c.name;
            // The queued cancel carries the id alone, not the whole record with its task and
            // sphere.
            EXPECT_EQ(queue().last().toObject(),
                QJsonObject({ { "operation", "cancel" }, { "record", QJsonObject { { "id", id } } } }))
                << c.name;
        }
    }
}

TEST_F(FocusStoreTest, EndWhilePausedEndsAtThePauseAndPausePastTheEndEndsAtTheEnd)
{
    ASSERT_TRUE(begin("apaused"));
    now = kT0 + 10 * kMinute;
    call("pause");
    // Ten more minutes go by while paused. They are not focus time, so the end falls back to the
    // moment of the pause: 10 minutes, not 20.
    now = kT0 + 20 * kMinute;
    call("end");
    EXPECT_EQ(session().value("status").toString(), "ended");
    EXPECT_EQ(session().value("endedAt").toInteger(), kT0 + 10 * kMinute);
    EXPECT_EQ(session().value("actual").toInteger(), 10);
    call("cancel");

    now = kT0;
    ASSERT_TRUE(begin("alate", 25));
    // The pause comes 15 minutes after the planned end, so there is nothing left to pause: the
    // session ends at minute 25 and gets no pausedAt.
    now = kT0 + 40 * kMinute;
    call("pause");
    EXPECT_EQ(session().value("status").toString(), "ended");
    EXPECT_EQ(session().value("endedAt").toInteger(), kT0 + 25 * kMinute);
    EXPECT_EQ(session().value("actual").toInteger(), 25);
    EXPECT_FALSE(session().contains("pausedAt"));
}

TEST_F(FocusStoreTest, ResumeMovesTheEndByThePauseButNeverBackwards)
{
    ASSERT_TRUE(begin("apause"));
    now = kT0 + kMinute;
    call("pause");
    now += 5 * kMinute;
    call("resume");
    EXPECT_EQ(session().value("status").toString(), "running");
    // Five minutes of pause are 300000 ms; the same amount is added to the end and to the paused
    // total, so the focus time left is unchanged.
    EXPECT_EQ(session().value("endAt").toInteger(), kT0 + 25 * kMinute + 300000);
    EXPECT_EQ(session().value("paused").toInteger(), 300000);

    // The clock goes back during a second pause.
    now = kT0 + 10 * kMinute;
    call("pause");
    // This pause would last minus two minutes. It counts as zero, so the end and the total keep
    // the values from the first pause.
    now = kT0 + 8 * kMinute;
    call("resume");
    EXPECT_EQ(session().value("endAt").toInteger(), kT0 + 25 * kMinute + 300000);
    EXPECT_EQ(session().value("paused").toInteger(), 300000);
}

TEST_F(FocusStoreTest, StartIsRefusedWhileASessionExistsEvenOneThatRanOut)
{
    ASSERT_TRUE(begin("afirst"));
    settlePosts();
    EXPECT_FALSE(begin("asecond"));
    // Five minutes past the planned end, the session is still in the file, and that alone is
    // enough to refuse a start.
    now = kT0 + 30 * kMinute; // ran out, not settled yet
    EXPECT_FALSE(begin("athird"));
    settlePosts();
    // The two refused starts posted nothing.
    EXPECT_EQ(server.requests("/api/focus/start").size(), 1);
    EXPECT_EQ(session().value("id").toString(), "afirst");
    EXPECT_EQ(serverState.object(), QJsonObject({ { "started", true } }));

    // The start post: the metadata and the planned minutes.
    const QJsonObject body = server.requests("/api/focus/start").first().json();
    EXPECT_EQ(body.value("id").toString(), "afirst");
    EXPECT_EQ(body.value("minutes").toInteger(), 25);
    EXPECT_TRUE(body.contains("start_at"));
}

TEST_F(FocusStoreTest, AFailedStartPostLeavesTheSessionRunning)
{
    // The start post is a notice to the server, not a condition: on a 500 the session runs on, and
    // the post is not put in the queue to be sent again.
    server.on("POST", "/api/focus/start").reply(Reply::status(500));
    ASSERT_TRUE(begin("afails"));
    settlePosts();
    EXPECT_EQ(server.requests("/api/focus/start").size(), 1);
    EXPECT_EQ(session().value("status").toString(), "running");
    EXPECT_TRUE(queue().isEmpty());
}

TEST_F(FocusStoreTest, TheTwentyFirstStartForgetsTheOldestId)
{
    server.on("POST", "/api/focus/start").reply(Reply::status(503));
    // The ids run from a0 to a20. Each session is cancelled at once because a stored one would
    // refuse the next start; the id stays remembered after the cancel.
    for (int i = 0; i < 21; ++i) {
        ASSERT_TRUE(begin(QStringLiteral("a%1").arg(i))) << i;
        call("cancel");
    }
    const QJsonArray known = onDisk().value("known").toArray();
    // 21 ids went in and 20 are kept, so a0 has dropped off the front and a1 is now the oldest.
    ASSERT_EQ(known.size(), 20);
    EXPECT_EQ(known.first().toString(), "a1");
    EXPECT_EQ(known.last().toString(), "a20");
    EXPECT_FALSE(begin("a1")); // still known
    EXPECT_TRUE(begin("a0")); // forgotten
}

TEST_F(FocusStoreTest, AdoptTakesOverOnlyAFreshServerSession)
{
    const QString startedTwoMinutesAgo
        = QDateTime::fromMSecsSinceEpoch(kT0 - 2 * kMinute, Qt::UTC).toString(Qt::ISODateWithMs);
    const QString startedHalfAnHourAgo
        = QDateTime::fromMSecsSinceEpoch(kT0 - 30 * kMinute, Qt::UTC).toString(Qt::ISODate);
    // The refused rows come first and the adopted one last: once a session is stored, the store is
    // no longer idle and would ignore the rows after it for that reason alone.
    struct Case {
        const char* name;
        QJsonObject active;
        bool adopted;
    } cases[] = {
        { "four minutes", { { "id", "s4" }, { "start_at", startedTwoMinutesAgo }, { "minutes", 4 } }, false },
        { "no zone, no start", { { "id", "sz" }, { "start_at", "2025-03-04T08:00" }, { "minutes", 25 } }, false },
        { "ran out", { { "id", "so" }, { "start_at", startedHalfAnHourAgo }, { "minutes", 25 } }, false },
        { "null minutes", { { "id", "sn" }, { "start_at", startedTwoMinutesAgo }, { "minutes", QJsonValue::Null } },
            false },
        { "known id", { { "id", "aknown" }, { "start_at", startedTwoMinutesAgo }, { "minutes", 25 } }, false },
        { "fresh", { { "id", "s25" }, { "start_at", startedTwoMinutesAgo }, { "minutes", 25 }, { "task", "Chat" } },
            true },
    };
    // Puts the id among the remembered ones and leaves the store idle, so the "known id" row fails
    // on its id and nothing else.
    ASSERT_TRUE(begin("aknown"));
    call("cancel");
    for (const Case& c : cases) {
        await(store->adopt(c.active, {}));
        EXPECT_EQ(onDisk().contains("session"), c.adopted) << c.name;
    }
    EXPECT_EQ(session().value("id").toString(), "s25");
    EXPECT_EQ(session().value("task").toString(), "Chat");
    // The end counts from the server's start, not from the moment of adoption: begun 2 minutes ago
    // with 25 planned leaves 23.
    EXPECT_EQ(session().value("endAt").toInteger(), kT0 + 23 * kMinute);
    EXPECT_EQ(state.object().value("status").toString(), "running");

    // Not idle: another running server session is ignored.
    await(
        store->adopt(QJsonObject { { "id", "sother" }, { "start_at", startedTwoMinutesAgo }, { "minutes", 25 } }, {}));
    EXPECT_EQ(session().value("id").toString(), "s25");
    settlePosts();
    EXPECT_EQ(server.requests("/api/focus/start").size(), 1); // only the local start posted

    // A start text without a zone is device-local.
    call("cancel");
    // The pinned time falls on a whole second, so a text without milliseconds loses nothing and
    // the start can be compared exactly. This one uses the key "start", where the rows above use
    // "start_at".
    const QString local = QDateTime::fromMSecsSinceEpoch(kT0 - kMinute).toLocalTime().toString(Qt::ISODate);
    await(store->adopt(QJsonObject { { "id", "slocal" }, { "start", local }, { "minutes", 30 } }, {}));
    EXPECT_EQ(session().value("start").toInteger(), kT0 - kMinute);
}

// Another device may have finished the session. A cancel or a finish sent now would contradict the
// server, so the session is dropped from any of its three states without a queue entry.
TEST_F(FocusStoreTest, ASessionTheServerListsAsDoneIsDroppedWithNothingQueued)
{
    for (const char* status : { "running", "paused", "ended" }) {
        const QString id = QStringLiteral("a") + QLatin1String(status);
        now = kT0;
        ASSERT_TRUE(begin(id)) << status;
        now = kT0 + 5 * kMinute;
        if (QLatin1String(status) == "paused")
            call("pause");
        if (QLatin1String(status) == "ended")
            call("end");
        ASSERT_EQ(session().value("status").toString(), QLatin1String(status));
        // The matching id stands second, so a check of the first entry alone would miss it.
        const QJsonArray today { QJsonObject { { "id", "other" } },
            QJsonObject { { "id", id }, { "outcome", "yes" } } };
        await(store->adopt(QJsonValue::Null, today));
        EXPECT_FALSE(onDisk().contains("session")) << status;
        EXPECT_TRUE(queue().isEmpty()) << status;
        EXPECT_EQ(state.object().value("status").toString(), "idle") << status;
    }
}

TEST_F(FocusStoreTest, ARoundAsksForARetryOnlyWhenTheServerIsBusy)
{
    Api::Timing timing;
    // Must stay well below the 2000 ms delay of the "time-out" case, or that reply would arrive as
    // a success and empty the queue.
    timing.post = std::chrono::milliseconds(400);
    Api::instance().setTiming(timing);
    ASSERT_TRUE(begin("aq"));
    // Lets the start post finish first, so the rounds below deal with the cancel alone.
    settlePosts();
    call("cancel");
    // The flag is what flush() returns. A busy 409, a 500 and a 503 ask for another round; a 404,
    // a dropped connection and a time-out do not. In all six cases the entry stays queued, so no
    // retry does not mean given up.
    struct Case {
        const char* name;
        Reply reply;
        bool retry;
    } cases[] = {
        { "busy 409", Reply::json(QJsonObject { { "error", "busy:db" } }, 409), true },
        { "500", Reply::status(500), true },
        { "503", Reply::status(503), true },
        { "404", Reply::status(404), false },
        { "dropped", Reply::bytes("{}").resetAfter(0), false },
        { "time-out", Reply::json(QJsonObject {}).after(2000), false },
    };
    for (const Case& c : cases) {
        server.on("POST", "/api/focus/cancel").reply(c.reply);
        EXPECT_EQ(await(store->flush()), c.retry) << c.name;
        EXPECT_EQ(queue().size(), 1) << c.name;
    }
    // A success removes the entry, and its reply becomes the server state.
    server.on("POST", "/api/focus/cancel").reply(Reply::json(QJsonObject { { "ok", true } }));
    EXPECT_FALSE(await(store->flush()));
    EXPECT_TRUE(queue().isEmpty());
    EXPECT_EQ(serverState.object(), QJsonObject({ { "ok", true } }));
}

TEST_F(FocusStoreTest, ARefusedEntryStaysQueuedButHoldsBackNoLaterOne)
{
    server.on("POST", "/api/focus/cancel").reply(Reply::status(404));
    ASSERT_TRUE(begin("aA"));
    call("cancel");
    now = kT0;
    ASSERT_TRUE(begin("aB"));
    now = kT0 + 10 * kMinute;
    call("end");
    // Answering is what queues the finish, so the queue now holds the cancel of aA followed by the
    // finish of aB.
    await(store->answer("yes", false, {}));
    ASSERT_EQ(queue().size(), 2);

    EXPECT_FALSE(await(store->flush()));
    // The finish went out although the cancel ahead of it was refused in the same round.
    EXPECT_EQ(server.requests("/api/focus/finish").size(), 1);
    EXPECT_EQ(delivered.ids(), QStringList { "aB" });
    ASSERT_EQ(queue().size(), 1);
    EXPECT_EQ(queue().first().toObject().value("operation").toString(), "cancel");
    EXPECT_EQ(queue().first().toObject().value("record").toObject().value("id").toString(), "aA");
}

TEST_F(FocusStoreTest, AnUnreadableStoreIsSetAsideAndFocusGoesOn)
{
    // No store has written yet in this test, so the folder may not exist.
    QDir().mkpath(QFileInfo(file()).path());
    {
        // The inner block closes the file, which flushes the broken text to disk before the store
        // reads it.
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{broken");
    }
    EXPECT_TRUE(begin("afresh"));
    // The ending after "bad-" varies, so the file is looked up by pattern. Its content must be
    // kept byte for byte, as it may be all that is left of the user's data.
    const QStringList aside = QDir(QFileInfo(file()).path()).entryList({ "web_focus.json.bad-*" }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(file()).path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{broken"));
    EXPECT_EQ(session().value("id").toString(), "afresh");
}

TEST_F(FocusStoreTest, TwoFinishesInOneRoundAreBothDeliveredAndUnchangedStoresAreNotRewritten)
{
    // Nothing is flushed between the two answers, so both finishes wait for the same round.
    for (const char* id : { "af1", "af2" }) {
        now = kT0;
        ASSERT_TRUE(begin(id));
        now = kT0 + 5 * kMinute;
        call("end");
        await(store->answer("partial", true, { "r1" }));
    }
    QStringList seen;
    // Overwritten at each change, so it ends with the ids of the last signal; both must be there
    // together, not the second in place of the first.
    QObject::connect(&delivered, &FocusValue::changed, &owner, [&] { seen = delivered.ids(); });
    EXPECT_FALSE(await(store->flush()));
    EXPECT_EQ(seen, QStringList({ "af1", "af2" }));

    // An unchanged store costs a read and no write.
    ASSERT_TRUE(begin("arun"));
    // The file is dated an hour back, so any later write would show as a newer time. Comparing
    // contents would miss a rewrite with the same bytes.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    int notified = 0;
    QObject::connect(&state, &FocusValue::changed, &owner, [&] { ++notified; });
    // These three calls have nothing to change: the session already runs, has time left, and is
    // not in the list of finished ones.
    call("resume"); // nothing to resume
    await(store->refresh());
    await(store->adopt(QJsonValue::Null, QJsonArray { QJsonObject { { "id", "elsewhere" } } }));
    EXPECT_EQ(QFileInfo(file()).lastModified().toUTC(), old);
    EXPECT_EQ(notified, 0);
}

TEST_F(FocusStoreTest, TheSessionAndTheQueueSurviveARestart)
{
    ASSERT_TRUE(begin("arestart"));
    // The start post has to be over before the store is destroyed, so the restart begins with
    // nothing in flight.
    settlePosts();
    const QJsonObject before = session();
    store.reset();
    makeStore();
    // The new store knows the session only from the file, so an equal object shows that no field
    // was lost.
    EXPECT_EQ(await(store->refresh()), before);
    EXPECT_EQ(state.object(), before);

    server.on("POST", "/api/focus/finish").reply(Reply::status(503));
    now = kT0 + 30 * kMinute; // ran out: refresh ends it at its end
    // At minute 30 a session of 25 has run out, and reading it is enough to end it; no call to end
    // is needed.
    EXPECT_EQ(await(store->refresh()).value("status").toString(), "ended");
    await(store->answer("yes", false, {}));
    // The 503 asks for a retry and leaves the finish queued, which is what the second restart has
    // to carry over.
    EXPECT_TRUE(await(store->flush()));
    store.reset();
    makeStore();
    ASSERT_EQ(queue().size(), 1);

    server.on("POST", "/api/focus/finish").reply(Reply::json(QJsonObject { { "ok", true } }));
    // The first round delivers the entry and removes it. The second must find nothing, or the
    // server would get the same finish twice.
    EXPECT_FALSE(await(store->flush()));
    EXPECT_FALSE(await(store->flush()));
    EXPECT_EQ(server.requests("/api/focus/finish").size(), 2); // the refused one and the delivered one
    EXPECT_EQ(delivered.ids(), QStringList { "arestart" });
    EXPECT_TRUE(queue().isEmpty());
}

TEST_F(FocusStoreTest, TheFinishBodyKeepsTheServersKeyOrderAndTheSessionsZone)
{
    ASSERT_TRUE(begin("abody", 25, { { "timezone", "Asia/Tokyo" } }));
    now = kT0 + 25 * kMinute;
    call("end");
    await(store->answer("yes", false, {}));
    EXPECT_FALSE(await(store->flush()));
    ASSERT_EQ(server.requests("/api/focus/finish").size(), 1);
    // Compared as raw bytes, because a parsed QJsonObject sorts its keys and would hide a changed
    // order. Tokyo is nine hours ahead of UTC, so 23:06:07Z becomes 08:06 on the next day, and 25
    // minutes later is 08:31; the local texts drop the seconds.
    EXPECT_EQ(server.requests("/api/focus/finish").first().body,
        QByteArray(R"({"id":"abody","task":"Spec","sphere":"work","source":"free","ref":null,)"
                   R"("timezone":"Asia/Tokyo","start":"2025-03-04T08:06","start_at":"2025-03-03T23:06:07.000Z",)"
                   R"("planned":25,"actual":25,"end":"2025-03-04T08:31","outcome":"yes","closed":false})"));

    // Closed refs only when there are any; an unknown zone writes device-local times.
    now = kT0;
    ASSERT_TRUE(begin("arefs", 25, { { "timezone", "Nowhere/Atlantis" } }));
    now = kT0 + 5 * kMinute;
    call("end");
    await(store->answer("yes", true, { "l1", "l2" }));
    EXPECT_FALSE(await(store->flush()));
    // The first request in the list is the Tokyo one, so this takes the last.
    const QJsonObject body = server.requests("/api/focus/finish").last().json();
    EXPECT_EQ(body.value("closed_refs").toArray(), QJsonArray({ "l1", "l2" }));
    EXPECT_EQ(body.value("start").toString(),
        QDateTime::fromMSecsSinceEpoch(kT0).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm")));
}

TEST_F(FocusStoreTest, TheEndTimerSettlesARunningSessionOnTime)
{
    ASSERT_TRUE(begin("atimer", 25));
    // The session's end comes 150 ms after the pinned clock moves.
    now = kT0 + 25 * kMinute - 150;
    // The refresh sees 150 ms left on the pinned clock and sets the timer by it. The clock must
    // then move to the end before the timer fires, as the pinned time does not pass by itself.
    await(store->refresh());
    now = kT0 + 25 * kMinute;
    // This waits in real time. Nothing calls the store here, so only its own timer can end the
    // session.
    EXPECT_TRUE(waitUntil([this] { return state.object().value("status").toString() == "ended"; }, 3000));
    EXPECT_EQ(session().value("actual").toInteger(), 25);
}

} // namespace
