#pragma once
// The look shared by every bar and line chart: axis titles, grid, border and the tooltip of a touched
// bar, computed afresh from the token set on each call.
#include "ui/tokens.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <functional>

struct AxisTitle {
    QString text;
    TextStyle style;
};

class ChartStyle {
public:
    explicit ChartStyle(const AppTokens& tokens)
        : m_tokens(&tokens)
    {
    }

    // Axis titles: 11 px `muted`; a highlighted one 11 px bold `ink`.
    TextStyle axis() const;
    TextStyle axisSelected() const;

    struct BottomTitles {
        qreal reservedSize = 24;
        qreal gapAbove = 6;
        std::function<QString(int)> labeller;
        std::function<bool(int)> selected;
        TextStyle normal;
        TextStyle highlighted;
        // The title at a chart value: the labeller's text for the value cut to a whole number.
        AxisTitle titleAt(double value) const;
    };
    BottomTitles bottom(std::function<QString(int)> labeller, std::function<bool(int)> selected = {}) const;

    struct LeftTitles {
        qreal reservedSize = 28;
        double interval = 4;
        std::function<QString(double)> labeller;
        TextStyle style;
        AxisTitle titleAt(double value) const;
        // Where titles stand between min and max: every interval, the ends included.
        QList<double> positions(double min, double max) const;
    };
    LeftTitles left(std::function<QString(double)> labeller, double interval = 4) const;

    // No border around the plot area.
    bool border() const { return false; }

    struct Grid {
        double interval = 1;
        bool horizontal = true;
        bool vertical = false;
        qreal lineWidth = 1;
        QColor color;
        // The values of the horizontal lines between min and max: every multiple of the interval.
        QList<double> lines(double min, double max) const;
    };
    Grid grid(double interval) const;

    struct Tooltip {
        QColor background;
        qreal radius = 10;
        QMarginsF padding { 12, 8, 12, 8 };
        qreal margin = 16;
        qreal maxWidth = 220;
        // Where the tooltip of a bar goes: centred on it, 16 px above (below when there is no room),
        // inside the chart on both axes. `content` is the builder's size before padding.
        QRectF place(const QRectF& bar, const QSizeF& content, const QRectF& chart) const;
    };
    Tooltip tooltip() const;

private:
    const AppTokens* m_tokens;
};
