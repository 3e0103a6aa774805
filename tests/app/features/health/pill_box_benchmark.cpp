// What drawing a week costs: laying out and painting a full-size box of seven days with six doses each.
#include "features/health/pill_box.h"
#include "ui/tokens.h"

#include <QtCore/QJsonArray>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Both lists use the ids "0" to "5", so a dose finds its medicine in MedsById. The days run from
// 2024-03-04 to 2024-03-10 with today as the fourth, so the box holds past and future days.
PillBox::Args week()
{
    const char* kinds[] = { "capsule", "softgel", "round" };
    const char* colors[] = { "teal", "amber", "rose", "sky", "violet", "indigo" };
    QList<QJsonObject> meds;
    // Portions cycle through 1, 1.5 and 2, so half pills are drawn as well as whole ones.
    for (int i = 0; i < 6; ++i)
        meds << QJsonObject { { "id", QString::number(i) }, { "name", QStringLiteral("Med %1").arg(i) },
            { "kind", kinds[i % 3] }, { "color", colors[i] }, { "portion", 1 + 0.5 * (i % 3) } };
    QList<QJsonObject> days;
    for (int d = 0; d < 7; ++d) {
        QJsonArray doses;
        // Three of a day's six doses are taken, and the pattern shifts by one from day to day.
        for (int i = 0; i < 6; ++i)
            doses.append(QJsonObject { { "id", QString::number(i) }, { "taken", (d + i) % 2 == 0 } });
        days << QJsonObject { { "date", QStringLiteral("2024-03-%1").arg(4 + d, 2, 10, QLatin1Char('0')) },
            { "meds", doses } };
    }
    return { .days = days,
        .meds = MedsById(meds),
        .today = "2024-03-07",
        .onDay = [](const QJsonObject&) {},
        .onDose = [](const QString&, const QString&, bool) {} };
}

// The box and the image are made once, outside the timed loop. An iteration covers building the
// week's data, setArgs and the painting.
void layoutAndPaint(benchmark::State& state)
{
    AppMotion::setReducedOverride(true);
    PillBox box(week());
    box.resize(720, box.height());
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        box.setArgs(week());
        image.fill(Qt::transparent);
        box.render(&image);
        // Makes the pixels count as used, so the optimizer keeps the work that produced them.
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(layoutAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. With
    // "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
