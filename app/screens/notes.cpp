/*
 * Shows the workspace's notes and weekly reviews, or its topics, on one page that is rebuilt from
 * stored lists. `_load` asks for reviews, notes and sections side by side, stores the replies or
 * the error and calls `render`, which replaces the body below the two segment buttons. The first
 * show, a bump of the sections, a retry and the return from a note start a load; a segment tap or
 * a language change just renders again. A counter and a guarded pointer keep a late answer from
 * overwriting a newer one or touching a deleted page.
 */
#include "screens/notes.h"

#include "ui/controls.h"
#include "ui/sliced_column.h"

#include "api.h"
#include "base/async.h"
#include "format.h"
#include "l10n/l10n.h"
#include "screens/sections.h"
#include "screens/workspace_note.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/markdown_column.h"
#include "ui/page_navigator.h"
#include "ui/page_parts.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Drops a section only when its `hidden` is the JSON value true; a missing flag, a number or the
// text "true" leaves it visible. The order of the reply is kept.
QList<QJsonObject> visibleSections(const QJsonObject& reply)
{
    QList<QJsonObject> topics;
    for (const QJsonObject& section : mapsOf(reply.value(QStringLiteral("sections")))) {
        const QJsonValue hidden = section.value(QStringLiteral("hidden"));
        if (!(hidden.isBool() && hidden.toBool()))
            topics << section;
    }
    return topics;
}

} // namespace

// ---- reviews

ReviewView reviewView(const QString& id, const QString& text)
{
    // A first-level heading at the very start: "#", white space, the rest of that line, then any white space.
    static const QRegularExpression heading(QStringLiteral("^#\\s+([^\\n]+)\\s*\\n?"));
    // The match also swallows the white space after the title: "# Week 12", a blank line and
    // "Done" give the title "Week 12" and the body "Done". "## Week 12" does not match, as white
    // space must follow the first mark, so that text is kept whole.
    const QRegularExpressionMatch match = heading.match(text);
    if (!match.hasMatch())
        return { id, text };
    QString title = match.captured(1);
    title = match.hasCaptured(1) ? title.trimmed() : id;
    QString body = text.mid(match.capturedEnd(0));
    // `isSpace` also covers Unicode spaces such as the no-break space, which the pattern's white
    // space does not match by default.
    qsizetype start = 0;
    while (start < body.size() && body.at(start).isSpace())
        ++start;
    return { title, body.mid(start) };
}

QWidget* createReviewPage(const ReviewView& review)
{
    auto* markdown = new MarkdownColumn({ .text = review.body, .selectable = true });
    markdown->setObjectName(QStringLiteral("reviewBody"));
    auto* page = new SubPage({ .title = review.title, .children = { readable(markdown) } });
    page->setObjectName(QStringLiteral("reviewPage"));
    return page;
}

// ---- the notes screen

NotesScreen::NotesScreen(QWidget* parent)
    : SubPage({ .title = t()->workspaceNotes(), .onRefresh = [this] { return _load(); } }, parent)
{
    setObjectName(QStringLiteral("notesScreen"));
    if (auto* bar = findChild<QWidget*>(QStringLiteral("appBar")))
        bar->hide();
    if (QLayout* list = scrollArea()->widget()->layout())
        list->setContentsMargins(AppSpace::tab);
    header()->titleText()->setTextStyle(AppTokens::light.styles().workspaceTitle());

    // One choice at a time, no check mark: the chosen one is tinted.
    auto* segments = new QWidget;
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, AppSpace::lg);
    row->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    m_allButton = new QPushButton;
    m_allButton->setObjectName(QStringLiteral("allNotes"));
    m_topicsButton = new QPushButton;
    m_topicsButton->setObjectName(QStringLiteral("topics"));
    for (QPushButton* button : { m_allButton, m_topicsButton }) {
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        group->addButton(button);
        row->addWidget(button);
    }
    row->addStretch(1);
    styleAsSegments({ m_allButton, m_topicsButton });
    m_allButton->setChecked(true);
    // `clicked` follows a tap but not `setChecked`, so `render` can set both buttons from
    // `m_topicsShown` without ending up here again.
    connect(m_allButton, &QPushButton::clicked, this, [this] { showTopics(false); });
    connect(m_topicsButton, &QPushButton::clicked, this, [this] { showTopics(true); });
    addChild(segments);

    // Following the sections ends with this page: the connection goes with it.
    connect(&Api::instance(), &Api::sectionsBumped, this, [this] { detach(_load()); });
    // Nothing is loaded yet, so this first body is the loading sign. It must come after the
    // segments are added, because the body is appended below them.
    render();
}

void NotesScreen::showTopics(bool topics)
{
    m_topicsShown = topics;
    render();
}

// The load waits for the first show; `m_started` keeps later shows, such as a return to the tab,
// from loading again.
void NotesScreen::showEvent(QShowEvent* event)
{
    SubPage::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    detach(_load());
}

void NotesScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    SubPage::changeEvent(event);
}

