/*
 * Eases a scroll bar to a value, either directly or through a controller that holds a page's list
 * weakly. Without a list the controller reports offset 0 and animateTo does nothing.
 */
#include "shell_scroll.h"

#include "ui/tokens.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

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
    return m_area ? m_area->verticalScrollBar()->value() : 0;
}

void ScrollController::animateTo(int offset, std::chrono::milliseconds duration)
{
    if (m_area)
        animateScrollBar(m_area->verticalScrollBar(), offset, duration);
}

void animateScrollBar(QScrollBar* bar, int value, std::chrono::milliseconds duration)
{
    // Stopping comes before the duration check, or an old run would go on moving the bar after the
    // jump below. DeleteWhenStopped then frees it, and the new run starts from the bar's current
    // value, so the list does not leap.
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
    animation->setStartValue(bar->value());
    animation->setEndValue(value);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
