/*
 * Converts chart units to pixels and lays out rods, line points, titles, tooltips and hit areas
 * without painting. ChartFrame first cuts the title strips off the chart and sets up the value
 * scale; the bar and line classes then build on its plot rectangle and y(), so painting and hit
 * testing agree when given the same size and data. Pixel y grows downwards, so the larger value of
 * a range has the smaller y.
 */
#include "ui/chart_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Taken from the style's defaults, so the space reserved here matches what the titles are styled
// for.
const qreal kLeftReserved = ChartStyle::LeftTitles {}.reservedSize;
const qreal kBottomReserved = ChartStyle::BottomTitles {}.reservedSize;
const qreal kBottomGap = ChartStyle::BottomTitles {}.gapAbove;
// Left titles end this far from the plot.
constexpr qreal kLeftGap = 4;

QList<double> positions(double min, double max, double interval)
{
    ChartStyle::LeftTitles at;
    at.interval = interval;
    return at.positions(min, max);
}

} // namespace

QList<ChartSpan> chart::stack(const QList<BarSegment>& segments)
{
    // Two running ends grow away from zero: 3, -2, 4 become 0 to 3, -2 to 0 and 3 to 7.
    QList<ChartSpan> out;
    double top = 0;
    double bottom = 0;
    for (const BarSegment& s : segments) {
        if (!std::isfinite(s.value) || s.value == 0)
            continue;
        if (s.value > 0) {
            out.append({ top, top + s.value, s.color });
            top += s.value;
        } else {
            out.append({ bottom + s.value, bottom, s.color });
            bottom += s.value;
        }
    }
    return out;
}

ChartFrame::ChartFrame(const QSizeF& size, const ChartAxes& axes)
    : m_axes(axes)
    , m_chart(QPointF(0, 0), size)
{
    const qreal left = m_axes.leftLabel ? kLeftReserved : 0;
    const qreal bottom = m_axes.bottomLabel ? kBottomReserved : 0;
    // A chart smaller than its title strips gets an empty plot, not a negative one.
    m_plot = QRectF(left, 0, std::max<qreal>(0, size.width() - left), std::max<qreal>(0, size.height() - bottom));
}

qreal ChartFrame::y(double value) const
{
    const double span = m_axes.max - m_axes.min;
    // Negated so that a reversed or NaN range also counts as flat and nothing is divided by zero.
    if (!(span > 0) || !std::isfinite(value))
        return m_plot.center().y();
    // With a range of 0 to 10 on a plot 200 px high, 2.5 stands 50 px above the bottom. Values
    // outside the range are not clamped and land outside the plot.
    return m_plot.bottom() - (value - m_axes.min) / span * m_plot.height();
}

QList<qreal> ChartFrame::gridYs() const
{
    QList<qreal> out;
    if (!(m_axes.gridInterval > 0))
        return out;
    ChartStyle::Grid grid;
    grid.interval = m_axes.gridInterval;
    for (double v : grid.lines(m_axes.min, m_axes.max))
        out.append(y(v));
    return out;
}

QList<ChartTitle> ChartFrame::leftTitles() const
{
    QList<ChartTitle> out;
    if (!m_axes.leftLabel)
        return out;
    // The left boxes borrow the height of the bottom titles, 24 less the gap of 6, so 18 px.
    const qreal h = kBottomReserved - kBottomGap;
    for (double v : positions(m_axes.min, m_axes.max, m_axes.leftInterval)) {
        const QPointF anchor(m_plot.left(), y(v));
        // Kept inside the chart so the top and bottom titles are not cut in half.
        const qreal top = std::clamp(anchor.y() - h / 2, m_chart.top(), std::max(m_chart.top(), m_chart.bottom() - h));
        out.append({ v, anchor, QRectF(0, top, std::max<qreal>(0, m_plot.left() - kLeftGap), h) });
    }
    return out;
}

BarGeometry::BarGeometry(const QSizeF& size, const BarData& data)
    : ChartFrame(size, data.axes)
    , m_data(data)
{
}

qreal BarGeometry::centre(int group) const
{
    // At least one slot, so an empty chart does not divide by zero. Three groups on a plot 300 px
    // wide are centred 50, 150 and 250 px from its left edge.
    const int n = std::max(1, count());
    return m_plot.left() + (group + 0.5) * m_plot.width() / n;
}

QList<ChartSpan> BarGeometry::spans(int group) const
{
    if (group < 0 || group >= count())
        return {};
    return chart::stack(m_data.groups[group].segments);
}

// Indexes the group unchecked when it has no spans, so the caller must pass a valid index, as
// rod() does.
std::pair<double, double> BarGeometry::range(int group) const
{
    const QList<ChartSpan> s = spans(group);
    if (s.isEmpty()) {
        const BarGroup& g = m_data.groups[group];
        if (!g.plainColor.isSet())
            return { 0, 0 };
        return { std::min(g.plainFrom, g.plainTo), std::max(g.plainFrom, g.plainTo) };
    }
    // Spans grow out of zero, so zero lies within the rod: 3, -2, 4 give -2 to 7.
    double lo = 0;
    double hi = 0;
    for (const ChartSpan& span : s) {
        lo = std::min(lo, span.from);
        hi = std::max(hi, span.to);
    }
    return { lo, hi };
}

