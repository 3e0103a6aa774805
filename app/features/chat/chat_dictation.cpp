// Voice input into the composer: the microphone button, the talk shortcut and the host's "say" start
// a recording with the chosen engine; each recognised phrase joins the composer's text; a second
// press, or a send, stops and waits for the last phrases. `m_voiceGen` drops what an older recording
// still delivers.
#include "features/chat/chat_state.h"

#include "base/async.h"
#include "chat_voice.h"
#include "l10n/l10n.h"
#include "platform/platform_error.h"
#include "prefs.h"
#include "speech_failure.h"
#include "stt_engine.h"
#include "stt_session.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcChatVoice, "dorvo.chat.voice")

namespace {

const QString kGiga = QStringLiteral("giga");

// What a failed start says: unavailable for the host's errors, else the failure's own text.
QString startFailureText(const std::exception_ptr& failure)
{
    // Rethrowing is how the type behind an exception_ptr is found. Other types fall through the
    // empty handler to the general text below.
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformError&) {
        return t()->chatSpeechUnavailable();
    } catch (const SpeechFailure& f) {
        if (f.kind == SpeechFailure::Kind::Platform)
            return t()->chatSpeechUnavailable();
        return f.text;
    } catch (...) {
    }
    return ChatScreenState::errorText(failure);
}

// Differs from the start variant in wrapping the failure's own text as a recognition error, since
// here the recording had already begun.
QString stopFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformError&) {
        return t()->chatSpeechUnavailable();
    } catch (const SpeechFailure& f) {
        if (f.kind == SpeechFailure::Kind::Platform)
            return t()->chatSpeechUnavailable();
        return t()->chatRecognitionError(f.text);
    } catch (...) {
    }
    return t()->chatRecognitionError(ChatScreenState::errorText(failure));
}

// A failed question counts as not ready, so callers need no handling of their own.
QCoro::Task<bool> askGigaReady()
{
    try {
        QCoro::Task<bool> asking = DictationEngine::current()->onDeviceReady();
        co_return co_await std::move(asking);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> stopWhenEnded(QPointer<ChatScreenState> self, std::shared_ptr<DictationSession> session)
{
    QCoro::Task<void> ending = session->done();
    co_await std::move(ending);
    // Skipped if a press or a send is already stopping this session, or another has taken its
    // place. The shared pointer keeps the session alive during the wait.
    if (self && self->dictation() == session && !self->recognizing()) {
        QCoro::Task<bool> stopping = self->_stopRecordedDictation();
        co_await std::move(stopping);
    }
}

} // namespace

// Both the choice and the readiness are needed: with "giga" chosen but not ready this is false,
// and the recording starts with onDevice off.
bool ChatScreenState::_useGiga() const
{
    return m_gigaReady && AppPrefs::instance().dictation() == kGiga;
}

// The microphone, the hint and the dictation line follow the voice flags.
void ChatScreenState::_voiceVisible()
{
    Q_EMIT changed();
}

QCoro::Task<void> ChatScreenState::toggleVoice()
{
    ChatVoice::instance().stop();
    QCoro::Task<void> toggling = _toggleVoice();
    co_await std::move(toggling);
}

// One button, three cases: ignored while a start or a stop is under way, stops a running
// recording, otherwise starts one. Starting first settles the engine, asking the user if need be.
QCoro::Task<void> ChatScreenState::_toggleVoice()
{
    if (m_recognizing || m_voiceStarting)
        co_return;
    if (m_dictation) {
        QCoro::Task<bool> stopping = _stopRecordedDictation();
        co_await std::move(stopping);
        co_return;
    }
    QPointer<ChatScreenState> self(this);
    // _discardVoice() raises the generation, so a start that was given up during one of the waits
    // below goes no further.
    const int gen = m_voiceGen;
    m_voiceStarting = true;
    _voiceVisible();
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QString>> loading = AppPrefs::instance().loadMacDictation();
        const std::optional<QString> engine = co_await std::move(loading);
        QCoro::Task<bool> asking = askGigaReady();
        const bool ready = co_await std::move(asking);
        if (self && self->m_voiceGen == gen) {
            self->m_gigaReady = ready;
            bool chosen = true;
            // The user is asked when no engine is stored, or when the stored one is "giga" and it
            // is not ready. Any other stored engine starts without a question.
            if (!engine || (*engine == kGiga && !ready)) {
                QCoro::Task<bool> choosing = self->_chooseDictation();
                chosen = co_await std::move(choosing);
            }
            if (chosen && self && self->m_voiceGen == gen) {
                QCoro::Task<void> starting = self->_startRecordedDictation();
                co_await std::move(starting);
            }
        }
    } catch (...) {
        // Held back until m_voiceStarting is cleared below; otherwise later presses would be
        // ignored for good.
        failure = std::current_exception();
    }
    if (self) {
        self->m_voiceStarting = false;
        self->_voiceVisible();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// False means there is nothing to start: no sheet is available, it was left without a choice, or
// the screen has gone.
QCoro::Task<bool> ChatScreenState::_chooseDictation()
{
    if (!m_hooks.dictationSheet)
        co_return false;
    QPointer<ChatScreenState> self(this);
    const std::optional<QString> current = AppPrefs::instance().dictation();
    // The last argument is true when no engine has been chosen so far.
    QCoro::Task<std::optional<QString>> asking = m_hooks.dictationSheet(current, m_gigaReady, !current.has_value());
    const std::optional<QString> choice = co_await std::move(asking);
    if (!self || !choice)
        co_return false;
    try {
        QCoro::Task<void> storing = AppPrefs::instance().setMacDictation(*choice);
        co_await std::move(storing);
    } catch (...) {
        // Not kept for the next start; it holds for this run (setMacDictation set it first).
        qCWarning(lcChatVoice) << "the dictation engine could not be stored";
    }
    if (!self)
        co_return false;
    // Choosing this engine in the sheet counts as it being ready; without that _useGiga() would
    // pass it over in the start that follows.
    if (*choice == kGiga) {
        self->m_gigaReady = true;
        self->_voiceVisible();
    }
    co_return true;
}

QCoro::Task<void> ChatScreenState::_startRecordedDictation()
{
    QPointer<ChatScreenState> self(this);
    // A new number for each recording. The phrase callback carries it, so phrases from an older
    // recording are dropped in _appendPhrase().
    const int gen = ++m_voiceGen;
    m_voiceText = m_composerText.trimmed();
    const bool onDevice = _useGiga();
    std::shared_ptr<DictationSession> session;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<DictationSession>> starting
            = DictationEngine::current()->start(onDevice, [self, gen](QString phrase) {
                  if (self)
                      self->_appendPhrase(gen, phrase);
              });
        session = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self && self->m_voiceGen == gen)
            Q_EMIT self->toast(startFailureText(failure));
        co_return;
    }
    if (!self || self->m_voiceGen != gen) {
        // The screen went, or the dictation was dropped while it started.
        detach(session->cancel(), "dictation cancel");
        co_return;
    }
    // From here on a press of the button means stop.
    m_dictation = session;
    m_voiceOnDevice = onDevice;
    m_listening = true;
    _voiceVisible();
    // A recording that ends by itself (the microphone went away) is stopped like a press would.
    detach(stopWhenEnded(self, session), "dictation end");
}

