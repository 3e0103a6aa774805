/*
 * Shows the journal as today's list of blocks or as a period of several days, with a period picker
 * and an optional focus card above it. Loading starts five server reads together, has the minutes
 * counted away from the interface thread and stores the results in one go; rendering then rebuilds
 * the body from the stored fields alone. Signals from the server interface, the clock and the
 * preferences lead back to one of these steps. A running reply number drops a result that was
 * overtaken while it was being counted. A request for a plan sets an item key, which the next
 * render turns into a row to scroll to.
 */
#include "features/journal/time.h"

#include "api.h"
#include "base/async.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "features/journal/time_period.h"
#include "features/journal/time_rows.h"
#include "features/journal/today_blocks.h"
#include "format.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "persona.h"
#include "prefs.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/scroll_memory.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QJsonArray>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <chrono>
#include <qcoro/qcorofuture.h>

namespace {

TimeScreen::Hooks& hookTable()
{
    static TimeScreen::Hooks hooks;
    return hooks;
}

constexpr int kJournalDays = 56;

// A companion read: any failure stands as an empty reply.
QCoro::Task<QJsonObject> optional(QCoro::Task<QJsonObject> read)
{
    // The read is a by-value parameter, so this coroutine's frame owns it until it ends. Since a
    // failure is swallowed here, awaiting the wrapped read in `load` does not send it to the error
    // path.
    try {
        QJsonObject reply = co_await std::move(read);
        co_return reply;
    } catch (...) {
        co_return QJsonObject {};
    }
}

// The objects of a reply's list; a value that is there but is no list makes the reply malformed.
QList<QJsonObject> listOf(const QJsonObject& reply, QStringView key)
{
    // Absent and null both mean an empty list. The error thrown for anything else but a list is
    // caught in `load`, so a malformed companion reply does fail the load, while a failed
    // companion read does not.
    const QJsonValue value = reply.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw ApiError(t()->serverError(502), 502);
    return mapsOf(value);
}

std::chrono::milliseconds g_focusReloadDelay = std::chrono::seconds(4);

TimeScreen::MinuteCount g_minuteCount;

// The worker captures its own implicitly shared copy of the list, so the caller may change or move
// its list without disturbing the count.
QFuture<std::optional<QHash<QString, DayMinutes>>> countMinutes(const QList<QJsonObject>& days)
{
    if (g_minuteCount)
        return g_minuteCount(days);
    // Thousands of days or blocks take the counter seconds: never on the interface thread.
    return QtConcurrent::run([days] { return journalDayMinutes(days); });
}

bool focusOn()
{
    // Only a JSON `true` turns focus on; a missing key, null or the number 1 leaves it off.
    return AppPrefs::instance().current().value(u"exp_focus") == QJsonValue(true);
}

QWidget* hairline()
{
    auto* line = new Panel({ .tint = {} });
    line->setObjectName(QStringLiteral("hairline"));
    line->setFixedHeight(1);
    return line;
}

QWidget* gap(int height)
{
    auto* space = new QWidget;
    space->setFixedHeight(height);
    return space;
}

QString planKeyOf(const QJsonObject& block)
{
    const QJsonValue key = asMap(block.value(u"plan_edit")).value(u"item_key");
    return key.isString() ? key.toString() : QString();
}

} // namespace

// Set the hooks before building a screen: the constructor decides once whether to make the
// calendar button and whether to listen for week answers. The other hooks are looked up each time
// they are needed.
void TimeScreen::setHooks(Hooks hooks)
{
    hookTable() = std::move(hooks);
}

const TimeScreen::Hooks& TimeScreen::hooks()
{
    return hookTable();
}

