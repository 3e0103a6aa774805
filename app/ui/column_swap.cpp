#include "ui/column_swap.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

#include <utility>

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

// The outermost views named `name` under `at` (a row named like the switch inside it counts once).
QList<QWidget*> outermost(QWidget* at, const QString& name)
{
    const QList<QWidget*> found = at->findChildren<QWidget*>(name);
    QList<QWidget*> outer;
    for (QWidget* w : found) {
        bool nested = false;
        for (QWidget* p = w->parentWidget(); p && p != at && !nested; p = p->parentWidget())
            nested = found.contains(p);
        if (!nested)
            outer << w;
    }
    return outer;
}

void collect(QWidget* at, const QStringList& path, qsizetype step, QList<QWidget*>& ends)
{
    if (step == path.size()) {
        ends << at;
        return;
    }
    for (QWidget* w : outermost(at, path[step]))
        collect(w, path, step + 1, ends);
}

// The one control the path leads to; none when it leads nowhere or to more than one control.
QWidget* follow(QWidget* column, const QStringList& path)
{
    QList<QWidget*> ends;
    collect(column, path, 0, ends);
    return ends.size() == 1 && ends.first() != column ? ends.first() : nullptr;
}

// A widget added to the layout of a shown parent appears on the next turn of the loop; this shows it now.
void showPending(QWidget* w)
{
    if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->parentWidget()
        && w->parentWidget()->isVisible())
        w->show();
}

// The views from `column` down to `target`, shown now so the control can take the keyboard at once.
void showDownTo(QWidget* column, QWidget* target)
{
    QList<QWidget*> chain;
    for (QWidget* w = target; w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w == column)
            break;
    }
    for (QWidget* w : chain)
        showPending(w);
}

} // namespace

void ColumnSwap::takeFocus(QWidget* column)
{
    QWidget* focused = QApplication::focusWidget();
    if (focused && column && column->isAncestorOf(focused)) {
        m_path = pathOf(column, focused);
        // Cleared here, so emptying the column moves the keyboard nowhere and the page stays put.
        focused->clearFocus();
    } else if (!focused) {
        m_path = m_pending;
    } else {
        m_path.clear();
    }
    m_pending.clear();
}

void ColumnSwap::giveFocus(QWidget* column)
{
    const QStringList path = std::exchange(m_path, {});
    if (!column)
        return;
    // Shown now rather than on the next turn of the loop: a layout pass in between would find the column
    // empty, and the page would lose its scroll position to the shrunken height.
    showPending(column);
    for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        showPending(child);
    if (path.isEmpty())
        return;
    QWidget* twin = follow(column, path);
    if (twin && twin->isEnabled() && (twin->focusPolicy() & Qt::TabFocus)) {
        showDownTo(column, twin);
        twin->setFocus(Qt::OtherFocusReason);
    } else {
        m_pending = path;
    }
}

void ColumnSwap::swap(QWidget*& current, QWidget* next, QBoxLayout* holder)
{
    takeFocus(current);
    if (current) {
        // The old column may be the one whose row is handling the tap that led here.
        current->hide();
        current->deleteLater();
    }
    current = next;
    holder->addWidget(next);
    giveFocus(next);
}
