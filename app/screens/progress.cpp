/*
 * Builds the progress page from one JSON document and keeps it drawn through loads, saves and
 * rejections. load awaits the document, then the levels seen last time, compares the two and
 * stores the outcome in the members; render rebuilds the body from those members, so they must be
 * set before it is called. Sections call back through the functions in m_view, which open a
 * sphere's sheet, reject a milestone, take over a saved document or open the stories. load alone
 * fills the list of risen levels, restarts the animation and announces celebrations; the other
 * paths redraw with what it left.
 */
#include "screens/progress.h"

#include "api.h"
#include "base/api_error.h"
#include "base/async.h"
#include "base/json.h"
#include "features/celebrate/celebrations.h"
#include "features/progress/chapter.h"
#include "features/progress/chronicle.h"
#include "features/progress/level_views.h"
#include "features/progress/milestone_line.h"
#include "features/progress/rays.h"
#include "features/progress/story_library.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/page_parts.h"
#include "ui/placeholder_page.h"
#include "ui/scroll_memory.h"
#include "ui/sliced_column.h"
#include "ui/stack.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto kAnimation = 1800ms;
constexpr MaterialIcon kChart { 0xf092 }; // insights
constexpr MaterialIcon kBook { 0xe666 }; // auto_stories
constexpr qsizetype kFirstBookChapters = 8;

// Rethrows the stored exception to learn its type. An ApiError gives its own message, another
// std::exception its what(); a null pointer or any other thrown type falls through to an empty
// text.
QString errorText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

// The milestones of a sphere: its own, and those that name it among several.
bool belongsTo(const QJsonObject& milestone, const QString& id)
{
    if (str(milestone.value(u"sphere")) == id)
        return true;
    // A milestone whose "sphere" differs still counts when its list names the id: with "spheres"
    // holding body and faith it shows under both. A value that is no array matches nothing.
    const QJsonValue spheres = milestone.value(u"spheres");
    return spheres.isArray() && spheres.toArray().contains(QJsonValue(id));
}

} // namespace

LevelMap ProgressScreen::levels(const QJsonObject& document)
{
    // Works on the document alone and touches no member, so load can call it before storing
    // anything: a throw then leaves the page's old document and levels in place.
    LevelMap out;
    out.set(QStringLiteral("hero"), strictLevel(asMap(document.value(u"hero")).value(u"level")));
    for (const QJsonObject& sphere : mapsOf(document.value(u"spheres")))
        out.set(str(sphere.value(u"id")), strictLevel(sphere.value(u"level")));
    return out;
}

QList<QWidget*> ProgressScreen::content(const QJsonObject& document, const ProgressView& view)
{
    QList<QWidget*> out;
    const QJsonObject hero = asMap(document.value(u"hero"));
    SphereMap spheres;
    for (const QJsonObject& sphere : mapsOf(document.value(u"spheres")))
        spheres.insert(str(sphere.value(u"id")), sphere);
    out.append(new HeroCard({ .hero = hero,
        .spheres = spheres,
        .seen = view.seen,
        .animation = view.animation,
        .onSphere = view.onSphere }));

    // The list comes from the last load, so the banner stays through redraws after a save or a
    // rejection, while the levels it is given are the current ones.
    if (!view.levelUp.isEmpty())
        out.append(new LevelUp(view.levelUp, view.current, view.animation));

    const QJsonValue xp = document.value(u"xp");
    if (xp.isObject() && !xp.toObject().isEmpty())
        out.append(new XpCard(xp.toObject(), levelOr1(hero.value(u"level"))));

    const QJsonObject chapter = asMap(document.value(u"chapter"));
    // The kept state is passed on only when its month is the document's: a state made for May is
    // not given to a June chapter, which gets null and so starts with a fresh choice.
    ChapterState* state
        = view.chapter && view.chapter->month() == str(chapter.value(u"month")) ? view.chapter.data() : nullptr;
    out.append(columnOf(
        { new SectionTitle({ .title = t()->progressChapter() }), new ChapterCard(chapter, state, view.onSaved) },
        AppSpace::sm, QStringLiteral("chapterSection")));

    auto* stories = new GlassCard({ .child = new NavRow({ .label = t()->storyCard(),
                                        .detail = t()->storyCardHint(),
                                        .leading = new IconView(kBook, 22, Hue::violet),
                                        .onTap = view.onStories }),
        .tint = Hue::violet });
    stories->setObjectName(QStringLiteral("storyRow"));
    out.append(stories);

    const QJsonValue history = document.value(u"history");
    // A path needs two points to join, so a history with one entry or none leaves the section out.
    if (mapsOf(history).size() >= 2)
        out.append(columnOf({ new SectionTitle({ .title = t()->progressPath() }), new LevelPath(history.toArray()) },
            AppSpace::sm, QStringLiteral("pathSection")));

    const QJsonValue book = document.value(u"book");
    const QList<QJsonObject> closed = mapsOf(book);
    // Either side is enough: a first month has an open chapter and no closed ones, and a book can
    // hold closed chapters while none is open.
    if (!closed.isEmpty() || !chapter.isEmpty())
        out.append(columnOf(
            { new SectionTitle({ .title = t()->progressBookLine() }), new ChapterLine(book.toArray(), chapter) },
            AppSpace::sm, QStringLiteral("lineSection")));

    out.append(chronicleSections(document, view.onReject));

    // The builder is called later, as the reader scrolls, so it holds its own copy of the list.
    // With 20 closed chapters, 8 are asked for at first and 12 are left for scrolling; with 5
    // there is nothing left to add.
    if (!closed.isEmpty()) {
        // A chapter is a card with its summary: a long book shows its first few and builds on as it is read.
        auto* chapters = new SlicedColumn(
            closed.size(), [closed](qsizetype i) -> QWidget* { return new BookChapter(closed.at(i)); }, AppSpace::sm,
            nullptr, kFirstBookChapters);
        out.append(columnOf({ new SectionTitle({ .title = t()->progressBook() }), chapters }, AppSpace::sm,
            QStringLiteral("bookSection")));
    }
    return out;
}

