#pragma once
// The evening review of the demo service: today's tasks and plan entries, kept in memory so a saved
// review shows as closed on the next read.
#include <QtCore/QJsonObject>

namespace testsupport {
class DemoService;
void installDemoEvening(DemoService& demo);
// The review as the home reply carries it; only its day while the review is not installed.
QJsonObject demoEvening(DemoService& demo);
} // namespace testsupport
