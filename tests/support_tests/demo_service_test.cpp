/*
 * Drives a demo sign-in service over HTTP as a client would, then runs the demo server program as
 * a child process. The fixture tests share a fake clock and a slot for the last mailed code:
 * adding to the clock replaces waiting, and each mail overwrites the slot. A test calls start()
 * first, because the service does not exist before it, and then sends requests with the token from
 * an earlier sign-in reply. The program test has no such hooks, so it reads the origin from a file
 * and the credentials from standard output, and restarts the program in the same folder to see
 * what was kept.
 */
#include "support/demo_service.h"
#include "support/fixture_server.h"
#include "support_tests/fetch.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class DemoServiceTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built, so the CA is in place before a test opens a
    // connection.
    static void SetUpTestSuite() { trustFixtureCa(FixtureServer::caFile()); }

    // Kept apart from SetUp so that a test can choose its options. They are taken by value: the
    // clock set here replaces whatever the caller put in now, without touching the caller's copy.
    void start(DemoService::Options options = {})
    {
        // Captures this rather than the number, so a test that adds to m_now changes what the
        // service reads next.
        options.now = [this] { return m_now; };
        m_demo = std::make_unique<DemoService>(m_server, options);
        QObject::connect(
            m_demo.get(), &DemoService::mailSent, [this](const QString&, const QString& code) { m_mailed = code; });
    }

    // Only a POST carries the body; with another method it is dropped. An empty token leaves the
    // Authorization header out, which makes the request anonymous.
    Fetched call(const QByteArray& method, const QString& path, const QJsonObject& body = {}, const QString& token = {})
    {
        QNetworkRequest request(m_server.url(path));
        request.setRawHeader("Accept", "application/json");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        return fetch(m_nam, request, method, method == "POST" ? QJsonDocument(body).toJson() : QByteArray());
    }

    Fetched signIn(const QString& login, const QString& password, const QJsonValue& code = {})
    {
        QJsonObject body { { "email", login }, { "password", password }, { "installation_id", "inst-1" } };
        // A default QJsonValue is null, not undefined. A call without a code therefore still sends
        // totp_code, with the value null; only an undefined value leaves the key out.
        if (!code.isUndefined())
            body.insert("totp_code", code);
        return call("POST", "/_native/password-sign-in", body);
    }

    // A reply without an error field gives an empty string, so a success never compares equal to
    // an error code.
    static QString errorOf(const Fetched& f) { return f.json().value("error").toString(); }

    // Milliseconds. The fixed start keeps the results independent of the machine's clock.
    qint64 m_now = 1'700'000'000'000;
    // Empty until a mail goes out, so a test can clear it and later see that nothing was sent.
    QString m_mailed;
    FixtureServer m_server;
    // Declared after m_server and m_mailed, so it is destroyed before them: the service never
    // outlives the server it was given or the string its signal handler writes to.
    std::unique_ptr<DemoService> m_demo;
    QNetworkAccessManager m_nam;
};

