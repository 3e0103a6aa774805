/*
 * Runs dictation with the host as recogniser: start() has the host prepare for the persona's
 * locale, then opens a DictationSession whose text function sends each phrase back over the same
 * channel.
 */
#include "stt_mac.h"

#include "persona.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "stt_session.h"

#include <kit/codec.h>

namespace {

const QString kChannel = QStringLiteral("brisko/dictation");

// The parameters are taken by value because the coroutine's frame must own them across the await.
QCoro::Task<QString> recognizeOnHost(QString locale, QVector<float> samples)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("language"), locale);
    arguments.insert(QStringLiteral("samples"), QVariant::fromValue(kit::Float32List(samples.begin(), samples.end())));
    QCoro::Task<QVariant> asking = HostChannel::call(kChannel, QStringLiteral("recognize"), arguments);
    const QVariant answer = co_await std::move(asking);
    // A null answer becomes an empty text, which the session drops without calling onPhrase.
    co_return answer.isNull() ? QString() : answer.toString();
}

} // namespace

QString MacDictation::tag(const QString& lang)
{
    if (lang == u"en")
        return QStringLiteral("en-US");
    if (lang == u"es")
        return QStringLiteral("es-ES");
    if (lang == u"de")
        return QStringLiteral("de-DE");
    if (lang == u"uk")
        return QStringLiteral("uk-UA");
    return QStringLiteral("ru-RU");
}

QCoro::Task<std::shared_ptr<DictationSession>> MacDictation::start(std::function<void(QString)> onPhrase)
{
    const QString locale = tag(Persona::instance().lang());
    QCoro::Task<QVariant> preparing = HostChannel::call(kChannel, QStringLiteral("prepare"), locale);
    const QVariant ready = co_await std::move(preparing);
    // The type is checked first because toBool() would also accept values such as a non-zero
    // number.
    if (ready.typeId() != QMetaType::Bool || !ready.toBool())
        throw PlatformError(QStringLiteral("speech_unavailable"), QString());
    // The locale is captured by value, so a persona language changed mid-recording does not affect
    // later phrases.
    QCoro::Task<std::shared_ptr<DictationSession>> recording = DictationSession::_record(
        [locale](QVector<float> samples) { return recognizeOnHost(locale, std::move(samples)); }, std::move(onPhrase));
    co_return co_await std::move(recording);
}
