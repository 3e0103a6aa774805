#pragma once
// The updater's check and the installed version, as far as this host serves them. The host owns the
// installed version ("brisko/update" "info"); the service names the newest release. This host answers
// "info" with nothing, so a check ends at its first step and no release is ever offered.
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Updater : public QObject {
    Q_OBJECT
public:
    static Updater& instance();

    // The release the service offers over the installed one; none when the installed one is current.
    const std::optional<QJsonObject>& release() const { return m_release; }

    // Asks the host and the service; at most every ten minutes unless forced. Never fails.
    QCoro::Task<void> check(bool force = false);
    // A forced check; whether a newer release is known afterwards.
    QCoro::Task<bool> checkNow();
    // The installed version's name; "" when the host does not say. Host errors reach the caller.
    QCoro::Task<QString> version();

    // Tests: a clean slate and a clock of their own (ms since the epoch).
    void resetForTesting();
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    static constexpr qint64 kCheckIntervalMs = 600000;

Q_SIGNALS:
    void releaseChanged();

private:
    Updater() = default;
    QCoro::Task<QVariantMap> refreshInfo();
    qint64 now() const;

    QVariantMap m_info;
    std::optional<QJsonObject> m_release;
    std::optional<qint64> m_lastCheck;
    bool m_checking = false;
    std::function<qint64()> m_clock;
};
