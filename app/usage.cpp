/*
 * Passes usage and accessibility requests to the host over one channel, where the action calls
 * share a sender that waits for the answer and drops it, and only the status call reads its reply.
 */
#include "usage.h"

#include "platform/host_channel.h"

#include <QtCore/QVariantMap>

namespace {

const QString kChannel = QStringLiteral("brisko/usage");

QCoro::Task<void> send(QString method)
{
    co_await HostChannel::call(kChannel, std::move(method));
}

// Strict on type: a missing key, the number 1 or the text "true" reads as false.
bool flag(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

QCoro::Task<void> Usage::openSettings()
{
    return send(QStringLiteral("openSettings"));
}

QCoro::Task<void> Usage::openMediaAccess()
{
    return send(QStringLiteral("openMediaAccess"));
}

QCoro::Task<void> Usage::openAccessibility()
{
    return send(QStringLiteral("openAccessibility"));
}

QCoro::Task<void> Usage::watcherDismiss()
{
    return send(QStringLiteral("watcherDismiss"));
}

QCoro::Task<void> Usage::watcherNudged()
{
    return send(QStringLiteral("watcherNudged"));
}

QCoro::Task<ContentStatus> Usage::contentStatus()
{
    const QVariant reply = co_await HostChannel::call(kChannel, QStringLiteral("contentStatus"));
    // A reply that cannot become a map turns into an empty one, so each flag is false.
    const QVariantMap map = reply.toMap();
    co_return ContentStatus { flag(map, QStringLiteral("watcher")), flag(map, QStringLiteral("media")),
        flag(map, QStringLiteral("nudge")) };
}
