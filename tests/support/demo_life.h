#pragma once
// The improvements of the demo: what the last weeks show, three open suggestions, two trials, a
// history of answers and the assistant's insights. Answers, the schedule and "Suggest now" change the
// document while the demo runs; a requested review keeps the server busy for a while, then brings a
// new suggestion.
#include <chrono>

namespace testsupport {
class DemoService;
void installDemoLife(DemoService& demo, std::chrono::milliseconds reviewTime = std::chrono::seconds(20));
} // namespace testsupport
