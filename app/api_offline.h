#pragma once
// Inside the API client: whether the service is reachable. A network failure starts a probe; a probe
// that fails marks the client offline, and while offline the origin is asked again on a doubling step.
// Any answer marks it online and runs the back-online callbacks.
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QTimer;

// The client's offline state: when the oldest disk copy shown during this outage was written.
struct Offline {
    std::optional<QDateTime> since;
    bool operator==(const Offline& other) const { return since == other.since; }
};

class ApiOfflineMonitor : public QObject {
    Q_OBJECT
public:
    using Duration = std::chrono::milliseconds;

    struct Hooks {
        // One request to the origin that ends in an answer or throws.
        std::function<QCoro::Task<void>()> probe;
        // Every screen reloads (after a long outage, at most every two minutes).
        std::function<void()> retry;
        // Whether anyone would notice the service coming back (a shown window, waiting messages).
        std::function<bool()> worthReprobing;
        std::function<Duration()> reprobeFirst;
        std::function<Duration()> reprobeLongest;
    };

    ApiOfflineMonitor(Hooks hooks, QObject* parent);

    // None while online.
    const std::optional<Offline>& offline() const { return m_offline; }
    bool probing() const { return m_probing; }

    void confirmOffline(std::optional<QDateTime> cachedAt);
    void markOffline(std::optional<QDateTime> at);
    void markOnline();
    // While offline, asks the origin at once whether it is back.
    void probeIfOffline();

    int addOnOnline(std::function<void()> callback);
    void removeOnOnline(int id);

    void reset();

Q_SIGNALS:
    void offlineChanged();
    void probingChanged();

private:
    void startProbe();
    QCoro::Task<void> probeOrigin(quint64 generation);
    void reprobe();

    Hooks m_hooks;
    std::optional<Offline> m_offline;
    QList<std::pair<int, std::function<void()>>> m_onOnline;
    int m_nextCallbackId = 1;
    bool m_runningCallbacks = false;
    std::optional<QDateTime> m_outageStart;
    std::optional<QDateTime> m_lastAutoRetry;
    std::optional<QDateTime> m_oldestCached;
    quint64 m_generation = 0;
    bool m_probing = false;
    QTimer* m_reprobeTimer;
    Duration m_reprobeStep {};
};
