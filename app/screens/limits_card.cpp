/*
 * Shows a card with the usage limits, a hint, today's use by group, the week's total and a
 * forecast, with a link to the usage page. The first showing starts load(), which makes two
 * requests in turn, stores each reply and calls render(). render() empties the list and builds it
 * anew from m_usage, m_kindOrder and m_analytics, so it also serves before a reply and after a
 * language change. switchModel() stores the hinted model as a preference and then loads again.
 */
#include "screens/limits_card.h"

#include "api.h"
#include "base/async.h"
#include "base/json_order.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "prefs.h"
#include "screens/usage_screen.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "usage_texts.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

#include <memory>
#include <utility>

namespace {

// Both requests cover seven days, so the sum over the days of the usage reply can be shown as the
// week's total.
const QString kUsagePath = QStringLiteral("/api/usage?days=7");
const QString kAnalyticsPath = QStringLiteral("/api/usage/analytics?days=7");

constexpr MaterialIcon kLightBulb { 0xe0f0 };
constexpr MaterialIcon kInsights { 0xf092 };

// The line height is 1.4 times the size, so 15 px gives 21. An unset colour or an empty name
// leaves the view's own. The view has no parent until a layout takes it in.
StyledText* text(const QString& value, qreal px, int weight, ColorRef color = {}, const QString& name = {})
{
    auto* view = new StyledText(value, textStyle(px, weight, px * 1.4));
    if (color.isSet())
        view->setColor(color);
    if (!name.isEmpty())
        view->setObjectName(name);
    return view;
}

// `start` takes the spare width, while `end` keeps its own size at the right edge.
QWidget* ends(QWidget* start, QWidget* end)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::md);
    layout->addWidget(start, 1);
    layout->addWidget(end, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

// A missing, null or text value counts as 0, so an incomplete reply can still be summed.
double number(const QJsonValue& value)
{
    return value.isDouble() ? value.toDouble() : 0;
}

struct Group {
    double runs = 0;
    double input = 0;
    double output = 0;
};

// Today's use by group, in the order the day's kinds first name each group (`kindOrder`, as the reply
// wrote them); none unless the newest day is today.
QList<std::pair<QString, Group>> todayGroups(const QList<QJsonObject>& days, const QStringList& kindOrder)
{
    QList<std::pair<QString, Group>> groups;
    // The date is compared as text with the local one. On 2025-03-05 a first entry of 2025-03-04
    // gives no groups, so yesterday's use is not shown as today's.
    if (days.isEmpty() || days.first().value(u"date") != QJsonValue(QDate::currentDate().toString(Qt::ISODate)))
        return groups;
    const QJsonObject kinds = asMap(days.first().value(u"kinds"));
    // QJsonObject keeps its keys sorted, so the order of the reply has to come from kindOrder.
    for (const QString& kind : inOrderOf(kinds.keys(), kindOrder)) {
        const QString key = usageGroup(kind);
        const QJsonObject v = asMap(kinds.value(kind));
        qsizetype at = 0;
        // Looks for the group among those already met and appends it if absent, which keeps the
        // order of first mention. Three kinds falling into groups X, Y, X with 2, 1 and 3 runs
        // give X with 5, then Y with 1.
        while (at < groups.size() && groups[at].first != key)
            ++at;
        if (at == groups.size())
            groups.append({ key, Group() });
        Group& g = groups[at].second;
        g.runs += number(v.value(u"runs"));
        g.input += number(v.value(u"input"));
        g.output += number(v.value(u"output"));
    }
    return groups;
}

} // namespace

LimitsCard::LimitsCard(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("limitsCard"));
    auto* body = new QWidget;
    m_list = new QVBoxLayout(body);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(AppSpace::sm);
    m_card = new GlassCard({ .child = body });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_card);
    // Draws the card before there is a reply: m_usage is empty, so the text for no limits stands
    // where the rows will come.
    render();
}

void LimitsCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading waits for the first showing and happens once. The flag is set before load() starts,
    // so hiding and showing the card again sends no new requests.
    if (m_started)
        return;
    m_started = true;
    detach(load(), "limit card");
}

