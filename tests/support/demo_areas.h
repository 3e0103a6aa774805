#pragma once
// Every area of the demo at once, as the demo program and the signed-in tests install them.
namespace testsupport {
class DemoService;
// Installs every area of the demo but its model host (installDemoSpeech), in the order they depend on.
void installDemoAreas(DemoService& demo);
} // namespace testsupport
