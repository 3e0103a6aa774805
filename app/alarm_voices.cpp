#include "alarm_voices.h"

#include "l10n/l10n.h"
#include "persona.h"

#include <stdexcept>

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
    co_return {};
}

AlarmVoices& AlarmVoices::current()
{
    static AlarmVoices standIn;
    const std::shared_ptr<AlarmVoices>& voices = installed();
    return voices ? *voices : standIn;
}

void AlarmVoices::install(std::shared_ptr<AlarmVoices> voices)
{
    installed() = std::move(voices);
}
