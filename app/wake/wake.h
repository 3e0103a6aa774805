#pragma once
// The wake-phrase listener: it runs in an engine of its own, listens on the microphone through an
// energy gate, feeds the sound around speech to the keyword spotter and tells the host on
// "brisko/wake" when "окей / ок / эй Бриско" was heard. The host answers with "pause" and "resume".
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AudioRecorder;
class KeywordSpotter;

namespace kit {
class BinaryMessenger;
class Engine;
class MethodChannel;
} // namespace kit

// The body of the entry point wakeMain: starts a listener in `engine` (talking over its messenger)
// and completes once it listens or has told the host why it cannot.
QCoro::Task<void> runWake(QPointer<kit::Engine> engine);

// The three lines of "keywords.txt" for a model whose "tokens.txt" holds `tokens`, or none when the
// code name cannot be spelt in that vocabulary. Its tokens are found by the longest match first,
// the first one marked as the start of a word.
std::optional<QString> wakeKeywords(const QString& tokens);

class _WakeListener : public QObject {
    Q_OBJECT
public:
    // A frame: 480 samples of 16-bit PCM, 30 ms.
    static constexpr qsizetype kFrameBytes = 960;

    explicit _WakeListener(kit::BinaryMessenger* messenger, QObject* parent = nullptr);
    ~_WakeListener() override;

    // Answers the host, writes "keywords.txt", makes the spotter and opens the microphone. Every
    // failure goes to the host as "failed" with its text; it completes either way.
    QCoro::Task<void> run();

    void _startMic();
    void _onBytes(const QByteArray& bytes);
    void _frameIn(const QByteArray& frame, bool voiced);
    void _feed(const QByteArray& frame);
    void _close();
    void _detected();
    void _stopMic();

    // The state, for tests.
    bool hasSpotter() const { return m_spotter != nullptr; }
    AudioRecorder* recorder() const { return m_recorder.get(); }
    const QByteArray& leftover() const { return m_leftover; }
    qsizetype ringSize() const { return m_ring.size(); }
    double noise() const { return m_noise; }
    int quietFrames() const { return m_quietFrames; }
    bool windowOpen() const { return m_windowOpen; }
    bool paused() const { return m_paused; }

private:
    void onHost(const QString& method);
    void onMicLost(const QString& text);
    void onSpotterLost(const QString& text);
    void send(const QString& method, const QVariant& argument = {});

    QPointer<kit::BinaryMessenger> m_messenger;
    std::unique_ptr<kit::MethodChannel> m_channel;
    std::unique_ptr<KeywordSpotter> m_spotter; // with its stream
    std::unique_ptr<AudioRecorder> m_recorder; // its signals are the subscription
    QByteArray m_leftover;
    QList<QByteArray> m_ring;
    double m_noise = 0.004;
    int m_quietFrames = 0;
    bool m_windowOpen = false;
    bool m_paused = false;
};
