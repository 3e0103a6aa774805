// Texts are fetched where they are shown, hundreds of times a frame: a lookup, a plain accessor and
// a template fill must stay cheap.
#include "l10n/l10n.h"

#include <benchmark/benchmark.h>

namespace {

void lookupAndPlainText(benchmark::State& state)
{
    for (auto _ : state) {
        const auto set = lookupAppLocalizations(u"uk");
        benchmark::DoNotOptimize(set->retry());
    }
}
BENCHMARK(lookupAndPlainText);

void plainText(benchmark::State& state)
{
    const auto set = lookupAppLocalizations(u"ru");
    for (auto _ : state)
        benchmark::DoNotOptimize(set->workspaceNotes());
}
BENCHMARK(plainText);

void pluralTemplate(benchmark::State& state)
{
    const auto set = lookupAppLocalizations(u"ru");
    qint64 n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(set->workspaceRemainingTasks(++n % 200));
}
BENCHMARK(pluralTemplate);

void textTemplate(benchmark::State& state)
{
    const auto set = lookupAppLocalizations(u"en");
    const QString when = QStringLiteral("12 May, 10:20");
    for (auto _ : state)
        benchmark::DoNotOptimize(set->offlineDataFrom(when));
}
BENCHMARK(textTemplate);

} // namespace

BENCHMARK_MAIN();
