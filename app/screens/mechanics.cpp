/*
 * Builds the page's column from two inputs: the shared settings held by AppPrefs and the last
 * usage reply kept in m_usage. Settings changes, a language change, a finished usage read and both
 * ends of a save lead to rebuild(), which draws a whole new column instead of patching rows. The
 * constructor draws once, then starts both reads, so the column fills in as they arrive. While
 * save() runs, m_saving holds off a second write, and the coroutines watch the page through a
 * QPointer because it may be destroyed while they wait.
 */
#include "screens/mechanics.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "base/json_order.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QEvent>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

Q_LOGGING_CATEGORY(lcMechanics, "dorvo.mechanics")

namespace {

const QString kSection = QStringLiteral("mechanics");
// Serves both as the key of the switch's value in the current settings and as the mark by which
// rebuild() knows its registry entry.
const QString kEconomy = QStringLiteral("ai_economy");

StyledText* line(const QString& text, qreal px, ColorRef color, const QString& name = {})
{
    auto* view = new StyledText(text, textStyle(px, QFont::Normal, px * 1.4));
    view->setColor(color);
    view->setWrap(true);
    if (!name.isEmpty())
        view->setObjectName(name);
    return view;
}

// The whole part of a figure; missing or not a number counts as 0.
qint64 whole(const QJsonValue& value)
{
    return integerOf(value).value_or(0);
}

// Gives an empty list both before the settings document is there and when its registry has nothing
// for this section; rebuild() shows the loading mark in either case.
QList<QJsonObject> mechanicsEntries()
{
    QList<QJsonObject> entries;
    const std::optional<QJsonObject>& state = AppPrefs::instance().state();
    if (!state)
        return entries;
    for (const QJsonObject& entry : mapsOf(state->value(u"registry")))
        if (str(entry.value(u"section")) == kSection)
            entries << entry;
    return entries;
}

} // namespace

// The larger unit is tried first and each rounds for itself: 1234567 gives "1.2 M", and 1500 gives
// "2 k" because llround takes halves away from zero. Below 1000 the number is printed in full.
QString shortTokens(qint64 n)
{
    if (n >= 1000000)
        return QString::number(double(n) / 1e6, 'f', 1) + QStringLiteral(" M");
    if (n >= 1000)
        return QString::number(std::llround(double(n) / 1000)) + QStringLiteral(" k");
    return QString::number(n);
}

MechanicsScreen::MechanicsScreen(QWidget* parent)
    : SubPage({ .title = t()->mechanicsTitle(),
                  .subtitle = t()->mechanicsSubtitle(),
                  .onRefresh = [this] { return refresh(); } },
        parent)
{
    setObjectName(QStringLiteral("mechanicsScreen"));
    auto* holder = new QWidget;
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(0, 0, 0, 0);
    addChild(holder);
    rebuild();
    // Connected before load() starts, so a change that load() announces reaches this page.
    connect(&AppPrefs::instance(), &AppPrefs::stateChanged, this, &MechanicsScreen::rebuild);
    // The two reads run side by side and may finish in either order, since rebuild() draws from
    // whatever has arrived by then.
    detach(AppPrefs::instance().load(), "settings load");
    detach(loadUsage(), "mechanics usage");
}

void MechanicsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The header is not part of the rebuilt column, so its texts are replaced by hand;
        // rebuild() then renews the rest in the new language.
        header()->titleText()->setText(t()->mechanicsTitle());
        if (header()->subtitleText())
            header()->subtitleText()->setText(t()->mechanicsSubtitle());
        rebuild();
    }
    SubPage::changeEvent(event);
}

// Reads one after the other, so the returned task ends only when both are done. The page is
// checked in between, as it may be closed during the first wait.
QCoro::Task<void> MechanicsScreen::refresh()
{
    QPointer<MechanicsScreen> self(this);
    co_await AppPrefs::instance().load();
    if (self)
        co_await self->loadUsage();
}

QCoro::Task<void> MechanicsScreen::loadUsage()
{
    QPointer<MechanicsScreen> self(this);
    try {
        // The lines of other spending follow the reply's order, which the parsed map does not keep.
        auto order = std::make_shared<QStringList>();
        // The callback and this coroutine share ownership of the list, so writing to it stays
        // valid whichever of them is gone first.
        std::function<void(const QByteArray&)> onBody
            = [order](const QByteArray& body) { *order = jsonKeysInOrder(body, { QStringLiteral("usage") }); };
        const QJsonObject reply = co_await Api::instance().mechanics(std::move(onBody));
        if (!self)
            co_return;
        self->m_usage = asMap(reply.value(u"usage"));
        // QJsonObject hands out its keys sorted, so they are rearranged by the order noted from
        // the raw body. m_usage has to be assigned first, because its keys are read here.
        self->m_usageOrder = inOrderOf(self->m_usage->keys(), *order);
        self->rebuild();
    } catch (...) {
        qCDebug(lcMechanics) << "spending not read";
    }
}

// The arguments are taken by value so that the coroutine keeps its own copies through the wait,
// although the row that started it is replaced by the first rebuild().
QCoro::Task<void> MechanicsScreen::save(QString key, QJsonValue value)
{
    QPointer<MechanicsScreen> self(this);
    // Set before the rebuild, because rows built while it is true get no change handler. For the
    // same reason it is cleared before the last rebuild below; otherwise the switches would stay
    // without one.
    m_saving = true;
    rebuild();
    bool saved = false;
    try {
        co_await AppPrefs::instance().set(key, value);
        saved = true;
    } catch (...) {
        qCDebug(lcMechanics) << "switch not saved:" << key;
    }
    if (!self)
        co_return;
    if (!saved)
        toast(self, t()->notSavedOffline());
    self->m_saving = false;
    self->rebuild();
}