void LimitsCard::changeEvent(QEvent* event)
{
    // The texts are fetched anew through t() and the stored replies are drawn again, with no
    // request.
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

QCoro::Task<void> LimitsCard::load()
{
    QPointer<LimitsCard> self(this);
    try {
        // Today's rows follow the order of the reply's kinds, which the parsed map does not keep.
        auto body = std::make_shared<QByteArray>();
        ApiGetOptions options;
        // The callback shares ownership of the buffer, so it stays valid for as long as either
        // side holds it.
        options.onBody = [body](const QByteArray& text) { *body = text; };
        const QJsonObject usage = co_await Api::instance().get(kUsagePath, std::move(options));
        if (!self)
            co_return;
        self->m_usage = usage;
        // Emptied first, so a reply without a usable day does not keep the order of an earlier
        // one.
        self->m_kindOrder.clear();
        const QJsonArray days = usage.value(u"days").toArray();
        // Takes the order from the first entry that is an object, at its index in the raw array:
        // for a null followed by a day, i is 1 and the path is days, 1, kinds.
        for (qsizetype i = 0; i < days.size(); ++i) {
            if (days.at(i).isObject()) {
                self->m_kindOrder
                    = jsonKeysInOrder(*body, { QStringLiteral("days"), QString::number(i), QStringLiteral("kinds") });
                break;
            }
        }
        // Drawn now, so the limits do not wait for the analytics.
        self->render();
    } catch (...) {
        // A failure leaves the earlier usage in place and goes on to the analytics; only a deleted
        // card ends the work here.
        if (!self)
            co_return;
    }
    // Has its own try, so a failure here leaves the usage just drawn, and any earlier forecast, as
    // they are.
    try {
        const QJsonObject analytics = co_await Api::instance().get(kAnalyticsPath);
        if (!self)
            co_return;
        self->m_analytics = analytics;
        self->render();
    } catch (...) {
    }
}

QCoro::Task<void> LimitsCard::switchModel()
{
    QPointer<LimitsCard> self(this);
    // Read before the first wait, while m_usage still holds the reply that the tapped hint was
    // drawn from. The code week_low_service changes the service_model preference; any other code
    // changes model.
    const QJsonObject hint = asMap(m_usage.value_or(QJsonObject()).value(u"hint"));
    const QString key = hint.value(u"code") == QJsonValue(QStringLiteral("week_low_service"))
        ? QStringLiteral("service_model")
        : QStringLiteral("model");
    const QJsonValue model(str(hint.value(u"model")));
    try {
        co_await AppPrefs::instance().set(key, model);
    } catch (...) {
        // When the preference could not be stored there is no reload, and the hint keeps its
        // button for another try.
        co_return;
    }
    // Loads again so that the limits and the hint are those reported after the change.
    if (self)
        co_await self->load();
}

void LimitsCard::render()
{
    // Rows are not updated in place, so the list has to be emptied or each call would add a second
    // set.
    clearLayout(m_list);
    const auto texts = t();
    const QDateTime now = QDateTime::currentDateTime();
    const QJsonObject usage = m_usage.value_or(QJsonObject());

    auto* title = text(texts->limitsTitle(), 15, QFont::DemiBold, {}, QStringLiteral("limitsTitle"));
    title->setHeading(true);
    m_list->addWidget(title);

    const QJsonObject limits = asMap(usage.value(u"limits"));
    // A missing key and an explicit null both count as absent. The text for no limits needs both
    // windows absent; with one present both rows are drawn, the other from an empty value.
    const auto present = [&limits](const char* key) {
        const QJsonValue v = limits.value(QLatin1StringView(key));
        return !v.isUndefined() && !v.isNull();
    };
    if (!present("primary") && !present("secondary")) {
        auto* none = text(texts->limitsNone(Persona::instance().nameIn(QStringLiteral("gen"))), 13, QFont::Normal,
            &AppTokens::muted, QStringLiteral("limitsNone"));
        none->setWrap(true);
        m_list->addWidget(none);
    } else {
        m_list->addWidget(windowRow(QStringLiteral("limitsFive"), texts->limitsFiveHours(), limits.value(u"primary")));
        m_list->addWidget(windowRow(QStringLiteral("limitsWeek"), texts->usageWeek(), limits.value(u"secondary")));
    }

    const QJsonValue hint = usage.value(u"hint");
    if (hint.isObject())
        m_list->addWidget(hintRow(hint.toObject()));

    const QList<QJsonObject> days = mapsOf(usage.value(u"days"));
    const QList<std::pair<QString, Group>> groups = todayGroups(days, m_kindOrder);
    // The heading comes only with groups, so a day without use leaves no bare title.
    if (!groups.isEmpty()) {
        m_list->addWidget(text(texts->limitsToday(), 14, QFont::DemiBold, {}, QStringLiteral("limitsToday")));
        for (const auto& [key, group] : groups) {
            auto* label
                = text(usageKindLabel(key) + QStringLiteral(" · ") + usageNumber(group.runs, 0) + QStringLiteral("×"),
                    14, QFont::Normal, {}, QStringLiteral("groupLabel"));
            auto* tokens = text(texts->limitsTokens(usageThousands(group.input + group.output)), 13, QFont::Normal,
                &AppTokens::muted, QStringLiteral("groupTokens"));
            QWidget* row = ends(label, tokens);
            row->setObjectName(QStringLiteral("group-") + key);
            m_list->addWidget(row);
        }
    }

    // Kept apart from the total: a week whose kinds add up to 0 tokens still gets its line, while
    // a week without kinds gets none.
    bool anyKind = false;
    double total = 0;
    for (const QJsonObject& day : days) {
        const QJsonObject kinds = asMap(day.value(u"kinds"));
        for (auto it = kinds.begin(); it != kinds.end(); ++it) {
            anyKind = true;
            const QJsonObject v = asMap(it.value());
            total += number(v.value(u"input")) + number(v.value(u"output"));
        }
    }
    if (anyKind)
        m_list->addWidget(
            text(texts->limitsWeekTotal() + QStringLiteral(": ") + texts->limitsTokens(usageThousands(total)), 13,
                QFont::Normal, &AppTokens::muted, QStringLiteral("limitsWeekTotal")));

    // Undefined until the analytics reply is in. The line is added only when usageForecast returns
    // a text.
    const QJsonValue week = m_analytics.value_or(QJsonObject()).value(u"week");
    if (const std::optional<QString> forecast = usageForecast(week, now)) {
        auto* line = text(*forecast, 13, QFont::Medium, {}, QStringLiteral("limitsForecast"));
        line->setWrap(true);
        m_list->addWidget(line);
    }

    QPointer<LimitsCard> self(this);
    auto* open = new QWidget;
    open->setObjectName(QStringLiteral("usageOpen"));
    auto* openRow = new QHBoxLayout(open);
    openRow->setContentsMargins(0, AppSpace::xs, 0, 0);
    openRow->setSpacing(AppSpace::xs);
    openRow->addWidget(new IconView(kInsights, 18, &AppTokens::ink), 0, Qt::AlignVCenter);
    auto* link = new TextLink({ .label = texts->usageOpen(), .onTap = [self] {
                                   if (self)
                                       self->openUsage();
                               } });
    link->setObjectName(QStringLiteral("usageOpenLink"));
    openRow->addWidget(link, 0, Qt::AlignVCenter);
    openRow->addStretch(1);
    m_list->addWidget(open);

    auto* advice = text(texts->limitsAdvice(), 12, QFont::Normal, &AppTokens::muted, QStringLiteral("limitsAdvice"));
    advice->setWrap(true);
    m_list->addWidget(advice);
}

QWidget* LimitsCard::windowRow(const QString& name, const QString& title, const QJsonValue& window)
{
    const auto texts = t();
    const QJsonObject w = asMap(window);
    const std::optional<int> left = percentLeft(w.value(u"used_percent"));
    const QJsonValue resets = w.value(u"resets_at");
    // Without a numeric reset time a dash fills its place in the status text.
    const QString reset
        = resets.isDouble() ? usageResetText(resets.toDouble(), QDateTime::currentDateTime()) : QStringLiteral("—");
    auto* label = text(title, 14, QFont::Medium, {}, QStringLiteral("windowName"));
    label->setMaxLines(1);
    auto* status = text(left ? texts->limitsLeft(QString::number(*left), reset) : texts->limitsUnknown(), 13,
        QFont::Normal, &AppTokens::muted, QStringLiteral("windowStatus"));
    status->setAlignment(Qt::AlignRight);
    // The bar shows what is left, not what is used: 15 percent left fills 0.15 of it in amber, 20
    // fills 0.2 in teal. An unknown share gives an empty teal bar.
    auto* bar = new Bar({ .value = left ? *left / 100.0 : 0.0,
        .color = !left || *left >= 20 ? ColorRef(Hue::teal) : ColorRef(Hue::amber),
        .height = 6 });
    bar->setObjectName(QStringLiteral("windowBar"));

    auto* row = new QWidget;
    row->setObjectName(name);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);
    column->addWidget(ends(label, status));
    column->addWidget(bar);
    return row;
}

