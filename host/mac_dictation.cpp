/*
 * Turns a buffer of audio samples into text for the dictation channel, one phrase at a time.
 * prepare settles the permission and reports whether a language can be recognised; recognize
 * starts a phrase and holds it in m_active. Updates from the recogniser are moved to the main
 * thread and reach deliver, which remembers the best partial text. Final text, failure, time-out,
 * a newer phrase and destruction all end in finish, which gives the phrase its one reply.
 */
#include "host/mac_dictation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>
#include <cstring>

namespace {

const QString kUnavailable = QStringLiteral("speech_unavailable");
const QString kFailed = QStringLiteral("recognition_failed");

// Length in characters as a reader counts them: "é" written as two code points is one.
qsizetype perceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary returns -1 once there is no further boundary, so empty text counts as 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Recogniser callbacks may come from any thread; their work is done on the main thread.
template <typename F> void onMainThread(F&& work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(work), Qt::QueuedConnection);
}

} // namespace

// Members are destroyed in reverse order, so the timer and the task go before the recogniser that
// started the task.
struct MacDictation::Phrase {
    std::unique_ptr<SpeechRecognizer> recognizer;
    kit::MethodResultPtr result;
    QString bestText;
    std::unique_ptr<RecognitionTask> task;
    std::unique_ptr<QTimer, LaterDeleter> timeout;
};

void MacDictation::LaterDeleter::operator()(QObject* object) const
{
    // The time-out may be what finishes its own phrase.
    object->deleteLater();
}

MacDictation::MacDictation(std::unique_ptr<SpeechRecognition> recognition)
    : m_recognition(std::move(recognition))
{
}

MacDictation::~MacDictation()
{
    // The waiting caller still gets its reply: the best partial text, or an error if there is
    // none.
    if (m_active)
        finish(m_active, std::nullopt);
}

MacDictation& MacDictation::shared()
{
    static MacDictation* instance = new MacDictation();
    return *instance;
}

void MacDictation::registerWith(kit::BinaryMessenger* messenger)
{
    m_channel = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/dictation"), messenger);
    QPointer<MacDictation> self(this);
    m_channel->setMethodCallHandler([self](const kit::MethodCall& call, kit::MethodResultPtr result) {
        if (!self)
            result->notImplemented();
        else if (call.method == QLatin1String("prepare"))
            self->prepare(call.arguments, result);
        else if (call.method == QLatin1String("recognize"))
            self->recognize(call.arguments, result);
        else
            result->notImplemented();
    });
}

void MacDictation::prepare(const QVariant& tag, const kit::MethodResultPtr& result)
{
    if (tag.typeId() != QMetaType::QString) {
        result->success(false);
        return;
    }
    const QString language = tag.toString();
    QPointer<MacDictation> self(this);
    // Both the known status and the answer to a permission request pass through here, so check
    // runs on the main thread after prepare has returned.
    auto proceed = [self, language, result](Authorization status) {
        onMainThread([self, status, language, result] {
            if (self)
                self->check(status, language, result);
            else
                result->success(false);
        });
    };
    const Authorization status = m_recognition->authorizationStatus();
    if (status == Authorization::NotDetermined)
        m_recognition->requestAuthorization(proceed);
    else
        proceed(status);
}

void MacDictation::check(Authorization status, const QString& tag, const kit::MethodResultPtr& result)
{
    if (status != Authorization::Authorized) {
        result->success(false);
        return;
    }
    // Made only to test the language and dropped again; recognize creates its own.
    const auto recognizer = m_recognition->recognizer(tag);
    result->success(recognizer && recognizer->isAvailable());
}

std::optional<std::vector<float>> MacDictation::audioBuffer(const QVariant& samples)
{
    std::vector<float> buffer;
    if (samples.typeId() == qMetaTypeId<kit::Float32List>()) {
        const auto floats = samples.value<kit::Float32List>();
        buffer.assign(floats.begin(), floats.end());
    } else if (samples.typeId() == QMetaType::QByteArray) {
        // Raw bytes are taken as the floats they hold, in this machine's byte order.
        const QByteArray bytes = samples.toByteArray();
        // Each float takes four bytes: 8 bytes give two samples, 6 bytes are refused.
        if (bytes.size() % 4 != 0)
            return std::nullopt;
        buffer.resize(size_t(bytes.size() / 4));
        std::memcpy(buffer.data(), bytes.constData(), size_t(bytes.size()));
    } else {
        return std::nullopt;
    }
    if (buffer.empty())
        return std::nullopt;
    return buffer;
}

