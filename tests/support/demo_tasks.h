#pragma once
// The plan and calendar writes of the demo service: editing and moving a plan, undoing a move, and
// new calendar events, each asking about overlaps the way the real service does.
namespace testsupport {
class DemoService;
void installDemoTasks(DemoService& demo);
} // namespace testsupport
