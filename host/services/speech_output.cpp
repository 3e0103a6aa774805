/*
 * Speaks one text at a time through an engine made on first use. speak() ends the previous
 * utterance, picks a voice locale, stores the callback and starts the engine; later state changes
 * reach stateChanged(), which runs that callback at the end or on an error. A set m_finished marks
 * an utterance still awaited, and m_started tells its own Ready from an earlier one.
 */
#include "host/services/speech_output.h"

#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtTextToSpeech/QTextToSpeech>
#include <algorithm>

Q_LOGGING_CATEGORY(lcSpeech, "dorvo.speech")

SpeechOutput::SpeechOutput(QString engine, QObject* parent)
    : QObject(parent)
    , m_engineName(std::move(engine))
{
}

SpeechOutput::~SpeechOutput() = default;

QTextToSpeech* SpeechOutput::engine()
{
    // Made on first use: the engine may start a speech daemon, which nothing else needs.
    if (!m_engine) {
        m_engine = m_engineName.isEmpty() ? new QTextToSpeech(this) : new QTextToSpeech(m_engineName, this);
        // Kept before speak() changes the locale, so an unmatched language returns to the default
        // and not to the last voice used.
        m_defaultLocale = m_engine->locale();
        connect(m_engine, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State s) { stateChanged(s); });
        if (m_engine->state() == QTextToSpeech::Error)
            qCInfo(lcSpeech) << "no speech synthesiser:" << m_engine->errorString();
    }
    return m_engine;
}

bool SpeechOutput::speak(const QString& text, const QString& languageTag, float volume, std::function<void()> finished)
{
    stop();
    if (text.trimmed().isEmpty())
        return false;
    QTextToSpeech* tts = engine();
    if (tts->state() == QTextToSpeech::Error)
        return false;

    // The voice of the tag's language and region, else of its language, else the default one.
    const QLocale wanted(languageTag);
    const QList<QLocale> locales = tts->availableLocales();
    QLocale chosen = *m_defaultLocale;
    if (locales.contains(wanted)) {
        chosen = wanted;
    } else {
        // With en_US and en_GB on offer, the tag en-AU takes whichever is listed first.
        const auto sameLanguage = std::find_if(
            locales.begin(), locales.end(), [&](const QLocale& l) { return l.language() == wanted.language(); });
        if (sameLanguage != locales.end())
            chosen = *sameLanguage;
    }
    if (tts->locale() != chosen)
        tts->setLocale(chosen);
    tts->setVolume(std::clamp(double(volume), 0.0, 1.0));

    // Stored before say(), because the engine may change state during that call.
    m_finished = std::move(finished);
    m_started = false;
    tts->say(text);
    if (tts->state() == QTextToSpeech::Error) {
        m_finished = nullptr;
        return false;
    }
    return true;
}

void SpeechOutput::stop()
{
    // Dropped first, so the Ready that stopping brings does not report a finished utterance.
    m_finished = nullptr;
    m_started = false;
    if (m_engine && m_engine->state() != QTextToSpeech::Ready)
        m_engine->stop(QTextToSpeech::BoundaryHint::Immediate);
}

void SpeechOutput::stateChanged(int state)
{
    if (!m_finished)
        return;
    if (state == QTextToSpeech::Speaking) {
        m_started = true;
        return;
    }
    // A Ready that comes before this utterance began speaking is the end of the one before it.
    const bool ended = (state == QTextToSpeech::Ready && m_started) || state == QTextToSpeech::Error;
    // Emptied before the call, so a callback that calls speak() keeps its new m_finished.
    if (ended)
        std::exchange(m_finished, nullptr)();
}
