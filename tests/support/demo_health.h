#pragma once
// The medicines of the demo: weeks −8..8 of three active medicines and a finished one, marks kept in
// memory while the demo runs, the next and the last visit.
#include <QtCore/QJsonObject>

namespace testsupport {
class DemoService;
void installDemoHealth(DemoService& demo);
// The week at `offset` as the demo has it now; empty before installDemoHealth.
QJsonObject demoHealthWeek(const DemoService& demo, int offset);
} // namespace testsupport
