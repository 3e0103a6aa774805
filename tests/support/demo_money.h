#pragma once
// The finance endpoint of the demo service: accounts, a year of spending, goals, plans and limits.
namespace testsupport {
class DemoService;
void installDemoMoney(DemoService& demo);
} // namespace testsupport
