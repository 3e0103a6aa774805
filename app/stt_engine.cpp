/*
 * Routes a request for dictation to the on-device recogniser or to the system's, through one
 * process-wide engine object that tests can replace.
 */
#include "stt_engine.h"

#include "stt.h"
#include "stt_mac.h"
#include "stt_session.h"

namespace {

std::shared_ptr<DictationEngine>& installed()
{
    static std::shared_ptr<DictationEngine> engine = std::make_shared<DictationEngine>();
    return engine;
}

} // namespace

QCoro::Task<bool> DictationEngine::onDeviceReady()
{
    return RodaDoz::instance().isReady();
}

QCoro::Task<std::shared_ptr<DictationSession>> DictationEngine::start(
    bool onDevice, std::function<void(QString)> onPhrase)
{
    if (onDevice)
        return RodaDoz::instance().start(std::move(onPhrase));
    return MacDictation::start(std::move(onPhrase));
}

std::shared_ptr<DictationEngine> DictationEngine::current()
{
    return installed();
}

void DictationEngine::install(std::shared_ptr<DictationEngine> engine)
{
    // A caller that already took the old engine from current() keeps it alive through its own
    // shared_ptr.
    installed() = engine ? std::move(engine) : std::make_shared<DictationEngine>();
}
