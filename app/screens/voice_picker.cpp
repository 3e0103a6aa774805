#include "screens/voice_picker.h"

#include "alarm_ctl.h"
#include "base/async.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "prefs.h"
#include "speech_assets.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QJsonValue>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

#include <cmath>

Q_LOGGING_CATEGORY(lcVoicePicker, "dorvo.voice.picker")

QCoro::Task<void> setVoice(QString id)
{
    bool saved = false;
    try {
        co_await AppPrefs::instance().set(QStringLiteral("voice"), QJsonValue(id));
        saved = true;
    } catch (...) {
    }
    // No co_await inside a catch block.
    if (!saved)
        co_await AlarmCtl::setVoice(id);
}

namespace {

// The picker reports nothing: not even a host that could not take the voice.
QCoro::Task<void> writeVoice(QString id)
{
    try {
        co_await setVoice(id);
    } catch (...) {
    }
}

} // namespace

QString voiceNote(const Voice& voice)
{
    const auto texts = t();
    QString note = voice.gender == u"f" ? texts->voiceFemale() : texts->voiceMale();
    if (voice.style == u"calm")
        note += QStringLiteral(", ") + texts->voiceCalm();
    else if (voice.style == u"lively")
        note += QStringLiteral(", ") + texts->voiceLively();
    return note;
}

VoicePicker::VoicePicker(std::function<void(QString)> onChanged, QWidget* parent)
    : QWidget(parent)
    , m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("voicePicker"));
    m_list = new QVBoxLayout(this);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    render();
    detach(load(), "voice list");
}

void VoicePicker::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

QList<Voice> VoicePicker::list() const
{
    QList<Voice> voices;
    const QString lang = Persona::instance().lang();
    for (const Voice& voice : voiceCatalog())
        if (voice.lang == lang)
            voices << voice;
    return voices;
}

std::optional<double> VoicePicker::progress(const QString& id) const
{
    const auto it = m_progress.constFind(id);
    if (it == m_progress.cend())
        return std::nullopt;
    return *it;
}

void VoicePicker::refresh()
{
    if (m_current && !m_loading && voiceById(*m_current).lang != Persona::instance().lang())
        detach(load(), "voice list");
}

QCoro::Task<void> VoicePicker::load()
{
    QPointer<VoicePicker> self(this);
    m_loading = true;
    QString current = QString::fromLatin1(AlarmCtl::kDefaultVoice);
    try {
        current = co_await AlarmCtl::voice();
    } catch (...) {
        // A host without alarms keeps no voice: the default one stands.
    }
    QHash<QString, bool> ready;
    for (const Voice& voice : list()) {
        const bool on = co_await Voices::isReady(voice);
        ready.insert(voice.id, on);
    }
    const QString lang = Persona::instance().lang();
    if (voiceById(current).lang != lang) {
        current = voiceFor(lang, Persona::instance().g()).id;
        co_await writeVoice(current);
        if (self && self->m_onChanged)
            self->m_onChanged(current);
    }
    if (!self)
        co_return;
    self->m_loading = false;
    self->m_ready = ready;
    self->m_current = current;
    self->render();
    if (!self->m_ready.value(current))
        detach(self->download(voiceById(current), false), "voice download");
}

QCoro::Task<void> VoicePicker::pick(Voice voice)
{
    QPointer<VoicePicker> self(this);
    m_current = voice.id;
    render();
    co_await writeVoice(voice.id);
    if (!self)
        co_return;
    if (self->m_onChanged)
        self->m_onChanged(voice.id);
    if (self && !self->m_ready.value(voice.id))
        detach(self->download(voice), "voice download");
}

QCoro::Task<void> VoicePicker::download(Voice voice, bool asked)
{
    QPointer<VoicePicker> self(this);
    const QString id = voice.id;
    if (m_progress.contains(id))
        co_return;
    m_progress.insert(id, 0);
    m_error.reset();
    render();
    std::exception_ptr failure;
    const std::function<void(double)> onProgress = [self, id](double fraction) {
        if (!self || !self->m_progress.contains(id))
            return;
        self->m_progress.insert(id, fraction);
        self->render();
    };
    try {
        co_await Voices::download(voice, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && asked)
        self->m_error = assetFailureText(failure);
    else if (failure)
        qCInfo(lcVoicePicker) << "the current voice did not download:" << assetFailureText(failure);
    else
        self->m_ready.insert(id, true);
    self->m_progress.remove(id);
    self->render();
}

void VoicePicker::render()
{
    clearLayout(m_list);
    const auto texts = t();
    QPointer<VoicePicker> self(this);
    for (const Voice& voice : list()) {
        QString end;
        if (const std::optional<double> fraction = progress(voice.id))
            end = QString::number(std::lround(*fraction * 100)) + QLatin1Char('%');
        else if (!m_ready.value(voice.id))
            end = texts->settingsMb(int(std::lround(double(voice.bytes) / 1e6)));
        StyledText* trailing = nullptr;
        if (!end.isEmpty()) {
            trailing = new StyledText(end, textStyle(13, QFont::Normal, 18));
            trailing->setObjectName(QStringLiteral("trailing"));
            trailing->setColor(&AppTokens::muted);
        }
        auto* row = new RadioRow({ .title = voice.name,
            .subtitle = voiceNote(voice),
            .selected = m_current == voice.id,
            .onTap =
                [self, voice] {
                    if (self)
                        detach(self->pick(voice), "voice choice");
                },
            .trailing = trailing });
        row->setObjectName(QStringLiteral("voice-") + voice.id);
        m_list->addWidget(row);
    }
    if (m_error) {
        auto* error = new StyledText(*m_error, textStyle(13, QFont::Normal, 18));
        error->setObjectName(QStringLiteral("voiceError"));
        error->setColor(Hue::rose);
        error->setWrap(true);
        m_list->addWidget(error);
    }
}
