#pragma once
// One microphone recording cut into phrases. An energy gate with a noise floor that adapts in quiet
// frames decides frame by frame whether the user speaks; a pause ends a phrase, which a text function
// (the on-device recogniser or the system's dictation) turns into text. Texts reach the caller in the
// order spoken, each after the one before was answered.
#include "base/shared_run.h"
#include "speech_failure.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QVector>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class AudioRecorder;

// The microphone may not be used (here: the system lists no input).
struct _PermissionDenied : SpeechFailure {
    _PermissionDenied();
};

// The named extras of a recording: callbacks at its start, its end and its end point, and the end
// point's quiet after speech and wait without speech (zero: no end point).
struct DictationOptions {
    std::function<void()> onStart = {};
    std::function<void()> onDone = {};
    std::function<void()> onEnd = {};
    std::chrono::milliseconds endAfter { 0 };
    std::chrono::milliseconds noSpeech { 0 };
};

class DictationSession : public QObject, public std::enable_shared_from_this<DictationSession> {
    Q_OBJECT
public:
    using TextFunction = std::function<QCoro::Task<QString>(QVector<float> samples)>;
    using Options = DictationOptions;

    static constexpr int kFrameSamples = 480; // 30 ms at 16 kHz
    static constexpr int kFrameBytes = kFrameSamples * 2;
    static constexpr int kPreRollSamples = 4800;
    static constexpr int kPauseFrames = 22;
    static constexpr int kPhraseVoicedFrames = 10;
    static constexpr int kMaxPhraseFrames = 833;

    // The only way to make a session: asks for the microphone, starts it and subscribes. Fails with
    // _PermissionDenied or the recorder's failure; the recorder is then released and onDone called.
    static QCoro::Task<std::shared_ptr<DictationSession>> _record(
        TextFunction toText, std::function<void(QString)> onPhrase, Options options = {});

    ~DictationSession() override;

    // The input level of the last frame, 0..1, for a meter; levelChanged follows it.
    double level() const { return m_level; }
    // Completes when the microphone stream has ended.
    QCoro::Task<void> done();
    bool streamEnded() const { return m_done; }
    // Ends the recording, recognises what is left, waits for every phrase, then fails with the
    // first error (a stream error before a recognition error). Every later stop or cancel shares it.
    QCoro::Task<void> stop();
    // As stop, but nothing more is delivered and nothing is reported.
    QCoro::Task<void> cancel();

    // --- The gate, open for tests and the benchmark.
    void _onBytes(const QByteArray& bytes);
    // One frame of `count` little-endian 16-bit samples (480, or fewer for the last piece at stop).
    void _processFrame(const char* bytes, int count);
    double noise() const { return m_noise; }
    int frameCount() const { return m_frameCount; }
    int phraseSamples() const { return int(m_phrase.size()); }
    int phraseVoiced() const { return m_phraseVoiced; }
    qsizetype leftoverBytes() const { return m_leftover.size(); }

Q_SIGNALS:
    void levelChanged(double level);
    void streamDone();
    void phrasesIdle();

private:
    DictationSession(std::unique_ptr<AudioRecorder> recorder, TextFunction toText,
        std::function<void(QString)> onPhrase, const Options& options);

    void _addFrame(const float* samples, int count, bool voiced);
    void _flush(bool stopping = false);
    void _resetPhrase();
    void _endpoint(bool voiced);
    void keepStreamError(std::exception_ptr error);
    static QCoro::Task<void> _finish(std::shared_ptr<DictationSession> self);
    static QCoro::Task<void> recognizeQueued(std::shared_ptr<DictationSession> self);
    void release();

    std::function<void()> m_onEnd;
    int m_endAfterFrames = 0;
    int m_noSpeechFrames = 0;
    int m_frames = 0;
    int m_quietFrames = 0;
    bool m_heard = false;
    bool m_ended = false;
    double m_level = 0.0;
    std::unique_ptr<AudioRecorder> m_recorder;
    TextFunction m_toText;
    std::function<void(QString)> m_onPhrase;
    std::function<void()> m_onDone;
    bool m_done = false;
    std::exception_ptr m_streamError;
    std::exception_ptr m_recognizeError;
    QByteArray m_leftover;
    std::vector<float> m_phrase;
    int m_phraseVoiced = 0;
    int m_phraseQuiet = 0;
    double m_noise = 0.004;
    int m_frameCount = 0;
    // The chain: phrases wait here and are recognised one at a time, in the order they were cut.
    std::deque<QVector<float>> m_queue;
    bool m_recognizing = false;
    SharedRun<void> m_stopped;
    bool m_stopCalled = false;
    bool m_cancelled = false;
};
