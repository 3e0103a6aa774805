// The listener of the wake phrase. Only sound around speech reaches the spotter: each 30 ms frame
// whose level stands clearly above the room's noise opens a window, which takes the 19 frames before
// it too (the start of the word) and stays open until 1.2 s pass without speech.
#include "wake/wake.h"

#include "base/app_paths.h"
#include "base/async.h"
#include "speech_failure.h"
#include "stt_recorder.h"
#include "wake/keyword_spotter.h"
#include "wake_ctl.h"

#include <kit/engine.h>
#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcWake, "dorvo.wake")

namespace {

const QString kChannel = QStringLiteral("brisko/wake");
// 960 bytes at two bytes a sample: 480.
constexpr qsizetype kSamples = _WakeListener::kFrameBytes / 2;
// The frame that opens the window is in the ring as well, so 20 frames are 19 earlier ones and
// itself, 600 ms in all.
constexpr qsizetype kRingFrames = 20;
constexpr int kQuietToClose = 40;
// Keeps a very quiet room from making the gate too sensitive: with a noise level of 0.001, three
// times that is 0.003, so 0.006 is used instead.
constexpr double kNoiseFloor = 0.006;
constexpr qint64 kTokensLimit = 1024 * 1024; // the real list is a few kilobytes

// The first word of each phrase, as the model spells it, and the phrase's label.
constexpr std::pair<const char*, const char*> kPhrases[] = {
    { "▁о к ей", "okay" },
    { "▁о к", "ok" },
    { "▁э й", "hey" },
};
constexpr auto kCodeName = "бриско";
const QString kWordStart = QStringLiteral("\u2581");

// Scales 16-bit samples to -1..1: 16384 becomes 0.5 and -32768 becomes -1.
QVector<float> samplesOf(const QByteArray& frame)
{
    QVector<float> samples(frame.size() / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = float(qFromLittleEndian<qint16>(frame.constData() + 2 * i)) / 32768.0f;
    return samples;
}

// The divisor is fixed, so the result is right only for a full frame of 480 samples.
double rmsOf(const QVector<float>& samples)
{
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return std::sqrt(sum / double(kSamples));
}

// Lets a recorder go once it has stopped; it may be in one of its own signals now.
QCoro::Task<void> release(std::unique_ptr<AudioRecorder> owned)
{
    // The recorder can be destroyed by someone else while its cancelling is awaited; the guarded
    // pointer then turns null and nothing is deleted twice.
    QPointer<AudioRecorder> recorder(owned.release());
    try {
        QCoro::Task<void> cancelling = recorder->cancel();
        co_await std::move(cancelling);
    } catch (...) {
    }
    if (recorder)
        recorder->deleteLater();
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SpeechFailure& speech) {
        return speech.text;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("unknown failure");
}

// Writes "keywords.txt" beside the model from its "tokens.txt".
void writeKeywords(const QString& folder)
{
    QFile tokens(folder + QStringLiteral("/tokens.txt"));
    if (!tokens.open(QIODevice::ReadOnly))
        throw SpeechFailure::fileSystem(QStringLiteral("cannot read tokens.txt"));
    const std::optional<QString> lines = wakeKeywords(QString::fromUtf8(tokens.read(kTokensLimit)));
    if (!lines)
        throw SpeechFailure::general(QStringLiteral("the model cannot spell the wake phrase"));
    const QString path = folder + QStringLiteral("/keywords.txt");
    QFile keywords(path);
    const QByteArray text = lines->toUtf8();
    if (!keywords.open(QIODevice::WriteOnly | QIODevice::Truncate) || keywords.write(text) != text.size())
        throw SpeechFailure::fileSystem(QStringLiteral("cannot write keywords.txt"));
    makePrivateFile(path);
}

} // namespace

// Each line of `tokens` counts up to its first blank, so "ко 57" gives "ко". With the tokens "▁б",
// "ри", "с" and "ко", the longest is 2: "▁б" and "ри" match at once, "ск" is unknown and shrinks
// to "с", then "ко" ends the word. The first line is then "▁о к ей ▁б ри с ко @okay". An empty
// list leaves a length of 0 and gives none.
std::optional<QString> wakeKeywords(const QString& tokens)
{
    QSet<QString> vocabulary;
    qsizetype longest = 0;
    for (const QStringView line : QStringView(tokens).split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
        const QString token = (blank < 0 ? trimmed : trimmed.left(blank)).toString();
        vocabulary.insert(token);
        longest = std::max(longest, token.size());
    }
    const QString word = kWordStart + QString::fromUtf8(kCodeName);
    QStringList spelt;
    for (qsizetype at = 0; at < word.size();) {
        qsizetype length = std::min(longest, word.size() - at);
        while (length > 0 && !vocabulary.contains(word.mid(at, length)))
            --length;
        if (length == 0)
            return std::nullopt;
        spelt.append(word.mid(at, length));
        at += length;
    }
    const QString name = spelt.join(QLatin1Char(' '));
    QString lines;
    for (const auto& [first, label] : kPhrases)
        lines += QString::fromUtf8(first) + QLatin1Char(' ') + name + QStringLiteral(" @") + QLatin1String(label)
            + QLatin1Char('\n');
    return lines;
}

QCoro::Task<void> runWake(QPointer<kit::Engine> engine)
{
    // The host registered this engine's plug-ins before it started the entry; the listener needs
    // nothing more of them than the engine's messenger.
    if (!engine)
        co_return;
    // The engine is the parent and owns the listener, which therefore lives on after this
    // coroutine completes and goes with the engine.
    auto* listener = new _WakeListener(engine->appMessenger(), engine.data());
    QCoro::Task<void> running = listener->run();
    co_await std::move(running);
}

_WakeListener::_WakeListener(kit::BinaryMessenger* messenger, QObject* parent)
    : QObject(parent)
    , m_messenger(messenger)
{
}

// The recorder is destroyed after this body has run; without the disconnect, a signal it sends on
// its way out would reach a listener already half gone.
_WakeListener::~_WakeListener()
{
    if (m_recorder)
        m_recorder->disconnect(this);
}

QCoro::Task<void> _WakeListener::run()
{
    // The listener may be destroyed while the model loads. The coroutine's own frame remains, so
    // members may be touched after the wait only once this pointer has been checked.
    QPointer<_WakeListener> self(this);
    if (m_messenger) {
        // The channel comes before the load, so a "pause" sent meanwhile is remembered in
        // `m_paused` and `_startMic` at the end opens nothing.
        m_channel = std::make_unique<kit::MethodChannel>(kChannel, m_messenger);
        m_channel->setMethodCallHandler([self](const kit::MethodCall& call, kit::MethodResultPtr result) {
            // Answered before the method is looked at, so the host gets a reply even for a name
            // that `onHost` ignores.
            result->success();
            if (self)
                self->onHost(call.method);
        });
    }
    std::exception_ptr failure;
    try {
        if (!WakeModel::isReady())
            throw SpeechFailure::general(QStringLiteral("no model"));
        const QString folder = WakeModel::dir();
        writeKeywords(folder);
        // Held here while it loads, so a listener that goes meanwhile takes nothing with it.
        std::unique_ptr<KeywordSpotter> spotter = KeywordSpotter::make();
        QCoro::Task<void> creating = spotter->create(folder);
        co_await std::move(creating);
        if (!self)
            co_return;
        // A keyword can still be on its way through the event loop when the host pauses or the
        // microphone is lost; such a late one is dropped.
        connect(spotter.get(), &KeywordSpotter::spotted, this, [this] {
            if (!m_paused && m_recorder)
                _detected();
        });
        connect(spotter.get(), &KeywordSpotter::lost, this, &_WakeListener::onSpotterLost);
        // Stored only once loaded and connected. Until then `_startMic` finds no spotter, so an
        // early "resume" does nothing but clear the pause.
        m_spotter = std::move(spotter);
        _startMic();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        const QString text = failureText(failure);
        qCWarning(lcWake) << "the listener cannot start:" << text;
        self->send(QStringLiteral("failed"), text);
    }
}

void _WakeListener::onHost(const QString& method)
{
    if (method == QLatin1String("pause")) {
        m_paused = true;
        _stopMic();
    } else if (method == QLatin1String("resume")) {
        m_paused = false;
        _startMic();
    }
}

void _WakeListener::send(const QString& method, const QVariant& argument)
{
    if (m_channel)
        m_channel->invokeMethod(method, argument);
}

// Does nothing while a recorder exists, so a repeated "resume" does not open a second microphone.
void _WakeListener::_startMic()
{
    if (m_recorder || m_paused || !m_spotter)
        return;
    m_recorder = AudioRecorder::make();
    connect(m_recorder.get(), &AudioRecorder::chunk, this, &_WakeListener::_onBytes);
    connect(m_recorder.get(), &AudioRecorder::failed, this, &_WakeListener::onMicLost);
    // Any end that this listener did not ask for: the microphone went away.
    connect(m_recorder.get(), &AudioRecorder::ended, this, [this] { onMicLost(SpeechFailure::noMicrophone().text); });
    try {
        m_recorder->start();
        return;
    } catch (...) {
        const QString text = failureText(std::current_exception());
        qCWarning(lcWake) << "the microphone did not open:" << text;
        // Taken out of the member first, so that a later "resume" can try again with a new
        // recorder.
        std::unique_ptr<AudioRecorder> recorder = std::move(m_recorder);
        recorder->disconnect(this);
        recorder.release()->deleteLater();
        send(QStringLiteral("failed"), text);
    }
}

// The recorder may report both `failed` and `ended`. The first one clears `m_recorder`, so the
// host is told once. `m_paused` is left alone.
void _WakeListener::onMicLost(const QString& text)
{
    if (!m_recorder)
        return;
    _stopMic();
    send(QStringLiteral("failed"), text);
}

void _WakeListener::onSpotterLost(const QString& text)
{
    qCWarning(lcWake) << "the keyword spotter ended:" << text;
    // Comes before the spotter is given up, since closing the window still calls its `reset`.
    _stopMic();
    // From the spotter's own event: it goes later. Without it, "resume" opens nothing.
    if (m_spotter)
        m_spotter.release()->deleteLater();
    send(QStringLiteral("failed"), text);
}

// Cuts chunks of any length into whole frames and carries the rest over: 2000 bytes give two
// frames (1920 bytes) and leave 80 for the next call.
void _WakeListener::_onBytes(const QByteArray& bytes)
{
    m_leftover += bytes;
    const QByteArray all = std::exchange(m_leftover, {});
    const qsizetype whole = all.size() / kFrameBytes * kFrameBytes;
    // Set before the loop, because a detection inside it runs `_stopMic`, which must be able to
    // clear these bytes too. The loop then ends, as the recorder is gone.
    m_leftover = all.mid(whole);
    for (qsizetype at = 0; at < whole && m_recorder; at += kFrameBytes) {
        const QByteArray frame = all.mid(at, kFrameBytes);
        const double rms = rmsOf(samplesOf(frame));
        // At the starting noise of 0.004 a frame must exceed 0.012. A quiet frame of 0.002 then
        // moves the noise only to 0.00388 + 0.00006 = 0.00394.
        const double threshold = std::max(3 * m_noise, kNoiseFloor);
        const bool voiced = rms > threshold;
        // The noise level follows the room only while nobody speaks.
        if (!voiced)
            m_noise = 0.97 * m_noise + 0.03 * rms;
        _frameIn(frame, voiced);
    }
}

// While the window is open, quiet frames are fed as well, and one voiced frame starts the count of
// quiet ones again. While it is closed, frames only pass through the ring.
void _WakeListener::_frameIn(const QByteArray& frame, bool voiced)
{
    if (m_windowOpen) {
        _feed(frame);
        m_quietFrames = voiced ? 0 : m_quietFrames + 1;
        if (m_quietFrames >= kQuietToClose)
            _close();
        return;
    }
    m_ring.append(frame);
    if (m_ring.size() > kRingFrames)
        m_ring.removeFirst();
    if (!voiced)
        return;
    m_windowOpen = true;
    m_quietFrames = 0;
    // Feeding can end in `_stopMic`, which clears `m_ring`, so the loop walks over a copy of its
    // own. Emptying the ring also keeps these frames out of the next window.
    const QList<QByteArray> ring = std::exchange(m_ring, {});
    for (const QByteArray& earlier : ring) {
        // A detection stops the microphone and with it this window.
        if (!m_windowOpen)
            break;
        _feed(earlier);
    }
}

void _WakeListener::_feed(const QByteArray& frame)
{
    if (!m_spotter)
        return;
    // The helper's spotter gives an empty text here and reports through `spotted`; one that
    // answers at once leads to `_detected` directly.
    const QString keyword = m_spotter->accept(samplesOf(frame));
    if (!keyword.isEmpty())
        _detected();
}

// Resets the spotter once for each opened window, so the end of one stretch of speech and the
// start of the next are not heard as one phrase.
void _WakeListener::_close()
{
    if (!m_windowOpen)
        return;
    m_windowOpen = false;
    if (m_spotter)
        m_spotter->reset();
}

void _WakeListener::_detected()
{
    qCInfo(lcWake) << "the wake phrase was heard";
    // Stays set until the host sends "resume", so one phrase is reported once.
    m_paused = true;
    _stopMic();
    send(QStringLiteral("detected"));
}

void _WakeListener::_stopMic()
{
    // The member is emptied and the signals cut before cancelling starts; otherwise the `ended`
    // that may follow would be taken for a lost microphone. The cancelling itself is not waited
    // for.
    if (std::unique_ptr<AudioRecorder> recorder = std::move(m_recorder)) {
        recorder->disconnect(this);
        detach(release(std::move(recorder)), "wake-phrase microphone");
    }
    _close();
    // Sound from before the stop must not be joined to what comes after a "resume". The noise
    // level is kept.
    m_ring.clear();
    m_leftover.clear();
}
