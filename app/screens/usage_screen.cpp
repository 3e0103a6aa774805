/*
 * Shows the account's usage statistics as a column of cards: two usage windows, the split by kind,
 * a chart by day and the past weeks. The constructor puts up a page with a loading line and starts
 * a detached load; when the reply or a failure comes back, render rebuilds the column from the
 * stored reply. The first render that has data also swaps the page for one with pull to refresh,
 * whose pull runs the same load again. The free functions turn raw day entries into bars, axis
 * scales, labels and legend kinds, and the card builders put their results into widgets. One table
 * of kinds sets colours and order, so chart and legend agree.
 */
#include "screens/usage_screen.h"

#include "api.h"
#include "base/async.h"
#include "date_format.h"
#include "format.h"
#include "l10n/l10n.h"
#include "ui/chart_view.h"
#include "ui/flow_layout.h"
#include "ui/layout.h"
#include "ui/page_navigator.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "usage_texts.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kPath = QStringLiteral("/api/usage/analytics?days=28");

// An unset colour leaves the text view's own default in place. Lines wrap from the start, so
// callers turn wrapping off for short values that must stay on one row.
StyledText* line(const QString& text, qreal px, int weight, ColorRef color = {}, const QString& name = {})
{
    auto* view = new StyledText(text, textStyle(px, weight, px * 1.4));
    view->setWrap(true);
    if (color.isSet())
        view->setColor(color);
    if (!name.isEmpty())
        view->setObjectName(name);
    return view;
}

// A row with a text at the start and another at the end.
QWidget* ends(QWidget* start, QWidget* end)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::md);
    // The stretch of 1 gives all spare width to the start widget, which holds the end widget
    // against the right edge at its own size.
    layout->addWidget(start, 1);
    layout->addWidget(end, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

// Stacks the items in the given order. They are created without a parent; adding them to the
// layout makes body their parent, so they are deleted along with it.
GlassCard* card(const QString& name, const QList<QWidget*>& items)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    for (QWidget* item : items)
        column->addWidget(item);
    auto* view = new GlassCard({ .child = body });
    view->setObjectName(name);
    return view;
}

// Expects a value already in percent. A fraction such as a share has to be multiplied by 100 by
// the caller.
QString percent(double value)
{
    return usageNumber(value, 0) + QStringLiteral(" %");
}

// A small square of a kind's colour.
class Swatch : public QWidget {
public:
    Swatch(Hue hue, QWidget* parent)
        : QWidget(parent)
        , m_hue(hue)
    {
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint rather than stored, so a repaint picks up whatever
        // the tokens hold by then.
        painter.setBrush(tokens(this).hue(m_hue));
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    Hue m_hue;
};

// Gives one kind's amount for a day in millions: a raw 2500000 becomes 2.5. A missing kind or a
// value that is not a number counts as 0, which the callers treat as nothing to draw.
double dayValue(const QJsonObject& day, const char* kind)
{
    const QJsonValue value = asMap(day.value(u"k")).value(QLatin1StringView(kind));
    return value.isDouble() ? value.toDouble() / 1e6 : 0;
}

} // namespace

// The order here is the order of segments within a bar and of entries in the legend. The names
// must match the keys in the server's day entries; a kind not listed here is left out of the
// chart.
const QList<UsageKind>& usageKinds()
{
    static const QList<UsageKind> kinds {
        { "chat", Hue::violet },
        { "sync", Hue::sky },
        { "night", Hue::amber },
        { "checkin", Hue::teal },
        { "telegram", Hue::orange },
        { "life", Hue::rose },
        { "service", Hue::slate },
    };
    return kinds;
}

Hue usageKindHue(const QString& kind)
{
    for (const UsageKind& k : usageKinds())
        if (kind == QLatin1StringView(k.kind))
            return k.hue;
    // A kind outside the table still gets a colour, the same slate as "service", so the kinds card
    // can show it.
    return Hue::slate;
}

// Picks a whole-number grid step and rounds the top up to a multiple of it, so the highest grid
// line meets the top of the chart. For 7.3 the step is 2 and the top ceil(3.65) * 2 = 8; for 13
// the step is 5 and the top 15.
UsageScale usageScale(double largest)
{
    // The floor of 1 keeps the axis from having zero height when every day is empty.
    const double m = std::max(largest, 1.0);
    const double interval = m > 12 ? 5 : m > 5 ? 2 : 1;
    return { std::ceil(m / interval) * interval, interval };
}

// The distance between labelled days, widened as bars get closer: 7 days label each one, 14 every
// second, 28 one per week.
int usageLabelStep(int days)
{
    return days < 8 ? 1 : days < 15 ? 2 : 7;
}

