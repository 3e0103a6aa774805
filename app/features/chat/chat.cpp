#include "features/chat/chat.h"

#include "features/chat/chat_state.h"
#include "features/chat/view/chat_state_model.h"
#include "features/chat/view/conversation_list.h"
#include "features/chat/view/conversation_view.h"
#include "features/chat/view/view_controls.h"

#include "ui/overlays.h"
#include "ui/tap_surface.h"

#include <QtWidgets/QBoxLayout>

ChatScreen::ChatScreen(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("chatScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_state = new ChatScreenState({}, this);
    m_model = new ChatStateModel(m_state, this);
    m_view = new ChatConversationView({ .model = m_model, .docked = m_args.docked, .onHide = m_args.onHide }, this);
    column->addWidget(m_view);
    connect(m_state, &ChatScreenState::toast, this, [this](const QString& text) { toast(this, text); });

    if (m_args.inShell)
        m_state->start();
}

void ChatScreen::setDocked(bool docked, std::function<void()> onHide)
{
    m_args.docked = docked;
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
    composer()->moveCursor(QTextCursor::End);
}

void ChatScreen::scrollToLatest()
{
    m_state->scrollToLatest();
}

QCoro::Task<void> ChatScreen::toggleVoice()
{
    m_listening = !m_listening;
    co_return;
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
