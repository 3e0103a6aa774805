/*
 * Drives the shared session object against a local HTTPS fixture server and a fake host that
 * records its method calls, under a clock the tests move by hand. A record is planted in the host
 * and restored, then verify, renew, reject or sign-out runs. The outcome is read from what the
 * session exposes, what the server received and what the host was asked. The session outlives a
 * single test, so it is reset before and after each one. Expiry is judged by the fake clock while
 * timers run in real time, so tests waiting for an expiry first shorten the timer step.
 */
#include "base/clock.h"
#include "platform/host_channel.h"
#include "sovel_session.h"

#include "app/fake_sovel_host.h"
#include "app/wait_task.h"
#include "support/fixture_server.h"
#include "support/memory.h"
#include "support/temp_dir.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

constexpr qint64 kNow = 1900000000000; // a fixed wall clock, ms
constexpr qint64 kDay = 24LL * 3600 * 1000;
const QString kToken = QStringLiteral("tok-1");

// Waits for a condition that cannot come true, so the full time passes while timers and replies
// get their chance. It comes before checks that something did not happen, which would otherwise
// pass simply by looking too early.
void spin(int ms)
{
    waitUntil([] { return false; }, ms);
}

// Takes any JSON value as the expiry, so a case can send one of the wrong type, such as text. A
// qint64 argument picks the overload below by exact match.
QJsonObject sessionReply(const QString& account, const QString& session, const QJsonValue& expiresAt)
{
    return { { "account_id", account }, { "session_id", session }, { "expires_at", expiresAt } };
}

QJsonObject sessionReply(const QString& account, const QString& session, qint64 expiresAt)
{
    return { { "account_id", account }, { "session_id", session }, { "expires_at", expiresAt } };
}

class SovelSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        session().resetForTesting();
        HostChannel::setMessenger(host.appMessenger());
        // The lambda reads the member at each call, so a test moves time for the session just by
        // changing now.
        appclock::set([this] { return QDateTime::fromMSecsSinceEpoch(now); });
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the server and the host still exist
        // while the session is reset.
        session().resetForTesting();
        qunsetenv("DORVO_ORIGIN");
    }

    static SovelSession& session() { return SovelSession::instance(); }

    // Restoring can itself call the host beyond the read, as when a record without an origin is
    // bound to the current one. Clearing the calls afterwards leaves only what the test's own
    // steps cause.
    void restoreWith(const QVariantMap& record)
    {
        host.stored = record;
        waitTask(session().restore());
        host.calls.clear();
    }

    // A valid session that ends `remaining` ms from now.
    void restoreValid(qint64 remaining = 30 * kDay) { restoreWith(sessionRecordFor(kToken, now + remaining)); }

    // Needs an applied record, since the result of record() is dereferenced unchecked. A missing
    // or non-numeric expires_at reads as 0.
    qint64 expiresAt() const { return session().record()->value(QStringLiteral("expires_at")).toLongLong(); }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the server and the host and outlasts both.
    TempHome home;
    qint64 now = kNow;
    FixtureServer server;
    FakeSovelHost host;
};

// ---- records and expiry ----

TEST_F(SovelSessionTest, RecordWithoutLifeIsInactiveButNamesItsAccount)
{
    // Missing, zero, not a number, and exactly now. The last one fixes the boundary: a session
    // whose expires_at equals the clock is already over.
    const QVariant cases[] = { QVariant(), QVariant::fromValue<qlonglong>(0), QVariant(QStringLiteral("soon")),
        QVariant::fromValue<qlonglong>(kNow) };
    for (const QVariant& expiresAt : cases) {
        QVariantMap record = sessionRecordFor(kToken, 0);
        // An invalid QVariant stands for a record with no such key at all, which is different from
        // a key holding 0.
        if (expiresAt.isValid())
            record.insert(QStringLiteral("expires_at"), expiresAt);
        else
            record.remove(QStringLiteral("expires_at"));
        restoreWith(record);
        EXPECT_FALSE(session().active()) << expiresAt.toString().toStdString();
        EXPECT_FALSE(session().token());
        EXPECT_EQ(session().account(), QStringLiteral("acc-1"));
    }
}