// Without runs the text is the idle one, which also covers a key the reply lacks and spending not
// read yet. Runs with tokens show both counts; runs without tokens show time in minutes instead,
// rounded up, so 61 seconds read as 2.
QString MechanicsScreen::spent(const QString& key) const
{
    const auto texts = t();
    const QJsonObject figures = m_usage ? asMap(m_usage->value(key)) : QJsonObject();
    const qint64 runs = whole(figures.value(u"runs"));
    if (runs == 0)
        return texts->mechanicsIdle();
    const qint64 tokens = whole(figures.value(u"tokens"));
    if (tokens > 0)
        return texts->mechanicsSpent(QString::number(runs), shortTokens(tokens));
    const QJsonValue seconds = figures.value(u"seconds");
    // Anything but a finite number counts as 0 seconds, since converting an infinite value to an
    // integer is undefined.
    const double secs = seconds.isDouble() && std::isfinite(seconds.toDouble()) ? seconds.toDouble() : 0;
    return texts->mechanicsSpentTime(QString::number(runs), QString::number(qint64(std::ceil(secs / 60))));
}

void MechanicsScreen::rebuild()
{
    const auto texts = t();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("mechanicsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::md);
    column->addSpacing(12);

    const QJsonObject current = AppPrefs::instance().current();
    // Only a JSON true counts as on; a missing key, a 1 or a text "true" reads as off. The
    // switches below follow the same rule.
    const bool economy = current.value(kEconomy) == QJsonValue(true);
    const QList<QJsonObject> entries = mechanicsEntries();
    if (entries.isEmpty()) {
        auto* loading = new Loading;
        loading->setObjectName(QStringLiteral("mechanicsLoading"));
        column->addWidget(loading);
    }
    QPointer<MechanicsScreen> self(this);
    // Collects the key of each switch, so that the list of other spending can leave them out.
    QStringList keys;
    for (const QJsonObject& entry : entries) {
        const QString key = str(entry.value(u"key"));
        keys << key;
        ToggleRow::Args args { .title = str(entry.value(u"title")),
            .subtitle = str(entry.value(u"hint")),
            .value = current.value(key) == QJsonValue(true) };
        if (!m_saving)
            args.onChanged = [self, key](bool on) {
                // The flag is tested again when the switch is used, since this row may have been
                // built before a save began.
                if (self && !self->m_saving)
                    detach(self->save(key, on), "mechanics switch");
            };
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(AppSpace::xs);
        auto* toggle = new ToggleRow(std::move(args));
        toggle->setObjectName(QStringLiteral("toggle"));
        rows->addWidget(toggle);
        // Only entries flagged as a mechanic carry a spending line. It turns from violet to muted
        // while the economy switch is on.
        if (entry.value(u"mechanic") == QJsonValue(true))
            rows->addWidget(line(spent(key), 13, economy ? ColorRef(&AppTokens::muted) : ColorRef(Hue::violet),
                QStringLiteral("spent")));
        const bool tinted = key == kEconomy && economy;
        auto* card = new GlassCard({ .child = body, .tint = tinted ? ColorRef(Hue::amber) : ColorRef() });
        card->setObjectName(QStringLiteral("mechanic-") + key);
        column->addWidget(card);
        if (key == kEconomy && economy)
            column->addWidget(line(texts->mechanicsEconomyOn(), 13, Hue::amber, QStringLiteral("economyNote")));
    }

    // This part is missing until a usage read has succeeded once; later failures leave m_usage
    // alone, so it then stays.
    if (m_usage) {
        auto* caption = new SectionTitle({ .title = texts->mechanicsOther() });
        caption->setObjectName(QStringLiteral("otherCaption"));
        column->addWidget(caption);
        // These three lines come first and in this order even if the reply lacks them, in which
        // case spent() gives the idle text.
        QList<std::pair<QString, QString>> lines { { QStringLiteral("chat"), texts->mechanicsUsageChat() },
            { QStringLiteral("growth"), texts->mechanicsUsageGrowth() },
            { QStringLiteral("alarm"), texts->mechanicsUsageAlarm() } };
        for (const QString& key : m_usageOrder) {
            // Skips what has a switch above or a fixed line here, so no such key is listed twice.
            // A key without a text of its own is shown as it is.
            if (keys.contains(key) || key == u"chat" || key == u"growth" || key == u"alarm")
                continue;
            lines.append({ key, key == u"service" ? texts->mechanicsUsageService() : key });
        }
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("otherSpending"));
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(AppSpace::sm);
        for (const auto& [key, label] : lines) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("other-") + key);
            auto* pair = new QHBoxLayout(row);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->setSpacing(AppSpace::md);
            auto* name = new StyledText(label, textStyle(14, QFont::Normal, 20));
            name->setObjectName(QStringLiteral("label"));
            pair->addWidget(name, 1);
            auto* value = line(spent(key), 13, &AppTokens::muted, QStringLiteral("spent"));
            value->setWrap(false);
            value->setAlignment(Qt::AlignRight);
            pair->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
            rows->addWidget(row);
        }
        column->addWidget(new GlassCard({ .child = body }));
    }
    column->addWidget(line(texts->mechanicsNote(), 13, &AppTokens::muted, QStringLiteral("mechanicsNote")));

    // Only the finished column is handed over, together with the old one and the layout that holds
    // them.
    m_swap.swap(m_content, content, m_holder);
}
