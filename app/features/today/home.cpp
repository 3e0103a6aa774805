#include "features/today/home.h"

#include "api.h"
#include "base/async.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/one_shot.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "date_format.h"
#include "features/celebrate/celebrations.h"
#include "features/celebrate/watcher_nudge.h"
#include "features/study/study_preview.h"
#include "features/today/card_grid.h"
#include "features/today/day_status.h"
#include "features/today/home_seen.h"
#include "features/today/home_tiles.h"
#include "features/today/insight_card.h"
#include "features/today/morning_task.h"
#include "features/today/turning_chevron.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/caps.h"
#include "screens/health_block.h"
#include "screens/telegram.h"
#include "screens/week.h"
#include "screens/week_decision_card.h"
#include "screens/week_plan_card.h"
#include "sovel_session.h"
#include "ui/desktop_settings.h"
#include "ui/frame_mark.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/scroll_memory.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <memory>

namespace {

// Keeps the page where it was left while its content is shorter for a while (the steps of a load, a
// part built again): clamped by a shorter page, the bar goes back once the page is long enough again.
// Any other move, the user's or the shell's, becomes the place.
void keepPlace(QScrollBar* bar)
{
    auto place = std::make_shared<int>(bar->value());
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [bar, place](int value) {
        if (value == bar->maximum() && *place > value)
            return;
        *place = value;
    });
    // Heard before the bar bounds its value to the new range.
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, place](int, int maximum) {
        if (bar->value() < *place)
            bar->setValue(std::min(*place, maximum));
    });
}

HomeScreen::Routes& routeTable()
{
    static HomeScreen::Routes routes;
    return routes;
}

