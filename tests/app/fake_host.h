#pragma once
// The host's side of the named channels for tests: it listens on the channels it is given, records
// every call and answers each method with what the test scripted, else with nothing (as this host's
// stub channels do). A channel it does not listen on answers "not implemented".
#include <kit/codec.h>
#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <map>
#include <memory>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testsupport {

class FakeHost {
public:
    struct Call {
        QString channel;
        QString method;
        QVariant arguments;
    };
    using Script = std::function<kit::MethodReply(const QVariant& arguments)>;

    FakeHost(kit::BinaryMessenger* host, const QStringList& channels)
        : m_host(host)
    {
        for (const QString& name : channels) {
            auto channel = std::make_unique<kit::MethodChannel>(name, host);
            channel->setMethodCallHandler([this, name](const kit::MethodCall& call, kit::MethodResultPtr result) {
                calls.append({ name, call.method, call.arguments });
                if (m_holds.contains(name + QLatin1Char(' ') + call.method)) {
                    held.append(result); // never answered while the test keeps it
                    return;
                }
                const Script script = m_scripts.value(name + QLatin1Char(' ') + call.method);
                const kit::MethodReply reply = script ? script(call.arguments) : kit::MethodReply::success();
                if (reply.kind == kit::MethodReply::Success)
                    result->success(reply.value);
                else if (reply.kind == kit::MethodReply::Error)
                    result->error(reply.code, reply.message, reply.details);
                else
                    result->notImplemented();
            });
            m_channels[name] = std::move(channel);
        }
    }

    void script(const QString& channel, const QString& method, Script script)
    {
        m_scripts[channel + QLatin1Char(' ') + method] = std::move(script);
    }
    void answer(const QString& channel, const QString& method, const QVariant& value)
    {
        script(channel, method, [value](const QVariant&) { return kit::MethodReply::success(value); });
    }
    void fail(const QString& channel, const QString& method, const QString& code = QStringLiteral("host_error"))
    {
        script(channel, method, [code](const QVariant&) { return kit::MethodReply::error(code, code); });
    }
    void refuse(const QString& channel, const QString& method)
    {
        script(channel, method, [](const QVariant&) { return kit::MethodReply::notImplemented(); });
    }
    // The host stays silent on this method: its calls are kept in `held`, unanswered.
    void hold(const QString& channel, const QString& method) { m_holds.insert(channel + QLatin1Char(' ') + method); }

    QList<Call> callsTo(const QString& channel, const QString& method = {}) const
    {
        QList<Call> found;
        for (const Call& call : calls)
            if (call.channel == channel && (method.isEmpty() || call.method == method))
                found.append(call);
        return found;
    }
    QStringList methods(const QString& channel) const
    {
        QStringList names;
        for (const Call& call : callsTo(channel))
            names.append(call.method);
        return names;
    }

    // Sends a call from the host to the application and hands back its reply.
    void send(const QString& channel, const QString& method, std::function<void(const kit::MethodReply&)> onReply,
        const QVariant& arguments = {})
    {
        kit::MethodChannel(channel, m_host).invokeMethod(method, arguments, std::move(onReply));
    }

    QList<Call> calls;
    QList<kit::MethodResultPtr> held;

private:
    kit::BinaryMessenger* m_host;
    std::map<QString, std::unique_ptr<kit::MethodChannel>> m_channels;
    QHash<QString, Script> m_scripts;
    QSet<QString> m_holds;
};

} // namespace testsupport
