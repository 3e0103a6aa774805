#pragma once
// The journal endpoints of the demo service: eight weeks of entries and plans around the current time,
// and the server's verdicts on the balance of the last days.
namespace testsupport {
class DemoService;
void installDemoJournal(DemoService& demo);
} // namespace testsupport