TEST_F(DemoServiceTest, PasswordSignInGivesASessionThatVerifiesAndSignsOut)
{
    start();
    EXPECT_GE(m_demo->password().size(), 12);
    const Fetched methods = call("GET", "/_native/auth-methods");
    EXPECT_EQ(methods.status, 200);
    EXPECT_TRUE(methods.json().value("password").isBool());
    EXPECT_EQ(methods.json().value("totp_required"), false);
    EXPECT_EQ(methods.json().value("mail_login"), true);

    // Adding a character guarantees a wrong password, whatever password the service generated.
    const Fetched wrong = signIn(m_demo->email(), m_demo->password() + "x");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(errorOf(wrong), "invalid_credentials");

    // The upper-case address must still be accepted: case does not count in the login.
    const Fetched ok = signIn(m_demo->email().toUpper(), m_demo->password());
    ASSERT_EQ(ok.status, 200);
    const QJsonObject session = ok.json();
    const QString token = session.value("access_token").toString();
    // The anchors make the pattern cover the whole token: 43 characters of the URL-safe base64
    // alphabet, without padding.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(token).hasMatch());
    EXPECT_EQ(session.value("account_id").toString(), m_demo->accountId());
    EXPECT_FALSE(session.value("session_id").toString().isEmpty());
    EXPECT_EQ(session.value("expires_in").toInteger(), DemoService::kSessionSeconds);

    // Checking the session a day later moves its end a day on.
    m_now += 24 * 3600 * 1000;
    const Fetched verified = call("GET", "/_native/session", {}, token);
    EXPECT_EQ(verified.status, 200);
    EXPECT_EQ(verified.json().value("session_id"), session.value("session_id"));
    // expires_in counts seconds but expires_at is a time in milliseconds, hence the factor 1000.
    // The clock now stands at 1,700,086,400,000; an end still counted from the sign-in would be
    // 86,400,000 too small and fail here.
    EXPECT_EQ(verified.json().value("expires_at").toInteger(), m_now + DemoService::kSessionSeconds * 1000);

    const Fetched persona = call("GET", "/api/persona", {}, token);
    EXPECT_EQ(persona.status, 200);
    EXPECT_EQ(persona.json().value("persona").toObject().value("lang"), "ru");
    EXPECT_EQ(persona.json().value("persona").toObject().value("name").toObject().keys().size(), 6);

    EXPECT_EQ(call("POST", "/_native/sign-out", {}, token).status, 200);
    // The token itself is unchanged, so the 401 shows that the session was ended on the server,
    // for the native and the api paths alike.
    for (const char* path : { "/_native/session", "/api/persona" }) {
        const Fetched after = call("GET", QString::fromLatin1(path), {}, token);
        EXPECT_EQ(after.status, 401) << path;
        EXPECT_EQ(errorOf(after), "session_required") << path;
    }
}

TEST_F(DemoServiceTest, SessionRunsOut)
{
    start();
    const QString token = signIn(m_demo->username(), m_demo->password()).json().value("access_token").toString();
    ASSERT_FALSE(token.isEmpty());
    // Exactly the session's length, so the first millisecond at the end already counts as expired.
    // The session is not checked in between, because a check would move its end.
    m_now += DemoService::kSessionSeconds * 1000;
    EXPECT_EQ(call("GET", "/_native/session", {}, token).status, 401);
}

TEST_F(DemoServiceTest, RepeatedFailuresAreRateLimitedForAMinute)
{
    start();
    // Each of these tries still gets the plain refusal; the limit shows only on the try after
    // them.
    for (int i = 0; i < DemoService::kAttemptsPerMinute; ++i)
        EXPECT_EQ(signIn(m_demo->email(), "wrong").status, 403);
    // The right password is refused as well, so the limit is applied whether or not the
    // credentials match.
    const Fetched limited = signIn(m_demo->email(), m_demo->password());
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(errorOf(limited), "rate_limited");
    // One second more than the minute, which keeps the test clear of the exact boundary.
    m_now += 61 * 1000;
    EXPECT_EQ(signIn(m_demo->email(), m_demo->password()).status, 200);
}

TEST_F(DemoServiceTest, AuthenticatorCodeWhenTheAccountAsksForIt)
{
    DemoService::Options options;
    options.totp = true;
    start(options);
    EXPECT_EQ(call("GET", "/_native/auth-methods").json().value("totp_required"), true);
    ASSERT_EQ(m_demo->totpCode().size(), 6);

    // A missing code has its own error, which tells the client to ask for one. A wrong code gets
    // the same error as a wrong password.
    const Fetched noCode = signIn(m_demo->email(), m_demo->password());
    EXPECT_EQ(noCode.status, 403);
    EXPECT_EQ(errorOf(noCode), "mfa_required");
    // Picks a code that cannot be the right one: 000000 normally, 111111 if the real code happens
    // to be 000000.
    const QString wrongCode = m_demo->totpCode() == "000000" ? "111111" : "000000";
    EXPECT_EQ(errorOf(signIn(m_demo->email(), m_demo->password(), wrongCode)), "invalid_credentials");
    EXPECT_EQ(signIn(m_demo->email(), m_demo->password(), m_demo->totpCode()).status, 200);
}