QString usageDayLabel(const QJsonValue& day)
{
    const QDate date = QDate::fromString(str(day), Qt::ISODate);
    // Anything but a valid ISO date string gives an empty label, so the bar stays and only its
    // caption is missing.
    if (!day.isString() || !date.isValid())
        return {};
    return formatDate(date, QStringLiteral("d.MM"));
}

BarData usageDailyBars(const QList<QJsonObject>& days)
{
    BarData data;
    const int n = int(days.size());
    double largest = 0;
    QStringList labels;
    for (const QJsonObject& day : days) {
        BarGroup group;
        double sum = 0;
        for (const UsageKind& kind : usageKinds()) {
            const double value = dayValue(day, kind.kind);
            // Zero and negative amounts add no segment and stay out of the sum, so the scale is
            // taken from exactly what is stacked.
            if (value > 0) {
                group.segments.append({ value, kind.hue });
                sum += value;
            }
        }
        largest = std::max(largest, sum);
        // A day without usage still adds an empty group. Groups and labels must stay the same
        // length, because the axis finds a label by the bar's index.
        data.groups.append(group);
        labels << usageDayLabel(day.value(u"d"));
    }
    data.rodWidth = n < 15 ? 14 : 6;
    data.radius = n < 15 ? 4 : 2;
    const UsageScale scale = usageScale(largest);
    data.axes.min = 0;
    data.axes.max = scale.top;
    data.axes.gridInterval = scale.interval;
    data.axes.leftInterval = scale.interval;
    // The grid step is a whole number, so rounding only removes floating-point noise from the
    // label.
    data.axes.leftLabel = [](double value) { return QString::number(qint64(std::llround(value))); };
    const int step = usageLabelStep(n);
    // Captures by value because the function outlives this call inside the returned data. Counting
    // runs back from the end so that the last day is labelled whatever the length: with 28 days
    // and a step of 7, indexes 6, 13, 20 and 27 get text.
    data.axes.bottomLabel = [labels, n, step](int x) {
        if (x < 0 || x >= n || (n - x - 1) % step != 0)
            return QString();
        return labels.value(x);
    };
    return data;
}

// Lists the kinds with a positive amount on at least one day, in table order. The break leaves
// only the loop over days, so a kind is added once.
QStringList usageLegendKinds(const QList<QJsonObject>& days)
{
    QStringList kinds;
    for (const UsageKind& kind : usageKinds())
        for (const QJsonObject& day : days)
            if (dayValue(day, kind.kind) > 0) {
                kinds << QString::fromLatin1(kind.kind);
                break;
            }
    return kinds;
}

UsageScreen::UsageScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("usageScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The page has to exist before render, which fills the list that makePage creates. Rendering
    // before the load starts puts the loading line up first.
    makePage(false);
    render();
    detach(load(), "usage statistics");
}

