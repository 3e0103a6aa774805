/*
 * Draws the improvements page from the last life document and a separately read list of insights,
 * and sends the user's answers and schedule changes to the server. A successful read or write of
 * the document ends in show(), which stores it, arms the single-shot poll while the document is
 * busy, and renders. render() rebuilds the whole content from the stored document, insights, error
 * and sending flag, so a change of state must be followed by a call to it. Coroutines that touch
 * the page after a wait first test a QPointer, since the page can be closed meanwhile.
 */
#include "features/life/life_screen.h"

#include "api.h"
#include "base/async.h"
#include "features/life/life_cards.h"
#include "features/life/life_reword.h"
#include "features/today/insight_card.h"
#include "features/today/tile_seen.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_read.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

std::chrono::milliseconds& pollSlot()
{
    static std::chrono::milliseconds interval { 5000 };
    return interval;
}

// Only the JSON value true counts; a missing key, 1 or the text "true" is not busy.
bool isBusy(const QJsonObject& document)
{
    return document.value(u"busy") == QJsonValue(true);
}

// A date as the sort sees it: a missing one reads "null", as the server's text of nothing would.
QString dateKey(const QJsonObject& insight)
{
    const QJsonValue date = insight.value(u"date");
    if (date.isUndefined() || date.isNull())
        return QStringLiteral("null");
    return str(date);
}

// The block and the items start without a parent; adding them to a layout gives them one, and with
// it their owner.
QWidget* section(const QString& name, const QString& title, const QList<QWidget*>& items)
{
    auto* block = new QWidget;
    block->setObjectName(name);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, AppSpace::sm, 0, 0);
    column->setSpacing(AppSpace::sm);
    column->addWidget(new SectionTitle({ .title = title }, block));
    for (QWidget* item : items)
        column->addWidget(item);
    return block;
}

// The cards of one section, as far apart as the section's own items.
SlicedColumn* sliced(qsizetype count, SlicedColumn::MakeRow make)
{
    return new SlicedColumn(count, std::move(make), AppSpace::sm);
}

} // namespace

// One interval serves all pages. It is read when a poll is armed, so a timer already running keeps
// the old one.
void LifeScreen::setPollInterval(std::chrono::milliseconds interval)
{
    pollSlot() = interval;
}

std::chrono::milliseconds LifeScreen::pollInterval()
{
    return pollSlot();
}

QList<QJsonObject> LifeScreen::shownInsights(const QJsonObject& reply)
{
    QList<QJsonObject> kept;
    for (const QJsonObject& insight : mapsOf(reply.value(u"insights")))
        if (str(insight.value(u"status")) != u"resolved")
            kept.append(insight);
    // Dates are compared as text, greatest first: "2024-03-05" comes before "2024-02-28", and an
    // undated insight, keyed "null", comes before both because "n" sorts after the digits. The
    // stable sort keeps the server's order among equal dates.
    std::stable_sort(
        kept.begin(), kept.end(), [](const QJsonObject& a, const QJsonObject& b) { return dateKey(a) > dateKey(b); });
    return kept;
}

LifeScreen::LifeScreen(QWidget* parent)
    : SubPage({ .title = t()->lifeTitle(), .subtitle = t()->lifeSubtitle(), .onRefresh = [this] { return refresh(); } },
        parent)
    , m_poll(new QTimer(this))
{
    setObjectName(QStringLiteral("lifeScreen"));
    // Each reply decides whether another poll follows, so a slow request is not overtaken by a
    // timer that keeps repeating.
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, [this] { detach(load(), "life poll"); });
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("lifeContent"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(AppSpace::md);
    addChild(m_content);

    TileSeen::instance().open(QStringLiteral("life"));
    m_listeners << connect(&Api::instance(), &Api::retriesChanged, this, [this] { detach(load(), "life retry"); });
    // Drawn once before any reply, so the page isn't blank while the first read runs.
    render();
    detach(load(), "life load");
    detach(loadInsights(), "life insights");
}

