#pragma once
// The protocol endpoints of the demo service: two active protocols under every chat, one with a
// photo step, and the replies to their buttons.
namespace testsupport {
class DemoService;
void installDemoProtocol(DemoService& demo);
} // namespace testsupport
