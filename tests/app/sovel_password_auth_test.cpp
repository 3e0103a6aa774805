// The sign-in client against the fixture server: what it sends, and how every answer maps.
#include "platform/host_channel.h"
#include "sovel_password_auth.h"

#include "app/screens/signin_host.h"
#include "sovel_session.h"
#include "support/await.h"
#include "support/fixture_server.h"
#include "support/memory.h"
#include "support/temp_dir.h"

#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The challenge form the client takes as valid. The bad ones in the sign-in table are built from
// it: left(42) is one short, left(42) + "+" keeps the length of 43 and spoils only one character.
const QString kChallenge = QString(43, QLatin1Char('a'));
const QString kNewToken = QStringLiteral("tok-new");

// The lifetime is in seconds on the wire, while the stored expires_at is in milliseconds: the
// default 3600 must end up as at least 3600000 past the time of the request.
QJsonObject sessionBody(const QString& account, qint64 expiresIn = 3600, const QString& token = kNewToken)
{
    return { { "account_id", account }, { "session_id", "ses-9" }, { "access_token", token },
        { "expires_in", expiresIn } };
}

QJsonObject errorBody(const char* code)
{
    return { { "error", QString::fromLatin1(code) } };
}

// Runs a task and gives back what it threw (or nothing).
template <typename Task> std::exception_ptr failureOf(Task&& task)
{
    // The task's value is dropped, so a null result means only that it finished without throwing.
    // Tests that care about the value call await themselves.
    try {
        // The move is unconditional, so a named task handed in without std::move is used up as
        // well.
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Turns a caught exception back into a typed value by rethrowing it. No failure and a failure of
// another type both give nullopt, so comparing with an expected error fails in either case, but
// nullopt alone does not prove success.
template <typename E> std::optional<E> errorOf(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (E e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

class SovelPasswordAuthTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the server already has its origin here. The origin also
    // goes into the environment because one test builds a client without an address and still
    // expects it to reach this server.
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        // The session object is shared by the whole process, so it is emptied before the new host
        // is attached; otherwise a session from an earlier test could decide the outcome of this
        // one.
        session().resetForTesting();
        HostChannel::setMessenger(host.app());
    }
    // The server and host die with the fixture, but the session singleton and the environment
    // outlive it, so both are put back here.
    void TearDown() override
    {
        session().resetForTesting();
        qunsetenv("DORVO_ORIGIN");
    }

    static SovelSession& session() { return SovelSession::instance(); }

    // A session of `account` held in the store and restored.
    void holdSession(const QString& account, qint64 expiresAt, const QString& token = QStringLiteral("tok-old"))
    {
        // The session is not set directly: a record is placed in the host's store and restore()
        // picks it up, the path an already signed-in user takes. An expiresAt in the past gives a
        // session that is not active but whose account is still known.
        host.stored = SignInHost::record(token, account, expiresAt);
        await(session().restore());
        // Forgets the host calls made by the restore, so later checks on "installation" or "save"
        // see only what the operation under test did.
        host.calls.clear();
    }

    QList<Request> signOuts() const { return server.requests(QStringLiteral("/_native/sign-out")); }

    // Members are built in this order and destroyed in reverse: the home directory is there before
    // the others and goes last, and auth needs server to exist because it takes its origin.
    TempHome home;
    FixtureServer server;
    SignInHost host;
    SovelPasswordAuth auth { server.origin() };
};

// Every operation but the page addresses, each as a task that must fail.
struct Operation {
    const char* name;
    // The client is a parameter, so the same list can run against the fixture's client and against
    // one with a bad base address.
    std::function<std::exception_ptr(SovelPasswordAuth&)> run;
};

// The arguments are well formed, so a failure comes from the condition the test sets up and not
// from the input. loginProfile appears twice because it reads with GET and changes with POST.
const Operation kOperations[] = {
    { "methods", [](SovelPasswordAuth& a) { return failureOf(a.methods()); } },
    { "signIn", [](SovelPasswordAuth& a) { return failureOf(a.signIn("a@b.c", "pw")); } },
    { "requestMailCode", [](SovelPasswordAuth& a) { return failureOf(a.requestMailCode("a@b.c")); } },
    { "confirmMailCode", [](SovelPasswordAuth& a) { return failureOf(a.confirmMailCode(kChallenge, "123456")); } },
    { "resendMailCode", [](SovelPasswordAuth& a) { return failureOf(a.resendMailCode(kChallenge)); } },
    { "loginProfile read", [](SovelPasswordAuth& a) { return failureOf(a.loginProfile()); } },
    { "loginProfile change", [](SovelPasswordAuth& a) { return failureOf(a.loginProfile(QStringLiteral("abc"))); } },
};

TEST_F(SovelPasswordAuthTest, BaseThatIsNotHttpsSendsNothing)
{
    // loginProfile gives an empty result without sending or failing when no session is held. An
    // hour of validity makes it get as far as the check under test, so that it fails like the
    // others.
    holdSession("acc-1", QDateTime::currentMSecsSinceEpoch() + 3600000);
    const QString plain = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    SovelPasswordAuth insecure(plain);
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(errorOf<SovelPasswordError>(op.run(insecure)), SovelPasswordError::unavailable);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // The refusal comes before the host is asked for the installation id, not just before the
    // network call.
    EXPECT_FALSE(host.calls.contains("installation"));
    // The page addresses are only addresses.
    EXPECT_EQ(insecure.accountPage(true), plain + "/account/recover");
    EXPECT_EQ(insecure.accountPage(false), plain + "/register");
    EXPECT_EQ(insecure.mailSecurityPage(), plain + "/account/security");
    EXPECT_EQ(insecure.emailChangePage(), plain + "/account/email");
}

TEST_F(SovelPasswordAuthTest, RedirectIsNotFollowed)
{
    holdSession("acc-1", QDateTime::currentMSecsSinceEpoch() + 3600000);
    const char* paths[] = { "/_native/auth-methods", "/_native/password-sign-in", "/_native/mail-login/request",
        "/_native/mail-login/confirm", "/_native/mail-login/resend", "/api/account/username" };
    // Both methods are set on each path, so the list need not say which operation uses which one.
    for (const char* path : paths) {
        for (const char* method : { "GET", "POST" })
            server.on(method, path).reply(Reply::status(302).header("Location", server.url("/elsewhere").toEncoded()));
    }
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        // A redirect counts as an answer that was understood and refused, hence failed;
        // unavailable would suggest the server could not be reached.
        EXPECT_EQ(errorOf<SovelPasswordError>(op.run(auth)), SovelPasswordError::failed);
    }
    EXPECT_TRUE(server.requests("/elsewhere").isEmpty());
}

TEST_F(SovelPasswordAuthTest, SignInSendsTrimmedLoginExactPasswordAndCodeOnlyWhenGiven)
{
    // A refusal keeps the two attempts independent: neither leaves a session behind, and only the
    // requests sent matter, so the failures are ignored.
    server.on("POST", "/_native/password-sign-in").reply(Reply::json(errorBody("invalid_credentials"), 403));
    // Blanks and the tab around the login are dropped, but blanks in a password may be part of it
    // and have to arrive unchanged.
    failureOf(auth.signIn("  a@b.c \t", "  pass word ", std::nullopt));
    failureOf(auth.signIn("a@b.c", "pw", QStringLiteral("123456")));

    const QList<Request> sent = server.requests("/_native/password-sign-in");
    // Stops the test here if a request is missing, since the lines below index into the list.
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject first = sent[0].json();
    EXPECT_EQ(first.value("email").toString(), "a@b.c");
    EXPECT_EQ(first.value("password").toString(), "  pass word ");
    // Without a code the key is left out altogether, not sent as null or an empty string.
    EXPECT_FALSE(first.contains("totp_code"));
    EXPECT_EQ(first.value("installation_id").toString(), SignInHost::kInstallation);
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_TRUE(sent[0].header("authorization").isEmpty());
    EXPECT_EQ(sent[1].json().value("totp_code").toString(), "123456");
    // The id is asked of the host for each attempt, not remembered from the first.
    EXPECT_EQ(host.calls.count("installation"), 2);
}

TEST_F(SovelPasswordAuthTest, SignInAnswersMapToTheirErrors)
{
    struct Case {
        const char* name;
        Reply reply;
        std::optional<SovelPasswordError> error; // none: the challenge comes back
    };
    // The body refines the error only under 403: mfa_required asks for a second factor there, yet
    // the same body under 409 still means a different account. A 403 that is not JSON counts as
    // wrong credentials. 401, 404 and 5xx are unavailable, while other statuses, even the
    // successful 204, are failed. The challenge ending in a line break matters because "$" in a
    // regular expression also matches just before a final newline.
    const Case cases[] = {
        { "challenge", Reply::json(QJsonObject { { "challenge", kChallenge } }, 202), std::nullopt },
        { "challenge of 42", Reply::json(QJsonObject { { "challenge", kChallenge.left(42) } }, 202),
            SovelPasswordError::unavailable },
        { "challenge with +", Reply::json(QJsonObject { { "challenge", kChallenge.left(42) + "+" } }, 202),
            SovelPasswordError::unavailable },
        { "challenge with line break", Reply::json(QJsonObject { { "challenge", kChallenge + "\n" } }, 202),
            SovelPasswordError::unavailable },
        { "202 without JSON", Reply::text("ok", 202), SovelPasswordError::unavailable },
        { "403 plain text", Reply::text("Forbidden", 403), SovelPasswordError::invalidCredentials },
        { "403 mfa", Reply::json(errorBody("mfa_required"), 403), SovelPasswordError::mfaRequired },
        { "403 other", Reply::json(errorBody("nope"), 403), SovelPasswordError::invalidCredentials },
        { "409", Reply::json(errorBody("mfa_required"), 409), SovelPasswordError::differentAccount },
        { "429", Reply::status(429), SovelPasswordError::rateLimited },
        { "401", Reply::status(401), SovelPasswordError::unavailable },
        { "404", Reply::status(404), SovelPasswordError::unavailable },
        { "500", Reply::status(500), SovelPasswordError::unavailable },
        { "503", Reply::status(503), SovelPasswordError::unavailable },
        { "400", Reply::status(400), SovelPasswordError::failed },
        { "410", Reply::status(410), SovelPasswordError::failed },
        { "204", Reply::status(204), SovelPasswordError::failed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/_native/password-sign-in").reply(c.reply);
        std::optional<QString> challenge;
        std::exception_ptr failure;
        // failureOf would throw away the returned challenge, and this loop needs either the value
        // or the failure.
        try {
            challenge = await(auth.signIn("a@b.c", "pw"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (c.error) {
            EXPECT_EQ(errorOf<SovelPasswordError>(failure), c.error);
        } else {
            EXPECT_FALSE(failure);
            EXPECT_EQ(challenge, kChallenge);
        }
    }
    // Checked once after the loop, since no case, the accepted challenge included, may start a
    // session or reach the store.
    EXPECT_FALSE(session().active());
    EXPECT_FALSE(host.calls.contains("save"));
}

TEST_F(SovelPasswordAuthTest, SignInKeepsTheSession)
{
    server.on("POST", "/_native/password-sign-in").reply(Reply::json(sessionBody("acc-1")));
    // Taken before the request, which makes it a lower bound: the expiry is counted from some
    // later moment, so it is at least this plus 3600 * 1000 ms.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The result tells the two good outcomes apart: nullopt means a session was opened, a string
    // is a challenge that still needs a mailed code.
    EXPECT_EQ(await(auth.signIn("a@b.c", "pw")), std::nullopt);
    EXPECT_TRUE(session().active());
    EXPECT_EQ(session().token(), kNewToken);
    ASSERT_TRUE(host.stored);
    EXPECT_EQ(host.stored->value("account_id").toString(), "acc-1");
    EXPECT_GE(host.stored->value("expires_at").toLongLong(), before + 3600000);
    EXPECT_TRUE(signOuts().isEmpty());
}

TEST_F(SovelPasswordAuthTest, ATokenThatCouldAddHeadersIsRefusedAndNeverSent)
{
    // Each token is unfit for an Authorization header in its own way: a line break would start a
    // new header, a blank would end the token, "ö" is not ASCII, and "=" is allowed in a bearer
    // token only as padding at the end.
    const QString tokens[] = { QStringLiteral("tok\r\nX-Evil: 1"), QStringLiteral("tok new"), QStringLiteral("tök"),
        QStringLiteral("=tok") };
    for (const QString& token : tokens) {
        SCOPED_TRACE(token.toStdString());
        // Drops the requests of the previous token so the count below belongs to this one; the
        // routes are set again afterwards.
        server.clear();
        server.on("POST", "/_native/password-sign-in").reply(Reply::json(sessionBody("acc-1", 3600, token)));
        server.on("POST", "/_native/sign-out").reply(Reply::json(QJsonObject { { "ok", true } }));
        EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(auth.signIn("a@b.c", "pw"))), SovelPasswordError::failed);
        EXPECT_FALSE(session().active());
        EXPECT_FALSE(host.stored);
        // Other sessions that cannot be kept are revoked with a sign-out carrying their token.
        // Here that would put the bad token into a header, so it is dropped without one.
        EXPECT_TRUE(signOuts().isEmpty());
    }
}

TEST_F(SovelPasswordAuthTest, AnAnswerLargerThanAnyUseIsCutOffUnread)
{
    // 1 GiB of body against an allowed growth of 100 MiB: a client that gathered the whole answer
    // before judging it would break the limit below.
    server.on("POST", "/_native/password-sign-in").reply(Reply::generated(1LL << 30, "application/json"));
    const qint64 base = resetPeakMemory();
    EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(auth.signIn("a@b.c", "pw"))), SovelPasswordError::failed);
    // Sanitizers add much memory of their own, so the figure means something only in a plain
    // build.
    if (!kSanitized)
        EXPECT_LT(peakMemory() - base, 100LL * 1024 * 1024);
    EXPECT_FALSE(session().active());
    EXPECT_FALSE(host.stored);
}

// The server has already opened the session by the time the client finds it cannot keep it.
// Dropping the token alone would leave that session alive, so each case expects one sign-out.
TEST_F(SovelPasswordAuthTest, SessionThatCannotBeKeptIsRevoked)
{
    struct Case {
        const char* name;
        QJsonObject body;
        std::optional<QString> heldAccount; // a session held (expired) before the sign-in
        QStringList refuse;
        std::optional<SovelPasswordError> error; // none: the host's error comes through
    };
    // An expired session still pins its account: signing in again as acc-1 would be a renewal,
    // while acc-2 is refused.
    const qint64 past = QDateTime::currentMSecsSinceEpoch() - 1000;
    const Case cases[] = {
        { "another account", sessionBody("acc-2"), QStringLiteral("acc-1"), {}, SovelPasswordError::differentAccount },
        { "lifetime 0", sessionBody("acc-1", 0), std::nullopt, {}, SovelPasswordError::failed },
        { "host refuses", sessionBody("acc-1"), std::nullopt, { QStringLiteral("save") }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty session and store, set up in the same order as in SetUp,
        // because the account held by the first case would change the outcome of the next ones.
        session().resetForTesting();
        HostChannel::setMessenger(host.app());
        host.stored.reset();
        host.refuse = c.refuse;
        if (c.heldAccount)
            holdSession(*c.heldAccount, past);
        host.calls.clear();
        server.clear();
        server.on("POST", "/_native/password-sign-in").reply(Reply::json(c.body));
        server.on("POST", "/_native/sign-out").reply(Reply::json(QJsonObject { { "ok", true } }));

        const std::exception_ptr failure = failureOf(auth.signIn("a@b.c", "pw"));
        // When the host refuses to save, its own error reaches the caller and is not turned into a
        // SovelPasswordError. The empty stand-by PlatformError makes a missing failure show up as
        // a wrong code instead of an access to an empty optional.
        if (c.error)
            EXPECT_EQ(errorOf<SovelPasswordError>(failure), c.error);
        else
            EXPECT_EQ(errorOf<PlatformError>(failure).value_or(PlatformError({}, {})).code(), "sovel_storage");
        EXPECT_FALSE(session().active());
        // A refused sign-in leaves the remembered account as it was: still acc-1 in the first
        // case, none in the other two.
        EXPECT_EQ(session().account(), c.heldAccount);
        ASSERT_EQ(signOuts().size(), 1);
        // The token revoked is the one just received, not the tok-old of the session held before.
        EXPECT_EQ(signOuts()[0].header("authorization"), "Bearer " + kNewToken.toUtf8());
        EXPECT_EQ(signOuts()[0].body, "{}");
        // The account and the lifetime are checked before anything is written, so a save is
        // attempted only in the case where the host itself refuses it.
        if (c.refuse.isEmpty())
            EXPECT_FALSE(host.calls.contains("save"));
    }
}

TEST_F(SovelPasswordAuthTest, MethodsReadsFlagsLeniently)
{
    struct Case {
        const char* name;
        Reply reply;
        std::optional<SovelAuthMethods> methods; // none: unavailable
    };
    // Two rules meet here. password and totp_required must be present as real booleans, or the
    // whole answer is unavailable. The other flags are optional and count only when exactly true:
    // 1, "true" and null all read as false without spoiling the answer.
    const Case cases[] = {
        { "all",
            Reply::json(QJsonObject { { "password", true }, { "totp_required", true }, { "invitation", true },
                { "password_recovery", true }, { "username", true }, { "email_change", true },
                { "mail_login", true } }),
            SovelAuthMethods { true, true, true, true, true, true, true } },
        { "only the required", Reply::json(QJsonObject { { "password", false }, { "totp_required", false } }),
            SovelAuthMethods {} },
        { "not exactly true",
            Reply::json(QJsonObject { { "password", true }, { "totp_required", false }, { "invitation", 1 },
                { "mail_login", "true" }, { "username", QJsonValue::Null } }),
            SovelAuthMethods { .password = true } },
        { "no totp_required", Reply::json(QJsonObject { { "password", true } }), std::nullopt },
        { "password as text", Reply::json(QJsonObject { { "password", "true" }, { "totp_required", false } }),
            std::nullopt },
        { "not JSON", Reply::text("<html>"), std::nullopt },
        { "a list", Reply::json(QJsonArray { true }), std::nullopt },
        { "500", Reply::status(500), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/_native/auth-methods").reply(c.reply);
        if (c.methods) {
            EXPECT_EQ(await(auth.methods()), *c.methods);
        } else {
            EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(auth.methods())), SovelPasswordError::unavailable);
        }
    }
    // Asking for the methods needs no identity, so neither a token nor the installation id is
    // involved.
    const Request sent = server.requests("/_native/auth-methods").last();
    EXPECT_TRUE(sent.header("authorization").isEmpty());
    EXPECT_FALSE(host.calls.contains("installation"));
}

TEST_F(SovelPasswordAuthTest, MailedCodeSteps)
{
    server.on("POST", "/_native/mail-login/request")
        .reply(Reply::json(QJsonObject { { "challenge", kChallenge } }, 202));
    EXPECT_EQ(await(auth.requestMailCode(" a@b.c ")), kChallenge);
    EXPECT_EQ(server.requests("/_native/mail-login/request")[0].json(),
        (QJsonObject { { "email", "a@b.c" }, { "installation_id", SignInHost::kInstallation } }));

    // An empty object is enough for a resend; the caller goes on using the challenge it already
    // has.
    server.on("POST", "/_native/mail-login/resend").reply(Reply::json(QJsonObject {}, 202));
    await(auth.resendMailCode(kChallenge));
    EXPECT_EQ(server.requests("/_native/mail-login/resend")[0].json(),
        (QJsonObject { { "challenge", kChallenge }, { "installation_id", SignInHost::kInstallation } }));

    server.on("POST", "/_native/mail-login/confirm").reply(Reply::json(sessionBody("acc-1")));
    // Eight digits pass here and six elsewhere, so the client does not insist on one length. A
    // confirmed code ends like a password sign-in, with the session kept.
    await(auth.confirmMailCode(kChallenge, "12345678"));
    EXPECT_EQ(server.requests("/_native/mail-login/confirm")[0].json(),
        (QJsonObject {
            { "challenge", kChallenge }, { "code", "12345678" }, { "installation_id", SignInHost::kInstallation } }));
    EXPECT_EQ(session().token(), kNewToken);
}

TEST_F(SovelPasswordAuthTest, MailedCodeFailuresMapToTheirErrors)
{
    struct Case {
        const char* name;
        Reply reply;
        SovelPasswordError error;
    };
    // Status and body decide together: 410 means an ended challenge only when the body says so,
    // and a bare 410 is just failed. Likewise 403 separates "password first" from a wrong code by
    // its body.
    const Case cases[] = {
        { "ended", Reply::json(errorBody("mail_challenge_ended"), 410), SovelPasswordError::mailChallengeEnded },
        { "410 without body", Reply::status(410), SovelPasswordError::failed },
        { "password first", Reply::json(errorBody("mail_password_required"), 403),
            SovelPasswordError::mailPasswordRequired },
        { "wrong code", Reply::json(errorBody("invalid_code"), 403), SovelPasswordError::invalidCredentials },
        { "429", Reply::status(429), SovelPasswordError::rateLimited },
        { "409", Reply::status(409), SovelPasswordError::differentAccount },
        { "502", Reply::text("Bad gateway", 502), SovelPasswordError::unavailable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Confirm and resend get the same reply because they share one mapping.
        server.on("POST", "/_native/mail-login/confirm").reply(c.reply);
        server.on("POST", "/_native/mail-login/resend").reply(c.reply);
        EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(auth.confirmMailCode(kChallenge, "123456"))), c.error);
        EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(auth.resendMailCode(kChallenge))), c.error);
    }
    // A code request has no mail failure of its own: the plain status mapping.
    server.on("POST", "/_native/mail-login/request").reply(Reply::json(errorBody("mail_challenge_ended"), 410));
    // The body that gave mailChallengeEnded above gives failed here, since a first request has no
    // earlier challenge that could have ended.
    EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(auth.requestMailCode("a@b.c"))), SovelPasswordError::failed);
    EXPECT_FALSE(session().active());
}

