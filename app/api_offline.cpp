/*
 * Keeps one online/offline state, fed by outside reports and by its own probes. confirmOffline()
 * only collects a cache time and starts a probe; the outcome goes through markOffline() or
 * markOnline(), which also start and stop the reprobe timer. markOnline() and reset() advance a
 * shared generation counter, so a probe begun before either can no longer report the service
 * offline.
 */
#include "api_offline.h"

#include "base/api_error.h"
#include "base/async.h"
#include "base/clock.h"

#include <QtCore/QTimer>

#include <algorithm>

ApiOfflineMonitor::ApiOfflineMonitor(Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_reprobeTimer(new QTimer(this))
{
    m_reprobeTimer->setSingleShot(true);
    connect(m_reprobeTimer, &QTimer::timeout, this, &ApiOfflineMonitor::reprobe);
}

void ApiOfflineMonitor::reset()
{
    m_offline.reset();
    m_onOnline.clear();
    m_outageStart.reset();
    m_lastAutoRetry.reset();
    m_oldestCached.reset();
    ++m_generation;
    m_probing = false;
    m_reprobeTimer->stop();
    m_reprobeStep = {};
}

void ApiOfflineMonitor::confirmOffline(std::optional<QDateTime> cachedAt)
{
    // Already offline: no new probe, only the cache time may move back.
    if (m_offline) {
        markOffline(cachedAt);
        return;
    }
    if (cachedAt && (!m_oldestCached || *cachedAt < *m_oldestCached))
        m_oldestCached = cachedAt;
    startProbe();
}

void ApiOfflineMonitor::probeIfOffline()
{
    if (m_offline)
        startProbe();
}

void ApiOfflineMonitor::startProbe()
{
    // Callers during a running probe share its result; their oldest cache time waits in
    // m_oldestCached.
    if (m_probing)
        return;
    m_probing = true;
    Q_EMIT probingChanged();
    detach(probeOrigin(m_generation), "offline probe");
}

QCoro::Task<void> ApiOfflineMonitor::probeOrigin(quint64 generation)
{
    try {
        QCoro::Task<void> probe = m_hooks.probe();
        co_await probe;
        markOnline();
    } catch (const ApiError&) {
        markOnline(); // an answer too large to read is an answer all the same
    } catch (const NetworkFailure&) {
        // An answer to another request may have arrived meanwhile; that newer evidence outweighs
        // this failure.
        if (m_generation == generation)
            markOffline(m_oldestCached);
    } catch (...) {
    }
    m_oldestCached.reset();
    m_probing = false;
    Q_EMIT probingChanged();
}

void ApiOfflineMonitor::reprobe()
{
    if (!m_offline)
        return;
    // With a first step of 10 s and a longest of 60 s, the waits run 10, 20, 40, 60, 60. The timer
    // restarts before the check below, so a skipped probe doesn't end the cycle.
    m_reprobeStep = std::min(m_reprobeStep * 2, m_hooks.reprobeLongest());
    m_reprobeTimer->start(m_reprobeStep);
    // Only worth the traffic while someone looks or messages wait to go out.
    if (!m_hooks.worthReprobing())
        return;
    startProbe();
}

void ApiOfflineMonitor::markOffline(std::optional<QDateTime> at)
{
    if (!m_offline)
        m_outageStart = appclock::now();
    // Nothing else notices the service coming back, so keep asking, less and less often.
    if (!m_reprobeTimer->isActive()) {
        m_reprobeStep = m_hooks.reprobeFirst();
        m_reprobeTimer->start(m_reprobeStep);
    }
    std::optional<QDateTime> current = m_offline ? m_offline->since : std::nullopt;
    // The earliest time wins: 10:00 stays when 10:05 or none comes, while 09:50 replaces it and
    // signals.
    if (current)
        at = (at && *at < *current) ? at : current;
    if (m_offline && at == current)
        return;
    m_offline = Offline { at };
    Q_EMIT offlineChanged();
}

void ApiOfflineMonitor::markOnline()
{
    // Advanced even when already online, since a probe may be in flight.
    ++m_generation;
    m_oldestCached.reset();
    m_reprobeTimer->stop();
    if (!m_offline)
        return;
    m_offline.reset();
    Q_EMIT offlineChanged();
    {
        // A callback that edits the list while it runs would be a bug; run a copy so it cannot crash.
        const auto callbacks = m_onOnline;
        m_runningCallbacks = true;
        for (const auto& [id, callback] : callbacks)
            if (callback)
                callback();
        m_runningCallbacks = false;
    }
    const QDateTime current = appclock::now();
    // A 30 s outage reloads, unless the last automatic reload was 120 s ago or less; a 10 s one
    // never does.
    if (m_outageStart && m_outageStart->msecsTo(current) > 10000
        && (!m_lastAutoRetry || m_lastAutoRetry->msecsTo(current) > 120000)) {
        m_lastAutoRetry = current;
        m_hooks.retry();
    }
}

int ApiOfflineMonitor::addOnOnline(std::function<void()> callback)
{
    Q_ASSERT(!m_runningCallbacks);
    // Ids continue across reset(), so an old id cannot remove a newer callback.
    const int id = m_nextCallbackId++;
    m_onOnline.append({ id, std::move(callback) });
    return id;
}

void ApiOfflineMonitor::removeOnOnline(int id)
{
    Q_ASSERT(!m_runningCallbacks);
    m_onOnline.removeIf([id](const auto& entry) { return entry.first == id; });
}
