/*
 * Shows notifications through the desktop's D-Bus service without blocking, and reports clicks on
 * them. A post waits until the service's capabilities are known, since they decide whether the
 * body is escaped; send() then issues the call, and its reply brings the server's id. That id is
 * kept in two maps: m_serverIds leads from our id to the server's, for replacing a notification,
 * and m_posted leads back, for clicks and closings. Both hold for one owner of the service name
 * and are emptied when the owner changes.
 */
#include "host/services/notifications.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QScopeGuard>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>

Q_LOGGING_CATEGORY(lcNotify, "dorvo.notify")

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage callOf(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// Servers that understand markup in the body would otherwise render the text's tags and links.
QString plainBody(const QString& body, bool markup)
{
    // With markup "a < b" is sent as "a &lt; b"; a server without markup would show those
    // characters literally, so it gets the text as it is.
    return markup ? body.toHtmlEscaped() : body;
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_watcher(new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& owner) { ownerChanged(owner); });
    if (!m_bus.isConnected())
        return;
    // Any sender: the sender is checked against the owner here, not left to the bus library.
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
        SLOT(onClosed(uint, uint, QDBusMessage)));
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::request(std::function<void(bool)> done)
{
    // Without a bus the answer comes during this call; otherwise it comes later, when the service
    // replies. It is dropped if this object is destroyed first.
    if (!m_bus.isConnected()) {
        done(false);
        return;
    }
    // Starts a service that is only activatable, and tells whether one is there at all.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(callOf(QStringLiteral("GetServerInformation"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        done(!w->isError());
    });
}

void DesktopNotifications::post(const QString& title, const QString& body, const QString& open, const QString& id)
{
    if (!m_bus.isConnected()) {
        qCInfo(lcNotify) << "no session bus: notification not shown";
        return;
    }
    Pending notification { title, body, open, id };
    // Tests whether the answer is known, not what it is: a server known to lack markup also takes
    // this path.
    if (m_markup) {
        send(notification);
        return;
    }
    m_waiting.push_back(std::move(notification));
    askCapabilities();
}

void DesktopNotifications::askCapabilities()
{
    // Three posts in a row thus ask once, and all three wait for the same reply.
    if (m_askingCapabilities)
        return;
    m_askingCapabilities = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(callOf(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            // No service now: what waited is dropped, and the next post asks again.
            qCInfo(lcNotify) << "notification service unavailable:" << reply.error().message();
            m_waiting.clear();
            return;
        }
        m_markup = reply.value().contains(QStringLiteral("body-markup"));
        // m_markup is set before this, because send() reads it for each body.
        for (const Pending& p : std::exchange(m_waiting, {}))
            send(p);
    });
}

void DesktopNotifications::send(const Pending& n)
{
    // Only one call per id is under way, as the server id needed to replace a notification is
    // known only from the reply. If A, B and C are posted quickly under one id, A is sent, B
    // waits, C takes B's place, and A's reply sends C. Posts without an id do not wait.
    if (!n.id.isEmpty()) {
        if (const auto flying = m_inFlight.find(n.id); flying != m_inFlight.end()) {
            *flying = n;
            return;
        }
        m_inFlight.insert(n.id, std::nullopt);
    }
    QDBusMessage call = callOf(QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("sound-name"), QStringLiteral("message-new-instant") } };
    // A server id of 0 asks for a new notification, any other replaces that one. The "default"
    // action is what makes a click on the notification itself come back, and -1 leaves the display
    // time to the server.
    call << QStringLiteral("Dorvo") << m_serverIds.value(n.id, 0u) << QString() << n.title
         << plainBody(n.body, m_markup.value_or(false))
         << QStringList { QStringLiteral("default"), QStringLiteral("Dorvo") } << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, n](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // The id must leave m_inFlight first, or send() would park the next post again. The guard
        // runs when the handler returns: after the new server id is stored, so that the next post
        // replaces this one, and also after an error.
        const std::optional<Pending> next = n.id.isEmpty() ? std::nullopt : m_inFlight.take(n.id);
        const auto sendNext = qScopeGuard([this, next] {
            if (next)
                send(*next);
        });
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qCInfo(lcNotify) << "notification not shown:" << reply.error().message();
            return;
        }
        // The replier is the service's owner at this moment.
        const QString sender = reply.reply().service();
        // Done before the ids are stored, since ownerChanged() empties both maps and would wipe
        // the new entry.
        if (m_owner.isEmpty())
            m_owner = sender;
        else if (sender != m_owner)
            ownerChanged(sender);
        const uint serverId = reply.value();
        // If our id had server id 7 and the reply says 9, the entry for 7 is removed, so one id
        // does not leave two entries behind.
        if (const auto old = m_serverIds.find(n.id); old != m_serverIds.end() && *old != serverId)
            m_posted.remove(*old);
        m_serverIds.insert(n.id, serverId);
        m_posted.insert(serverId, { n.id, n.open });
    });
}

void DesktopNotifications::ownerChanged(const QString& owner)
{
    // Ids are the old server's; a new one neither knows nor sends them.
    m_owner = owner;
    m_posted.clear();
    m_serverIds.clear();
    // The next post asks for the capabilities again, as a new server may treat markup differently.
    m_markup.reset();
}

bool DesktopNotifications::fromOwner(const QDBusMessage& message) const
{
    // While no owner is known, every signal is refused.
    return !m_owner.isEmpty() && message.service() == m_owner;
}

void DesktopNotifications::onActionInvoked(uint serverId, const QString&, const QDBusMessage& message)
{
    if (!fromOwner(message))
        return;
    // The service's signals can also concern other applications' notifications; ids that are not
    // in m_posted are ignored.
    const auto it = m_posted.constFind(serverId);
    if (it == m_posted.constEnd())
        return;
    Q_EMIT clicked(it->open);
}

void DesktopNotifications::onClosed(uint serverId, uint, const QDBusMessage& message)
{
    if (!fromOwner(message))
        return;
    if (const auto it = m_posted.find(serverId); it != m_posted.end()) {
        // Without this the next post under the id would try to replace a closed notification. It
        // comes before the erase, which invalidates the iterator.
        m_serverIds.remove(it->id);
        m_posted.erase(it);
    }
}
