/*
 * Plays the host end of a messenger pair in memory, while the app end goes to the code under test.
 * Each call is logged, checked against the list of refused methods, and then served from one
 * optional record. Tests steer it through its public fields: they place a record, name methods to
 * refuse, and read the log afterwards.
 */
#pragma once
// A stand-in for the host's secure store on "keva/sovel" as sign-in meets it: a stable
// installation id, a store that keeps records of one account only, and every call recorded.
#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace testsupport {

class SignInHost {
public:
    static constexpr auto kInstallation = "0123456789abcdef0123456789abcdef";

    SignInHost()
    {
        std::tie(m_host, m_app) = kit::BinaryMessenger::createPair(&m_owner);
        m_channel = std::make_unique<kit::MethodChannel>(QStringLiteral("keva/sovel"), m_host);
        m_channel->setMethodCallHandler([this](const kit::MethodCall& call, kit::MethodResultPtr result) {
            // Logged before the refusal check, so a refused call still shows up in calls.
            calls.append(call.method);
            if (refuse.contains(call.method)) {
                result->error(QStringLiteral("sovel_storage"), QStringLiteral("Local account storage is unavailable"));
                return;
            }
            if (call.method == QLatin1String("installation")) {
                result->success(QString::fromLatin1(kInstallation));
            } else if (call.method == QLatin1String("read")) {
                // An empty store answers with a null value and not with an error.
                result->success(stored ? QVariant(*stored) : QVariant());
            } else if (call.method == QLatin1String("save")) {
                // With acc-1 stored, a new token for acc-1 replaces the record, while one for
                // acc-2 is refused and changes nothing until a wipe.
                const QVariantMap record = call.arguments.toMap();
                // Like the real store: records of one account only.
                if (stored && stored->value("account_id") != record.value("account_id")) {
                    result->error(
                        QStringLiteral("sovel_storage"), QStringLiteral("Local account storage is unavailable"));
                    return;
                }
                stored = record;
                result->success();
            } else if (call.method == QLatin1String("wipe")) {
                stored.reset();
                result->success();
            } else if (call.method == QLatin1String("reject")) {
                // The record stays with its expiry at 0, so the account is still known but its
                // session has run out.
                if (stored)
                    stored->insert(QStringLiteral("expires_at"), 0);
                result->success();
            } else {
                // Methods without a branch of their own succeed with no value, so extra host calls
                // need no setup here.
                result->success();
            }
        });
    }

    kit::BinaryMessenger* app() const { return m_app; }

    static QVariantMap record(const QString& token, const QString& account, qint64 expiresAt)
    {
        return { { QStringLiteral("account_id"), account }, { QStringLiteral("session_id"), QStringLiteral("ses-1") },
            { QStringLiteral("access_token"), token }, { QStringLiteral("expires_at"), expiresAt } };
    }

    std::optional<QVariantMap> stored;
    QStringList refuse; // methods answered with "sovel_storage"
    QStringList calls;

private:
    // Declared before m_channel and so destroyed after it: the channel goes while the pair's owner
    // still exists.
    QObject m_owner;
    kit::BinaryMessenger* m_host = nullptr;
    kit::BinaryMessenger* m_app = nullptr;
    std::unique_ptr<kit::MethodChannel> m_channel;
};

} // namespace testsupport
