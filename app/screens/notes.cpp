#include "screens/notes.h"

#include "api.h"
#include "format.h"
#include "l10n/l10n.h"
#include "screens/sections.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/markdown.h"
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

constexpr int kReadableWidth = 640;

void launch(QCoro::Task<void> task)
{
    (void)task;
}

StyledText* secondaryText(const QString& text)
{
    TextStyle style = AppTokens::light.styles().secondary();
    style.color.reset();
    auto* view = new StyledText(text, style);
    view->setColor(&AppTokens::muted);
    return view;
}

// At most 640 wide, at the top start of its row.
QWidget* readable(QWidget* content)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(kReadableWidth);
    row->addWidget(content, 1, Qt::AlignTop);
    row->addStretch(0);
    return box;
}

// Swaps the one widget a holder shows; the old one may be mid-event, so it goes later.
void replaceIn(QWidget* holder, QWidget*& current, QWidget* next)
{
    if (current) {
        current->hide();
        current->deleteLater();
    }
    current = next;
    if (next) {
        holder->layout()->addWidget(next);
        next->show();
    }
}

QWidget* holder(SubPage* page)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    page->addChild(box);
    return box;
}

void setVariant(QPushButton* button, const char* variant)
{
    button->setProperty("variant", QString::fromLatin1(variant));
    button->style()->unpolish(button);
    button->style()->polish(button);
}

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
    const QRegularExpressionMatch match = heading.match(text);
    if (!match.hasMatch())
        return { id, text };
    QString title = match.captured(1);
    title = match.hasCaptured(1) ? title.trimmed() : id;
    QString body = text.mid(match.capturedEnd(0));
    qsizetype start = 0;
    while (start < body.size() && body.at(start).isSpace())
        ++start;
    return { title, body.mid(start) };
}

QWidget* createReviewPage(const ReviewView& review)
{
    auto* markdown = new ChatMarkdown({ .text = review.body });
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

    // One choice at a time, no check mark: the chosen one is filled.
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
    m_allButton->setChecked(true);
    connect(m_allButton, &QPushButton::clicked, this, [this] { showTopics(false); });
    connect(m_topicsButton, &QPushButton::clicked, this, [this] { showTopics(true); });
    addChild(segments);

    // Following the sections ends with this page: the connection goes with it.
    connect(&Api::instance(), &Api::sectionsChangedChanged, this, [this] { launch(_load()); });
    render();
}

void NotesScreen::showTopics(bool topics)
{
    m_topicsShown = topics;
    render();
}

void NotesScreen::showEvent(QShowEvent* event)
{
    SubPage::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    launch(_load());
}

void NotesScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    SubPage::changeEvent(event);
}

QCoro::Task<void> NotesScreen::_load()
{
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
    if (!self || m_loadCounter != number)
        co_return;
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
    setVariant(m_allButton, m_topicsShown ? "outlined" : "tonal");
    setVariant(m_topicsButton, m_topicsShown ? "tonal" : "outlined");

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("notesBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_error)
        column->addWidget(new ErrorBox(m_error, [this] { launch(_load()); }));
    if (!m_reviews && !m_error)
        column->addWidget(new Loading);

    if (!m_topicsShown) {
        if (m_reviews && m_reviews->isEmpty() && m_notes.isEmpty()) {
            auto* empty = secondaryText(texts->workspaceNotesEmpty());
            empty->setObjectName(QStringLiteral("notesEmpty"));
            column->addWidget(empty);
        }
        for (const QJsonObject& note : m_notes) {
            const QString id = str(note.value(QStringLiteral("id")));
            auto* row = new NavRow({ .label = str(note.value(QStringLiteral("title"))),
                .leading = new KevaIcon({ .glyph = KevaGlyph::note, .size = 20 }),
                .onTap = [this, id] { launch(openNote(id)); } });
            row->setObjectName(QStringLiteral("note"));
            row->setProperty("noteId", id);
            column->addWidget(row);
        }
        if (m_reviews && !m_reviews->isEmpty()) {
            column->addWidget(new SectionTitle({ .title = texts->workspaceReviews() }));
            for (const QJsonObject& review : *m_reviews) {
                const QString text = str(review.value(QStringLiteral("text")));
                if (text.trimmed().isEmpty())
                    continue;
                const ReviewView view = reviewView(str(review.value(QStringLiteral("id"))), text);
                auto* row = new NavRow({ .label = view.title,
                    .leading = new KevaIcon({ .glyph = KevaGlyph::note, .color = &AppTokens::muted, .size = 20 }),
                    .onTap = [this, view] { launch(pushPageAndWait(this, createReviewPage(view))); } });
                row->setObjectName(QStringLiteral("review"));
                column->addWidget(row);
            }
        }
    } else {
        if (m_reviews && m_topics.isEmpty()) {
            auto* empty = secondaryText(texts->workspaceTopicsEmpty());
            empty->setObjectName(QStringLiteral("topicsEmpty"));
            column->addWidget(empty);
        }
        for (const QJsonObject& topic : m_topics) {
            auto* row = new NavRow({ .label = str(topic.value(QStringLiteral("title"))),
                .leading = new KevaIcon({ .glyph = KevaGlyph::panel, .size = 20 }),
                .onTap = [this, topic] { launch(openWorkspaceSection(this, topic)); } });
            row->setObjectName(QStringLiteral("topic"));
            row->setProperty("sectionId", str(topic.value(QStringLiteral("id"))));
            column->addWidget(row);
        }
    }

    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    addChild(body);
    body->show();
}

QWidget* createNotesPage()
{
    return new NotesScreen;
}

// ---- one workspace note

namespace {

QToolButton* makeEditButton()
{
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("editNote"));
    return button;
}

} // namespace

