/*
 * Shows a digest of messenger chats, either as a full card or as a short one that opens a page
 * with the full card, and lets the user draft a reply. The card keeps the last digest it read and
 * rebuilds all its widgets from that on each render. While the digest says work is running, a
 * single-shot timer reads it again, up to a limit. Tapping a waiting chat opens the dialog, whose
 * answer comes back through a shared optional and is then uploaded and sent. Coroutines hold a
 * QPointer to their widget and test it after waiting, since the widget may be gone by then.
 */
#include "screens/telegram.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "base/text_length.h"
#include "features/chat/chat.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/page_navigator.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tap_surface.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr MaterialIcon kChatBubble { 0xe0ca };
constexpr MaterialIcon kHandshake { 0xebcb };
constexpr MaterialIcon kAttachFile { 0xe226 };
constexpr MaterialIcon kClose { 0xe5cd };
constexpr auto kDefaultPoll = 10s;
// The limit applies to waiting chats and promises separately, so a digest yields at most ten
// entries.
constexpr int kShown = 5;
constexpr int kCompactLines = 3;
constexpr int kDialogMinWidth = 320;
constexpr int kDialogMaxWidth = 520;

// One interval for all cards. It is read when a poll is armed, so a new value does not change a
// timer that is already running.
std::chrono::milliseconds g_pollInterval = kDefaultPoll;

bool isBusy(const QJsonObject& digest)
{
    // Only a missing or null value means idle. The content is not looked at, so any other value,
    // even false, counts as busy.
    const QJsonValue busy = digest.value(u"busy");
    return !busy.isUndefined() && !busy.isNull();
}

// One entry of the full card: icon, name, what it is about, and the age or a spinner at the end.
QWidget* entryRow(AppIcon icon, Hue hue, const QString& title, const QString& subtitle, const QString& trailing,
    bool busy, std::function<void()> onTap)
{
    auto* row = new TapSurface;
    row->setObjectName(QStringLiteral("telegramRow"));
    row->setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    // A row without an action is not put in the Tab order here; promises are shown that way.
    if (onTap)
        row->setFocusPolicy(Qt::StrongFocus);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, AppSpace::xs, 0, AppSpace::xs);
    line->setSpacing(AppSpace::md);
    line->addWidget(new IconView(icon, 18, hue, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(AppSpace::xxs);
    // Names and topics come from other people's chats: plain text only.
    auto* name = new StyledText(title, textStyle(15, QFont::Medium, 20), row);
    name->setObjectName(QStringLiteral("telegramTitle"));
    name->setMaxLines(2);
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* about = new StyledText(subtitle, textStyle(13, QFont::Normal, 18), row);
        about->setObjectName(QStringLiteral("telegramSubtitle"));
        about->setColor(&AppTokens::muted);
        texts->addWidget(about);
    }
    line->addLayout(texts, 1);
    // The spinner takes the place of the age, so a busy row never shows both.
    if (busy) {
        auto* spinner = new Spinner({ .size = 14 }, row);
        spinner->setObjectName(QStringLiteral("telegramRowSpinner"));
        line->addWidget(spinner, 0, Qt::AlignTop);
    } else if (!trailing.isEmpty()) {
        auto* age = new StyledText(trailing, textStyle(13, QFont::Normal, 18), row);
        age->setObjectName(QStringLiteral("telegramAge"));
        age->setColor(&AppTokens::muted);
        age->setWrap(false);
        line->addWidget(age, 0, Qt::AlignTop);
    }
    // A press on the icon or a text must land on the row itself, which owns the tap. The loop has
    // to follow the building of the children, because it reaches only those that already exist.
    for (QWidget* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setOnTap(std::move(onTap));
    return row;
}

QWidget* hairline(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("telegramDivider"));
    line->setFixedHeight(1);
    // Without the filled background a plain widget would not paint the Window colour set below.
    // The colour is taken once, so a line keeps it until the card is rendered again.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, tokens(parent).line);
    line->setPalette(palette);
    return line;
}

} // namespace

// ---- The draft dialog

