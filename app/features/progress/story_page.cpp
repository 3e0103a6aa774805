/*
 * Shows one month's story and lets the reader change it in two ways: by asking the assistant for
 * an addition in a dialog, or by typing over the text in a full page. The page's coroutines wait
 * for the dialog or the editor and send what it gave to the server. Drawing goes one way: load and
 * save replace the kept answer, and render rebuilds the widgets from it. Since the page may be
 * closed during a wait, ask, edit and save check that it still exists before touching its members
 * again.
 */
#include "features/progress/story_page.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "features/progress/while_writing.h"
#include "l10n/l10n.h"
#include "levels.h"
#include "persona.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/markdown_column.h"
#include "ui/page_navigator.h"
#include "ui/page_parts.h"
#include "ui/page_read.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <memory>

namespace {

constexpr MaterialIcon kPencil { 0xe3c9 }; // edit
constexpr MaterialIcon kSparkle { 0xe65f }; // auto_awesome
constexpr MaterialIcon kBack { 0xe5c4 }; // arrow_back

QString assistant()
{
    return Persona::instance().nameIn(QStringLiteral("nom"));
}

} // namespace

QString storyMonthTitle(const QString& month)
{
    const QString title = levels::monthTitle(month);
    return title.isEmpty() ? month : title;
}

// ---- asking

StoryAskDialog::StoryAskDialog(QWidget* window)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
{
    setObjectName(QStringLiteral("storyAsk"));
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    column->setSpacing(AppSpace::lg);
    auto* title = new StyledText(t()->storyAsk(), textStyle(20, QFont::DemiBold, 26), panel());
    title->setHeading(true);
    column->addWidget(title);
    m_field = new QPlainTextEdit(panel());
    m_field->setObjectName(QStringLiteral("askField"));
    m_field->setPlaceholderText(t()->storyAskHint());
    // Tab moves on to the buttons instead of typing a tab into the request.
    m_field->setTabChangesFocus(true);
    const int line = m_field->fontMetrics().lineSpacing();
    // What the field needs around its lines. With a line spacing of 18, a frame width of 1 and a
    // document margin of 4 this is 14, so the field is between 50 and 104 pixels high.
    const int frame = 2 * (m_field->frameWidth() + int(m_field->document()->documentMargin())) + 4;
    m_field->setMinimumHeight(2 * line + frame);
    m_field->setMaximumHeight(5 * line + frame);
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    buttons->addStretch(1);
    m_cancel = new QPushButton(t()->actionCancel(), panel());
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_ask = new QPushButton(t()->storyAsk(), panel());
    m_ask->setObjectName(QStringLiteral("ask"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ask);
    column->addLayout(buttons);
    // Finishing without a value is what lets ask tell Cancel from a typed request.
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_ask, &QPushButton::clicked, this, [this] { finish(m_field->toPlainText().trimmed()); });
}

// Centres the panel. The width leaves 40 on either side within 280 to 480, and the outer min keeps
// it inside a very narrow window: a window of 600 gives 480, 400 gives 320, 300 gives 280 and 260
// gives 260. The height is what the content wants, less if the window cannot hold it with a margin
// above and below.
QRect StoryAskDialog::panelRect(const QSize& window) const
{
    const int w = std::min(window.width(), std::clamp(window.width() - 80, 280, 480));
    const int h = std::min(panel()->sizeHint().height(), window.height() - 2 * AppSpace::xl);
    return { (window.width() - w) / 2, (window.height() - h) / 2, w, h };
}

QCoro::Task<QString> StoryAskDialog::ask(QWidget* context)
{
    QWidget* window = context ? context->window() : nullptr;
    // Without a window there is nothing to lay the dialog over, which counts as a cancelled
    // request.
    if (!window)
        co_return QString();
    auto* dialog = new StoryAskDialog(window);
    dialog->open();
    dialog->field()->setFocus();
    // Only the Ask button finishes with a text; an outcome of another type becomes the empty text.
    // Ask on a blank field also ends up empty after trimming, so the caller needs one check for
    // both.
    const QVariant answer = co_await dialog->outcome();
    co_return answer.typeId() == QMetaType::QString ? answer.toString() : QString();
}

// ---- the editor