WorkspaceNote::WorkspaceNote(QString noteId, QWidget* parent)
    : SubPage({ .title = t()->sectionsText(), .action = makeEditButton() }, parent)
    , m_noteId(std::move(noteId))
{
    setObjectName(QStringLiteral("workspaceNote"));
    m_editButton = findChild<QToolButton*>(QStringLiteral("editNote"));
    m_editButton->setAutoRaise(true);
    m_editButton->setCursor(Qt::PointingHandCursor);
    m_editButton->setFixedSize(40, 40);
    auto* icon = new KevaIcon({ .glyph = KevaGlyph::edit, .size = 20 }, m_editButton);
    auto* iconRow = new QHBoxLayout(m_editButton);
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->addWidget(icon, 0, Qt::AlignCenter);
    m_editButton->hide();
    connect(m_editButton, &QToolButton::clicked, this, [this] { _edit(); });

    m_statusBox = holder(this);
    m_editorBox = holder(this);
    m_viewBox = holder(this);
    render();
}

WorkspaceNote::~WorkspaceNote() = default;

QCoro::Task<void> WorkspaceNote::open(QWidget* context, QString noteId)
{
    QWidget* page = new WorkspaceNote(noteId);
    co_await pushPageAndWait(context, page);
}

void WorkspaceNote::showEvent(QShowEvent* event)
{
    SubPage::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    launch(_load());
}