QWidget* LimitsCard::hintRow(const QJsonObject& hint)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("limitsHint"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, AppSpace::xs, 0, AppSpace::xs);
    line->setSpacing(AppSpace::sm);
    line->addWidget(new IconView(kLightBulb, 18, Hue::amber), 0, Qt::AlignTop);
    auto* words = text(limitsHintText(hint), 13, QFont::Normal, {}, QStringLiteral("hintText"));
    words->setWrap(true);
    line->addWidget(words, 1);
    // The button needs a model name, since switchModel() stores that very string; a hint without
    // one is text only.
    if (!str(hint.value(u"model")).isEmpty()) {
        QPointer<LimitsCard> self(this);
        auto* button = new TextLink({ .label = t()->limitsSwitch(), .onTap = [self] {
                                         if (self)
                                             detach(self->switchModel(), "model switch");
                                     } });
        button->setObjectName(QStringLiteral("hintSwitch"));
        line->addWidget(button, 0, Qt::AlignVCenter);
    }
    return row;
}

void LimitsCard::openUsage()
{
    auto* page = new UsageScreen;
    // Looks for a navigator around the card and, if there is one, pushes the page onto it.
    if (PageNavigator* navigator = PageNavigator::of(this)) {
        navigator->push(page);
        return;
    }
    // Outside a navigator (a test, a lone card) the page shows on its own.
    page->setAttribute(Qt::WA_DeleteOnClose);
    // The page has no parent here, so the attribute set above is what deletes it when its window
    // closes.
    page->show();
}
