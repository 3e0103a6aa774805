// The chart widgets: geometry, stacking, titles, touch, lines, animation and how they look.
#include "ui/chart_view.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Checks the charts on two levels. Geometry objects are built straight from a size and data and
// compared with figures worked out by hand, while real widgets are driven by a hand-moved clock,
// simulated mouse and keys, and grabbed images. A few small builders supply the axes, groups and
// data to both levels. The animation test holds a scope that overrides the reduced-motion setting
// and clears the override at its end, so that later tests start without one. The rendering test
// also leaves its pictures in the temp folder.
struct MotionScope {
    explicit MotionScope(bool reduced) { AppMotion::setReducedOverride(reduced); }
    ~MotionScope() { AppMotion::setReducedOverride(std::nullopt); }
};

// With `titles` false neither label callback is set, and the geometry then reserves no room at the
// left or the bottom.
ChartAxes axes(double min, double max, bool titles = true)
{
    ChartAxes a;
    a.min = min;
    a.max = max;
    if (titles) {
        a.leftLabel = [](double v) { return QString::number(v); };
        a.bottomLabel = [](int i) { return QString::number(i); };
    }
    return a;
}

BarGroup group(std::initializer_list<double> values, ColorRef color = Hue::teal)
{
    BarGroup g;
    for (double v : values)
        g.segments.append({ v, color });
    return g;
}

BarData bars(int n, double value, double max = 12)
{
    BarData d;
    for (int i = 0; i < n; ++i)
        d.groups.append(group({ value }));
    d.axes = axes(0, max);
    return d;
}

TEST(ChartGeometry, PlotGroupsAndScale)
{
    const BarGeometry g(QSizeF(400, 234), bars(7, 3));
    // The titles take 28 px at the left and 24 px at the bottom, which leaves 400 - 28 = 372 by
    // 234 - 24 = 210 for the plot.
    EXPECT_EQ(g.plot(), QRectF(28, 0, 372, 210));
    // The plot is cut into equal slots with a rod in the middle of each. With seven groups a slot
    // is 372 / 7 ≈ 53.14 px, so the first centre is at 28 + 26.57 = 54.57.
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(g.centre(i), 28 + (i + 0.5) * 372 / 7, 1e-9) << i;
    // Pixels grow downwards while values grow upwards: on an axis from 0 to 12 the value 6 falls
    // at 105, 0 at 210 and 12 at 0.
    EXPECT_DOUBLE_EQ(g.y(6), g.plot().center().y());
    EXPECT_DOUBLE_EQ(g.y(0), g.plot().bottom());
    EXPECT_DOUBLE_EQ(g.zeroY(), g.plot().bottom());
    EXPECT_DOUBLE_EQ(g.y(12), g.plot().top());

    // No titles: no reserved areas.
    BarData bare = bars(2, 1);
    bare.axes = axes(0, 1, false);
    EXPECT_EQ(BarGeometry(QSizeF(300, 100), bare).plot(), QRectF(0, 0, 300, 100));

    // The rod keeps its 22 px at every chart width, even at 120 px, where seven groups get less
    // than 18 px each.
    for (qreal width : { 120.0, 400.0, 1440.0 })
        EXPECT_DOUBLE_EQ(BarGeometry(QSizeF(width, 234), bars(7, 3)).rod(3).width(), 22) << width;
}