TEST_F(SovelPasswordAuthTest, LoginProfile)
{
    // Without a session nothing is sent.
    EXPECT_EQ(await(auth.loginProfile()), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());

    holdSession("acc-1", QDateTime::currentMSecsSinceEpoch() + 3600000, QStringLiteral("tok-1"));
    struct Case {
        const char* name;
        std::optional<QString> change;
        Reply reply;
        // Three outcomes: a profile or a valid "no profile", a general error, or an error about
        // the username itself. An empty optional is thus an expected success, not a missing
        // expectation.
        std::variant<std::optional<LoginProfile>, SovelPasswordError, SovelUsernameError> result;
    };
    // The same status can differ between reading and changing: 403 and 404 on a read mean there is
    // no profile to show, but on a change they are errors, because the caller must learn that
    // nothing was saved. A 409 is a taken name only when the body says username_unavailable. A
    // missing or null email or username is accepted as none, while a wrong type or a missing
    // editable makes the answer unusable.
    const Case cases[] = {
        { "read", std::nullopt,
            Reply::json(QJsonObject { { "editable", true }, { "email", "a@b.c" }, { "username", QJsonValue::Null } }),
            std::optional(LoginProfile { true, QStringLiteral("a@b.c"), std::nullopt }) },
        { "change", QStringLiteral("abc"), Reply::json(QJsonObject { { "editable", false }, { "username", "abc" } }),
            std::optional(LoginProfile { false, std::nullopt, QStringLiteral("abc") }) },
        { "read 404", std::nullopt, Reply::status(404), std::optional<LoginProfile>() },
        { "read 403", std::nullopt, Reply::status(403), std::optional<LoginProfile>() },
        { "change 404", QStringLiteral("abc"), Reply::status(404), SovelPasswordError::unavailable },
        { "change 403", QStringLiteral("abc"), Reply::status(403), SovelPasswordError::invalidCredentials },
        { "taken", QStringLiteral("admin"), Reply::json(errorBody("username_unavailable"), 409),
            SovelUsernameError::unavailable },
        { "other 409", QStringLiteral("abc"), Reply::status(409), SovelUsernameError::emailSignInRequired },
        { "429", std::nullopt, Reply::status(429), SovelPasswordError::rateLimited },
        { "400", std::nullopt, Reply::status(400), SovelPasswordError::failed },
        { "editable missing", std::nullopt, Reply::json(QJsonObject { { "email", "a@b.c" } }),
            SovelPasswordError::unavailable },
        { "email a number", std::nullopt, Reply::json(QJsonObject { { "editable", true }, { "email", 5 } }),
            SovelPasswordError::unavailable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whether a change is given picks the method, so a client using the wrong one would not
        // meet this reply.
        server.on(c.change ? "POST" : "GET", "/api/account/username").reply(c.reply);
        std::optional<LoginProfile> profile;
        std::exception_ptr failure;
        try {
            profile = await(auth.loginProfile(c.change));
        } catch (...) {
            failure = std::current_exception();
        }
        // The alternatives are tried in turn; std::get in the last branch throws if a new
        // alternative is added without a branch for it.
        if (auto expected = std::get_if<std::optional<LoginProfile>>(&c.result)) {
            EXPECT_FALSE(failure);
            EXPECT_EQ(profile, *expected);
        } else if (auto expected = std::get_if<SovelPasswordError>(&c.result)) {
            EXPECT_EQ(errorOf<SovelPasswordError>(failure), *expected);
        } else {
            EXPECT_EQ(errorOf<SovelUsernameError>(failure), std::get<SovelUsernameError>(c.result));
        }
    }
    // Requests are looked up by path alone, so this is the last case's request, a read. It still
    // carries the token, so none of the error answers before it ended the session.
    const Request change = server.requests("/api/account/username").last();
    EXPECT_EQ(change.header("authorization"), "Bearer tok-1");

    // An answer that arrives after the session ended belongs to nobody.
    server.on("GET", "/api/account/username").reply(Reply::json(QJsonObject { { "editable", true } }).after(100));
    auto pending = auth.loginProfile();
    // Ends the session by naming its token while the reply is held back for 100 ms. The profile in
    // that reply is then discarded and the caller gets the same empty result as without a session.
    session().reject(QStringLiteral("tok-1"));
    EXPECT_EQ(await(std::move(pending)), std::nullopt);
}

TEST_F(SovelPasswordAuthTest, NoAnswerIsUnavailable)
{
    // The held reply never completes, so only this short limit ends the request. It applies to
    // this client alone; the two built below keep their own setting.
    auth.setTimeoutMs(150);
    server.on("GET", "/_native/auth-methods").reply(Reply::hold());
    EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(auth.methods())), SovelPasswordError::unavailable);

    SovelPasswordAuth closedPort(FixtureServer::closedOrigin());
    EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(closedPort.methods())), SovelPasswordError::unavailable);

    // Closing ends a request under way, and every later one.
    server.on("GET", "/_native/auth-methods")
        .reply(Reply::json(QJsonObject { { "password", true }, { "totp_required", false } }).after(2000));
    // Built without an address, so it relies on the origin that SetUp put into the environment.
    SovelPasswordAuth closing;
    auto pending = closing.methods();
    // Waits until the server has seen the request, so that close() hits one really under way. The
    // reply is delayed by 2000 ms to leave room for that.
    waitUntil([&] { return !server.requests("/_native/auth-methods").isEmpty(); }, 2000);
    closing.close();
    EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(std::move(pending))), SovelPasswordError::unavailable);
    // A closed client stays closed: a later call fails the same way instead of opening a new
    // connection.
    EXPECT_EQ(errorOf<SovelPasswordError>(failureOf(closing.methods())), SovelPasswordError::unavailable);
}

TEST(SovelUsernamePattern, AcceptsThreeToThirtyAsciiWordCharacters)
{
    // The limits are tested from both sides: 3 and 30 characters pass, 2 and 31 do not. The
    // Cyrillic letter and the trailing line break come in strings of allowed length, so only the
    // character rule and the anchoring at the end can reject them.
    const std::pair<QString, bool> cases[] = {
        { "ab_1", true },
        { "abc", true },
        { QString(30, 'x'), true },
        { "ab", false },
        { QString(31, 'x'), false },
        { QStringLiteral("abcд"), false },
        { "a.b", false },
        { "ab_1\n", false },
        { "", false },
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(SovelPasswordAuth::usernamePattern().match(name).hasMatch(), valid) << name.toStdString();
}

} // namespace
