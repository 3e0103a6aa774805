#pragma once
// The monthly stories of the demo: three past months (one final and edited, one a draft), the current
// month without a story until "Write now" keeps the server busy for a while and then adds it; asking
// appends a paragraph, a save from an older version is refused. Also what helped, editable.
#include <chrono>

namespace testsupport {
class DemoService;
void installDemoStory(DemoService& demo, std::chrono::milliseconds writeTime = std::chrono::seconds(45));
} // namespace testsupport