QWidget* ProgressScreen::sphereSheetContent(const QString& id, const QJsonObject& entry, const QJsonArray& story)
{
    const Cat& cat = Cat::sphere(id);
    const QJsonValue level = entry.value(u"level");
    // A missing or null level reads as 1, which matches the value load assumes for an absent level
    // when it compares.
    const QString levelText = level.isUndefined() || level.isNull() ? QStringLiteral("1") : str(level);

    auto* head = new QWidget;
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    row->addWidget(new IconView(cat.icon, 24, cat.hue));
    auto* name = new StyledText(cat.name(), textStyle(18, QFont::Bold, 0));
    name->setObjectName(QStringLiteral("sphereName"));
    name->setHeading(true);
    row->addWidget(name, 1);
    auto* levelLabel = new StyledText(t()->progressSphereLevel(levelText), textStyle(14, QFont::DemiBold, 0));
    levelLabel->setObjectName(QStringLiteral("sphereLevel"));
    levelLabel->setColor(cat.hue);
    levelLabel->setWrap(false);
    row->addWidget(levelLabel);

    auto* grows = mutedText(id == u"faith" ? t()->progressFaithGrows() : t()->progressSphereGrows());
    grows->setObjectName(QStringLiteral("sphereGrows"));
    QList<QWidget*> parts { head, grows };
    QList<QJsonObject> milestones;
    for (const QJsonObject& milestone : mapsOf(story))
        if (belongsTo(milestone, id))
            milestones.append(milestone);
    // A sphere without milestones gets a line of text in place of the list, so the sheet never
    // ends right after its heading and hint.
    if (milestones.isEmpty()) {
        auto* empty = mutedText(t()->progressSphereEmpty(), 14);
        empty->setObjectName(QStringLiteral("sphereEmpty"));
        parts.append(empty);
    } else {
        // Every milestone of the sphere, however long the story: built as the sheet is scrolled.
        auto* lines = new SlicedColumn(
            milestones.size(),
            [milestones, hue = cat.hue](qsizetype i) {
                // This runs after sphereSheetContent has returned. The list and the hue are
                // therefore captured by value; a reference to the local list would dangle by then.
                const QJsonObject& milestone = milestones.at(i);
                return new MilestoneLine(
                    { .icon = kindIcon(str(milestone.value(u"kind"))), .color = hue, .text = storyText(milestone) });
            },
            AppSpace::md);
        lines->setObjectName(QStringLiteral("sphereMilestones"));
        parts.append(lines);
    }
    QWidget* body = columnOf(parts, AppSpace::md, QStringLiteral("sphereSheet"));
    body->layout()->setContentsMargins(AppSpace::sheet);
    return body;
}

ProgressScreen::ProgressScreen(QWidget* parent)
    : ProgressScreen(Args {}, parent)
{
}