TEST(ChartGeometry, StacksUpAndDownFromOneZeroLine)
{
    struct Case {
        std::initializer_list<double> values;
        QList<std::pair<double, double>> spans;
        double low;
        double high;
    };
    // Positive values pile up from zero and negative ones pile down from zero, each side with its
    // own running end. For 300, -200, 100 the last segment starts at 300, not at 100, and the rod
    // reaches from -200 to 400. A zero value yields no span, so { 0, 4 } has one. A span always
    // runs from its lower to its higher value, also below zero.
    const Case cases[] = {
        { { 2, 3, 1.5 }, { { 0, 2 }, { 2, 5 }, { 5, 6.5 } }, 0, 6.5 },
        { { 300, -200, 100 }, { { 0, 300 }, { -200, 0 }, { 300, 400 } }, -200, 400 },
        { { 0, 4 }, { { 0, 4 } }, 0, 4 },
        { { -1, -2 }, { { -1, 0 }, { -3, -1 } }, -3, 0 },
    };
    for (const Case& c : cases) {
        BarData d;
        d.groups = { group(c.values) };
        // One scale wide enough for all the cases, whose extremes are -200 and 400.
        d.axes = axes(-400, 400);
        const BarGeometry g(QSizeF(400, 234), d);
        const QList<ChartSpan> spans = g.spans(0);
        // The loop below indexes both lists by the same number, so a difference in size has to end
        // the test here.
        ASSERT_EQ(spans.size(), c.spans.size()) << c.low << " " << c.high;
        for (int i = 0; i < spans.size(); ++i) {
            EXPECT_DOUBLE_EQ(spans[i].from, c.spans[i].first) << i;
            EXPECT_DOUBLE_EQ(spans[i].to, c.spans[i].second) << i;
            // The rectangles come in the order of the spans, and the top edge belongs to the
            // higher value because y grows downwards.
            EXPECT_EQ(g.segmentRects(0)[i].top(), g.y(c.spans[i].second)) << i;
        }
        EXPECT_DOUBLE_EQ(g.rod(0).top(), g.y(c.high)) << c.high;
        EXPECT_DOUBLE_EQ(g.rod(0).bottom(), g.y(c.low)) << c.low;
    }

    // An empty group draws nothing above the axis; a plain rod spans its own range.
    BarData d = bars(3, 0);
    // Group 0 keeps one segment of value zero and group 1 has no segments at all. Both count as
    // nothing to draw, yet their rod is still a usable rectangle: zero height, resting on the zero
    // line.
    d.groups[1] = BarGroup {};
    d.groups[2].plainColor = Hue::violet;
    d.groups[2].plainFrom = 0;
    // The range is given from high to low here; the rod still has its top at zero and its bottom
    // at -5.
    d.groups[2].plainTo = -5;
    d.axes = axes(-6, 12);
    const BarGeometry g(QSizeF(400, 234), d);
    for (int i : { 0, 1 }) {
        EXPECT_FALSE(g.drawsRod(i)) << i;
        EXPECT_EQ(g.rod(i).height(), 0) << i;
        EXPECT_DOUBLE_EQ(g.rod(i).bottom(), g.zeroY()) << i;
    }
    EXPECT_TRUE(g.drawsRod(2));
    EXPECT_DOUBLE_EQ(g.rod(2).top(), g.zeroY());
    EXPECT_DOUBLE_EQ(g.rod(2).bottom(), g.y(-5));
}

TEST(ChartGeometry, TitlesAndGrid)
{
    const AppTokens& set = AppTokens::light;
    QList<int> asked;
    const auto bottom = ChartStyle(set).bottom(
        [&](int n) {
            asked.append(n);
            return QString::number(n);
        },
        [](int n) { return n == 3; });
    // A position between two indexes is cut down to the lower one, so 3.7 asks for the label of 3
    // and 4.2 for that of 4.
    EXPECT_EQ(bottom.titleAt(3.7).text, QStringLiteral("3"));
    EXPECT_EQ(bottom.titleAt(3.7).style.font.weight(), QFont::Bold);
    EXPECT_EQ(bottom.titleAt(3.7).style.color, set.ink);
    EXPECT_EQ(bottom.titleAt(4.2).style.font.weight(), QFont::Normal);
    EXPECT_EQ(bottom.titleAt(4.2).style.color, set.muted);
    // Each `titleAt` call asks for the label exactly once: three calls at 3.7 and two at 4.2.
    EXPECT_EQ(asked, (QList<int> { 3, 3, 3, 4, 4 }));

    // A line titled every 1.85 points has a title standing at 3.7; the first and last are titled too.
    LineData line;
    line.values = { 1, 2, 3, 4, 5, 6, 7, 8 };
    line.axes = axes(0, 8);
    line.axes.bottomInterval = 1.85;
    QList<double> at;
    for (const ChartTitle& t : LineGeometry(QSizeF(400, 234), line).bottomTitles())
        at.append(t.value);
    // Eight values have the indexes 0 to 7. Steps of 1.85 give 0, 1.85, 3.7 and 5.55; the next,
    // 7.4, is past the end, and the last index, 7, gets a title of its own.
    ASSERT_EQ(at.size(), 5);
    EXPECT_DOUBLE_EQ(at[0], 0);
    EXPECT_DOUBLE_EQ(at[2], 3.7);
    EXPECT_DOUBLE_EQ(at[4], 7);

    BarData d = bars(7, 3);
    d.axes.leftInterval = 4;
    d.axes.gridInterval = 10;
    d.axes.max = 35;
    {
        const BarGeometry g(QSizeF(400, 234), d);
        // Grid lines stand at multiples of the interval counted from zero. The axis ends at 35,
        // which is no multiple of 10, so the top edge gets no line.
        EXPECT_EQ(g.gridYs(), (QList<qreal> { g.y(0), g.y(10), g.y(20), g.y(30) }));
    }
    d.axes.max = 12;
    const BarGeometry g(QSizeF(400, 234), d);
    QList<double> left;
    for (const ChartTitle& t : g.leftTitles()) {
        left.append(t.value);
        EXPECT_DOUBLE_EQ(t.anchor.y(), g.y(t.value)) << t.value;
        EXPECT_LE(t.box.right(), g.plot().left()) << t.value;
        // The title for 12 is anchored at the very top of the plot, so a box centred on its anchor
        // would stick out of the chart. The box has to be kept inside while the anchor stays on
        // the value.
        EXPECT_GE(t.box.top(), 0) << t.value;
        EXPECT_LE(t.box.bottom(), 234) << t.value;
    }
    EXPECT_EQ(left, (QList<double> { 0, 4, 8, 12 }));

    // Bottom titles sit in their slot under the plot.
    const QList<ChartTitle> titles = g.bottomTitles();
    ASSERT_EQ(titles.size(), 7);
    for (const ChartTitle& t : titles) {
        EXPECT_NEAR(t.box.width(), 372.0 / 7, 1e-9);
        EXPECT_DOUBLE_EQ(t.box.center().x(), g.centre(int(t.value)));
        // The plot ends at 210 and the titles start 6 px below it.
        EXPECT_DOUBLE_EQ(t.box.top(), 216);
    }

    EXPECT_FALSE(ChartStyle(set).grid(10).vertical);
    EXPECT_FALSE(ChartStyle(set).border());
}

