#pragma once
// The AI usage statistics of the demo: both limit windows (the week running out at this pace), the
// kinds of work that used the week, 28 days of tokens and eight past weeks.
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace testsupport {
class DemoService;
// The two limit windows at `now`, the one source of every figure the demo gives about them: "five" and
// "week", each with "used" (percent), "pace_h" (percent an hour) and "resets_at" (seconds since the epoch).
QJsonObject demoLimits(const QDateTime& now);
// The statistics as the demo answers them at `now`.
QJsonObject demoUsageAnalytics(const QDateTime& now);
// The limit card's read at `now`: both windows, seven days of kinds and a hint to move the night runs
// to the "fast" model until `serviceModel` is that one.
QJsonObject demoUsage(const QDateTime& now, const QString& serviceModel);
// The last seven days' spending of the mechanics page: the demo's mechanics, chat, growth, service work
// and a job of its own.
QJsonObject demoMechanics();
void installDemoUsage(DemoService& demo);
} // namespace testsupport
