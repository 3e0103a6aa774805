#pragma once
// The short-lived client of the account service that sign-in and the account pages use: which
// sign-in methods exist, password and mailed-code sign-in, the login name, and the addresses of the
// service's web pages. Every failure is one value of SovelPasswordError or SovelUsernameError.
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QRegularExpression;

// Failures of sign-in and of the page lookups; thrown as they are.
enum class SovelPasswordError {
    invalidCredentials,
    mfaRequired,
    differentAccount,
    rateLimited,
    unavailable,
    failed,
    mailPasswordRequired,
    mailChallengeEnded,
};

// Failures of changing the login name; thrown as they are.
enum class SovelUsernameError {
    unavailable,
    emailSignInRequired,
};

// What the service offers; each flag is true only when the reply holds exactly true.
struct SovelAuthMethods {
    bool password = false;
    bool totpRequired = false;
    bool invitation = false;
    bool passwordRecovery = false;
    bool username = false;
    bool emailChange = false;
    bool mailLogin = false;

    bool operator==(const SovelAuthMethods&) const = default;
};

struct LoginProfile {
    bool editable = false;
    std::optional<QString> email;
    std::optional<QString> username;

    bool operator==(const LoginProfile&) const = default;
};

class SovelPasswordAuth : public QObject {
    Q_OBJECT
public:
    // Over the service origin.
    explicit SovelPasswordAuth(QObject* parent = nullptr);
    // Over another base address ("https://host[:port]").
    explicit SovelPasswordAuth(const QString& baseAddress, QObject* parent = nullptr);
    ~SovelPasswordAuth() override;

    QCoro::Task<SovelAuthMethods> methods();
    // The mail challenge when the service wants a mailed code as a second step; none once signed in.
    QCoro::Task<std::optional<QString>> signIn(
        QString email, QString password, std::optional<QString> totpCode = std::nullopt);
    QCoro::Task<QString> requestMailCode(QString email);
    QCoro::Task<void> confirmMailCode(QString challenge, QString code);
    QCoro::Task<void> resendMailCode(QString challenge);
    // Reads the login profile, or changes the user name when one is given; none without a session.
    QCoro::Task<std::optional<LoginProfile>> loginProfile(std::optional<QString> username = std::nullopt);

    QString accountPage(bool recover) const;
    QString mailSecurityPage() const;
    QString emailChangePage() const;

    // Ends the HTTP client; requests under way fail with `unavailable`, later ones too.
    void close();

    // 3 to 30 ASCII letters, digits or underscores; the forms validate user names with it.
    static const QRegularExpression& usernamePattern();

    static constexpr int kTimeoutMs = 15000;
    // Tests shorten the deadline of each request.
    void setTimeoutMs(int ms);

    struct State;
    static QCoro::Task<QString> installationId();

private:
    QString pageAddress(const QString& path) const;

    std::shared_ptr<State> m_state;
};
