/*
 * Reads the growth document, keeps the latest copy and redraws the whole page from it. load() and
 * tapStep() both end in the same way: the reply replaces m_document and render() clears the column
 * and builds the sections anew. The first render() runs before any reply, so it leaves the page to
 * the read state; later ones split the document with GrowthLists and add a section for each list
 * that has entries. Long lists are built lazily, so their closures own copies of the data they
 * show.
 */
#include "features/growth/growth_screen.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "features/growth/growth_cards.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/overlays.h"
#include "ui/page_read.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>

namespace {

constexpr MaterialIcon kFlag { 0xe153 }; // flag

QWidget* section(const QString& title, const QList<QWidget*>& children, const QString& name)
{
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::sm);
    layout->addWidget(new SectionTitle({ .title = title }));
    for (QWidget* child : children)
        layout->addWidget(child);
    return box;
}

// The rows of one section, as far apart as the section's own children.
SlicedColumn* sliced(qsizetype count, SlicedColumn::MakeRow make)
{
    return new SlicedColumn(count, std::move(make), AppSpace::sm);
}

// Fills two columns row by row: index 3 goes to row 1, column 1. Both columns have the same
// stretch, so a badge left alone in its row keeps to half the width.
QWidget* grid(const QList<QWidget*>& children)
{
    auto* box = new QWidget;
    auto* layout = new QGridLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::md);
    for (qsizetype i = 0; i < children.size(); ++i)
        layout->addWidget(children.at(i), int(i / 2), int(i % 2));
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    return box;
}

} // namespace

