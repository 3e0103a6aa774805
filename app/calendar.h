#pragma once
// The app's calendar clock: the display time zone the user chose (or the device's local time), the
// device zone the host reports, "now" in the display zone and the conversion between wall-clock
// times on a date and instants.
#include "base/shared_run.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kit {
class MethodChannel;
}

class CalendarClock : public QObject {
    Q_OBJECT
public:
    static CalendarClock& instance();
    ~CalendarClock() override;

    // Reads the stored display zone, listens to the host's calendar channel and asks it for the
    // device zone. Once per process: every call returns the first run.
    QCoro::Task<void> initialize();

    // Rises by one at every change of either zone (and when the host's alarms change).
    int changes() const { return m_changes; }

    // Every zone id of the time-zone database, sorted.
    QStringList zones();
    bool isZone(const QString& id);

    // The display zone; none means the device's local time.
    const std::optional<QString>& displayZone() const { return m_displayZone; }
    // The zone the host reported last; only the time labels use it.
    const std::optional<QString>& deviceZone() const { return m_deviceZone; }

    QDateTime now() const;
    // The same instant in the display zone.
    QDateTime display(const QDateTime& instant) const;
    // The instant of hour:minute on the date's own year, month and day in the display zone.
    QDateTime civil(const QDate& date, int hour, int minute) const;
    QDateTime civil(const QDateTime& date, int hour, int minute) const { return civil(date.date(), hour, minute); }

    // Stores the choice in "display_zone" (empty for none); an id not in `zones` does nothing.
    QCoro::Task<void> setDisplayZone(std::optional<QString> zone);
    // Asks the host for the device zone; a host without the method leaves it unknown.
    QCoro::Task<void> refreshDeviceZone();

    // Tests: a clean slate (the wall clock is appclock's).
    void resetForTesting();

    static const QString kChannel;

Q_SIGNALS:
    void changesChanged(int changes);

private:
    CalendarClock() = default;
    QCoro::Task<void> runInitialize();
    void listen();
    void bump();
    QString zoneFile() const;
    void setZone(std::optional<QString> zone);

    std::optional<QString> m_displayZone;
    QTimeZone m_zone; // kept with m_displayZone: screens convert on every repaint
    std::optional<QString> m_deviceZone;
    int m_changes = 0;
    SharedRun<void> m_initialize;
    std::unique_ptr<kit::MethodChannel> m_channel;
};