// The connections are cut here because QObject would drop them only in its own destructor, after
// this class's members are gone; a signal in between would reach a half-destroyed page.
LifeScreen::~LifeScreen()
{
    m_poll->stop();
    for (const QMetaObject::Connection& listener : m_listeners)
        disconnect(listener);
}

bool LifeScreen::isPollArmed() const
{
    return m_poll->isActive();
}

// Starting a running timer restarts it, so at most one poll is pending.
void LifeScreen::armPoll()
{
    m_poll->start(int(pollSlot().count()));
}

void LifeScreen::cancelPoll()
{
    m_poll->stop();
}

QCoro::Task<void> LifeScreen::load()
{
    QPointer<LifeScreen> self(this);
    try {
        const QJsonObject document = co_await Api::instance().life();
        if (!self)
            co_return;
        show(document);
    } catch (...) {
        if (!self)
            co_return;
        // The error is stored next to the document, not in its place, so a failed poll does not
        // throw away what was already read.
        m_error = std::current_exception();
        cancelPoll();
        // The document on screen is still what the server last said; while it is busy, keep asking.
        if (m_document && isBusy(*m_document))
            armPoll();
        render();
    }
}

// Takes the document from a read and from a write alike. The error is cleared and the poll settled
// before rendering; cancelling first makes a document that is no longer busy end the polling.
void LifeScreen::show(const QJsonObject& document)
{
    m_document = document;
    m_error = nullptr;
    cancelPoll();
    if (isBusy(document))
        armPoll();
    render();
}

// A failure is dropped without a message and the previous list stays. When the insights arrive
// before the document, they are stored and appear once the document is drawn.
QCoro::Task<void> LifeScreen::loadInsights()
{
    QPointer<LifeScreen> self(this);
    QList<QJsonObject> shown;
    try {
        const QJsonObject reply = co_await Api::instance().insights();
        shown = shownInsights(reply);
    } catch (...) {
        co_return;
    }
    // The same list again leaves the page as it is.
    if (!self || shown == m_insights)
        co_return;
    m_insights = shown;
    render();
}

QCoro::Task<void> LifeScreen::refresh()
{
    // Both reads run at once; the pull ends when both have.
    QCoro::Task<void> document = load();
    // A QCoro task starts running when it is called, not when it is awaited, so this read is under
    // way before the first one is waited for.
    QCoro::Task<void> insights = loadInsights();
    co_await std::move(document);
    co_await std::move(insights);
}

// Runs one write with the page's controls disabled. The request comes as a function because
// calling it starts it: that must not happen before the offline check has passed and the controls
// are off. When done is given, it is the toast shown on success.
QCoro::Task<void> LifeScreen::send(std::function<QCoro::Task<QJsonObject>()> write, std::optional<QString> done)
{
    QPointer<LifeScreen> self(this);
    if (Api::instance().offline()) {
        toast(this, t()->lifeOffline());
        co_return;
    }
    m_sending = true;
    render();
    try {
        const QJsonObject document = co_await write();
        if (!self)
            co_return;
        // This renders with the sending flag still set, so the controls remain disabled until the
        // last render below, which serves success and failure alike.
        show(document);
        if (done)
            toast(this, *done);
    } catch (...) {
        if (!self)
            co_return;
        toast(this, t()->notSavedError(failureText(std::current_exception())));
    }
    if (!self)
        co_return;
    m_sending = false;
    render();
}

// Only "week" is confirmed with a toast; for other actions the redrawn document is the sole sign
// of success. The id goes back as the JSON value it came as, and edits stay unset for an answer
// without rewording.
QCoro::Task<void> LifeScreen::answer(QJsonValue id, QString action, std::optional<QJsonObject> edits)
{
    std::optional<QString> done;
    if (action == u"week")
        done = t()->lifeWeekSet();
    // Built before the wait: a temporary inside the awaited call is destroyed twice by GCC 12.
    std::function<QCoro::Task<QJsonObject>()> write
        = [id, action, edits] { return Api::instance().lifeAnswer(id, action, edits); };
    co_await send(std::move(write), std::move(done));
}