ProgressScreen::ProgressScreen(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(args)
{
    setObjectName(QStringLiteral("progressScreen"));
    // Wherever it shows, as a tab or pushed from the growth hub, what it has to celebrate plays.
    connect(this, &ProgressScreen::celebrationsDue, this, [this](const QJsonArray& list) {
        // Connected before the first load starts, so the signal of that load already finds its
        // listener.
        detach(Celebrations::play(this, Celebrations::itemsOf(list)), "celebrations");
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("progressBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(AppSpace::xl);
    m_page = new SubPage({ .title = t()->progressTitle(),
                             .subtitle = t()->progressSubtitle(),
                             .children = { m_body },
                             .onRefresh = [this] { return load(); } },
        this);
    // As a tab the page drops the bar and takes the tab's margins. The bar is found by its object
    // name, so renaming it inside SubPage would leave it showing here without an error.
    if (!m_args.pushed) {
        if (auto* bar = m_page->findChild<QWidget*>(QStringLiteral("appBar")))
            bar->hide();
        if (QLayout* list = m_page->scrollArea()->widget()->layout())
            list->setContentsMargins(AppSpace::tab);
    }
    layout->addWidget(m_page);
    if (m_args.scrollController)
        m_args.scrollController->attach(m_page->scrollArea());

    // The callbacks hold a QPointer in place of this: a call that comes after the page is gone
    // finds null and does nothing.
    QPointer<ProgressScreen> self(this);
    m_view.onSphere = [self](const QString& id) {
        if (!self || !self->m_document)
            return;
        const QJsonObject& doc = *self->m_document;
        // The loop runs to the end, so with a repeated id the last sphere wins. An id that is not
        // found leaves the entry empty, and the sheet then shows level 1.
        QJsonObject entry;
        for (const QJsonObject& sphere : mapsOf(doc.value(u"spheres")))
            if (str(sphere.value(u"id")) == id)
                entry = sphere;
        const QJsonArray story = doc.value(u"story").toArray();
        detach(self->sphereSheet(id, entry, story), "progress sphere sheet");
    };
    m_view.onReject = [self](const QJsonObject& milestone) {
        if (self)
            detach(self->reject(milestone), "progress reject");
    };
    m_view.onSaved = [self](const QJsonObject& document) {
        if (self)
            self->replaceDocument(document);
    };
    m_view.onStories = [self] {
        if (self)
            self->openStories();
    };
    // The connection is also kept in m_listeners so that the destructor can end it by hand.
    m_listeners << connect(&Api::instance(), &Api::retriesChanged, this, [this] { detach(load(), "progress reload"); });
    // With neither a document nor an error yet, this first draw shows the loading state while the
    // request runs.
    render();
    detach(load(), "progress load");
}

ProgressScreen::~ProgressScreen()
{
    // Done before the members are destroyed; QObject's own disconnect comes later, when they are
    // already gone, and a signal in between would start a load on a half-destroyed page.
    for (const QMetaObject::Connection& listener : m_listeners)
        disconnect(listener);
    if (m_animation)
        m_animation->stop();
}

QVariantAnimation* ProgressScreen::ensureAnimation()
{
    // One animation serves the page for its whole life. Redraws hand the same object to the new
    // sections at its present time, so a save or rejection does not replay the growth.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setCurrentTime(0);
    }
    return m_animation;
}

QCoro::Task<void> ProgressScreen::load()
{
    QPointer<ProgressScreen> self(this);
    try {
        QJsonObject reply = co_await Api::instance().progress();
        if (!self)
            co_return;
        // The old levels must be read before the write further down replaces them, or nothing
        // would ever count as risen. The page can be destroyed during either wait, hence a check
        // of self after each.
        std::optional<LevelMap> seen = co_await Seen::read();
        if (!self)
            co_return;
        // Levels are worked out before the reply is moved away and before a member changes. If one
        // is not a number, the throw goes to the catch with the previous document still in place.
        const LevelMap current = levels(reply);
        QStringList levelUp;
        // Without a record of seen levels nothing counts as risen, so a first visit has no banner.
        // Otherwise an absent level is 1 on both sides: seen 3 and now 4 is listed, 4 and 4 is
        // not, and a new sphere at 2 is.
        if (seen)
            for (const QString& id : current.ids())
                if (current.value(id).value_or(1) > seen->value(id).value_or(1))
                    levelUp.append(id);
        m_document = std::move(reply);
        m_error = nullptr;
        m_view.seen = seen.value_or(LevelMap {});
        m_view.levelUp = levelUp;
        m_view.current = current;
        // Only the JSON value true switches the page on; a missing field, 1 or a text counts as
        // off, here and in renderBody.
        const bool enabled = m_document->value(u"enabled") == QJsonValue(true);
        if (enabled) {
            QVariantAnimation* animation = ensureAnimation();
            // A reload can arrive while the last run is still going. It is stopped and put back to
            // 0 before render, so the new sections are built at the start value.
            animation->stop();
            animation->setDuration(int(AppMotion::duration(this, kAnimation).count()));
            animation->setCurrentTime(0);
        }
        render();
        if (enabled) {
            // Started after render, when the sections that follow it exist.
            m_animation->start();
            // From here on these levels are the seen ones, so the next load of an unchanged
            // document finds no rise. A switched-off document leaves the record as it was.
            Seen::write(current);
            emit celebrationsDue(m_document->value(u"celebrations").toArray());
        }
    } catch (...) {
        if (!self)
            co_return;
        // The document is kept, so the error box appears above the last sections instead of
        // replacing them.
        m_error = std::current_exception();
        render();
    }
}

// The milestone is taken by value because the coroutine outlives the call: the caller's object may
// be gone by the time the question is answered.
QCoro::Task<void> ProgressScreen::reject(QJsonObject milestone)
{
    QPointer<ProgressScreen> self(this);
    // A milestone without a key cannot be named to the server, so the user is not even asked.
    const QString key = str(milestone.value(u"key"));
    if (key.isEmpty())
        co_return;
    const QString label = t()->progressReject();
    const QString question = t()->progressRejectAsk(storyText(milestone));
    const bool yes = co_await confirm(this, label, question);
    if (!yes || !self)
        co_return;
    try {
        QJsonObject reply = co_await Api::instance().rejectMilestone(key);
        if (!self)
            co_return;
        // The reply is a whole new document, from which the levels are worked out again, as
        // experience goes with the milestone.
        const LevelMap current = levels(reply);
        m_document = std::move(reply);
        m_view.current = current;
        render();
        // Records the lowered levels too: if a sphere falls from 4 to 3 and later regains 4, the
        // next load sees 4 against 3 and lists it as risen.
        Seen::write(current);
        toast(this, t()->progressRejectDone());
    } catch (...) {
        if (!self)
            co_return;
        toast(this, t()->progressNotSaved(errorText(std::current_exception())));
    }
}

QCoro::Task<void> ProgressScreen::sphereSheet(QString id, QJsonObject entry, QJsonArray story)
{
    // The builder keeps copies of its three inputs, so a reload that replaces the document does
    // not change what an open sheet is built from.
    SheetBuilder builder = [id, entry, story](AppSheet*) { return sphereSheetContent(id, entry, story); };
    co_await showAppSheet(this, std::move(builder), SheetOptions { .maxHeight = 0.7 });
}

void ProgressScreen::replaceDocument(const QJsonObject& document)
{
    // Unlike load, this takes the document even when its levels cannot be read. The seen levels
    // are not written, so a level that rose with the save is still found by the next load.
    m_document = document;
    try {
        m_view.current = levels(document);
    } catch (...) {
        // The banner keeps the levels it was drawn with.
    }
    render();
}

void ProgressScreen::openStories()
{
    // Without a navigator above the page there is nowhere to push to, and the tap does nothing.
    if (PageNavigator::of(this))
        detach(pushPageAndWait(this, new StoryLibraryScreen), "progress stories");
}

void ProgressScreen::render()
{
    // The rebuild removes the widget that may hold the keyboard focus, so focus is taken before
    // and given back after. Call render rather than renderBody, or it is lost.
    m_focus.takeFocus(m_body);
    renderBody();
    m_focus.giveFocus(m_body);
}

void ProgressScreen::renderBody()
{
    // Error and document are independent: an error alone gives just the box, both give the box
    // above the sections, and neither gives the loading state.
    clearLayout(m_bodyLayout);
    if (m_error)
        m_bodyLayout->addWidget(new ErrorBox(m_error, [this] { detach(load(), "progress retry"); }));
    if (!m_document && !m_error)
        m_bodyLayout->addWidget(new Loading);
    if (!m_document)
        return;
    if (m_document->value(u"enabled") != QJsonValue(true)) {
        auto* off
            = new EmptyState({ .icon = kChart, .title = t()->progressOffTitle(), .text = t()->progressOffText() });
        off->setObjectName(QStringLiteral("progressOff"));
        m_bodyLayout->addWidget(off);
        return;
    }
    // Reached for a switched-on document only, which is why animation() stays null until then.
    m_view.animation = ensureAnimation();
    // A new month starts the chapter's choice afresh; the same month keeps it across reloads and saves.
    const QString month = str(asMap(m_document->value(u"chapter")).value(u"month"));
    if (!m_view.chapter || m_view.chapter->month() != month) {
        // The old state is deleted from the event loop, so any of its code still on the call stack
        // can finish first.
        if (m_view.chapter)
            m_view.chapter->deleteLater();
        // Owned by the page and not by the card, because the cards are replaced at each render and
        // the choice has to outlast them.
        m_view.chapter = new ChapterState(month, this);
    }
    for (QWidget* w : content(*m_document, m_view))
        m_bodyLayout->addWidget(w);
}

void ProgressScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The header is not part of the body that render rebuilds, so its texts are set by hand.
        m_page->header()->titleText()->setText(t()->progressTitle());
        if (StyledText* subtitle = m_page->header()->subtitleText())
            subtitle->setText(t()->progressSubtitle());
        // The sections take their texts when they are built, so a new language needs new widgets;
        // the stored document is enough and no request is sent.
        render();
    }
    QWidget::changeEvent(event);
}

QVariantAnimation* ProgressScreen::animation() const
{
    return m_animation;
}
