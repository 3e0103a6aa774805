/*
 * Turns method calls into bytes for a messenger and back again, in both directions. Outgoing calls
 * are encoded, sent under the channel's name and their reply bytes decoded for a callback, on
 * which the awaitable form is built. Incoming bytes are decoded inside the handler registered with
 * the messenger, which passes the call on with a shared result object whose answer is encoded and
 * sent back.
 */
#include "kit/method_channel.h"
#include "kit/messenger.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcChannel, "dorvo.channel")

namespace kit {

MethodResult::MethodResult(std::function<void(const QByteArray&)> reply)
    : m_reply(std::move(reply))
{
}

MethodResult::~MethodResult()
{
    // Without this the messenger would send its empty reply, which the caller reads as not
    // implemented rather than as null.
    if (!m_done)
        send(MethodReply::success());
}

void MethodResult::send(const MethodReply& reply)
{
    if (m_done)
        return;
    // Set before the reply runs, so a callback that comes back here finds the answer already
    // given.
    m_done = true;
    if (m_reply)
        m_reply(MethodCodec::encodeReply(reply));
}

void MethodResult::success(const QVariant& value)
{
    send(MethodReply::success(value));
}

void MethodResult::error(const QString& code, const QString& message, const QVariant& details)
{
    send(MethodReply::error(code, message, details));
}

void MethodResult::notImplemented()
{
    send(MethodReply::notImplemented());
}

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger)
    : m_name(std::move(name))
    , m_messenger(messenger)
{
}

MethodChannel::~MethodChannel()
{
    // A newer channel of the same name may have taken the registration over; leave that one alone.
    if (m_registered && m_messenger)
        m_messenger->removeMessageHandler(m_name, this);
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    if (!m_messenger)
        return;
    if (!handler) {
        m_messenger->removeMessageHandler(m_name, this);
        m_registered = false;
        return;
    }
    m_registered = true;
    // The lambda keeps its own copy of the name and not this object, since the messenger may still
    // be running it when the channel is destroyed.
    const QString name = m_name;
    m_messenger->setMessageHandler(
        m_name,
        [handler = std::move(handler), name](const QByteArray& message, BinaryMessenger::Reply reply) {
            CodecError err;
            auto call = MethodCodec::decodeCall(message, &err);
            auto result = std::make_shared<MethodResult>(std::move(reply));
            if (!call) {
                qCWarning(lcChannel) << "undecodable call on" << name << err.message;
                result->error(QStringLiteral("codec_error"), err.message);
                return;
            }
            handler(*call, result);
        },
        this);
}

void MethodChannel::invokeMethod(
    const QString& method, const QVariant& arguments, std::function<void(const MethodReply&)> onReply) const
{
    CodecError err;
    auto bytes = MethodCodec::encodeCall({ method, arguments }, &err);
    // Both failures answer before this returns, while a sent call is answered later from the event
    // loop.
    if (!bytes || !m_messenger) {
        if (onReply)
            onReply(MethodReply::error(
                QStringLiteral("codec_error"), bytes ? QStringLiteral("channel has no messenger") : err.message));
        return;
    }
    BinaryMessenger::Reply back;
    if (onReply)
        back = [onReply](const QByteArray& reply) { onReply(MethodCodec::decodeReply(reply)); };
    m_messenger->send(m_name, *bytes, std::move(back));
}

namespace {
// Carries one reply from the callback world into a coroutine.
class ReplyWaiter : public QObject {
    Q_OBJECT
public:
    MethodReply reply;
    bool done = false;
Q_SIGNALS:
    void finished();
};
} // namespace

QCoro::Task<MethodReply> MethodChannel::call(const QString& method, QVariant arguments) const
{
    auto waiter = std::make_unique<ReplyWaiter>();
    // Goes null if the coroutine is destroyed while waiting, so a late reply is dropped.
    QPointer<ReplyWaiter> guard(waiter.get());
    invokeMethod(method, arguments, [guard](const MethodReply& r) {
        if (!guard)
            return;
        guard->reply = r;
        guard->done = true;
        Q_EMIT guard->finished();
    });
    // A refused argument has already answered by now, and waiting for a signal that has fired
    // would never end.
    if (!waiter->done)
        co_await qCoro(waiter.get(), &ReplyWaiter::finished);
    co_return waiter->reply;
}

} // namespace kit

#include "method_channel.moc"
