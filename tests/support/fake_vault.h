/*
 * Plays the host's end of an in-process messenger pair: the channel on `host` notes each call's
 * name in `calls` and serves it from `record`, while the code under test talks through `app`. A
 * test prepares `record`, often with sessionRecord(), and later reads `calls` and `rejects`.
 */
#pragma once
// A stand-in for the host's secure store on "keva/sovel": it holds one session record, answers
// "read" with it and marks it rejected on "reject". Tests sign a session in with signInForTest.
#include "support/await.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QDateTime>
#include <QtCore/QVariantMap>
#include <memory>

namespace testsupport {

// The handler captures `this`, so the object must stay at its address once built.
struct FakeVault {
    kit::BinaryMessenger* host = nullptr;
    kit::BinaryMessenger* app = nullptr;
    std::unique_ptr<kit::MethodChannel> channel;
    QVariantMap record;
    int rejects = 0;
    QStringList calls;

    explicit FakeVault(QObject* parent)
    {
        std::tie(host, app) = kit::BinaryMessenger::createPair(parent);
        channel = std::make_unique<kit::MethodChannel>(QStringLiteral("keva/sovel"), host);
        channel->setMethodCallHandler([this](const kit::MethodCall& call, kit::MethodResultPtr result) {
            calls.append(call.method);
            if (call.method == QLatin1String("read")) {
                // An empty record is answered with a null value, not with an empty map.
                result->success(record.isEmpty() ? QVariant() : QVariant(record));
            } else if (call.method == QLatin1String("reject")) {
                ++rejects;
                // The other fields stay, so the next "read" returns the same session with its
                // expiry in 1970.
                record.insert(QStringLiteral("expires_at"), 0);
                result->success();
            } else if (call.method == QLatin1String("save")) {
                record = call.arguments.toMap();
                result->success();
            } else {
                // Unknown methods succeed too, so the caller is not left waiting; `calls` still
                // shows them.
                result->success();
            }
        });
    }

    static QVariantMap sessionRecord(const QString& token, const QString& account = QStringLiteral("acc-1"))
    {
        // Thirty days are 2,592,000,000 ms, more than a 32-bit int holds, hence the LL.
        return {
            { QStringLiteral("account_id"), account },
            { QStringLiteral("session_id"), QStringLiteral("s-1") },
            { QStringLiteral("access_token"), token },
            { QStringLiteral("expires_at"), QDateTime::currentMSecsSinceEpoch() + 30LL * 24 * 3600 * 1000 },
        };
    }
};

} // namespace testsupport
