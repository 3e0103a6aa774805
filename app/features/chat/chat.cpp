/*
 * Builds the chat screen by wiring a state object, a conversation view and a menu object together
 * through hooks, and runs the adding and editing of pending attachments. Picked files, pasted
 * images and shrunken gallery pictures meet in one batch routine, which applies the limits, stores
 * copies and appends them to the state's pending list. The waiting steps are coroutines during
 * which the screen can be destroyed or the chat switched, so they hold a QPointer and usually the
 * chat id, and test them again after a wait before touching the state.
 */
#include "features/chat/chat.h"

#include "base/async.h"
#include "base/attachment.h"
#include "features/chat/chat_actions.h"
#include "features/chat/chat_state.h"
#include "features/chat/chats.h"
#include "features/chat/draft_cards.h"
#include "features/chat/image_viewer.h"
#include "features/chat/model_line.h"
#include "features/chat/pending_settings.h"
#include "features/chat/view/conversation_list.h"
#include "features/chat/view/conversation_view.h"
#include "features/chat/view/plan_receipt.h"
#include "features/chat/view/view_controls.h"

#include "chat_voice.h"
#include "features/focus/focus.h"
#include "features/image_editor/image_editor.h"
#include "features/journal/plan_change.h"
#include "l10n/l10n.h"
#include "outbox.h"
#include "persona.h"
#include "screens/dictation_sheet.h"
#include "screens/model_sheet.h"
#include "screens/protocol_card.h"
#include "stt_engine.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/tap_surface.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFileDialog>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcComposer, "dorvo.chat.composer")

