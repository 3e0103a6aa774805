// What the progress page costs to rebuild: `levels` and `content` of a document with 500 milestones and
// 36 months of history.
#include "levels.h"
#include "screens/progress.h"

#include <QtCore/QDate>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Levels start at 3 and each fraction is a tenth of the index, so the ninth sphere gets level 11
// and fraction 0.8. Every sphere therefore has a different state to draw.
QJsonObject document()
{
    QJsonArray spheres;
    QJsonArray story;
    QJsonArray history;
    const QStringList& order = levels::sphereOrder();
    for (int i = 0; i < order.size(); ++i)
        spheres.append(QJsonObject { { "id", order[i] }, { "level", 3 + i }, { "frac", 0.1 * i } });
    // The milestones go round the spheres by `i % 9`, so `order` must hold at least nine ids.
    // Milestone 10, for example, belongs to `order[1]`.
    for (int i = 0; i < 500; ++i)
        story.append(QJsonObject { { "date", QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate) },
            { "sphere", order[i % 9] }, { "kind", "goal" }, { "title", QStringLiteral("Milestone %1").arg(i) },
            { "xp", 10 }, { "key", QStringLiteral("m-%1").arg(i) } });
    for (int m = 0; m < 36; ++m) {
        QJsonObject levels;
        // Integer division raises a level every fourth month: months 0 to 3 give 1, and month 35
        // gives 9.
        for (const QString& id : order)
            levels.insert(id, 1 + m / 4);
        history.append(QJsonObject { { "month", QDate(2022, 1, 1).addMonths(m).toString(QStringLiteral("yyyy-MM")) },
            { "hero", 1 + m / 3 }, { "spheres", levels } });
    }
    return { { "enabled", true }, { "hero", QJsonObject { { "level", 12 } } }, { "spheres", spheres },
        { "xp", QJsonObject { { "cost", 300 }, { "inside", 120 }, { "total", 5000 } } }, { "history", history },
        { "story", story } };
}

void levelsOf(benchmark::State& state)
{
    const QJsonObject doc = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProgressScreen::levels(doc));
}
BENCHMARK(levelsOf)->Unit(benchmark::kMicrosecond);

void contentOf(benchmark::State& state)
{
    const QJsonObject doc = document();
    ProgressView view;
    view.current = ProgressScreen::levels(doc);
    // Names two levels as risen, so the banner is built in the timed work too.
    view.levelUp = { "hero", "money" };
    for (auto _ : state) {
        // Made anew in each pass: its destructor frees the sections, so the measured time covers
        // tearing the page down as well as building it.
        QWidget root;
        for (QWidget* w : ProgressScreen::content(doc, view))
            w->setParent(&root);
        benchmark::DoNotOptimize(root.children().size());
    }
}
BENCHMARK(contentOf)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
