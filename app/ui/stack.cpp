/*
 * Stacks the children top to bottom in a new box that has no parent, so the caller has to place
 * it.
 */
#include "ui/stack.h"

#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

QWidget* columnOf(const QList<QWidget*>& children, int spacing, const QString& name)
{
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    return box;
}
