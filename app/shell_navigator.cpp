/*
 * Keeps pages in a stack over a first one: push ties a SubPage's back action to pop, and both pops
 * stop where canPop refuses. Push and the pops emit pagesChanged once the stack has settled.
 */
#include "shell_navigator.h"

#include "ui/layout.h"

#include <QtCore/QPointer>

PageNavigator::PageNavigator(QWidget* first, QWidget* parent)
    : QStackedWidget(parent)
{
    addWidget(first);
}

void PageNavigator::push(QWidget* page)
{
    SubPage* sub = qobject_cast<SubPage*>(page);
    if (!sub)
        sub = page->findChild<SubPage*>(QString(), Qt::FindDirectChildrenOnly);
    if (sub) {
        QPointer<QWidget> pushed(page);
        sub->setOnBack([this, pushed] {
            // Only the page on top closes; a stale back press does nothing.
            if (pushed && top() == pushed && canPop())
                pop();
        });
    }
    addWidget(page);
    setCurrentWidget(page);
    Q_EMIT pagesChanged();
}

void PageNavigator::pop()
{
    if (!canPop())
        return;
    QWidget* page = top();
    removeWidget(page);
    page->hide();
    // The pop may come from a button on this very page, so deletion waits for the event loop.
    page->deleteLater();
    setCurrentIndex(count() - 1);
    Q_EMIT pagesChanged();
}

void PageNavigator::popToFirst()
{
    if (!canPop())
        return;
    while (canPop()) {
        QWidget* page = top();
        removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    setCurrentIndex(0);
    Q_EMIT pagesChanged();
}

// The search starts at the parent, so a navigator asked about itself finds the one around it.
PageNavigator* PageNavigator::of(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<PageNavigator*>(w))
            return navigator;
    return nullptr;
}
