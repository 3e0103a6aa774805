#pragma once
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>
#include <functional>
#include <optional>
#include <vector>

class QDBusMessage;
class QDBusServiceWatcher;

// Notifications through the desktop's notification service (org.freedesktop.Notifications).
// A click counts only when it comes from the service's current owner and names a notification
// we posted there, so another program on the bus cannot fake one.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // done(true) once a notification service answers; there is no permission to ask for here.
    void request(std::function<void(bool granted)> done);
    // Posting again with the same id replaces the earlier notification.
    void post(const QString& title, const QString& body, const QString& open, const QString& id);

Q_SIGNALS:
    void clicked(const QString& open);

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& action, const QDBusMessage& message);
    void onClosed(uint serverId, uint reason, const QDBusMessage& message);

private:
    struct Pending {
        QString title, body, open, id;
    };
    struct Posted {
        QString id, open;
    };
    void askCapabilities();
    void send(const Pending& notification);
    void ownerChanged(const QString& owner);
    bool fromOwner(const QDBusMessage& message) const;

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher;
    QString m_owner;
    std::optional<bool> m_markup;
    bool m_askingCapabilities = false;
    std::vector<Pending> m_waiting;
    QHash<uint, Posted> m_posted;
    QHash<QString, uint> m_serverIds;
    // Ids whose Notify has not answered yet, with the newest post of that id waiting behind it:
    // sent before the answer, it could not name the notification it replaces.
    QHash<QString, std::optional<Pending>> m_inFlight;
};
