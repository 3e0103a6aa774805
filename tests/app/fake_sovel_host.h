/*
 * Serves one method channel in-process, so that session code can read, save and extend a record
 * without a real host. A call is first appended to `calls`, then goes to the script for its method
 * if there is one, and otherwise to the built-in replies, which work on `stored`. A save replaces
 * `stored`, so a later read returns what was saved. A test sets `stored` and `scripts` before the
 * call they should affect.
 */
#pragma once
// A stand-in for the host's "keva/sovel": it records every call and answers from a stored record,
// or with whatever a test scripts for a method.
#include <kit/codec.h>
#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

class FakeSovelHost {
public:
    // Registers on `host` (an engine's host messenger), or on a pair of its own when none is given.
    explicit FakeSovelHost(kit::BinaryMessenger* host = nullptr)
    {
        if (host) {
            m_host = host;
        } else {
            std::tie(m_host, m_app) = kit::BinaryMessenger::createPair(&m_owner);
        }
        m_channel = std::make_unique<kit::MethodChannel>(QStringLiteral("keva/sovel"), m_host);
        m_channel->setMethodCallHandler([this](const kit::MethodCall& call, kit::MethodResultPtr result) {
            calls.append(call);
            // A missing key yields an empty function, which tests false and falls through to the
            // built-in replies. A script replaces them entirely: a scripted "save" leaves `stored`
            // as it was unless the script changes it.
            if (auto scripted = scripts.value(call.method)) {
                const kit::MethodReply reply = scripted(call);
                if (reply.kind == kit::MethodReply::Success)
                    result->success(reply.value);
                else if (reply.kind == kit::MethodReply::Error)
                    result->error(reply.code, reply.message, reply.details);
                else
                    result->notImplemented();
                return;
            }
            if (call.method == QLatin1String("read")) {
                // With no record the reply is an invalid QVariant, which a reader can tell from an
                // empty map.
                result->success(stored ? QVariant(*stored) : QVariant());
            } else if (call.method == QLatin1String("save")) {
                stored = call.arguments.toMap();
                result->success();
            } else if (call.method == QLatin1String("extend")) {
                // Only agrees: `stored` keeps its old "expires_at".
                result->success(true);
            } else {
                result->success();
            }
        });
    }

    // Null when the constructor was given a messenger, since no pair is created then.
    kit::BinaryMessenger* appMessenger() const { return m_app; }

    QStringList methods() const
    {
        QStringList names;
        for (const kit::MethodCall& call : calls)
            names.append(call.method);
        return names;
    }

    // Calls other than "read", which every restore makes.
    QList<kit::MethodCall> callsBesidesRead() const
    {
        QList<kit::MethodCall> out;
        for (const kit::MethodCall& call : calls)
            if (call.method != QLatin1String("read"))
                out.append(call);
        return out;
    }

    std::optional<QVariantMap> stored;
    QHash<QString, std::function<kit::MethodReply(const kit::MethodCall&)>> scripts;
    QList<kit::MethodCall> calls;

private:
    // Declared before m_channel, so it is destroyed after it: members go in reverse order.
    QObject m_owner;
    kit::BinaryMessenger* m_host = nullptr;
    kit::BinaryMessenger* m_app = nullptr;
    std::unique_ptr<kit::MethodChannel> m_channel;
};

inline QVariantMap sessionRecordFor(const QString& token, qint64 expiresAt,
    const QString& account = QStringLiteral("acc-1"), const QString& session = QStringLiteral("ses-1"))
{
    return {
        { QStringLiteral("account_id"), account },
        { QStringLiteral("session_id"), session },
        { QStringLiteral("access_token"), token },
        { QStringLiteral("expires_at"), QVariant::fromValue<qlonglong>(expiresAt) },
    };
}

} // namespace testsupport
