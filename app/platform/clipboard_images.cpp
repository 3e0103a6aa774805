/*
 * Asks the host for the clipboard picture and turns its loosely typed reply into at most one
 * ClipboardImage. Name and size are checked at once, so a malformed reply fails in
 * readClipboardImages; missing bytes fail only later, when the caller runs `read`.
 */
#include "platform/clipboard_images.h"

#include "platform/host_channel.h"

#include <QtCore/QVariantMap>
#include <stdexcept>

namespace {

const QString kChannel = QStringLiteral("keva/image_clipboard");

// Stricter than toLongLong(), which would also convert the text "12" or the double 12.5.
bool isWholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

QCoro::Task<QByteArray> bytesOf(std::optional<QByteArray> bytes)
{
    if (!bytes)
        throw std::runtime_error("the clipboard image came without its bytes");
    co_return *bytes;
}

} // namespace

QCoro::Task<QList<ClipboardImage>> readClipboardImages()
{
    const QVariant reply = co_await HostChannel::call(kChannel, QStringLiteral("read"));
    // A null reply means an empty clipboard, not an error.
    if (reply.isNull())
        co_return {};
    if (reply.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("the clipboard reply is not a map");
    const QVariantMap map = reply.toMap();
    const QVariant name = map.value(QStringLiteral("name"));
    const QVariant size = map.value(QStringLiteral("size"));
    if (name.typeId() != QMetaType::QString)
        throw std::runtime_error("the clipboard image has no name");
    if (!isWholeNumber(size))
        throw std::runtime_error("the clipboard image has no size");

    // Bytes that are absent or of another type leave the optional empty, and the image is still
    // listed with its name and size.
    const QVariant raw = map.value(QStringLiteral("bytes"));
    std::optional<QByteArray> bytes;
    if (raw.typeId() == QMetaType::QByteArray)
        bytes = raw.toByteArray();
    ClipboardImage image;
    image.name = name.toString();
    image.size = size.toLongLong();
    // The lambda owns its copy, so `read` outlives the reply and can run more than once. bytesOf
    // takes its argument by value, so the coroutine does not lean on the lambda.
    image.read = [bytes] { return bytesOf(bytes); };
    co_return QList<ClipboardImage> { image };
}
