#pragma once
// The persona endpoints of the demo service: the account's persona kept in memory, saved field by
// field, case forms proposed for Russian names, and the prompt the assistant would get.
namespace testsupport {
class DemoService;
void installDemoPersona(DemoService& demo);
} // namespace testsupport
