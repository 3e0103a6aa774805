#pragma once
// The phone's screen time in the demo: a month of days from the content watcher, with apps, sites,
// sections and channels; two recent days have no data.
namespace testsupport {
class DemoService;
void installDemoScreentime(DemoService& demo);
} // namespace testsupport
