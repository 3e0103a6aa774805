#include "ui/page_navigator.h"

#include "ui/layout.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>

#include <qcoro/qcorosignal.h>

namespace {

bool holdsFocus(const QWidget* scope)
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == scope || scope->isAncestorOf(focused));
}

// The keyboard focus in a page that goes or is covered stays in the navigator, on the page now shown,
// instead of falling to whichever widget of the window comes next (such as the offline strip, out of
// reach of the workspace's keys).
void keepFocus(PageNavigator* navigator, bool held)
{
    if (held && !holdsFocus(navigator))
        if (QWidget* shown = navigator->currentWidget())
            shown->setFocus(Qt::OtherFocusReason);
}

// The standard page a pushed page is or holds; its back button closes it.
SubPage* subPageOf(QWidget* page)
{
    if (!page)
        return nullptr;
    if (auto* sub = qobject_cast<SubPage*>(page))
        return sub;
    return page->findChild<SubPage*>(QString(), Qt::FindDirectChildrenOnly);
}

// The system's back key (Alt+Left) closes the top page while it has a back arrow. A shortcut, since
// buttons and fields keep the arrow keys for themselves; enabled only then, so of the navigators one
// inside another only the one that can close a page listens.
void updateBackKey(PageNavigator* navigator)
{
    if (auto* key = navigator->findChild<QShortcut*>(QStringLiteral("backKey"), Qt::FindDirectChildrenOnly))
        key->setEnabled(navigator->canPop() && subPageOf(navigator->top()));
}

} // namespace

PageNavigator::PageNavigator(QWidget* first, QWidget* parent)
    : QStackedWidget(parent)
{
    if (first)
        addWidget(first);
    auto* backKey = new QShortcut(QKeySequence::Back, this);
    backKey->setObjectName(QStringLiteral("backKey"));
    backKey->setContext(Qt::WindowShortcut);
    backKey->setEnabled(false);
    connect(backKey, &QShortcut::activated, this, [this] {
        if (canPop() && subPageOf(top()))
            pop();
    });
    connect(this, &PageNavigator::pagesChanged, this, [this] { updateBackKey(this); });
    m_focusWatch
        = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

PageNavigator::~PageNavigator()
{
    // The pages still go after this, and their focus with them.
    disconnect(m_focusWatch);
}

void PageNavigator::focusMoved(QWidget* now)
{
    if (now && isAncestorOf(now)) {
        m_focused = now;
        return;
    }
    const QPointer<QWidget> lost = std::exchange(m_focused, nullptr);
    // A focused widget that its page hid or deleted (an editor closed after a save, content swapped for
    // fresh data) passes the focus to whatever comes next in the window, or to nothing, out of reach
    // of Escape: the page shown takes it back. A focus the user or a dialog moved on stays there.
    // (A window that goes to the background takes its focus along and gives it back itself.)
    if (!lost || (now && lost->isVisible()) || !isActiveWindow())
        return;
    QTimer::singleShot(0, this, [this, passedTo = QPointer<QWidget>(now)] {
        if (!isVisible() || !isActiveWindow() || QApplication::focusWidget() != passedTo.data())
            return;
        if (QWidget* shown = currentWidget())
            shown->setFocus(Qt::OtherFocusReason);
    });
}

void PageNavigator::push(QWidget* page)
{
    if (SubPage* sub = subPageOf(page)) {
        QPointer<QWidget> pushed(page);
        sub->setOnBack([this, pushed] {
            // Only the page on top closes; a stale back press does nothing.
            if (pushed && top() == pushed && canPop())
                pop();
        });
    }
    const bool held = holdsFocus(this);
    addWidget(page);
    setCurrentWidget(page);
    keepFocus(this, held);
    Q_EMIT pagesChanged();
}

void PageNavigator::pop()
{
    if (!canPop())
        return;
    const bool held = holdsFocus(this);
    QWidget* page = top();
    removeWidget(page);
    page->hide();
    page->deleteLater();
    setCurrentIndex(count() - 1);
    keepFocus(this, held);
    Q_EMIT pagesChanged();
}

void PageNavigator::popToFirst()
{
    if (!canPop())
        return;
    const bool held = holdsFocus(this);
    while (canPop()) {
        QWidget* page = top();
        removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    setCurrentIndex(0);
    keepFocus(this, held);
    Q_EMIT pagesChanged();
}

void PageNavigator::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && canPop() && subPageOf(top())) {
        pop();
        event->accept();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

PageNavigator* PageNavigator::of(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<PageNavigator*>(w))
            return navigator;
    return nullptr;
}

namespace {
class PageWatch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void closed();
};
} // namespace

QCoro::Task<void> pushPageAndWait(QWidget* context, QWidget* page)
{
    PageNavigator* navigator = PageNavigator::of(context);
    if (!navigator) {
        qWarning("no navigator to open a page on");
        delete page;
        co_return;
    }
    auto* watch = new PageWatch;
    // Heard after the page is gone, never from inside its destructor.
    QObject::connect(page, &QObject::destroyed, watch,
        [watch] { QTimer::singleShot(0, watch, [watch] { Q_EMIT watch->closed(); }); });
    navigator->push(page);
    co_await qCoro(watch, &PageWatch::closed);
    watch->deleteLater();
}

#include "page_navigator.moc"
