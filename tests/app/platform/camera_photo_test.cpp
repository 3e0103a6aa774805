// The wake-up photo as the desktop takes it: how the picture is kept, and a machine without a camera.
#include "platform/camera_photo.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Each picture is saved with a limit of 1280 for the longer side, then read back from disk to
// check its format, size and permissions.
TEST(CameraPhoto, KeptAsAPrivateJpegThatFitsTheLimit)
{
    TempHome home;
    struct Case {
        QSize taken;
        QSize kept;
    };
    // The longer side becomes 1280 and the other keeps the ratio: 2000 * 1280 / 3000 is 853.3,
    // kept as 853, and 1080 * 1280 / 1920 is exactly 720.
    const Case cases[] = {
        { { 3000, 2000 }, { 1280, 853 } }, { { 1080, 1920 }, { 720, 1280 } },
        { { 640, 480 }, { 640, 480 } }, // never scaled up
    };
    QStringList paths;
    for (const Case& c : cases) {
        QImage image(c.taken, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const std::optional<QString> path = saveCameraJpeg(image, home.path(), 1280, 80);
        ASSERT_TRUE(path) << c.taken.width();
        EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(home.path()).absolutePath());
        QImageReader reader(*path);
        EXPECT_EQ(reader.format(), QByteArray("jpeg")) << c.taken.width();
        EXPECT_EQ(reader.size(), c.kept) << c.taken.width();
        // Masks out all but the read bits for group and others, so the result is empty only when
        // neither is set.
        EXPECT_EQ(QFileInfo(*path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions())
            << "the photo is the user's alone";
        paths.append(*path);
    }
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), 3) << "a fresh name every time";

    QImage image(10, 10, QImage::Format_RGB32);
    EXPECT_FALSE(saveCameraJpeg(QImage(), home.path(), 1280, 80)) << "no picture";
    EXPECT_FALSE(saveCameraJpeg(image, QString(), 1280, 80)) << "no folder";
    EXPECT_FALSE(saveCameraJpeg(image, home.file("missing"), 1280, 80)) << "a folder that is not there";
}

TEST(CameraPhoto, NoCameraIsAFailure)
{
    // With a camera present the call could succeed, so the test has nothing to prove there.
    if (cameraAvailable())
        GTEST_SKIP() << "this machine has a camera";
    QWidget window;
    bool failed = false;
    // Works through parameters because a coroutine keeps those in its frame, but not a lambda's
    // captures. Any exception other than CameraFailure escapes and fails the test.
    auto run = [](QWidget* context, bool& failure) -> QCoro::Task<void> {
        try {
            CameraPhotoOptions options;
            options.folder = QDir::tempPath();
            co_await takeCameraPhoto(context, std::move(options));
        } catch (const CameraFailure&) {
            failure = true;
        }
    };
    await(run(&window, failed));
    EXPECT_TRUE(failed);
}

} // namespace