TEST_F(SovelSessionTest, NoStoredRecordMeansNoAccount)
{
    // Unlike an expired record, which still names its account, an empty store leaves no account
    // either.
    waitTask(session().restore());
    EXPECT_FALSE(session().active());
    EXPECT_FALSE(session().token());
    EXPECT_FALSE(session().account());
}

TEST_F(SovelSessionTest, SessionRunsOutOnTimeWithoutAnyCall)
{
    // With steps of at most 10 ms the timer soon looks at the fake clock again. Without this the
    // 60000 ms wait would run in real time and outlast the test.
    session().setTimerStepLimit(10);
    QSignalSpy changes(&session(), &SovelSession::activeChanged);
    restoreValid(60000);
    ASSERT_TRUE(session().active());
    EXPECT_EQ(session().token(), kToken);

    // One millisecond short of the 60000 ms life. The spin leaves room for several timer steps,
    // none of which may end the session.
    now += 59999;
    spin(60);
    EXPECT_TRUE(session().active());

    now += 1;
    // The token is refused from this moment on, before the timer has even fired.
    EXPECT_FALSE(session().token());
    // token() checks the clock when called, but active() changes only once the timer has noticed
    // the expiry, so it needs a wait.
    ASSERT_TRUE(waitUntil([] { return !session().active(); }, 2000));
    EXPECT_EQ(changes.count(), 2); // on, then off
    EXPECT_EQ(session().account(), QStringLiteral("acc-1"));
    // Running out is a purely local matter: neither the host nor the server hears of it.
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// QTimer takes its interval as an int of milliseconds, at most 2,147,483,647 or about 24.8 days.
// 30 days are 2,592,000,000 ms, so the wait has to be split and the clock checked again after each
// part.
TEST_F(SovelSessionTest, ExpiryBeyondOneTimerStillWaitsAndFires)
{
    // 30 days is longer than one QTimer can wait: it must neither fire at once nor never.
    restoreValid(30 * kDay);
    spin(50);
    EXPECT_TRUE(session().active());

    session().setTimerStepLimit(10);
    restoreValid(30 * kDay);
    // 25 days is more than one timer can cover, yet 5 days of life remain. Taking the end of a
    // shortened wait for the expiry would end the session here.
    now += 25 * kDay;
    spin(50);
    EXPECT_TRUE(session().active());
    now += 5 * kDay;
    EXPECT_TRUE(waitUntil([] { return !session().active(); }, 2000));
}

TEST_F(SovelSessionTest, ApplyingAnotherRecordCancelsTheOldExpiry)
{
    session().setTimerStepLimit(10);
    restoreValid(1000);
    // The first record would end at now + 1000. The clock then moves 2000 ms, past that point but
    // far inside the 10 days of the new record, so a leftover timer or an old expiry would show as
    // an inactive session.
    waitTask(session()._saveSession(sessionRecordFor(QStringLiteral("tok-2"), now + 10 * kDay)));
    now += 2000;
    spin(60);
    EXPECT_TRUE(session().active());
    EXPECT_EQ(session().token(), QStringLiteral("tok-2"));
}

// ---- verify ----

struct VerifyCase {
    // extends is tested before staysValid, so a case with both set is checked as an extension.
    const char* name;
    testsupport::Reply reply;
    bool staysValid;
    bool extends;
};

TEST_F(SovelSessionTest, VerifyKeepsOrEndsTheSessionByTheReply)
{
    // An extension needs a 200 with the same account and session and a whole-number expiry later
    // than this one, 1900259200000. The fractional case, 1900500000000.5, is later too, so only
    // its fraction rules it out. A session ends only on status 401 together with session_required;
    // either one alone, a server error or a dropped connection leaves it as it was.
    const qint64 stored = kNow + 3 * kDay;
    const VerifyCase cases[] = {
        { "200 equal expiry", Reply::json(sessionReply("acc-1", "ses-1", stored)), true, false },
        { "200 earlier expiry", Reply::json(sessionReply("acc-1", "ses-1", stored - 1)), true, false },
        { "200 other session", Reply::json(sessionReply("acc-1", "ses-2", stored + kDay)), true, false },
        { "200 other account", Reply::json(sessionReply("acc-2", "ses-1", stored + kDay)), true, false },
        { "200 fractional expiry",
            Reply::text(R"({"account_id":"acc-1","session_id":"ses-1","expires_at":1900500000000.5})"), true, false },
        { "200 expiry as text", Reply::json(sessionReply("acc-1", "ses-1", QString::number(stored + kDay))), true,
            false },
        { "200 not JSON", Reply::text("fine"), true, false },
        { "401 not JSON", Reply::text("nope", 401), true, false },
        { "401 other error", Reply::json(QJsonObject { { "error", "token_expired" } }, 401), true, false },
        { "403 session_required", Reply::json(QJsonObject { { "error", "session_required" } }, 403), true, false },
        { "500", Reply::status(500), true, false },
        { "dropped", Reply::drop(), true, false },
        { "401 session_required", Reply::json(QJsonObject { { "error", "session_required" } }, 401), false, false },
        { "200 later expiry", Reply::json(sessionReply("acc-1", "ses-1", stored + kDay)), true, true },
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        restoreWith(sessionRecordFor(kToken, stored));
        server.on("GET", "/_native/session").reply(c.reply);
        // Forgets the requests recorded so far but keeps the reply just scripted.
        server.clear();

        waitTask(session().verify());
        spin(30); // lets a host call that was sent without waiting arrive

        // At least one request, not exactly one: the number of attempts is not what this test
        // settles.
        ASSERT_EQ(server.requests("/_native/session").size() >= 1, true);
        EXPECT_EQ(server.requests("/_native/session").first().header("authorization"), QByteArray("Bearer tok-1"));
        EXPECT_EQ(session().account(), QStringLiteral("acc-1"));
        if (c.extends) {
            // The host is asked to store the later expiry, and the session shows it once the host
            // has agreed.
            ASSERT_EQ(host.methods(), QStringList { "extend" });
            const QVariantMap args = host.calls.first().arguments.toMap();
            EXPECT_EQ(args.value("access_token").toString(), kToken);
            EXPECT_EQ(args.value("expires_at").toLongLong(), stored + kDay);
            EXPECT_EQ(expiresAt(), stored + kDay);
            EXPECT_TRUE(session().active());
        } else if (c.staysValid) {
            EXPECT_TRUE(host.calls.isEmpty());
            EXPECT_EQ(session().token(), kToken);
            EXPECT_EQ(expiresAt(), stored);
        } else {
            // The host receives the bare token as its argument, not a map. The record itself stays
            // with expires_at set to 0, which is why the account checked above is still known.
            ASSERT_EQ(host.methods(), QStringList { "reject" });
            EXPECT_EQ(host.calls.first().arguments.toString(), kToken);
            EXPECT_FALSE(session().token());
            EXPECT_FALSE(session().active());
            EXPECT_EQ(expiresAt(), 0);
        }
    }
}

TEST_F(SovelSessionTest, AnAnswerLargerThanAnyUseIsCutOffUnread)
{
    const qint64 stored = kNow + 3 * kDay;
    session().setTiming({ .verify = 60000 }); // time enough to read it all, were it read
    restoreWith(sessionRecordFor(kToken, stored));
    // The body is 1 GiB of generated JSON-typed data. With a peak growth below 100 MiB it cannot
    // have been held in memory whole.
    server.on("GET", "/_native/session").reply(Reply::generated(1LL << 30, "application/json"));
    const qint64 base = resetPeakMemory();
    waitTask(session().verify());
    // Sanitizers add memory of their own, so the peak is compared only in builds without them.
    if (!kSanitized)
        EXPECT_LT(peakMemory() - base, 100LL * 1024 * 1024);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(session().token(), kToken);
    EXPECT_EQ(expiresAt(), stored);
}

TEST_F(SovelSessionTest, VerifyAppliesNothingWhenTheHostRefusesTheExtension)
{
    const qint64 stored = kNow + 3 * kDay;
    // An explicit false, a success without a value and an error all count as refusal. Even the
    // error stays inside verify(), because an exception leaving it would fail this test at
    // waitTask.
    const kit::MethodReply answers[] = { kit::MethodReply::success(false), kit::MethodReply::success(),
        kit::MethodReply::error("sovel_storage", "Local account storage is unavailable") };
    for (const kit::MethodReply& answer : answers) {
        restoreWith(sessionRecordFor(kToken, stored));
        host.scripts["extend"] = [answer](const kit::MethodCall&) { return answer; };
        server.on("GET", "/_native/session").reply(Reply::json(sessionReply("acc-1", "ses-1", stored + kDay)));
        waitTask(session().verify());
        EXPECT_EQ(host.methods(), QStringList { "extend" });
        EXPECT_EQ(expiresAt(), stored);
        EXPECT_EQ(session().token(), kToken);
    }
}

TEST_F(SovelSessionTest, VerifyDropsAReplyForATokenThatChangedMeanwhile)
{
    const qint64 stored = kNow + 3 * kDay;
    restoreWith(sessionRecordFor(kToken, stored));
    server.on("GET", "/_native/session").reply(Reply::hold());
    auto verifying = session().verify();
    // The request has to be at the server, carrying tok-1, before the token is replaced. Otherwise
    // verify could start with the new token and the test would show nothing.
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));

    waitTask(session()._saveSession(sessionRecordFor(QStringLiteral("tok-2"), stored)));
    // Removes the save call, so that an extend call would be the only thing left to see. The reply
    // released next has a later expiry and is dropped because it answers for the old token.
    host.calls.clear();
    server.release(Reply::json(sessionReply("acc-1", "ses-1", stored + kDay)));
    waitTask(std::move(verifying));

    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(session().token(), QStringLiteral("tok-2"));
    EXPECT_EQ(expiresAt(), stored);
}

