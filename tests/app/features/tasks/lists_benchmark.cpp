// What the lists screen costs to work out its sections for 20 lists of 100 tasks: the grouping alone,
// and the grouping with every row built.
#include "features/tasks/lists.h"

#include "base/app_paths.h"
#include "l10n/l10n.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

const QDate kToday(2025, 3, 10);

QList<TaskListRef> bigLists()
{
    QList<TaskListRef> lists;
    for (int l = 0; l < 20; ++l) {
        QJsonArray items;
        // i % 43 - 21 runs from -21 to 21: i = 1 is due on 18 February, i = 21 today and i = 42 on
        // 31 March.
        for (int i = 0; i < 100; ++i) {
            QJsonObject task { { "text", QStringLiteral("Task %1 of list %2").arg(i).arg(l) }, { "done", i % 4 == 0 },
                { "item_key", QStringLiteral("k%1-%2").arg(l).arg(i) } };
            // Due dates spread from three weeks back to three weeks ahead, every fifth task undated.
            if (i % 5 != 0)
                task.insert("due", kToday.addDays(i % 43 - 21).toString(Qt::ISODate));
            items.append(task);
        }
        // The first list takes the id important, whose undated tasks are grouped under upcoming
        // and not under a section of their own.
        const QJsonObject list { { "id", l == 0 ? QStringLiteral("important") : QStringLiteral("list%1").arg(l) },
            { "title", QStringLiteral("List %1").arg(l) }, { "items", items } };
        lists << std::make_shared<TaskList>(TaskList::from(list));
    }
    return lists;
}

void groups(benchmark::State& state)
{
    // Built before the loop, so only the grouping is timed.
    const QList<TaskListRef> lists = bigLists();
    for (auto _ : state)
        benchmark::DoNotOptimize(listGroups(lists, kToday));
}
BENCHMARK(groups)->Unit(benchmark::kMillisecond);

void sections(benchmark::State& state)
{
    // The screen takes today from this clock, so it must show kToday for both benchmarks to group
    // by the same day.
    ListsScreen::setClock([] { return QDateTime(kToday, QTime(12, 0)); });
    const QList<TaskListRef> lists = bigLists();
    ListsScreen screen({});
    for (auto _ : state) {
        const QList<QWidget*> built = screen._sections(lists);
        // The widgets are deleted on each pass, or they would pile up over the run; timing pauses
        // so that only building them counts.
        state.PauseTiming();
        qDeleteAll(built);
        state.ResumeTiming();
    }
    ListsScreen::setClock({});
}
BENCHMARK(sections)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin while it is constructed, so this has to be set before
    // it; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DORVO_ORIGIN", "https://127.0.0.1:9");
    QApplication app(argc, argv);
    // The directory is removed when main returns, so it lasts through all the runs.
    QTemporaryDir dir;
    setAppSupportDirForTesting(dir.path());
    setTextLanguage(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
