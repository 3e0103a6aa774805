#pragma once
// The progress endpoints of the demo service: levels, experience, the path of levels, the chapter of
// the month, the book, quests, comebacks, rhythms and a chronicle whose milestones can be taken back.
namespace testsupport {
class DemoService;
void installDemoProgress(DemoService& demo);
} // namespace testsupport
