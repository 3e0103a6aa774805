#pragma once
// The settings endpoints of the demo service: the account's settings document with its registry,
// writes of single settings, answers to the assistant's proposals and the messenger groups.
#include <QtCore/QJsonValue>

namespace testsupport {
class DemoService;
void installDemoSettings(DemoService& demo);
// The current value of one of the account's settings; undefined before the settings are installed.
QJsonValue demoSetting(const DemoService& demo, const QString& key);
} // namespace testsupport