// In `m_tab` 0 means today and any other number is the length of a period in days, so week mode
// opens on 7.
TimeScreen::TimeScreen(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_tab(m_args.weekMode ? 7 : 0)
{
    setObjectName(QStringLiteral("timeScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    QWidget* trailing = nullptr;
    if (hooks().planCalendar) {
        auto* calendar = new QToolButton;
        calendar->setObjectName(QStringLiteral("planCalendar"));
        calendar->setAutoRaise(true);
        calendar->setCursor(Qt::PointingHandCursor);
        calendar->setToolTip(t()->planCalendarTitle());
        calendar->setAccessibleName(t()->planCalendarTitle());
        calendar->setIcon(QIcon(glyphAssetPath(KevaGlyph::calendar)));
        calendar->setIconSize(QSize(22, 22));
        connect(calendar, &QToolButton::clicked, this, [this] {
            if (hooks().planCalendar)
                hooks().planCalendar(this);
        });
        trailing = calendar;
    }

    m_focusSlot = new QWidget;
    m_focusSlot->setObjectName(QStringLiteral("focusSlot"));
    m_focusLayout = new QVBoxLayout(m_focusSlot);
    m_focusLayout->setContentsMargins(0, 0, 0, 0);
    m_picker = new PeriodPicker;
    m_picker->setSelected(m_tab);
    connect(m_picker, &PeriodPicker::chosen, this, [this](int days) { _choosePeriod(days); });
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("timeBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);

    m_page = new SubPage({ .title = t()->timeTitle(),
                             .subtitle = t()->timeSubtitle(),
                             .action = trailing,
                             .children = { m_focusSlot, m_picker, m_body },
                             .onRefresh = [this] { return load(); } },
        this);
    if (m_args.scrollController) {
        // A tab has no bar above its list.
        if (auto* bar = m_page->findChild<QWidget*>(QStringLiteral("appBar")))
            bar->hide();
        m_args.scrollController->attach(m_page->scrollArea());
    } else if (QLayout* list = m_page->scrollArea()->widget()->layout()) {
        list->setContentsMargins(AppSpace::tab);
    }
    column->addWidget(m_page);

    Api& api = Api::instance();
    m_listeners << connect(&api, &Api::retriesChanged, this, [this] { detach(load()); });
    m_listeners << connect(&api, &Api::dataBumped, this, [this] { detach(load()); });
    // A new zone moves every time and day label; the data stays.
    m_listeners << connect(&CalendarClock::instance(), &CalendarClock::changesChanged, this, [this] { render(); });
    m_listeners << connect(&planFocusRequest(), &RequestNotifier::changed, this, [this] { _planRequested(); });
    m_listeners << connect(&AppPrefs::instance(), &AppPrefs::stateChanged, this, [this] { renderFocusSlot(); });
    if (hooks().weekAnswered)
        m_listeners << hooks().weekAnswered(this, [this](const QJsonObject& week) { _weekAnswered(week); });

    renderFocusSlot();
    render();
    // The first render above shows the loading state, as no days are stored yet. A plan request
    // handled below finds no row to scroll to until this load ends, which is why `load` scrolls
    // again.
    detach(load());
    // A request made before the screen existed.
    _planRequested();
}

// QObject would cut these connections only in its own destructor, after this class's members are
// gone. Cutting them here keeps a late signal from reaching a half-destroyed screen.
TimeScreen::~TimeScreen()
{
    for (const QMetaObject::Connection& listener : m_listeners)
        disconnect(listener);
}

QCoro::Task<void> TimeScreen::load()
{
    // The screen can be destroyed while the coroutine is suspended, so `self` has to be tested
    // after an await before any member is touched.
    QPointer<TimeScreen> self(this);
    if (focusOn() && hooks().focusSync)
        hooks().focusSync();
    Api& api = Api::instance();
    // All five at once; only the journal can fail the load.
    auto journalRead = api.journal(kJournalDays);
    auto reviewsRead = optional(api.reviews());
    auto balanceRead = optional(api.balance());
    auto screenRead = optional(api.screentime());
    auto weekRead = optional(api.week());
    try {
        const QJsonObject journal = co_await std::move(journalRead);
        const QJsonObject reviews = co_await std::move(reviewsRead);
        const QJsonObject balance = co_await std::move(balanceRead);
        const QJsonObject screen = co_await std::move(screenRead);
        const QJsonObject week = co_await std::move(weekRead);
        if (!self)
            co_return;

        // The number is taken before the count starts. If one load takes 1 and another takes 2
        // while the first is still being counted, the first resumes, sees 1 against 2 and stores
        // nothing.
        const quint64 reply = ++m_replies;
        QList<QJsonObject> days = mapsOf(journal.value(u"days"));
        QList<QJsonObject> adjacent = mapsOf(journal.value(u"adjacent"));
        QList<QJsonObject> reviewList = listOf(reviews, u"reviews");
        QList<QJsonObject> screenDays = listOf(screen, u"days");
        std::optional<QHash<QString, DayMinutes>> minutes = co_await countMinutes(days);
        // Gone, or a later reply came in while this one was counted.
        if (!self || reply != m_replies)
            co_return;
        // The counter returns none instead of throwing, so the localised error is made here, back
        // on the interface thread, and goes to the `catch` below.
        if (!minutes)
            throw ApiError(t()->serverError(502), 502);

        // From here to the render there is no await, so the body never sees new days beside old
        // minute counts.
        m_adjacent = std::move(adjacent);
        m_days = std::move(days);
        m_dayMinutes = *std::move(minutes);
        m_reviews = std::move(reviewList);
        m_balance = balance;
        m_screenDays = std::move(screenDays);
        m_week = week;
        m_error = nullptr;
        render();
        if (m_focusItem)
            _scrollToPlanItem();
    } catch (...) {
        if (self) {
            // A failure takes a number too, so an earlier reply still being counted cannot come
            // back and clear the error. The stored days are kept and stay visible under the error
            // box.
            ++m_replies;
            m_error = std::current_exception();
            render();
        }
    }
}

void TimeScreen::_weekAnswered(const std::optional<QJsonObject>& week)
{
    if (!week)
        return;
    m_week = *week;
    render();
}

void TimeScreen::_planRequested()
{
    Request<QString>& request = planFocusRequest();
    if (!request.value())
        return;
    // The key is copied before the request is cleared. Should clearing notify this screen again,
    // the nested call finds no value and returns.
    const QString key = *request.value();
    request.setValue(std::nullopt);
    m_tab = 0;
    m_focusItem = key;
    render();
    _scrollToPlanItem();
}

void TimeScreen::_choosePeriod(int days)
{
    // Choosing the period already shown returns early and keeps the focused plan; moving to
    // another period drops it.
    if (days == m_tab)
        return;
    m_tab = days;
    m_focusItem.reset();
    render();
}

void TimeScreen::_scrollToPlanItem()
{
    QPointer<TimeScreen> self(this);
    // The scroll waits for the next turn of the event loop. By then the screen may be gone, or the
    // focused row missing because data has not arrived or the item is not in today's list.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_focusItem || !self->m_planRow)
            return;
        // The rows were just made: let the list lay them out before measuring.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Delivering the posted layout events can run other code, so both pointers are tested
        // again.
        if (!self || !self->m_planRow)
            return;
        QScrollArea* area = self->m_page->scrollArea();
        QScrollBar* bar = area->verticalScrollBar();
        const int top = self->m_planRow->mapTo(area->widget(), QPoint(0, 0)).y();
        // Puts the row's top at a fixed fraction of the view's height. Were that fraction 0.25, a
        // 600-pixel view and a row at 1000 would give 850; a row at 50 would give -100, which is
        // clamped to the bar's minimum.
        const int target = top - qRound(kPlanAlignment * area->viewport()->height());
        animateScrollBar(
            bar, std::clamp(target, bar->minimum(), bar->maximum()), std::chrono::milliseconds(kPlanScrollMs));
    });
}

void TimeScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The header got its texts as finished strings at construction, so they are replaced by
        // hand; the body gets its new language by being rebuilt.
        m_page->header()->titleText()->setText(t()->timeTitle());
        if (StyledText* subtitle = m_page->header()->subtitleText())
            subtitle->setText(t()->timeSubtitle());
        render();
    }
    QWidget::changeEvent(event);
}