TEST(ChartGeometry, TouchAndTooltip)
{
    const BarGeometry g(QSizeF(400, 234), bars(7, 6));
    const QRectF rod = g.rod(2);
    const qreal mid = rod.center().y();
    // A rod answers a little beyond its edges: 3 px outside still hits it and 5 px outside does
    // not, to the sides and above alike. -1 means that no rod was hit.
    EXPECT_EQ(g.hit(QPointF(rod.right() + 3, mid)), 2);
    EXPECT_EQ(g.hit(QPointF(rod.right() + 5, mid)), -1);
    EXPECT_EQ(g.hit(QPointF(rod.left() - 3, mid)), 2);
    EXPECT_EQ(g.hit(QPointF(rod.center().x(), rod.top() - 3)), 2);
    EXPECT_EQ(g.hit(QPointF(rod.center().x(), rod.top() - 5)), -1);

    // The rightmost rod of a 300 px chart, reaching the top: the tooltip stays inside and goes below.
    BarData full = bars(5, 12);
    const BarGeometry narrow(QSizeF(300, 234), full);
    const ChartStyle::Tooltip style = ChartStyle(AppTokens::light).tooltip();
    const QRectF tip = narrow.tooltip(4, QSizeF(150, 40), style);
    EXPECT_TRUE(narrow.chart().contains(tip)) << tip.x() << " " << tip.y();
    // The rod fills the whole height, so there is no room over it and the tooltip has to start
    // lower than the rod's top.
    EXPECT_GT(tip.top(), narrow.rod(4).top());
    // The style adds 24 px to the content's width of 150.
    EXPECT_DOUBLE_EQ(tip.width(), 174);

    // A low rod keeps its tooltip above it.
    const BarGeometry low(QSizeF(300, 234), bars(5, 2));
    const QRectF above = low.tooltip(4, QSizeF(150, 40), style);
    // The gap between tooltip and rod is 16 px. With a plot 210 px high, the value 2 of 12 lies at
    // y = 175, so the tooltip ends at 159.
    EXPECT_DOUBLE_EQ(above.bottom(), low.rod(4).top() - 16);
    EXPECT_LE(above.right(), 300);
}

