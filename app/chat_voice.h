#pragma once
// Whether the assistant's replies are read aloud, and stopping a reply being spoken.
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class ChatVoice : public QObject {
    Q_OBJECT
public:
    static ChatVoice& instance();

    // Off at start; the server setting "chat_voice" decides.
    bool enabled() const { return m_enabled; }
    void setEnabledValue(bool on);
    // The user's switch: takes `on` at once (stopping speech when off) and saves it as the server
    // setting "chat_voice", whose answer the switch then follows; a failed save puts back the
    // opposite value. Never fails.
    QCoro::Task<void> setEnabled(bool on);
    bool speaking() const { return m_speaking; }
    // Counts speak and stop calls, so only the latest may clear `speaking`.
    int generation() const { return m_generation; }

    // Only while enabled: speaks `text` through the host in the persona's language and ends when the
    // host has finished or stopped; a failure is swallowed.
    QCoro::Task<void> speak(QString text);
    // Makes any reply being prepared stale and asks the host to stop speaking; never waits, never fails.
    void stop();

    void resetForTesting();

Q_SIGNALS:
    void enabledChanged(bool on);
    void speakingChanged(bool on);

private:
    ChatVoice() = default;
    void setSpeaking(bool on);

    bool m_enabled = false;
    bool m_speaking = false;
    int m_generation = 0;
};