void TimeScreen::setFocusReloadDelay(std::chrono::milliseconds delay)
{
    g_focusReloadDelay = delay;
}

void TimeScreen::setMinuteCountForTesting(MinuteCount count)
{
    // An empty function brings back counting on the thread pool.
    g_minuteCount = std::move(count);
}

void TimeScreen::renderFocusSlot()
{
    // A settings reload that leaves focus on keeps the card, and with it the answers being ticked.
    if (focusOn() && m_focusCard)
        return;
    clearLayout(m_focusLayout);
    m_focusCard = nullptr;
    QWidget* card = nullptr;
    if (focusOn() && hooks().focusCard) {
        QPointer<TimeScreen> self(this);
        // The card may call back after the screen has gone, hence the guarded pointer. The delayed
        // reload also uses the screen as its timer context, so destroying the screen cancels it.
        card = hooks().focusCard(this, [self] {
            if (!self)
                return;
            // The server files a delivered session a moment later.
            QTimer::singleShot(g_focusReloadDelay, self.data(), [self] {
                if (self)
                    detach(self->load());
            });
        });
    }
    if (card) {
        m_focusCard = card;
        m_focusLayout->addWidget(card);
        m_focusLayout->addWidget(gap(12));
    }
    m_focusSlot->setVisible(card != nullptr);
}