QCoro::Task<void> WorkspaceNote::_load()
{
    if (m_editing)
        co_return;
    QPointer<WorkspaceNote> self(this);
    const QString id = m_noteId;
    std::optional<QJsonObject> note;
    std::exception_ptr failure;
    try {
        note = co_await Api::instance().workspaceNote(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // Editing began meanwhile: the editor keeps the version (and revision) it started from.
    if (!self || m_editing)
        co_return;
    if (note) {
        m_note = *note;
        m_error = nullptr;
    } else {
        m_error = failure;
    }
    render();
}

void WorkspaceNote::_edit()
{
    if (!m_note || m_editing)
        return;
    buildEditor();
    m_title->setText(str(m_note->value(QStringLiteral("title"))));
    m_markdown->setPlainText(str(m_note->value(QStringLiteral("markdown"))));
    m_editing = true;
    m_error = nullptr;
    render();
    m_title->setFocus();
}

void WorkspaceNote::cancelEdit()
{
    if (m_saving || !m_editing)
        return;
    m_editing = false;
    m_error = nullptr;
    render();
    launch(_load());
}

QCoro::Task<void> WorkspaceNote::_save()
{
    if (m_saving || !m_editing || !m_note || m_title->text().trimmed().isEmpty())
        co_return;
    m_saving = true;
    m_error = nullptr;
    render();
    QPointer<WorkspaceNote> self(this);
    const QString id = m_noteId;
    // As typed: surrounding spaces are the user's.
    const QString title = m_title->text();
    const QString markdown = m_markdown->toPlainText();
    const QJsonObject loaded = *m_note;
    std::optional<QJsonObject> saved;
    std::exception_ptr failure;
    try {
        const qint64 revision = wholeRevision(loaded);
        saved = co_await Api::instance().editWorkspaceNote(id, revision, title, markdown);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (saved) {
        m_note = *saved;
        m_editing = false;
    } else {
        // The editor stays open with what was typed.
        m_error = failure;
    }
    m_saving = false;
    render();
}

void WorkspaceNote::buildEditor()
{
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);

    const TextStyle labelStyle = AppTokens::light.styles().section();
    column->addWidget(new StyledText(t()->taskName(), labelStyle));
    m_title = new QLineEdit;
    m_title->setObjectName(QStringLiteral("noteTitle"));
    m_title->setMaxLength(kTitleLimit);
    m_title->setInputMethodHints(Qt::ImhNone);
    column->addWidget(m_title);
    m_counter = secondaryText({});
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    connect(m_title, &QLineEdit::textChanged, this, [this] { syncEditor(); });
    connect(m_title, &QLineEdit::returnPressed, this, [this] { launch(_save()); });

    column->addSpacing(AppSpace::md);
    column->addWidget(new StyledText(QStringLiteral("Markdown"), labelStyle));
    m_markdown = new QPlainTextEdit;
    m_markdown->setObjectName(QStringLiteral("noteMarkdown"));
    m_markdown->setTabChangesFocus(true);
    column->addWidget(m_markdown);
    connect(m_markdown->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        [this] { fitMarkdownField(); });

    column->addSpacing(AppSpace::md);
    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(buttons, AppSpace::sm, Qt::AlignLeft);
    m_save = new QPushButton(t()->actionSave());
    m_save->setObjectName(QStringLiteral("saveNote"));
    m_cancel = new QPushButton(t()->actionCancel());
    m_cancel->setObjectName(QStringLiteral("cancelNote"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    flow->addWidget(m_save);
    flow->addWidget(m_cancel);
    column->addWidget(buttons);
    connect(m_save, &QPushButton::clicked, this, [this] { launch(_save()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelEdit(); });

    replaceIn(m_editorBox, m_editor, readable(editor));
    fitMarkdownField();
}

void WorkspaceNote::fitMarkdownField()
{
    if (!m_markdown)
        return;
    // Five to fourteen lines, growing with the text; beyond that it scrolls.
    const int lines = std::clamp(int(std::ceil(m_markdown->document()->size().height())), 5, 14);
    const int text = lines * m_markdown->fontMetrics().lineSpacing();
    const int frame = 2 * int(m_markdown->document()->documentMargin()) + 2 * 12 + 4;
    m_markdown->setFixedHeight(text + frame);
}

void WorkspaceNote::syncEditor()
{
    if (!m_editor)
        return;
    m_title->setEnabled(!m_saving);
    m_markdown->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving && !m_title->text().trimmed().isEmpty());
    m_cancel->setEnabled(!m_saving);
    m_counter->setText(QStringLiteral("%1/%2").arg(m_title->text().size()).arg(kTitleLimit));
}

void WorkspaceNote::render()
{
    const auto texts = t();
    const QString title = m_note ? str(m_note->value(QStringLiteral("title"))) : QString();
    header()->titleText()->setText(title.isEmpty() ? texts->sectionsText() : title);
    m_editButton->setToolTip(texts->taskEdit());
    m_editButton->setVisible(m_note && !m_editing);

    QWidget* status = nullptr;
    if (!m_note && !m_error) {
        status = new Loading;
    } else if (m_error && m_editing) {
        const QString message
            = isConflict(m_error) ? texts->listsChanged() : texts->notSavedError(failureText(m_error));
        TextStyle style = textStyle(14, QFont::Normal, 20);
        auto* line = new StyledText(message, style);
        line->setObjectName(QStringLiteral("saveError"));
        line->setColor(&AppTokens::danger);
        status = new QWidget;
        auto* box = new QVBoxLayout(status);
        box->setContentsMargins(0, 0, 0, AppSpace::md);
        box->addWidget(line);
    } else if (m_error) {
        status = new ErrorBox(m_error, [this] { launch(_load()); });
    }
    replaceIn(m_statusBox, m_status, status);

    if (!m_editing && m_editor) {
        // Leaving editing drops the fields and what was typed in them.
        replaceIn(m_editorBox, m_editor, nullptr);
        m_title = nullptr;
        m_counter = nullptr;
        m_markdown = nullptr;
        m_save = nullptr;
        m_cancel = nullptr;
    }
    syncEditor();

    QWidget* view = nullptr;
    if (!m_editing && m_note) {
        const QString markdown = str(m_note->value(QStringLiteral("markdown")));
        if (markdown.isEmpty()) {
            auto* empty = secondaryText(texts->sectionsNoteEmpty());
            empty->setObjectName(QStringLiteral("noteEmpty"));
            view = readable(empty);
        } else {
            auto* text = new ChatMarkdown({ .text = markdown });
            text->setObjectName(QStringLiteral("noteText"));
            view = readable(text);
        }
    }
    replaceIn(m_viewBox, m_view, view);
}
