/*
 * Gives the time from a replaceable function, or from the system clock when none is set.
 */
#include "base/clock.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace {

QMutex g_mutex;
std::function<QDateTime()> g_now;

// Returns a copy made under the lock. Callers run it after the lock is released, so a clock
// function may itself call set().
std::function<QDateTime()> current()
{
    QMutexLocker lock(&g_mutex);
    return g_now;
}

} // namespace

namespace appclock {

QDateTime now()
{
    const std::function<QDateTime()> clock = current();
    return clock ? clock() : QDateTime::currentDateTime();
}

qint64 nowMs()
{
    const std::function<QDateTime()> clock = current();
    return clock ? clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void set(std::function<QDateTime()> now)
{
    QMutexLocker lock(&g_mutex);
    g_now = std::move(now);
}

} // namespace appclock
