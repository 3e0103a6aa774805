// The window's frame buffer is mapped ahead of the first paint, and that paint draws into the same
// buffer. Under a real X server: the buffer is the platform's own shared image.
#include "host/main_window.h"

#include <kit/engine.h>

#include "support/temp_dir.h"

#include <QtCore/QThreadPool>
#include <QtGui/QBackingStore>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Pages of the image's pixels that are mapped.
int residentPages(const QImage& image)
{
    const long page = sysconf(_SC_PAGESIZE);
    const auto start = reinterpret_cast<std::uintptr_t>(image.constBits());
    const std::uintptr_t from = start & ~std::uintptr_t(page - 1);
    const size_t length = start + size_t(image.sizeInBytes()) - from;
    std::vector<unsigned char> pages((length + size_t(page) - 1) / size_t(page));
    if (mincore(reinterpret_cast<void*>(from), length, pages.data()) != 0)
        return -1;
    return int(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

} // namespace

TEST(FrameBuffer, IsMappedBeforeTheFirstPaintAndKeptByIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    testsupport::TempHome home;
    kit::Engine engine;
    MainWindow window(&engine);
    window.show();
    window.mapFrameBufferAhead();
    QThreadPool::globalInstance()->waitForDone();
    const auto* image = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
    ASSERT_TRUE(image);
    const long pages = (image->sizeInBytes() + sysconf(_SC_PAGESIZE) - 1) / sysconf(_SC_PAGESIZE);
    EXPECT_GE(residentPages(*image), pages);

    // The first paint draws into that same buffer rather than making one of another size.
    const uchar* bits = image->constBits();
    window.repaint();
    EXPECT_EQ(static_cast<const QImage*>(window.backingStore()->paintDevice())->constBits(), bits);
}
