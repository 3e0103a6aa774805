#pragma once
// A microphone for tests: the test feeds chunks of any length, breaks the stream or ends it, and
// scripts whether the recorder may record, starts, and stops cleanly. Synthetic PCM helpers beside it.
#include "speech_failure.h"
#include "stt_recorder.h"

#include <QtCore/QPointer>
#include <QtCore/QtEndian>

#include <cmath>
#include <memory>
#include <optional>

namespace testsupport {

class ScriptedRecorder : public AudioRecorder {
public:
    struct Script {
        bool allowed = true;
        std::optional<SpeechFailure> startFailure;
        std::optional<SpeechFailure> stopFailure;
        QByteArray heldAtStop; // what the device still holds when stopped
    };

    explicit ScriptedRecorder(Script script)
        : m_script(std::move(script))
    {
    }

    QCoro::Task<bool> mayRecord() override { co_return m_script.allowed; }
    void start() override
    {
        if (m_script.startFailure)
            throw *m_script.startFailure;
        started = true;
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        if (m_script.stopFailure)
            throw *m_script.stopFailure;
        if (!m_script.heldAtStop.isEmpty())
            Q_EMIT chunk(m_script.heldAtStop);
        Q_EMIT ended();
        co_return;
    }
    QCoro::Task<void> cancel() override
    {
        ++cancels;
        Q_EMIT ended();
        co_return;
    }

    void feed(const QByteArray& bytes) { Q_EMIT chunk(bytes); }
    void breakStream(const QString& text) { Q_EMIT failed(text); }
    void endStream() { Q_EMIT ended(); }

    bool started = false;
    int stops = 0;
    int cancels = 0;

private:
    Script m_script;
};

// Installs scripted recorders for one test and keeps the last one made.
class RecorderStage {
public:
    RecorderStage()
    {
        AudioRecorder::setFactory([this] {
            auto recorder = std::make_unique<ScriptedRecorder>(script);
            last = recorder.get();
            ++made;
            return recorder;
        });
    }
    ~RecorderStage() { AudioRecorder::setFactory({}); }

    ScriptedRecorder::Script script;
    QPointer<ScriptedRecorder> last;
    int made = 0;
};

// `count` frames of 480 samples whose RMS is `rms` (a square wave, so the RMS is exact up to rounding).
inline QByteArray pcmFrames(int count, double rms)
{
    const qint16 value = qint16(std::lround(rms * 32768.0));
    QByteArray bytes(count * 960, Qt::Uninitialized);
    for (int i = 0; i < count * 480; ++i)
        qToLittleEndian<qint16>(i % 2 ? qint16(-value) : value, bytes.data() + 2 * i);
    return bytes;
}

} // namespace testsupport
