#pragma once
// The texts the demo service writes itself (setting names and captions, answers to actions), in the
// language the persona speaks, as the real service writes them.
#include <QtCore/QString>

namespace testsupport {
class DemoService;
// The text `key` in the persona's language of `demo`.
QString demoText(const DemoService& demo, const char* key);
} // namespace testsupport