namespace {

// Process-wide replacements shared by all chat screens. While one is empty, the file dialog or the
// host's clipboard is used.
ChatScreen::FilePicker g_filePicker;
ChatScreen::ClipboardReader g_clipboardReader;

// The desktop's file dialog, shown without a nested event loop.
QCoro::Task<QStringList> pickWithDialog(QWidget* parent, bool images, bool many)
{
    // The name filter is built from the same list the rest of the app sees, so a new extension
    // shows up under "file" by itself. A new picture type must also be named in the test below to
    // show up under "gallery".
    const QStringList& all = ChatScreen::attachExtensions();
    QStringList patterns;
    for (const QString& ext : all) {
        const bool image = ext == u"jpg" || ext == u"jpeg" || ext == u"png" || ext == u"webp" || ext == u"gif";
        if (!images || image)
            patterns << QStringLiteral("*.") + ext;
    }
    const auto texts = t();
    const QString title = images ? texts->chatAttachGallery() : texts->chatAttachFile();
    // Owned by the window when there is a parent. Without one, the deleteLater() after the wait is
    // what frees it.
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    dialog->setNameFilter(title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    dialog->setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Not the process's working folder: the user's pictures or home.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    dialog->setDirectory(images && QDir(pictures).exists() ? pictures : QDir::homePath());
    // The window may take the dialog down with it during the wait, so after it the dialog is
    // reached only through this guard.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    QStringList files;
    if (guard) {
        // A cancelled dialog leaves the list empty, which callers treat as nothing chosen.
        if (result == QDialog::Accepted)
            files = guard->selectedFiles();
        guard->deleteLater();
    }
    co_return files;
}

QCoro::Task<QStringList> pickFiles(QWidget* parent, bool images, bool many)
{
    if (g_filePicker) {
        // A local copy, because the picker can be replaced while its task is still waiting, and a
        // coroutine lambda's captures live in the function object, not in the task.
        const ChatScreen::FilePicker picker = g_filePicker;
        co_return co_await picker(parent, images, many);
    }
    co_return co_await pickWithDialog(parent, images, many);
}

QCoro::Task<QList<ClipboardImage>> clipboardImages()
{
    if (g_clipboardReader) {
        // Copied for the same reason as the file picker.
        const ChatScreen::ClipboardReader reader = g_clipboardReader;
        co_return co_await reader();
    }
    co_return co_await readClipboardImages();
}

// One row of the attach sheet: a muted icon and a label; it closes the sheet with its key.
QWidget* attachRow(AppSheet* sheet, const QString& key, AppIcon icon, const QString& label)
{
    // The sheet ends with this key as its result, and _attach() reads it back to choose the
    // source. The keys here and there must match.
    auto* row = new NavRow({ .label = label,
        .leading = new IconView(icon, 22, &AppTokens::muted),
        .trailing = new QWidget,
        .onTap = [sheet, key] { sheet->finish(key); },
        .inset = QMargins(AppSpace::xl, AppSpace::md, AppSpace::xl, AppSpace::md) });
    row->setObjectName(QStringLiteral("attach_") + key);
    return row;
}

// The desktop has no photo library picker that scales: a gallery image larger than 2048 px on a side
// comes in as a JPEG of quality 85 that fits, as the photo picker would hand it over.
constexpr int kGalleryMaxSide = 2048;
constexpr int kGalleryQuality = 85;

// Returns a smaller JPEG copy, or nothing when the file should be attached as it stands: it
// already fits, its size cannot be read, or decoding or saving failed. The caller then keeps the
// original path.
std::optional<ClipboardImage> fittedGalleryImage(const QString& path)
{
    QImageReader reader(path);
    // Asked before read(), so a picture that already fits need not be decoded. The limit is the
    // same for both sides, so a size given before rotation serves as well.
    const QSize size = reader.size();
    if (!size.isValid() || (size.width() <= kGalleryMaxSide && size.height() <= kGalleryMaxSide))
        return std::nullopt;
    // The new JPEG is written from pixels alone, so a rotation stored in the original's metadata
    // has to be applied now or the picture would come out turned.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // The longer side becomes 2048 and the other follows: 4096 x 3072 gives 2048 x 1536.
    image = image.scaled(kGalleryMaxSide, kGalleryMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", kGalleryQuality))
        return std::nullopt;
    QString name = path.section(QLatin1Char('/'), -1);
    // Drops the last extension, since the content is now JPEG: "trip.day1.png" becomes "trip.day1"
    // and then "trip.day1.jpg". A name with no dot, or only a leading one, leaves nothing here and
    // falls back to "photo".
    name = name.section(QLatin1Char('.'), 0, -2, QString::SectionSkipEmpty);
    if (name.isEmpty())
        name = QStringLiteral("photo");
    // The lambda holds the encoded bytes itself, so the picture can be read later as if it came
    // from the clipboard.
    return ClipboardImage { name + QStringLiteral(".jpg"), bytes.size(),
        [bytes]() -> QCoro::Task<QByteArray> { co_return bytes; } };
}

// One pending item of a batch: a picked file (with a path) or a clipboard image (with its bytes).
struct AttachItem {
    QString name;
    // Decides the route in _addAttachments(): a path is copied from disk, an empty one means the
    // bytes come from read().
    QString path;
    qint64 size = 0;
    std::function<QCoro::Task<QByteArray>()> read;
};

// The receipt under a reply with a plan change; Undo waits while one is in flight.
QWidget* planReceiptFor(QPointer<ChatScreenState> state, const ChatMessage& message)
{
    // The callbacks below share ownership of the change and copy the row, so they do not depend on
    // the message they were made from.
    const std::shared_ptr<PlanChange> change = message.planChange;
    if (!state || !change)
        return nullptr;
    PlanReceipt::Args args { .change = change, .onOpen = [state, change] {
                                if (state)
                                    state->_openPlan(*change);
                            } };
    // While an undo is running, onUndo stays empty, so the receipt has nothing to start a second
    // one with.
    if (!message.undoingPlan)
        args.onUndo = [state, change, row = message.row] {
            if (state)
                detach(state->_undoPlan(change, row), "plan undo");
        };
    return new PlanReceipt(std::move(args));
}

} // namespace

ChatScreen::ChatScreen(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("chatScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // For callbacks that may run after the screen is gone, such as those held by the state or
    // started from a wait.
    QPointer<ChatScreen> self(this);
    ChatHooks stateHooks;
    stateHooks.focusSync = [] { FocusCtl::startSync(); };
    stateHooks.readPlan = [] { return ChatScreenState::_readPlan(); };
    stateHooks.readPlanChange = [self](QJsonObject before, quint64 reply) {
        if (self)
            detach(self->m_state->_readPlanChange(std::move(before), reply), "plan receipt");
    };
    stateHooks.loadModel = [self] {
        if (self)
            detach(loadModelLine(self->m_state), "model line");
    };
    stateHooks.gigaReady = [] { return DictationEngine::current()->onDeviceReady(); };
    stateHooks.dictationSheet = [self](std::optional<QString> current, bool ready, bool firstUse) {
        return showDictationSheet(self, std::move(current), ready, firstUse);
    };
    // Made before the view, which takes it as its model. The hooks above read m_state only when
    // called, so they may be set up before it exists.
    m_state = new ChatScreenState(std::move(stateHooks), this);
    m_view = new ChatConversationView({ .model = m_state, .docked = m_args.docked, .onHide = m_args.onHide }, this);
    column->addWidget(m_view);
    connect(m_state, &ChatScreenState::toast, this, [this](const QString& text) { toast(this, text); });
    // Messages the outbox could not read are lost; say so once, with where the old file was kept.
    auto tellRescue = [this] {
        if (const std::optional<Outbox::Rescue> rescue = Outbox::instance().takeRescue())
            toast(this, t()->chatOutboxUnreadable(rescue->unreadable, rescue->aside));
    };
    connect(&Outbox::instance(), &Outbox::rescued, this, tellRescue);
    // A rescue made before this screen existed sent its signal to nobody here. This call picks it
    // up once control is back in the event loop, after the constructor has finished.
    QTimer::singleShot(0, this, tellRescue);
    // The line under the composer is finished text; a new persona language writes it again.
    connect(&Persona::instance(), &Persona::dataChanged, this, [self, language = textLanguage()]() mutable {
        // The signal also comes for persona changes that leave the language alone. The lambda is
        // mutable so that it can remember the last language and rewrite the line only when that
        // differs.
        if (!self || textLanguage() == language)
            return;
        language = textLanguage();
        detach(loadModelLine(self->m_state), "model line");
    });

    ChatViewHooks hooks;
    hooks.openChats = [this] { detach(openChats(), "chats list"); };
    hooks.attach = [this] { detach(_attach(), "attach sheet"); };
    hooks.toggleVoice = [self] {
        if (self)
            detach(self->toggleVoice(), "chat voice");
    };
    hooks.pastePhoto = [this](bool quiet) { detach(_pastePhoto(quiet), "photo paste"); };
    hooks.editAttachment = [this](const Attachment& att) { detach(_edit(att), "image edit"); };
    hooks.openImage = [this](const QString& file) { detach(openImageViewer(this, file), "image viewer"); };
    auto* actions = new ChatActions({ .screen = this,
                                        .state = m_state,
                                        .docked = [self] { return self && self->docked(); },
                                        .openChats =
                                            [self] {
                                                if (self)
                                                    detach(self->openChats(), "chats list");
                                            } },
        this);
    actions->setObjectName(QStringLiteral("chatActions"));
    hooks.openMenu = [actions](QWidget* anchor) { actions->openMenu(anchor); };
    hooks.messageMenu
        = [actions](const ChatMessage& message) { detach(actions->_messageMenu(message), "message menu"); };
    hooks.hideAbove = [actions](const ChatMessage& message) { detach(actions->_hideAbove(message), "hide above"); };
    hooks.openSettings = [actions] { detach(actions->openSettings(), "chat settings"); };
    hooks.planReceipt = [state = QPointer<ChatScreenState>(m_state)](
                            const ChatMessage& message) -> QWidget* { return planReceiptFor(state, message); };
    hooks.switchReadAloud = [actions] { detach(actions->switchReadAloud(), "read aloud switch"); };
    // The coroutine lambda takes the screen as a parameter instead of capturing it: parameters are
    // copied into the coroutine's own frame, while captures would vanish with the lambda when this
    // hook returns, before the sheet closes.
    hooks.openModelSheet = [self] {
        // The line follows what the sheet saved once it closes.
        const auto openSheet = [](QPointer<ChatScreen> screen) -> QCoro::Task<void> {
            co_await showModelSheet(screen);
            if (screen)
                co_await loadModelLine(screen->m_state);
        };
        detach(openSheet(self), "model sheet");
    };
    m_view->setHooks(std::move(hooks));

    // Outside the shell the cards are not added and the state is not started here. In the shell,
    // start() comes last, so the cards are in place and following the state before it begins.
    if (m_args.inShell) {
        // Under the list: the setting changes in every chat, the drafts only in the main one, then the
        // protocols.
        m_view->cardsLayout()->addWidget(new PendingSettings);
        auto* drafts = new MainChatDrafts;
        m_view->cardsLayout()->addWidget(drafts);
        const auto followChat = [drafts, state = m_state] { drafts->setMainChat(state->chat() == u"main"); };
        connect(m_state, &ChatScreenState::changed, drafts, followChat);
        // The signal reports later changes only, so the drafts are told about the current chat
        // once by hand.
        followChat();
        m_view->cardsLayout()->addWidget(new ProtocolCard);
        m_state->start();
    }
}

void ChatScreen::setDocked(bool docked, std::function<void()> onHide)
{
    m_args.docked = docked;
    // A hide action passed with docked false is dropped, so an old callback cannot outlive the
    // side panel.
    m_args.onHide = docked ? std::move(onHide) : std::function<void()>();
    m_view->setDocked(m_args.docked, m_args.onHide);
}

void ChatScreen::focusComposer()
{
    m_view->focusComposer();
}

void ChatScreen::prefill(const QString& text)
{
    m_state->setComposerText(text);
    // Leaves the cursor after the new text, so that typing continues it. The text has to be set
    // first.
    composer()->moveCursor(QTextCursor::End);
}

void ChatScreen::scrollToLatest()
{
    m_state->scrollToLatest();
}

QCoro::Task<void> ChatScreen::toggleVoice()
{
    return m_state->toggleVoice();
}

bool ChatScreen::listening() const
{
    // Covers the gap between the request and the first recording, so a caller does not take a
    // starting dictation for an idle one.
    return m_state->voiceStarting() || m_state->listening();
}

QPlainTextEdit* ChatScreen::composer() const
{
    return m_view->composer();
}

QAbstractScrollArea* ChatScreen::conversation() const
{
    return m_view->list();
}

QAbstractButton* ChatScreen::hideButton() const
{
    return m_view->hideButton();
}

// ---- The composer's attachments -------------------------------------------------------------

const QStringList& ChatScreen::attachExtensions()
{
    // Lower case and without the dot, as pickWithDialog() expects when it builds its patterns.
    static const QStringList list { QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("md"),
        QStringLiteral("csv"), QStringLiteral("json"), QStringLiteral("docx"), QStringLiteral("xlsx"),
        QStringLiteral("pptx"), QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("gif") };
    return list;
}

void ChatScreen::setFilePicker(FilePicker picker)
{
    g_filePicker = std::move(picker);
}

QCoro::Task<QStringList> ChatScreen::pickAttachmentFiles(QWidget* parent, bool images, bool many)
{
    return pickFiles(parent, images, many);
}

void ChatScreen::setClipboardReader(ClipboardReader reader)
{
    g_clipboardReader = std::move(reader);
}

void ChatScreen::_notifyAttachment(const QString& text)
{
    toast(this, text);
}

QCoro::Task<void> ChatScreen::_attach()
{
    ChatVoice::instance().stop();
    // Turned away before the sheet opens, so the user does not choose a source for nothing.
    if (m_state->attachments().size() >= kMaxAttachments) {
        _notifyAttachment(t()->chatAttachLimit(kMaxAttachments));
        co_return;
    }
    // The chat the files are meant for. It is compared again after the waits, so a choice made in
    // one chat does not land in another.
    const QString chat = m_state->chat();
    QPointer<ChatScreen> self(this);
    const auto texts = t();
    SheetBuilder builder = [gallery = texts->chatAttachGallery(), paste = texts->chatPastePhoto(),
                               file = texts->chatAttachFile()](AppSheet* sheet) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("attachSheet"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, AppSpace::lg);
        column->setSpacing(0);
        column->addWidget(attachRow(sheet, QStringLiteral("gallery"), MaterialIcon { 0xe413 }, gallery));
        column->addWidget(attachRow(sheet, QStringLiteral("paste"), MaterialIcon { 0xe14f }, paste));
        column->addWidget(attachRow(sheet, QStringLiteral("file"), MaterialIcon { 0xe873 }, file));
        return content;
    };
    const QVariant picked = co_await showAppSheet(this, builder);
    // An invalid result means the sheet was closed without a row being tapped.
    if (!self || !picked.isValid() || self->m_state->chat() != chat)
        co_return;
    const QString key = picked.toString();
    if (key == u"paste") {
        co_await self->_pastePhoto(false);
        co_return;
    }
    // Counted again after the sheet, since the pending list may have changed while it was open.
    // With 3 of 5 pending, 2 remain.
    const int remaining = kMaxAttachments - int(self->m_state->attachments().size());
    if (remaining <= 0)
        co_return;
    std::exception_ptr failure;
    try {
        const bool images = key == u"gallery";
        // The file row always allows several files. The gallery drops to a single choice when one
        // place is left, as with 4 of 5 pending.
        QStringList files = co_await pickFiles(self, images, !images || remaining > 1);
        if (!self)
            co_return;
        // The desktop's picker cannot stop at a count; the gallery takes what still fits and says so.
        const bool beyond = images && files.size() > remaining;
        if (beyond)
            files = files.mid(0, remaining);
        // Shrunken pictures travel as clipboard images, the rest as paths. Paths are added first,
        // so in a mixed choice the shrunken ones end up behind the others.
        QList<ClipboardImage> fitted;
        if (images) {
            QStringList kept;
            for (const QString& path : files) {
                if (std::optional<ClipboardImage> smaller = fittedGalleryImage(path))
                    fitted << *smaller;
                else
                    kept << path;
            }
            files = kept;
        }
        // This also covers a chat switched while the picker was open: the batch is dropped there
        // when the chat no longer matches.
        co_await self->_addAttachments(files, chat, fitted);
        if (beyond && self)
            self->_notifyAttachment(t()->chatAttachLimit(kMaxAttachments));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        self->_notifyAttachment(t()->chatAttachFailed(ChatScreenState::errorText(failure)));
}

QCoro::Task<void> ChatScreen::_pastePhoto(bool quiet)
{
    const QString chat = m_state->chat();
    QPointer<ChatScreen> self(this);
    QList<ClipboardImage> images;
    bool failed = false;
    try {
        images = co_await clipboardImages();
    } catch (...) {
        // The host could not read the clipboard: the same as nothing on it.
        failed = true;
    }
    // Tested before the result is looked at, so an empty clipboard is not reported in a chat the
    // user has moved to.
    if (!self || self->m_state->chat() != chat)
        co_return;
    if (!images.isEmpty() && !failed) {
        co_await self->_addClipboardImages(images, chat);
        co_return;
    }
    if (!quiet)
        self->_notifyAttachment(t()->chatClipboardEmpty());
}

QCoro::Task<void> ChatScreen::_addClipboardImages(QList<ClipboardImage> images, QString chat)
{
    co_await _addAttachments({}, chat, images);
}

QCoro::Task<void> ChatScreen::_addAttachments(QStringList files, QString chat, QList<ClipboardImage> clipboard)
{
    // One batch at a time: a second one arriving during the first is dropped without a notice.
    // Nothing waits between this test and setAttaching(true), so two batches cannot both get past
    // it.
    if (m_state->chat() != chat || m_state->attaching())
        co_return;
    QPointer<ChatScreen> self(this);
    const auto shown = [&self, &chat] { return self && self->m_state->chat() == chat; };
    m_state->setAttaching(true);

    std::exception_ptr failure;
    try {
        QList<AttachItem> items;
        for (const QString& path : files) {
            const QFileInfo info(path);
            // The size is taken now, so a file that is too big can be refused before any copying.
            items.append({ path.section(QLatin1Char('/'), -1), path, info.size(), {} });
        }
        for (const ClipboardImage& image : clipboard)
            items.append({ image.name, QString(), image.size, image.read });

        // Items are handled one after another, which keeps their order and lets the limit count
        // what earlier items added. A full list ends the batch, while an item that is too big or
        // unsupported is only skipped.
        for (const AttachItem& item : items) {
            if (!shown())
                break;
            if (self->m_state->attachments().size() >= kMaxAttachments) {
                self->_notifyAttachment(t()->chatAttachLimit(kMaxAttachments));
                break;
            }
            // Exactly 20971520 bytes still passes. The notice shows the limit in megabytes:
            // 20971520 / 1048576 = 20.
            if (item.size > kMaxAttachmentBytes) {
                self->_notifyAttachment(t()->chatAttachTooBig(kMaxAttachmentBytes / (1024 * 1024)));
                continue;
            }
            std::optional<Attachment> att;
            if (!item.path.isEmpty()) {
                att = co_await keepAttachment(item.path, item.name);
            } else {
                const auto read = item.read;
                QByteArray bytes;
                if (read)
                    bytes = co_await read();
                // The size said it fits; the bytes themselves decide.
                if (bytes.size() > kMaxAttachmentBytes) {
                    if (self)
                        self->_notifyAttachment(t()->chatAttachTooBig(kMaxAttachmentBytes / (1024 * 1024)));
                    // The screen may be gone by now; the test at the top of the loop ends the
                    // batch then.
                    continue;
                }
                att = co_await keepAttachmentBytes(bytes, item.name);
            }
            // The copy is already stored at this point, but it does not join the pending list if
            // the screen has gone or the chat has changed.
            if (!shown())
                break;
            if (!att) {
                self->_notifyAttachment(t()->chatAttachUnsupported());
                continue;
            }
            // Read afresh after the waits, so that an attachment removed or added meanwhile is not
            // undone by writing back an older list.
            QList<Attachment> pending = self->m_state->attachments();
            pending.append(*att);
            self->m_state->setAttachments(pending);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the screen is tested here, not the chat: after a switch the attaching flag must still
    // be cleared, or later batches would be turned away at the start.
    if (!self)
        co_return;
    if (failure) {
        qCDebug(lcComposer) << "attaching failed:" << ChatScreenState::errorText(failure);
        self->_notifyAttachment(t()->chatAttachFailed(ChatScreenState::errorText(failure)));
    }
    self->m_state->setAttaching(false);
}

QCoro::Task<void> ChatScreen::_edit(Attachment attachment)
{
    QPointer<ChatScreen> self(this);
    // Here it is the screen's visibility that counts, not the chat. A switched chat is caught
    // further down, when the attachment is looked up in the pending list.
    const auto shown = [&self] { return self && self->isVisible(); };
    std::exception_ptr failure;
    try {
        const std::optional<QString> file = co_await attachment.file();
        if (!shown())
            co_return;
        // An id that names no plain file has no copy: the same as a missing one.
        const QString path = file.value_or(QString());
        const std::optional<QByteArray> bytes = co_await editImage(self, path);
        // No bytes means there is no edited picture, so the attachment stays as it was.
        if (!bytes || !shown())
            co_return;
        // Straight into the attachments folder under a fresh random id: no guessable file in the shared
        // temporary folder for another user to plant or read.
        static const QRegularExpression lastExtension(QStringLiteral("\\.\\w+$"));
        // Only the last extension goes, because the stored copy is named as a JPEG: "plan.v2.png"
        // becomes "plan.v2.jpg", and "scan" becomes "scan.jpg".
        QString name = attachment.name;
        name.remove(lastExtension);
        name += QLatin1String(".jpg");
        const std::optional<Attachment> edited = co_await keepAttachmentBytes(*bytes, name);
        if (!edited || !shown())
            co_return;
        QList<Attachment> pending = self->m_state->attachments();
        // Looked up by value only now, since the list may have changed during the editing. If the
        // attachment was removed meanwhile, the edit is dropped and not added as a new item.
        const qsizetype at = pending.indexOf(attachment);
        if (at < 0)
            co_return;
        // Replaced in place, so the order and the number of attachments stay the same and the
        // limit need not be checked again.
        pending[at] = *edited;
        self->m_state->setAttachments(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        self->_notifyAttachment(t()->chatAttachFailed(ChatScreenState::errorText(failure)));
}

QCoro::Task<void> ChatScreen::openChats()
{
    QPointer<ChatScreen> self(this);
    ChatVoice::instance().stop();
    const std::optional<ChatPick> pick = co_await ChatsScreen::open(this, m_state->chat(), false);
    // Closing the list without a pick leaves the shown chat alone.
    if (!self || !pick)
        co_return;
    const ChatPick chosen = *pick;
    co_await self->m_state->switchChat(chosen.id, chosen.title);
}
