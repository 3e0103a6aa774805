/*
 * Draws bar and line charts as widgets that move from one data set to the next and answer the
 * mouse and the arrow keys. setData keeps what is on screen as the start and the new data as the
 * target; a timer then asks for repaints while progress() goes from 0 to 1, and each paint builds
 * its geometry from the values in between. ChartView holds the clock, tooltip, selection and keys,
 * while the two charts supply geometry and painting. Hit tests use the target, not the moving
 * picture.
 */
#include "ui/chart_view.h"
#include "base/bidi_controls.h"

#include "ui/styled_text.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr auto kFrame = 16ms;

// The numbers that place what a chart draws; the label callbacks only name them.
bool sameAxes(const ChartAxes& a, const ChartAxes& b)
{
    return a.min == b.min && a.max == b.max && a.gridInterval == b.gridInterval && a.leftInterval == b.leftInterval
        && a.bottomInterval == b.bottomInterval;
}

// Comparing the groups covers values, colours and opacity, so a recoloured chart does not count as
// the same.
bool sameShape(const BarData& a, const BarData& b)
{
    return a.groups == b.groups && a.rodWidth == b.rodWidth && a.radius == b.radius && sameAxes(a.axes, b.axes);
}

bool sameShape(const LineData& a, const LineData& b)
{
    return a.values == b.values && a.color == b.color && a.area == b.area && a.lineWidth == b.lineWidth
        && a.dotRadius == b.dotRadius && sameAxes(a.axes, b.axes);
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

// Scales the colour's own alpha instead of replacing it: alpha 0.5 at opacity 0.5 asks for 0.25.
QColor faded(const QColor& color, qreal opacity)
{
    return withOpacity(color, color.alphaF() * opacity);
}

void drawTitle(QPainter& p, const QRectF& box, Qt::Alignment align, const AxisTitle& title, const AppTokens& set)
{
    if (title.text.isEmpty() || box.isEmpty())
        return;
    p.save();
    // The clip cuts a title too long for its box; save and restore keep it from reaching later
    // drawing.
    p.setClipRect(box);
    p.setFont(title.style.font);
    p.setPen(title.style.color.value_or(set.muted));
    p.drawText(box, int(align) | Qt::TextSingleLine, withoutDirectionControls(title.text));
    p.restore();
}

void drawGrid(QPainter& p, const ChartFrame& frame, const AppTokens& set)
{
    const ChartStyle::Grid grid = ChartStyle(set).grid(frame.axes().gridInterval);
    p.setPen(QPen(grid.color, grid.lineWidth));
    const QRectF plot = frame.plot();
    for (qreal y : frame.gridYs()) {
        // Half a pixel keeps a 1 px line on one row of pixels.
        const qreal at = std::floor(y) + 0.5;
        p.drawLine(QPointF(plot.left(), at), QPointF(plot.right(), at));
    }
}

void drawLeftTitles(QPainter& p, const ChartFrame& frame, const AppTokens& set)
{
    const ChartStyle::LeftTitles left = ChartStyle(set).left(frame.axes().leftLabel, frame.axes().leftInterval);
    for (const ChartTitle& t : frame.leftTitles())
        drawTitle(p, t.box, Qt::AlignRight | Qt::AlignVCenter, left.titleAt(t.value), set);
}

void drawBottomTitles(
    QPainter& p, const QList<ChartTitle>& titles, const ChartAxes& axes, const QRectF& chart, const AppTokens& set)
{
    const ChartStyle::BottomTitles bottom = ChartStyle(set).bottom(axes.bottomLabel, axes.bottomSelected);
    for (const ChartTitle& t : titles) {
        const AxisTitle title = bottom.titleAt(t.value);
        const qreal w = QFontMetricsF(title.style.font).horizontalAdvance(title.text);
        // A title wider than its slot stays there and is cut, so it cannot run over its
        // neighbours.
        if (w >= t.box.width()) {
            drawTitle(p, t.box, Qt::AlignHCenter | Qt::AlignTop, title, set);
            continue;
        }
        // Centred under its tick, moved inside the chart at the ends rather than cut.
        QRectF text(t.anchor.x() - w / 2, t.box.top(), w, t.box.height());
        // A title 40 px wide under a tick at x 10 would start at -10 and is moved to 0, given a
        // chart that starts at 0.
        text.moveLeft(std::clamp(text.left(), chart.left(), std::max(chart.left(), chart.right() - w)));
        // One pixel more on each side, because drawTitle clips to the box and the measured width
        // leaves no slack.
        drawTitle(p, text.adjusted(-1, 0, 1, 0), Qt::AlignHCenter | Qt::AlignTop, title, set);
    }
}

// Measuring and painting both take the row height from here, so the rows fit the box made for
// them.
qreal lineHeight(const TooltipLine& line)
{
    return line.style.lineHeight > 0 ? line.style.lineHeight : QFontMetricsF(line.style.font).height();
}

// Far beyond any figure or name a tooltip holds; a longer text would only stack rows past the chart.
constexpr qsizetype kMaxTooltipChars = 400;

} // namespace

