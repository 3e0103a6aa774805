/*
 * Registers a MacDictation on the given messenger and returns it type-erased, so the caller owns
 * it.
 */
#include "app/speech/linux_dictation_host.h"

#include "host/mac_dictation.h"

namespace testsupport {

std::shared_ptr<void> registerLinuxDictation(kit::BinaryMessenger* hostSide)
{
    auto dictation = std::make_shared<MacDictation>();
    dictation->registerWith(hostSide);
    return dictation;
}

} // namespace testsupport
