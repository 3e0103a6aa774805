// What Done costs on a camera photo: opening a 4000×3000 picture, cropping it and rendering the JPEG of
// at most 2000 px; and what drawing costs: a 2000×1500 photo with a blur, a pixelate area and 50 strokes.
#include "features/image_editor/edit_document.h"
#include "features/image_editor/jpeg_output.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Encodes its picture in memory, so no disk is involved. Positions and hues come from i alone, so
// each run works on the same photo. The 400 squares put edges over the smooth gradient. They stay
// inside: the largest left edge is 3899, and 3899 + 100 is below 4000.
QByteArray cameraPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(30, 80, 160));
    g.setColorAt(1, QColor(240, 200, 90));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 400; ++i)
        p.fillRect((i * 97) % 3900, (i * 61) % 2900, 100, 100, QColor::fromHsv((i * 37) % 360, 200, 220));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    return bytes;
}

void openCropRender(benchmark::State& state)
{
    const QByteArray photo = cameraPhoto();
    // The photo is made before the loop, so its cost isn't measured. Decoding it with fromData is
    // part of each iteration.
    for (auto _ : state) {
        EditDocument doc(QImage::fromData(photo));
        doc.setRatio(QStringLiteral("4*3"));
        // 3600 by 2700 is already 4:3, so the crop agrees with the ratio set just before.
        doc.setCrop(QRectF(200, 150, 3600, 2700));
        const QByteArray jpeg = encodeJpeg444(doc.render(), 100);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(openCropRender)->Unit(benchmark::kMillisecond);

void renderPaint(benchmark::State& state)
{
    // scaled ignores the aspect ratio by default; 4000×3000 to 2000×1500 keeps it anyway.
    QImage photo = QImage::fromData(cameraPhoto()).scaled(2000, 1500);
    EditDocument doc(photo);
    PaintLayer blur;
    blur.mode = PaintMode::blur;
    blur.points = { { 100, 100 }, { 700, 500 } };
    doc.addPaint(blur);
    PaintLayer pixelate;
    pixelate.mode = PaintMode::pixelate;
    pixelate.points = { { 1200, 900 }, { 1800, 1300 } };
    doc.addPaint(pixelate);
    for (int i = 0; i < 50; ++i) {
        PaintLayer stroke;
        stroke.color = QColor::fromHsv((i * 47) % 360, 220, 230);
        stroke.width = 6 + i % 10;
        // The remainders keep points within x 50 to 1949 and y 60 to 1459, inside the photo, while
        // k % 3 makes the line zigzag.
        for (int k = 0; k < 40; ++k)
            stroke.points << QPointF(50 + (i * 37 + k * 45) % 1900, 60 + (i * 29 + k * 11 + (k % 3) * 40) % 1400);
        doc.addPaint(stroke);
    }
    // The document is built once, so only render is timed.
    for (auto _ : state) {
        const QImage out = doc.render();
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(renderPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
