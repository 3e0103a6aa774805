/*
 * Exercises the client that carries the app's requests: the bearer token, the disk copies that
 * stand in for failed reads, the deadlines, and the state that says the service is out of reach. A
 * test scripts replies on a local server, makes a call and judges it by the JSON returned, the
 * error thrown and the requests the server saw. A failed read may be answered from its copy,
 * unless the session is missing or refused. A network failure also starts a probe without a token,
 * and its outcome decides whether the client goes offline. Client, session and clock are shared by
 * the whole process, so the order of seeding, signing in and failing matters throughout.
 */
#include "api.h"
#include "base/app_paths.h"
#include "base/clock.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "outbox.h"
#include "shell/offline_bar.h"
#include "sovel_session.h"

#include "support/memory.h"
#include "support/signed_in.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QCoro/QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class ApiTest : public SignedInTest {
protected:
    // Starts from default timings, which also drops any set by an earlier test. Polling every 5 ms
    // keeps the chat test, with its twenty polls, short.
    void SetUp() override
    {
        SignedInTest::SetUp();
        Api::Timing timing;
        timing.chatPoll = 5ms;
        Api::instance().setTiming(timing);
    }

    // Plants a copy that looks as if it was written at the given time. The write is awaited while
    // the clock is still held; released earlier, the copy could carry the real time.
    void seedCache(const QString& key, const QJsonObject& data, const QDateTime& at)
    {
        appclock::set([at] { return at; });
        await(DiskCache::write(key, data));
        appclock::set({});
    }
};

// A network failure that Qt does not heal by resending: the head comes, the body never does.
Reply cut()
{
    return Reply::bytes("{}").resetAfter(0);
}

TEST_F(ApiTest, MissingSessionFailsWithoutRequestEvenWithCopy)
{
    // The copy is there to be ignored: without a session not even saved data may be shown.
    seedCache("/api/home", { { "cached", true } }, QDateTime::currentDateTime());
    SovelSession::instance().reject(QStringLiteral("tok-1"));
    ASSERT_FALSE(SovelSession::instance().token());
    const auto error = apiError(failureOf(Api::instance().get("/api/home")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 401);
    EXPECT_EQ(error->message, QStringLiteral("Требуется вход"));
    // The 401 is made by the client itself; the request never leaves. The write below fails the
    // same way.
    EXPECT_TRUE(server.requests("/api/home").isEmpty());
    EXPECT_EQ(apiError(failureOf(Api::instance().post("/api/x", {})))->code, 401);
}

TEST_F(ApiTest, SendsBearerTokenAndCachesA200)
{
    server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "n", 1 } }));
    const QJsonObject reply = await(Api::instance().get("/api/home"));
    EXPECT_EQ(reply.value("n").toInt(), 1);
    const auto requests = server.requests("/api/home");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("authorization"), QByteArray("Bearer tok-1"));
    EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/json"));
    // The copy may land on disk a little after the reply has been handed over, so the test waits
    // for it.
    ASSERT_TRUE(waitUntil([] { return await(DiskCache::read("/api/home")).has_value(); }));
    EXPECT_EQ(await(DiskCache::read("/api/home"))->data.value("n").toInt(), 1);
}

TEST_F(ApiTest, ServerErrorFallsBackToCopyWithoutProbe)
{
    const QDateTime at = QDateTime::currentDateTime().addSecs(-3600);
    seedCache("/api/home", { { "cached", true } }, at);
    server.on("GET", "/api/home").reply(Reply::status(500));
    std::optional<QDateTime> hit;
    Api::GetOptions options;
    options.onCacheHit = [&hit](const QDateTime& t) { hit = t; };
    const QJsonObject reply = await(Api::instance().get("/api/home", options));
    EXPECT_TRUE(reply.value("cached").toBool());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
    // A 500 is still an answer, so the service is there: the copy is used, but the client neither
    // goes offline nor sends a probe.
    EXPECT_FALSE(Api::instance().offline());
    EXPECT_TRUE(server.requests("/_native/auth-methods").isEmpty());
}

