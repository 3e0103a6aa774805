/*
 * Builds the conversation's overflow menu and carries out what is chosen there or in a message's
 * own sheet. Entries travel as short text keys: menuEntries() lists them, buildMenu() stores each
 * one in its action, and choose() turns the key into a detached coroutine. The coroutines reach
 * the server through Api, and those that change the chat on screen do it through the shared
 * ChatScreenState. The screen and the state can go away during a wait, so both are held as guarded
 * pointers and looked at again afterwards. Archiving, hiding and restoring share write() for
 * failure handling.
 */
#include "features/chat/chat_actions.h"

#include "api.h"
#include "base/async.h"
#include "chat_voice.h"
#include "features/chat/chat_state.h"
#include "features/chat/chats.h"
#include "features/chat/current_chat.h"
#include "features/chat/model_line.h"
#include "l10n/l10n.h"
#include "screens/sections.h"
#include "screens/settings.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/markdown.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/tokens.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QJsonValue>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <qcoro/qcorofuture.h>

namespace {

// Longer answers are converted to plain text off the interface thread.
constexpr qsizetype kConvertInPlace = 20000;

constexpr MaterialIcon kCopy { 0xe14d };
constexpr MaterialIcon kToTop { 0xe25a };

} // namespace

// The guarded pointers are filled from m_args, which works because m_args is declared before them
// in the class. They turn null when the screen or the state is destroyed, while the raw pointers
// inside m_args do not, so later code has to use m_screen and m_state.
ChatActions::ChatActions(Args args, QObject* parent)
    : QObject(parent)
    , m_args(std::move(args))
    , m_screen(m_args.screen)
    , m_state(m_args.state)
{
}

// With a docked view, a chat other than "main" and hidden messages, the list is chats, voice, new,
// rename, suggest, archive, restore, settings. In an undocked "main" chat with nothing hidden it
// is just new and settings.
QStringList ChatActions::menuEntries() const
{
    QStringList entries;
    // An unset callback counts as not docked; calling an empty std::function would throw.
    const bool docked = m_args.docked && m_args.docked();
    if (docked)
        entries << QStringLiteral("chats") << QStringLiteral("voice");
    entries << QStringLiteral("new");
    if (m_state && m_state->chat() != u"main")
        entries << QStringLiteral("rename") << QStringLiteral("suggest") << QStringLiteral("archive");
    // Restore is also offered while everything is being shown, even if nothing counts as hidden at
    // that moment.
    if (m_state && (m_state->hasHidden() || m_state->showAll()))
        entries << QStringLiteral("restore");
    entries << QStringLiteral("settings");
    return entries;
}

// Returns the menu without showing it; openMenu() does that. The labels are translated, so the
// untranslated key goes along as the action's data and the choice does not depend on the language.
QMenu* ChatActions::buildMenu()
{
    const auto texts = t();
    auto* menu = new QMenu(m_screen);
    menu->setObjectName(QStringLiteral("chatMenu"));
    // The menu is shown without blocking, so no caller is left to delete it; it deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The item's box has no vertical padding, so its least height is the whole row.
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 16px 0 12px; } "
                                       "QMenu::icon { padding-left: 12px; } QMenu { icon-size: %2px; }")
                            .arg(kEntryHeight)
                            .arg(kIconSize));
    const QColor muted = tokens(m_screen).muted;
    // Speech in progress counts as on even if the setting is off, because choosing the entry then
    // stops it, as switchReadAloud() does.
    const bool voiceOn = ChatVoice::instance().speaking() || ChatVoice::instance().enabled();
    for (const QString& value : menuEntries()) {
        // Drawings of the app's own set only: one outline style down the menu.
        KevaGlyph icon;
        QString label;
        if (value == u"chats") {
            icon = KevaGlyph::chats;
            label = texts->chatChats();
        } else if (value == u"voice") {
            icon = voiceOn ? KevaGlyph::mute : KevaGlyph::sound;
            label = voiceOn ? texts->chatVoiceOff() : texts->chatVoiceOn();
        } else if (value == u"new") {
            icon = KevaGlyph::compose;
            label = texts->chatNewChat();
        } else if (value == u"rename") {
            icon = KevaGlyph::edit;
            label = texts->chatRename();
        } else if (value == u"suggest") {
            icon = KevaGlyph::improve;
            label = texts->chatSuggestName();
        } else if (value == u"archive") {
            icon = KevaGlyph::archive;
            label = texts->chatArchive();
        } else if (value == u"restore") {
            icon = KevaGlyph::unfold;
            label = texts->chatHiddenRestore();
        } else {
            // Settings is the fallback branch. A new key in menuEntries() without a branch of its
            // own would take this icon and label, yet do nothing in choose().
            icon = KevaGlyph::settings;
            label = texts->chatSettings();
        }
        QAction* action = menu->addAction(tintedIcon(icon, muted, kIconSize), label);
        action->setData(value);
        action->setObjectName(QStringLiteral("menu-") + value);
    }
    QPointer<ChatActions> self(this);
    connect(menu, &QMenu::triggered, this, [self](QAction* action) {
        // The key is copied out now, because the action belongs to the menu and may be deleted
        // with it before the timer fires.
        const QString value = action->data().toString();
        // After the menu has gone: a page it opens must not be raised under it.
        QTimer::singleShot(0, self, [self, value] {
            if (self)
                self->choose(value);
        });
    });
    return menu;
}

