#pragma once
// The usage endpoint of the demo service that the chat's model line and model sheet read: the limits
// of demoLimits() and a hint that the week runs low.
namespace testsupport {
class DemoService;
void installDemoChatActions(DemoService& demo);
} // namespace testsupport