TEST_F(SovelSessionTest, VerifyWithoutATokenOnlyClearsTheFlag)
{
    session().setTimerStepLimit(10);
    restoreValid(1000);
    now += 1000; // ran out, before the timer noticed
    // Nothing is sent because the token has already expired, but verify still brings active() into
    // line with the clock without waiting for the timer.
    waitTask(session().verify());
    EXPECT_FALSE(session().active());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SovelSessionTest, VerifyTimesOutAndSwallowsIt)
{
    session().setTiming({ .verify = 100 });
    restoreValid();
    server.on("GET", "/_native/session").reply(Reply::hold());
    // The held request runs into the 100 ms limit. A timeout says nothing about the session, so
    // verify finishes normally and the token stays.
    waitTask(session().verify());
    EXPECT_EQ(session().token(), kToken);
}

// ---- renewing while in use ----

TEST_F(SovelSessionTest, RenewChecksOnlyTheCurrentTokenInItsLastWeekAtMostHourly)
{
    // A 500 leaves the record as it is, so no check below moves the expiry and changes the
    // conditions of the next step.
    server.on("GET", "/_native/session").reply(Reply::status(500));

    restoreValid(6 * kDay);
    session().renewDuringActivity(QStringLiteral("tok-other"));
    spin(50);
    EXPECT_TRUE(server.requests().isEmpty()) << "another token";

    restoreValid(8 * kDay);
    session().renewDuringActivity(kToken);
    spin(50);
    EXPECT_TRUE(server.requests().isEmpty()) << "8 days before expiry";

    // Three calls in a row must give one request, so the hourly limit has to hold while the first
    // check is still under way, not only after its reply. The two refused calls above, made at the
    // same clock time, do not stop this one.
    restoreValid(6 * kDay);
    for (int i = 0; i < 3; ++i)
        session().renewDuringActivity(kToken);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    // One millisecond before the interval ends nothing is sent; the next step adds that
    // millisecond, and reaching the interval exactly is enough.
    now += SovelSession::kVerifyIntervalMs - 1;
    session().renewDuringActivity(kToken);
    spin(50);
    EXPECT_EQ(server.requests().size(), 1) << "within the hour";
    now += 1;
    session().renewDuringActivity(kToken);
    EXPECT_TRUE(waitUntil([&] { return server.requests().size() == 2; })) << "an hour later";
}