TelegramDraftDialog::TelegramDraftDialog(
    QWidget* window, Args args, std::shared_ptr<std::optional<TelegramDraft>> result)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
    , m_args(std::move(args))
    , m_result(std::move(result))
{
    setObjectName(QStringLiteral("telegramDraftDialog"));
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    column->setSpacing(AppSpace::md);
    auto* title = new StyledText(
        t()->draftCardTitle(m_args.name), textStyle(20, QFont::DemiBold, 20 * 1.3, -0.25, 20), panel());
    title->setObjectName(QStringLiteral("title"));
    title->setHeading(true);
    column->addWidget(title);

    auto* label = new StyledText(t()->editText(), textStyle(13, QFont::Medium, 18), panel());
    label->setColor(&AppTokens::muted);
    column->addWidget(label);
    m_field = new QPlainTextEdit(panel());
    m_field->setObjectName(QStringLiteral("draftText"));
    m_field->setAccessibleName(t()->editText());
    m_field->setTabChangesFocus(true);
    const int line = m_field->fontMetrics().lineSpacing();
    // The field is between three and eight text lines high plus 16 pixels: with a line spacing of
    // 18 that is 70 to 160 pixels. Longer texts scroll inside it.
    m_field->setMinimumHeight(3 * line + 16);
    m_field->setMaximumHeight(8 * line + 16);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] { textEdited(); });
    column->addWidget(m_field);
    m_counter = new StyledText(QString(), textStyle(12, QFont::Normal, 16), panel());
    m_counter->setObjectName(QStringLiteral("draftCounter"));
    m_counter->setColor(&AppTokens::muted);
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);

    // Without file support no button is created, which is why render() tests the pointer before it
    // uses it.
    if (m_args.attachments) {
        m_attach = new QPushButton(panel());
        m_attach->setObjectName(QStringLiteral("draftAttach"));
        m_attach->setProperty("variant", QStringLiteral("outlined"));
        m_attach->setCursor(Qt::PointingHandCursor);
        connect(m_attach, &QPushButton::clicked, this, [this] {
            // One button does both jobs: with a file held a click drops that file, otherwise it
            // opens the picker.
            if (m_attachment) {
                m_attachment.reset();
                render();
                return;
            }
            detach(_pick(), "draft attachment");
        });
        column->addWidget(m_attach, 0, Qt::AlignLeft);
    }
    // An empty holder keeps the place of the error line, so render() can add and remove the line
    // without knowing its position in the column.
    m_errorSlot = new QWidget(panel());
    auto* errorBox = new QVBoxLayout(m_errorSlot);
    errorBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_errorSlot);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(t()->draftDrop(), panel());
    cancel->setObjectName(QStringLiteral("draftCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // Closes without writing a result, so the shared optional stays empty and ask() reports that
    // nothing was chosen.
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    m_main = new QPushButton(panel());
    m_main->setObjectName(QStringLiteral("draftMain"));
    m_main->setDefault(true);
    connect(m_main, &QPushButton::clicked, this, [this] { _save(); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_main);
    column->addLayout(buttons);
    // The first render must come after all the widgets are made, since it writes to the counter,
    // the error slot and the main button.
    render();
    m_field->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<TelegramDraft>> TelegramDraftDialog::ask(QWidget* context, Args args)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    // The result is owned jointly by the dialog and this coroutine, so it can still be read after
    // the dialog has been destroyed. Empty means dropped; a draft with neither text nor file is a
    // real answer.
    auto result = std::make_shared<std::optional<TelegramDraft>>();
    auto* dialog = new TelegramDraftDialog(window, std::move(args), result);
    dialog->open();
    dialog->m_field->setFocus(Qt::OtherFocusReason);
    co_await dialog->outcome();
    co_return *result;
}

void TelegramDraftDialog::textEdited()
{
    QString text = m_field->toPlainText();
    // The field takes no more than the limit; a text typed before a file was chosen may stay above
    // it, and then only shrinks.
    if (codePointCount(text) > limit() && codePointCount(text) > codePointCount(m_text)) {
        // Say the limit is 10. Pasting into 8 characters to make 14 keeps the first 10. If 12 were
        // already there when a file lowered the limit to 10, typing a 13th puts the 12 back, while
        // deleting down to 11 passes the test above untouched.
        const QString kept = codePointCount(m_text) <= limit() ? firstCodePoints(text, limit()) : m_text;
        // Replacing the text emits textChanged, which would call this method again from inside
        // itself. The replacement also moves the cursor to the start, so it is put back at the
        // end.
        const QSignalBlocker block(m_field);
        m_field->setPlainText(kept);
        m_field->moveCursor(QTextCursor::End);
        text = kept;
    }
    m_text = text;
    render();
}

void TelegramDraftDialog::render()
{
    // Blanks alone are not content, but a file without any text is.
    const bool content = !m_text.trimmed().isEmpty() || m_attachment;
    m_counter->setText(QString::number(codePointCount(m_text)) + QStringLiteral(" / ") + QString::number(limit()));
    if (m_attach) {
        const auto texts = t();
        const QColor ink = tokens(this).ink;
        if (m_attachment) {
            m_attach->setIcon(tintedIcon(kClose, ink));
            m_attach->setText(m_attachment->name);
            m_attach->setToolTip(texts->draftFileRemove());
            m_attach->setAccessibleName(texts->draftFileRemove() + QStringLiteral(": ") + m_attachment->name);
        } else {
            m_attach->setIcon(tintedIcon(kAttachFile, ink));
            m_attach->setText(texts->chatAttach());
            m_attach->setToolTip(texts->chatAttach());
            m_attach->setAccessibleName(texts->chatAttach());
        }
        // Locked while a file is being picked, so a second picker cannot be started over the
        // first.
        m_attach->setEnabled(!m_picking);
    }
    // The error line exists only while there is an error: it is created for the first one,
    // reworded for the next and removed when the error is cleared.
    if (m_error && !m_errorLine) {
        m_errorLine = new StyledText(*m_error, textStyle(13, QFont::Normal, 18), m_errorSlot);
        m_errorLine->setObjectName(QStringLiteral("draftError"));
        m_errorLine->setColor(&AppTokens::danger);
        m_errorSlot->layout()->addWidget(m_errorLine);
    } else if (m_error) {
        m_errorLine->setText(*m_error);
    } else if (m_errorLine) {
        // The pointer is cleared at once although the widget goes later, so that a new error
        // builds a new line instead of writing to one about to be deleted.
        m_errorLine->deleteLater();
        m_errorLine = nullptr;
    }
    // When a model can write the draft, an empty dialog is a valid answer and the button offers
    // that. As soon as there is text or a file, the button saves the user's own draft and the
    // length limit applies.
    if (m_args.draftModel && !content) {
        m_main->setText(t()->telegramDraftYes());
        m_main->setEnabled(!m_picking);
    } else {
        m_main->setText(t()->draftEditSave());
        m_main->setEnabled(!m_picking && content && codePointCount(m_text) <= limit());
    }
    // The error line and the wording can change the height the panel wants, so an open dialog is
    // placed again. The constructor's render runs before the dialog is shown and skips this.
    if (isVisible())
        place();
}

void TelegramDraftDialog::_save()
{
    // The button's state, set in render(), holds the rules on content, length and picking. Testing
    // it here keeps them in one place.
    if (!m_main->isEnabled())
        return;
    const bool content = !m_text.trimmed().isEmpty() || m_attachment;
    // An empty draft stands for leaving the text to the model; TelegramCard::draft() then sends an
    // empty text and no attachment id. A text of blanks ends up here too.
    if (m_args.draftModel && !content)
        *m_result = TelegramDraft {};
    else
        *m_result = TelegramDraft { m_attachment, m_text.trimmed() };
    finish(true);
}

QCoro::Task<void> TelegramDraftDialog::_pick()
{
    QPointer<TelegramDraftDialog> self(this);
    // Disables both the attach and the main button until the end of this method, so the draft
    // cannot be saved while its file is still being read.
    m_picking = true;
    m_error.reset();
    render();
    try {
        const QStringList files = co_await ChatScreen::pickAttachmentFiles(this, false, false);
        // An empty list means the picker was cancelled: nothing is attached and no error appears.
        if (!files.isEmpty()) {
            const QString path = files.first();
            const QFileInfo info(path);
            // The size is checked before reading, so a file that is too large is never loaded into
            // memory. A file of exactly the limit passes.
            if (info.size() > kMaxFileBytes)
                throw ApiError(t()->chatAttachTooBig(20), 0);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw ApiError(file.errorString(), 0);
            QByteArray bytes = file.readAll();
            // The name is the last segment of the path.
            const QString name = path.section(u'/', -1);
            const std::optional<Attachment> kept = co_await keepAttachmentBytes(std::move(bytes), name);
            if (!kept)
                throw ApiError(t()->chatAttachUnsupported(), 0);
            if (self)
                m_attachment = kept;
        }
    } catch (...) {
        // The failures thrown above and those of the awaited calls all end here and become the
        // line under the field. The dialog stays open with its text.
        if (self)
            m_error = t()->chatAttachFailed(failureText(std::current_exception()));
    }
    if (!self)
        co_return;
    // Reached after success, cancelling and failure alike, so the buttons cannot stay locked.
    m_picking = false;
    render();
}

QRect TelegramDraftDialog::panelRect(const QSize& window) const
{
    // The lower bound shrinks with the window. In a window 300 wide it is 300 rather than 320, so
    // the panel takes the full width without side margins instead of sticking out.
    const int w
        = std::clamp(window.width() - 2 * AppSpace::xl, std::min(kDialogMinWidth, window.width()), kDialogMaxWidth);
    // Wrapped text gets taller as the panel gets narrower, so the height is asked for at the width
    // just chosen. It is then capped to leave a margin above and below.
    const int wanted = panel()->hasHeightForWidth() ? panel()->heightForWidth(w) : panel()->sizeHint().height();
    const int h = std::min(wanted, window.height() - 2 * AppSpace::xl);
    return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
}

// ---- The card

void TelegramCard::setPollInterval(std::chrono::milliseconds interval)
{
    // Zero or a negative interval restores the default of ten seconds.
    g_pollInterval = interval.count() > 0 ? interval : std::chrono::milliseconds(kDefaultPoll);
}

TelegramCard::TelegramCard(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(args)
    , m_poll(new QTimer(this))
{
    setObjectName(m_args.compact ? QStringLiteral("telegramCompact") : QStringLiteral("telegramCard"));
    // Single shot, because the next poll is armed only after a read has succeeded. A slow reply
    // therefore does not let timed reads pile up.
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, [this] { detach(load(), "messenger digest poll"); });
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(AppSpace::sm);
    connect(&Api::instance(), &Api::retriesChanged, this, [this] { detach(load(), "messenger digest retry"); });
    // There is no digest yet, so this hides the card; it appears once the first read brings an
    // enabled digest.
    render();
    detach(load(), "messenger digest");
}

TelegramCard::~TelegramCard()
{
    m_poll->stop();
}

bool TelegramCard::pollPending() const
{
    return m_poll->isActive();
}

QCoro::Task<void> TelegramCard::load()
{
    QPointer<TelegramCard> self(this);
    try {
        const QJsonObject digest = co_await Api::instance().telegram();
        if (!self)
            co_return;
        // Reads started by the timer and by the retry signal can overlap. The one that finishes
        // last decides what is shown.
        m_data = digest;
        render();
        _schedulePoll();
    } catch (...) {
        // What is shown stays; no poll follows a failed read.
    }
}

void TelegramCard::_schedulePoll()
{
    // A read from another source may finish while a poll is still waiting; stopping first leaves
    // one timer run, not two.
    m_poll->stop();
    if (!m_data || !isBusy(*m_data)) {
        m_polls = 0;
        return;
    }
    // Counts the polls armed in one busy stretch. With a limit of 3, the calls that find 0, 1 and
    // 2 start the timer and the next one does not. Polling then rests, even if the digest is still
    // busy, until an idle digest or refresh() sets the count back to zero.
    if (m_polls++ < kMaxPolls) {
        m_poll->setInterval(g_pollInterval);
        m_poll->start();
    }
}

QCoro::Task<void> TelegramCard::refresh()
{
    QPointer<TelegramCard> self(this);
    try {
        const QJsonObject reply = co_await Api::instance().telegramRefresh();
        if (!self)
            co_return;
        // Only the busy mark is taken from the reply, so the chats already listed stay on screen
        // while the new run is going on.
        QJsonObject digest = m_data.value_or(QJsonObject {});
        // Inserting an undefined value would remove the key, so null is stored instead; isBusy()
        // reads both as idle.
        digest.insert(QStringLiteral("busy"), reply.value(u"busy").isUndefined() ? QJsonValue() : reply.value(u"busy"));
        m_data = digest;
        // A run the user asked for gets the full number of polls, even if an earlier one had used
        // them up.
        m_polls = 0;
        render();
        _schedulePoll();
    } catch (...) {
        if (self)
            _snack(t()->telegramRunFailed(failureText(std::current_exception())));
    }
}

QCoro::Task<void> TelegramCard::draft(QJsonObject entry)
{
    // The entry is taken by value because a poll may render the card again while the dialog is
    // open, and that discards the row the entry came from.
    QPointer<TelegramCard> self(this);
    const QJsonObject digest = m_data.value_or(QJsonObject {});
    const QString name = str(entry.value(u"name"));
    // Comparing with a true value means that a missing key or one of another type turns the option
    // off.
    TelegramDraftDialog::Args args { .name = name,
        .draftModel = digest.value(u"draft_model") == QJsonValue(true),
        .attachments = digest.value(u"attachments") == QJsonValue(true) };
    const std::optional<TelegramDraft> chosen = co_await TelegramDraftDialog::ask(this, args);
    if (!chosen || !self)
        co_return;
    // Set only once the dialog has been answered. While it is set, render() gives the waiting rows
    // no tap action and shows a spinner on this chat.
    m_drafting = str(entry.value(u"chat"));
    render();
    try {
        // A copy, because the chosen draft is const. The id is read from it only after the upload
        // has finished.
        std::optional<Attachment> attachment = chosen->attachment;
        std::optional<QString> attachmentId;
        if (attachment) {
            co_await Api::instance().upload(*attachment);
            attachmentId = attachment->id;
        }
        // The chat goes out in its original JSON type, while m_drafting holds its text form for
        // comparing rows. The upload and the sending use nothing of the card, so only the messages
        // and the state below need the self test.
        const QJsonValue chat = entry.value(u"chat");
        const QString text = chosen->text;
        co_await Api::instance().telegramDraft(chat, text, attachmentId);
        if (self)
            _snack(t()->draftCardTitle(name));
    } catch (...) {
        if (self)
            _snack(t()->telegramFailed(failureText(std::current_exception())));
    }
    if (!self)
        co_return;
    // Cleared after a failure as well, so the rows can be tapped again.
    m_drafting.reset();
    render();
}

void TelegramCard::_snack(const QString& text)
{
    toast(this, text);
}

QString TelegramCard::_ago(const QString& text, const QDateTime& now)
{
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return QString();
    // Whole minutes, rounded down: 0 or a time in the future shows as 1 minute, 150 as 2 hours,
    // 1500 as yesterday and 4000 as 2 days. Yesterday means 24 to 48 hours ago, not the calendar
    // day. An unreadable time gives an empty text, and the row then shows no age.
    const qint64 minutes = at.secsTo(now) / 60;
    if (minutes < 60)
        return t()->telegramMinutes(int(std::max<qint64>(1, minutes)));
    if (minutes < 1440)
        return t()->widgetsHours(int(minutes / 60));
    if (minutes < 2880)
        return t()->telegramYesterday();
    return t()->telegramAgoDays(int(minutes / 1440));
}

void TelegramCard::render()
{
    // The old content goes first, so a digest that is missing or not enabled leaves nothing behind
    // in the hidden card.
    clearLayout(m_layout);
    if (!m_data || m_data->value(u"enabled") != QJsonValue(true)) {
        hide();
        return;
    }
    QWidget* card = m_args.compact ? compactCard() : fullCard();
    // compactCard() returns null when there is nothing to list, and the card hides; fullCard()
    // always returns a widget.
    setVisible(card != nullptr);
    if (card)
        m_layout->addWidget(card);
}

QWidget* TelegramCard::fullCard()
{
    const QJsonObject& digest = *m_data;
    const QList<QJsonObject> waiting = mapsOf(digest.value(u"waiting")).mid(0, kShown);
    const QList<QJsonObject> promises = mapsOf(digest.value(u"promises")).mid(0, kShown);
    const bool busy = isBusy(digest);
    const QDateTime updated = QDateTime::fromString(str(digest.value(u"updated")), Qt::ISODateWithMs);
    const auto texts = t();
    const Persona& persona = Persona::instance();

    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);

    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(AppSpace::xs);
    // While a run is going on, the spinner replaces the refresh link, so a second run cannot be
    // started from here.
    if (busy) {
        auto* spinner = new Spinner({ .size = 12, .color = &AppTokens::teal }, trailing);
        spinner->setObjectName(QStringLiteral("telegramBusy"));
        trailingRow->addWidget(spinner, 0, Qt::AlignVCenter);
        auto* looking = new StyledText(texts->telegramLooking(), textStyle(13, QFont::Medium, 18), trailing);
        looking->setObjectName(QStringLiteral("telegramLooking"));
        looking->setColor(&AppTokens::teal);
        looking->setWrap(false);
        trailingRow->addWidget(looking);
    } else {
        QPointer<TelegramCard> self(this);
        auto* link = new TextLink({ .label = texts->telegramRefresh(),
                                      .onTap =
                                          [self] {
                                              if (self)
                                                  detach(self->refresh(), "messenger refresh");
                                          } },
            trailing);
        link->setObjectName(QStringLiteral("telegramRefresh"));
        trailingRow->addWidget(link);
    }
    column->addWidget(new SectionTitle({ .title = texts->telegramWaiting(), .trailing = trailing }, box));

    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(AppSpace::xs);
    std::optional<QString> notice;
    // The order matters. A busy, empty digest says it is reading even if an earlier run has
    // finished. An idle one without a valid update time says nothing has been read yet, and an
    // idle, updated, empty one says all is quiet. A busy digest that has entries shows them
    // without a notice.
    if (busy && waiting.isEmpty() && promises.isEmpty())
        notice = texts->telegramReading();
    else if (!busy && !updated.isValid())
        notice = texts->telegramNotYet();
    else if (updated.isValid() && waiting.isEmpty() && promises.isEmpty())
        notice = texts->telegramAllQuiet();
    if (notice) {
        auto* line = new StyledText(*notice, textStyle(14, QFont::Normal, 20), body);
        line->setObjectName(QStringLiteral("telegramNotice"));
        line->setColor(&AppTokens::muted);
        rows->addWidget(line);
    }
    // Taken once, so that all ages in one render are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    QPointer<TelegramCard> self(this);
    for (const QJsonObject& entry : waiting) {
        const QString chat = str(entry.value(u"chat"));
        std::function<void()> onTap;
        // No waiting row gets an action while a draft is being sent, which keeps the sending to
        // one chat at a time.
        if (!m_drafting)
            onTap = [self, entry] {
                if (self)
                    detach(self->draft(entry), "messenger draft");
            };
        // An unset m_drafting equals no chat, not even an empty one, so without a draft under way
        // no row shows the spinner.
        rows->addWidget(entryRow(kChatBubble, Hue::sky, str(entry.value(u"name")), str(entry.value(u"about")),
            _ago(str(entry.value(u"since")), now), m_drafting == chat, std::move(onTap)));
    }
    if (!promises.isEmpty()) {
        if (!waiting.isEmpty())
            rows->addWidget(hairline(body));
        auto* caption
            = new StyledText(texts->telegramYouPromised(persona.ug()), textStyle(13, QFont::DemiBold, 18), body);
        caption->setObjectName(QStringLiteral("telegramPromised"));
        caption->setColor(&AppTokens::muted);
        rows->addWidget(caption);
        for (const QJsonObject& promise : promises)
            rows->addWidget(entryRow(kHandshake, Hue::amber, str(promise.value(u"name")), str(promise.value(u"text")),
                _ago(str(promise.value(u"said")), now), false, {}));
    }
    // The hint appears only when there is a chat to tap and a model to write the draft.
    if (!waiting.isEmpty() && digest.value(u"draft_model") == QJsonValue(true)) {
        auto* hint = new StyledText(texts->telegramTapHint(persona.ug()), textStyle(12, QFont::Normal, 16), body);
        hint->setObjectName(QStringLiteral("telegramHint"));
        hint->setColor(&AppTokens::muted);
        rows->addWidget(hint);
    }
    column->addWidget(new GlassCard({ .child = body, .tint = Hue::sky }, box));
    return box;
}

QWidget* TelegramCard::compactCard()
{
    struct Line {
        AppIcon icon;
        Hue hue;
        QString name;
        QString text;
    };
    // Waiting chats come before promises, so they take the few visible lines first.
    QList<Line> lines;
    for (const QJsonObject& entry : mapsOf(m_data->value(u"waiting")).mid(0, kShown))
        lines.append({ kChatBubble, Hue::sky, str(entry.value(u"name")), str(entry.value(u"about")) });
    for (const QJsonObject& promise : mapsOf(m_data->value(u"promises")).mid(0, kShown))
        lines.append({ kHandshake, Hue::amber, str(promise.value(u"name")), str(promise.value(u"text")) });
    // With no entries there is no short card at all, even during a run; the notices belong to the
    // full card.
    if (lines.isEmpty())
        return nullptr;
    const auto texts = t();
    QPointer<TelegramCard> self(this);
    const auto open = [self] {
        if (self)
            self->openPage();
    };

    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    auto* link = new TextLink({ .label = texts->insightOpen(), .onTap = open });
    link->setObjectName(QStringLiteral("telegramOpen"));
    column->addWidget(new SectionTitle({ .title = texts->telegramWaiting(), .trailing = link }, box));

    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(AppSpace::sm);
    for (const Line& line : lines.mid(0, kCompactLines)) {
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("telegramLine"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(AppSpace::sm);
        h->addWidget(new IconView(line.icon, 18, line.hue, row), 0, Qt::AlignVCenter);
        // The name and its " — " text read as one line: no gap beyond the dash's own blanks.
        auto* words = new QHBoxLayout;
        words->setSpacing(0);
        auto* name = new StyledText(line.name, textStyle(15, QFont::Medium, 20), row);
        name->setObjectName(QStringLiteral("telegramTitle"));
        name->setMaxLines(1);
        words->addWidget(name, 0, Qt::AlignVCenter);
        if (!line.text.isEmpty()) {
            auto* rest = new StyledText(QStringLiteral(" — ") + line.text, textStyle(13, QFont::Normal, 18), row);
            rest->setObjectName(QStringLiteral("telegramSubtitle"));
            rest->setColor(&AppTokens::muted);
            rest->setMaxLines(1);
            words->addWidget(rest, 1, Qt::AlignVCenter);
        } else
            words->addStretch(1);
        h->addLayout(words, 1);
        rows->addWidget(row);
    }
    // Four chats and two promises show three chats and count 3 more. Both lists were already cut
    // to five, so the count never goes above 7, however long the digest is.
    if (lines.size() > kCompactLines) {
        auto* more = new StyledText(
            texts->statusMoreTasks(int(lines.size()) - kCompactLines), textStyle(13, QFont::Normal, 18), body);
        more->setObjectName(QStringLiteral("telegramMore"));
        more->setColor(&AppTokens::muted);
        rows->addWidget(more);
    }
    // Presses on the rows should reach the card, which opens the page as a whole. This must come
    // after the last row has been added.
    for (QWidget* child : body->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* card = new GlassCard({ .child = body, .tint = Hue::sky, .onTap = open }, box);
    card->setObjectName(QStringLiteral("telegramCompactCard"));
    card->setAccessibleName(texts->telegramPageTitle());
    column->addWidget(card);
    return box;
}

void TelegramCard::openPage()
{
    PageNavigator* navigator = PageNavigator::of(this);
    if (!navigator)
        return;
    // The page gets a card of its own, which reads the digest and polls separately from this one;
    // the two share only the poll interval.
    auto* page
        = new SubPage({ .title = t()->telegramPageTitle(), .children = { new TelegramCard({ .compact = false }) } });
    page->setObjectName(QStringLiteral("telegramPage"));
    navigator->push(page);
}
