#include "features/chat/chat.h"

#include "l10n/l10n.h"
#include "shell_scroll.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

ChatScreen::ChatScreen(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("chatScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(AppSpace::tab.left(), AppSpace::tab.top(), AppSpace::tab.right(), AppSpace::lg);
    column->setSpacing(AppSpace::md);

    m_hide = new QToolButton(this);
    m_hide->setObjectName(QStringLiteral("hideChat"));
    m_hide->setAutoRaise(true);
    m_hide->setCursor(Qt::PointingHandCursor);
    auto* hideIcon = new KevaIcon({ .glyph = KevaGlyph::panel, .color = &AppTokens::muted, .size = 18 }, m_hide);
    auto* hideLayout = new QHBoxLayout(m_hide);
    hideLayout->setContentsMargins(AppSpace::xs, AppSpace::xs, AppSpace::xs, AppSpace::xs);
    hideLayout->addWidget(hideIcon, 0, Qt::AlignCenter);
    connect(m_hide, &QToolButton::clicked, this, [this] {
        if (auto hide = m_args.onHide)
            hide();
    });
    m_header = new PageHeader({ .title = QString(), .trailing = m_hide }, this);
    column->addWidget(m_header);

    m_conversation = new QScrollArea(this);
    m_conversation->setObjectName(QStringLiteral("conversation"));
    m_conversation->setFrameShape(QFrame::NoFrame);
    m_conversation->setWidgetResizable(true);
    m_conversation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* messages = new QWidget;
    messages->setObjectName(QStringLiteral("messages"));
    m_conversation->setWidget(messages);
    column->addWidget(m_conversation, 1);

    m_composer = new QPlainTextEdit(this);
    m_composer->setObjectName(QStringLiteral("composer"));
    m_composer->setTabChangesFocus(true);
    m_composer->setFixedHeight(m_composer->fontMetrics().lineSpacing() * 3 + AppSpace::lg);
    column->addWidget(m_composer);

    setDocked(m_args.docked, m_args.onHide);
}

void ChatScreen::setDocked(bool docked, std::function<void()> onHide)
{
    m_args.docked = docked;
    m_args.onHide = docked ? std::move(onHide) : std::function<void()>();
    m_hide->setVisible(bool(m_args.onHide));
    retext();
}

void ChatScreen::focusComposer()
{
    m_composer->setFocus(Qt::OtherFocusReason);
}

void ChatScreen::prefill(const QString& text)
{
    m_composer->setPlainText(text);
    m_composer->moveCursor(QTextCursor::End);
}

void ChatScreen::scrollToLatest()
{
    // After the next frame, so a chat that just moved has its final size.
    QTimer::singleShot(0, this, [this] {
        QScrollBar* bar = m_conversation->verticalScrollBar();
        animateScrollBar(bar, bar->maximum(), std::chrono::milliseconds(300));
    });
}

QCoro::Task<void> ChatScreen::toggleVoice()
{
    m_listening = !m_listening;
    co_return;
}

void ChatScreen::retext()
{
    const auto texts = t();
    m_header->titleText()->setText(texts->actionChat());
    m_hide->setToolTip(texts->workspaceHideChat());
}

void ChatScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retext();
    QWidget::changeEvent(event);
}