// ---- reject ----

TEST_F(SovelSessionTest, RejectIgnoresAnythingButTheCurrentToken)
{
    session().setTimerStepLimit(10);
    restoreValid(1000);
    // No token and a foreign token are both ignored, so a late refusal of an older token cannot
    // end the present session.
    session().reject(std::nullopt);
    session().reject(QStringLiteral("tok-other"));
    EXPECT_TRUE(session().active());

    now += 1000; // expired
    // Once expired, the token no longer counts as current, so even its own rejection changes
    // nothing: expires_at keeps kNow + 1000 instead of turning 0, and the host is not called.
    session().reject(kToken);
    spin(30);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(expiresAt(), kNow + 1000);
}

// ---- sign-out ----

TEST_F(SovelSessionTest, SignOutNeedsTheServiceToConfirm)
{
    // Success statuses are not equal here: 200 confirms, 204 does not. A 401 counts as
    // confirmation only with session_required.
    struct Case {
        const char* name;
        Reply reply;
        bool confirmed;
    } cases[] = {
        { "500", Reply::status(500), false },
        { "401 other error", Reply::json(QJsonObject { { "error", "nope" } }, 401), false },
        { "204", Reply::status(204), false },
        { "200", Reply::json(QJsonObject {}), true },
        // The service no longer knows the session: it is gone there already.
        { "401 session_required", Reply::json(QJsonObject { { "error", "session_required" } }, 401), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restoreValid();
        server.on("POST", "/_native/sign-out").reply(c.reply);
        server.clear();
        // Only a confirmed sign-out wipes the host's record and forgets the account. Without
        // confirmation signOut throws and the session stays usable, so the user can try again.
        if (c.confirmed) {
            waitTask(session().signOut());
            EXPECT_EQ(host.methods(), QStringList { "wipe" });
            EXPECT_FALSE(session().active());
            EXPECT_FALSE(session().account());
        } else {
            EXPECT_THROW(waitTask(session().signOut()), SovelError);
            EXPECT_TRUE(host.calls.isEmpty());
            EXPECT_EQ(session().token(), kToken);
        }
        const auto requests = server.requests("/_native/sign-out");
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].header("authorization"), QByteArray("Bearer tok-1"));
        EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/json"));
        EXPECT_EQ(requests[0].body, QByteArray("{}"));
    }
}