void TimeScreen::render()
{
    clearLayout(m_bodyLayout);
    // The old rows are on their way out; without this reset a pending scroll could measure a row
    // of the previous body.
    m_planRow = nullptr;
    m_picker->setSelected(m_tab);
    if (m_error) {
        m_bodyLayout->addWidget(gap(16));
        auto* box = new ErrorBox(m_error, [this] { detach(load()); });
        box->setObjectName(QStringLiteral("timeError"));
        m_bodyLayout->addWidget(box);
    }
    // Error and data do not exclude each other: after a failed reload the box stands above the
    // last good content. The loading state shows only while there is neither.
    if (!m_days && !m_error) {
        auto* loading = new Loading;
        loading->setObjectName(QStringLiteral("timeLoading"));
        m_bodyLayout->addWidget(loading);
    }
    if (m_days) {
        if (m_tab == 0)
            addToday(m_bodyLayout);
        else
            addPeriod(m_bodyLayout, m_tab);
    }
}

QList<QJsonObject> TimeScreen::todayBlocks(
    const QList<QJsonObject>& days, const QList<QJsonObject>& adjacent, const QDate& today)
{
    QList<QJsonObject> blocks;
    for (const TodayBlock& row : todayBlockTimes(days, adjacent, today))
        blocks << shownBlock(row);
    return blocks;
}