TEST(ChartGeometry, Lines)
{
    LineData d;
    d.values = { 1, 3, 2, 4 };
    d.area = true;
    d.axes = axes(0, 5);
    const LineGeometry g(QSizeF(400, 234), d);
    const QPainterPath line = g.line();
    // One move and three straight lines. A curve would add several elements per step and change
    // this count.
    ASSERT_EQ(line.elementCount(), 4);
    EXPECT_TRUE(line.elementAt(0).isMoveTo());
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(line.elementAt(i).isLineTo()) << i;
    EXPECT_EQ(g.count(), 4);
    // Unlike rods, which stand in the middle of slots, line points run from edge to edge: four
    // points are 372 / 3 = 124 px apart.
    EXPECT_EQ(g.point(0).x(), g.plot().left());
    EXPECT_EQ(g.point(3).x(), g.plot().right());
    EXPECT_DOUBLE_EQ(g.point(1).y(), g.y(3));

    const QPainterPath area = g.area();
    const int n = area.elementCount();
    ASSERT_GE(n, 6);
    // The area's outline repeats the line as elements 0 to 3, drops to the plot's bottom under the
    // last point, runs back to under the first, and finally closes at the first point.
    EXPECT_DOUBLE_EQ(area.elementAt(4).y, g.plot().bottom());
    EXPECT_DOUBLE_EQ(area.elementAt(4).x, g.point(3).x());
    EXPECT_DOUBLE_EQ(area.elementAt(5).y, g.plot().bottom());
    EXPECT_DOUBLE_EQ(area.elementAt(5).x, g.point(0).x());
    EXPECT_EQ(QPointF(area.elementAt(n - 1)), g.point(0));

    // The nearest point answers, within the touch margin of the plot.
    EXPECT_EQ(g.hit(g.point(2) + QPointF(20, -50)), 2);
    // Points are 124 px apart, and only the horizontal distance chooses between them. Outside the
    // plot 3 px are still accepted and 5 px are not.
    EXPECT_EQ(g.hit(QPointF(g.plot().right() + 3, 10)), 3);
    EXPECT_EQ(g.hit(QPointF(g.plot().left() - 5, 10)), -1);

    // A one-value spark: one dot, no grid, no titles; equal values lie flat at their value.
    LineData spark;
    spark.values = { 7 };
    spark.axes.min = 0;
    spark.axes.max = 8;
    const LineGeometry one(QSizeF(90, 30), spark);
    EXPECT_EQ(one.count(), 1);
    EXPECT_TRUE(one.gridYs().isEmpty());
    EXPECT_TRUE(one.leftTitles().isEmpty());
    EXPECT_TRUE(one.bottomTitles().isEmpty());
    EXPECT_EQ(one.plot(), QRectF(0, 0, 90, 30));
    EXPECT_DOUBLE_EQ(one.point(0).y(), one.y(7));
    spark.values = { 1, 1, 1, 1 };
    const LineGeometry flat(QSizeF(90, 30), spark);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(flat.point(i).y(), flat.y(1)) << i;
}

// A chart on a test clock that animates its data changes over 150 ms.
template <typename Chart> void onClock(Chart& chart, std::chrono::milliseconds& now)
{
    chart.resize(400, 234);
    // The chart reads `now` by reference, so a test moves time by adding to it. The variable must
    // outlive the chart, hence it is declared before it.
    chart.setClock([&now] { return now; });
    chart.setAnimation(150ms);
}

LineData flatLine()
{
    LineData d;
    d.values = { 2, 2 };
    d.axes = axes(0, 10);
    return d;
}

TEST(ChartView, AnimatesLinearlyUnlessMotionIsReduced)
{
    for (bool reduced : { false, true }) {
        MotionScope motion(reduced);
        std::chrono::milliseconds now { 1000 };
        BarChart chart;
        onClock(chart, now);
        chart.setData(bars(3, 4));
        EXPECT_DOUBLE_EQ(chart.model().rod(1).top(), chart.model().y(4)) << "first data is instant";
        chart.setData(bars(3, 8));
        now += 75ms;
        const BarGeometry g = chart.model();
        // Half of the 150 ms has passed, so the rod stands halfway between 4 and 8, at 6. With
        // reduced motion it is at 8 straight away.
        EXPECT_DOUBLE_EQ(g.rod(1).top(), g.y(reduced ? 8 : 6)) << reduced;
        now += 75ms;
        EXPECT_DOUBLE_EQ(chart.model().rod(1).top(), g.y(8)) << reduced;
        EXPECT_EQ(chart.progress(), 1);

        LineChart line;
        onClock(line, now);
        LineData d = flatLine();
        line.setData(d);
        d.values = { 4, 6 };
        line.setData(d);
        now += 75ms;
        // The second value moves from 2 to 6 and is at 4 after half the time.
        EXPECT_DOUBLE_EQ(line.shown().values[1], reduced ? 6 : 4) << reduced;
    }
}