TEST_F(SovelSessionTest, SignOutTriesOnceMoreAfterATimeout)
{
    session().setTiming({ .signOut = 200 });
    restoreValid();
    // The first reply comes after 3000 ms, well past the 200 ms limit, and the second at once, so
    // success depends on the second attempt.
    server.on("POST", "/_native/sign-out")
        .reply(Reply::json(QJsonObject {}).after(3000))
        .reply(Reply::json(QJsonObject {}));
    waitTask(session().signOut());
    EXPECT_EQ(server.requests("/_native/sign-out").size(), 2);
    EXPECT_EQ(host.methods(), QStringList { "wipe" });
}

TEST_F(SovelSessionTest, SignOutGivesUpAfterTwoFailedAttempts)
{
    session().setTiming({ .signOut = 200 });
    restoreValid();
    // Both attempts are held until they time out. The Timeout kind reaches the caller, and nothing
    // is wiped because the service confirmed nothing.
    server.on("POST", "/_native/sign-out").reply(Reply::hold());
    try {
        waitTask(session().signOut());
        FAIL() << "sign-out succeeded";
    } catch (const SovelRequestError& e) {
        EXPECT_EQ(e.kind(), SovelRequestError::Kind::Timeout);
    }
    EXPECT_EQ(server.requests("/_native/sign-out").size(), 2);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(session().token(), kToken);
}

