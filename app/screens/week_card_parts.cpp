#include "screens/week_card_parts.h"

#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtWidgets/QBoxLayout>

StyledText* weekCardText(const QString& value, const TextStyle& style, ColorRef color, const QString& name)
{
    auto* view = new StyledText(value, style);
    if (color.isSet())
        view->setColor(color);
    if (!name.isEmpty())
        view->setObjectName(name);
    return view;
}

void swapCardContent(GlassCard* card, QWidget* content)
{
    QWidget* holder = card->child();
    if (!holder) {
        holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        card->setChild(holder);
    }
    while (QLayoutItem* item = holder->layout()->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    holder->layout()->addWidget(content);
    content->show();
}
