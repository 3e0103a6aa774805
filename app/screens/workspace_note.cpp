/*
 * Shows one workspace note as rendered Markdown, or as an editor for its title and text. What is
 * on screen follows from four fields: m_note, m_error, m_editing and m_saving. _load(), _edit(),
 * cancelEdit() and _save() change them and then call render(), which rebuilds the status line and
 * the view but leaves an open editor alone. Both server calls are coroutines that may finish after
 * the page is gone, so they keep their results in locals until they have checked that it still
 * exists.
 */
#include "screens/workspace_note.h"

#include "api.h"
#include "base/async.h"
#include "format.h"
#include "l10n/l10n.h"
#include "ui/capped_field.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/markdown_column.h"
#include "ui/page_navigator.h"
#include "ui/page_parts.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// A free function, because the button has to exist before the SubPage base is constructed, when no
// member can be set yet. The constructor finds it again by this object name, so the two strings
// must stay equal.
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
    // Hidden until there is a note to edit; render() decides from then on.
    m_editButton->hide();
    connect(m_editButton, &QToolButton::clicked, this, [this] { _edit(); });

    m_statusBox = holder(this);
    m_editorBox = holder(this);
    m_viewBox = holder(this);
    // The three holders must exist by now, since render() fills them. With neither a note nor an
    // error yet, it puts up the loading state.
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
    // A page can be shown more than once, for instance after being hidden; only the first showing
    // starts a load.
    if (m_started)
        return;
    m_started = true;
    detach(_load());
}

void WorkspaceNote::changeEvent(QEvent* event)
{
    // The persona's language changed: every text of the page follows, what is typed stays.
    if (event->type() == QEvent::LanguageChange) {
        // render() never rebuilds an open editor, so its translated labels are replaced here in
        // place.
        if (m_editor) {
            const auto texts = t();
            m_titleLabel->setText(texts->taskName());
            m_save->setText(texts->actionSave());
            m_cancel->setText(texts->actionCancel());
        }
        render();
    }
    SubPage::changeEvent(event);
}

QCoro::Task<void> WorkspaceNote::_load()
{
    // A load must not replace m_note under an open editor, because _save() takes the revision it
    // sends from there.
    if (m_editing)
        co_return;
    // The page may be closed while the request runs. After the wait, no member is touched before
    // this pointer has been checked.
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
    // A failed load leaves m_note as it was, so a note read earlier stays visible below the error
    // box.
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
    // Without a loaded note there is no text to fill in and no revision to save against.
    if (!m_note || m_editing)
        return;
    buildEditor();
    m_title->setText(str(m_note->value(QStringLiteral("title"))));
    m_markdown->setPlainText(str(m_note->value(QStringLiteral("markdown"))));
    // Must be set before render(), which would otherwise take the new editor for one being left
    // and drop it.
    m_editing = true;
    m_error = nullptr;
    render();
    m_title->setFocus();
}

void WorkspaceNote::cancelEdit()
{
    // Once a save is on its way its answer decides how editing ends, so cancelling has to wait for
    // it.
    if (m_saving || !m_editing)
        return;
    m_editing = false;
    m_error = nullptr;
    render();
    // Loads are skipped or discarded during editing, so the note is read afresh here. m_editing
    // has to be false first, or _load() would return at once.
    detach(_load());
}

// Sends the typed title and text with the revision of the note that editing started from. On
// success the server's answer becomes m_note and the editor closes. On failure m_note keeps its
// revision, so saving again sends the same one; after a conflict it is cancelling that fetches the
// newer note.
QCoro::Task<void> WorkspaceNote::_save()
{
    // The Return key in the title field comes here without passing the Save button, so the
    // button's conditions are checked again.
    if (m_saving || !m_editing || !m_note || m_title->text().trimmed().isEmpty())
        co_return;
    m_saving = true;
    m_error = nullptr;
    // Locks the fields through syncEditor(), so what is on screen stays what was sent.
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
        // Inside the try, so that an exception thrown while reading the revision is shown like a
        // failed request.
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
    // Cleared before render(), which enables the fields again if the editor stays open.
    m_saving = false;
    render();
}

