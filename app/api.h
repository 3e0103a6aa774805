#pragma once
#include "api_error.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// The client's offline state: when the oldest disk copy shown during this outage was written.
struct Offline {
    std::optional<QDateTime> since;
    bool operator==(const Offline& other) const { return since == other.since; }
};

// How one read is made: its disk-copy key (the path when none), whether it keeps a disk copy, who
// hears that a copy was shown, and its deadline (20 s, 8 s while offline, when none).
struct ApiGetOptions {
    std::optional<QString> cacheKey;
    bool cached = true;
    std::function<void(const QDateTime&)> onCacheHit;
    std::optional<std::chrono::milliseconds> timeout;
};

// The one client of the server's JSON API. Reads fall back to their disk copies; any reply marks
// the service reachable, and a network failure that a probe confirms marks it offline.
class Api : public QObject {
    Q_OBJECT
public:
    using Duration = std::chrono::milliseconds;

    static Api& instance();

    using GetOptions = ApiGetOptions;

    QCoro::Task<QJsonObject> get(QString path, GetOptions options = {});
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body, std::optional<Duration> timeout = {});
    // One message to the assistant that waits for its answer.
    QCoro::Task<QString> chat(QString text);
    QCoro::Task<QJsonObject> chatSend(
        QString text, QString cid, QJsonArray attachments = {}, QString chat = QStringLiteral("main"));
    void retry();

    // --- Transfers: uploads in pieces and ranged downloads (api_transfer.cpp) ---
    // --- end of transfers ---

    // --- Endpoint wrappers (api_endpoints.cpp) ---
    // --- end of endpoint wrappers ---

    // Change notifiers.
    const std::optional<Offline>& offline() const { return m_offline; }
    int retries() const { return m_retries; }
    int dataChanged() const { return m_dataChanged; }
    int sectionsChanged() const { return m_sectionsChanged; }
    void bumpDataChanged();
    void bumpSectionsChanged();
    // Back-online callbacks, run in the order added; the id removes one.
    int addOnOnline(std::function<void()> callback);
    void removeOnOnline(int id);

    // True when the error says the service cannot be reached at all (not a slow answer).
    static bool isUnreachable(const std::exception_ptr& error);
    static bool isNetworkFailure(const std::exception_ptr& error);

    // The pieces of every request, public for the transfers and for tests.
    QJsonObject _decode(int status, const QByteArray& body, const QString& token);
    QList<std::pair<QByteArray, QByteArray>> _headers(const QString& token) const;
    QString _requestToken() const;
    void _confirmOffline(const std::exception_ptr& failure, std::optional<QDateTime> cachedAt);
    void _markOffline(std::optional<QDateTime> at);
    void _markOnline();

    struct Timing {
        Duration get { 20000 };
        Duration getOffline { 8000 };
        Duration post { 25000 };
        Duration probe { 4000 };
        Duration chatPoll { 2000 };
        Duration chatSend { 420000 };
    };
    void setTiming(const Timing& timing) { m_timing = timing; }
    const Timing& timing() const { return m_timing; }
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }
    void resetForTesting();

    // The raw exchange with the service origin; throws NetworkFailure when no HTTP answer came.
    struct RawReply {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<RawReply> send(QByteArray verb, QString path, std::optional<QString> token, QByteArray body,
        Duration timeout, QNetworkAccessManager* client = nullptr);

Q_SIGNALS:
    void offlineChanged();
    void retriesChanged(int value);
    void dataChangedChanged(int value);
    void sectionsChangedChanged(int value);

private:
    Api();
    QCoro::Task<void> _probeOrigin(quint64 generation);

    QNetworkAccessManager* m_http;
    std::optional<Offline> m_offline;
    int m_retries = 0;
    int m_dataChanged = 0;
    int m_sectionsChanged = 0;
    QList<std::pair<int, std::function<void()>>> m_onOnline;
    int m_nextCallbackId = 1;
    bool m_runningCallbacks = false;

    std::optional<QDateTime> m_outageStart;
    std::optional<QDateTime> m_lastAutoRetry;
    std::optional<QDateTime> m_oldestCached;
    quint64 m_generation = 0;
    bool m_probing = false;

    Timing m_timing;
    std::function<QDateTime()> m_now;
};
