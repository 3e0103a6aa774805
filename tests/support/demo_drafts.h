#pragma once
// The assistant's prepared messages in the demo: three drafts to send, cancel or edit.
namespace testsupport {
class DemoService;
void installDemoDrafts(DemoService& demo);
} // namespace testsupport