// Breaks one tooltip line into rows of the given width, at word boundaries where possible and
// inside a word otherwise. The result has at least one row, so an empty line still takes up its
// height.
QStringList tooltipRows(const TooltipLine& line, qreal width)
{
    const QString text = shownLine(line.text, kMaxTooltipChars);
    QTextLayout layout(text, line.style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList rows;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        // The width must be set before the next createLine(), since it decides where this row
        // ends.
        row.setLineWidth(width);
        rows << text.mid(row.textStart(), row.textLength()).trimmed();
    }
    layout.endLayout();
    return rows.isEmpty() ? QStringList { QString() } : rows;
}

// ---- ChartView

ChartView::ChartView(QWidget* parent)
    : QWidget(parent)
    , m_frame(new QTimer(this))
{
    m_frame->setInterval(kFrame);
    connect(m_frame, &QTimer::timeout, this, [this] {
        // Stops at the end but still repaints below, so the last frame shows the exact target.
        if (progress() >= 1)
            m_frame->stop();
        update();
    });
}

void ChartView::setInteraction(ChartInteraction interaction)
{
    m_interaction = std::move(interaction);
    const bool any = m_interaction.tooltip || m_interaction.onSelect;
    // Without tracking, moves arrive only while a button is down, and hovering would show nothing.
    setMouseTracking(bool(m_interaction.tooltip));
    setFocusPolicy(any ? Qt::StrongFocus : Qt::NoFocus);
    if (!m_interaction.tooltip)
        showTooltip(-1);
}

// m_start is a reading of the clock then in force, so change the clock only while no animation
// runs.
void ChartView::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

std::chrono::milliseconds ChartView::now() const
{
    if (m_clock)
        return m_clock();
    // One timer for all charts without a clock of their own; it counts from its first use, which
    // is enough since only differences are taken.
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    return std::chrono::milliseconds(since.elapsed());
}

double ChartView::progress() const
{
    // No duration means the target is reached at once, and the division below stays defined.
    if (m_effective <= 0ms)
        return 1;
    // 100 ms into 400 gives 0.25; the clamp holds the result at 1 when a tick comes late.
    return std::clamp(double((now() - m_start).count()) / double(m_effective.count()), 0.0, 1.0);
}

// Runs after setData has called shown(), which still reads the old start and duration; resetting
// them earlier would make the picture jump.
void ChartView::startChange()
{
    m_start = now();
    m_effective = AppMotion::duration(this, m_duration);
    if (m_effective > 0ms)
        m_frame->start();
    // New data may hold fewer items than the tooltip's index.
    if (m_tooltip >= itemCount())
        m_tooltip = -1;
    update();
}

void ChartView::showTooltip(int index)
{
    // An index with nothing to show becomes -1, so callers can pass a hit result as it is.
    index = m_interaction.tooltip && index >= 0 && index < itemCount() ? index : -1;
    if (index == m_tooltip)
        return;
    m_tooltip = index;
    update();
}

