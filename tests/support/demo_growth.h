#pragma once
// The goals of the demo: three goals in progress (one with a step the assistant marked by itself), a
// reached and a paused goal, achievements to go for and earned ones, and fifty bright moments. Marking
// a step changes the document while the demo runs.
namespace testsupport {
class DemoService;
void installDemoGrowth(DemoService& demo);
} // namespace testsupport
