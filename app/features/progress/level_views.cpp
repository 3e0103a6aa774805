/*
 * Shows levels and experience from JSON figures: a card with a progress bar, a banner that fades
 * in, and a month-by-month chart with a small chart for each sphere. The constructors read their
 * data once and build the child widgets; after that the banner still follows the page animation
 * through follow(). LevelPath derives the big chart, the month names and the sphere values from
 * one list of entries in the same order, so index i means the same month in all of them. Missing
 * figures fall back to 0 for experience and to 1 for levels.
 */
#include "features/progress/level_views.h"

#include "base/json.h"
#include "l10n/l10n.h"
#include "levels.h"
#include "theme.h"
#include "ui/chart.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "ui/stack.h"
#include "ui/styled_text.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGridLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr MaterialIcon kArrowUp { 0xe5d8 };

qint64 figure(const QJsonObject& xp, QStringView key)
{
    return integerOf(xp.value(key)).value_or(0);
}

// A level that is not a number counts as 1 and is not skipped. Skipping it would shorten the list
// and shift later points away from their months.
double numberOr1(const QJsonValue& value)
{
    return value.isDouble() ? value.toDouble() : 1.0;
}

// Cuts towards zero instead of rounding, so 3.9 reads as 3 and a level is not shown before it is
// reached.
QString intText(double v)
{
    return QString::number(qint64(std::trunc(v)));
}

} // namespace

LineData line(const QList<double>& values, ColorRef color, bool area)
{
    LineData data;
    data.values = values;
    data.color = color;
    data.area = area;
    return data;
}

// ---- experience

XpCard::XpCard(const QJsonObject& xp, qint64 level, QWidget* parent)
    : GlassCard({ .tint = Hue::violet }, parent)
{
    setObjectName(QStringLiteral("xpCard"));
    const qint64 cost = figure(xp, u"cost");
    const qint64 inside = figure(xp, u"inside");
    m_rank = new StyledText(levels::rank(level), textStyle(17, QFont::Bold, 0));
    m_rank->setHeading(true);
    m_xp = new StyledText(t()->progressXp(QString::number(figure(xp, u"total")), QString::number(level + 1),
                              QString::number(figure(xp, u"to_next"))),
        textStyle(14, QFont::Medium, 0));
    // The bar takes the share of the current level already covered: 30 inside a cost of 120 gives
    // 0.25. A cost of 0, which is also what a missing figure becomes, gives an empty bar instead
    // of a division by zero.
    m_bar = new Bar({ .value = cost == 0 ? 0.0 : double(inside) / double(cost), .color = Hue::violet, .height = 8 });
    m_week
        = mutedText(t()->progressXpWeek(QString::number(figure(xp, u"week")), QString::number(figure(xp, u"month"))));
    setChild(columnOf({ m_rank, m_xp, m_bar, m_week, mutedText(t()->progressMaxLevel(), 12) }, AppSpace::sm));
}

// ---- level-up banner

QString LevelUp::text(const QStringList& ids, const LevelMap& current)
{
    QStringList parts;
    for (const QString& id : ids) {
        // An id that the map does not hold is written as level 1.
        const QString level = QString::number(current.value(id).value_or(1));
        // The hero id stands for no sphere and has a phrase of its own; other ids are looked up as
        // spheres. Hero at 4 and one sphere at 3 give two parts joined by a comma.
        if (id == u"hero")
            parts.append(t()->progressLevelUpHero(level));
        else
            parts.append(Cat::sphere(id).name() + QStringLiteral(" — ") + level);
    }
    return t()->progressLevelUp(parts.join(QStringLiteral(", ")));
}

qreal LevelUp::opacityAt(double value)
{
    if (value <= 0.5)
        return 0;
    // An ease-out curve, quick at first and slow at the end. It is built on the first call that
    // needs it and then reused, as this runs for each step of the animation.
    static const QEasingCurve easeOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }();
    // The second half of the animation is stretched to the range 0 to 1 before it enters the
    // curve: 0.75 becomes 0.5, which gives an opacity of about 0.68. The outer clamp keeps small
    // numeric overshoot out of the result.
    return std::clamp(easeOut.valueForProgress(std::min(1.0, (value - 0.5) / 0.5)), 0.0, 1.0);
}

LevelUp::LevelUp(const QStringList& ids, const LevelMap& current, QVariantAnimation* animation, QWidget* parent)
    : GlassCard({ .tint = Hue::amber }, parent)
    , m_animation(animation)
{
    setObjectName(QStringLiteral("levelUp"));
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    row->addWidget(new IconView(kArrowUp, 22, Hue::amber), 0, Qt::AlignTop);
    m_text = new StyledText(text(ids, current), textStyle(15, QFont::DemiBold, 0));
    row->addWidget(m_text, 1);
    setChild(box);
    m_effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_effect);
    // Without an animation there is nothing to connect, and follow() then shows the banner in
    // full. The direct call below sets the opacity before the first valueChanged arrives; it needs
    // m_effect, so the effect is created first.
    if (animation)
        connect(animation, &QVariantAnimation::valueChanged, this, &LevelUp::follow);
    follow();
}

