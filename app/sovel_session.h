#pragma once
#include "platform/platform_error.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTimer;

#include <kit/messenger.h>
#include <kit/method_channel.h>

// The session as the host keeps it: "account_id", "session_id", "access_token" (texts) and
// "expires_at" (ms since the epoch, 0 once rejected). Records from the host are kept as given.
// The app adds "origin", the service origin the session belongs to, so that a token never goes to
// another server after the configured origin changed.
using SessionRecord = QVariantMap;

// Why a sign-out failed; screens turn each value into its text.
enum class SovelError {
    signOutUnconfirmed,
    signOutFailed,
};

// A request to the account service that got no HTTP answer.
class SovelRequestError : public std::exception {
public:
    enum class Kind {
        Timeout, // our deadline ran out
        Network, // connection, socket or TLS failure
        NotHttps, // the service origin is not https: nothing was sent
        Other,
    };
    SovelRequestError(Kind kind, QString message);
    Kind kind() const { return m_kind; }
    // Worth one more identical attempt.
    bool isTransient() const { return m_kind == Kind::Timeout || m_kind == Kind::Network; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

// A reply that does not hold what it must.
class SovelFormatError : public std::exception {
public:
    explicit SovelFormatError(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The one holder of the account session in the app. The host keeps the record in its secure store
// ("keva/sovel"); this object decides whether a session is active, hands out the token, checks and
// extends the session with the account service, ends it when the service rejects it, and signs out.
class SovelSession : public QObject {
    Q_OBJECT
public:
    static SovelSession& instance();

    // The active flag; activeChanged fires only when it changes.
    bool active() const { return m_active; }
    // The access token while active and before "expires_at", checked at every read.
    std::optional<QString> token() const;
    // The account id whatever the expiry; none without a record.
    std::optional<QString> account() const;
    std::optional<SessionRecord> record() const { return m_record; }

    // Reads the stored record from the host and applies it; a host error propagates (PlatformError).
    QCoro::Task<void> restore();
    // Checks the session with the service and extends it; never fails.
    QCoro::Task<void> verify();
    // Called with the token a successful request carried: verifies in the session's last week, at
    // most once an hour.
    void renewDuringActivity(const QString& token);
    // Ends the session when `token` is still the current one.
    void reject(const std::optional<QString>& token);
    // Revokes the session at the service, then asks the host to wipe everything (the host quits).
    // Fails with SovelError::signOutUnconfirmed, SovelRequestError or PlatformError.
    QCoro::Task<void> signOut();

    // Shared with the sign-in client.
    QCoro::Task<void> _saveSession(SessionRecord record);
    // The record of a sign-in reply's body; SovelFormatError "Invalid Dorvo session" otherwise,
    // also for a token that could not travel safely in a header.
    SessionRecord _decodeSession(const QByteArray& body) const;
    // A session that reached us but cannot be kept is revoked, so it does not stay valid at the
    // service: best effort, one attempt, every failure swallowed.
    QCoro::Task<void> _revokeReceived(QByteArray body);

    // True for a bearer token of visible ASCII only (the b64token characters): anything else could
    // add headers to a request, so it is never sent.
    static bool isBearerToken(const QString& token);

    // Deadlines of the requests, in ms; tests shorten them.
    struct Timing {
        int verify = 5000;
        int signOut = 12000;
        int post = 5000;
    };

    // Tests: the deadlines, the longest single wait of the expiry timer, and a clean slate (the wall
    // clock is appclock's).
    void setTiming(const Timing& timing) { m_timing = timing; }
    void setTimerStepLimit(qint64 ms);
    void resetForTesting();

    static constexpr qint64 kRenewWindowMs = 604800000; // 7 days
    static constexpr qint64 kVerifyIntervalMs = 3600000; // 1 hour
    // QTimer holds at most 2^31-1 ms (24.8 days); longer waits are chained in steps below that.
    static constexpr qint64 kTimerStepLimitMs = 24LL * 24 * 3600 * 1000;

Q_SIGNALS:
    void activeChanged(bool active);

private:
    // The sign-in client shares this module's host calls (the installation id).
    friend class SovelPasswordAuth;

    struct HttpReply {
        int status = 0;
        QByteArray body;
    };

    SovelSession();
    qint64 now() const;
    void apply(std::optional<SessionRecord> record);
    void setActive(bool active);
    void armExpiry();
    void onExpiryStep();
    QCoro::Task<QVariant> callHost(QString method, QVariant arguments = {});
    // Tells the host's store that the token was rejected; best effort.
    QCoro::Task<void> rejectInStore(QString token);
    QCoro::Task<HttpReply> send(
        QByteArray verb, QString path, QString token, std::optional<QByteArray> body, int timeoutMs);

    std::optional<SessionRecord> m_record;
    bool m_active = false;
    qint64 m_lastVerification = 0;
    quint64 m_generation = 0; // bumped by resetForTesting so late replies are dropped
    QTimer* m_expiryTimer;
    qint64 m_stepLimitMs = kTimerStepLimitMs;
    Timing m_timing;
    QNetworkAccessManager* m_http = nullptr;
};
