#pragma once
// The model host of the demo: the three dictation models under the owner kDemoModelOwner, each file
// of its listed size, generated as it streams. They are no real models: the recogniser cannot load them.
namespace testsupport {
class FixtureServer;
inline constexpr const char* kDemoModelOwner = "dorvo-demo";
void installDemoSpeech(FixtureServer& server);
} // namespace testsupport
