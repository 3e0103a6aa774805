#pragma once
// The microphone as the dictation session reads it: 16-bit signed PCM at 16 kHz, one channel, in
// chunks of any length. The real one records the default input through Qt Multimedia, in the media
// module (platform/media_module.h); tests install a scripted one. Qt cannot switch the input's gain
// control, echo cancellation or noise suppression, so the device's own settings stand.
#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AudioRecorder : public QObject {
    Q_OBJECT
public:
    // Whether the microphone may be used; no input device counts as a refused permission.
    virtual QCoro::Task<bool> mayRecord() = 0;
    // Opens the stream; throws a SpeechFailure when it cannot. Chunks come from the event loop.
    virtual void start() = 0;
    // Ends the stream: what the device still holds arrives as a last chunk, then `ended`.
    virtual QCoro::Task<void> stop() = 0;
    // Ends the stream and drops what the device holds; `ended` follows.
    virtual QCoro::Task<void> cancel() = 0;

    // The installed maker, else the microphone. Null restores the microphone.
    static std::unique_ptr<AudioRecorder> make();
    static void setFactory(std::function<std::unique_ptr<AudioRecorder>()> factory);

Q_SIGNALS:
    void chunk(const QByteArray& bytes);
    // The stream has ended (stopped, cancelled, or the device went away).
    void ended();
    // A fault of the stream; the text is for the user. The stream may end after it.
    void failed(const QString& text);
};
