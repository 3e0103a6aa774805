#pragma once
// The plan calendar's read of the demo service: plans of every day asked for (one across midnight,
// one ending at midnight, an untimed one, and plans of two workspace sections) and the lists' dated
// tasks in the range, and the events the user created there.
#include <QtCore/QJsonObject>

namespace testsupport {
class DemoService;
void installDemoCalendar(DemoService& demo);
// Keeps an event of a create request ("request_id", "title", "day", "start", "end", "section") for the
// calendar to show, in its section's calendar too, also after a restart of the demo.
void demoAddCalendarEvent(DemoService& demo, const QJsonObject& request);
// The section of the calendar's plan whose item key first was `origin`; "" for none.
QString demoCalendarSection(const QString& origin);
} // namespace testsupport
