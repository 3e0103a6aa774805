/*
 * Checks which picture clipboardPhoto takes from a set of clipboard formats, and what the
 * application gets when it asks for one. The first test feeds a table of offers straight to that
 * function and expects either an invalid variant or a map with a name, a size and, within the
 * limit, the bytes. The second puts real content on the system clipboard and reads it back through
 * a method channel, so the bridge and the desktop services take part as well. The pictures are
 * encoded at run time by the helpers.
 */
#include "host/mac_bridge.h"
#include "host/services/desktop_services.h"
#include "host/services/image_clipboard.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <gtest/gtest.h>

namespace {

// A failed write is reported but does not stop the test: the caller then gets whatever reached the
// buffer, possibly nothing.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, format).write(image));
    return bytes;
}

// The single red corner pixel breaks the uniform fill, so a blank or flipped result does not
// compare equal.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 220, 255));
    image.setPixelColor(0, 0, Qt::red);
    return image;
}

struct Offer {
    QString type;
    QByteArray bytes;
};

// With null set, the other fields are not looked at. A size of 0 means that the size is not
// compared with a fixed number.
struct Expected {
    bool null = false;
    QString name;
    qlonglong size = 0;
    bool withBytes = false;
    QByteArray bytes; // empty: not compared
    bool decodesToPicture = false;
};

TEST(ImageClipboard, ChoosesThePictureByTypeAndLimit)
{
    const QImage small = picture(8, 6);
    const QByteArray png = encoded(small, "png");
    const QByteArray tiff = encoded(small, "tiff");
    const QByteArray jpeg = encoded(small, "jpeg");
    const QByteArray atLimit(kClipboardImageLimit, 'j');
    const QByteArray overLimit(kClipboardImageLimit + 1, 'j');
    // An uncompressed picture whose TIFF is over the limit though its PNG would be tiny.
    const QByteArray bigTiff = encoded(picture(2600, 2100), "tiff");
    // At four bytes a pixel, 2600 x 2100 comes to about 21.8 million bytes. If the limit is ever
    // raised past that, the test stops here instead of passing the TIFF case for the wrong reason.
    ASSERT_GT(bigTiff.size(), kClipboardImageLimit);

    struct Case {
        const char* name;
        std::vector<Offer> offers;
        Expected expected;
    };
    const Case cases[] = {
        { "text only", { { "text/plain", "a picture?" } }, { .null = true } },
        { "nothing at all", {}, { .null = true } },
        { "PNG and TIFF: the PNG as it is", { { "image/tiff", tiff }, { "image/png", png } },
            { .name = "clipboard.png", .size = png.size(), .withBytes = true, .bytes = png } },
        { "JPEG and TIFF: the JPEG", { { "image/tiff", tiff }, { "image/jpeg", jpeg } },
            { .name = "clipboard.jpg", .size = jpeg.size(), .withBytes = true, .bytes = jpeg } },
        { "JPEG of exactly the limit", { { "image/jpeg", atLimit } },
            { .name = "clipboard.jpg", .size = kClipboardImageLimit, .withBytes = true, .bytes = atLimit } },
        { "JPEG one byte over", { { "image/jpeg", overLimit } },
            { .name = "clipboard.jpg", .size = kClipboardImageLimit + 1 } },
        { "PNG over the limit", { { "image/png", overLimit } },
            { .name = "clipboard.png", .size = kClipboardImageLimit + 1 } },
        { "TIFF alone: converted to PNG", { { "image/tiff", tiff } },
            { .name = "clipboard.png", .withBytes = true, .decodesToPicture = true } },
        { "TIFF that is no picture", { { "image/tiff", QByteArray("II*\0garbage", 11) } }, { .null = true } },
        { "TIFF over the limit is never decoded", { { "image/tiff", bigTiff } }, { .null = true } },
        { "empty PNG", { { "image/png", {} } }, { .null = true } },
        { "a picture in another format only", { { "image/bmp", encoded(small, "bmp") } }, { .null = true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so formats from the case before cannot leak into this one.
        QMimeData data;
        for (const Offer& offer : c.offers)
            data.setData(offer.type, offer.bytes);
        const QVariant photo = clipboardPhoto(&data);
        if (c.expected.null) {
            EXPECT_FALSE(photo.isValid());
            continue;
        }
        ASSERT_EQ(photo.typeId(), QMetaType::QVariantMap);
        const QVariantMap map = photo.toMap();
        EXPECT_EQ(map.value("name").toString(), c.expected.name);
        // toLongLong would also accept a narrower integer, so the stored type is checked
        // separately.
        EXPECT_EQ(map.value("size").typeId(), QMetaType::LongLong);
        EXPECT_EQ(map.contains("bytes"), c.expected.withBytes);
        const QByteArray bytes = map.value("bytes").toByteArray();
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole pictures into the
        // log.
        if (!c.expected.bytes.isEmpty())
            EXPECT_TRUE(bytes == c.expected.bytes);
        if (c.expected.size)
            EXPECT_EQ(map.value("size").toLongLong(), c.expected.size);
        if (c.expected.decodesToPicture) {
            EXPECT_EQ(map.value("size").toLongLong(), bytes.size());
            EXPECT_TRUE(bytes.startsWith("\x89PNG"));
            // QImage equality also compares the pixel format, so the decoded picture is first
            // brought to the format that picture() uses.
            const QImage back = QImage::fromData(bytes, "png").convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(back, small);
        }
    }
}

TEST(ImageClipboard, TheChannelReadsTheSystemClipboard)
{
    // Declared first and so destroyed last, after the bridge and the channel.
    QObject owner;
    auto [host, app] = kit::BinaryMessenger::createPair(&owner);
    MacBridge bridge;
    DesktopServices::Options options;
    // No connection was opened under this name, so the services get a disconnected bus.
    options.bus = QDBusConnection(QStringLiteral("no bus"));
    bridge.setServices(std::make_unique<DesktopServices>(bridge, options));
    bridge.registerWith(nullptr, host);
    kit::MethodChannel channel(QStringLiteral("keva/image_clipboard"), app);

    QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
    const kit::MethodReply text = QCoro::waitFor(channel.call(QStringLiteral("read")));
    // A clipboard without a picture is a successful reply with no value, not an error.
    ASSERT_TRUE(text.ok());
    EXPECT_FALSE(text.value.isValid());

    const QByteArray png = encoded(picture(4, 4), "png");
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    const kit::MethodReply photo = QCoro::waitFor(channel.call(QStringLiteral("read")));
    ASSERT_TRUE(photo.ok());
    const QVariantMap map = photo.value.toMap();
    EXPECT_EQ(map.value("name").toString(), QStringLiteral("clipboard.png"));
    EXPECT_EQ(map.value("size").toLongLong(), png.size());
    EXPECT_EQ(map.value("bytes").typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(map.value("bytes").toByteArray() == png);
    QGuiApplication::clipboard()->clear();
}

} // namespace