TEST_F(SovelSessionTest, SignOutRevokesAnExpiredTokenToo)
{
    session().setTimerStepLimit(10);
    restoreValid(1000);
    // 4000 ms past the expiry token() would refuse this token, but signOut takes it from the
    // record regardless, so it is still revoked at the service.
    now += 5000;
    server.on("POST", "/_native/sign-out").reply(Reply::json(QJsonObject {}));
    waitTask(session().signOut());
    ASSERT_EQ(server.requests("/_native/sign-out").size(), 1);
    EXPECT_EQ(server.requests("/_native/sign-out")[0].header("authorization"), QByteArray("Bearer tok-1"));
}

TEST_F(SovelSessionTest, FailedWipeEndsTheSessionLocallyAndReportsTheHost)
{
    restoreValid();
    server.on("POST", "/_native/sign-out").reply(Reply::json(QJsonObject {}));
    // The service has already confirmed when the wipe fails, so the token must not stay in use.
    // The session ends locally, the host's error goes to the caller and reject is sent to the host
    // in place of the wipe. The account remains known, unlike after a successful wipe.
    host.scripts["wipe"] = [](const kit::MethodCall&) {
        return kit::MethodReply::error("sovel_storage", "Local account storage is unavailable");
    };
    try {
        waitTask(session().signOut());
        FAIL() << "sign-out succeeded";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("sovel_storage"));
    }
    // Waits because the reject call may arrive after signOut has already thrown.
    EXPECT_TRUE(waitUntil([&] { return host.methods() == QStringList { "wipe", "reject" }; }));
    EXPECT_FALSE(session().token());
    EXPECT_EQ(session().account(), QStringLiteral("acc-1"));
}

TEST_F(SovelSessionTest, NothingLeavesForAnOriginThatIsNotHttps)
{
    restoreValid();
    qputenv("DORVO_ORIGIN", QByteArray("http://") + server.origin().mid(8).toUtf8());
    try {
        waitTask(session().signOut());
        FAIL() << "sign-out succeeded";
    } catch (const SovelRequestError& e) {
        EXPECT_EQ(e.kind(), SovelRequestError::Kind::NotHttps);
    }
    // verify holds back the request as well but reports nothing, whereas signOut has to tell its
    // caller that it failed.
    waitTask(session().verify());
    EXPECT_TRUE(server.requests().isEmpty());
    // The https origin has to be back before restoring, because a record is applied only for the
    // origin it was kept for.
    qputenv("DORVO_ORIGIN", server.origin().toUtf8());
    waitTask(session().restore());
    EXPECT_EQ(session().token(), kToken);
}

// ---- keeping a new session ----

