#pragma once
// The day endpoints of the demo service: the home screen's brief, tiles and status.
#include <QtCore/QJsonArray>
#include <QtCore/QString>

#include <optional>

namespace testsupport {
class DemoService;
void installDemoHome(DemoService& demo);
// The account's lists as they are now, in the shape of demoTaskLists(); the seeded ones before
// installDemoHome.
QJsonArray demoCurrentTaskLists(const DemoService& demo);
// What the evening review does to a task of the lists ("list/index"): gives it a new due day, or ticks
// it. False when the lists hold no such task.
bool demoChangeListTask(DemoService& demo, const QString& ref, const std::optional<QString>& due, bool done);
} // namespace testsupport
