/*
 * Derives from one token set the text styles, tick values and tooltip box that charts draw with.
 * ChartStyle picks the colours; the small structs it returns hold their own copies and do the
 * arithmetic without the token set. Left titles and grid lines both step from the first multiple
 * of the interval at or above the minimum, but only the titles add the ends.
 */
#include "ui/chart.h"

#include <cmath>

TextStyle ChartStyle::axis() const
{
    TextStyle s = textStyle(11, QFont::Normal, 0);
    s.color = m_tokens->muted;
    return s;
}

TextStyle ChartStyle::axisSelected() const
{
    TextStyle s = textStyle(11, QFont::Bold, 0);
    s.color = m_tokens->ink;
    return s;
}

AxisTitle ChartStyle::BottomTitles::titleAt(double value) const
{
    // Cuts toward zero, so 2.9 gives 2 and -0.5 gives 0.
    const int n = int(std::trunc(value));
    const bool on = selected && selected(n);
    return { labeller ? labeller(n) : QString(), on ? highlighted : normal };
}

ChartStyle::BottomTitles ChartStyle::bottom(
    std::function<QString(int)> labeller, std::function<bool(int)> selected) const
{
    BottomTitles titles;
    titles.labeller = std::move(labeller);
    titles.selected = std::move(selected);
    titles.normal = axis();
    titles.highlighted = axisSelected();
    return titles;
}

AxisTitle ChartStyle::LeftTitles::titleAt(double value) const
{
    return { labeller ? labeller(value) : QString(), style };
}

QList<double> ChartStyle::LeftTitles::positions(double min, double max) const
{
    QList<double> out;
    // Written negated so that NaN is refused too; a zero interval would loop forever.
    if (!(max >= min) || !(interval > 0))
        return out;
    out.append(min);
    // From 1 to 10 by 4 the result is 1, 4, 8, 10; the strict comparisons keep either end from
    // appearing twice.
    for (double v = std::ceil(min / interval) * interval; v < max; v += interval)
        if (v > min)
            out.append(v);
    if (max > min)
        out.append(max);
    return out;
}

ChartStyle::LeftTitles ChartStyle::left(std::function<QString(double)> labeller, double interval) const
{
    LeftTitles titles;
    titles.labeller = std::move(labeller);
    titles.interval = interval;
    titles.style = axis();
    return titles;
}

QList<double> ChartStyle::Grid::lines(double min, double max) const
{
    QList<double> out;
    if (!(max >= min) || !(interval > 0))
        return out;
    // Repeated adding drifts: by 0.1 up to 0.3 the last step lands slightly above 0.3, and the
    // tolerance keeps its line.
    for (double v = std::ceil(min / interval) * interval; v <= max + 1e-9; v += interval)
        out.append(v);
    return out;
}

ChartStyle::Grid ChartStyle::grid(double interval) const
{
    Grid g;
    g.interval = interval;
    g.color = m_tokens->line;
    return g;
}

QRectF ChartStyle::Tooltip::place(const QRectF& bar, const QSizeF& content, const QRectF& chart) const
{
    const qreal w
        = std::min(content.width(), maxWidth - padding.left() - padding.right()) + padding.left() + padding.right();
    const qreal h = content.height() + padding.top() + padding.bottom();
    qreal x = bar.center().x() - w / 2;
    qreal y = bar.top() - margin - h;
    if (y < chart.top())
        y = bar.bottom() + margin;
    // The inner maximum keeps the bounds in order, as clamp requires, when the box is wider than
    // the chart; it then starts at the left edge.
    x = std::clamp(x, chart.left(), std::max(chart.left(), chart.right() - w));
    y = std::clamp(y, chart.top(), std::max(chart.top(), chart.bottom() - h));
    return QRectF(x, y, w, h);
}

ChartStyle::Tooltip ChartStyle::tooltip() const
{
    Tooltip t;
    t.background = m_tokens->surfaceHigh;
    return t;
}