TEST_F(SovelSessionTest, DecodeSessionTakesOnlyWellFormedReplies)
{
    // The life must be a positive whole number of seconds that still fits once turned into
    // milliseconds and added to the clock; 9223372036854775807 does not. The token may hold only
    // bearer token characters, with = allowed just at the end, so "x=y" fails. All three names are
    // needed as strings, inside an object rather than an array.
    const char* invalid[] = {
        R"({"account_id":"a","session_id":"s","access_token":"x","expires_in":0})",
        R"({"account_id":"a","session_id":"s","access_token":"x","expires_in":-5})",
        R"({"account_id":"a","session_id":"s","access_token":"x","expires_in":1.5})",
        R"({"account_id":"a","session_id":"s","access_token":"x","expires_in":"3600"})",
        R"({"account_id":"a","session_id":"s","access_token":"x","expires_in":9223372036854775807})",
        R"({"account_id":"a","session_id":"s","access_token":"","expires_in":3600})",
        R"({"account_id":"a","session_id":"s","access_token":"x\r\nX-Evil: 1","expires_in":3600})",
        R"({"account_id":"a","session_id":"s","access_token":"x y","expires_in":3600})",
        R"({"account_id":"a","session_id":"s","access_token":"x\u00e9","expires_in":3600})",
        R"({"account_id":"a","session_id":"s","access_token":"x=y","expires_in":3600})",
        R"({"account_id":"a","access_token":"x","expires_in":3600})",
        R"({"account_id":7,"session_id":"s","access_token":"x","expires_in":3600})",
        R"([{"account_id":"a","session_id":"s","access_token":"x","expires_in":3600}])",
        "not json",
        "",
    };
    for (const char* body : invalid) {
        try {
            session()._decodeSession(body);
            ADD_FAILURE() << "accepted " << body;
        } catch (const SovelFormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid Dorvo session")) << body;
        }
    }

    // expires_in is relative and in seconds, while the record keeps an absolute time in
    // milliseconds: 3600 becomes kNow + 3600000. Unknown members such as "extra" are left out.
    const SessionRecord record = session()._decodeSession(
        R"({"account_id":"a","session_id":"s","access_token":"x","expires_in":3600,"extra":1})");
    EXPECT_EQ(record,
        (SessionRecord { { "account_id", "a" }, { "session_id", "s" }, { "access_token", "x" },
            { "expires_at", QVariant::fromValue<qlonglong>(kNow + 3600000) } }));
    // Every kind of character a token may hold, with padding at its end, comes through unchanged.
    EXPECT_EQ(session()
                  ._decodeSession(R"({"account_id":"a","session_id":"s","access_token":"aZ09-._~+/==","expires_in":1})")
                  .value("access_token"),
        QStringLiteral("aZ09-._~+/=="));
}

