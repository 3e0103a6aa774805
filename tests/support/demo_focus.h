#pragma once
// The focus endpoints of the demo service: today's sessions, tasks to focus on, and the start,
// cancel and finish posts, kept in memory while the demo runs.
#include <QtCore/QString>

namespace testsupport {
class DemoService;
void installDemoFocus(DemoService& demo);
// A chat message that starts with "focus" makes the demo run a 25-minute session, as the assistant would.
void demoFocusFromChat(const QString& text);
} // namespace testsupport
