/*
 * Turns a period's days and their counted minutes into stacked rods, an hour axis and tooltip
 * lines, and feeds them to the chart widget at the end. Rods and tooltips both start from
 * dayTotals, so they fold categories and leave out sleep in the same way. The widget works out its
 * totals once, in its constructor, and keeps them parallel to its days, so one bar index addresses
 * both lists when the pointer asks for a tooltip.
 */
#include "features/journal/time_chart.h"

#include "base/json.h"
#include "date_format.h"
#include "format.h"
#include "l10n/l10n.h"
#include "theme.h"

#include <algorithm>
#include <cmath>

namespace TimeChart {

namespace {

// Up to this many days get wide rods and a weekday under each; longer periods get thin rods and
// sparse day numbers.
constexpr int kManyDays = 10;

// A missing or malformed date gives an invalid QDate, which callers test with isValid().
QDate dateOf(const QJsonObject& day)
{
    return QDate::fromString(str(day.value(u"date")), Qt::ISODate);
}

int sum(const TimeBalance::Totals& totals)
{
    int total = 0;
    for (const auto& entry : totals)
        total += entry.second;
    return total;
}

} // namespace

TimeBalance::Totals dayTotals(const DayMinutes& minutes)
{
    TimeBalance::Totals totals;
    TimeBalance::_addBalanceMinutes(totals, minutes);
    totals.removeIf([](const auto& entry) { return entry.first == u"sleep"; });
    return totals;
}

// Steps of 4 match the grid interval, so the top falls on a grid line: 9.5 h gives ceil(2.375) =
// 3, hence 12, while 0 h still gives 4.
int axisTop(double largestHours)
{
    return std::max(4, int(std::ceil(largestHours / 4)) * 4);
}

BarData chartData(const QList<QJsonObject>& periodDays, const QHash<QString, DayMinutes>& dayMinutes)
{
    BarData data;
    const int n = int(periodDays.size());
    data.rodWidth = n <= kManyDays ? 22 : 6;
    data.radius = 6;
    double largest = 0;
    for (const QJsonObject& day : periodDays) {
        const TimeBalance::Totals totals = dayTotals(dayMinutes.value(str(day.value(u"date"))));
        BarGroup group;
        for (const auto& [sphere, minutes] : totals)
            group.segments.append({ minutes / 60.0, Cat::sphere(sphere).hue });
        const double hours = sum(totals) / 60.0;
        if (hours <= 0) {
            // An empty day keeps its place on the axis without rising above it.
            group.segments.clear();
            group.plainColor = &AppTokens::line;
        }
        largest = std::max(largest, hours);
        data.groups.append(group);
    }
    data.axes.min = 0;
    data.axes.max = axisTop(largest);
    data.axes.gridInterval = 4;
    data.axes.leftInterval = 4;
    data.axes.leftLabel = [](double hours) { return t()->phoneAxisHours(int(std::lround(hours))); };
    QStringList labels;
    for (int i = 0; i < n; ++i) {
        const QDate date = dateOf(periodDays[i]);
        if (n <= kManyDays)
            labels << formatDate(date, QStringLiteral("E"));
        else if (date.isValid() && (i % 5 == 0 || i == n - 1))
            labels << QString::number(date.day());
        else
            labels << QString();
    }
    // The list is captured by value because the callback outlives this function; value() yields an
    // empty label for an index out of range.
    data.axes.bottomLabel = [labels](int i) { return labels.value(i); };
    return data;
}

QList<TooltipLine> tooltip(const QJsonObject& day, const TimeBalance::Totals& totals)
{
    QList<TooltipLine> lines;
    const QDate date = dateOf(day);
    if (date.isValid())
        lines << TooltipLine { formatDate(date, QStringLiteral("E, d MMMM")), textStyle(12, QFont::Normal, 18),
            &AppTokens::muted };
    const int total = sum(totals);
    lines << TooltipLine { total > 0 ? fmtMinutes(total) : t()->timeNoData(), textStyle(15, QFont::ExtraBold, 0),
        &AppTokens::ink };
    // Sorted on a copy; the stable sort leaves spheres with equal minutes in the order the day
    // first held them.
    TimeBalance::Totals largest = totals;
    std::stable_sort(largest.begin(), largest.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (qsizetype i = 0; i < std::min<qsizetype>(3, largest.size()); ++i) {
        const auto& [sphere, minutes] = largest[i];
        if (minutes <= 0)
            continue;
        lines << TooltipLine { TimeBalance::_balanceName(sphere) + QStringLiteral(" · ") + fmtMinutes(minutes),
            textStyle(12.5, QFont::DemiBold, 0), Cat::sphere(sphere).hue };
    }
    return lines;
}

} // namespace TimeChart

namespace {

ChartView::Clock& testClock()
{
    static ChartView::Clock clock;
    return clock;
}

} // namespace

void WeekChart::setClockForTesting(Clock clock)
{
    testClock() = std::move(clock);
}

WeekChart::WeekChart(const QList<QJsonObject>& periodDays, const QHash<QString, DayMinutes>& dayMinutes,
    const std::optional<BarData>& from, QWidget* parent)
    : BarChart(parent)
    , m_days(periodDays)
{
    setObjectName(QStringLiteral("weekChart"));
    for (const QJsonObject& day : periodDays)
        m_totals << TimeChart::dayTotals(dayMinutes.value(str(day.value(u"date"))));
    setFixedHeight(kHeight);
    // The clock has to be in place before the first setData, which may already start an animation.
    if (testClock())
        setClock(testClock());
    setAnimation(kAnimation);
    setInteraction({ .tooltip = [this](int index) { return tooltipAt(index); }, .onSelect = {} });
    // The old data goes in first so that the second setData has something to animate from.
    if (from)
        setData(*from);
    setData(TimeChart::chartData(periodDays, dayMinutes));
}

QList<TooltipLine> WeekChart::tooltipAt(int index) const
{
    if (index < 0 || index >= m_days.size())
        return {};
    return TimeChart::tooltip(m_days[index], m_totals[index]);
}