void ChatActions::openMenu(QWidget* anchor)
{
    QMenu* menu = buildMenu();
    // The menu opens at the anchor's lower left corner: for a button 40 pixels high that is the
    // point 40 pixels below its top left. Without an anchor it opens at the mouse pointer.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->popup(at);
}

// Nothing waits for a menu choice, so the coroutines are detached, each with a label naming its
// origin. An unknown key is ignored.
void ChatActions::choose(const QString& value)
{
    if (value == u"new")
        detach(_newChat(), "chat menu new chat");
    else if (value == u"chats") {
        if (m_args.openChats)
            m_args.openChats();
    } else if (value == u"voice")
        detach(switchReadAloud(), "chat menu switch read aloud");
    else if (value == u"archive")
        detach(_archiveChat(), "chat menu archive chat");
    else if (value == u"rename")
        detach(_retitle(true), "chat menu retitle");
    else if (value == u"suggest")
        detach(_retitle(false), "chat menu retitle");
    else if (value == u"restore")
        detach(_restoreHidden(), "chat menu restore hidden");
    else if (value == u"settings")
        detach(openSettings(), "chat menu open settings");
}

// The first press during speech just silences it and leaves the setting as it is here. With
// reading aloud enabled and an answer being spoken, it takes a second press, once the speech is
// over, to turn the setting off.
QCoro::Task<void> ChatActions::switchReadAloud()
{
    ChatVoice& voice = ChatVoice::instance();
    if (voice.speaking()) {
        voice.stop();
        co_return;
    }
    const bool on = !voice.enabled();
    co_await voice.setEnabled(on);
}

QCoro::Task<void> ChatActions::_newChat()
{
    QPointer<ChatActions> self(this);
    ChatVoice::instance().stop();
    // Checked before the request, so being offline gets its own message and not the general
    // failure text.
    if (Api::instance().offline()) {
        toast(m_screen, t()->chatNewChatOffline());
        co_return;
    }
    std::optional<QString> id;
    std::exception_ptr failure;
    // The exception is carried out of the handler so that success and failure both pass the check
    // below before the screen is touched.
    try {
        id = co_await Api::instance().newChat();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->m_state)
        co_return;
    if (failure) {
        toast(self->m_screen, t()->chatFailed(ChatScreenState::errorText(failure)));
        co_return;
    }
    co_await self->m_state->switchChat(*id, QString());
}

// With rename set the title comes from renameChat(), which is given the present one; otherwise
// suggestChatName() supplies it. No title back means nothing changes.
QCoro::Task<void> ChatActions::_retitle(bool rename)
{
    if (!m_state)
        co_return;
    QPointer<ChatActions> self(this);
    // Remembered before the wait, so the result can be matched to the chat it was asked for and
    // saved under that chat.
    const QString chat = m_state->chat();
    std::optional<QString> title;
    if (rename)
        title = co_await renameChat(m_screen, chat, m_state->chatTitle());
    else
        title = co_await suggestChatName(m_screen, chat);
    // Another chat may have been chosen meanwhile; its title stays.
    if (!title || !self || !self->m_state || self->m_state->chat() != chat)
        co_return;
    self->m_state->setChatTitle(*title);
    co_await CurrentChat::save(chat, *title);
}

QCoro::Task<void> ChatActions::_archiveChat()
{
    if (!m_state)
        co_return;
    QPointer<ChatActions> self(this);
    QCoro::Task<QJsonObject> call = Api::instance().archiveChat(m_state->chat(), true);
    const bool done = co_await write(std::move(call));
    if (!done || !self)
        co_return;
    // write() has just confirmed that the state is still there. The archived chat must not stay on
    // screen, so the view moves on to "main", for which the menu offers no archiving.
    toast(self->m_screen, t()->chatArchived());
    co_await self->m_state->switchChat(QStringLiteral("main"), QString());
}

