#pragma once
// The settings endpoints of the demo service: the account's settings document with its registry,
// writes of single settings, answers to the assistant's proposals and the messenger groups.
namespace testsupport {
class DemoService;
void installDemoSettings(DemoService& demo);
} // namespace testsupport