TEST_F(ApiTest, CopyReadBesideTheRequestAnswersOnlyWhenTheRequestFails)
{
    const QDateTime at = QDateTime::currentDateTime().addSecs(-60);
    seedCache("/api/home", { { "cached", true } }, at);
    Api::GetOptions options;
    // Reads the copy while the request is still running. That must not change the outcome, only
    // how soon the copy is at hand.
    options.copyAhead = true;
    std::optional<QDateTime> hit;
    options.onCacheHit = [&hit](const QDateTime& t) { hit = t; };

    server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "n", 2 } }));
    EXPECT_EQ(await(Api::instance().get("/api/home", options)).value("n").toInt(), 2);
    // The copy had been read but was not needed, so the callback that reports old data must stay
    // silent.
    EXPECT_FALSE(hit);

    // The success above may have replaced the copy with n = 2, so it is planted again with its
    // known content and time.
    seedCache("/api/home", { { "cached", true } }, at);
    server.on("GET", "/api/home").reply(Reply::status(500));
    EXPECT_TRUE(await(Api::instance().get("/api/home", options)).value("cached").toBool());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->toMSecsSinceEpoch(), at.toMSecsSinceEpoch());

    // A refusal beats a copy even when that copy has already been read.
    server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "error", "session_required" } }, 401));
    EXPECT_EQ(apiError(failureOf(Api::instance().get("/api/home", options)))->code, 401);
}

TEST_F(ApiTest, RefusedSessionNeverUsesCopy)
{
    seedCache("/api/home", { { "cached", true } }, QDateTime::currentDateTime());
    struct Case {
        int status;
        QJsonObject body;
        bool endsSession;
    };
    // Any 401 or 403 keeps the copy out of use, but only a 401 whose error is "session_required"
    // signs the user out. The other two leave the token in place.
    const Case cases[] = {
        { 403, {}, false },
        { 401, { { "error", "other" } }, false },
        { 401, { { "error", "session_required" } }, true },
    };
    for (const Case& c : cases) {
        // Signs in again each round, since a refusal can end the session and the next case would
        // then fail without a request.
        signIn(QStringLiteral("tok-1"));
        server.on("GET", "/api/home").reply(Reply::json(c.body, c.status));
        const auto error = apiError(failureOf(Api::instance().get("/api/home")));
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->code, c.status);
        EXPECT_EQ(error->message, t()->serverRefused(c.status));
        EXPECT_EQ(error->error, c.body.value("error").toString());
        EXPECT_EQ(!SovelSession::instance().token().has_value(), c.endsSession) << c.status;
    }
}

TEST_F(ApiTest, OnlyA200WithAnObjectSucceeds)
{
    struct Case {
        Reply reply;
        int code;
    };
    // A 200 whose body is no JSON object is reported as 502, be it an array or plain text. Any
    // other status keeps its own number, so a 201 with a perfectly good object is still a failure
    // with code 201.
    const Case cases[] = {
        { Reply::json(QJsonArray { 1, 2 }), 502 },
        { Reply::text("not json"), 502 },
        { Reply::json(QJsonObject { { "ok", true } }, 201), 201 },
        { Reply::status(204), 204 },
        { Reply::json(QJsonObject { { "error", "busy" } }, 503), 503 },
    };
    for (const Case& c : cases) {
        server.on("POST", "/api/x").reply(c.reply);
        const auto error = apiError(failureOf(Api::instance().post("/api/x", { { "a", 1 } })));
        ASSERT_TRUE(error) << c.code;
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, t()->serverError(c.code));
    }
    EXPECT_EQ(server.requests("/api/x").last().json().value("a").toInt(), 1);
    EXPECT_EQ(server.requests("/api/x").last().header("authorization"), QByteArray("Bearer tok-1"));
}

TEST_F(ApiTest, AFailedWriteSaysWhyNeverToReload)
{
    struct Case {
        const char* name;
        Reply reply;
        QString reason;
    };
    // An empty reason means the exact wording is not fixed here; such a text must still be present
    // and must differ from the offline text.
    const Case cases[] = {
        { "server", Reply::json(QJsonObject { { "error", "busy" } }, 503), t()->serverError(503) },
        { "connection", Reply::drop(), {} },
    };
    for (const Case& c : cases) {
        server.on("POST", "/api/x").reply(c.reply);
        const std::exception_ptr failure = failureOf(Api::instance().post("/api/x", {}));
        const QString text = failureText(failure);
        EXPECT_NE(text, t()->widgetsOfflineText()) << c.name;
        EXPECT_FALSE(text.isEmpty()) << c.name;
        if (!c.reason.isEmpty())
            EXPECT_EQ(text, c.reason) << c.name;
        // Rethrown to learn its type. For a network failure the user must read exactly the text it
        // carries; other types were already compared with their reason above.
        try {
            std::rethrow_exception(failure);
        } catch (const NetworkFailure& network) {
            EXPECT_EQ(text, network.text) << c.name;
        } catch (...) {
        }
    }
}

