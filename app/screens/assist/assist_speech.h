#pragma once
// The two recognisers the quick-assist panel listens with, behind one small interface: the on-device
// engine (`RodaDoz`) and the system's speech recogniser, which streams partial words and the sound
// level and reports errors and its status by name. Linux has no system recogniser: its backend says
// it is unavailable. Tests install scripted ones.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class DictationSession;

// How the panel asks the system recogniser to listen.
struct SystemListenOptions {
    QString localeId; // "ru_RU", "en_US", "es_ES", "de_DE" or "uk_UA"
    bool partialResults = true;
    bool cancelOnError = true;
    bool dictationMode = true;
    bool onDeviceOnly = false;
    int sampleRate = 0; // the recogniser's own
    bool autoPunctuation = false;
    bool haptics = false;
    std::chrono::milliseconds pauseFor { 1800 };
    std::chrono::milliseconds listenFor { 60000 };

    // The locale of a persona language; "ru_RU" for any other.
    static QString localeFor(const QString& lang);
};

class SystemRecognizer {
public:
    virtual ~SystemRecognizer() = default;
    // Prepares the recogniser; false when there is none on this device. `onError` gets the error's
    // name (such as "error_no_match"), `onStatus` the status (such as "done").
    virtual QCoro::Task<bool> initialize(std::function<void(QString)> onError, std::function<void(QString)> onStatus);
    // Starts listening: `onResult` gets the words recognised so far, `onSoundLevel` the raw level.
    virtual QCoro::Task<void> listen(
        SystemListenOptions options, std::function<void(QString)> onResult, std::function<void(double)> onSoundLevel);
    // Ends listening and delivers the last words; cancel drops them.
    virtual QCoro::Task<void> stop();
    virtual QCoro::Task<void> cancel();
    virtual bool isListening() const { return false; }
};

class AssistSpeech {
public:
    virtual ~AssistSpeech() = default;
    // The on-device model of the persona's language is complete on the device.
    virtual QCoro::Task<bool> onDeviceReady();
    // An on-device recording with its end point: `onEnd` after 1500 ms of quiet following speech, or
    // after 8 s without speech.
    virtual QCoro::Task<std::shared_ptr<DictationSession>> startOnDevice(
        std::function<void(QString)> onPhrase, std::function<void()> onEnd);
    // The system recogniser of this platform.
    virtual std::unique_ptr<SystemRecognizer> systemRecognizer();

    // The installed recognisers; null installs the real ones again.
    static std::shared_ptr<AssistSpeech> current();
    static void install(std::shared_ptr<AssistSpeech> speech);
};
