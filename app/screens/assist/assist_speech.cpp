/*
 * Hands out one shared AssistSpeech whose virtual methods forward to the RodaDoz singleton for
 * on-device work and create system recognisers on request. Unless another object has been
 * installed, current() builds the default one on first use and keeps it.
 */
#include "screens/assist/assist_speech.h"

#include "stt.h"
#include "stt_session.h"

namespace {

std::shared_ptr<AssistSpeech>& installed()
{
    static std::shared_ptr<AssistSpeech> speech;
    return speech;
}

} // namespace

QString SystemListenOptions::localeFor(const QString& lang)
{
    // Matches the exact lower-case code: "de" gives "de_DE", while "DE", "de_DE" or an empty
    // string falls through to "ru_RU".
    if (lang == u"en")
        return QStringLiteral("en_US");
    if (lang == u"es")
        return QStringLiteral("es_ES");
    if (lang == u"de")
        return QStringLiteral("de_DE");
    if (lang == u"uk")
        return QStringLiteral("uk_UA");
    return QStringLiteral("ru_RU");
}

// No speech recogniser of the system exists on Linux.
QCoro::Task<bool> SystemRecognizer::initialize(std::function<void(QString)>, std::function<void(QString)>)
{
    co_return false;
}

QCoro::Task<void> SystemRecognizer::listen(
    SystemListenOptions, std::function<void(QString)>, std::function<void(double)>)
{
    // Completes without calling either callback; the co_return is also what makes this body a
    // coroutine.
    co_return;
}

QCoro::Task<void> SystemRecognizer::stop()
{
    co_return;
}

QCoro::Task<void> SystemRecognizer::cancel()
{
    co_return;
}

QCoro::Task<bool> AssistSpeech::onDeviceReady()
{
    QCoro::Task<bool> asking = RodaDoz::instance().isReady();
    co_return co_await std::move(asking);
}

QCoro::Task<std::shared_ptr<DictationSession>> AssistSpeech::startOnDevice(
    std::function<void(QString)> onPhrase, std::function<void()> onEnd)
{
    QCoro::Task<std::shared_ptr<DictationSession>> starting
        = RodaDoz::instance().start(std::move(onPhrase), std::chrono::milliseconds(1500), std::move(onEnd));
    co_return co_await std::move(starting);
}

std::unique_ptr<SystemRecognizer> AssistSpeech::systemRecognizer()
{
    // Each call makes a new recogniser that the caller owns.
    return std::make_unique<SystemRecognizer>();
}

std::shared_ptr<AssistSpeech> AssistSpeech::current()
{
    if (!installed())
        installed() = std::make_shared<AssistSpeech>();
    return installed();
}

void AssistSpeech::install(std::shared_ptr<AssistSpeech> speech)
{
    // Null empties the slot, so the next current() builds a fresh default; holders of the previous
    // pointer keep that object alive.
    installed() = std::move(speech);
}
