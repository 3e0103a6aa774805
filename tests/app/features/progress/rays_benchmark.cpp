// One animation frame of the hero card: the geometry and paint of nine rays with their labels into a
// 360 px picture. A frame at 60 per second has 16 ms.
#include "features/progress/rays.h"

#include "levels.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

void raysFrame(benchmark::State& state)
{
    SphereMap spheres;
    LevelMap seen;
    int i = 0;
    for (const QString& id : levels::sphereOrder()) {
        spheres.insert(id, QJsonObject { { "id", id }, { "level", 2 + i }, { "frac", 0.1 * i } });
        seen.set(id, 1 + i / 2);
        ++i;
    }
    QImage image(360, 360, QImage::Format_ARGB32_Premultiplied);
    double v = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        RaysPainter(&AppTokens::dark, spheres, seen, v).paint(p, image.size());
        v = v >= 1 ? 0 : v + 0.01;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(raysFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
