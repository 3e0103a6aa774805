// What a load of the time screen costs in counting: 56 days of 40 blocks each, plus today's rows.
#include "features/journal/journal_time.h"
#include "features/journal/time.h"

#include "calendar_projection.h"
#include "format.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

QList<QJsonObject> journalDays()
{
    static const char* kCategories[] = { "work", "sleep", "food", "rest", "sport", "study", "commute", "social" };
    QList<QJsonObject> days;
    const QDate today = QDate::currentDate();
    for (int d = 0; d < 56; ++d) {
        QJsonArray blocks;
        for (int i = 0; i < 40; ++i) {
            // 36-minute blocks across the day, every fifth one overlapping its neighbour, some past midnight.
            const int start = (i * 36 + (i % 5 == 0 ? 1400 : 0)) % 1440;
            const int end = (start + 36 + (i % 5 == 0 ? 30 : 0)) % 1440;
            auto clock = [](int m) { return QStringLiteral("%1:%2").arg(m / 60).arg(m % 60, 2, 10, QChar('0')); };
            blocks.append(QJsonObject { { "category", kCategories[i % 8] }, { "kind", i % 3 ? "fact" : "plan" },
                { "title", QStringLiteral("Block %1").arg(i) }, { "start", clock(start) }, { "end", clock(end) } });
        }
        days << QJsonObject { { "date", today.addDays(-d).toString(Qt::ISODate) }, { "blocks", blocks } };
    }
    return days;
}

void countDays(const QList<QJsonObject>& days)
{
    for (qsizetype i = 0; i < days.size(); ++i) {
        const QList<QJsonObject> previous
            = i + 1 < days.size() ? mapsOf(days[i + 1].value(u"blocks")) : QList<QJsonObject> {};
        benchmark::DoNotOptimize(journalMinutes(mapsOf(days[i].value(u"blocks")), previous));
    }
}

// What one load computes: every day's minutes, then today's rows.
void loadCount(benchmark::State& state)
{
    const QList<QJsonObject> days = journalDays();
    const QDate today = QDate::currentDate();
    for (auto _ : state) {
        countDays(days);
        benchmark::DoNotOptimize(TimeScreen::todayBlocks(days, {}, today));
    }
}
BENCHMARK(loadCount)->Unit(benchmark::kMillisecond);

void minutesOnly(benchmark::State& state)
{
    const QList<QJsonObject> days = journalDays();
    for (auto _ : state)
        countDays(days);
}
BENCHMARK(minutesOnly)->Unit(benchmark::kMillisecond);

// Today's rows from every loaded day, for comparison with the week the screen projects.
void projectAllDays(benchmark::State& state)
{
    const QList<QJsonObject> days = journalDays();
    const QDate today = QDate::currentDate();
    for (auto _ : state)
        benchmark::DoNotOptimize(projectJournalDay(days, today));
}
BENCHMARK(projectAllDays)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
