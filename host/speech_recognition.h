#pragma once
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The operating system's speech recognition as native dictation uses it: permission, one
// recogniser per language, and one recognition task per phrase.

struct RecognitionResult {
    QString text;
    bool isFinal = false;
};

class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    virtual void cancel() = 0;
};

class SpeechRecognizer {
public:
    // A result, an error (failed), or both; may be called on any thread.
    using Handler = std::function<void(std::optional<RecognitionResult> result, bool failed)>;
    virtual ~SpeechRecognizer() = default;
    virtual bool isAvailable() const = 0;
    // Recognises 16 kHz mono samples; the audio is complete when this is called.
    virtual std::unique_ptr<RecognitionTask> start(std::vector<float> samples, Handler handler) = 0;
};

class SpeechRecognition {
public:
    enum class Authorization { NotDetermined, Denied, Restricted, Authorized };
    virtual ~SpeechRecognition() = default;
    virtual Authorization authorizationStatus() = 0;
    // Asks the user once; done() may be called on any thread.
    virtual void requestAuthorization(std::function<void(Authorization)> done) = 0;
    // The recogniser for a language tag such as "ru-RU", or none when the system has none.
    virtual std::unique_ptr<SpeechRecognizer> recognizer(const QString& languageTag) = 0;
};

// This desktop has no system recogniser: nothing to authorise and no language to recognise.
// Dictation then runs on the application's own on-device engine.
class NoSystemRecognition : public SpeechRecognition {
public:
    Authorization authorizationStatus() override { return Authorization::Authorized; }
    void requestAuthorization(std::function<void(Authorization)> done) override { done(Authorization::Authorized); }
    std::unique_ptr<SpeechRecognizer> recognizer(const QString&) override { return nullptr; }
};