QCoro::Task<void> NotesScreen::_load()
{
    // A load takes the next number. If load 1 is still waiting when load 2 starts, the counter
    // stands at 2, so load 1 no longer finds its own number and leaves without storing anything.
    const int number = ++m_loadCounter;
    QPointer<NotesScreen> self(this);
    Api& api = Api::instance();
    // All three at once.
    QCoro::Task<QJsonObject> reviewsCall = api.reviews();
    QCoro::Task<QJsonObject> notesCall = api.workspaceNotes();
    QCoro::Task<QJsonObject> sectionsCall = api.sections();
    std::exception_ptr failure;
    QJsonObject reviews;
    QJsonObject notes;
    QJsonObject sections;
    // A QCoro task runs from the moment it is called, so awaiting the three in turn does not queue
    // the requests. Each await has its own try block: after a failure the other replies are still
    // collected, and the first error is the one kept.
    try {
        reviews = co_await std::move(reviewsCall);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        notes = co_await std::move(notesCall);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        sections = co_await std::move(sectionsCall);
    } catch (...) {
        // Without sections there are simply no topics.
        sections = {};
    }
    // No member may be read before this check, as the page may have been deleted during the waits.
    // The pointer is tested first because the counter lives in the page.
    if (!self || m_loadCounter != number)
        co_return;
    // A failure keeps the lists of the last good load, so the error box appears above them. Failed
    // sections alone still count as success and leave the topics empty.
    if (failure) {
        m_error = failure;
    } else {
        m_reviews = mapsOf(reviews.value(QStringLiteral("reviews")));
        m_notes = mapsOf(notes.value(QStringLiteral("notes")));
        m_topics = visibleSections(sections);
        m_error = nullptr;
    }
    render();
}

QCoro::Task<void> NotesScreen::openNote(QString id)
{
    // `id` is taken by value so that it lives as long as the coroutine. The lists are loaded again
    // afterwards to pick up what changed in the meantime.
    QPointer<NotesScreen> self(this);
    co_await WorkspaceNote::open(this, id);
    if (self)
        co_await _load();
}

void NotesScreen::render()
{
    const auto texts = t();
    header()->titleText()->setText(texts->workspaceNotes());
    m_allButton->setText(texts->workspaceAllNotes());
    m_topicsButton->setText(texts->workspaceTopics());
    m_allButton->setChecked(!m_topicsShown);
    m_topicsButton->setChecked(m_topicsShown);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("notesBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_error)
        column->addWidget(new ErrorBox(m_error, [this] { detach(_load()); }));
    // An empty optional means that no load has succeeded yet, whereas an empty list is a real
    // answer without reviews.
    if (!m_reviews && !m_error)
        column->addWidget(new Loading);

    if (!m_topicsShown) {
        if (m_reviews && m_reviews->isEmpty() && m_notes.isEmpty()) {
            auto* empty = secondaryText(texts->workspaceNotesEmpty());
            empty->setObjectName(QStringLiteral("notesEmpty"));
            column->addWidget(empty);
        }
        // Long lists are built a slice at a time, as they are scrolled.
        column->addWidget(new SlicedColumn(m_notes.size(), [this, notes = m_notes](qsizetype i) -> QWidget* {
            const QJsonObject& note = notes.at(i);
            const QString id = str(note.value(QStringLiteral("id")));
            auto* row = new NavRow({ .label = str(note.value(QStringLiteral("title"))),
                .leading = new KevaIcon({ .glyph = KevaGlyph::note, .size = 20 }),
                .onTap = [this, id] { detach(openNote(id)); } });
            row->setObjectName(QStringLiteral("note"));
            row->setProperty("noteId", id);
            return row;
        }));
        if (m_reviews && !m_reviews->isEmpty()) {
            column->addWidget(new SectionTitle({ .title = texts->workspaceReviews() }));
            QList<QJsonObject> reviews;
            // Blank reviews are dropped before the count is passed on, so that the indexes of the
            // sliced column match the rows.
            for (const QJsonObject& review : *m_reviews)
                if (!str(review.value(QStringLiteral("text"))).trimmed().isEmpty())
                    reviews.append(review);
            column->addWidget(new SlicedColumn(reviews.size(), [this, reviews](qsizetype i) -> QWidget* {
                const QJsonObject& review = reviews.at(i);
                const ReviewView view
                    = reviewView(str(review.value(QStringLiteral("id"))), str(review.value(QStringLiteral("text"))));
                auto* row = new NavRow({ .label = view.title,
                    .leading = new KevaIcon({ .glyph = KevaGlyph::note, .color = &AppTokens::muted, .size = 20 }),
                    .onTap = [this, view] { detach(pushPageAndWait(this, createReviewPage(view))); } });
                row->setObjectName(QStringLiteral("review"));
                return row;
            }));
        }
    } else {
        // Topics have no loaded mark of their own; stored reviews show that a load has succeeded.
        if (m_reviews && m_topics.isEmpty()) {
            auto* empty = secondaryText(texts->workspaceTopicsEmpty());
            empty->setObjectName(QStringLiteral("topicsEmpty"));
            column->addWidget(empty);
        }
        column->addWidget(new SlicedColumn(m_topics.size(), [this, topics = m_topics](qsizetype i) -> QWidget* {
            const QJsonObject& topic = topics.at(i);
            auto* row = new NavRow({ .label = str(topic.value(QStringLiteral("title"))),
                .leading = new KevaIcon({ .glyph = KevaGlyph::panel, .size = 20 }),
                .onTap = [this, topic] { detach(openWorkspaceSection(this, topic)); } });
            row->setObjectName(QStringLiteral("topic"));
            row->setProperty("sectionId", str(topic.value(QStringLiteral("id"))));
            return row;
        }));
    }

    // The old body is hidden at once but deleted later, so a handler of one of its own children
    // can still finish.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    addChild(body);
    body->show();
}

QWidget* createNotesPage(QWidget* parent)
{
    return new NotesScreen(parent);
}

// ---- one workspace note
