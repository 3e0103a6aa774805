/*
 * Turns microphone chunks into phrases and delivers their texts. A chunk goes from _onBytes to
 * _processFrame, which measures loudness, then to _addFrame, which collects the phrase, and
 * _endpoint, which watches for the end of speech. _flush queues a finished phrase, and
 * recognizeQueued works through the queue in a detached coroutine. stop() and cancel() share
 * _finish, which closes the recorder, settles the unfinished phrase and waits for the queue. The
 * steps share plain member flags without locks, so they must run on one thread.
 */
#include "stt_session.h"

#include "base/async.h"
#include "stt_recorder.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QtEndian>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcDictation, "dorvo.speech.session")

namespace {
constexpr double kMinThreshold = 0.008;
// Must match kFrameSamples: 480 samples at 16 kHz last 30 ms. Waits are rounded down to whole
// frames, so 1000 ms becomes 33.
constexpr int kFrameMs = 30;
} // namespace

_PermissionDenied::_PermissionDenied()
    : SpeechFailure(SpeechFailure::noMicrophone())
{
}

DictationSession::DictationSession(std::unique_ptr<AudioRecorder> recorder, TextFunction toText,
    std::function<void(QString)> onPhrase, const Options& options)
    : m_onEnd(options.onEnd)
    , m_endAfterFrames(int(options.endAfter.count() / kFrameMs))
    , m_noSpeechFrames(int(options.noSpeech.count() / kFrameMs))
    , m_recorder(std::move(recorder))
    , m_toText(std::move(toText))
    , m_onPhrase(std::move(onPhrase))
    , m_onDone(options.onDone)
{
    // Room for one frame beyond the pre-roll, because _addFrame appends before it trims.
    m_phrase.reserve(kPreRollSamples + kFrameSamples);
    connect(m_recorder.get(), &AudioRecorder::chunk, this, &DictationSession::_onBytes);
    connect(m_recorder.get(), &AudioRecorder::ended, this, [this] {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT streamDone();
    });
    connect(m_recorder.get(), &AudioRecorder::failed, this,
        [this](const QString& text) { keepStreamError(std::make_exception_ptr(SpeechFailure::general(text))); });
}

DictationSession::~DictationSession()
{
    release();
    // A session dropped without stop still ends for its owner (the recogniser's idle timer).
    if (auto onDone = std::exchange(m_onDone, {}))
        onDone();
}

// On failure onDone is called even if the microphone was refused and onStart never ran, so onDone
// must not assume a matching onStart.
QCoro::Task<std::shared_ptr<DictationSession>> DictationSession::_record(
    TextFunction toText, std::function<void(QString)> onPhrase, Options options)
{
    std::unique_ptr<AudioRecorder> recorder = AudioRecorder::make();
    std::shared_ptr<DictationSession> session;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> asking = recorder->mayRecord();
        const bool allowed = co_await std::move(asking);
        if (!allowed)
            throw _PermissionDenied();
        if (options.onStart)
            options.onStart();
        // Starting before the session subscribes loses nothing: chunks come from the event loop,
        // and nothing is awaited in between.
        recorder->start();
        session.reset(new DictationSession(std::move(recorder), std::move(toText), std::move(onPhrase), options));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        recorder.reset();
        if (options.onDone)
            options.onDone();
        std::rethrow_exception(failure);
    }
    co_return session;
}

QCoro::Task<void> DictationSession::done()
{
    // The flag is checked first because streamDone is emitted once; a wait begun afterwards would
    // never finish.
    if (!m_done)
        co_await qCoro(this, &DictationSession::streamDone);
}

void DictationSession::_onBytes(const QByteArray& bytes)
{
    if (m_cancelled)
        return;
    // Everything held goes out; the tail that does not fill a frame goes back, so frames stay
    // aligned to samples across chunks of any length.
    QByteArray held = std::exchange(m_leftover, QByteArray());
    held.append(bytes);
    // Rounds down to whole frames of 960 bytes: a chunk of 1000 gives one frame and leaves 40
    // bytes for the next call.
    const qsizetype whole = held.size() / kFrameBytes * kFrameBytes;
    if (whole < held.size())
        m_leftover = held.mid(whole);
    for (qsizetype at = 0; at < whole; at += kFrameBytes)
        _processFrame(held.constData() + at, kFrameSamples);
}

