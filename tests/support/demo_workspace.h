#pragma once
// The workspace endpoints of the demo service: a believable data set that lives in memory.
namespace testsupport {
class DemoService;
void installDemoWorkspace(DemoService& demo);
} // namespace testsupport
