#pragma once
// The messenger digest of the demo service: people waiting for a reply, promises, a new reading that
// keeps the digest busy for a while, and draft requests.
#include <chrono>

namespace testsupport {
class DemoService;
void installDemoTelegram(DemoService& demo, std::chrono::milliseconds readingTime = std::chrono::seconds(20));
} // namespace testsupport