// Measures the rows first, lets `place` turn the content size into a box, then paints the rows
// down from its top. The lines are asked from the callback at each paint and not kept.
void ChartView::paintTooltip(QPainter& p, const AppTokens& set, const std::function<QRectF(const QSizeF&)>& place) const
{
    if (m_tooltip < 0 || !m_interaction.tooltip)
        return;
    const QList<TooltipLine> lines = m_interaction.tooltip(m_tooltip);
    if (lines.isEmpty())
        return;
    const ChartStyle::Tooltip style = ChartStyle(set).tooltip();
    // 220 less 12 on each side leaves 196 px for text.
    const qreal maxText = style.maxWidth - style.padding.left() - style.padding.right();
    // A line too wide for the box goes on in further rows; the box grows to hold them all.
    QList<QStringList> rows;
    QSizeF content;
    for (const TooltipLine& line : lines) {
        rows << tooltipRows(line, maxText);
        const QFontMetricsF metrics(line.style.font);
        for (const QString& row : std::as_const(rows.last()))
            content.setWidth(std::max(content.width(), metrics.horizontalAdvance(row)));
        content.setHeight(content.height() + lineHeight(line) * rows.last().size());
    }
    // Rounded up so that a fraction of a pixel does not cut the widest row, yet held to the
    // wrapping width.
    content.setWidth(std::min(std::ceil(content.width()), maxText));
    const QRectF box = place(content);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(style.background);
    p.drawRoundedRect(box, style.radius, style.radius);
    qreal y = box.top() + style.padding.top();
    const qreal x = box.left() + style.padding.left();
    const qreal w = box.width() - style.padding.left() - style.padding.right();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TooltipLine& line = lines[i];
        const qreal h = lineHeight(line);
        p.setFont(line.style.font);
        p.setPen(line.color.isSet() ? line.color.resolve(set) : line.style.color.value_or(set.ink));
        for (const QString& row : std::as_const(rows[i])) {
            p.drawText(QRectF(x, y, w, h), Qt::AlignCenter | Qt::TextSingleLine, row);
            y += h;
        }
    }
    p.restore();
}

void ChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_interaction.tooltip)
        showTooltip(hitAt(event->position()));
    QWidget::mouseMoveEvent(event);
}