// A rebuild that hands a chart the figures it already shows starts no animation (no frame per tick);
// a change half way through still finishes from where it stands.
TEST(ChartView, TheSameDataAgainStartsNoAnimation)
{
    std::chrono::milliseconds now { 1000 };
    BarChart chart;
    onClock(chart, now);
    chart.setData(bars(3, 4));
    chart.setData(bars(3, 4));
    EXPECT_EQ(chart.progress(), 1);
    chart.setData(bars(3, 8));
    now += 75ms;
    chart.setData(bars(3, 8));
    EXPECT_LT(chart.progress(), 1) << "the same target while moving restarts from where it stands";
    // The clock has not moved since the second call, so the rod must still be at 6, where the
    // first movement had brought it. Jumping to either 4 or 8 would show here.
    EXPECT_DOUBLE_EQ(chart.model().rod(1).top(), chart.model().y(6));

    LineChart line;
    onClock(line, now);
    LineData d = flatLine();
    line.setData(d);
    line.setData(d);
    EXPECT_EQ(line.progress(), 1);
    // The values are unchanged and only the scale differs, which has to count as a change too,
    // because every point gets a new height.
    d.axes.max = 20;
    line.setData(d);
    EXPECT_LT(line.progress(), 1) << "a new scale moves the line";
}