QCoro::Task<void> LifeScreen::reword(QJsonObject suggestion, bool weekOpen)
{
    QPointer<LifeScreen> self(this);
    const std::optional<RewordAnswer> picked = co_await askReword(this, suggestion, weekOpen);
    if (!self || !picked)
        co_return;
    // Only the first text is required; an emptied change is accepted and sent as an edit.
    if (picked->what.trimmed().isEmpty()) {
        toast(this, t()->lifeRewordEmpty());
        co_return;
    }
    const QJsonObject edits = rewordEdits(suggestion, picked->what, picked->change);
    // Left unset when nothing was changed, which makes the request the same as a plain answer from
    // the card. If only the title was reworded, the edits hold "title" alone.
    std::optional<QJsonObject> sent;
    if (!edits.isEmpty())
        sent = edits;
    QJsonValue id = suggestion.value(u"id");
    QString action = picked->action;
    co_await answer(std::move(id), std::move(action), std::move(sent));
}

// The header's texts were set at construction and have to be replaced by hand; everything below
// takes the new language when it is rebuilt.
void LifeScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        header()->titleText()->setText(t()->lifeTitle());
        if (StyledText* subtitle = header()->subtitleText())
            subtitle->setText(t()->lifeSubtitle());
        render();
    }
    SubPage::changeEvent(event);
}

// Every rebuild destroys the old widgets, even one caused by a poll, so focus is taken before the
// clearing and given back once the new ones stand. renderDocument needs a stored document and is
// reached only when addReadState returns true.
void LifeScreen::render()
{
    m_focus.takeFocus(m_content);
    clearLayout(m_column);
    if (addReadState(m_column, m_error, m_document.has_value(), [this] { detach(load(), "life load"); },
            { .error = QStringLiteral("lifeError"), .loading = QStringLiteral("lifeLoading") }))
        renderDocument(*m_document);
    m_focus.giveFocus(m_content);
}