void MacDictation::recognize(const QVariant& args, const kit::MethodResultPtr& result)
{
    const QVariantMap map = args.typeId() == QMetaType::QVariantMap ? args.toMap() : QVariantMap();
    const QVariant language = map.value(QStringLiteral("language"));
    auto buffer = audioBuffer(map.value(QStringLiteral("samples")));
    std::unique_ptr<SpeechRecognizer> recognizer;
    if (buffer && language.typeId() == QMetaType::QString)
        recognizer = m_recognition->recognizer(language.toString());
    if (!recognizer || !recognizer->isAvailable()) {
        // A phrase already under way is left alone.
        result->error(kUnavailable);
        return;
    }

    // Only now, with a working recogniser in hand, is the earlier phrase ended. It is answered
    // with its best partial text or an error.
    if (m_active)
        finish(m_active, std::nullopt);

    auto phrase = std::make_shared<Phrase>();
    phrase->recognizer = std::move(recognizer);
    phrase->result = result;
    m_active = phrase;

    QPointer<MacDictation> self(this);
    // The timer, which the phrase owns, holds this pointer in its handler. A strong one would make
    // the phrase keep itself alive.
    std::weak_ptr<Phrase> weak = phrase;
    phrase->task = phrase->recognizer->start(
        std::move(*buffer), [self, weak](std::optional<RecognitionResult> update, bool failed) {
            // Queued even when already on the main thread, so an update reported from inside
            // start() is handled only after the task and the timer below are in place.
            onMainThread([self, weak, update = std::move(update), failed] {
                const auto phrase = weak.lock();
                if (self && phrase)
                    self->deliver(phrase, update, failed);
            });
        });

    phrase->timeout.reset(new QTimer);
    phrase->timeout->setSingleShot(true);
    connect(phrase->timeout.get(), &QTimer::timeout, this, [this, weak] {
        if (const auto phrase = weak.lock())
            finish(phrase, std::nullopt);
    });
    // Limits the phrase as a whole: partial results do not restart it.
    phrase->timeout->start(m_phraseTimeout);
}

void MacDictation::deliver(
    const std::shared_ptr<Phrase>& phrase, const std::optional<RecognitionResult>& update, bool failed)
{
    // Drops updates that were still queued when their phrase was finished or replaced.
    if (phrase != m_active)
        return;
    if (update) {
        const qsizetype n = perceivedLength(update->text);
        const qsizetype k = perceivedLength(phrase->bestText);
        if (update->isFinal) {
            // The final text wins unless it is empty or shorter than three fifths of the best partial.
            if (5 * n < 3 * k || update->text.isEmpty())
                finish(phrase, phrase->bestText);
            else
                finish(phrase, update->text);
            return;
        }
        // A shorter partial is ignored; one of equal length replaces the stored text, so the newer
        // wording is kept.
        if (n >= k)
            phrase->bestText = update->text;
    }
    // Checked after the update, so a partial that arrives together with the failure still counts
    // as the best text.
    if (failed)
        finish(phrase, std::nullopt);
}

// The phrase is taken by value because callers pass m_active itself; the reset below would
// otherwise empty the pointer still in use here.
void MacDictation::finish(std::shared_ptr<Phrase> phrase, std::optional<QString> output)
{
    if (phrase != m_active)
        return;
    // Cleared before any reply, so a second finish for the same phrase stops at the check above.
    m_active.reset();
    if (phrase->timeout)
        phrase->timeout->stop();
    if (output) {
        phrase->result->success(*output);
        return;
    }
    // Reached only without a chosen text, when the recogniser may still be working.
    if (phrase->task)
        phrase->task->cancel();
    if (!phrase->bestText.isEmpty())
        phrase->result->success(phrase->bestText);
    else
        phrase->result->error(kFailed);
}