// Builds the editor with empty fields; _edit() fills them afterwards. The members set here point
// into the editor's widget tree and are valid only as long as it exists, so render() resets them
// when it drops the editor.
void WorkspaceNote::buildEditor()
{
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);

    const TextStyle labelStyle = AppTokens::light.styles().section();
    m_titleLabel = new StyledText(t()->taskName(), labelStyle);
    column->addWidget(m_titleLabel);
    // Kept in a local of its own type for lengthCounter(), as m_title is only a QLineEdit pointer.
    auto* title = new CappedLineEdit(kTitleLimit);
    m_title = title;
    m_title->setObjectName(QStringLiteral("noteTitle"));
    m_title->setInputMethodHints(Qt::ImhNone);
    column->addWidget(m_title);
    m_counter = lengthCounter(title);
    column->addWidget(m_counter);
    connect(m_title, &QLineEdit::textChanged, this, [this] { syncEditor(); });
    connect(m_title, &QLineEdit::returnPressed, this, [this] { detach(_save()); });

    column->addSpacing(AppSpace::md);
    column->addWidget(new StyledText(QStringLiteral("Markdown"), labelStyle));
    m_markdown = new QPlainTextEdit;
    m_markdown->setObjectName(QStringLiteral("noteMarkdown"));
    // Tab moves on to the buttons, so the keyboard can leave the field; it does not insert a tab
    // character.
    m_markdown->setTabChangesFocus(true);
    column->addWidget(m_markdown);
    // The document size also changes when lines wrap differently at a new width, so the height
    // follows resizing as well as typing.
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
    connect(m_save, &QPushButton::clicked, this, [this] { detach(_save()); });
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
    // For a QPlainTextEdit the document height counts lines, not pixels, hence the multiplication.
    // With a line spacing of 16, three lines of text give 5 * 16 = 80 and twenty give 14 * 16 =
    // 224.
    const int text = lines * m_markdown->fontMetrics().lineSpacing();
    // Room around the text: with a document margin of 4 this is 8 + 24 + 4 = 36, so five lines at
    // a spacing of 16 make a field 116 high.
    const int frame = 2 * int(m_markdown->document()->documentMargin()) + 2 * 12 + 4;
    m_markdown->setFixedHeight(text + frame);
}

void WorkspaceNote::syncEditor()
{
    // render() calls this in every state, also when there is no editor and the field pointers are
    // null.
    if (!m_editor)
        return;
    m_title->setEnabled(!m_saving);
    m_markdown->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving && !m_title->text().trimmed().isEmpty());
    m_cancel->setEnabled(!m_saving);
}

// Brings the page in line with the state fields and can be called at any time. Status and view are
// made anew on each call, while the editor is only ever removed here, so typed text survives a
// language change or a failed save.
void WorkspaceNote::render()
{
    const auto texts = t();
    const QString title = m_note ? str(m_note->value(QStringLiteral("title"))) : QString();
    header()->titleText()->setText(title.isEmpty() ? texts->sectionsText() : title);
    m_editButton->setToolTip(texts->taskEdit());
    m_editButton->setVisible(m_note && !m_editing);

    QWidget* status = nullptr;
    // Only the first load shows this; a reload keeps the present note on screen.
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
        status = new ErrorBox(m_error, [this] { detach(_load()); });
    }
    // The status is null when there is nothing to report, which leaves the box empty.
    replaceIn(m_statusBox, m_status, status);

    if (!m_editing && m_editor) {
        // Leaving editing drops the fields and what was typed in them.
        replaceIn(m_editorBox, m_editor, nullptr);
        // These pointed into the editor just dropped. fitMarkdownField() tests m_markdown for
        // null, so a stale pointer here would be used.
        m_titleLabel = nullptr;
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
            auto* text = new MarkdownColumn({ .text = markdown, .selectable = true });
            text->setObjectName(QStringLiteral("noteText"));
            view = readable(text);
        }
    }
    replaceIn(m_viewBox, m_view, view);
}
