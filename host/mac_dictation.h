#pragma once
#include "host/speech_recognition.h"

#include <kit/method_channel.h>

#include <QtCore/QObject>
#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace kit {
class BinaryMessenger;
} // namespace kit

// The host side of the system's dictation on "brisko/dictation": "prepare" checks the system
// recogniser, "recognize" turns one phrase of samples into text.
class MacDictation : public QObject {
    Q_OBJECT
public:
    explicit MacDictation(std::unique_ptr<SpeechRecognition> recognition = std::make_unique<NoSystemRecognition>());
    ~MacDictation() override;

    static MacDictation& shared();
    // Named registerWith because "register" is a C++ keyword.
    void registerWith(kit::BinaryMessenger* messenger);
    // How long a phrase may take before it is answered with what it has.
    void setPhraseTimeout(std::chrono::milliseconds timeout) { m_phraseTimeout = timeout; }

private:
    using Authorization = SpeechRecognition::Authorization;
    struct Phrase;
    struct LaterDeleter {
        void operator()(QObject* object) const;
    };

    void prepare(const QVariant& tag, const kit::MethodResultPtr& result);
    void check(Authorization status, const QString& tag, const kit::MethodResultPtr& result);
    void recognize(const QVariant& args, const kit::MethodResultPtr& result);
    void deliver(const std::shared_ptr<Phrase>& phrase, const std::optional<RecognitionResult>& result, bool failed);
    // By value: the phrase may be the active one that this clears.
    void finish(std::shared_ptr<Phrase> phrase, std::optional<QString> output);
    static std::optional<std::vector<float>> audioBuffer(const QVariant& samples);

    std::unique_ptr<SpeechRecognition> m_recognition;
    std::shared_ptr<Phrase> m_active;
    std::unique_ptr<kit::MethodChannel> m_channel;
    std::chrono::milliseconds m_phraseTimeout { 15000 };
};
