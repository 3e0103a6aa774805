#pragma once
#include "kit/codec.h"
#include "kit/export.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <functional>
#include <memory>

namespace kit {

class BinaryMessenger;

// The answer to one incoming call. Exactly one answer goes back: the first of success, error
// or notImplemented wins, and a result dropped unanswered answers null.
class KIT_EXPORT MethodResult {
public:
    explicit MethodResult(std::function<void(const QByteArray&)> reply);
    ~MethodResult();
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const QVariant& value = {});
    void error(const QString& code, const QString& message = {}, const QVariant& details = {});
    void notImplemented();
    bool answered() const { return m_done; }

private:
    void send(const MethodReply& reply);
    std::function<void(const QByteArray&)> m_reply;
    bool m_done = false;
};
using MethodResultPtr = std::shared_ptr<MethodResult>;

class KIT_EXPORT MethodChannel {
public:
    using Handler = std::function<void(const MethodCall& call, MethodResultPtr result)>;

    MethodChannel(QString name, BinaryMessenger* messenger);
    ~MethodChannel();
    // The registration belongs to this object; a copy would remove or lose it.
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return m_name; }
    // An empty handler removes the registration.
    void setMethodCallHandler(Handler handler);
    // Fire and forget, or with a callback for the reply.
    void invokeMethod(const QString& method, const QVariant& arguments = {},
        std::function<void(const MethodReply&)> onReply = {}) const;
    // The awaitable form: completes with the reply (a refused argument becomes an error reply).
    QCoro::Task<MethodReply> call(const QString& method, QVariant arguments = {}) const;

private:
    QString m_name;
    QPointer<BinaryMessenger> m_messenger;
    bool m_registered = false;
};

} // namespace kit
