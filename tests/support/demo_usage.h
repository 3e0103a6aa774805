#pragma once
// The AI usage statistics of the demo: both limit windows (the week running out at this pace), the
// kinds of work that used the week, 28 days of tokens and eight past weeks.
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

namespace testsupport {
class DemoService;
// The statistics as the demo answers them at `now`.
QJsonObject demoUsageAnalytics(const QDateTime& now);
void installDemoUsage(DemoService& demo);
} // namespace testsupport
