// What a chart costs per frame: the geometry and the paint of a month of stacked bars and of a year-long
// line with its area, into a 1440×300 image.
#include "ui/chart_view.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Measures geometry and painting separately for the bar chart and the line chart, on fixed
// computed data, so that runs can be compared. Each benchmark builds its data once, ahead of the
// timed loop. The two paint benchmarks construct the geometry again on every pass, so their time
// includes that as well as clearing the image and drawing. The entry point sets up Qt without a
// screen and only then hands over to the benchmark library.
BarData monthOfBars()
{
    BarData d;
    const Hue hues[]
        = { Hue::teal, Hue::orange, Hue::amber, Hue::sky, Hue::rose, Hue::indigo, Hue::violet, Hue::slate };
    for (int i = 0; i < 31; ++i) {
        BarGroup g;
        // The remainder gives 0 to 6, and the eighth segment is lowered by 9, so it always lies
        // below zero: for i = 0 and s = 7 it is 35 % 7 - 9 = -9. The other seven take each
        // remainder once and add up to 21, so every stack fits the axis from -10 to 40.
        for (int s = 0; s < 8; ++s)
            g.segments.append({ double((i * 3 + s * 5) % 7) - (s == 7 ? 9 : 0), hues[s] });
        g.opacity = i == 30 ? 1 : 0.45;
        d.groups.append(g);
    }
    d.rodWidth = 14;
    d.axes.min = -10;
    d.axes.max = 40;
    d.axes.gridInterval = 10;
    d.axes.leftLabel = [](double v) { return QString::number(v); };
    d.axes.bottomLabel = [](int i) { return QString::number(i + 1); };
    d.axes.bottomSelected = [](int i) { return i == 30; };
    return d;
}

LineData yearOfLine()
{
    LineData d;
    for (int i = 0; i < 365; ++i)
        d.values.append(5 + 4 * std::sin(i / 20.0));
    d.area = true;
    d.axes.min = 0;
    d.axes.max = 10;
    d.axes.gridInterval = 1;
    d.axes.leftLabel = [](double v) { return QString::number(v); };
    d.axes.leftInterval = 2;
    d.axes.bottomLabel = [](int i) { return QString::number(i); };
    d.axes.bottomInterval = 61;
    return d;
}

void barGeometry(benchmark::State& state)
{
    const BarData data = monthOfBars();
    for (auto _ : state) {
        const BarGeometry g(QSizeF(1440, 300), data);
        for (int i = 0; i < g.count(); ++i)
            benchmark::DoNotOptimize(g.segmentRects(i));
        benchmark::DoNotOptimize(g.bottomTitles());
    }
}
BENCHMARK(barGeometry)->Unit(benchmark::kMicrosecond);

void barPaint(benchmark::State& state)
{
    const BarData data = monthOfBars();
    QImage image(1440, 300, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Without clearing, each pass would blend its translucent parts over the previous picture.
        image.fill(AppTokens::dark.background);
        QPainter p(&image);
        BarChart::render(p, BarGeometry(QSizeF(1440, 300), data), AppTokens::dark);
    }
}
BENCHMARK(barPaint)->Unit(benchmark::kMicrosecond);

void lineGeometry(benchmark::State& state)
{
    const LineData data = yearOfLine();
    for (auto _ : state) {
        const LineGeometry g(QSizeF(1440, 300), data);
        benchmark::DoNotOptimize(g.area());
        benchmark::DoNotOptimize(g.line());
    }
}
BENCHMARK(lineGeometry)->Unit(benchmark::kMicrosecond);

void linePaint(benchmark::State& state)
{
    const LineData data = yearOfLine();
    QImage image(1440, 300, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(AppTokens::dark.background);
        QPainter p(&image);
        LineChart::render(p, LineGeometry(QSizeF(1440, 300), data), AppTokens::dark);
    }
}
BENCHMARK(linePaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name while the application object is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