TEST_F(DemoServiceTest, MailedCodeSignsIn)
{
    start();
    // The spaces around the address check that it is trimmed before the account is looked up.
    const Fetched requested = call("POST", "/_native/mail-login/request",
        { { "email", " " + m_demo->email() + " " }, { "installation_id", "inst-1" } });
    ASSERT_EQ(requested.status, 202);
    const QString challenge = requested.json().value("challenge").toString();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(challenge).hasMatch());
    ASSERT_EQ(m_mailed.size(), 6);
    const QString first = m_mailed;

    // Uses the challenge from the first request throughout, so a code confirmed after the resend
    // must still belong to it.
    auto confirm = [&](const QString& code) {
        return call("POST", "/_native/mail-login/confirm",
            { { "challenge", challenge }, { "code", code }, { "installation_id", "inst-1" } });
    };
    const Fetched resent
        = call("POST", "/_native/mail-login/resend", { { "challenge", challenge }, { "installation_id", "inst-1" } });
    EXPECT_EQ(resent.status, 202);
    // Worked out after the resend, because m_mailed may have changed with it and the wrong code
    // must differ from the current one.
    const QString wrong = m_mailed == "000000" ? "111111" : "000000";
    EXPECT_EQ(errorOf(confirm(wrong)), "invalid_code");
    // Succeeds after one wrong guess, so a single mistake does not end the challenge.
    const Fetched ok = confirm(m_mailed);
    EXPECT_EQ(ok.status, 200);
    EXPECT_FALSE(ok.json().value("access_token").toString().isEmpty());
    // A used challenge is over.
    EXPECT_EQ(errorOf(confirm(m_mailed)), "mail_challenge_ended");
    Q_UNUSED(first);
}

TEST_F(DemoServiceTest, MailChallengeEnds)
{
    start();
    auto request = [&] {
        return call("POST", "/_native/mail-login/request", { { "email", m_demo->email() }, { "installation_id", "i" } })
            .json()
            .value("challenge")
            .toString();
    };
    auto confirm = [&](const QString& challenge, const QString& code) {
        return call("POST", "/_native/mail-login/confirm",
            { { "challenge", challenge }, { "code", code }, { "installation_id", "i" } });
    };

    const QString expired = request();
    m_now += DemoService::kChallengeMs;
    // The code is the right one, so only the age of the challenge can explain the refusal. Moving
    // the clock by exactly kChallengeMs is enough.
    const Fetched late = confirm(expired, m_mailed);
    EXPECT_EQ(late.status, 410);
    EXPECT_EQ(errorOf(late), "mail_challenge_ended");

    const QString guessed = request();
    const QString wrong = m_mailed == "000000" ? "111111" : "000000";
    // Starts at 1 to leave the last permitted guess for the line below. If the limit were 5, four
    // guesses would get invalid_code and the fifth would end the challenge, after which even the
    // right code fails.
    for (int i = 1; i < DemoService::kAttemptsPerMinute; ++i)
        EXPECT_EQ(errorOf(confirm(guessed, wrong)), "invalid_code");
    EXPECT_EQ(errorOf(confirm(guessed, wrong)), "mail_challenge_ended");
    EXPECT_EQ(errorOf(confirm(guessed, m_mailed)), "mail_challenge_ended");

    // An unknown address gets a challenge too, and no mail.
    m_mailed.clear();
    const Fetched stranger = call(
        "POST", "/_native/mail-login/request", { { "email", "nobody@example.com" }, { "installation_id", "i" } });
    // Same status and challenge length as for a known address, so the reply does not tell whether
    // the account exists.
    EXPECT_EQ(stranger.status, 202);
    EXPECT_EQ(stranger.json().value("challenge").toString().size(), 43);
    EXPECT_TRUE(m_mailed.isEmpty());
}

