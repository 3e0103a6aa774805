/*
 * Sorts minutes per day into calendar weeks and draws each week as a strip divided among the
 * waking spheres. The data runs one way: `weeksOf` collects totals, `weights` turns a week's
 * totals into relative shares, and `WeekStrip` turns the shares into rectangles at its current
 * width. `WeeksBalance` joins these into a card and takes its legend from the same weeks. The
 * weeks are computed once, in its constructor, so new minutes or a new date need a new widget.
 */
#include "features/journal/time_weeks.h"

#include "features/journal/week.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/flow_layout.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QDateTime>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace TimeWeeks {

namespace {

// One shared slot for the held date, returned by reference so that the setter and `today` work on
// the same value. Empty means the system date applies.
std::optional<QDate>& heldToday()
{
    static std::optional<QDate> held;
    return held;
}

// Counts the current week, so the oldest one starts seven weeks before this Monday.
constexpr int kWeeks = 8;

} // namespace

QDate today()
{
    return heldToday().value_or(QDate::currentDate());
}

void setTodayForTesting(std::optional<QDate> date)
{
    heldToday() = date;
}

QDate mondayOf(const QDate& date)
{
    // `dayOfWeek` runs from 1 for Monday to 7 for Sunday, so a Monday moves by 0 days and a Sunday
    // by -6.
    return date.addDays(1 - date.dayOfWeek());
}

QList<Week> weeksOf(const QHash<QString, DayMinutes>& dayMinutes, const QDate& today)
{
    const QDate monday = mondayOf(today);
    // Dates step by whole calendar days, never by 24-hour spans.
    QList<Week> weeks;
    for (int i = 0; i < kWeeks; ++i) {
        Week week;
        week.start = monday.addDays(-7 * i);
        // The end is exclusive: it is the next Monday, which already belongs to the following
        // week.
        const QDate end = week.start.addDays(7);
        // The keys are ISO dates in no set order, so each week scans the whole table. Keys that
        // don't parse are passed over.
        for (auto it = dayMinutes.cbegin(); it != dayMinutes.cend(); ++it) {
            const QDate date = QDate::fromString(it.key(), Qt::ISODate);
            if (date.isValid() && date >= week.start && date < end)
                TimeBalance::_addBalanceMinutes(week.totals, it.value());
        }
        // Must come before the check below, or a week with nothing but sleep would count as
        // filled. It also keeps sleep out of the sum that `weights` divides by.
        week.totals.removeIf([](const auto& entry) { return entry.first == u"sleep"; });
        const bool any
            = std::any_of(week.totals.cbegin(), week.totals.cend(), [](const auto& entry) { return entry.second > 0; });
        if (!any)
            continue;
        // Only the first pass can meet this. If the running week has no waking minutes it is
        // skipped, and then no week in the result is current.
        week.current = weeks.isEmpty() && week.start == monday;
        weeks << week;
    }
    return weeks;
}

QStringList legendOf(const QList<Week>& weeks)
{
    QStringList legend;
    // The outer loop runs over the legend and not the weeks, which fixes the order; the `break`
    // keeps a sphere that occurs in several weeks from being listed twice.
    for (const char* key : kLegend) {
        const QString sphere = QLatin1StringView(key);
        for (const Week& week : weeks) {
            if (TimeBalance::totalOf(week.totals, sphere) > 0) {
                legend << sphere;
                break;
            }
        }
    }
    return legend;
}

QList<std::pair<QString, int>> weights(const Week& week)
{
    // Sums every entry of the week, whether or not the legend knows its key.
    int total = 0;
    for (const auto& entry : week.totals)
        total += entry.second;
    QList<std::pair<QString, int>> out;
    for (const char* key : kLegend) {
        const QString sphere = QLatin1StringView(key);
        const int minutes = TimeBalance::totalOf(week.totals, sphere);
        // The test of `total` protects the division below.
        if (minutes <= 0 || total <= 0)
            continue;
        // A sliver of a sphere still shows.
        out.append({ sphere, std::max(1, int(std::round(minutes * 1000.0 / total))) });
    }
    return out;
}

QString rowTitle(const Week& week)
{
    // The range names its last day, so Sunday is start plus 6, unlike the exclusive end used for
    // collecting. `weekRange` reads only the date part; midnight is just a filler.
    const QJsonObject range { { "from", QDateTime(week.start, QTime(0, 0)).toString(Qt::ISODate) },
        { "to", QDateTime(week.start.addDays(6), QTime(0, 0)).toString(Qt::ISODate) } };
    QString title = weekRange(range);
    if (week.current)
        title += QStringLiteral(" · ") + t()->timeWeekGoing();
    return title;
}

} // namespace TimeWeeks