StoryEditor::StoryEditor(const QString& month, const QString& text, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("storyEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, AppSpace::md, 0);
    row->setSpacing(AppSpace::sm);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("back"));
    back->setFixedSize(48, 48);
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    auto* backLayout = new QHBoxLayout(back);
    backLayout->setContentsMargins(0, 0, 0, 0);
    backLayout->addWidget(new IconView(kBack, 24), 0, Qt::AlignCenter);
    connect(back, &QToolButton::clicked, this, [this] { close(); });
    row->addWidget(back);
    auto* title = new StyledText(storyMonthTitle(month), textStyle(18, QFont::DemiBold, 0), bar);
    title->setObjectName(QStringLiteral("editorTitle"));
    title->setHeading(true);
    title->setWrap(false);
    row->addWidget(title, 1);
    m_save = new QPushButton(t()->storySave(), bar);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setProperty("variant", QStringLiteral("text"));
    // The signal has to go out before the page closes: edit resumes once the page is gone and
    // reads what the signal left behind. The text is passed on untrimmed, since leading and
    // trailing space may belong to the Markdown.
    connect(m_save, &QPushButton::clicked, this, [this] {
        m_result = m_field->toPlainText();
        Q_EMIT saved(*m_result);
        close();
    });
    row->addWidget(m_save);
    column->addWidget(bar);

    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("storyField"));
    m_field->setFrameShape(QFrame::NoFrame);
    // The theme outlines text fields; this one is the page itself.
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { background: transparent; "
                                          "border: none; padding: 0px; font-size: 15px; }"));
    QFont font = m_field->font();
    font.setPixelSize(15);
    m_field->setFont(font);
    m_field->setPlainText(text);
    m_field->document()->setDocumentMargin(AppSpace::gutter);
    column->addWidget(m_field, 1);
    // Focus given to the page as a whole lands in the text.
    setFocusProxy(m_field);
}