void LifeScreen::renderDocument(const QJsonObject& document)
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    const bool busy = isBusy(document);
    // The flag is fixed into the cards as they are built, which is why send() renders both when it
    // starts and when it ends.
    const bool enabled = !m_sending;

    // The busy card takes the place of the ask button, so no second request can be made from here
    // while the document is busy.
    if (busy) {
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(AppSpace::md);
        row->addWidget(new Spinner({ .size = 18 }, body), 0, Qt::AlignTop);
        auto* line = new StyledText(texts->lifeBusy(persona.name()), textStyle(15, QFont::Normal, 22), body);
        line->setObjectName(QStringLiteral("lifeBusyText"));
        line->setWrap(true);
        row->addWidget(line, 1);
        auto* card = new GlassCard({ .child = body });
        card->setObjectName(QStringLiteral("lifeBusy"));
        m_column->addWidget(card);
    } else {
        auto* ask = new QPushButton(texts->lifeAskNow());
        ask->setObjectName(QStringLiteral("lifeAskNow"));
        ask->setIcon(tintedIcon(KevaGlyph::improve, tokens(this).onAccent));
        ask->setMinimumHeight(48);
        ask->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ask->setCursor(Qt::PointingHandCursor);
        ask->setEnabled(enabled);
        connect(ask, &QPushButton::clicked, this,
            [this] { detach(send([] { return Api::instance().lifeRefresh(); }), "life refresh"); });
        m_column->addWidget(ask);
    }

    const QString summary = str(document.value(u"summary"));
    if (!summary.isEmpty()) {
        auto* text = new StyledText(summary, textStyle(15, QFont::Normal, 22));
        text->setObjectName(QStringLiteral("lifeSummary"));
        text->setWrap(true);
        m_column->addWidget(
            section(QStringLiteral("lifeSeen"), texts->lifeSeen(), { new GlassCard({ .child = text }) }));
    }

    if (!m_insights.isEmpty()) {
        // Each list is built a slice at a time, as it is scrolled: the server's lists have no bound.
        auto* cards = sliced(m_insights.size(),
            [items = m_insights](qsizetype i) -> QWidget* { return new InsightCard({ .insight = items.at(i) }); });
        m_column->addWidget(section(
            QStringLiteral("lifeInsights"), texts->homeNoticed(persona.g(), persona.name().toUpper()), { cards }));
    }

    // Passed on to both the card and the reword dialog, so the two agree on whether the week
    // answer is offered.
    const bool weekOpen = document.value(u"week_open") == QJsonValue(true);
    const QList<QJsonObject> suggestions = mapsOf(document.value(u"suggestions"));
    if (!suggestions.isEmpty()) {
        // The row maker runs as the user scrolls, long after this function has returned, so it
        // holds the list and flags by value. Qt shares the data of such copies, which keeps them
        // cheap.
        auto* cards = sliced(suggestions.size(), [this, suggestions, weekOpen, enabled](qsizetype i) -> QWidget* {
            const QJsonObject& suggestion = suggestions.at(i);
            const QJsonValue id = suggestion.value(u"id");
            return new SuggestionCard({ .suggestion = suggestion,
                .weekOpen = weekOpen,
                .enabled = enabled,
                .onAnswer = [this, id](const QString& action) { detach(answer(id, action), "life answer"); },
                .onReword = [this, suggestion, weekOpen] { detach(reword(suggestion, weekOpen), "life reword"); } });
        });
        m_column->addWidget(section(QStringLiteral("lifeSuggestions"), texts->lifeSuggestions(), { cards }));
    } else if (!busy) {
        // With nothing to suggest, a summary above needs only a short line, while a page without
        // one gets the full empty state. A busy page shows neither, as its answer is still to
        // come.
        if (!summary.isEmpty()) {
            auto* line = new EmptyLine({ .text = texts->lifeNothingNew() });
            line->setObjectName(QStringLiteral("lifeNothingNew"));
            m_column->addWidget(line);
        } else {
            auto* empty = new EmptyState({ .icon = MaterialIcons::spa_outlined,
                .title = texts->lifeEmptyTitle(),
                .text = texts->lifeEmptyButton(persona.name()) });
            empty->setObjectName(QStringLiteral("lifeEmpty"));
            m_column->addWidget(empty);
        }
    }

    const QList<QJsonObject> trials = mapsOf(document.value(u"trying"));
    if (!trials.isEmpty()) {
        auto* cards = sliced(trials.size(), [this, trials, enabled](qsizetype i) -> QWidget* {
            // Stopping a trial is an ordinary answer with the action "stop", sent by the same path
            // as those of the suggestions.
            const QJsonValue id = trials.at(i).value(u"id");
            return new TryingCard({ .trial = trials.at(i), .enabled = enabled, .onStop = [this, id] {
                                       detach(answer(id, QStringLiteral("stop")), "life stop");
                                   } });
        });
        m_column->addWidget(section(QStringLiteral("lifeTrying"), texts->lifeTrying(), { cards }));
    }

    // Added without a condition, unlike the lists around it, so the review times can be set even
    // when the page has nothing else to show.
    auto* schedule = new ScheduleCard({ .schedule = asMap(document.value(u"schedule")),
        .enabled = enabled,
        .onChange = [this](const QJsonObject& body) {
            detach(send([body] { return Api::instance().lifeSchedule(body); }), "life schedule");
        } });
    m_column->addWidget(section(QStringLiteral("lifeSchedule"), texts->lifeSchedule(), { schedule }));

    const QList<QJsonObject> history = mapsOf(document.value(u"history"));
    if (!history.isEmpty()) {
        // The rows share one card instead of having one each, so the sliced column goes inside it
        // and sets its own wider spacing.
        auto* rows = new SlicedColumn(
            history.size(), [history](qsizetype i) -> QWidget* { return new HistoryRow(history.at(i)); }, AppSpace::md);
        m_column->addWidget(
            section(QStringLiteral("lifeHistory"), texts->lifeHistory(), { new GlassCard({ .child = rows }) }));
    }
}
