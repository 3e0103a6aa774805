#pragma once
// The week decision of the demo: three proposed changes for the current week with no choice yet, a
// proposed plan over five days and three past weeks; choices and plan answers are kept while it runs.
#include <QtCore/QJsonObject>

namespace testsupport {
class DemoService;
void installDemoWeek(DemoService& demo);
// The overview as the demo has it now, for the home reply; empty before installDemoWeek.
QJsonObject demoWeek(const DemoService& demo);
} // namespace testsupport