void LevelUp::follow()
{
    // A null animation counts as finished, at 1.0. An animation that has no value yet counts as 0,
    // which keeps the banner hidden until it starts.
    const QVariant v = m_animation ? m_animation->currentValue() : QVariant(1.0);
    m_effect->setOpacity(opacityAt(v.isValid() ? v.toDouble() : 0.0));
}

qreal LevelUp::opacity() const
{
    return m_effect->opacity();
}

// ---- path of levels

SphereSpark::SphereSpark(const QString& id, const QList<double>& values, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sphereSpark"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::xs);
    auto* head = new QWidget;
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::xs);
    auto* name = mutedText(levels::sphereShort(id), 12);
    name->setMaxLines(1);
    m_last = new StyledText(values.isEmpty() ? QString() : intText(values.last()), textStyle(12, QFont::Bold, 0));
    m_last->setWrap(false);
    row->addWidget(name, 1);
    row->addWidget(m_last);
    layout->addWidget(head);
    const double largest = values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    // The scale starts at 0 and ends one above the largest value, but not below 4. A largest value
    // of 2 gives a top of 4 and one of 6 gives 7, so low levels stay low in the picture and the
    // line does not touch the upper edge.
    m_chart = sparkline(values, Cat::sphere(id).hue, 0, std::max(largest + 1, 4.0));
    m_chart->setFixedHeight(40);
    layout->addWidget(m_chart);
}

LineData LevelPath::overall(const QList<QJsonObject>& entries)
{
    QList<double> values;
    for (const QJsonObject& e : entries)
        values.append(numberOr1(e.value(u"hero")));
    // With no entries max_element() would return end(), which must not be dereferenced, so the top
    // is 1 and the axis still has a height.
    const double top = values.isEmpty() ? 1 : *std::max_element(values.begin(), values.end());
    const int n = int(values.size());
    LineData data = line(values, Hue::violet, true);
    data.axes.min = 0;
    data.axes.max = top + 1;
    data.axes.gridInterval = 1;
    // Up to level 8 each level has a label on the left; above that every second one does. The grid
    // keeps a line for each level either way.
    data.axes.leftInterval = top > 8 ? 2 : 1;
    data.axes.leftLabel = [](double v) { return v == 0 ? QString() : intText(v); };
    // Thins out the month labels as the history grows: 14 entries give ceil(14 / 6) = 3, so a
    // label at every third point. The lower bound of 1 covers an empty history, where the quotient
    // is 0.
    data.axes.bottomInterval = std::max(1.0, std::ceil(n / 6.0));
    QStringList months;
    for (const QJsonObject& e : entries)
        months.append(str(e.value(u"month")));
    // The label function is called after this method has returned, so it holds its own copy of the
    // months.
    data.axes.bottomLabel = [months](int i) { return levels::monthShort(months.value(i)); };
    return data;
}

QList<double> LevelPath::sphereValues(const QList<QJsonObject>& entries, const QString& id)
{
    QList<double> out;
    for (const QJsonObject& e : entries)
        out.append(numberOr1(asMap(e.value(u"spheres")).value(id)));
    return out;
}

LevelPath::LevelPath(const QJsonArray& history, QWidget* parent)
    : GlassCard({}, parent)
{
    setObjectName(QStringLiteral("levelPath"));
    const QList<QJsonObject> entries = mapsOf(history);
    auto* title = new StyledText(t()->progressPathAll(), textStyle(15, QFont::DemiBold, 0));
    m_chart = new LineChart;
    m_chart->setObjectName(QStringLiteral("pathChart"));
    m_chart->setData(overall(entries));
    m_chart->setFixedHeight(180);
    // Filled from the same entries as the chart, which lets tooltipText() use the chart's point
    // index directly.
    for (const QJsonObject& e : entries)
        m_months.append(str(e.value(u"month")));
    m_chart->setInteraction({ .tooltip = [this](int i) -> QList<TooltipLine> {
        return { TooltipLine { .text = tooltipText(i), .style = textStyle(12, QFont::DemiBold, 0) } };
    } });

    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(AppSpace::md);
    cells->setVerticalSpacing(AppSpace::md);
    const QStringList& order = levels::sphereOrder();
    for (int i = 0; i < order.size(); ++i) {
        auto* spark = new SphereSpark(order[i], sphereValues(entries, order[i]));
        // Three cells to a row, in sphere order: the spark with index 4 goes to row 1, column 1.
        // The equal stretch set below shares spare width evenly among the columns.
        cells->addWidget(spark, i / 3, i % 3);
        m_sparks.append(spark);
    }
    for (int c = 0; c < 3; ++c)
        cells->setColumnStretch(c, 1);
    setChild(columnOf({ title, mutedText(t()->progressPathHint()), m_chart, grid }, AppSpace::md));
}

QString LevelPath::tooltipText(int i) const
{
    // value() gives an empty string for an index outside the list, where operator[] would be
    // invalid.
    return levels::monthTitle(m_months.value(i));
}
