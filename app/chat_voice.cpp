#include "chat_voice.h"

#include "alarm_ctl.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcVoice, "dorvo.voice")

namespace {

QCoro::Task<void> stopHost()
{
    try {
        co_await AlarmCtl::stop();
    } catch (const std::exception& error) {
        qCDebug(lcVoice) << "the host did not stop speaking:" << error.what();
    }
}

} // namespace

ChatVoice& ChatVoice::instance()
{
    static auto* voice = new ChatVoice;
    return *voice;
}

void ChatVoice::setEnabledValue(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    Q_EMIT enabledChanged(on);
}

void ChatVoice::setSpeaking(bool on)
{
    if (m_speaking == on)
        return;
    m_speaking = on;
    Q_EMIT speakingChanged(on);
}

void ChatVoice::stop()
{
    ++m_generation;
    setSpeaking(false);
    stopHost();
}

void ChatVoice::resetForTesting()
{
    m_enabled = false;
    m_speaking = false;
    m_generation = 0;
}