void TimeScreen::addToday(QVBoxLayout* list)
{
    // The clock is read once per render, so the day chosen and the block marked as running agree
    // even when midnight passes meanwhile.
    const QDateTime now = CalendarClock::instance().now();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const QDate today = now.date();
    // Ordered from their times alone; only the rows built are moved into the display zone.
    const QList<TodayBlock> rows = todayBlockTimes(*m_days, m_adjacent, today);
    QList<TodayBlock> timed;
    QList<TodayBlock> untimed;
    for (const TodayBlock& row : rows)
        (row.start ? timed : untimed) << row;

    if (!rows.isEmpty()) {
        // One sequence of titles, rows and dividers, built a slice at a time: a day of thousands of
        // blocks shows its first screen at once.
        enum class Kind { title, divider, row };
        struct Item {
            Kind kind;
            qsizetype block = -1; // into `timed`, or into `untimed` when !withTime
            bool withTime = false;
        };
        // Two timed blocks and one untimed give title, row, divider, row, title, row. If the
        // second timed block is the requested plan, three items stand before it and `focusAt` is
        // 3. Untimed rows are never an anchor.
        QList<Item> items;
        qsizetype focusAt = -1;
        auto addRows = [&](const QList<TodayBlock>& blocks, bool withTime) {
            items << Item { .kind = Kind::title, .withTime = withTime };
            for (qsizetype i = 0; i < blocks.size(); ++i) {
                if (i > 0)
                    items << Item { .kind = Kind::divider };
                // Item keys are unique among today's plans; should two rows share one, the first anchors.
                if (withTime && focusAt < 0 && m_focusItem && *m_focusItem == planKeyOf(blocks[i].block))
                    focusAt = items.size();
                items << Item { .kind = Kind::row, .block = i, .withTime = withTime };
            }
        };
        if (!timed.isEmpty())
            addRows(timed, true);
        if (!untimed.isEmpty())
            addRows(untimed, false);

        // The lists are captured by value because the column calls this again for later slices,
        // after `addToday` has returned and its locals are gone.
        auto make = [this, items, timed, untimed, nowMs, today, focusAt](qsizetype at) -> QWidget* {
            const Item& item = items.at(at);
            if (item.kind == Kind::title)
                return new SectionTitle({ .title = item.withTime ? t()->timeDayFeed() : t()->timeUntimed() });
            if (item.kind == Kind::divider)
                return hairline();
            const TodayBlock& shown = (item.withTime ? timed : untimed).at(item.block);
            // The start is included and the end is not: a block from 10:00 to 11:00 runs at 10:00
            // but no longer at 11:00. A block without an end is never marked as running.
            const bool running
                = item.withTime && shown.start && *shown.start <= nowMs && shown.end && *shown.end > nowMs;
            const QJsonObject block = shownBlock(shown);
            QWidget* edit = hooks().planEditButton ? hooks().planEditButton(this, block) : nullptr;
            auto* row = new BlockRow(
                { .block = block, .today = today, .now = running, .focused = at == focusAt, .editButton = edit });
            // Built with the first rows, before the screen looks for it.
            if (at == focusAt)
                m_planRow = row;
            return row;
        };
        // The row the screen scrolls to is there at once, with a screenful on either side so the scroll
        // settles where it should; the rows above it follow as the view nears them.
        const qsizetype startAt = focusAt < 0 ? 0 : qMax<qsizetype>(0, focusAt - SlicedColumn::kFirstRows);
        // Counts from `startAt` through the focused row and a further batch. Were `kFirstRows` 20,
        // a focus at 50 would start at 30 and build 41 items, 30 to 70; a focus at 5 would start
        // at 0 and build 26.
        const qsizetype firstRows
            = focusAt < 0 ? SlicedColumn::kFirstRows : focusAt - startAt + 1 + SlicedColumn::kFirstRows;
        auto* column = new SlicedColumn(items.size(), std::move(make), 0, nullptr, firstRows, startAt);
        // The focused row is held by a QPointer and nothing else keeps a row: a day of thousands holds
        // a few screens of them. Not while rows are still built above a far start: letting go of rows
        // then took the one the view showed.
        column->setDropsFarRows(startAt == 0);
        list->addWidget(column);
        return;
    }

    const QString todayText = calendarDate(now);
    const auto isToday = [&todayText](const QJsonObject& day) { return str(day.value(u"date")) == todayText; };
    // With no blocks to show, this separates a day the server did send, which is empty, from one
    // missing in both lists, where calling it empty would be wrong.
    const bool todayLoaded = std::any_of(m_days->cbegin(), m_days->cend(), isToday)
        || std::any_of(m_adjacent.cbegin(), m_adjacent.cend(), isToday);
    if (todayLoaded) {
        list->addWidget(gap(16));
        auto* empty = new EmptyState({ .icon = MaterialIcon { 0xe922 }, // timeline
            .title = t()->timeEmptyDayTitle(),
            .text = t()->timeEmptyDayText(Persona::instance().nameIn(QStringLiteral("nom"))) });
        empty->setObjectName(QStringLiteral("timeEmptyDay"));
        list->addWidget(empty);
    } else {
        auto* title = new SectionTitle({ .title = t()->calendarDataUnavailable() });
        title->setObjectName(QStringLiteral("timeNoData"));
        list->addWidget(title);
    }
}
