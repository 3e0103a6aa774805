/*
 * Sends one method call over a named channel to the host and turns each kind of failure into a
 * PlatformError. call() picks its target through messenger() every time, so a messenger set in
 * between takes effect with the next call.
 */
#include "platform/host_channel.h"

#include "platform/platform_error.h"

#include <kit/engine.h>
#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QPointer>

namespace {
QPointer<kit::BinaryMessenger> g_messenger;
// Kept apart from the pointer: when a set messenger is destroyed, the QPointer turns null but the
// flag stays, so calls fail as "no host" instead of slipping through to the engine.
bool g_messengerSet = false;
} // namespace

const QString HostChannel::kNotImplemented = QStringLiteral("not_implemented");

kit::BinaryMessenger* HostChannel::messenger()
{
    if (g_messengerSet)
        return g_messenger;
    kit::Engine* engine = kit::Engine::current();
    return engine ? engine->appMessenger() : nullptr;
}

void HostChannel::setMessenger(kit::BinaryMessenger* messenger)
{
    g_messenger = messenger;
    g_messengerSet = messenger != nullptr;
}

QCoro::Task<QVariant> HostChannel::call(QString channel, QString method, QVariant arguments)
{
    kit::BinaryMessenger* target = messenger();
    if (!target)
        throw PlatformError(kNotImplemented, QStringLiteral("no host for ") + channel);
    const kit::MethodChannel caller(channel, target);
    const kit::MethodReply reply = co_await caller.call(method, std::move(arguments));
    // Tested before ok(), so that a missing method gets the shared code which isNotImplemented()
    // looks for.
    if (reply.isNotImplemented())
        throw PlatformError(kNotImplemented, channel + QStringLiteral(" has no ") + method);
    if (!reply.ok())
        throw PlatformError(reply.code, reply.message, reply.details);
    co_return reply.value;
}

bool HostChannel::isNotImplemented(const PlatformError& error)
{
    return error.code() == kNotImplemented;
}