TEST_F(DemoServiceTest, TwoStepAccountWantsThePasswordBeforeTheMailedCode)
{
    DemoService::Options options;
    options.twoStep = true;
    start(options);
    const Fetched mailOnly
        = call("POST", "/_native/mail-login/request", { { "email", m_demo->email() }, { "installation_id", "i" } });
    // The mailed code is correct here; it is refused because no password came before it.
    const Fetched refused = call("POST", "/_native/mail-login/confirm",
        { { "challenge", mailOnly.json().value("challenge") }, { "code", m_mailed }, { "installation_id", "i" } });
    EXPECT_EQ(errorOf(refused), "mail_password_required");

    const Fetched step = signIn(m_demo->email(), m_demo->password());
    // 202 instead of 200: the password alone yields a challenge to confirm, not yet a session.
    ASSERT_EQ(step.status, 202);
    const Fetched ok = call("POST", "/_native/mail-login/confirm",
        { { "challenge", step.json().value("challenge") }, { "code", m_mailed }, { "installation_id", "i" } });
    EXPECT_EQ(ok.status, 200);
}

TEST_F(DemoServiceTest, UsernameReadsAndChanges)
{
    start();
    const QString token = signIn(m_demo->email(), m_demo->password()).json().value("access_token").toString();
    // Compares the whole object, so an extra field would fail too. The outer parentheses keep the
    // macro from splitting the braces at their commas.
    EXPECT_EQ(call("GET", "/api/account/username", {}, token).json(),
        (QJsonObject { { "editable", true }, { "email", m_demo->email() }, { "username", "demo" } }));
    EXPECT_EQ(
        errorOf(call("POST", "/api/account/username", { { "username", "admin" } }, token)), "username_unavailable");
    EXPECT_EQ(call("POST", "/api/account/username", { { "username", "ab" } }, token).status, 400);
    EXPECT_EQ(call("POST", "/api/account/username", { { "username", "new_name1" } }, token).json().value("username"),
        "new_name1");
    // The new name works as a login at once, with the password unchanged.
    EXPECT_EQ(signIn("new_name1", m_demo->password()).status, 200);
}