// A secondary read: a failure is an absent reply, never an error of the page.
QCoro::Task<std::optional<QJsonObject>> soft(QCoro::Task<QJsonObject> read)
{
    try {
        QJsonObject reply = co_await std::move(read);
        co_return reply;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QJsonObject>> softProgress(bool enabled)
{
    if (!enabled)
        co_return std::nullopt;
    std::optional<QJsonObject> reply = co_await soft(Api::instance().progress());
    co_return reply;
}

// The insights worth showing today: not resolved, newest first. Any malformed part shows none.
QCoro::Task<QList<QJsonObject>> readInsights()
{
    QList<QJsonObject> kept;
    try {
        const QJsonObject reply = co_await Api::instance().insights();
        const QJsonValue list = reply.value(u"insights");
        if (!list.isUndefined() && !list.isNull()) {
            if (!list.isArray())
                co_return QList<QJsonObject> {};
            for (const QJsonValue& item : list.toArray()) {
                if (!item.isObject())
                    co_return QList<QJsonObject> {};
                if (str(item.toObject().value(u"status")) != u"resolved")
                    kept << item.toObject();
            }
        }
        std::stable_sort(kept.begin(), kept.end(),
            [](const QJsonObject& a, const QJsonObject& b) { return str(a.value(u"date")) > str(b.value(u"date")); });
        // Only what Today has not listed on an earlier day, and not hidden.
        QJsonArray listed;
        for (const QJsonObject& insight : kept)
            listed.append(insight);
        HomeSeen seen;
        const QJsonArray fresh = co_await seen.fresh(listed);
        kept.clear();
        for (const QJsonValue& insight : fresh)
            kept << insight.toObject();
    } catch (...) {
        kept.clear();
    }
    co_return kept;
}

// The read started ahead of the page, and what it brought.
struct ReadAhead {
    OneShot done;
    std::optional<QJsonObject> reply;
    std::optional<QDateTime> cachedAt;
    std::exception_ptr error;
    std::optional<QString> token;
    qint64 startedMs = 0;
};

std::shared_ptr<ReadAhead>& pendingReadAhead()
{
    static std::shared_ptr<ReadAhead> pending;
    return pending;
}

QCoro::Task<void> runReadAhead(std::shared_ptr<ReadAhead> read)
{
    try {
        std::function<void(const QDateTime&)> onCacheHit = [read](const QDateTime& at) { read->cachedAt = at; };
        read->reply = co_await Api::instance().home(onCacheHit, true);
    } catch (...) {
        read->error = std::current_exception();
    }
    read->done.fire();
}

// The read ahead, once, while it is fresh and was made for the session in force.
std::shared_ptr<ReadAhead> takeReadAhead()
{
    std::shared_ptr<ReadAhead> read = std::exchange(pendingReadAhead(), nullptr);
    constexpr qint64 kFreshMs = 60 * 1000;
    if (!read || read->token != SovelSession::instance().token() || appclock::nowMs() - read->startedMs > kFreshMs)
        return nullptr;
    return read;
}

} // namespace

void HomeScreen::readAhead()
{
    const std::optional<QString> token = SovelSession::instance().token();
    if (!token)
        return;
    auto read = std::make_shared<ReadAhead>();
    read->token = token;
    read->startedMs = appclock::nowMs();
    pendingReadAhead() = read;
    markStep("home-asked");
    detach(runReadAhead(read), "home read ahead");
}

bool HomeScreen::readAheadAnswered()
{
    return pendingReadAhead() && pendingReadAhead()->done.fired();
}

void HomeScreen::setRoutes(Routes routes)
{
    routeTable() = std::move(routes);
}

const HomeScreen::Routes& HomeScreen::routes()
{
    return routeTable();
}

HomeScreen::HomeScreen(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("homeScreen"));
    // Open as it was when the user last left the page in this shell.
    m_overviewOpen = storedOpen(this, QStringLiteral("home-day-overview"));
    m_chevronOpen = m_overviewOpen;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_trailing = new QWidget;
    m_trailing->setObjectName(QStringLiteral("headerTrailing"));
    auto* trailingLayout = new QHBoxLayout(m_trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);

    m_status = new DayStatus({});
    m_status->hide();
    m_morning = new MorningTaskStep(morningArgs(), this);
    m_morning->hide();
    m_after = new QWidget;
    m_after->setObjectName(QStringLiteral("homeAfterStatus"));
    m_afterLayout = new QVBoxLayout(m_after);
    m_afterLayout->setContentsMargins(0, AppSpace::xl, 0, 0);
    m_afterLayout->setSpacing(AppSpace::xl);
    // Kept across rebuilds: it asks the host once and remembers what it showed.
    if (Caps::setting(QStringLiteral("content_watcher")))
        m_nudge = new WatcherNudge(m_after);
    m_weekSlot = new QWidget(m_after);
    m_weekSlot->setObjectName(QStringLiteral("homeWeek"));
    auto* weekColumn = new QVBoxLayout(m_weekSlot);
    weekColumn->setContentsMargins(0, 0, 0, 0);
    weekColumn->setSpacing(AppSpace::xl);
    m_weekSlot->hide();
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("homeBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(AppSpace::xl);

    m_page = new SubPage({ .title = t()->workspaceToday(),
                             .subtitle = QString(),
                             .action = m_trailing,
                             .children = { m_body, m_status, m_after },
                             .onRefresh = [this] { return load(); } },
        this);
    // A tab has no bar above its list.
    if (auto* bar = m_page->findChild<QWidget*>(QStringLiteral("appBar")))
        bar->hide();
    column->addWidget(m_page);
    keepPlace(m_page->scrollArea()->verticalScrollBar());
    if (m_args.scrollController)
        m_args.scrollController->attach(m_page->scrollArea());

    Api& api = Api::instance();
    m_listeners << connect(&api, &Api::retriesChanged, this, [this] { detach(load()); });
    m_listeners << connect(&api, &Api::dataBumped, this, [this] { detach(load()); });
    // An answer given anywhere, the time screen included, replaces this copy of the week.
    m_listeners << connect(&weekAnswered(), &WeekAnswered::changed, this, [this](const QJsonObject& week) {
        m_week = week;
        if (m_home)
            updateWeek();
    });
    // A new zone only moves the times shown; the data stays.
    m_listeners << connect(&CalendarClock::instance(), &CalendarClock::changesChanged, this, [this] { render(); });
    // Larger desktop text can squeeze the header: the add-task button may need to lose its words.
    m_listeners << connect(&DesktopSettings::instance(), &DesktopSettings::changed, this, [this] { renderHeader(); });

    // A read made ahead that has already answered renders the day here, before the first frame.
    detach(load());
    if (!m_home && !m_error)
        render();
}

HomeScreen::~HomeScreen()
{
    for (const QMetaObject::Connection& listener : m_listeners)
        disconnect(listener);
}

QCoro::Task<void> HomeScreen::load()
{
    const int generation = ++m_loadGen;
    QPointer<HomeScreen> self(this);
    auto cachedAt = std::make_shared<std::optional<QDateTime>>();
    const std::shared_ptr<ReadAhead> ahead = takeReadAhead();
    try {
        QJsonObject reply;
        if (ahead) {
            const OneShot::Wait answered = ahead->done.wait();
            co_await answered;
            if (ahead->error)
                std::rethrow_exception(ahead->error);
            reply = *ahead->reply;
            *cachedAt = ahead->cachedAt;
        } else {
            std::function<void(const QDateTime&)> onCacheHit = [cachedAt](const QDateTime& at) { *cachedAt = at; };
            markStep("home-asked");
            reply = co_await Api::instance().home(onCacheHit);
        }
        markStep("home-answered");
        if (self && generation == m_loadGen) {
            const QJsonValue brief = reply.value(u"brief");
            m_brief = brief.isObject() ? brief.toObject() : QJsonObject {};
            m_loadedAt = cachedAt->value_or(QDateTime::currentDateTime());
            m_fromCache = cachedAt->has_value();
            m_home = reply;
            const QJsonValue week = reply.value(u"week");
            m_week = week.isObject() ? week.toObject() : QJsonObject {};
            m_error = nullptr;
            render();
            markFirstFrame(this, m_fromCache ? "home-copy" : "home");
        }

        const QList<QJsonObject> insights = co_await readInsights();
        if (!self || generation != m_loadGen)
            co_return;
        m_insights = insights;
        render();
        detach(Celebrations::play(this, Celebrations::itemsOf(reply.value(u"celebrations"))), "celebrations");

        const bool progressEnabled = reply.value(u"progress_enabled") != QJsonValue(false);
        auto growthRead = soft(Api::instance().growth());
        auto progressRead = softProgress(progressEnabled);
        auto healthRead = soft(Api::instance().health(0));
        auto lifeRead = soft(Api::instance().life());
        auto listsRead = soft(Api::instance().lists());
        TileData tiles;
        tiles.home = reply;
        tiles.growth = co_await std::move(growthRead);
        tiles.progress = co_await std::move(progressRead);
        tiles.health = co_await std::move(healthRead);
        tiles.life = co_await std::move(lifeRead);
        tiles.lists = co_await std::move(listsRead);
        if (!self || generation != m_loadGen)
            co_return;
        m_tiles = tiles;
        render();
    } catch (...) {
        if (self && generation == m_loadGen) {
            m_error = std::current_exception();
            render();
        }
    }
}

void HomeScreen::setOverviewOpen(bool open)
{
    if (open == m_overviewOpen)
        return;
    m_overviewOpen = open;
    storeOpen(this, QStringLiteral("home-day-overview"), open);
    render();
}

bool HomeScreen::eveningIsToday(const QJsonObject& home, const QDateTime& now)
{
    const QJsonObject evening = asMap(home.value(u"evening"));
    if (evening.isEmpty())
        return false;
    const QJsonObject projected = projectBrief(asMap(home.value(u"brief")), now);
    const QString date = projected.contains(u"date") ? str(projected.value(u"date")) : calendarDate(now);
    if (evening.contains(u"day"))
        return str(evening.value(u"day")) == date;
    return projected.value(u"projected") != QJsonValue(true);
}

QList<std::pair<QString, QString>> HomeScreen::listChoices(const std::optional<QJsonObject>& lists)
{
    QList<std::pair<QString, QString>> choices;
    if (!lists)
        return choices;
    for (const QJsonObject& list : mapsOf(lists->value(u"lists"))) {
        const QJsonValue id = list.value(u"id");
        if (!id.isString())
            continue;
        auto existing
            = std::find_if(choices.begin(), choices.end(), [&](const auto& c) { return c.first == id.toString(); });
        if (existing != choices.end())
            existing->second = str(list.value(u"title"));
        else
            choices.append({ id.toString(), str(list.value(u"title")) });
    }
    return choices;
}

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int sides = width() >= 560 ? 32 : 20;
    if (QLayout* list = m_page->scrollArea()->widget()->layout()) {
        QMargins margins = list->contentsMargins();
        if (margins.left() != sides)
            list->setContentsMargins(sides, margins.top(), sides, margins.bottom());
    }
    if ((width() >= 660) != m_wideTitle || (width() < 350) != bool(m_trailing->property("narrow").toBool()))
        renderHeader();
}

void HomeScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_statusBuiltFrom.reset();
        m_weekBuiltFrom.reset();
        render();
    }
    QWidget::changeEvent(event);
}

void HomeScreen::renderHeader()
{
    PageHeader* header = m_page->header();
    m_wideTitle = width() >= 660;
    const AppType type = tokens(this).styles();
    header->titleText()->setText(t()->workspaceToday());
    header->titleText()->setTextStyle(m_wideTitle ? type.dayTitle() : type.workspaceTitle());
    const QDate today = CalendarClock::instance().now().date();
    if (StyledText* subtitle = header->subtitleText())
        subtitle->setText(cap(formatDate(today, QStringLiteral("EEEE, d MMMM"))));

    // The add-task button, once there is a day to add to and somewhere to add it.
    // Icon-only on a narrow page, or once its 14 px label would grow past 20 px.
    const bool narrow = width() < 350 || 14 * DesktopSettings::instance().textScale() > 20;
    m_trailing->setProperty("narrow", narrow);
    qDeleteAll(m_trailing->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    if (!m_home || !routes().addTask)
        return;
    auto* button = new QToolButton(m_trailing);
    button->setObjectName(QStringLiteral("addTask"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(t()->taskAdd());
    button->setAccessibleName(t()->taskAdd());
    button->setText(narrow ? QStringLiteral("+") : QStringLiteral("+ ") + t()->taskAdd());
    button->setMinimumHeight(40);
    connect(button, &QToolButton::clicked, this, [this] { addTask(); });
    m_trailing->layout()->addWidget(button);
}

void HomeScreen::render()
{
    renderHeader();
    // The messenger card lives for one load, not one build: it is taken out before the rebuild.
    if (m_telegram)
        m_telegram->setParent(this);
    // Rebuilt each time; the day status is kept so its clock and open lists survive.
    clearLayout(m_bodyLayout);
    if (m_nudge)
        m_afterLayout->removeWidget(m_nudge);
    m_afterLayout->removeWidget(m_weekSlot);
    clearLayout(m_afterLayout);
    if (m_error) {
        // Shown above whatever an earlier load applied.
        auto* box = new ErrorBox(m_error, [this] { detach(load()); });
        box->setObjectName(QStringLiteral("homeError"));
        m_bodyLayout->addWidget(box);
    } else if (!m_home) {
        auto* loading = new Loading;
        loading->setObjectName(QStringLiteral("homeLoading"));
        m_bodyLayout->addWidget(loading);
    }
    m_body->setVisible(m_bodyLayout->count() > 0);
    if (!m_home) {
        m_status->hide();
        m_after->hide();
        return;
    }
    if (m_statusBuiltFrom && m_statusBuiltFrom->first == *m_home && m_statusBuiltFrom->second == m_morningKey)
        m_morning->setArgs(morningArgs()); // only its own inputs (the lists, the time of the data) moved
    else
        updateStatus();
    m_afterLayout->addWidget(overview());
    if (m_nudge)
        m_afterLayout->addWidget(m_nudge);
    // The week decision and plan cards come before the insights.
    m_afterLayout->addWidget(m_weekSlot);
    updateWeek();
    for (int i = 0; i < std::min<qsizetype>(2, m_insights.size()); ++i) {
        const QJsonObject insight = m_insights.at(i);
        m_afterLayout->addWidget(
            new InsightCard({ .insight = insight, .onHide = [this, insight] { hideInsight(insight); } }));
    }
    // Shown once they are built: each part shown inside a shown page lays the whole window out again.
    m_status->show();
    m_after->show();
    // Shown now rather than on the next turn of the event loop: until then they take no room, and the
    // page, shorter for that moment, would lose its place.
    for (QVBoxLayout* layout : { m_bodyLayout, m_afterLayout })
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* part = layout->itemAt(i)->widget();
                part && !(part->testAttribute(Qt::WA_WState_ExplicitShowHide) && part->isHidden()))
                part->show();
}

void HomeScreen::updateWeek()
{
    // The same reply on a later day may ask for no answer any more, or for another one.
    const std::pair<QJsonObject, QDate> from { m_week, weekToday() };
    if (m_weekBuiltFrom == from)
        return;
    m_weekBuiltFrom = from;
    const bool decide = weekNeedsAnswer(m_week);
    // Here only a plan that waits for its answer.
    const bool plan
        = WeekPlanCard::visible(m_week) && str(WeekPlanCard::planOf(m_week).value(u"status")) == u"proposed";
    auto* column = static_cast<QVBoxLayout*>(m_weekSlot->layout());
    const auto drop = [column](auto*& card) {
        if (!card)
            return;
        column->removeWidget(card);
        card->hide();
        card->deleteLater();
        card = nullptr;
    };
    const auto onChanged = guarded(this, [this](const QJsonObject& week) { _weekChanged(week); });
    if (decide) {
        if (m_decision) {
            m_decision->setWeek(m_week);
        } else {
            m_decision = new WeekDecisionCard(
                { .week = m_week, .onChanged = onChanged, .onOpenChat = m_args.onOpenChat }, m_weekSlot);
            column->insertWidget(0, m_decision);
        }
    } else {
        drop(m_decision);
    }
    if (plan) {
        if (m_plan) {
            m_plan->setWeek(m_week);
        } else {
            m_plan = new WeekPlanCard(
                { .week = m_week, .onChanged = onChanged, .onOpenChat = m_args.onOpenChat }, m_weekSlot);
            column->addWidget(m_plan);
        }
    } else {
        drop(m_plan);
    }
    m_weekSlot->setVisible(m_decision || m_plan);
}

void HomeScreen::reloadAfterChange()
{
    // A part changed something: it is drawn again from the reply even when the day came back the same.
    m_statusBuiltFrom.reset();
    detach(load());
}

void HomeScreen::_weekChanged(const QJsonObject& week)
{
    m_week = week;
    // A card's own answer: it draws again even when the week came back the same.
    m_weekBuiltFrom.reset();
    if (m_home)
        updateWeek();
}

void HomeScreen::hideInsight(const QJsonObject& insight)
{
    detach(HomeSeen().hide(insightKey(insight)), "insight hide");
    // That very insight goes, even when the store cannot keep it; the next one moves up.
    m_insights.removeOne(insight);
    render();
}

void HomeScreen::updateStatus()
{
    const QJsonObject& home = *m_home;
    const QJsonObject brief = asMap(home.value(u"brief"));
    const QJsonObject evening = asMap(home.value(u"evening"));
    DayStatus::Args status;
    status.brief = brief;
    status.evening = evening;
    if (brief.isEmpty())
        status.headline = str(asMap(home.value(u"dashboard")).value(u"headline"));
    status.totalMinutes = integerOf(asMap(home.value(u"screentime")).value(u"total_minutes"));
    status.morningKey = m_morningKey;
    status.onReload = guarded(this, [this] { reloadAfterChange(); });
    if (routes().planCalendar)
        status.onCalendar = [this] { routes().planCalendar(this); };
    status.planEditButton = routes().planEditButton;
    m_morning->setArgs(morningArgs());
    status.morningStep = m_morning;
    const bool closed = !asMap(evening.value(u"closed")).isEmpty();
    const bool eveningOpens = bool(routes().eveningReview);
    auto* moon = new KevaIcon({ .glyph = KevaGlyph::moon, .color = &AppTokens::muted, .size = 18 });
    status.eveningRow = new NavRow({ .label = closed ? t()->eveningAdd() : t()->homeCloseDay(),
        .leading = moon,
        .onTap = eveningOpens ? std::function<void()>([this] { detach(openEvening()); }) : std::function<void()>() });
    status.eveningRow->setObjectName(QStringLiteral("eveningRow"));
    auto* clock = new KevaIcon({ .glyph = KevaGlyph::time, .color = &AppTokens::muted, .size = 18 });
    status.weekRow = new NavRow({ .label = t()->timeWeekReview(),
        .leading = clock,
        .onTap = routes().weekReview ? std::function<void()>([this] { routes().weekReview(this); })
                                     : std::function<void()>() });
    status.weekRow->setObjectName(QStringLiteral("weekRow"));
    m_status->setArgs(std::move(status));
    m_statusBuiltFrom = std::pair { home, m_morningKey };
}

MorningTaskStep::Args HomeScreen::morningArgs()
{
    return { .brief = m_brief,
        .dataAt = m_loadedAt,
        .cached = m_fromCache,
        .activeTab = m_args.activeTab,
        .lists = m_tiles.lists,
        .onReload = guarded(this, [this] { reloadAfterChange(); }),
        .onChosen = guarded(this, [this](std::optional<QString> key) {
            // Only a different task changes what the day status lists.
            if (key == m_morningKey)
                return;
            m_morningKey = key;
            if (m_home)
                updateStatus();
        }) };
}

QCoro::Task<void> HomeScreen::openEvening()
{
    if (!m_home || !routes().eveningReview)
        co_return;
    QPointer<HomeScreen> self(this);
    std::optional<QJsonObject> evening;
    if (eveningIsToday(*m_home, CalendarClock::instance().now()))
        evening = asMap(m_home->value(u"evening"));
    auto review = routes().eveningReview;
    const bool saved = co_await review(this, evening);
    if (saved && self)
        co_await load();
}

QWidget* HomeScreen::overview()
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("overview"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::md);

    auto* toggle = new TapSurface(block);
    toggle->setObjectName(QStringLiteral("overviewToggle"));
    toggle->setMinimumHeight(44);
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 0, 0, 0);
    const AppType type = tokens(this).styles();
    auto* title = new StyledText(t()->workspaceMoreToday(), type.section(), toggle);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title, 1, Qt::AlignVCenter);
    // Made anew with each build: it starts where the last one stood and turns to the current state.
    auto* chevron = new TurningChevron(m_chevronOpen, toggle);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    chevron->turnTo(m_overviewOpen);
    m_chevronOpen = m_overviewOpen;
    toggle->setOnTap([this] { setOverviewOpen(!m_overviewOpen); });
    toggle->setCheckable(true);
    toggle->setChecked(m_overviewOpen);
    toggle->setAccessibleName(t()->workspaceMoreToday());
    column->addWidget(toggle);
    if (!m_overviewOpen)
        return block;
    column->addWidget(new HomeTiles(
        { .data = m_tiles, .progressEnabled = m_home->value(u"progress_enabled") != QJsonValue(false) }, block));
    if (QWidget* health = healthSection())
        column->addWidget(health);
    column->addWidget(pickedSection());
    column->addWidget(studySection());
    // Made anew for every load, so each load reads the digest again.
    if (!m_telegram || m_telegramGen != m_loadGen) {
        delete m_telegram;
        m_telegram = new TelegramCard({ .compact = true });
        m_telegramGen = m_loadGen;
    }
    column->addWidget(m_telegram);
    m_telegram->setVisible(m_telegram->layout()->count() > 0);
    return block;
}