TEST_F(SovelSessionTest, ATokenThatCouldAddHeadersIsNeverSent)
{
    server.on("POST", "/_native/sign-out").reply(Reply::json(QJsonObject { { "ok", true } }));
    // _revokeReceived accepts replies that _decodeSession refuses, but it still checks the token's
    // characters, since the token would go into a request header.
    waitTask(session()._revokeReceived(
        R"({"account_id":"a","session_id":"s","access_token":"x\r\nX-Evil: 1","expires_in":3600})"));
    waitTask(session()._revokeReceived(R"({"account_id":"a","session_id":"s","access_token":"x y","expires_in":0})"));

    // A record kept before the check holds such a token: it is never handed out nor sent.
    QVariantMap record = sessionRecordFor(QStringLiteral("tok\r\nX-Evil: 1"), kNow + kDay);
    restoreWith(record);
    EXPECT_FALSE(session().token());
    waitTask(session().verify());
    // With no token fit to send, signOut finishes without an exception and without a request.
    waitTask(session().signOut());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SovelSessionTest, SaveSessionAppliesOnlyWhatTheHostKept)
{
    host.scripts["save"] = [](const kit::MethodCall&) {
        return kit::MethodReply::error("sovel_storage", "Local account storage is unavailable");
    };
    // The host is asked first and the record applied only after it agrees, so a failed save leaves
    // neither a session nor an account behind.
    EXPECT_THROW(waitTask(session()._saveSession(sessionRecordFor(kToken, kNow + kDay))), PlatformError);
    EXPECT_FALSE(session().active());
    EXPECT_FALSE(session().account());

    host.scripts.remove("save");
    QSignalSpy changes(&session(), &SovelSession::activeChanged);
    waitTask(session()._saveSession(sessionRecordFor(kToken, kNow + kDay)));
    QVariantMap kept = sessionRecordFor(kToken, kNow + kDay);
    // The caller's record names no origin; _saveSession adds the current one before the host
    // stores it.
    kept.insert("origin", server.origin());
    EXPECT_EQ(host.stored, kept);
    EXPECT_EQ(session().token(), kToken);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SovelSessionTest, AReceivedSessionThatCannotBeKeptIsRevoked)
{
    server.on("POST", "/_native/sign-out").reply(Reply::status(500));
    // A life of 0 makes this reply useless as a session, yet its token can be read and so is
    // revoked. The 500 is swallowed, as nothing more can be done with the token.
    waitTask(session()._revokeReceived(R"({"account_id":"a","session_id":"s","access_token":"x","expires_in":0})"));
    ASSERT_EQ(server.requests("/_native/sign-out").size(), 1);
    EXPECT_EQ(server.requests("/_native/sign-out")[0].header("authorization"), QByteArray("Bearer x"));
    EXPECT_EQ(server.requests("/_native/sign-out")[0].body, QByteArray("{}"));

    server.clear();
    // Without a readable token there is nothing to revoke, so neither of these replies causes a
    // request.
    waitTask(session()._revokeReceived(R"({"account_id":"a","expires_in":3600})"));
    waitTask(session()._revokeReceived("<html>"));
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- restore ----

TEST_F(SovelSessionTest, ASessionGoesOnlyToTheOriginItWasKeptFor)
{
    FixtureServer other;
    // This reply would extend the session, so a request sent here by mistake would be seen both in
    // the list of requests and in the expiry.
    other.on("GET", "/_native/session").reply(Reply::json(sessionReply("acc-1", "ses-1", kNow + 60 * kDay)));
    const QString a = server.origin();

    // Kept before sessions named their server: bound to the current origin once.
    restoreWith(sessionRecordFor(kToken, kNow + 30 * kDay));
    EXPECT_EQ(session().token(), kToken);
    ASSERT_TRUE(host.stored);
    EXPECT_EQ(host.stored->value("origin").toString(), a);

    // Started against another server: no session there, nothing sent to it.
    qputenv("DORVO_ORIGIN", other.origin().toUtf8());
    waitTask(session().restore());
    EXPECT_FALSE(session().active());
    EXPECT_FALSE(session().token());
    waitTask(session().verify());
    EXPECT_TRUE(other.requests().isEmpty());
    // The record is ignored, not deleted or bound anew, which is what lets the first server find
    // it again below.
    EXPECT_EQ(host.stored->value("origin").toString(), a);

    // Back on the first one, the session is there again.
    qputenv("DORVO_ORIGIN", a.toUtf8());
    waitTask(session().restore());
    EXPECT_EQ(session().token(), kToken);

    // The origin changing while running is no different.
    qputenv("DORVO_ORIGIN", other.origin().toUtf8());
    // No restore runs in between: the record's origin is compared with the current one each time
    // the token is asked for.
    EXPECT_FALSE(session().token());
    waitTask(session().verify());
    // signOut throws because it cannot revoke the session at this origin, while verify just
    // returns.
    EXPECT_THROW(waitTask(session().signOut()), SovelRequestError);
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(SovelSessionTest, ANewSessionIsKeptForTheCurrentOrigin)
{
    waitTask(session()._saveSession(sessionRecordFor(kToken, kNow + kDay)));
    ASSERT_TRUE(host.stored);
    EXPECT_EQ(host.stored->value("origin").toString(), server.origin());
}

TEST_F(SovelSessionTest, RestorePassesHostErrorsOnAndAppliesNothing)
{
    host.scripts["read"] = [](const kit::MethodCall&) {
        return kit::MethodReply::error("sovel_storage", "Local account storage is unavailable");
    };
    EXPECT_THROW(waitTask(session().restore()), PlatformError);
    // A host that does not know the method counts as a failure as well, not as an empty store.
    host.scripts["read"] = [](const kit::MethodCall&) { return kit::MethodReply::notImplemented(); };
    EXPECT_THROW(waitTask(session().restore()), PlatformError);
    EXPECT_FALSE(session().active());
    EXPECT_FALSE(session().account());
}

} // namespace