void ChartView::mousePressEvent(QMouseEvent* event)
{
    // A press elsewhere or with another button stores -1, which hides the tooltip and makes the
    // release select nothing.
    m_pressed = event->button() == Qt::LeftButton ? hitAt(event->position()) : -1;
    if (m_interaction.tooltip)
        showTooltip(m_pressed);
    // With onSelect the press is kept even on empty ground; otherwise a miss goes on to QWidget.
    if (m_pressed >= 0 || m_interaction.onSelect)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared whatever happens next, so a press counts for one release at most.
    const int pressed = std::exchange(m_pressed, -1);
    // A tap selects when it ends on the group it began on.
    if (m_interaction.onSelect && event->button() == Qt::LeftButton && pressed >= 0
        && hitAt(event->position()) == pressed) {
        m_keyIndex = pressed;
        m_interaction.onSelect(pressed);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ChartView::leaveEvent(QEvent* event)
{
    showTooltip(-1);
    QWidget::leaveEvent(event);
}

void ChartView::keyPressEvent(QKeyEvent* event)
{
    const int n = itemCount();
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    // Other keys, and arrows with nothing to answer them, are left to QWidget.
    if (n == 0 || step == 0 || !(m_interaction.tooltip || m_interaction.onSelect)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A visible tooltip, perhaps from hovering, is the starting point ahead of the index last
    // chosen by key or tap.
    const int from = m_interaction.tooltip && m_tooltip >= 0 ? m_tooltip : m_keyIndex;
    // With five items and no start, Right begins at 0 and Left at 4; the ends do not wrap. The
    // clamp also brings back an index left over from longer data.
    const int next = from < 0 ? (step > 0 ? 0 : n - 1) : std::clamp(from + step, 0, n - 1);
    m_keyIndex = next;
    if (m_interaction.tooltip)
        showTooltip(next);
    if (m_interaction.onSelect)
        m_interaction.onSelect(next);
    event->accept();
}

// ---- BarChart

BarChart::BarChart(QWidget* parent)
    : ChartView(parent)
{
}

void BarChart::setData(BarData data)
{
    // The first bars, or the same bars again (a rebuild from the same figures), only repaint: a change
    // that moves nothing would still draw a frame every tick for the whole animation.
    const bool still = !m_hasData || (progress() >= 1 && sameShape(m_to, data));
    // A change that interrupts another starts from what is on screen, so nothing jumps. This has
    // to come before m_to is replaced, because shown() reads it, and before `data` is moved away.
    m_from = m_hasData ? shown() : data;
    // The target is replaced even when nothing moves, so new label callbacks take effect.
    m_to = std::move(data);
    m_hasData = true;
    if (still)
        update();
    else
        startChange();
}

// Whatever is not blended here, such as colours, labels, grid interval and group count, switches
// to the target at once, so groups that are gone vanish without shrinking.
BarData BarChart::shown() const
{
    const double t = progress();
    if (t >= 1)
        return m_to;
    BarData out = m_to;
    out.axes.min = lerp(m_from.axes.min, m_to.axes.min, t);
    out.axes.max = lerp(m_from.axes.max, m_to.axes.max, t);
    out.rodWidth = lerp(m_from.rodWidth, m_to.rodWidth, t);
    for (int i = 0; i < out.groups.size(); ++i) {
        BarGroup& g = out.groups[i];
        // A group that is new grows from the zero line.
        const BarGroup old = i < m_from.groups.size() ? m_from.groups[i] : BarGroup { {}, {}, 0, 0, g.opacity };
        g.opacity = lerp(old.opacity, g.opacity, t);
        g.plainFrom = lerp(old.plainFrom, g.plainFrom, t);
        g.plainTo = lerp(old.plainTo, g.plainTo, t);
        // Halfway, a segment going from 4 to 10 stands at 7, and one with no predecessor going to
        // 10 stands at 5.
        for (int s = 0; s < g.segments.size(); ++s)
            g.segments[s].value = lerp(s < old.segments.size() ? old.segments[s].value : 0, g.segments[s].value, t);
    }
    return out;
}

BarGeometry BarChart::model() const
{
    return BarGeometry(QSizeF(size()), shown());
}

// Tests against the final bars, so a resting pointer keeps its group while they are still moving.
int BarChart::hitAt(const QPointF& position) const
{
    return BarGeometry(QSizeF(size()), m_to).hit(position);
}

void BarChart::render(QPainter& p, const BarGeometry& g, const AppTokens& set)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Bottom titles first: everything else draws over them.
    drawBottomTitles(p, g.bottomTitles(), g.axes(), g.chart(), set);
    drawGrid(p, g, set);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < g.count(); ++i) {
        if (!g.drawsRod(i))
            continue;
        const BarGroup& group = g.data().groups[i];
        const QRectF rod = g.rod(i);
        if (rod.height() <= 0)
            continue;
        // Half the shorter side caps the radius: a rod 22 wide and 4 high gets 2 instead of 6.
        const qreal radius = std::min({ g.data().radius, rod.width() / 2, rod.height() / 2 });
        QPainterPath shape;
        shape.addRoundedRect(rod, radius, radius);
        const QList<ChartSpan> spans = g.spans(i);
        if (spans.isEmpty()) {
            p.fillPath(shape, faded(group.plainColor.resolve(set), group.opacity));
            continue;
        }
        // Only the segments reaching into a rounded end need the rod's shape; a clip per rod costs a
        // mask, so the straight middle is filled as plain rectangles.
        const QList<QRectF> rects = g.segmentRects(i);
        for (int s = 0; s < spans.size(); ++s) {
            const QColor color = faded(spans[s].color.resolve(set), group.opacity);
            const QRectF& r = rects[s];
            // On a rod from y 10 to 110 with radius 6, a piece from 30 to 80 is a plain rectangle,
            // while one from 10 to 30 is cut by the rounded shape.
            if (r.top() >= rod.top() + radius && r.bottom() <= rod.bottom() - radius) {
                p.fillRect(r, color);
                continue;
            }
            QPainterPath piece;
            piece.addRect(r);
            p.fillPath(shape.intersected(piece), color);
        }
    }
    drawLeftTitles(p, g, set);
}

void BarChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const AppTokens& set = tokens(this);
    // One model serves bars and tooltip, so the tooltip moves along with its bar.
    const BarGeometry g = model();
    render(p, g, set);
    const ChartStyle::Tooltip style = ChartStyle(set).tooltip();
    paintTooltip(p, set, [&](const QSizeF& content) { return g.tooltip(tooltipIndex(), content, style); });
}