// Escape leaves like the back button: no signal is sent, so the typed text is dropped. Other keys
// that the field did not use go on to the base class.
void StoryEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Takes the place of QWidget::close for calls inside this class and pops the page instead of
// hiding the widget. It acts only while this page is on top, so a second press while it is leaving
// cannot pop the page below.
void StoryEditor::close()
{
    if (PageNavigator* navigator = PageNavigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
}

QCoro::Task<std::optional<QString>> StoryEditor::edit(QWidget* context, QString month, QString text)
{
    // Shared between this coroutine and the signal handler, so it lasts as long as either needs
    // it.
    auto result = std::make_shared<std::optional<QString>>();
    auto* editor = new StoryEditor(month, text);
    // Kept outside the page, which is gone by the time the wait ends.
    QObject::connect(editor, &StoryEditor::saved, editor, [result](const QString& text) { *result = text; });
    editor->m_field->setFocus();
    co_await pushPageAndWait(context, editor);
    // Still empty unless Save was pressed, because back and Escape pop the page without emitting
    // the signal.
    co_return *result;
}

// ---- the page

QString StoryPageScreen::path(const QString& month)
{
    return QStringLiteral("/api/story/month?m=") + QString::fromLatin1(QUrl::toPercentEncoding(month));
}

StoryPageScreen::StoryPageScreen(QString month, QWidget* parent)
    : SubPage({ .onRefresh = [this] { return load(); } }, parent)
    , m_month(std::move(month))
    , m_writing(new WhileWriting(this))
{
    setObjectName(QStringLiteral("storyPage"));
    // A bare bar: the story is its own heading.
    header()->hide();
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(AppSpace::lg);
    addChild(content);
    // Drawn once before the read is started, so the page has its waiting state from the beginning;
    // load draws it again with the outcome.
    render();
    detach(load(), "story load");
}

// The answer names the month being written in "busy", which may be a different one from this
// page's. The check for an empty month keeps a page without a month from matching an empty "busy".
bool StoryPageScreen::isWriting() const
{
    return m_answer && !m_month.isEmpty() && str(m_answer->value(u"busy")) == m_month;
}

// Also the body of the poll: an answer that still says busy arms the timer, the timer calls load
// again, and this goes on until an answer says otherwise or a read fails.
QCoro::Task<void> StoryPageScreen::load()
{
    const QString where = path(m_month);
    QCoro::Task<QJsonObject> read = Api::instance().get(where);
    PageRead steps = m_writing->steps(
        m_answer, [this] { return isWriting(); }, [this] { render(); }, [this] { detach(load(), "story poll"); });
    co_await readForPage(this, std::move(read), m_error, std::move(steps));
}

QCoro::Task<void> StoryPageScreen::ask()
{
    QPointer<StoryPageScreen> self(this);
    const QString request = co_await StoryAskDialog::ask(this);
    // An empty request means cancelled or blank, and nothing is sent.
    if (request.isEmpty() || !self)
        co_return;
    // A catch handler may not contain co_await, so the exception is carried out of it and dealt
    // with below, where load can be awaited.
    std::exception_ptr failure;
    try {
        const QString where = QStringLiteral("/api/story/write");
        const QJsonObject body { { QStringLiteral("month"), m_month }, { QStringLiteral("ask"), request } };
        co_await Api::instance().post(where, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    toast(this, failure ? t()->progressNotSaved(failureText(failure)) : t()->storyAskSent(assistant()));
    // Read again after a failure too. After a success the new answer can report the month as busy,
    // which shows the writing line and starts the poll.
    co_await load();
}

// Starts from the text of a failed save if there is one, otherwise from the server's text, so
// reopening the editor after a failure brings back what was typed.
QCoro::Task<void> StoryPageScreen::edit()
{
    QPointer<StoryPageScreen> self(this);
    QString text;
    if (m_pending)
        text = m_pending->text;
    else if (m_answer)
        text = str(m_answer->value(u"text"));
    const std::optional<QString> typed = co_await StoryEditor::edit(this, m_month, text);
    // No value means the editor was left without Save. A text of nothing but spaces is not sent
    // either, so a story cannot be emptied this way.
    if (!typed || typed->trimmed().isEmpty() || !self)
        co_return;
    co_await save(*typed);
}

// Sends the text with a version, then either adopts the reply or keeps the text as pending. It
// takes the text by value because a coroutine's parameters must outlast its waits.
QCoro::Task<void> StoryPageScreen::save(QString text)
{
    QPointer<StoryPageScreen> self(this);
    try {
        // The version of the latest answer: a reload while the edit was open or pending brought the newer one.
        const QString version = m_answer ? str(m_answer->value(u"version")) : QString();
        const QString where = QStringLiteral("/api/story/save");
        const QJsonObject body { { QStringLiteral("month"), m_month }, { QStringLiteral("text"), text },
            { QStringLiteral("version"), version } };
        QJsonObject reply = co_await Api::instance().post(where, body);
        if (!self)
            co_return;
        // The reply becomes the page's answer without another read, and the next save takes its
        // version from it. The pending text has arrived, so it must not come up in the editor
        // again.
        m_pending.reset();
        m_answer = std::move(reply);
        render();
    } catch (...) {
        if (!self)
            co_return;
        // Kept for the next edit only; the page goes on showing the server's text.
        m_pending = PendingEdit { text };
        toast(this, t()->progressNotSaved(failureText(std::current_exception())));
    }
}

void StoryPageScreen::render()
{
    clearLayout(m_column);
    // Reset before the early return below, so that the accessors give null whenever no buttons are
    // drawn.
    m_edit = nullptr;
    m_ask = nullptr;
    // The code after this dereferences the answer, so it must not be reached without one.
    if (!addReadState(m_column, m_error, m_answer.has_value(), [this] { detach(load(), "story retry"); }))
        return;
    const bool writing = isWriting();
    if (writing) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("storyWriting"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(AppSpace::sm);
        row->addWidget(new Spinner({ .size = 14, .color = &AppTokens::muted }));
        auto* label = new StyledText(t()->storyWriting(assistant()), textStyle(14, QFont::Normal, 0));
        label->setColor(&AppTokens::muted);
        row->addWidget(label, 1);
        m_column->addWidget(line);
    }
    const QString text = str(m_answer->value(u"text"));
    if (!text.isEmpty()) {
        auto* story = new MarkdownColumn({ .text = text });
        story->setObjectName(QStringLiteral("storyText"));
        // Long lines across a wide window are hard to read.
        m_column->addWidget(readable(story, 720));
    }
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("storyButtons"));
    auto* flow = new FlowLayout(buttons, AppSpace::sm, Qt::AlignLeft);
    const QColor ink = tokens(this).ink;
    m_edit = new QPushButton(tintedIcon(kPencil, ink), t()->storyEdit());
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->setProperty("variant", QStringLiteral("outlined"));
    // Editing needs a text to start from, and is off while the assistant writes so that the two do
    // not change the same story at once.
    m_edit->setEnabled(!text.isEmpty() && !writing);
    connect(m_edit, &QPushButton::clicked, this, [this] { detach(edit(), "story edit"); });
    m_ask = new QPushButton(tintedIcon(kSparkle, ink), t()->storyAsk());
    m_ask->setObjectName(QStringLiteral("askButton"));
    m_ask->setProperty("variant", QStringLiteral("tonal"));
    // Asking does not need a text, so a month whose story is still empty can be asked about.
    m_ask->setEnabled(!writing);
    connect(m_ask, &QPushButton::clicked, this, [this] { detach(ask(), "story ask"); });
    flow->addWidget(m_edit);
    flow->addWidget(m_ask);
    m_column->addWidget(buttons);
}

void StoryPageScreen::changeEvent(QEvent* event)
{
    // Labels get their texts when they are built, so a new language means building them again.
    if (event->type() == QEvent::LanguageChange)
        render();
    SubPage::changeEvent(event);
}
