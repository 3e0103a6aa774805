#include "alarm_voices.h"

#include "l10n/l10n.h"
#include "persona.h"
#include "voice.h"

#include <QtCore/QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcAlarmVoices, "dorvo.alarm.voices")

namespace {
std::shared_ptr<AlarmVoices>& installed()
{
    static std::shared_ptr<AlarmVoices> voices;
    return voices;
}
} // namespace

AlarmVoice AlarmVoices::byId(const QString& id) const
{
    return { id, Persona::instance().lang(), false };
}

QCoro::Task<bool> AlarmVoices::isReady(AlarmVoice)
{
    co_return false;
}

QCoro::Task<QString> AlarmVoices::render(Line, AlarmVoice, QString)
{
    throw std::runtime_error(t()->voiceRenderFailed().toStdString());
    // Not reached, but it makes this a coroutine, so the error travels in the task to whoever
    // awaits it.
    co_return {};
}

AlarmVoices& AlarmVoices::current()
{
    static AlarmVoices standIn;
    const std::shared_ptr<AlarmVoices>& voices = installed();
    // The reference must not be kept across install(), which may destroy the object behind it.
    return voices ? *voices : standIn;
}

void AlarmVoices::install(std::shared_ptr<AlarmVoices> voices)
{
    installed() = std::move(voices);
}

AlarmVoice CatalogAlarmVoices::byId(const QString& id) const
{
    const Voice& voice = voiceById(id);
    return { voice.id, voice.lang, voice.plainText };
}

QCoro::Task<bool> CatalogAlarmVoices::isReady(AlarmVoice voice)
{
    try {
        co_return co_await Voices::isReady(voiceById(voice.id));
    } catch (...) {
        qCDebug(lcAlarmVoices) << "the voice's files could not be checked";
    }
    co_return false;
}

QCoro::Task<QString> CatalogAlarmVoices::render(Line line, AlarmVoice voice, QString tag)
{
    co_return co_await Voices::render(voiceById(voice.id), line.text, line.phonemes, tag);
}
