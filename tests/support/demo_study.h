#pragma once
// The study endpoint of the demo service: deadlines and classes laid out around the current time.
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

namespace testsupport {
class DemoService;
// The study payload at `now`; the home reply carries the same one.
QJsonObject demoStudy(const QDateTime& now);
// The class of the payload that runs at `now`, which the day's brief names.
QString demoStudyRunningClassId();
void installDemoStudy(DemoService& demo);
} // namespace testsupport