// The executable that scripts/run starts: files written, sign-in printed, the service answers.
TEST(DemoServerProgram, WritesOriginAndCaAndPrintsTheSignIn)
{
    // Declared before both processes, so the folder is removed only after they are gone. Both runs
    // share it, which is what lets the second find the state of the first.
    QTemporaryDir dir;
    QProcess demo;
    demo.start(QStringLiteral(DORVO_DEMO_SERVER), { "--dir", dir.path() });
    ASSERT_TRUE(demo.waitForStarted());
    const QString originFile = dir.filePath("origin");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(originFile); }, 20000))
        << demo.readAllStandardError().toStdString();
    QFile f(originFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString origin = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(QRegularExpression("^https://127\\.0\\.0\\.1:\\d+$").match(origin).hasMatch()) << origin.toStdString();

    QString printed;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each read drains the pipe, so the pieces are joined across polls; the awaited text
            // could otherwise be split between two reads.
            printed += QString::fromUtf8(demo.readAllStandardOutput());
            return printed.contains("model host:");
        },
        20000));
    const auto email = QRegularExpression("e-mail: +(\\S+)").match(printed);
    const auto password = QRegularExpression("password: +(\\S+)").match(printed);
    ASSERT_TRUE(email.hasMatch() && password.hasMatch()) << printed.toStdString();

    // The program writes its own CA into the folder, and it must be trusted before the first HTTPS
    // request below.
    trustFixtureCa(dir.filePath("ca.pem"));
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(origin + "/_native/password-sign-in"));
    const Fetched signedIn = fetch(nam, request, "POST",
        QJsonDocument(QJsonObject { { "email", email.captured(1) }, { "password", password.captured(1) },
                          { "installation_id", "i" } })
            .toJson());
    EXPECT_EQ(signedIn.error, QNetworkReply::NoError);
    EXPECT_EQ(signedIn.status, 200);
    const QString token = signedIn.json().value("access_token").toString();
    const auto api = [&](const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        QNetworkRequest r(QUrl(origin + path));
        r.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        return fetch(nam, r, method, method == "POST" ? QJsonDocument(body).toJson() : QByteArray());
    };
    // What a person changes: a setting, a new event in the calendar, a draft sent.
    const QString day = QDate::currentDate().addDays(2).toString(Qt::ISODate);
    // The same day at both ends limits the reply to the day the event is created on.
    const QString calendar = "/api/calendar?from=" + day + "&to=" + day;
    const auto titles = [&] {
        QStringList out;
        for (const QJsonValue& plan : api("GET", calendar).json().value("plans").toArray())
            out << plan.toObject().value("title").toString();
        return out;
    };
    EXPECT_EQ(api("POST", "/api/settings", { { "model", "fast" } }).status, 200);
    const QJsonObject event { { "request_id", "r1" }, { "day", day }, { "title", "Dentist" }, { "start", "08:30" },
        { "end", "09:15" } };
    EXPECT_EQ(api("POST", "/api/calendar/create", event).status, 200);
    // The repeated request_id makes this a retry: it succeeds like the first call, and the count
    // below shows that no second event was added.
    EXPECT_EQ(api("POST", "/api/calendar/create", event).status, 200) << "a retry of the same request";
    EXPECT_EQ(titles().count("Dentist"), 1);
    // The draft's id and revision are sent back as read, and the id is kept to look for after the
    // restart.
    const QJsonObject draft = api("GET", "/api/drafts").json().value("drafts").toArray().first().toObject();
    EXPECT_EQ(api("POST", "/api/drafts",
                  { { "id", draft.value("id") }, { "revision", draft.value("revision") }, { "action", "send" } })
                  .status,
        200);

    demo.terminate();
    EXPECT_TRUE(demo.waitForFinished(5000));
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit) << "a signal ends it through its event loop";

    // Started again in the same folder: same origin, same CA, and the session still holds.
    QProcess again;
    again.start(QStringLiteral(DORVO_DEMO_SERVER), { "--dir", dir.path() });
    ASSERT_TRUE(again.waitForStarted());
    QString printedAgain;
    ASSERT_TRUE(waitUntil(
        [&] {
            printedAgain += QString::fromUtf8(again.readAllStandardOutput());
            return printedAgain.contains("model host:");
        },
        20000))
        << again.readAllStandardError().toStdString();
    QFile originAgain(originFile);
    ASSERT_TRUE(originAgain.open(QIODevice::ReadOnly));
    // An equal origin also means an equal port, so the api helper, which still holds the first
    // origin and token, reaches the new process.
    EXPECT_EQ(QString::fromUtf8(originAgain.readAll()), origin);
    EXPECT_TRUE(printedAgain.contains(password.captured(1)));
    QNetworkRequest check(QUrl(origin + "/_native/session"));
    check.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    EXPECT_EQ(fetch(nam, check, "GET", {}).status, 200);
    // And what the person changed is still there.
    EXPECT_EQ(api("GET", "/api/settings").json().value("current").toObject().value("model"), "fast");
    EXPECT_EQ(titles().count("Dentist"), 1);
    for (const QJsonValue& left : api("GET", "/api/drafts").json().value("drafts").toArray())
        EXPECT_NE(left.toObject().value("id"), draft.value("id"));
    // The mask leaves just the read bits of group and others, and both must be off.
    EXPECT_EQ(QFile::permissions(dir.filePath("demo-state.json")) & (QFile::ReadGroup | QFile::ReadOther), 0);

    again.terminate();
    EXPECT_TRUE(again.waitForFinished(5000));
}

} // namespace
