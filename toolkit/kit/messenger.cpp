#include "kit/messenger.h"

#include <QtCore/QMetaObject>
#include <atomic>

namespace kit {

std::pair<BinaryMessenger*, BinaryMessenger*> BinaryMessenger::createPair(QObject* parent)
{
    auto* a = new BinaryMessenger(parent);
    auto* b = new BinaryMessenger(parent);
    a->m_peer = b;
    b->m_peer = a;
    return { a, b };
}

void BinaryMessenger::setMessageHandler(const QString& channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, Reply onReply)
{
    // The reply always arrives on this side's thread, queued, and exactly once.
    QPointer<BinaryMessenger> self(this);
    Reply back = [self, onReply = std::move(onReply)](const QByteArray& reply) {
        if (!onReply)
            return;
        if (!self) {
            return;
        }
        QMetaObject::invokeMethod(
            self.data(), [self, onReply, reply] { onReply(reply); }, Qt::QueuedConnection);
    };
    QPointer<BinaryMessenger> peer = m_peer;
    if (!peer) {
        back({});
        return;
    }
    QMetaObject::invokeMethod(
        peer.data(), [peer, channel, message, back] { peer->deliver(channel, message, back); },
        Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const QString& channel, const QByteArray& message, Reply onReply)
{
    auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd()) {
        onReply({});
        return;
    }
    // Guard so a handler that answers twice, or never, still yields exactly one reply.
    struct Once {
        Reply reply;
        std::atomic_bool done { false };
        ~Once()
        {
            if (!done.exchange(true) && reply)
                reply({});
        }
    };
    auto once = std::make_shared<Once>();
    once->reply = std::move(onReply);
    Handler handler = it.value();
    handler(message, [once](const QByteArray& r) {
        if (!once->done.exchange(true) && once->reply)
            once->reply(r);
    });
}

} // namespace kit
