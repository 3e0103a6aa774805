/*
 * Speaks replies through the host and tracks whether one is being spoken. speak raises the
 * speaking flag until the host answers; stop drops it at once and asks the host in the background.
 * Both raise one counter, so an overtaken speak leaves the flag alone.
 */
#include "chat_voice.h"

#include "alarm_ctl.h"
#include "base/async.h"
#include "persona.h"
#include "platform/host_channel.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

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
    // Never deleted, so a coroutine that resumes late still finds its object.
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

QCoro::Task<void> ChatVoice::speak(QString text)
{
    if (!m_enabled)
        co_return;
    // If this call gets 1 and a later one 2, the first answer finds 2 in m_generation and leaves
    // the flag to the later call.
    const int generation = ++m_generation;
    setSpeaking(true);
    QVariantMap arguments;
    arguments.insert(QStringLiteral("text"), text);
    arguments.insert(QStringLiteral("lang"), Persona::instance().lang());
    arguments.insert(QStringLiteral("volume"), 1.0);
    try {
        co_await HostChannel::call(QStringLiteral("brisko/alarm"), QStringLiteral("speak"), arguments);
    } catch (const std::exception& error) {
        qCDebug(lcVoice) << "the host did not speak:" << error.what();
    }
    // Only the latest speak or stop may end the speaking state.
    if (m_generation == generation)
        setSpeaking(false);
}

void ChatVoice::stop()
{
    ++m_generation;
    setSpeaking(false);
    detach(stopHost(), "stopping speech");
}

void ChatVoice::resetForTesting()
{
    // Written directly, so no change signals go out.
    m_enabled = false;
    m_speaking = false;
    m_generation = 0;
}