GrowthScreen::GrowthScreen(QWidget* parent)
    : SubPage(
        { .title = t()->growthTitle(), .subtitle = t()->growthSubtitle(), .onRefresh = [this] { return load(); } },
        parent)
{
    setObjectName(QStringLiteral("growthScreen"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("growthContent"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(AppSpace::xl);
    addChild(content);
    m_listeners << connect(&Api::instance(), &Api::retriesChanged, this, [this] { detach(load(), "growth reload"); });
    // Drawn once before the read starts, so the page is not blank while it waits for the first
    // reply.
    render();
    detach(load(), "growth load");
}

GrowthScreen::~GrowthScreen()
{
    // Cut here, while the members still exist. QObject would drop the connections by itself, but
    // only after m_document and the rest were destroyed, and a signal in between would start
    // load() on a half-destroyed page.
    for (const QMetaObject::Connection& listener : m_listeners)
        disconnect(listener);
}

QCoro::Task<void> GrowthScreen::load()
{
    QCoro::Task<QJsonObject> read = Api::instance().growth();
    // The page supplies two steps: one stores the reply, the other redraws from what is stored.
    // Since a reply is all that reaches `keep`, a failed read leaves the earlier document in
    // place.
    PageRead steps { .keep = [this](QJsonObject reply) { m_document = std::move(reply); },
        .render = [this] { render(); } };
    co_await readForPage(this, std::move(read), m_error, std::move(steps));
}

QList<QJsonObject> GrowthScreen::list(const QString& key) const
{
    return m_document ? mapsOf(m_document->value(key)) : QList<QJsonObject> {};
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references to the card's closure could dangle once the dialog or the request is awaited.
QCoro::Task<void> GrowthScreen::tapStep(QJsonValue goal, qint64 index, QString text)
{
    // The page may be closed while the question or the request is pending, so this is checked
    // after each wait, also on the failure path, before any member is used.
    QPointer<GrowthScreen> self(this);
    const QString label = t()->goalsStepMark();
    const QString question = t()->goalsStepAsk(text);
    const bool yes = co_await confirm(this, label, question);
    if (!yes || !self)
        co_return;
    try {
        QJsonObject reply = co_await Api::instance().growthStep(goal, index, text);
        if (!self)
            co_return;
        // An error box of an earlier failed read stays until a read succeeds.
        m_document = std::move(reply);
        render();
    } catch (...) {
        if (!self)
            co_return;
        // A failed write leaves m_document and the rows as they were; the user sees the toast and
        // can tap the step again.
        toast(this, t()->progressNotSaved(failureText(std::current_exception())));
    }
}

void GrowthScreen::render()
{
    clearLayout(m_column);
    // A false result means the read state is all there is to show. The dereference of m_document
    // below depends on that result whenever no document has arrived yet.
    if (!addReadState(m_column, m_error, m_document.has_value(), [this] { detach(load(), "growth retry"); }))
        return;
    const GrowthLists lists = GrowthLists::of(*m_document);
    // The closures below run later, as rows scroll into view, so they copy their list out of the
    // local `lists`, and the step callback reaches the page through this pointer.
    QPointer<GrowthScreen> self(this);

    // Every list here may be long: each is built a slice at a time, as it is scrolled.
    QList<QWidget*> heading;
    if (!lists.active.isEmpty())
        heading.append(sliced(lists.active.size(), [self, goals = lists.active](qsizetype i) -> QWidget* {
            const QJsonValue id = goals.at(i).value(u"id");
            return new GoalCard({ .goal = goals.at(i), .onStep = [self, id](qint64 index, const QString& text) {
                                     if (self)
                                         detach(self->tapStep(id, index, text), "growth step");
                                 } });
        }));
    // Stands in when no goal is active, even if other sections have entries, so the heading
    // section is present in every render that has a document.
    if (heading.isEmpty()) {
        const Persona& persona = Persona::instance();
        auto* empty = new EmptyState({ .icon = kFlag,
            .title = t()->growthEmptyTitle(),
            .text = t()->growthEmptyText(persona.g(), persona.nameIn(QStringLiteral("dat"))) });
        empty->setObjectName(QStringLiteral("growthEmpty"));
        heading.append(empty);
    }
    m_column->addWidget(section(t()->growthHeading(), heading, QStringLiteral("headingSection")));

    if (!lists.upForGrabs.isEmpty()) {
        auto* badges = sliced(lists.upForGrabs.size(),
            [items = lists.upForGrabs](qsizetype i) -> QWidget* { return new FocusBadge(items.at(i)); });
        m_column->addWidget(section(t()->growthFocus(), { badges }, QStringLiteral("focusSection")));
    }
    if (!lists.earned.isEmpty()) {
        // Two badges a row.
        auto* badges = new SlicedColumn((lists.earned.size() + 1) / 2,
            [items = lists.earned](qsizetype row) -> QWidget* {
                QList<QWidget*> pair;
                // The row count above rounds up: five badges make (5 + 1) / 2 = 3 rows. Row 2
                // starts at index 4, and the bound of 5 stops it after a single badge.
                for (qsizetype i = row * 2; i < qMin(items.size(), row * 2 + 2); ++i)
                    pair.append(new Badge(items.at(i)));
                return grid(pair);
            },
            AppSpace::md);
        m_column->addWidget(section(t()->growthUnlocked(), { badges }, QStringLiteral("earnedSection")));
    }
    if (!lists.moments.isEmpty()) {
        auto* rows = new SlicedColumn(
            lists.moments.size(),
            [items = lists.moments](qsizetype i) -> QWidget* { return new MomentRow(items.at(i)); }, AppSpace::md);
        m_column->addWidget(
            section(t()->growthMoments(), { new GlassCard({ .child = rows }) }, QStringLiteral("momentsSection")));
    }
    if (!lists.reached.isEmpty() || !lists.paused.isEmpty()) {
        // Reached goals come first, then the paused ones, as one joined list. They are built as
        // finished cards without a step callback.
        auto* cards = sliced(lists.reached.size() + lists.paused.size(),
            [items = lists.reached + lists.paused](
                qsizetype i) -> QWidget* { return new GoalCard({ .goal = items.at(i), .finished = true }); });
        m_column->addWidget(section(t()->growthFinished(), { cards }, QStringLiteral("finishedSection")));
    }
}

void GrowthScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        header()->titleText()->setText(t()->growthTitle());
        if (StyledText* subtitle = header()->subtitleText())
            subtitle->setText(t()->growthSubtitle());
        // Redraws from the document already held, so a language change needs no new read.
        render();
    }
    SubPage::changeEvent(event);
}
