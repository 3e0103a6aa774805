// The focus controller: session ids, the rounds after "end", the nudge that changes nothing, the
// foreground hooks and a sync that fails.
#include "focus_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Drives the static FocusCtl against scripted server replies and checks what it leaves in the
// store file, in its in-memory values and in the requests the server received. Time moves only
// when a test adds to `now`, so a session can run out without waiting. A test that needs something
// to send writes the store file first, then lets a begin, an end, a flush or a switch to the
// foreground start the round. Replies other than the fixture's defaults have to be scripted before
// the call that sends the request.
class FocusCtlTest : public FocusTestBase {
protected:
    // A cancel already waiting in the store, as an earlier run left it.
    void queueOldCancel()
    {
        // Opening a file for writing creates the file but not its folder, which may not exist yet
        // in a fresh profile.
        QDir().mkpath(QFileInfo(BrowserFocus::filePath()).path());
        // WriteOnly truncates, so this replaces the whole store. Call it before begin(), or the
        // session saved there is lost.
        QFile f(BrowserFocus::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"queue":[{"operation":"cancel","record":{"id":"aold"}}],"known":["aold"]})");
    }
};

TEST_F(FocusCtlTest, IdsAreTwelveLowerCaseLettersAndDigitsAfterAnA)
{
    // One fixed "a" and eleven more characters make the twelve; the anchors reject anything
    // longer.
    const QRegularExpression shape(QStringLiteral("^a[a-z0-9]{11}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = FocusCtl::_id();
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so its size is the number of distinct ids. Up to nine repeats in
    // the thousand are let through.
    EXPECT_GT(seen.size(), 990);
}

TEST_F(FocusCtlTest, EndOnASessionThatEndsNormallyQueuesNothingYetSendsTheQueue)
{
    queueOldCancel();
    ASSERT_TRUE(begin("Spec"));
    // Ten of the default 25 minutes have passed, so the session is still running when it is ended
    // by hand.
    now += 10 * kFocusMinute;
    await(FocusCtl::call("end"));
    EXPECT_EQ(session().value("status").toString(), "ended");
    // Empty says two things: ending added no entry of its own, and the old cancel left the queue
    // once the server accepted it.
    EXPECT_TRUE(queue().isEmpty());
    // The count covers begin() and the end together, so the old cancel went out exactly once. It
    // is an ASSERT because first() below needs a non-empty list.
    ASSERT_EQ(server.requests("/api/focus/cancel").size(), 1);
    EXPECT_EQ(server.requests("/api/focus/cancel").first().json(), QJsonObject({ { "id", "aold" } }));
}

TEST_F(FocusCtlTest, TheNudgeChangesNeitherTheFileNorANotifier)
{
    ASSERT_TRUE(begin("Spec"));
    // An hour back, so a write during the test, which would stamp the present time, can't be
    // mistaken for the old one.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    {
        QFile f(BrowserFocus::filePath());
        // ReadWrite opens the file without truncating it, so the session stays in place;
        // setFileTime needs an open file. The enclosing block closes it before the nudges run.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    int notified = 0;
    // Connected only after begin(), whose own changes are not what is being counted. All three
    // values feed one counter, so a signal from any of them fails the test.
    QObject::connect(&FocusCtl::state(), &FocusValue::changed, &owner, [&] { ++notified; });
    QObject::connect(&FocusCtl::server(), &FocusValue::changed, &owner, [&] { ++notified; });
    QObject::connect(&FocusCtl::_delivered(), &FocusValue::changed, &owner, [&] { ++notified; });
    await(FocusCtl::setNudge(true));
    await(FocusCtl::setNudge(false));
    EXPECT_EQ(QFileInfo(BrowserFocus::filePath()).lastModified().toUTC(), old);
    EXPECT_EQ(notified, 0);
}

TEST_F(FocusCtlTest, TheForegroundStartsOneRoundAndSettlesEveryTime)
{
    // A cancel the server refuses for good stays queued: a second round would send it again.
    server.on("POST", "/api/focus/cancel").reply(Reply::status(404));
    queueOldCancel();
    ASSERT_TRUE(begin("Spec", 25));
    FocusCtl::setForeground(true);
    // Joins the round the foreground started: once the server has the cancel, that round may still be
    // taking the answer, and a flush joined to it later would start no further round.
    await(FocusCtl::_outbox().flush());
    // One request is all that was sent up to here, by begin(), the foreground and the flush
    // together.
    ASSERT_EQ(server.requests("/api/focus/cancel").size(), 1);
    // Thirty minutes on a 25 minute session puts the clock five minutes past its end.
    now += 30 * kFocusMinute;
    FocusCtl::setForeground(true);
    // The second call settled the session that ran out, and sent nothing.
    ASSERT_TRUE(
        waitUntil([] { return FocusCtl::state().object().value("status").toString() == QLatin1String("ended"); }));
    await(FocusCtl::_outbox().flush()); // a further round, to be sure nothing else was on its way
    // The flush just awaited accounts for the second request. Had the second setForeground(true)
    // completed a round of its own before it, there would be three.
    EXPECT_EQ(server.requests("/api/focus/cancel").size(), 2);
}

TEST_F(FocusCtlTest, LeavingTheForegroundDropsThePendingRetry)
{
    server.on("POST", "/api/focus/cancel").reply(Reply::status(503));
    queueOldCancel();
    FocusCtl::setForeground(true);
    // The retry is set up only after the server's answer has come back, so it has to be waited
    // for.
    ASSERT_TRUE(waitUntil([] { return FocusCtl::_outbox().retryPending(); }));
    FocusCtl::setForeground(false);
    // Checked with no wait in between: the retry must be gone by the time setForeground(false)
    // returns.
    EXPECT_FALSE(FocusCtl::_outbox().retryPending());
}

TEST_F(FocusCtlTest, ABusyServerIsAskedAgainAfterTheRetryWait)
{
    // Same order as in SetUp: reset first, then the clock and the wait, all before the foreground
    // starts a round.
    FocusCtl::resetForTesting();
    FocusCtl::setClock([this] { return now; });
    FocusCtl::setRetryInterval(50ms);
    // The replies are used in order: the first attempt gets the 409, the retry gets the success.
    server.on("POST", "/api/focus/cancel")
        .reply(Reply::json(QJsonObject { { "error", "busy:db" } }, 409))
        .reply(Reply::json(QJsonObject { { "ok", true } }));
    queueOldCancel();
    FocusCtl::setForeground(true);
    // The 409 leaves the cancel queued, so the queue empties only after the second attempt. Three
    // seconds leave ample room for the 50 ms wait.
    ASSERT_TRUE(waitUntil([this] { return queue().isEmpty(); }, 3000));
    EXPECT_EQ(server.requests("/api/focus/cancel").size(), 2);
    FocusCtl::setForeground(false);
}

TEST_F(FocusCtlTest, AFailedSyncLeavesTheServerStateAndTheSessionAlone)
{
    // The reply carries "today" so that the server state is not empty: a failed sync that cleared
    // it would then show. With no "active" in it there is no session to take over.
    server.on("GET", "/api/focus").reply(Reply::json(QJsonObject { { "today", QJsonArray {} } }));
    await(FocusCtl::sync());
    ASSERT_TRUE(begin("Spec"));
    await(FocusCtl::_outbox().flush()); // the start post has answered
    const QJsonObject before = FocusCtl::server().object();
    const QJsonObject running = FocusCtl::state().object();
    // Two kinds of failure: an HTTP error status and a connection that is reset. Both are compared
    // with the same snapshots, so the second pass also catches damage left by the first.
    for (const Reply& failure : { Reply::status(500), Reply::bytes("{}").resetAfter(0) }) {
        server.on("GET", "/api/focus").reply(failure);
        await(FocusCtl::sync());
        EXPECT_EQ(FocusCtl::server().object(), before);
        EXPECT_EQ(FocusCtl::state().object(), running);
    }
}

TEST_F(FocusCtlTest, SyncTakesOverTheSessionTheChatStarted)
{
    // ISODate drops milliseconds. `now` falls on a whole second here, so nothing is lost and endAt
    // can be compared exactly.
    const QString started = QDateTime::fromMSecsSinceEpoch(now - 2 * kFocusMinute, Qt::UTC).toString(Qt::ISODate);
    server.on("GET", "/api/focus")
        .reply(Reply::json(QJsonObject { { "active",
            QJsonObject { { "id", "srv1" }, { "task", "Report" }, { "sphere", "work" }, { "start_at", started },
                { "minutes", 25 }, { "timezone", "Europe/Moscow" } } } }));
    await(FocusCtl::sync());
    const QJsonObject state = FocusCtl::state().object();
    EXPECT_EQ(state.value("status").toString(), "running");
    EXPECT_EQ(state.value("id").toString(), "srv1");
    EXPECT_EQ(state.value("timezone").toString(), "Europe/Moscow");
    // Started 2 minutes ago for 25 minutes, so 23 are left: the end counts from the server's start
    // time, not from the moment of the sync.
    EXPECT_EQ(state.value("endAt").toInteger(), now + 23 * kFocusMinute);
    EXPECT_TRUE(FocusCtl::server().object().contains("active"));
    // The server already has this session, so taking it over must not post a start.
    EXPECT_TRUE(server.requests("/api/focus/start").isEmpty());
}

TEST_F(FocusCtlTest, TheStartRecordTakesSourceAndRefOnlyFromASingleTask)
{
    const QJsonObject study { { "task", "Read" }, { "source", "study" }, { "ref", "s1" }, { "sphere", "study" } };
    const QJsonObject list { { "task", "Call" }, { "source", "list" }, { "ref", "l1" } };
    const QJsonObject one = FocusCtl::_startRecord("Read", {}, { study });
    // The sphere comes from the spheres argument, empty here, and not from the task, which says
    // "study".
    EXPECT_EQ(one.value("sphere").toString(), "other");
    EXPECT_EQ(one.value("source").toString(), "study");
    EXPECT_EQ(one.value("ref").toString(), "s1");
    EXPECT_FALSE(one.contains("spheres"));
    // The entry in "tasks" keeps the task, source and ref but leaves out the task's own sphere.
    EXPECT_EQ(one.value("tasks").toArray(),
        QJsonArray({ QJsonObject { { "task", "Read" }, { "source", "study" }, { "ref", "s1" } } }));

    const QJsonObject two = FocusCtl::_startRecord("Both", { "study", "work" }, { study, list });
    // With several spheres the first one becomes "sphere", and the whole list goes into "spheres".
    EXPECT_EQ(two.value("sphere").toString(), "study");
    EXPECT_EQ(two.value("source").toString(), "free");
    // A missing key reads as undefined, for which isNull() is false, so the record must hold "ref"
    // as an explicit null.
    EXPECT_TRUE(two.value("ref").isNull());
    EXPECT_EQ(two.value("spheres").toArray(), QJsonArray({ "study", "work" }));

    const QJsonObject none = FocusCtl::_startRecord("Typed", {}, {});
    EXPECT_EQ(none.value("source").toString(), "free");
    // With no tasks the key is left out altogether; an empty array would fail here.
    EXPECT_FALSE(none.contains("tasks"));
}

} // namespace
