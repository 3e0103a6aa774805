#pragma once
// The demo account service and API that `dorvo-demo-server` plays on a FixtureServer, so a person
// can sign in and try every screen without a real account. Endpoints are one table in
// demo_service.cpp: a new one is a row there and a member here.
#include "support/fixture_server.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <functional>

namespace testsupport {

class DemoService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString email = QStringLiteral("demo@example.com");
        QString username = QStringLiteral("demo");
        QString password; // empty: a random one
        bool totp = false; // the account asks for an authenticator code
        bool twoStep = false; // a right password is followed by a mailed code
        std::function<qint64()> now; // ms since the epoch; empty: the wall clock
        // Where the account and its live sessions are kept, so a restarted service still knows a
        // running app's token. Empty: nothing is kept.
        QString stateFile;
        // Sees every request and may change its answer (a benchmark's huge replies); empty: none.
        std::function<Reply(const Request&, Reply)> filter;
    };

    static constexpr qint64 kSessionSeconds = 30 * 24 * 3600;
    static constexpr qint64 kChallengeMs = 10 * 60 * 1000;
    static constexpr int kAttemptsPerMinute = 5;

    // Installs its routes on the server; it must live as long as the server answers.
    DemoService(FixtureServer& server, Options options, QObject* parent = nullptr);

    QString email() const { return m_options.email; }
    QString username() const { return m_options.username; }
    QString password() const { return m_options.password; }
    QString totpCode() const { return m_totpCode; } // empty unless the account asks for one
    QString accountId() const { return m_accountId; }

    // Adds a route for signed-in callers: without a live bearer token it answers 401
    // "session_required". Each area of the demo (demo_<area>.cpp) adds its own this way.
    using Answer = std::function<Reply(const Request&)>;
    void route(const char* method, const QString& path, Answer answer);

    // What an area of the demo keeps across restarts of the service (in the state file, under the
    // area's name), so what a person changed is still there; null when nothing is kept.
    QJsonValue kept(const QString& area) const { return m_kept.value(area); }
    void keep(const QString& area, const QJsonValue& value);
    // An area whose state lives in memory: after every write the service answers with success,
    // `snapshot` is asked for that state and it is kept under `area`, so a restarted service reads it
    // back with kept().
    void keepAlong(const QString& area, std::function<QJsonValue()> snapshot);

Q_SIGNALS:
    // What a real service would send by mail: the code of a mail sign-in.
    void mailSent(const QString& to, const QString& code);

private:
    struct Session {
        QString sessionId;
        qint64 expiresAt = 0; // ms since the epoch
    };
    struct Challenge {
        QString code;
        qint64 expiresAt = 0;
        bool afterPassword = false;
        int wrongCodes = 0;
    };
    struct Endpoint {
        const char* method;
        const char* path;
        bool signedIn; // without a live bearer token: 401 "session_required"
        Reply (DemoService::*answer)(const Request&, const QString& token);
    };
    static const Endpoint kEndpoints[];

    // /_native/ account service
    Reply authMethods(const Request&, const QString&);
    Reply passwordSignIn(const Request&, const QString&);
    Reply mailRequest(const Request&, const QString&);
    Reply mailConfirm(const Request&, const QString&);
    Reply mailResend(const Request&, const QString&);
    Reply session(const Request&, const QString&);
    Reply signOut(const Request&, const QString&);
    // /api/
    Reply username(const Request&, const QString&);
    Reply persona(const Request&, const QString&);

    qint64 now() const;
    QString liveToken(const Request& request); // the bearer token when its session is live
    bool rateLimited(const QString& key);
    void noteFailure(const QString& key);
    Reply newSession();
    QString newChallenge(bool afterPassword);
    bool isAccount(const QString& login) const;
    void loadState();
    void saveState() const;
    void keepAreas();

    FixtureServer& m_server;
    Options m_options;
    QString m_accountId;
    QString m_totpCode;
    QHash<QString, Session> m_sessions; // by access token
    QHash<QString, Challenge> m_challenges;
    QHash<QString, QList<qint64>> m_failures; // failed attempts by login, for the rate limit
    QJsonObject m_kept; // by area
    QList<std::pair<QString, std::function<QJsonValue()>>> m_keepers;
};

} // namespace testsupport