QRectF BarGeometry::rod(int group) const
{
    if (group < 0 || group >= count())
        return {};
    const auto [lo, hi] = range(group);
    const qreal w = m_data.rodWidth;
    const qreal top = y(hi);
    return QRectF(centre(group) - w / 2, top, w, y(lo) - top);
}

// The rectangles come in the order of spans(); BarChart::render pairs the two by index.
QList<QRectF> BarGeometry::segmentRects(int group) const
{
    QList<QRectF> out;
    const qreal w = m_data.rodWidth;
    const qreal x = centre(group) - w / 2;
    for (const ChartSpan& s : spans(group))
        out.append(QRectF(x, y(s.to), w, y(s.from) - y(s.to)));
    return out;
}

bool BarGeometry::drawsRod(int group) const
{
    if (group < 0 || group >= count())
        return false;
    return !spans(group).isEmpty() || m_data.groups[group].plainColor.isSet();
}

QList<ChartTitle> BarGeometry::bottomTitles() const
{
    QList<ChartTitle> out;
    if (!m_axes.bottomLabel || count() == 0)
        return out;
    const qreal slot = m_plot.width() / count();
    const qreal top = m_plot.bottom() + kBottomGap;
    for (int i = 0; i < count(); ++i) {
        const qreal c = centre(i);
        out.append(
            { double(i), QPointF(c, m_plot.bottom()), QRectF(c - slot / 2, top, slot, kBottomReserved - kBottomGap) });
    }
    return out;
}

int BarGeometry::hit(const QPointF& point) const
{
    const qreal m = chart::kTouchMargin;
    // The first match wins where widened rods overlap. A rod with no height still offers a strip 8
    // px high.
    for (int i = 0; i < count(); ++i)
        if (rod(i).adjusted(-m, -m, m, m).contains(point))
            return i;
    return -1;
}

QRectF BarGeometry::tooltip(int group, const QSizeF& content, const ChartStyle::Tooltip& style) const
{
    return style.place(rod(group), content, m_chart);
}

LineGeometry::LineGeometry(const QSizeF& size, const LineData& data)
    : ChartFrame(size, data.axes)
    , m_data(data)
{
}

QPointF LineGeometry::point(int index) const
{
    const int n = count();
    // A single point has no spacing to divide by, so it stands in the middle.
    const qreal x = n <= 1 ? m_plot.center().x() : m_plot.left() + index * m_plot.width() / (n - 1);
    return QPointF(x, y(m_data.values.value(index)));
}

QPainterPath LineGeometry::line() const
{
    QPainterPath path;
    for (int i = 0; i < count(); ++i) {
        if (i == 0)
            path.moveTo(point(i));
        else
            path.lineTo(point(i));
    }
    return path;
}

QPainterPath LineGeometry::area() const
{
    QPainterPath path = line();
    if (count() == 0)
        return path;
    // Runs down from the last point and back under the first; with one point the area has no
    // width.
    path.lineTo(point(count() - 1).x(), m_plot.bottom());
    path.lineTo(point(0).x(), m_plot.bottom());
    path.closeSubpath();
    return path;
}

QList<ChartTitle> LineGeometry::bottomTitles() const
{
    QList<ChartTitle> out;
    if (!m_axes.bottomLabel || count() == 0)
        return out;
    const int n = count();
    const double step = m_axes.bottomInterval > 0 ? m_axes.bottomInterval : 1;
    const qreal perPoint = n > 1 ? m_plot.width() / (n - 1) : m_plot.width();
    const qreal slot = std::max<qreal>(perPoint * step, 1);
    const qreal top = m_plot.bottom() + kBottomGap;
    // The last point is titled even when it is off the step: 10 points by 4 give 0, 4, 8 and 9.
    for (double v : positions(0, n - 1, step)) {
        // Cut to a whole index just as BottomTitles::titleAt cuts the value, so text and tick name
        // the same point.
        const qreal x = point(int(v)).x();
        out.append({ v, QPointF(x, m_plot.bottom()), QRectF(x - slot / 2, top, slot, kBottomReserved - kBottomGap) });
    }
    return out;
}

int LineGeometry::hit(const QPointF& position) const
{
    const qreal m = chart::kTouchMargin;
    if (count() == 0 || !m_plot.adjusted(-m, -m, m, m).contains(position))
        return -1;
    int best = 0;
    // Strictly nearer, so the earlier point wins a tie.
    for (int i = 1; i < count(); ++i)
        if (std::abs(point(i).x() - position.x()) < std::abs(point(best).x() - position.x()))
            best = i;
    return best;
}

QRectF LineGeometry::tooltip(int index, const QSizeF& content, const ChartStyle::Tooltip& style) const
{
    // The point stands in for a bar of no size, so the shared placement centres the tooltip over
    // it.
    const QPointF p = point(index);
    return style.place(QRectF(p, QSizeF(0, 0)), content, m_chart);
}
