#pragma once
// The day endpoints of the demo service: the home screen's brief, tiles and status.
namespace testsupport {
class DemoService;
void installDemoHome(DemoService& demo);
} // namespace testsupport