void DictationSession::_processFrame(const char* bytes, int count)
{
    if (count <= 0)
        return;
    ++m_frameCount;
    float samples[kFrameSamples];
    count = std::min(count, int(kFrameSamples));
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double value = qFromLittleEndian<qint16>(bytes + 2 * i) / 32768.0;
        samples[i] = float(value);
        sum += value * value;
    }
    const double rms = std::sqrt(sum / count);
    // Speech must be three times louder than the noise floor. The initial floor of 0.004 gives
    // 0.012; a floor of 0.002 would give 0.006, so the minimum of 0.008 applies.
    const double threshold = std::max(3.0 * m_noise, kMinThreshold);
    const bool voiced = rms > threshold;
    // Only quiet frames move the floor, otherwise speech would raise its own threshold. From
    // 0.004, a quiet frame of 0.010 moves it to 0.0043.
    if (!voiced)
        m_noise = 0.95 * m_noise + 0.05 * rms;
    _addFrame(samples, count, voiced);
    _endpoint(voiced);
    // The meter is full from an rms of about 0.083.
    const double level = std::min(12.0 * rms, 1.0);
    if (level != m_level) {
        m_level = level;
        Q_EMIT levelChanged(level);
    }
}

void DictationSession::_addFrame(const float* samples, int count, bool voiced)
{
    if (m_phraseVoiced == 0 && !voiced) {
        // Pre-roll: the quiet just before the first word.
        m_phrase.insert(m_phrase.end(), samples, samples + count);
        // Keeps the newest 4800 samples, which is 300 ms or ten frames.
        if (m_phrase.size() > size_t(kPreRollSamples))
            m_phrase.erase(m_phrase.begin(), m_phrase.end() - kPreRollSamples);
        return;
    }
    m_phrase.insert(m_phrase.end(), samples, samples + count);
    if (voiced) {
        ++m_phraseVoiced;
        m_phraseQuiet = 0;
    } else {
        ++m_phraseQuiet;
    }
    // A phrase ends after 22 quiet frames in a row (660 ms) if it has at least 10 voiced ones (300
    // ms), or at 833 frames, about 25 s, pre-roll included.
    if ((m_phraseQuiet >= kPauseFrames && m_phraseVoiced >= kPhraseVoicedFrames)
        || int(m_phrase.size() / kFrameSamples) >= kMaxPhraseFrames)
        _flush();
    else if (m_phraseQuiet >= kPauseFrames)
        _resetPhrase(); // a click or a cough, not words
}

void DictationSession::_flush(bool stopping)
{
    // At stop a single voiced frame is enough, so a short last word is not lost.
    if (m_phraseVoiced >= kPhraseVoicedFrames || (stopping && m_phraseVoiced > 0)) {
        m_queue.emplace_back(m_phrase.begin(), m_phrase.end());
        // One recognizeQueued runs at a time, which keeps the texts in order; a running one picks
        // up this phrase itself.
        if (!m_recognizing) {
            m_recognizing = true;
            detach(recognizeQueued(shared_from_this()), "dictation phrases");
        }
    }
    _resetPhrase();
}

// Holding `self` keeps the session alive while a phrase is being recognised.
QCoro::Task<void> DictationSession::recognizeQueued(std::shared_ptr<DictationSession> self)
{
    while (!self->m_queue.empty()) {
        QVector<float> samples = std::move(self->m_queue.front());
        self->m_queue.pop_front();
        // After a cancel the loop still empties the queue, but without recognising, so that
        // phrasesIdle is reached.
        if (self->m_cancelled)
            continue;
        std::exception_ptr failure;
        QString text;
        try {
            QCoro::Task<QString> asking = self->m_toText(std::move(samples));
            text = co_await std::move(asking);
        } catch (...) {
            failure = std::current_exception();
        }
        // A failed phrase does not stop those behind it; the first error is kept for _finish to
        // throw.
        if (failure) {
            if (!self->m_recognizeError)
                self->m_recognizeError = failure;
            continue;
        }
        text = text.trimmed();
        // Checked again because cancel() may have come during the await.
        if (!self->m_cancelled && !text.isEmpty() && self->m_onPhrase)
            self->m_onPhrase(text);
    }
    self->m_recognizing = false;
    Q_EMIT self->phrasesIdle();
}

