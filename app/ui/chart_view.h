#pragma once
// The bar and line chart widgets every chart of the app uses. They paint with QPainter rather than
// QtCharts: a QtCharts bar is a share of its category in axis units, not a width in pixels, and it has
// no rounded rods, no opacity per group and no tooltip placed by `ChartStyle`.
#include "ui/chart_geometry.h"

#include <QtWidgets/QWidget>
#include <chrono>

class QTimer;
class QPainter;

// One line of a tooltip, centred; an unset colour takes the style's colour, else `ink`.
struct TooltipLine {
    QString text;
    TextStyle style;
    ColorRef color;
};
using TooltipBuilder = std::function<QList<TooltipLine>(int index)>;

// The rows a tooltip line is drawn in at `width`: wrapped between words (inside a word only when it alone
// is wider), so every line shows whole.
QStringList tooltipRows(const TooltipLine& line, qreal width);

// What a chart does with the pointer and the keyboard. A tooltip shows the builder's lines for the group
// or point under the pointer; a selection reports the group a click (or an arrow key) lands on.
struct ChartInteraction {
    TooltipBuilder tooltip;
    std::function<void(int index)> onSelect;
};

// The shared half of both widgets: the data animation, the pointer and the tooltip.
class ChartView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    void setInteraction(ChartInteraction interaction);
    // How long a data change animates (linearly); zero under reduced motion.
    void setAnimation(std::chrono::milliseconds duration) { m_duration = duration; }
    // Tests drive the animation through their own clock.
    void setClock(Clock clock);
    // 0..1 of the running data change; 1 when none runs.
    double progress() const;
    // The group or point whose tooltip shows; -1 when none.
    int tooltipIndex() const { return m_tooltip; }
    void showTooltip(int index);

    QSize sizeHint() const override { return { 320, 200 }; }

protected:
    explicit ChartView(QWidget* parent);
    virtual int hitAt(const QPointF& position) const = 0;
    virtual int itemCount() const = 0;
    // Called when a data change starts: the widget keeps what it shows now as the start of the change.
    void startChange();
    void paintTooltip(QPainter& painter, const AppTokens& set, const std::function<QRectF(const QSizeF&)>& place) const;

    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::chrono::milliseconds now() const;

    ChartInteraction m_interaction;
    std::chrono::milliseconds m_duration { 0 };
    std::chrono::milliseconds m_effective { 0 };
    std::chrono::milliseconds m_start { 0 };
    Clock m_clock;
    QTimer* m_frame = nullptr;
    int m_tooltip = -1;
    int m_pressed = -1;
    int m_keyIndex = -1;
};

class BarChart : public ChartView {
    Q_OBJECT
public:
    explicit BarChart(QWidget* parent = nullptr);
    void setData(BarData data);
    const BarData& data() const { return m_to; }
    // What is drawn at this moment of a change.
    BarData shown() const;
    BarGeometry model() const;

    // Paints a chart of `size` with the token set; the widget and the benchmark use the same path.
    static void render(QPainter& painter, const BarGeometry& geometry, const AppTokens& set);

protected:
    void paintEvent(QPaintEvent*) override;
    int hitAt(const QPointF& position) const override;
    int itemCount() const override { return int(m_to.groups.size()); }

private:
    BarData m_from;
    BarData m_to;
    bool m_hasData = false;
};

class LineChart : public ChartView {
    Q_OBJECT
public:
    explicit LineChart(QWidget* parent = nullptr);
    void setData(LineData data);
    const LineData& data() const { return m_to; }
    LineData shown() const;
    LineGeometry model() const;

    static void render(QPainter& painter, const LineGeometry& geometry, const AppTokens& set);

protected:
    void paintEvent(QPaintEvent*) override;
    int hitAt(const QPointF& position) const override;
    int itemCount() const override { return int(m_to.values.size()); }

private:
    LineData m_from;
    LineData m_to;
    bool m_hasData = false;
};

// A line without grid, titles or touch, filling its cell.
LineChart* sparkline(const QList<double>& values, ColorRef color, double min, double max, QWidget* parent = nullptr);
