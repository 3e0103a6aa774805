#pragma once
// This host's own "brisko/dictation" handler (no system recogniser), registered on a messenger.
// Kept apart from the tests that include the application's dictation client of the same name.
#include <memory>

namespace kit {
class BinaryMessenger;
}

namespace testsupport {
// The handler lives as long as the returned holder.
std::shared_ptr<void> registerLinuxDictation(kit::BinaryMessenger* hostSide);
} // namespace testsupport