void DictationSession::_resetPhrase()
{
    m_phrase.clear();
    m_phraseVoiced = 0;
    m_phraseQuiet = 0;
}

void DictationSession::_endpoint(bool voiced)
{
    if (!m_onEnd || m_ended || m_stopCalled)
        return;
    ++m_frames;
    m_quietFrames = voiced ? 0 : m_quietFrames + 1;
    // Latched here because _resetPhrase clears the voiced count when the phrase ends, while the
    // quiet after it is still being counted.
    if (m_phraseVoiced >= kPhraseVoicedFrames)
        m_heard = true;
    if ((m_heard && m_quietFrames >= m_endAfterFrames) || (!m_heard && m_frames >= m_noSpeechFrames)) {
        // Set before the callback, so that the end point is reported once.
        m_ended = true;
        m_onEnd();
    }
}

void DictationSession::keepStreamError(std::exception_ptr error)
{
    if (!m_streamError)
        m_streamError = std::move(error);
}

QCoro::Task<void> DictationSession::stop()
{
    // Set at once, so that frames arriving while the recorder closes cannot trigger the end point.
    m_stopCalled = true;
    return m_stopped.once([self = shared_from_this()] { return _finish(self); });
}

QCoro::Task<void> DictationSession::cancel()
{
    // Also works after stop() has begun: _finish and recognizeQueued read this flag again after
    // their awaits.
    m_cancelled = true;
    return stop();
}

void DictationSession::release()
{
    // The destructor calls this again after _finish, when the recorder is already gone.
    if (!m_recorder)
        return;
    m_recorder->disconnect(this);
    // Later: this may run inside one of the recorder's own signals.
    m_recorder.release()->deleteLater();
}

QCoro::Task<void> DictationSession::_finish(std::shared_ptr<DictationSession> self)
{
    std::exception_ptr stopFailure;
    try {
        if (self->m_cancelled) {
            QCoro::Task<void> cancelling = self->m_recorder->cancel();
            co_await std::move(cancelling);
        } else {
            QCoro::Task<void> stopping = self->m_recorder->stop();
            co_await std::move(stopping);
            // The device's last chunk comes before `ended`, so waiting here gets it into the
            // phrase.
            if (!self->m_done)
                co_await qCoro(self.get(), &DictationSession::streamDone);
        }
    } catch (...) {
        stopFailure = std::current_exception();
    }
    if (stopFailure)
        self->keepStreamError(stopFailure);
    self->release();

    if (self->m_cancelled) {
        self->_resetPhrase();
    } else {
        const QByteArray rest = std::exchange(self->m_leftover, QByteArray());
        // The rest is shorter than a frame: 301 bytes give 150 samples, and the odd byte is
        // dropped.
        if (rest.size() >= 2)
            self->_processFrame(rest.constData(), int(rest.size() / 2));
        self->_flush(true);
    }
    if (self->m_recognizing)
        co_await qCoro(self.get(), &DictationSession::phrasesIdle);

    // Chosen after the wait, so that an error from the last phrases counts too.
    std::exception_ptr failure;
    if (!self->m_cancelled)
        failure = self->m_streamError ? self->m_streamError : self->m_recognizeError;
    // Emptying m_onDone keeps the destructor from calling it a second time.
    if (auto onDone = std::exchange(self->m_onDone, {}))
        onDone();
    if (failure) {
        qCDebug(lcDictation) << "the dictation ended with a failure";
        std::rethrow_exception(failure);
    }
}
