#include "stt_recorder.h"

#include "platform/media_module.h"
#include "speech_failure.h"

namespace {

std::function<std::unique_ptr<AudioRecorder>()>& factorySlot()
{
    // Starts empty, which make() reads as no factory installed.
    static std::function<std::unique_ptr<AudioRecorder>()> factory;
    return factory;
}

// Without the media module there is no input to record from: the same as a refused microphone.
class NoMicrophone : public AudioRecorder {
public:
    QCoro::Task<bool> mayRecord() override { co_return false; }
    void start() override { throw SpeechFailure::noMicrophone(); }
    QCoro::Task<void> stop() override
    {
        end();
        co_return;
    }
    QCoro::Task<void> cancel() override
    {
        end();
        co_return;
    }

private:
    void end()
    {
        // The exchange lets `ended` go out once, even when stop() and cancel() are both called.
        if (!std::exchange(m_ended, true))
            Q_EMIT ended();
    }

    bool m_ended = false;
};

} // namespace

std::unique_ptr<AudioRecorder> AudioRecorder::make()
{
    if (factorySlot())
        return factorySlot()();
    if (const MediaModule* media = mediaModule())
        return media->makeMicrophone();
    return std::make_unique<NoMicrophone>();
}

void AudioRecorder::setFactory(std::function<std::unique_ptr<AudioRecorder>()> factory)
{
    factorySlot() = std::move(factory);
}
