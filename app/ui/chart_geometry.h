#pragma once
// Where every piece of a bar or line chart stands, computed from the data and the size alone: the
// widgets paint from it and tests read it. Values are chart units; everything returned is in pixels.
#include "ui/chart.h"
#include "ui/tokens.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtGui/QPainterPath>
#include <functional>

// The value axis and the side titles of a chart. A title labeller left unset means no titles on that
// side and no space reserved for them.
struct ChartAxes {
    double min = 0;
    double max = 1;
    // Horizontal grid lines every this many units; 0 draws none.
    double gridInterval = 0;
    std::function<QString(double)> leftLabel;
    double leftInterval = 4;
    std::function<QString(int)> bottomLabel;
    std::function<bool(int)> bottomSelected;
    // Line charts: a bottom title every this many points (bars title every group).
    double bottomInterval = 1;
};

struct BarSegment {
    double value = 0;
    ColorRef color;
    bool operator==(const BarSegment&) const = default;
};

// One group of one rod. Segments stack in order: positive values up from zero, negative ones down.
// A group whose segments add nothing is drawn as one plain rod from `plainFrom` to `plainTo` in
// `plainColor`, or not at all when that colour is unset.
struct BarGroup {
    QList<BarSegment> segments;
    ColorRef plainColor;
    double plainFrom = 0;
    double plainTo = 0;
    qreal opacity = 1;
    bool operator==(const BarGroup&) const = default;
};

struct BarData {
    QList<BarGroup> groups;
    qreal rodWidth = 22;
    qreal radius = 6;
    ChartAxes axes;
};

struct LineData {
    QList<double> values;
    ColorRef color { Hue::violet };
    // The area under the line, filled with the colour at 25 % fading to transparent.
    bool area = false;
    qreal lineWidth = 2;
    qreal dotRadius = 3;
    ChartAxes axes;
};

// A stacked piece of a rod in chart units, `from` below `to`.
struct ChartSpan {
    double from = 0;
    double to = 0;
    ColorRef color;
};

// A side title: the value it stands for, the point it is anchored at (the tick) and the box it is drawn in.
struct ChartTitle {
    double value = 0;
    QPointF anchor;
    QRectF box;
};

namespace chart {
inline constexpr qreal kTouchMargin = 4;
// The segments of a group stacked from one zero line.
QList<ChartSpan> stack(const QList<BarSegment>& segments);
} // namespace chart

// The frame every chart shares: the plot rectangle after the reserved title areas and the value scale.
class ChartFrame {
public:
    ChartFrame(const QSizeF& size, const ChartAxes& axes);

    QRectF chart() const { return m_chart; }
    QRectF plot() const { return m_plot; }
    const ChartAxes& axes() const { return m_axes; }
    // The y of a value; a flat range puts every value on the plot's vertical middle.
    qreal y(double value) const;
    QList<qreal> gridYs() const;
    QList<ChartTitle> leftTitles() const;

protected:
    ChartAxes m_axes;
    QRectF m_chart;
    QRectF m_plot;
};

class BarGeometry : public ChartFrame {
public:
    BarGeometry(const QSizeF& size, const BarData& data);

    int count() const { return int(m_data.groups.size()); }
    qreal centre(int group) const;
    qreal zeroY() const { return y(0); }
    QList<ChartSpan> spans(int group) const;
    // The rod of a group from its lowest to its highest value, `rodWidth` wide; zero height when empty.
    QRectF rod(int group) const;
    // The pixel rectangles of a group's stacked segments (clipped to the rod when painted).
    QList<QRectF> segmentRects(int group) const;
    // Whether the group draws anything, as stacked segments or as its plain rod.
    bool drawsRod(int group) const;
    QList<ChartTitle> bottomTitles() const;
    // The group whose rod, widened by the touch margin on every side, holds the point; -1 when none.
    int hit(const QPointF& point) const;
    QRectF tooltip(int group, const QSizeF& content, const ChartStyle::Tooltip& style) const;
    const BarData& data() const { return m_data; }

private:
    // A rod's value range: the stack's bottom and top, or the plain range.
    std::pair<double, double> range(int group) const;
    BarData m_data;
};

class LineGeometry : public ChartFrame {
public:
    LineGeometry(const QSizeF& size, const LineData& data);

    int count() const { return int(m_data.values.size()); }
    QPointF point(int index) const;
    QPainterPath line() const;
    // The area under the line, closed along the plot's bottom edge; empty without points.
    QPainterPath area() const;
    QList<ChartTitle> bottomTitles() const;
    // The point nearest in x to a position inside the plot widened by the touch margin; -1 when outside.
    int hit(const QPointF& position) const;
    QRectF tooltip(int index, const QSizeF& content, const ChartStyle::Tooltip& style) const;
    const LineData& data() const { return m_data; }

private:
    LineData m_data;
};