QCoro::Task<void> ChatActions::_hideAbove(ChatMessage message)
{
    return hide(message.pos.value_or(QString()));
}

QCoro::Task<void> ChatActions::_restoreHidden()
{
    return hide(std::nullopt);
}

// The call is taken by value, so this coroutine's frame owns it for the whole wait. A true result
// also tells the caller that the state still existed when the call ended.
QCoro::Task<bool> ChatActions::write(QCoro::Task<QJsonObject> call)
{
    QPointer<ChatActions> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->m_state)
        co_return false;
    if (failure) {
        toast(self->m_screen, t()->chatFailed(ChatScreenState::errorText(failure)));
        co_return false;
    }
    co_return true;
}

// Serves both directions: a position hides the messages above it, and no position is what
// _restoreHidden() passes to bring them back.
QCoro::Task<void> ChatActions::hide(std::optional<QString> before)
{
    if (!m_state)
        co_return;
    QPointer<ChatActions> self(this);
    QCoro::Task<QJsonObject> call = Api::instance().hideBefore(m_state->chat(), std::move(before));
    const bool done = co_await write(std::move(call));
    if (!done || !self || !self->m_state)
        co_return;
    // This reloads the page, once.
    self->m_state->setShowAll(false);
}

QCoro::Task<void> ChatActions::openSettings()
{
    if (!m_screen)
        co_return;
    QPointer<ChatActions> self(this);
    ChatVoice::instance().stop();
    // Resumes once the settings page is done. What follows rereads what may have changed there,
    // and looks at self again after each wait.
    co_await pushPageAndWait(m_screen, new SettingsScreen);
    // The dictation engine or its model may have changed there.
    if (self && self->m_state)
        co_await self->m_state->_refreshGigaReady();
    if (self)
        co_await self->_loadModel();
}

QCoro::Task<void> ChatActions::_loadModel()
{
    co_await loadModelLine(m_state);
}

// The message is taken by value because the row it came from may be replaced while the sheet is
// open. The sheet answers with "copy" or "hide", and an invalid value means that neither was
// chosen.
QCoro::Task<void> ChatActions::_messageMenu(ChatMessage message)
{
    if (!m_screen)
        co_return;
    QPointer<ChatActions> self(this);
    const auto texts = t();
    const bool canCopy = !message.content.isEmpty();
    // Hiding needs a position from the server, so a message that has none yet gets no such row.
    const bool canHide = message.pos.has_value();
    const QString copyLabel = texts->chatCopy();
    const QString hideLabel = texts->chatHideAbove();
    const QVariant chosen = co_await showAppSheet(m_screen, [=](AppSheet* sheet) -> QWidget* {
        sheet->setObjectName(QStringLiteral("messageMenu"));
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(AppSpace::sheet);
        column->setSpacing(0);
        // The row callbacks hold a guarded pointer, so a tap arriving after the sheet is gone does
        // nothing.
        QPointer<AppSheet> guard(sheet);
        if (canCopy) {
            auto* copy = new NavRow({ .label = copyLabel,
                .leading = new IconView(kCopy, 20, &AppTokens::muted),
                .trailing = new QWidget,
                .onTap = [guard] {
                    if (guard)
                        guard->finish(QStringLiteral("copy"));
                } });
            copy->setObjectName(QStringLiteral("copy"));
            column->addWidget(copy);
        }
        if (canHide) {
            auto* hide = new NavRow({ .label = hideLabel,
                .leading = new IconView(kToTop, 20, &AppTokens::muted),
                .trailing = new QWidget,
                .onTap = [guard] {
                    if (guard)
                        guard->finish(QStringLiteral("hide"));
                } });
            hide->setObjectName(QStringLiteral("hide"));
            column->addWidget(hide);
        }
        return box;
    });
    if (!chosen.isValid() || !self)
        co_return;
    if (chosen.toString() == u"copy") {
        QString text = message.content;
        // Answers from the assistant are Markdown and are copied as plain text; other messages are
        // copied as they stand. An answer of 20000 characters is still converted here, one of
        // 20001 goes to the thread pool.
        if (message.role == u"assistant" && message.content.size() <= kConvertInPlace) {
            text = markdownToPlain(message.content);
        } else if (message.role == u"assistant") {
            // A long answer is converted off the interface thread.
            QFuture<QString> plain = QtConcurrent::run(markdownToPlain, message.content);
            text = co_await plain;
            if (!self)
                co_return;
        }
        QGuiApplication::clipboard()->setText(text);
        if (self->m_screen)
            toast(self->m_screen, t()->chatCopied());
        co_return;
    }
    // With "copy" dealt with above, "hide" is the one remaining choice.
    co_await self->_hideAbove(message);
}
