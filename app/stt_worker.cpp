#include "stt_worker.h"

#include "base/shared_run.h"
#include "l10n/l10n.h"
#include "speech_failure.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

#include <utility>

Q_LOGGING_CATEGORY(lcWorker, "dorvo.speech.worker")

namespace {

QString& programOverride()
{
    static QString path;
    return path;
}

} // namespace

// One awaited answer: the load or a phrase. Settled once; its waiter resumes from the event loop.
struct _Worker::Step {
    shared_run_detail::Signal signal;
    bool done = false;
    std::optional<QString> text;
    std::optional<SpeechFailure> failure;
};

_Worker::_Worker()
    : m_process(new QProcess)
    , m_load(std::make_shared<Step>())
{
    // Before the helper's wiring, so that its end already knows how the process went.
    connect(m_process, &QProcess::finished, this,
        [this](int, QProcess::ExitStatus status) { m_crashed = status == QProcess::CrashExit; });
    wireHelper(
        m_process, this, [this] { onOutput(); }, [this] { onErrorOutput(); },
        [this](const QString& reason) { onEnded(reason, false); });
    connect(m_process, &QProcess::started, this, [this] { m_started = true; });
}

_Worker::~_Worker()
{
    dispose();
}

QString _Worker::program()
{
    if (!programOverride().isEmpty())
        return programOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/dorvo-speech");
}

void _Worker::setProgramForTesting(const QString& path)
{
    programOverride() = path;
}

std::shared_ptr<_Worker> _Worker::start(const QString& folder, const QString& id, const QString& lang)
{
    std::shared_ptr<_Worker> worker(new _Worker);
    qCDebug(lcWorker) << "starting the recogniser for" << id << lang;
    worker->m_process->start(program(), { folder, id, lang });
    return worker;
}

QCoro::Task<std::shared_ptr<_Worker>> _Worker::spawn(QString folder, QString id, QString lang)
{
    auto worker = start(folder, id, lang);
    co_await worker->ready();
    co_return worker;
}

QCoro::Task<void> _Worker::wait(std::shared_ptr<Step> step)
{
    if (!step->done)
        co_await qCoro(&step->signal, &shared_run_detail::Signal::finished);
    if (step->failure)
        throw *step->failure;
}

QCoro::Task<void> _Worker::ready()
{
    return wait(m_load);
}

QCoro::Task<QString> _Worker::recognize(QVector<float> samples)
{
    auto step = std::make_shared<Step>();
    if (m_ended || (m_load->done && m_load->failure)) {
        step->done = true;
        step->failure = m_load->failure ? *m_load->failure : SpeechFailure::loadFailed(t()->sttLoadStopped());
    } else {
        QByteArray frame(4 + samples.size() * 4, Qt::Uninitialized);
        qToLittleEndian<quint32>(quint32(samples.size()), frame.data());
        for (qsizetype i = 0; i < samples.size(); ++i)
            qToLittleEndian<float>(samples[i], frame.data() + 4 + i * 4);
        m_queue.emplace_back(step, std::move(frame));
        sendNext();
    }
    co_await wait(step);
    co_return step->text.value_or(QString());
}

void _Worker::dispose()
{
    if (!m_process)
        return;
    qCDebug(lcWorker) << "stopping the recogniser";
    onEnded(QStringLiteral("the recogniser was stopped"), true);
    letHelperGo(std::exchange(m_process, nullptr));
}

bool _Worker::usable() const
{
    return !m_ended && !(m_load->done && m_load->failure);
}

void _Worker::sendNext()
{
    if (m_inFlight || !m_loaded || m_ended || m_queue.empty())
        return;
    m_inFlight = true;
    m_process->write(m_queue.front().second);
    m_queue.front().second.clear();
}

void _Worker::onOutput()
{
    m_frames += m_process->readAllStandardOutput();
    while (m_frames.size() >= 5) {
        const quint32 size = qFromLittleEndian<quint32>(m_frames.constData() + 1);
        if (m_frames.size() < 5 + qsizetype(size))
            return;
        const char kind = m_frames.at(0);
        const QString text = QString::fromUtf8(m_frames.constData() + 5, size);
        m_frames.remove(0, 5 + size);
        if (!m_loaded && !m_load->done) {
            if (kind == 'R') {
                m_loaded = true;
                settle(m_load, QString(), std::nullopt);
                sendNext();
            } else if (!text.isEmpty()) {
                // The helper's own words (its usage, a library of another version): the installation
                // is at fault, not the model. They go to the log, never to the user.
                qCWarning(lcWorker).noquote() << "the recogniser helper refused to start:" << text;
                m_load->failure = SpeechFailure::loadFailed(t()->sttLoadNoEngine());
                settle(m_load, std::nullopt, m_load->failure);
            } else {
                m_refused = true;
            }
            // An empty reason: the library said why on standard error, which may come after this
            // frame; the helper's end settles the load with its last line.
            continue;
        }
        if (!m_inFlight || m_queue.empty())
            continue;
        auto step = m_queue.front().first;
        m_queue.pop_front();
        m_inFlight = false;
        if (kind == 'T')
            settle(step, text, std::nullopt);
        else
            settle(step, std::nullopt, SpeechFailure::general(text));
        sendNext();
    }
}

void _Worker::onErrorOutput()
{
    for (const QString& line : m_errors.take(m_process->readAllStandardError()))
        qCInfo(lcWorker).noquote() << "helper:" << line;
}

QString _Worker::endReason(const QString& status) const
{
    const QString last = m_errors.last();
    return last.isEmpty() ? status : last;
}

void _Worker::onEnded(const QString& status, bool stopped)
{
    if (m_ended)
        return;
    // Whatever the helper said before it went counts: its refusal of the model may be the last frame.
    if (!stopped && m_process)
        onOutput();
    m_ended = true;
    // What the helper or the library said is for the log: it may be anything, even binary bytes
    // of a broken token list. The user reads why in words of their own language.
    qCInfo(lcWorker).noquote() << "the recogniser ended:" << endReason(status).left(300);
    if (!m_load->done) {
        // Only the helper's own word says the model is bad: its refusal, or the library ending it with
        // an exit status. One killed while loading (out of memory, a signal) may have had a sound
        // model, whose files must not go. One that never started is missing from the installation.
        m_modelRejected = m_refused || (!stopped && m_started && !m_crashed);
        const QString reason = m_modelRejected ? t()->sttLoadDamaged()
            : stopped || m_started             ? t()->sttLoadStopped()
                                               : t()->sttLoadNoEngine();
        m_load->failure = SpeechFailure::loadFailed(reason);
        settle(m_load, std::nullopt, m_load->failure);
    }
    const SpeechFailure failure = m_load->failure ? *m_load->failure : SpeechFailure::loadFailed(t()->sttLoadStopped());
    auto queue = std::exchange(m_queue, {});
    m_inFlight = false;
    for (auto& [step, frame] : queue)
        settle(step, std::nullopt, failure);
}

void _Worker::settle(
    const std::shared_ptr<Step>& step, std::optional<QString> text, std::optional<SpeechFailure> failure)
{
    if (step->done)
        return;
    step->done = true;
    step->text = std::move(text);
    step->failure = std::move(failure);
    // Queued: a waiter that drops this worker must not do so inside the process's own signal.
    QMetaObject::invokeMethod(
        &step->signal, [s = step] { Q_EMIT s->signal.finished(); }, Qt::QueuedConnection);
}
