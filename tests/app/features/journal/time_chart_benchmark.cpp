// What the month's hours-by-day chart costs: building its model from 30 days of minutes, and painting it
// into a 1440 px wide image.
#include "features/journal/time_chart.h"

#include <QtCore/QDate>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

struct Month {
    QList<QJsonObject> days;
    QHash<QString, DayMinutes> minutes;
};

// Dates run oldest first, from 29 days ago to today, and each one is both the "date" of a day and
// the key of its minutes. The start index shifts with the day, so every day holds all ten
// categories in a rotated order with amounts from 20 to 139: for back = 29 and c = 0 the category
// is index 9, "sleep", with 20 + 319 % 120 = 99 minutes.
Month month()
{
    static const char* kCategories[]
        = { "work", "study", "sport", "church", "commute", "food", "rest", "social", "chores", "sleep" };
    Month m;
    const QDate today = QDate::currentDate();
    for (int back = 29; back >= 0; --back) {
        const QString date = today.addDays(-back).toString(Qt::ISODate);
        m.days << QJsonObject { { "date", date } };
        DayMinutes day;
        for (int c = 0; c < 10; ++c)
            day.append({ QString::fromLatin1(kCategories[(c + back) % 10]), 20 + (c * 37 + back * 11) % 120 });
        m.minutes.insert(date, day);
    }
    return m;
}

void monthModel(benchmark::State& state)
{
    // Built outside the loop, so the cost of making the input is not measured.
    const Month m = month();
    for (auto _ : state) {
        const BarData data = TimeChart::chartData(m.days, m.minutes);
        const BarGeometry g(QSizeF(1440, WeekChart::kHeight), data);
        // The results go to DoNotOptimize because nothing else reads them, and the compiler could
        // otherwise drop the work.
        for (int i = 0; i < g.count(); ++i)
            benchmark::DoNotOptimize(g.segmentRects(i));
        benchmark::DoNotOptimize(g.bottomTitles());
    }
}
BENCHMARK(monthModel)->Unit(benchmark::kMicrosecond);

void monthPaint(benchmark::State& state)
{
    const Month m = month();
    // Model and geometry are made once here, so the loop times only the fill and the painting.
    const BarGeometry g(QSizeF(1440, WeekChart::kHeight), TimeChart::chartData(m.days, m.minutes));
    QImage image(1440, WeekChart::kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Each pass starts from the same pixels. The painter of the pass before has ended with its
        // scope, so nothing is painting on the image while it is filled.
        image.fill(AppTokens::light.background);
        QPainter p(&image);
        BarChart::render(p, g, AppTokens::light);
    }
}
BENCHMARK(monthPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin on construction; with
    // "offscreen" the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
