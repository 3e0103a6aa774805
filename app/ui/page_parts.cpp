/*
 * Small helpers that pages call while they build their columns. A page asks `holder` for an empty
 * column, keeps a pointer to the widget now in it, and passes both to `replaceIn` on each swap.
 */
#include "ui/page_parts.h"

#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

StyledText* secondaryText(const QString& text)
{
    // The style comes from the light set, so its fixed colour is dropped and a token reference set
    // in its place.
    TextStyle style = AppTokens::light.styles().secondary();
    style.color.reset();
    auto* view = new StyledText(text, style);
    view->setColor(&AppTokens::muted);
    return view;
}

StyledText* mutedText(const QString& text, double px)
{
    auto* label = new StyledText(text, textStyle(px, QFont::Normal, 0));
    label->setColor(&AppTokens::muted);
    return label;
}

QWidget* readable(QWidget* content, int width)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(width);
    row->addWidget(content, 1, Qt::AlignTop);
    row->addStretch(0);
    return box;
}

void replaceIn(QWidget* holder, QWidget*& current, QWidget* next)
{
    if (current) {
        // Deletion waits for the event loop, so the old widget is hidden first and takes no room
        // beside the new one.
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
    // A changed property alone does not make Qt match style sheet rules again; polishing anew
    // does.
    button->style()->unpolish(button);
    button->style()->polish(button);
}