// Builds a new page with an empty content list and puts it in place of the old one, if there is
// one. The refresh handler is handed over at construction, so turning pulling on means replacing
// the page. The caller must fill the new list afterwards.
void UsageScreen::makePage(bool pullable)
{
    std::function<QCoro::Task<void>()> onRefresh;
    if (pullable)
        onRefresh = [this] { return load(); };
    auto* next = new SubPage({ .title = t()->usageTitle(), .onRefresh = onRefresh }, this);
    next->setObjectName(QStringLiteral("usagePage"));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("usageContent"));
    m_list = new QVBoxLayout(m_content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(AppSpace::md);
    next->addChild(m_content);
    if (m_page) {
        // The page on screen changes: its back button goes with it.
        if (PageNavigator* navigator = PageNavigator::of(this); navigator && navigator->first() != this) {
            QPointer<UsageScreen> self(this);
            // The handler pops only while this screen is on top, so a late or repeated tap doesn't
            // close another page. The guarded pointer covers the screen being gone by then.
            next->setOnBack([navigator, self] {
                if (self && navigator->top() == self && navigator->canPop())
                    navigator->pop();
            });
        }
        layout()->replaceWidget(m_page, next);
        // Deletion waits for the event loop, so the old page is hidden now to keep it from showing
        // beside the new one. Its content goes with it, as m_content and m_list already point into
        // the new page.
        m_page->hide();
        m_page->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    m_page = next;
    m_pullable = pullable;
}

QCoro::Task<void> UsageScreen::load()
{
    QPointer<UsageScreen> self(this);
    try {
        Api::GetOptions options;
        options.cached = false;
        const QJsonObject reply = co_await Api::instance().get(kPath, options);
        // The screen may have been closed during the wait, so no member is touched until this
        // check has passed. The failure path needs the same check.
        if (!self)
            co_return;
        m_data = reply;
    } catch (...) {
        if (!self)
            co_return;
        // Stored data is left alone, so a failed refresh keeps the earlier figures on screen; the
        // failure text appears only when nothing has ever loaded.
        m_failed = true;
    }
    render();
}

void UsageScreen::render()
{
    // Pull to refresh exists only while data is shown.
    if (m_data && !m_pullable)
        makePage(true);
    // Must come after the possible page swap above, which replaces m_list. Everything is rebuilt
    // from the stored reply, so repeated calls don't pile up cards.
    clearLayout(m_list);
    const auto texts = t();
    if (!m_data) {
        if (m_failed) {
            auto* unknown = new EmptyLine({ .text = texts->limitsUnknown(), .centred = true });
            unknown->setObjectName(QStringLiteral("usageUnknown"));
            m_list->addWidget(unknown);
        } else {
            auto* loading = new Loading;
            loading->setObjectName(QStringLiteral("usageLoading"));
            m_list->addWidget(loading);
        }
        return;
    }
    const QJsonObject& data = *m_data;
    m_list->addWidget(windowCard(QStringLiteral("usageWeekCard"), texts->usageWeek(), data.value(u"week"), true));
    m_list->addWidget(
        windowCard(QStringLiteral("usageFiveCard"), texts->limitsFiveHours(), data.value(u"five"), false));
    const QList<QJsonObject> kinds = mapsOf(data.value(u"by_kind"));
    if (!kinds.isEmpty())
        m_list->addWidget(kindsCard(kinds));
    const QList<QJsonObject> days = mapsOf(data.value(u"days"));
    if (!days.isEmpty())
        m_list->addWidget(dailyCard(days));
    // Filtering first also means that no card appears when every week is incomplete, and that
    // weeksCard can read the peak without checking its type.
    QList<QJsonObject> weeks;
    for (const QJsonObject& week : mapsOf(data.value(u"weeks")))
        // A week without its end or its peak has nothing to show.
        if (week.value(u"resets_at").isDouble() && week.value(u"peak").isDouble())
            weeks << week;
    if (!weeks.isEmpty())
        m_list->addWidget(weeksCard(weeks));
    m_list->addWidget(
        line(texts->usagePrivacy(), 13, QFont::Normal, &AppTokens::muted, QStringLiteral("usagePrivacy")));
}

QWidget* UsageScreen::windowCard(const QString& name, const QString& title, const QJsonValue& window, bool weekly)
{
    const auto texts = t();
    const QJsonObject w = window.toObject();
    auto* heading = line(title, 15, QFont::DemiBold, {}, QStringLiteral("windowTitle"));
    // A window without its use or its reset reads as missing.
    if (!window.isObject() || !w.value(u"used").isDouble() || !w.value(u"resets_at").isDouble())
        return card(name,
            { heading,
                line(texts->limitsUnknown(), 13, QFont::Normal, &AppTokens::muted, QStringLiteral("windowUnknown")) });
    // One moment serves both the forecast and the reset text, so the two can't disagree within a
    // card.
    const QDateTime now = QDateTime::currentDateTime();
    const double used = w.value(u"used").toDouble();
    // The presence of a run-out time, not the percentage, turns the bar and the forecast amber.
    const bool runsOut = w.value(u"runs_out_at").isDouble();
    QList<QWidget*> items;
    auto* value = line(percent(used), 15, QFont::DemiBold, {}, QStringLiteral("windowUsed"));
    value->setWrap(false);
    items << ends(heading, value);
    // Only the bar is clamped: a use of 130 fills it completely while the text above still gets
    // 130.
    auto* bar = new Bar({ .value = std::clamp(used / 100, 0.0, 1.0),
        .color = runsOut ? ColorRef(Hue::amber) : ColorRef(Hue::teal),
        .height = 6 });
    bar->setObjectName(QStringLiteral("windowBar"));
    items << bar;
    // The pace comes per hour and a missing one reads as 0. The weekly card shows it per day, so
    // 0.5 an hour becomes 12.
    const double pace = w.value(u"pace_h").isDouble() ? w.value(u"pace_h").toDouble() : 0;
    items << line(weekly ? texts->usagePaceDay(usageNumber(pace * 24, 1)) : texts->usagePaceHour(usageNumber(pace, 1)),
        13, QFont::Normal, &AppTokens::muted, QStringLiteral("windowPace"));
    if (const std::optional<QString> forecast = usageForecast(window, now))
        items << line(*forecast, 14, QFont::DemiBold, runsOut ? ColorRef(Hue::amber) : ColorRef(&AppTokens::ink),
            QStringLiteral("windowForecast"));
    if (weekly && w.value(u"last_24h").isDouble())
        items << line(texts->usageLast24(usageNumber(w.value(u"last_24h").toDouble(), 0)), 13, QFont::Normal,
            &AppTokens::muted, QStringLiteral("windowLast24"));
    items << line(texts->usageResets(usageResetText(w.value(u"resets_at").toDouble(), now)), 13, QFont::Normal,
        &AppTokens::muted, QStringLiteral("windowResets"));
    return card(name, items);
}

QWidget* UsageScreen::kindsCard(const QList<QJsonObject>& kinds)
{
    const auto texts = t();
    QList<QWidget*> items { line(texts->usageByKind(), 15, QFont::DemiBold),
        line(texts->usageByKindHint(), 13, QFont::Normal, &AppTokens::muted) };
    for (const QJsonObject& item : kinds) {
        const QString kind = str(item.value(u"kind"));
        const double share = item.value(u"share").isDouble() ? item.value(u"share").toDouble() : 0;
        // Prefers the server's own percentage, with one decimal. Without it the share, a fraction
        // of 1, is used: 0.25 gives 25. The bar below follows the share in both cases, so its
        // length and the text can come from different fields.
        const QString amount = item.value(u"pct").isDouble()
            ? texts->usageKindPct(usageNumber(item.value(u"pct").toDouble(), 1))
            : percent(share * 100);
        auto* label = line(usageKindLabel(kind), 14, QFont::Medium, {}, QStringLiteral("kindLabel"));
        auto* value = line(amount, 13, QFont::Normal, &AppTokens::muted, QStringLiteral("kindAmount"));
        value->setWrap(false);
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("kindEntry"));
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, AppSpace::xs, 0, 0);
        column->setSpacing(AppSpace::xs);
        column->addWidget(ends(label, value));
        auto* bar = new Bar({ .value = std::clamp(share, 0.0, 1.0), .color = usageKindHue(kind), .height = 6 });
        bar->setObjectName(QStringLiteral("kindBar"));
        column->addWidget(bar);
        items << entry;
    }
    return card(QStringLiteral("usageKindsCard"), items);
}

