#include "kit/messenger.h"

#include <QtCore/QMetaObject>
#include <atomic>

namespace kit {

namespace {
// Holds a reply so that it is given exactly once: by the first answer, or empty (not implemented)
// when everyone drops it, also when a queued delivery is discarded because its receiver went away.
struct ReplyOnce {
    BinaryMessenger::Reply reply;
    std::atomic_bool done { false };

    void answer(const QByteArray& bytes)
    {
        if (!done.exchange(true) && reply)
            reply(bytes);
    }
    ~ReplyOnce() { answer({}); }
};
} // namespace

std::pair<BinaryMessenger*, BinaryMessenger*> BinaryMessenger::createPair(QObject* parent)
{
    auto* a = new BinaryMessenger(parent);
    auto* b = new BinaryMessenger(parent);
    a->m_peer = b;
    b->m_peer = a;
    return { a, b };
}

void BinaryMessenger::setMessageHandler(const QString& channel, Handler handler, const void* owner)
{
    if (handler)
        m_handlers.insert(channel, Registration { std::move(handler), owner });
    else
        m_handlers.remove(channel);
}

void BinaryMessenger::removeMessageHandler(const QString& channel, const void* owner)
{
    auto it = m_handlers.find(channel);
    if (it != m_handlers.end() && it->owner == owner)
        m_handlers.erase(it);
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, Reply onReply)
{
    // The reply always arrives on this side's thread, queued, and exactly once.
    QPointer<BinaryMessenger> self(this);
    Reply back = [self, onReply = std::move(onReply)](const QByteArray& reply) {
        if (!onReply || !self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, onReply, reply] { onReply(reply); }, Qt::QueuedConnection);
    };
    auto once = std::make_shared<ReplyOnce>();
    once->reply = std::move(back);
    QPointer<BinaryMessenger> peer = m_peer;
    if (!peer)
        return; // once answers empty as it goes
    QMetaObject::invokeMethod(
        peer.data(),
        [peer, channel, message, once] {
            peer->deliver(channel, message, [once](const QByteArray& r) { once->answer(r); });
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const QString& channel, const QByteArray& message, Reply onReply)
{
    auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd()) {
        onReply({});
        return;
    }
    // A handler that answers twice, or never, still yields exactly one reply.
    auto once = std::make_shared<ReplyOnce>();
    once->reply = std::move(onReply);
    Handler handler = it->handler;
    handler(message, [once](const QByteArray& r) { once->answer(r); });
}

} // namespace kit
