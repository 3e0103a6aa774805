/*
 * Shows the voices of the persona's language as radio rows, each ending in a size or a download
 * percentage, and writes the one that is picked. The constructor draws once and starts load(),
 * which finds the current voice and what is on the device and starts a download when that voice is
 * missing; a tap goes through pick(). These methods change the members and then call render(),
 * which updates rows in place and builds new ones only when the list of ids differs. The member
 * coroutines keep a QPointer to the widget and test it before they touch its state after a wait.
 */
#include "screens/voice_picker.h"

#include "alarm_ctl.h"
#include "base/async.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "prefs.h"
#include "speech_assets.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/states.h"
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
    // Swallowing the exception lets load() and pick() carry on: the voice still becomes current,
    // is reported through the callback and is fetched, even when neither write went through.
    try {
        co_await setVoice(id);
    } catch (...) {
    }
}

} // namespace

QString voiceNote(const Voice& voice)
{
    const auto texts = t();
    // Any gender other than "f" gets the male label, and a style other than "calm" or "lively"
    // adds nothing.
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
    if (event->type() == QEvent::LanguageChange) {
        // Every word is built again in the new language.
        m_built.clear();
        // An empty m_built differs from the ids as soon as the language has one voice, so render()
        // builds the rows although the ids are the same as before.
        render();
    }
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
    // No value means that no download runs for the voice; 0 means that one has just begun.
    const auto it = m_progress.constFind(id);
    if (it == m_progress.cend())
        return std::nullopt;
    return *it;
}

void VoicePicker::refresh()
{
    // Does nothing before the first load has set m_current, and nothing while a load runs.
    if (m_current && !m_loading && voiceById(*m_current).lang != Persona::instance().lang())
        detach(load(), "voice list");
}

QCoro::Task<void> VoicePicker::load()
{
    QPointer<VoicePicker> self(this);
    m_loading = true;
    render();
    QString current = QString::fromLatin1(AlarmCtl::kDefaultVoice);
    try {
        current = co_await AlarmCtl::voice();
    } catch (...) {
        // A host without alarms keeps no voice: the default one stands.
    }
    // Collected in a local map and handed over at the end, so the rows keep their former state
    // while the voices are checked one by one.
    QHash<QString, bool> ready;
    for (const Voice& voice : list()) {
        bool on = false;
        try {
            on = co_await Voices::isReady(voice);
        } catch (...) {
            // A voice whose folder cannot be read counts as missing; the list still finishes loading.
        }
        ready.insert(voice.id, on);
    }
    const QString lang = Persona::instance().lang();
    // A stored voice of another language gives way to the one voiceFor() names for this language.
    // It is written and reported before the rows show it.
    if (voiceById(current).lang != lang) {
        current = voiceFor(lang, Persona::instance().g()).id;
        co_await writeVoice(current);
        if (self && self->m_onChanged)
            self->m_onChanged(current);
    }
    // Tested again after the branch above, since the callback may have destroyed the picker.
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
    // The row is marked before the write, so the tap shows at once; a failed write does not take
    // the mark back.
    m_current = voice.id;
    render();
    co_await writeVoice(voice.id);
    if (!self)
        co_return;
    if (self->m_onChanged)
        self->m_onChanged(voice.id);
    // The callback may have dropped the picker, hence the second test. An id that m_ready lacks
    // reads as false and is fetched.
    if (self && !self->m_ready.value(voice.id))
        detach(self->download(voice), "voice download");
}