TEST(ChartView, TooltipSelectionAndKeys)
{
    QWidget window;
    TokensOf::install(&window, &AppTokens::light);
    auto* chart = new BarChart(&window);
    chart->setGeometry(0, 0, 400, 234);
    chart->setData(bars(7, 6));
    QList<int> selected;
    QList<int> built;
    chart->setInteraction({ .tooltip =
                                [&](int i) {
                                    built.append(i);
                                    return QList<TooltipLine> { { QStringLiteral("Day %1").arg(i),
                                        ChartStyle(AppTokens::light).axis(), {} } };
                                },
        .onSelect = [&](int i) { selected.append(i); } });
    window.resize(400, 234);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QPoint onRod = chart->model().rod(4).center().toPoint();
    QTest::mouseMove(chart, onRod);
    EXPECT_EQ(chart->tooltipIndex(), 4);
    // 8 px beside the rod is outside the touch margin, so the tooltip goes away.
    QTest::mouseMove(chart, QPoint(chart->model().rod(4).right() + 8, onRod.y()));
    EXPECT_EQ(chart->tooltipIndex(), -1);
    chart->showTooltip(4);
    // `repaint` paints before it returns, so the tooltip's text has been asked for by the time of
    // the check.
    chart->repaint();
    EXPECT_TRUE(built.contains(4));

    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->model().rod(2).center().toPoint());
    // A click next to a rod selects nothing, so the list holds the first click alone.
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(chart->model().rod(2).right() + 8, 100));
    EXPECT_EQ(selected, (QList<int> { 2 }));

    chart->setFocus();
    chart->showTooltip(-1);
    // The arrow key goes on from the rod clicked last, 2, although the tooltip was taken away in
    // between. Each step reports a selection and brings the tooltip along.
    QTest::keyClick(chart, Qt::Key_Right);
    QTest::keyClick(chart, Qt::Key_Right);
    EXPECT_EQ(selected, (QList<int> { 2, 3, 4 }));
    EXPECT_EQ(chart->tooltipIndex(), 4);

    // Sparks and plain charts take no pointer and no focus.
    auto* spark = sparkline({ 1, 2, 3 }, Hue::teal, 0, 4, &window);
    EXPECT_EQ(spark->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(spark->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Renders every kind in both themes (kept in the temp folder to be looked at) and checks the colours
// that the style binds: titles muted, the selected title ink, the tooltip on surfaceHigh.
TEST(ChartView, RendersInBothThemes)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        QWidget window;
        TokensOf::install(&window, set);
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, set->background);
        window.setPalette(pal);
        window.resize(520, 300);

        auto* barChart = new BarChart(&window);
        barChart->setGeometry(0, 0, 520, 300);
        BarData d;
        const QList<Hue> hues { Hue::teal, Hue::orange, Hue::amber, Hue::sky };
        for (int i = 0; i < 7; ++i) {
            BarGroup g;
            // Values run from 0.5 to 4.5, so each segment has some height to take a pixel from,
            // and four of them stay below the axis end of 20.
            for (int s = 0; s < 4; ++s)
                g.segments.append({ 0.5 + (i * 7 + s * 3) % 5, hues[s] });
            g.opacity = i == 5 ? 1 : 0.45;
            d.groups.append(g);
        }
        // Two odd groups among the stacks: one without segments, drawn as a plain rod from 0 to 6,
        // and one with a part on each side of zero.
        d.groups[1] = BarGroup { {}, Hue::violet, 0, 6, 0.45 };
        d.groups[3] = BarGroup { { { -3, Hue::rose }, { 4, Hue::teal } }, {}, 0, 0, 0.45 };
        d.rodWidth = 24;
        d.axes = axes(-4, 20);
        d.axes.gridInterval = 4;
        d.axes.bottomLabel = [](int i) { return QStringList { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" }[i]; };
        d.axes.bottomSelected = [](int i) { return i == 5; };
        barChart->setData(d);
        barChart->setInteraction({ .tooltip = [&](int i) {
            return QList<TooltipLine> { { QStringLiteral("Friday, 12 May"), textStyle(12, QFont::Normal, 18),
                                            &AppTokens::muted },
                { QStringLiteral("%1 h").arg(i), textStyle(15, QFont::ExtraBold, 0), {} },
                { QStringLiteral("Work · 3 h"), textStyle(12.5, QFont::DemiBold, 0), Hue::sky } };
        } });
        barChart->showTooltip(6);
        const QImage bars = barChart->grab().toImage();
        bars.save(QDir::temp().filePath(QStringLiteral("dorvo-chart-bars-%1.png").arg(theme)));

        const BarGeometry g = barChart->model();
        // The box is worked out again for a small content of 10 by 10, and a point just inside its
        // corner must show the tooltip's fill in the grabbed image.
        const QRectF tip = g.tooltip(6, QSizeF(10, 10), ChartStyle(*set).tooltip());
        EXPECT_EQ(bars.pixelColor(tip.topLeft().toPoint() + QPoint(12, 4)), set->surfaceHigh) << theme.toStdString();
        // A segment of the selected group at full colour, one of another group faded over the background.
        const QRectF seg = g.segmentRects(5)[0];
        EXPECT_EQ(bars.pixelColor(seg.center().toPoint()), set->teal) << theme.toStdString();
        EXPECT_NE(bars.pixelColor(g.segmentRects(0)[0].center().toPoint()), set->teal) << theme.toStdString();

        // Title colours: some pixel of the selected title is near ink, none of the others is.
        auto hasNear = [&](const QRectF& box, const QColor& c) {
            for (int y = int(box.top()); y < int(box.bottom()); ++y)
                for (int x = int(box.left()); x < int(box.right()); ++x) {
                    const QColor p = bars.pixelColor(x, y);
                    if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue())
                        < 30)
                        return true;
                }
            return false;
        };
        const QList<ChartTitle> titles = g.bottomTitles();
        EXPECT_TRUE(hasNear(titles[5].box, set->ink)) << theme.toStdString();
        EXPECT_FALSE(hasNear(titles[2].box, set->ink)) << theme.toStdString();
        EXPECT_TRUE(hasNear(titles[2].box, set->muted)) << theme.toStdString();

        auto* lineChart = new LineChart(&window);
        lineChart->setGeometry(0, 0, 520, 300);
        LineData line;
        line.values = { 1, 2, 2, 3, 5, 5, 6, 8, 8, 9 };
        line.area = true;
        line.axes = axes(0, 10);
        line.axes.gridInterval = 1;
        line.axes.leftInterval = 2;
        line.axes.bottomInterval = 2;
        lineChart->setData(line);
        barChart->hide();
        const QImage lines = lineChart->grab().toImage();
        lines.save(QDir::temp().filePath(QStringLiteral("dorvo-chart-line-%1.png").arg(theme)));
        const LineGeometry lg = lineChart->model();
        // No colour is set in the data, so the line is drawn in its default, violet.
        EXPECT_EQ(lines.pixelColor(lg.point(4).toPoint()), set->violet) << theme.toStdString();

        auto* spark = sparkline({ 1, 1, 2, 4, 3 }, Hue::teal, 0, 5, &window);
        spark->setGeometry(0, 0, 120, 40);
        lineChart->hide();
        const QImage sparkImage = spark->grab().toImage();
        sparkImage.save(QDir::temp().filePath(QStringLiteral("dorvo-chart-spark-%1.png").arg(theme)));
        EXPECT_EQ(sparkImage.pixelColor(spark->model().point(3).toPoint()), set->teal) << theme.toStdString();
    }
}

} // namespace