QJsonObject HomeScreen::cardBlocks() const
{
    // The tiles' own health read is fresher than the reply's block, when it came with this reply.
    QJsonObject blocks = asMap(m_home->value(u"blocks"));
    if (m_tiles.home == *m_home && m_tiles.health)
        blocks.insert(QStringLiteral("health"), *m_tiles.health);
    return blocks;
}

QWidget* HomeScreen::healthSection()
{
    const QJsonValue health = cardBlocks().value(u"health");
    if (!health.isObject() || !hasWeekIntakeHistory(mapsOf(health.toObject().value(u"days"))))
        return nullptr;
    for (const QJsonObject& card : mapsOf(asMap(m_home->value(u"dashboard")).value(u"cards")))
        if (card.value(u"type") == QJsonValue(QStringLiteral("health")))
            return nullptr;
    // The block's own replies stand until the home screen has different health data to give it.
    if (health.toObject() != m_healthGiven) {
        m_healthGiven = health.toObject();
        m_healthShown = m_healthGiven;
    }
    auto* block = new HealthBlock({}, m_healthShown);
    connect(block, &HealthBlock::dataReplaced, this, [this](const QJsonObject& data) { m_healthShown = data; });
    return block;
}

QWidget* HomeScreen::pickedSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("picked"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    const Persona& persona = Persona::instance();
    column->addWidget(new SectionTitle({ .title = t()->homePicked(persona.g(), persona.name().toUpper()) }, section));
    const QList<QJsonObject> cards = mapsOf(asMap(m_home->value(u"dashboard")).value(u"cards"));
    if (cards.isEmpty()) {
        auto* ask = new QPushButton(t()->homeEmptyAction());
        ask->setObjectName(QStringLiteral("homeEmptyAction"));
        ask->setCursor(Qt::PointingHandCursor);
        connect(ask, &QPushButton::clicked, this, [this] {
            if (m_args.onOpenChat)
                m_args.onOpenChat(t()->homeEmptyPrompt());
        });
        auto* empty = new EmptyState({ .icon = MaterialIcon { 0xe871 }, // dashboard_customize
                                         .title = t()->homeEmptyTitle(),
                                         .text = t()->homeEmptyText(persona.g(), persona.name()),
                                         .action = ask },
            section);
        empty->setObjectName(QStringLiteral("homeEmpty"));
        column->addWidget(empty);
    } else
        column->addWidget(new CardGrid({ .cards = cards, .blocks = cardBlocks() }, section));
    return section;
}

QWidget* HomeScreen::studySection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("homeStudy"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    column->addWidget(new SectionTitle({ .title = t()->homeStudy() }, section));
    column->addWidget(new StudyPreview(asMap(m_home->value(u"study")), asMap(m_home->value(u"brief"))));
    return section;
}

void HomeScreen::addTask()
{
    if (routes().addTask)
        routes().addTask(this, listChoices(m_tiles.lists));
}
