#pragma once
#include <QtCore/QLocale>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <optional>

class QTextToSpeech;

// One utterance at a time on the desktop's speech synthesiser.
class SpeechOutput : public QObject {
    Q_OBJECT
public:
    // engine: a speech engine by name; empty takes the system's default.
    explicit SpeechOutput(QString engine = {}, QObject* parent = nullptr);
    ~SpeechOutput() override;

    // False when nothing could start (no engine, nothing to say); otherwise finished() runs once
    // when the utterance has been spoken, and never after stop() or a later speak().
    bool speak(const QString& text, const QString& languageTag, float volume, std::function<void()> finished);
    void stop();

private:
    QTextToSpeech* engine();
    void stateChanged(int state);

    QString m_engineName;
    QTextToSpeech* m_engine = nullptr;
    std::optional<QLocale> m_defaultLocale;
    std::function<void()> m_finished;
    bool m_started = false;
};
