/*
 * Moves vertical scroll bars smoothly and puts the lists and folds of a rebuilt page back as they
 * were. An eased run is a named child of its bar, so later calls find it there and no separate
 * record is kept. ScrollMemory reads offsets while the old page still exists, then matches them to
 * the new page's lists by text key. A PageStore is published as a dynamic property on its owner;
 * lookups climb the parent chain, so a widget must be parented below the owner before its state
 * can be found.
 */
#include "ui/scroll_memory.h"

#include "ui/tokens.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

namespace {
const char kAnimationName[] = "shellScrollAnimation";
}

ScrollController::ScrollController(QObject* parent)
    : QObject(parent)
{
}

void ScrollController::attach(QAbstractScrollArea* area)
{
    m_area = area;
}

QAbstractScrollArea* ScrollController::area() const
{
    return m_area;
}

bool ScrollController::hasClients() const
{
    return !m_area.isNull();
}

int ScrollController::offset() const
{
    // 0 means either the top or no list attached; hasClients() tells the two apart.
    return m_area ? m_area->verticalScrollBar()->value() : 0;
}

void ScrollController::animateTo(int offset, std::chrono::milliseconds duration)
{
    if (m_area)
        animateScrollBar(m_area->verticalScrollBar(), offset, duration);
}

void animateScrollBar(QScrollBar* bar, int value, std::chrono::milliseconds duration)
{
    // Two runs on one bar would both keep writing its value, so the earlier one stops first.
    if (auto* running = bar->findChild<QPropertyAnimation*>(QLatin1String(kAnimationName)))
        running->stop();
    const std::chrono::milliseconds effective = AppMotion::duration(bar, duration);
    if (effective.count() <= 0) {
        bar->setValue(value);
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setObjectName(QLatin1String(kAnimationName));
    animation->setDuration(int(effective.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Starting from the present value lets a run that replaces another carry on from where that
    // one had got to.
    animation->setStartValue(bar->value());
    animation->setEndValue(value);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void shiftScrollBar(QScrollBar* bar, int delta)
{
    // A run writes values worked out from its two ends, so both must move: 400 to 0 shifted by 120
    // becomes 520 to 120, ending on the same content as before.
    if (auto* running = bar->findChild<QPropertyAnimation*>(QLatin1String(kAnimationName))) {
        running->setStartValue(running->startValue().toInt() + delta);
        running->setEndValue(running->endValue().toInt() + delta);
    }
    bar->setValue(bar->value() + delta);
}

namespace {

// The page's scrolling lists by a key that a page made again gets again: the chain of object names
// from the page down, and the list's place among lists of the same chain. Text editors scroll their
// own text and are left alone.
QHash<QString, QAbstractScrollArea*> listsOf(const QWidget* page)
{
    QHash<QString, QAbstractScrollArea*> lists;
    QHash<QString, int> seen;
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
        if (qobject_cast<QTextEdit*>(area) || qobject_cast<QPlainTextEdit*>(area))
            continue;
        QStringList chain;
        for (const QWidget* w = area; w && w != page; w = w->parentWidget())
            chain.prepend(w->objectName());
        const QString path = chain.join(QLatin1Char('/'));
        // Lists sharing a chain are numbered in findChildren order: two under "a/b" become "a/b#0"
        // and "a/b#1". The page's own name is not part of the key.
        lists.insert(path + QLatin1Char('#') + QString::number(seen[path]++), area);
    }
    return lists;
}

// Sets the bar to `value` as soon as its range allows; the user's own scrolling cancels it.
void restoreWhenReady(QScrollBar* bar, int value)
{
    // setValue clamps to the range, so setting 900 while the maximum is 300 would lose the offset.
    if (value <= bar->maximum()) {
        bar->setValue(value);
        return;
    }
    // The waiter is the context of all three connections, so deleting it ends them together; as a
    // child of the bar it also goes when the bar does.
    auto* waiter = new QObject(bar);
    QObject::connect(bar, &QScrollBar::rangeChanged, waiter, [bar, value, waiter](int, int maximum) {
        if (value > maximum)
            return;
        bar->setValue(value);
        waiter->deleteLater();
    });
    QObject::connect(bar, &QScrollBar::actionTriggered, waiter, [waiter] { waiter->deleteLater(); });
    QObject::connect(bar, &QScrollBar::sliderPressed, waiter, [waiter] { waiter->deleteLater(); });
}

} // namespace

void ScrollMemory::save(int key, const QWidget* page)
{
    // A null page still stores an empty set, replacing the earlier offsets and making has(key)
    // true.
    QHash<QString, int> offsets;
    if (page) {
        const auto lists = listsOf(page);
        for (auto it = lists.begin(); it != lists.end(); ++it)
            offsets.insert(it.key(), it.value()->verticalScrollBar()->value());
    }
    m_offsets.insert(key, offsets);
}

void ScrollMemory::restore(int key, QWidget* page) const
{
    const auto stored = m_offsets.find(key);
    if (stored == m_offsets.end() || !page)
        return;
    const auto lists = listsOf(page);
    for (auto it = stored->begin(); it != stored->end(); ++it)
        if (QAbstractScrollArea* area = lists.value(it.key()); area && it.value() > 0)
            restoreWhenReady(area->verticalScrollBar(), it.value());
}

namespace {
const char kStoreProperty[] = "dorvoPageStore";
}

PageStore::PageStore(QWidget* owner)
    : QObject(owner)
{
    // Stored as a plain QObject pointer, which stays valid because the store is the owner's child.
    owner->setProperty(kStoreProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

PageStore* PageStore::of(const QWidget* inside)
{
    for (const QWidget* w = inside; w; w = w->parentWidget())
        if (const QVariant held = w->property(kStoreProperty); held.isValid())
            if (auto* store = qobject_cast<PageStore*>(held.value<QObject*>()))
                return store;
    return nullptr;
}

bool storedOpen(const QWidget* inside, const QString& key, bool fallback)
{
    const PageStore* store = PageStore::of(inside);
    const QVariant value = store ? store->value(key) : QVariant();
    // A stored false is still a valid value and wins over a fallback of true; only a key never
    // stored, or no store, gives the fallback.
    return value.isValid() ? value.toBool() : fallback;
}

void storeOpen(const QWidget* inside, const QString& key, bool open)
{
    if (PageStore* store = PageStore::of(inside))
        store->setValue(key, open);
}