TEST_F(ApiTest, NoAnswerIsToldInThePersonasLanguage)
{
    // Qt's own words (in the system's language) stay in the log; the user reads ours.
    // Only the time-out case waits briefly: a loaded machine can take longer than that to see a
    // dropped or refused connection, which would then read as a time-out.
    const Api::Timing timing = Api::instance().timing();
    // Runs on every way out, including a failed ASSERT, which returns from the test at once.
    const auto restoreTiming = qScopeGuard([timing] { Api::instance().setTiming(timing); });
    const QString origin = server.origin();
    const struct {
        const char* name;
        std::chrono::milliseconds post;
        std::function<void()> arrange;
        // A function and not a finished string: the language changes between rounds, so the
        // expected text has to be looked up at the moment of comparison.
        std::function<QString(const AppLocalizations&)> text;
    } cases[] = {
        { "time-out", 300ms, [this] { server.on("POST", "/api/x").reply(Reply::json(QJsonObject {}).after(3000)); },
            [](const AppLocalizations& l) { return l.serverTimedOut(); } },
        { "dropped", 60s, [this] { server.on("POST", "/api/x").reply(Reply::drop()); },
            [](const AppLocalizations& l) { return l.serverConnectionLost(); } },
        { "refused", 60s, [] { qputenv("DORVO_ORIGIN", FixtureServer::closedOrigin().toUtf8()); },
            [](const AppLocalizations& l) { return l.serverUnreachable(); } },
    };
    const QString before = textLanguage();
    const auto restore = qScopeGuard([before] { setTextLanguage(before); });
    for (const char* lang : { "en", "ru" }) {
        setTextLanguage(QString::fromLatin1(lang));
        for (const auto& c : cases) {
            Api::Timing brief = timing;
            brief.post = c.post;
            Api::instance().setTiming(brief);
            // The "refused" case leaves the variable on a closed port, so each round first points
            // back to the live server, then lets the case change it, and only then signs in.
            qputenv("DORVO_ORIGIN", origin.toUtf8());
            c.arrange();
            signIn(QStringLiteral("tok-1")); // a session is kept for one origin only
            const std::exception_ptr failure = failureOf(Api::instance().post("/api/x", {}));
            ASSERT_TRUE(Api::isNetworkFailure(failure)) << c.name << " " << lang;
            EXPECT_EQ(failureText(failure), c.text(*t())) << c.name << " " << lang;
        }
    }
    qputenv("DORVO_ORIGIN", origin.toUtf8());
}