// ---- LineChart

LineChart::LineChart(QWidget* parent)
    : ChartView(parent)
{
}

void LineChart::setData(LineData data)
{
    // The same order as in BarChart::setData matters here: take what is shown, replace the target,
    // then restart the clock.
    const bool still = !m_hasData || (progress() >= 1 && sameShape(m_to, data));
    m_from = m_hasData ? shown() : data;
    m_to = std::move(data);
    m_hasData = true;
    if (still)
        update();
    else
        startChange();
}

LineData LineChart::shown() const
{
    const double t = progress();
    if (t >= 1)
        return m_to;
    LineData out = m_to;
    out.axes.min = lerp(m_from.axes.min, m_to.axes.min, t);
    out.axes.max = lerp(m_from.axes.max, m_to.axes.max, t);
    // A point without a predecessor uses its own target as the start, so it appears in place
    // instead of rising from zero as new bars do.
    for (int i = 0; i < out.values.size(); ++i)
        out.values[i] = lerp(m_from.values.value(i, out.values[i]), out.values[i], t);
    return out;
}

LineGeometry LineChart::model() const
{
    return LineGeometry(QSizeF(size()), shown());
}

int LineChart::hitAt(const QPointF& position) const
{
    return LineGeometry(QSizeF(size()), m_to).hit(position);
}

void LineChart::render(QPainter& p, const LineGeometry& g, const AppTokens& set)
{
    p.setRenderHint(QPainter::Antialiasing);
    drawBottomTitles(p, g.bottomTitles(), g.axes(), g.chart(), set);
    drawGrid(p, g, set);
    const LineData& d = g.data();
    const QColor color = d.color.resolve(set);
    // One point encloses no area and makes no line, so it shows as a dot alone.
    if (d.area && g.count() > 1) {
        const QPainterPath area = g.area();
        const QRectF box = area.boundingRect();
        // The fade spans the area's own bounding box, so it is strongest at the highest point and
        // not at the top of the plot.
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        fill.setColorAt(0, faded(color, 0.25));
        fill.setColorAt(1, faded(color, 0));
        p.fillPath(area, fill);
    }
    if (g.count() > 1) {
        p.setPen(QPen(color, d.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(g.line());
    }
    // The line's pen would otherwise outline the dots and enlarge them.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < g.count(); ++i)
        p.drawEllipse(g.point(i), d.dotRadius, d.dotRadius);
    drawLeftTitles(p, g, set);
}

void LineChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const AppTokens& set = tokens(this);
    const LineGeometry g = model();
    render(p, g, set);
    const ChartStyle::Tooltip style = ChartStyle(set).tooltip();
    paintTooltip(p, set, [&](const QSizeF& content) { return g.tooltip(tooltipIndex(), content, style); });
}

// Sets no labels and no grid interval, so the plot fills the whole widget. `min` and `max` fix the
// scale, and values beyond them are not clamped.
LineChart* sparkline(const QList<double>& values, ColorRef color, double min, double max, QWidget* parent)
{
    auto* chart = new LineChart(parent);
    LineData data;
    data.values = values;
    data.color = color;
    data.axes.min = min;
    data.axes.max = max;
    chart->setData(std::move(data));
    // Mouse events pass to the widget beneath, so a sparkline does not block clicks on its parent.
    chart->setAttribute(Qt::WA_TransparentForMouseEvents);
    return chart;
}
