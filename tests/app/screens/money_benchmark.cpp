// What the spending card costs to rebuild: month totals, the category order and the bar model for 120
// records of 15 categories.
#include "screens/money_months.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Builds 120 months in a row, 2015-01 to 2024-12, each holding every category key. Income is text
// with a space and expenses a number, so both forms of amount get read.
QJsonArray records()
{
    QJsonArray out;
    const QStringList keys = SpendCat::keys();
    for (int i = 0; i < 120; ++i) {
        QJsonObject categories;
        // Every fourth key is text with a decimal comma: record 2 gives key 4 "1008,5" and key 5
        // the number 579.
        for (int k = 0; k < keys.size(); ++k)
            categories.insert(keys[k],
                k % 4 == 0 ? QJsonValue(QString::number(1000 + i * k) + QStringLiteral(",5"))
                           : QJsonValue(500.0 + i * 7 + k * 13));
        out.append(QJsonObject { { "month", QDate(2015, 1, 1).addMonths(i).toString(QStringLiteral("yyyy-MM")) },
            { "income", "150 000" }, { "expenses", 90000 }, { "categories", categories } });
    }
    return out;
}

void monthTotals(benchmark::State& state)
{
    // Built outside the loop, so only the reading is timed.
    const QJsonArray input = records();
    for (auto _ : state)
        benchmark::DoNotOptimize(MonthTotals::from(input, QStringLiteral("RUB")));
}
BENCHMARK(monthTotals)->Unit(benchmark::kMicrosecond);

void orderAndBars(benchmark::State& state)
{
    // Reading is done before the timing starts.
    const QList<MonthTotals> months = MonthTotals::from(records(), QStringLiteral("RUB"));
    for (auto _ : state) {
        const QStringList order = categoryOrder(months);
        // Twelve months at most are kept, so 11 selects the newest.
        benchmark::DoNotOptimize(monthBarsData(months, order, 11));
    }
}
BENCHMARK(orderAndBars)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