TEST_F(ApiTest, AHugeReplyIsUnusableAndNeverCopied)
{
    // 20 MiB of valid JSON: one long text.
    QByteArray huge = "{\"text\":\"";
    huge.append(QByteArray(20 * 1024 * 1024, 'a'));
    huge.append("\"}");
    server.on("GET", "/api/home").reply(Reply::bytes(huge, 200, "application/json"));
    // Frees the test's own 20 MiB before the baseline is taken, so that the peak measured below is
    // about the client.
    huge.clear();
    qint64 base = resetPeakMemory();
    // A reply is a reply: the client that thought the service gone knows better now.
    Api::instance()._markOffline(std::nullopt);
    const auto error = apiError(failureOf(Api::instance().get("/api/home")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 502);
    EXPECT_EQ(error->message, t()->serverError(502));
    EXPECT_FALSE(Api::instance().offline());
    EXPECT_FALSE(await(DiskCache::read("/api/home")).has_value());
    // Sanitizers need a lot of memory of their own, which would make the bound meaningless.
    if (!kSanitized)
        EXPECT_LT(peakMemory() - base, 100LL * 1024 * 1024);

    // Just under the limit still reads.
    QByteArray large = "{\"text\":\"";
    // The text is 64 bytes short of the limit and its JSON wrapping adds 11, so the body is
    // kReplyLimit - 53 bytes: close under the limit, yet complete.
    large.append(QByteArray(Api::kReplyLimit - 64, 'b'));
    large.append("\"}");
    server.clear();
    server.on("GET", "/api/home").reply(Reply::bytes(large, 200, "application/json"));
    EXPECT_EQ(await(Api::instance().get("/api/home")).value("text").toString().size(), Api::kReplyLimit - 64);

    // Writes and the probe are cut off alike; a probe's answer of any size still says the
    // service is there.
    server.clear();
    // A reply of 1 GiB; reading it whole would go far beyond the 100 MiB allowed at the end, so
    // the check fails unless the client stops early.
    server.on("POST", "/api/x").reply(Reply::generated(1LL << 30, "application/json"));
    server.on("GET", "/_native/auth-methods").reply(Reply::generated(1LL << 30, "application/json"));
    base = resetPeakMemory();
    EXPECT_EQ(apiError(failureOf(Api::instance().post("/api/x", {})))->code, 502);
    Api::instance()._markOffline(std::nullopt);
    Api::instance().retry();
    // Waits for both: back online and the probe finished, so the peak read next covers all of the
    // probe.
    ASSERT_TRUE(waitUntil([] { return !Api::instance().offline() && !Api::instance().probing(); }));
    if (!kSanitized)
        EXPECT_LT(peakMemory() - base, 100LL * 1024 * 1024);
}

TEST_F(ApiTest, SessionReplacedInFlightRefusesEvenA200)
{
    server.on("GET", "/api/home").reply(Reply::hold());
    auto task = Api::instance().get("/api/home");
    // The request must have left with tok-1 before the session changes; signing in sooner would
    // just send tok-2.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    signIn(QStringLiteral("tok-2"));
    server.release(Reply::json(QJsonObject { { "n", 1 } }));
    const auto error = apiError(failureOf(std::move(task)));
    ASSERT_TRUE(error);
    // The reply belongs to a session that is no longer current. Refusing it keeps one account's
    // data from being shown under another.
    EXPECT_EQ(error->code, 401);
    EXPECT_EQ(error->message, QStringLiteral("Требуется вход"));
}

TEST_F(ApiTest, DeadlinesAreTotalAndShorterWhileOffline)
{
    // The server takes 2000 ms, longer than either deadline, so what is measured is always the
    // client giving up.
    Api::Timing timing;
    timing.get = 400ms;
    timing.getOffline = 100ms;
    Api::instance().setTiming(timing);
    seedCache("/api/slow", { { "cached", true } }, QDateTime::currentDateTime());
    server.on("GET", "/api/slow").reply(Reply::json(QJsonObject {}).after(2000));

    // Not cached: the time-out itself, nothing read from disk.
    Api::GetOptions uncached;
    uncached.cached = false;
    const auto failure = failureOf(Api::instance().get("/api/slow", uncached));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(Api::isNetworkFailure(failure));
    // Running out of time is a network failure, but it does not prove that nobody is there, so it
    // does not count as unreachable.
    EXPECT_FALSE(Api::isUnreachable(failure));

    Api::instance()._markOffline(std::nullopt);
    QElapsedTimer clock;
    clock.start();
    const QJsonObject reply = await(Api::instance().get("/api/slow"));
    EXPECT_TRUE(reply.value("cached").toBool());
    // 380 ms lies below the online deadline of 400 ms, so this passes only if the offline one of
    // 100 ms was used.
    EXPECT_LT(clock.elapsed(), 380);
}

TEST_F(ApiTest, ProbeDecidesOfflineAndKeepsOldestCopyTime)
{
    // The newer copy is read first and the older second, so the time kept in the end must have
    // moved back rather than simply been set by the first read.
    const QDateTime older = QDateTime::currentDateTime().addSecs(-7200);
    const QDateTime newer = QDateTime::currentDateTime().addSecs(-60);
    seedCache("/api/a", { { "a", 1 } }, newer);
    seedCache("/api/b", { { "b", 1 } }, older);
    server.on("GET", "/api/a").reply(cut());
    server.on("GET", "/api/b").reply(cut());
    // Held open, so both reads fail while the same probe is still waiting.
    server.on("GET", "/_native/auth-methods").reply(Reply::hold());

    EXPECT_EQ(await(Api::instance().get("/api/a")).value("a").toInt(), 1);
    EXPECT_FALSE(Api::instance().offline()); // only the probe decides
    EXPECT_EQ(await(Api::instance().get("/api/b")).value("b").toInt(), 1);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // The second failure joins the probe already under way; it does not start one of its own.
    EXPECT_EQ(server.requests("/_native/auth-methods").size(), 1);
    EXPECT_TRUE(server.requests("/_native/auth-methods")[0].header("authorization").isEmpty());

    // Only now does the probe fail. The client goes offline, with the two hours of the older copy
    // and not the minute of the newer one.
    server.release(cut());
    ASSERT_TRUE(waitUntil([] { return Api::instance().offline().has_value(); }));
    ASSERT_TRUE(Api::instance().offline()->since);
    EXPECT_EQ(Api::instance().offline()->since->toMSecsSinceEpoch(), older.toMSecsSinceEpoch());
}

TEST_F(ApiTest, ProbeAnsweredWithAnyStatusOrOvertakenKeepsOnline)
{
    // Even an error status proves that something answered, which is all the probe asks.
    for (int status : { 404, 500 }) {
        Api::instance().resetForTesting();
        server.on("GET", "/api/a").reply(cut());
        server.on("GET", "/_native/auth-methods").reply(Reply::status(status));
        failureOf(Api::instance().get("/api/a"));
        ASSERT_TRUE(waitUntil([this] { return !server.requests("/_native/auth-methods").isEmpty(); }));
        ASSERT_TRUE(waitUntil([] { return true; }, 100));
        EXPECT_FALSE(Api::instance().offline()) << status;
        server.clear();
    }

    // Another request's reply while the probe waits moves the generation on.
    Api::instance().resetForTesting();
    server.on("GET", "/api/a").reply(cut());
    server.on("GET", "/api/ok").reply(Reply::json(QJsonObject {}));
    server.on("GET", "/_native/auth-methods").reply(Reply::hold());
    failureOf(Api::instance().get("/api/a"));
    // The probe must be waiting before the other request succeeds; otherwise there is nothing to
    // overtake.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    await(Api::instance().get("/api/ok"));
    // The probe fails too late: the reply to /api/ok is more recent news, so this failure must not
    // put the client offline.
    server.release(cut());
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    // Nothing signals that a result was ignored, so the test just gives it 100 ms in which to
    // show.
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(Api::instance().offline());
}

TEST_F(ApiTest, ComingBackRunsCallbacksAndRetriesAfterLongOutagesOnly)
{
    QDateTime now = QDateTime::currentDateTime();
    appclock::set([&now] { return now; });
    int callbacks = 0;
    Api::instance().addOnOnline([&callbacks] { ++callbacks; });

    struct Step {
        int outageSeconds;
        int gapBefore;
        int retriesAfter;
    };
    // 5 s: no retry; 30 s: retry; another 30 s ending 60 s later: within 120 s, no retry.
    const Step steps[] = { { 5, 0, 0 }, { 30, 10, 1 }, { 30, 0, 1 } };
    int expectedCallbacks = 0;
    // The moved clock puts the ends of the outages at 5, 45 and 75 s. The first is too short to
    // reload the screens, the second does so, and the third comes only 30 s after that reload. The
    // retries are a running total, hence 0, 1, 1, while the callbacks run every time.
    for (const Step& step : steps) {
        now = now.addSecs(step.gapBefore);
        Api::instance()._markOffline(std::nullopt);
        now = now.addSecs(step.outageSeconds);
        Api::instance()._markOnline();
        ++expectedCallbacks;
        EXPECT_EQ(callbacks, expectedCallbacks);
        EXPECT_EQ(Api::instance().retries(), step.retriesAfter) << step.outageSeconds;
        EXPECT_FALSE(Api::instance().offline());
    }
}

TEST_F(ApiTest, OfflineTheServiceIsAskedAgainWhileSomeoneLooksOrMessagesWait)
{
    Api::Timing timing = Api::instance().timing();
    timing.reprobeFirst = 50ms;
    timing.reprobeLongest = 200ms;
    Api::instance().setTiming(timing);
    // The service is down: nothing listens where it was.
    quint16 port = 0;
    {
        // Borrows a free port and gives it up again as the block ends, so connections to it are
        // refused until the test listens there itself.
        FixtureServer gone;
        port = gone.port();
    }
    qputenv("DORVO_ORIGIN", QStringLiteral("https://127.0.0.1:%1").arg(port).toUtf8());
    QSignalSpy asked(&Api::instance(), &Api::probingChanged);
    const auto probes = [&asked] { return asked.count() / 2; }; // each probe starts and ends
    QWidget window;
    window.show();
    Api::instance()._markOffline(std::nullopt);

    // The window shows: asked again on a doubling step (50, 100, 200, 200 … ms).
    ASSERT_TRUE(waitUntil([&] { return probes() >= 3; }, 3000));
    // Counting starts once the step has reached 200 ms. 600 ms then hold about three probes, with
    // one to spare; at the first step of 50 ms there would be about twelve.
    const int early = probes();
    waitUntil([] { return false; }, 600);
    EXPECT_LE(probes() - early, 4); // 200 ms apart by now, not 50
    EXPECT_GE(probes() - early, 1);

    // Closed to the tray with nothing to send: no traffic at all.
    window.hide();
    // Lets a probe already under way finish before the quiet period is counted.
    waitUntil([] { return false; }, 300);
    const int hidden = probes();
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(probes(), hidden);

    // A message waits: asked again, and the service's return is noticed within a step.
    await(Outbox::add(Queued(QStringLiteral("later"), {}, QStringLiteral("main"), QStringLiteral("later-1"))));
    ASSERT_TRUE(waitUntil([&] { return probes() > hidden; }, 1000));
    // Listens on the very port given up before, because the client's origin still points there.
    FixtureServer back(nullptr, port);
    ASSERT_TRUE(back.isListening());
    back.on("GET", "/_native/auth-methods").reply(Reply::json(QJsonObject {}));
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(waitUntil([] { return !Api::instance().offline(); }, 3000));
    EXPECT_LT(took.elapsed(), 1500);
    EXPECT_TRUE(back.requests("/_native/auth-methods").first().header("authorization").isEmpty());
    qputenv("DORVO_ORIGIN", server.origin().toUtf8());
    // Takes the message out of the outbox again, as it would go on counting as something to send.
    await(Outbox::remove(QStringLiteral("later-1")));
}

TEST_F(ApiTest, MarkOfflineOnlyMovesSinceBack)
{
    const QDateTime t1 = QDateTime::currentDateTime().addSecs(-100);
    const QDateTime t2 = t1.addSecs(-100);
    int changes = 0;
    QObject::connect(&Api::instance(), &Api::offlineChanged, &owner, [&changes] { ++changes; });
    Api::instance()._markOffline(t1);
    Api::instance()._markOffline(std::nullopt); // keeps t1
    Api::instance()._markOffline(t1.addSecs(50)); // later: keeps t1
    // Three calls, one signal: neither an unknown time nor a later one replaces the earlier time,
    // and nobody is told of a change that did not happen.
    EXPECT_EQ(changes, 1);
    // Another 100 s further back, so this one is taken and announced.
    Api::instance()._markOffline(t2);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(*Api::instance().offline()->since, t2);
}

TEST_F(ApiTest, UnreachableOnlyForRefusalsLookupsAndTls)
{
    server.on("GET", "/api/a").reply(Reply::json(QJsonObject {}));
    qputenv("DORVO_ORIGIN", FixtureServer::closedOrigin().toUtf8());
    signIn(QStringLiteral("tok-1")); // a session is kept for one origin only
    Api::GetOptions options;
    options.cached = false;
    const auto refused = failureOf(Api::instance().get("/api/a", options));
    EXPECT_TRUE(Api::isUnreachable(refused));
    // A connection that broke off had reached someone, so it does not count as unreachable. A
    // failed TLS handshake does, while an ApiError means the server answered.
    EXPECT_FALSE(Api::isUnreachable(std::make_exception_ptr(NetworkFailure(NetworkFailure::Kind::Socket, "reset"))));
    EXPECT_TRUE(Api::isUnreachable(std::make_exception_ptr(NetworkFailure(NetworkFailure::Kind::Tls, "x"))));
    EXPECT_FALSE(Api::isUnreachable(std::make_exception_ptr(ApiError("x", 500))));
}

TEST_F(ApiTest, ChatReturnsAtOnceOrPollsForTheMatchingReply)
{
    server.on("POST", "/api/chat").reply(Reply::json(QJsonObject { { "reply", "hi" }, { "pending", false } }));
    EXPECT_EQ(await(Api::instance().chat("hello")), QStringLiteral("hi"));
    EXPECT_TRUE(server.requests("/api/history").isEmpty());
    const QJsonObject sent = server.requests("/api/chat")[0].json();
    // The client makes up this id itself; replies are matched to the message by it. Without a
    // "chat" key the message goes to the main chat.
    EXPECT_EQ(sent.value("cid").toString().size(), 24);
    EXPECT_FALSE(sent.contains("chat"));

    // A pending reply: the poll finds the answer to our cid among other messages.
    server.clear();
    // The history can only be scripted once the request is in, because the client picks the cid.
    // The first poll finds nothing and is still pending; the second holds a reply to some other
    // message before ours, so taking the first one found would give "no".
    server.on("POST", "/api/chat").handle([&server = server](const Request& request) {
        const QString cid = request.json().value("cid").toString();
        server.on("GET", "/api/history")
            .reply(Reply::json(QJsonObject { { "messages", QJsonArray {} }, { "pending", true } }))
            .reply(Reply::json(QJsonObject { { "messages",
                QJsonArray { QJsonObject { { "reply_to", "other" }, { "content", "no" } },
                    QJsonObject { { "reply_to", cid }, { "content", "done" } } } } }));
        return Reply::json(QJsonObject { { "reply", "" }, { "pending", true } });
    });
    EXPECT_EQ(await(Api::instance().chat("hello")), QStringLiteral("done"));

    // Twenty polls without a match: the first reply's text.
    server.clear();
    server.on("POST", "/api/chat").reply(Reply::json(QJsonObject { { "reply", "partial" }, { "pending", true } }));
    server.on("GET", "/api/history")
        .reply(Reply::json(QJsonObject { { "messages", QJsonArray {} }, { "pending", true } }));
    EXPECT_EQ(await(Api::instance().chat("hello")), QStringLiteral("partial"));
    // After twenty polls the client gives up and settles for what the first answer held, rather
    // than failing or polling for ever.
    EXPECT_EQ(server.requests("/api/history").size(), 20);
    EXPECT_FALSE(server.requests("/api/history")[0].query.contains("before"));
}

TEST_F(ApiTest, RetryFromTheStripAsksTheServiceAndShowsItAsking)
{
    auto* page = new QWidget;
    WithOfflineBar strip(page);
    Api::instance()._markOffline(std::nullopt);
    server.on("GET", "/_native/auth-methods").reply(Reply::hold());

    QTest::keyClick(strip.bar(), Qt::Key_Return);
    // The retry is counted at the key press, while the probe is still unanswered.
    EXPECT_EQ(Api::instance().retries(), 1);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    EXPECT_TRUE(strip.bar()->probing());
    QTest::keyClick(strip.bar(), Qt::Key_Return); // a second tap while asking: still one probe
    // Gives a second probe time to arrive, if one were wrongly sent, before the requests are
    // counted.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server.requests("/_native/auth-methods").size(), 1);

    server.release(Reply::json(QJsonObject {}));
    ASSERT_TRUE(waitUntil([] { return !Api::instance().offline(); }));
    EXPECT_FALSE(strip.bar()->probing());

    // Online, a retry only reloads the screens.
    strip.bar()->setProbing(false);
    Api::instance().retry();
    waitUntil([] { return false; }, 50);
    // Still the one request from before: with the service known to be there, a retry has nothing
    // to ask it.
    EXPECT_EQ(server.requests("/_native/auth-methods").size(), 1);
}

TEST(OfflineBarText, TodayShowsTimeEarlierShowsDay)
{
    // The current time is passed in, so the result does not depend on the day the test runs. A
    // copy from the same day shows only 09:05, one from two days earlier shows "14 Dec, 21:30",
    // and with no copy time the text just says there is no connection.
    const QDateTime now(QDate(2026, 12, 16), QTime(15, 0));
    EXPECT_EQ(
        offlineBarText(Offline {}, now, "en"), lookupAppLocalizations(QStringLiteral("en"))->offlineNoConnection());
    const QString today = offlineBarText(Offline { QDateTime(QDate(2026, 12, 16), QTime(9, 5)) }, now, "en");
    EXPECT_TRUE(today.contains("09:05")) << today.toStdString();
    EXPECT_FALSE(today.contains("Dec"));
    const QString older = offlineBarText(Offline { QDateTime(QDate(2026, 12, 14), QTime(21, 30)) }, now, "en");
    EXPECT_TRUE(older.contains("14 Dec, 21:30")) << older.toStdString();
}

} // namespace