QCoro::Task<void> VoicePicker::download(Voice voice, bool asked)
{
    QPointer<VoicePicker> self(this);
    const QString id = voice.id;
    // The entry in m_progress doubles as the lock: it is set before the first wait and removed at
    // the end, so a second call for the same id returns here.
    if (m_progress.contains(id))
        co_return;
    m_progress.insert(id, 0);
    m_error.reset();
    render();
    std::exception_ptr failure;
    // A tick that comes after the picker or the entry has gone is dropped; otherwise it would put
    // back a percentage that nothing removes.
    const std::function<void(double)> onProgress = [self, id](double fraction) {
        if (!self || !self->m_progress.contains(id))
            return;
        self->m_progress.insert(id, fraction);
        self->render();
    };
    try {
        co_await Voices::download(voice, onProgress);
    } catch (...) {
        // Kept for later, so that the test whether the picker still lives comes before any use of
        // its members.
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
    // Removed after success and failure alike. The row then loses its percentage, or shows the
    // size again, and a later call can start a new download.
    self->m_progress.remove(id);
    self->render();
}

void VoicePicker::build(const QList<Voice>& voices)
{
    // Layout and maps are emptied together, so that render() cannot look up a former row. The new
    // rows have no end text and no selection yet; render() fills these in straight after.
    clearLayout(m_list);
    m_rows.clear();
    m_ends.clear();
    m_built.clear();
    QPointer<VoicePicker> self(this);
    for (const Voice& voice : voices) {
        auto* end = new StyledText(QString(), textStyle(13, QFont::Normal, 18));
        end->setObjectName(QStringLiteral("trailing"));
        end->setColor(&AppTokens::muted);
        end->hide();
        auto* row = new RadioRow({ .title = voice.name,
            .subtitle = voiceNote(voice),
            .onTap =
                [self, voice] {
                    if (self)
                        detach(self->pick(voice), "voice choice");
                },
            .trailing = end });
        row->setObjectName(QStringLiteral("voice-") + voice.id);
        m_list->addWidget(row);
        m_rows.insert(voice.id, row);
        m_ends.insert(voice.id, end);
        m_built << voice.id;
    }
    m_errorText = new StyledText(QString(), textStyle(13, QFont::Normal, 18));
    m_errorText->setObjectName(QStringLiteral("voiceError"));
    m_errorText->setColor(Hue::rose);
    m_errorText->setWrap(true);
    m_errorText->hide();
    m_list->addWidget(m_errorText);

    // Under the rows, so that its going moves nothing the pointer may be on.
    m_busy = new QWidget;
    m_busy->setObjectName(QStringLiteral("voiceLoading"));
    auto* busy = new QHBoxLayout(m_busy);
    busy->setContentsMargins(0, AppSpace::sm, 0, AppSpace::sm);
    busy->setSpacing(AppSpace::sm);
    busy->addWidget(new Spinner({ .size = 16 }));
    auto* busyText = new StyledText(t()->voiceLoading(), textStyle(13, QFont::Normal, 18));
    busyText->setColor(&AppTokens::muted);
    busy->addWidget(busyText, 1);
    m_busy->setAccessibleName(busyText->text());
    m_busy->hide();
    m_list->addWidget(m_busy);
}

void VoicePicker::render()
{
    const auto texts = t();
    const QList<Voice> voices = list();
    QStringList ids;
    for (const Voice& voice : voices)
        ids << voice.id;
    // The test for m_errorText forces the first build even when the language has no voice and both
    // lists are empty.
    if (ids != m_built || !m_errorText)
        build(voices);
    for (const Voice& voice : voices) {
        // A running download wins over the size: a fraction of 0.256 shows "26%". A missing voice
        // of 63,400,000 bytes passes 63 to settingsMb(), and a ready one leaves the text empty and
        // hidden.
        QString end;
        if (const std::optional<double> fraction = progress(voice.id))
            end = QString::number(std::lround(*fraction * 100)) + QLatin1Char('%');
        else if (!m_ready.value(voice.id))
            end = texts->settingsMb(int(std::lround(double(voice.bytes) / 1e6)));
        // The lookups find a widget for each id, because build() filled both maps from the same
        // list and m_built now equals ids.
        StyledText* trailing = m_ends.value(voice.id);
        trailing->setText(end);
        trailing->setVisible(!end.isEmpty());
        RadioRow* row = m_rows.value(voice.id);
        const bool selected = m_current == voice.id;
        if (row->isSelected() != selected)
            row->setSelected(selected);
    }
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    m_busy->setVisible(m_loading);
}
