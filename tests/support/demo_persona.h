#pragma once
// The persona endpoints of the demo service: the account's persona kept in memory, saved field by
// field, case forms proposed for Russian names, and the prompt the assistant would get.
#include <QtCore/QString>

namespace testsupport {
class DemoService;
void installDemoPersona(DemoService& demo);
// The language the persona speaks ("de", "en", "es", "ru" or "uk"), in which the service writes its own
// texts; Russian, the demo's first language, before the persona is installed.
QString demoLanguage(const DemoService& demo);
} // namespace testsupport