// ---- WeekStrip

WeekStrip::WeekStrip(QList<std::pair<QString, int>> weights, bool faded, QWidget* parent)
    : QWidget(parent)
    , m_weights(std::move(weights))
    , m_faded(faded)
{
    setObjectName(QStringLiteral("weekStrip"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QList<QRectF> WeekStrip::segmentRects() const
{
    // With weights 500, 300 and 200 at a width of 200, two gaps leave 196 to share: the segments
    // are 98, 58.8 and 39.2 wide and start at 0, 100 and 160.8, so the last one ends at the right
    // edge.
    QList<QRectF> rects;
    // The weights are rounded and raised to at least 1, so they needn't add up to 1000; dividing
    // by their real sum makes the strip fill its width.
    int sum = 0;
    for (const auto& entry : m_weights)
        sum += entry.second;
    if (sum <= 0)
        return rects;
    // A strip narrower than its gaps would give a negative width, hence the floor of zero.
    const qreal free = std::max<qreal>(0, width() - kGap * (m_weights.size() - 1));
    qreal x = 0;
    for (const auto& entry : m_weights) {
        const qreal w = free * entry.second / sum;
        rects << QRectF(x, 0, w, kHeight);
        x += w + kGap;
    }
    return rects;
}

void WeekStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Clipping to one rounded shape rounds the outer ends only, while the edges between segments
    // stay straight.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    p.setClipPath(shape);
    const QList<QRectF> rects = segmentRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        // The rectangles are either none at all or one per weight in the same order, so the index
        // fits both lists.
        QColor color = Cat::sphere(m_weights[i].first).color(this);
        // Scales the colour's own alpha, so a colour that is already translucent gets fainter
        // still.
        if (m_faded)
            color.setAlphaF(color.alphaF() * kFadedOpacity);
        p.fillRect(rects[i], color);
    }
}

// ---- WeeksBalance

WeeksBalance::WeeksBalance(const QHash<QString, DayMinutes>& dayMinutes, QWidget* parent)
    : QWidget(parent)
    , m_weeks(TimeWeeks::weeksOf(dayMinutes, TimeWeeks::today()))
{
    setObjectName(QStringLiteral("weeksBalance"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_weeks.isEmpty()) {
        // An explicit hide holds even when the parent is shown later. The layout stays empty, so
        // nothing below may be assumed to exist in this case.
        hide();
        return;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* hint = new StyledText(t()->timeWeeksHint(), textStyle(13, QFont::Normal, 13 * 1.35));
    hint->setColor(&AppTokens::muted);
    column->addWidget(hint);
    column->addSpacing(12);

    for (const TimeWeeks::Week& week : m_weeks) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("weekRow"));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 6, 0, 6);
        lines->setSpacing(5);
        auto* title = new StyledText(TimeWeeks::rowTitle(week), textStyle(13, QFont::DemiBold, 0));
        title->setObjectName(QStringLiteral("weekTitle"));
        title->setColor(&AppTokens::muted);
        lines->addWidget(title);
        // The strip and the accessible name both use this list, so what is read aloud matches the
        // segments drawn, in the same order.
        const auto weights = TimeWeeks::weights(week);
        lines->addWidget(new WeekStrip(weights, week.current));
        QStringList names;
        for (const auto& entry : weights)
            names << TimeBalance::_balanceName(entry.first);
        row->setAccessibleName(names.join(QStringLiteral(", ")));
        column->addWidget(row);
    }

    column->addSpacing(8);
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("weeksLegend"));
    auto* flow = new FlowLayout(legend, 12, Qt::AlignLeft);
    // Covers all the weeks together, so a sphere found in a single strip still has its colour
    // explained.
    for (const QString& sphere : TimeWeeks::legendOf(m_weeks)) {
        auto* entry = new QWidget(legend);
        entry->setObjectName(QStringLiteral("legend-") + sphere);
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        line->addWidget(new Dot({ .color = Cat::sphere(sphere).hue, .size = 9 }), 0, Qt::AlignVCenter);
        auto* name = new StyledText(TimeBalance::_balanceName(sphere), textStyle(13, QFont::Normal, 0));
        name->setColor(&AppTokens::muted);
        name->setWrap(false);
        line->addWidget(name, 0, Qt::AlignVCenter);
        flow->addWidget(entry);
    }
    column->addWidget(legend);

    auto* card = new GlassCard({ .child = content, .inset = QMargins(16, 14, 16, 12) });
    card->setObjectName(QStringLiteral("weeksCard"));
    outer->addWidget(card);
}
