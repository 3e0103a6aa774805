/*
 * Turns the picture on the clipboard into a map that the bridge can pass on. The first format
 * found decides the bytes and the file name; PNG and JPEG go through unchanged, while TIFF is
 * decoded and written again as PNG. A null QVariant means there is no usable picture.
 */
#include "host/services/image_clipboard.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <optional>

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kJpeg = QStringLiteral("image/jpeg");
const QString kTiff = QStringLiteral("image/tiff");

std::optional<QByteArray> pngFromTiff(const QByteArray& tiff)
{
    // Checked before decoding so a huge picture is never expanded in memory.
    if (tiff.size() > kClipboardImageLimit)
        return std::nullopt;
    QBuffer in;
    in.setData(tiff);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "tiff");
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!QImageWriter(&out, "png").write(image))
        return std::nullopt;
    return png;
}

} // namespace

QVariant clipboardPhoto(const QMimeData* data)
{
    if (!data)
        return {};
    QByteArray bytes;
    QString name;
    if (data->hasFormat(kPng)) {
        bytes = data->data(kPng);
        name = QStringLiteral("clipboard.png");
    } else if (data->hasFormat(kJpeg)) {
        bytes = data->data(kJpeg);
        name = QStringLiteral("clipboard.jpg");
    } else if (data->hasFormat(kTiff)) {
        const auto png = pngFromTiff(data->data(kTiff));
        if (!png)
            return {};
        bytes = *png;
        name = QStringLiteral("clipboard.png");
    } else {
        return {};
    }
    // A format can be offered and still deliver nothing. The next format is not tried then.
    if (bytes.isEmpty())
        return {};
    // For a converted TIFF this is the size of the new PNG, in line with the name "clipboard.png".
    QVariantMap photo { { QStringLiteral("name"), name }, { QStringLiteral("size"), qlonglong(bytes.size()) } };
    // Over the limit the caller learns only what it would have been.
    if (bytes.size() <= kClipboardImageLimit)
        photo.insert(QStringLiteral("bytes"), bytes);
    return photo;
}
