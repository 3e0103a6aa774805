#pragma once
// The one wall clock of the app: the API client, the calendar, the session and the disk cache all read
// it, so a test that sets it moves them together. Safe to read from any thread.
#include <QtCore/QDateTime>

#include <functional>

namespace appclock {

// The current moment (in whatever zone the set function gives; the system clock's is local time).
QDateTime now();
// The current moment in milliseconds since the epoch.
qint64 nowMs();
// Replaces the clock; an empty function brings back the system clock.
void set(std::function<QDateTime()> now);

} // namespace appclock
