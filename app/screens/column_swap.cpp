#include "screens/column_swap.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

namespace {

// The object names from the column down to `focused`, skipping unnamed containers.
QStringList pathOf(const QWidget* column, const QWidget* focused)
{
    QStringList path;
    for (const QWidget* w = focused; w && w != column; w = w->parentWidget())
        if (!w->objectName().isEmpty())
            path.prepend(w->objectName());
    return path;
}

QWidget* follow(QWidget* column, const QStringList& path)
{
    QWidget* at = column;
    for (const QString& name : path) {
        at = at->findChild<QWidget*>(name);
        if (!at)
            return nullptr;
    }
    return at == column ? nullptr : at;
}

} // namespace

void ColumnSwap::swap(QWidget*& current, QWidget* next, QBoxLayout* holder)
{
    QStringList path;
    QWidget* focused = QApplication::focusWidget();
    if (focused && current && current->isAncestorOf(focused)) {
        path = pathOf(current, focused);
        // Cleared here, so hiding the column moves the keyboard nowhere and the page stays put.
        focused->clearFocus();
    } else if (!focused) {
        path = m_pending;
    }
    m_pending.clear();

    if (current) {
        // The old column may be the one whose row is handling the tap that led here.
        current->hide();
        current->deleteLater();
    }
    current = next;
    holder->addWidget(next);
    if (path.isEmpty())
        return;
    next->show();
    QWidget* twin = follow(next, path);
    if (twin && twin->isEnabled() && (twin->focusPolicy() & Qt::TabFocus))
        twin->setFocus(Qt::OtherFocusReason);
    else
        m_pending = path;
}
