#pragma once
#include "kit/export.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <functional>
#include <memory>

namespace kit {

// One side of the byte channel between host and application. A message sent on one side
// reaches the handler the other side registered for that channel name. Delivery is queued on
// the event loop so neither side ever re-enters the other from inside a send.
class KIT_EXPORT BinaryMessenger : public QObject {
    Q_OBJECT
public:
    // An empty reply means "not implemented" (also: no handler registered).
    using Reply = std::function<void(const QByteArray& reply)>;
    using Handler = std::function<void(const QByteArray& message, Reply reply)>;

    void send(const QString& channel, const QByteArray& message, Reply onReply = {});
    // owner tags the registration so that its owner later removes only its own handler.
    void setMessageHandler(const QString& channel, Handler handler, const void* owner = nullptr);
    // Removes the channel's handler only while it is still the one that owner registered.
    void removeMessageHandler(const QString& channel, const void* owner);
    bool hasHandler(const QString& channel) const { return m_handlers.contains(channel); }

    // Two connected ends: what host() sends arrives at app()'s handlers and the reverse.
    static std::pair<BinaryMessenger*, BinaryMessenger*> createPair(QObject* parent);

private:
    explicit BinaryMessenger(QObject* parent)
        : QObject(parent)
    {
    }
    void deliver(const QString& channel, const QByteArray& message, Reply onReply);

    struct Registration {
        Handler handler;
        const void* owner = nullptr;
    };
    QPointer<BinaryMessenger> m_peer;
    QHash<QString, Registration> m_handlers;
};

} // namespace kit
