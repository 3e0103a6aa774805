#pragma once
// The plan calendar's read of the demo service: plans of every day asked for (one across midnight,
// one ending at midnight, an untimed one, and plans of two workspace sections) and the lists' dated
// tasks in the range.
namespace testsupport {
class DemoService;
void installDemoCalendar(DemoService& demo);
} // namespace testsupport