void ChatScreenState::_appendPhrase(int gen, const QString& phrase)
{
    if (m_voiceGen != gen)
        return;
    QStringList parts;
    // Joins to what the composer holds now, so typing done during the recording is kept. "buy "
    // and the phrase "milk" give "buy milk"; an empty composer gives "milk" without a leading
    // space.
    for (const QString& part : { m_composerText.trimmed(), phrase })
        if (!part.isEmpty())
            parts << part;
    m_voiceText = parts.join(QLatin1Char(' '));
    _showVoiceText();
}

void ChatScreenState::_showVoiceText()
{
    // The view puts the cursor at the end of a text it did not type itself.
    setComposerText(m_voiceText);
}

// True when the session stopped without a failure and was not discarded meanwhile. The generation
// is left as it is, so the last phrases, delivered while stop() is awaited, still join the text.
QCoro::Task<bool> ChatScreenState::_stopRecordedDictation()
{
    const std::shared_ptr<DictationSession> session = m_dictation;
    if (!session || m_recognizing)
        co_return false;
    QPointer<ChatScreenState> self(this);
    const int gen = m_voiceGen;
    m_listening = false;
    m_recognizing = true;
    _voiceVisible();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> stopping = session->stop();
        co_await std::move(stopping);
    } catch (...) {
        failure = std::current_exception();
    }
    bool ok = false;
    if (failure) {
        if (self && self->m_voiceGen == gen)
            Q_EMIT self->toast(stopFailureText(failure));
    } else {
        ok = self && self->m_voiceGen == gen;
    }
    // After a discard m_dictation no longer holds this session, and the flags may already belong
    // to another recording, so they are left alone.
    if (self && self->m_dictation == session) {
        self->m_dictation.reset();
        self->m_recognizing = false;
        self->_voiceVisible();
    }
    co_return ok;
}

void ChatScreenState::_discardVoice()
{
    // Raised before cancelling, so whatever the session still delivers is ignored. No change is
    // announced here, unlike in the other methods that set these flags.
    ++m_voiceGen;
    if (std::shared_ptr<DictationSession> session = std::exchange(m_dictation, {}))
        detach(session->cancel(), "dictation cancel");
    m_listening = false;
    m_recognizing = false;
}

QCoro::Task<void> ChatScreenState::_refreshGigaReady()
{
    QPointer<ChatScreenState> self(this);
    QCoro::Task<bool> asking = askGigaReady();
    const bool ready = co_await std::move(asking);
    if (!self)
        co_return;
    self->m_gigaReady = ready;
    self->_voiceVisible();
}
