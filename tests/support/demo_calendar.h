#pragma once
// The plan calendar's read of the demo service: plans of every day asked for (one across midnight,
// one ending at midnight, an untimed one, and plans of two workspace sections) and the lists' dated
// tasks in the range, and the events the user created there.
#include <QtCore/QJsonObject>

namespace testsupport {
class DemoService;
void installDemoCalendar(DemoService& demo);
// Keeps an event of a create request ("request_id", "title", "day", "start", "end") for the calendar
// to show, also after a restart of the demo.
void demoAddCalendarEvent(DemoService& demo, const QJsonObject& request);
} // namespace testsupport