QWidget* UsageScreen::dailyCard(const QList<QJsonObject>& days)
{
    const auto texts = t();
    auto* chart = new BarChart;
    chart->setObjectName(QStringLiteral("usageDailyChart"));
    chart->setData(usageDailyBars(days));
    chart->setMinimumHeight(200);
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("usageLegend"));
    auto* flow = new FlowLayout(legend, AppSpace::md, Qt::AlignLeft);
    // Uses the same days as the chart, so a colour has an entry here exactly when it is drawn.
    for (const QString& kind : usageLegendKinds(days)) {
        auto* entry = new QWidget(legend);
        entry->setObjectName(QStringLiteral("legend-") + kind);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(AppSpace::xs + 2);
        row->addWidget(new Swatch(usageKindHue(kind), entry), 0, Qt::AlignVCenter);
        auto* label = line(usageKindLabel(kind), 12, QFont::Normal, &AppTokens::muted);
        label->setWrap(false);
        row->addWidget(label, 0, Qt::AlignVCenter);
        flow->addWidget(entry);
    }
    return card(QStringLiteral("usageDailyCard"), { line(texts->usageDaily(), 15, QFont::DemiBold), chart, legend });
}

QWidget* UsageScreen::weeksCard(const QList<QJsonObject>& weeks)
{
    const auto texts = t();
    QList<QWidget*> items { line(texts->usageWeeks(), 15, QFont::DemiBold) };
    // Walks backwards, so the last week in the reply comes first on the card.
    for (auto it = weeks.crbegin(); it != weeks.crend(); ++it) {
        const double peak = it->value(u"peak").toDouble();
        // Checked seconds stay inside 64-bit milliseconds; a date past the formatter's reach reads empty.
        const double resets = numberOf(it->value(u"resets_at")).value_or(0);
        // The date is taken in local time: a reset at 22:30 UTC falls on the next day for a user
        // two hours ahead.
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(resets * 1000))).toLocalTime();
        auto* label = line(texts->usageWeekTo(formatDate(end.date(), QStringLiteral("d MMM"))), 14, QFont::Medium, {},
            QStringLiteral("weekLabel"));
        // From 100 on, a text replaces the number. The bar turns amber earlier, at 90, so a peak
        // of 95 shows an amber bar beside a muted percentage.
        const bool reached = peak >= 100;
        auto* value = line(reached ? texts->usageWeekReached() : percent(peak), 13, QFont::Normal,
            reached ? ColorRef(Hue::amber) : ColorRef(&AppTokens::muted), QStringLiteral("weekPeak"));
        value->setWrap(false);
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("weekEntry"));
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, AppSpace::xs, 0, 0);
        column->setSpacing(AppSpace::xs);
        column->addWidget(ends(label, value));
        auto* bar = new Bar({ .value = std::clamp(peak / 100, 0.0, 1.0),
            .color = peak >= 90 ? ColorRef(Hue::amber) : ColorRef(Hue::teal),
            .height = 6 });
        bar->setObjectName(QStringLiteral("weekBar"));
        column->addWidget(bar);
        items << entry;
    }
    return card(QStringLiteral("usageWeeksCard"), items);
}
