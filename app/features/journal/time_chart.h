#pragma once
// The hours-by-day chart of a period view: one stacked rod per day by life sphere, sleep left out, on
// the shared bar chart. The model is built apart from the widget so tests and the benchmark read it.
#include "features/journal/time_period.h"
#include "ui/chart_view.h"

#include <QtCore/QHash>

namespace TimeChart {

// The day's minutes by sphere without sleep, in the order the day first holds them.
TimeBalance::Totals dayTotals(const DayMinutes& minutes);

// The top of the hour axis: the largest day in hours, at least 4, rounded up to a multiple of 4.
int axisTop(double largestHours);

// Rods, scale and titles for the period days (oldest first).
BarData chartData(const QList<QJsonObject>& periodDays, const QHash<QString, DayMinutes>& dayMinutes);

// The tooltip of one day: its date, its total (or "no data") and up to three spheres, largest first.
QList<TooltipLine> tooltip(const QJsonObject& day, const TimeBalance::Totals& totals);

} // namespace TimeChart

class WeekChart : public BarChart {
    Q_OBJECT
public:
    // `from` is what the chart it replaces showed: the change from it animates.
    WeekChart(const QList<QJsonObject>& periodDays, const QHash<QString, DayMinutes>& dayMinutes,
        const std::optional<BarData>& from = std::nullopt, QWidget* parent = nullptr);

    static constexpr int kHeight = 210;
    static constexpr std::chrono::milliseconds kAnimation { 150 };

    // Charts made from now on run their animation on this clock; none for the real one.
    static void setClockForTesting(Clock clock);

    // The tooltip lines of the day at `index`, as the pointer shows them.
    QList<TooltipLine> tooltipAt(int index) const;

private:
    QList<QJsonObject> m_days;
    QList<TimeBalance::Totals> m_totals;
};
