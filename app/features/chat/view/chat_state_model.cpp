/*
 * Stands between the chat's state object and the conversation view. Reads are answered from the
 * state, actions are handed on to it, and three of its signals are passed on as the view model's
 * own. The voice flags and the model line do not come from the state: setters store them here and
 * announce the change. The state may be destroyed first, so the reads and actions that need it
 * test the pointer, and an action without it does nothing.
 */
#include "features/chat/view/chat_state_model.h"

#include "features/chat/chat_state.h"

ChatStateModel::ChatStateModel(ChatScreenState* state, QObject* parent)
    : ChatViewModel(parent)
    , m_state(state)
{
    // Signal to signal, so the view connects to this object alone. The state has to exist at this
    // point, since Qt refuses a connection from a null sender.
    connect(state, &ChatScreenState::changed, this, &ChatViewModel::changed);
    connect(state, &ChatScreenState::scrollToNewest, this, &ChatViewModel::scrollToNewest);
    connect(state, &ChatScreenState::composerTextChanged, this, &ChatViewModel::composerTextChanged);
}

void ChatStateModel::setVoice(Voice voice)
{
    // The flags are replaced as a set and announced without comparing, so a call with equal flags
    // still makes the view read everything again.
    m_voice = voice;
    Q_EMIT changed();
}

void ChatStateModel::setModelLine(std::optional<QString> line)
{
    m_modelLine = std::move(line);
    Q_EMIT changed();
}

// Reads of a state that has gone show an empty, idle chat.
QString ChatStateModel::chat() const
{
    // The view compares this id with "main" to choose the heading, so a missing state gets the
    // main chat's heading and not that of a new chat.
    return m_state ? m_state->chat() : QStringLiteral("main");
}
QString ChatStateModel::chatTitle() const
{
    return m_state ? m_state->chatTitle() : QString();
}
QList<ChatEntry> ChatStateModel::entries() const
{
    return m_state ? m_state->_grouped() : QList<ChatEntry>();
}
bool ChatStateModel::loading() const
{
    return m_state && m_state->loading();
}
std::exception_ptr ChatStateModel::loadError() const
{
    return m_state ? m_state->loadError() : nullptr;
}
std::optional<QString> ChatStateModel::older() const
{
    return m_state ? m_state->older() : std::nullopt;
}
bool ChatStateModel::loadingOlder() const
{
    return m_state && m_state->loadingOlder();
}
bool ChatStateModel::hasHidden() const
{
    return m_state && m_state->hasHidden();
}
bool ChatStateModel::showAll() const
{
    return m_state && m_state->showAll();
}
bool ChatStateModel::replyPending() const
{
    return m_state && m_state->replyPending();
}
bool ChatStateModel::sending() const
{
    return m_state && m_state->sending();
}
bool ChatStateModel::queueing() const
{
    return m_state && m_state->queueing();
}
bool ChatStateModel::flushing() const
{
    return m_state && m_state->flushing();
}
bool ChatStateModel::away() const
{
    return m_state && m_state->away();
}
int ChatStateModel::unread() const
{
    return m_state ? m_state->unread() : 0;
}
QString ChatStateModel::composerText() const
{
    return m_state ? m_state->composerText() : QString();
}
QList<Attachment> ChatStateModel::attachments() const
{
    return m_state ? m_state->attachments() : QList<Attachment>();
}
bool ChatStateModel::attaching() const
{
    return m_state && m_state->attaching();
}

void ChatStateModel::load()
{
    if (m_state)
        m_state->load();
}

void ChatStateModel::loadOlder()
{
    if (m_state)
        m_state->_loadOlder();
}

void ChatStateModel::showHidden()
{
    // Setting it reads the first page again.
    if (m_state)
        m_state->setShowAll(true);
}

void ChatStateModel::expand(const QString& key)
{
    if (m_state)
        m_state->setExpanded(key, true);
}

void ChatStateModel::retryOutbox()
{
    if (m_state)
        m_state->_retryOutbox();
}

void ChatStateModel::onScroll(std::optional<double> offset, double maxExtent)
{
    // An offset without a value is passed on as it is: the view sends it from its destructor to
    // say that there is no scroll position any more.
    if (m_state)
        m_state->_onScroll(offset, maxExtent);
}

void ChatStateModel::toBottom(bool force)
{
    if (m_state)
        m_state->_toBottom(force);
}

void ChatStateModel::setComposerText(const QString& text)
{
    if (m_state)
        m_state->setComposerText(text);
}

void ChatStateModel::setAttachments(const QList<Attachment>& attachments)
{
    if (m_state)
        m_state->setAttachments(attachments);
}

void ChatStateModel::send()
{
    if (m_state)
        m_state->send();
}
