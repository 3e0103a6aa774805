/*
 * A scrolling page with a tab's title and an empty body column that others can fill. The title is
 * kept as a function, called once while building and again when Qt reports a language change, so
 * it has to be callable from the start.
 */
#include "ui/placeholder_page.h"

#include "ui/layout.h"
#include "ui/scroll_memory.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

TabPlaceholder::TabPlaceholder(int tab, std::function<QString()> title, ScrollController* controller, QWidget* parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_title(std::move(title))
{
    setObjectName(QStringLiteral("tabPlaceholder"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, which is why no horizontal bar is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("listContent"));
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(AppSpace::tab);
    list->setSpacing(0);
    m_header = new PageHeader({ .title = m_title() }, content);
    list->addWidget(m_header);
    m_body = new QVBoxLayout;
    m_body->setSpacing(AppSpace::md);
    list->addLayout(m_body);
    // Takes the spare height, so header and body stay at the top.
    list->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll);
    if (controller)
        controller->attach(m_scroll);
}

void TabPlaceholder::changeEvent(QEvent* event)
{
    // Just the header is renewed here; whatever was put in the body has to update its own texts.
    if (event->type() == QEvent::LanguageChange)
        m_header->titleText()->setText(m_title());
    QWidget::changeEvent(event);
}
