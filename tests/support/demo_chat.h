#pragma once
// The chat endpoints of the demo service: a believable data set that lives in memory.
namespace testsupport {
class DemoService;
void installDemoChat(DemoService& demo);
} // namespace testsupport
