/*
 * Picks the dictation model for the persona's language, keeps its files on disk and runs the
 * helper process that recognises speech with it. A download writes each file under a temporary
 * name, moves it into place and checks the whole set at the end. A session asks for the recogniser
 * when recording starts, and its phrases wait for that same load. Sessions are counted: the first
 * stops the idle timer, the last one to end starts it, and the timer drops the recogniser. A model
 * the recogniser rejects is deleted, so that it can be fetched again.
 */
#include "stt.h"

#include "base/app_paths.h"
#include "base/async.h"
#include "base/shared_run.h"
#include "model_host.h"
#include "persona.h"
#include "speech_failure.h"
#include "stt_session.h"
#include "stt_worker.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

Q_LOGGING_CATEGORY(lcStt, "dorvo.speech.stt")

namespace {
constexpr std::chrono::milliseconds kUnloadAfter { 180000 };
constexpr std::chrono::milliseconds kNoSpeech { 8000 };

// The recogniser one session waits for: asked for once, when the microphone is granted.
struct SessionWorker {
    SharedRun<std::shared_ptr<_Worker>> run;
    bool asked = false;

    QCoro::Task<std::shared_ptr<_Worker>> get()
    {
        // _ensureWorker raises the live count at each call while onDone lowers it once per
        // session. Phrases therefore go through this shared run and never call _ensureWorker
        // themselves.
        return run.once([] { return RodaDoz::instance()._ensureWorker(); });
    }
};

QCoro::Task<void> loadQuietly(std::shared_ptr<SessionWorker> worker)
{
    try {
        QCoro::Task<std::shared_ptr<_Worker>> loading = worker->get();
        co_await std::move(loading);
    } catch (...) {
        // Reported by the first phrase that needs it.
    }
}

QCoro::Task<QString> recognizeWith(std::shared_ptr<SessionWorker> worker, QVector<float> samples)
{
    // Waits for the load started by onStart, or gets its result. A failed load is thrown here and
    // so reaches the phrase.
    QCoro::Task<std::shared_ptr<_Worker>> loading = worker->get();
    const std::shared_ptr<_Worker> loaded = co_await std::move(loading);
    QCoro::Task<QString> recognizing = loaded->recognize(std::move(samples));
    co_return co_await std::move(recognizing);
}
} // namespace

int SttModel::sizeMb() const
{
    qint64 total = 0;
    for (const auto& [name, size] : files)
        total += size;
    // For example, canary lists 132678643 + 74437848 + 0 = 207116491 bytes, which gives 207.
    return int(std::llround(double(total) / 1e6));
}

// The order matters, because the first entry also serves languages that no entry lists: "fr" is
// not among canary's langs, so it gets giga.
const QList<SttModel>& sttModels()
{
    static const QList<SttModel> kModels {
        { QStringLiteral("giga"), QStringLiteral("gigaam-v3"),
            QStringLiteral("sherpa-onnx-nemo-ctc-punct-giga-am-v3-russian-2025-12-16"),
            { { QStringLiteral("model.int8.onnx"), 224893661 }, { QStringLiteral("tokens.txt"), 0 } },
            { QStringLiteral("ru") } },
        { QStringLiteral("canary"), QStringLiteral("canary-180m"),
            QStringLiteral("sherpa-onnx-nemo-canary-180m-flash-en-es-de-fr-int8"),
            { { QStringLiteral("encoder.int8.onnx"), 132678643 }, { QStringLiteral("decoder.int8.onnx"), 74437848 },
                { QStringLiteral("tokens.txt"), 0 } },
            { QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("de") } },
        { QStringLiteral("whisper"), QStringLiteral("whisper-small"), QStringLiteral("sherpa-onnx-whisper-small"),
            { { QStringLiteral("small-encoder.int8.onnx"), 112442483 },
                { QStringLiteral("small-decoder.int8.onnx"), 262226114 }, { QStringLiteral("small-tokens.txt"), 0 } },
            { QStringLiteral("uk") } },
    };
    return kModels;
}

SttModel sttModelFor(const QString& lang, const QList<SttModel>& catalog)
{
    for (const SttModel& model : catalog)
        if (model.langs.contains(lang))
            return model;
    // value(0) gives an empty model for an empty catalog instead of failing.
    return catalog.value(0);
}

SttModel sttModelFor(const QString& lang)
{
    return sttModelFor(lang, sttModels());
}

RodaDoz& RodaDoz::instance()
{
    // Never released: a recogniser helper may still be running when the app ends.
    static auto* engine = new RodaDoz;
    return *engine;
}

RodaDoz::RodaDoz()
    : m_unloadTimer(new QTimer(this))
{
    m_unloadTimer->setSingleShot(true);
    m_unloadTimer->setInterval(kUnloadAfter);
    connect(m_unloadTimer, &QTimer::timeout, this, [this] {
        if (m_live == 0)
            unload();
    });
}

SttModel RodaDoz::model() const
{
    return sttModelFor(Persona::instance().lang(), m_catalog.isEmpty() ? sttModels() : m_catalog);
}

QString RodaDoz::folder() const
{
    const QString support = appSupportDir();
    return support.isEmpty() ? QString() : support + QLatin1Char('/') + model().dir;
}

bool RodaDoz::readyNow() const
{
    const QString dir = folder();
    if (dir.isEmpty())
        return false;
    // A size above 0 must match exactly, so a truncated file reads as missing. With size 0 an
    // existing file of whatever length passes.
    for (const auto& [name, size] : model().files) {
        const QFileInfo file(dir + QLatin1Char('/') + name);
        if (!file.isFile() || (size > 0 && file.size() != size))
            return false;
    }
    return true;
}

QCoro::Task<bool> RodaDoz::isReady()
{
    co_return readyNow();
}

// One download of one model's folder: later callers join it and follow its progress.
struct RodaDoz::Download {
    SharedRun<void> run;
    double progress = 0;
};

QCoro::Task<void> RodaDoz::download(std::function<void(double)> onProgress)
{
    // Model and folder are fixed before the wait, so a language change during the download does
    // not redirect it.
    const SttModel current = model();
    const QString dir = folder();
    std::shared_ptr<Download>& slot = m_downloads[dir];
    if (!slot)
        slot = std::make_shared<Download>();
    // Holds the entry itself, since the reference into the hash may dangle once another download
    // inserts its folder.
    const std::shared_ptr<Download> running = slot;
    QMetaObject::Connection following;
    if (onProgress)
        following = connect(
            this, &RodaDoz::downloadProgressed, this, [dir, onProgress](const QString& folder, double progress) {
                // The signal is shared by the downloads of all models, so each follower filters by
                // its own folder.
                if (folder == dir)
                    onProgress(progress);
            });
    // Disconnects on success and on failure alike; otherwise the callback would still be called by
    // later downloads of this folder.
    const auto unfollow = qScopeGuard([following] { QObject::disconnect(following); });
    QCoro::Task<void> downloading = running->run.join([this, current, dir] { return fetch(current, dir); });
    co_await std::move(downloading);
}

std::optional<double> RodaDoz::downloadProgress() const
{
    const std::shared_ptr<Download> running = m_downloads.value(folder());
    if (!running || !running->run.running())
        return std::nullopt;
    return running->progress;
}

QCoro::Task<void> RodaDoz::fetch(SttModel current, QString dir)
{
    if (dir.isEmpty() || !makePrivateDir(dir)) {
        qCWarning(lcStt) << "no folder for the model" << current.dir;
        throw SpeechFailure::incomplete();
    }
    // download() has already put the entry there; fetch must not be called without it, as the
    // pointer is used unchecked.
    const std::shared_ptr<Download> running = m_downloads.value(dir);
    running->progress = 0;
    qint64 total = 0;
    for (const auto& [name, size] : current.files)
        total += size;
    qint64 received = 0;
    auto progress = [this, &received, total, dir, running](qint64 bytes) {
        received += bytes;
        // Files listed with size 0 add to the received bytes but not to the total, hence the cap
        // at 1.0. If no file has a listed size, no progress is reported.
        if (total >= 1) {
            running->progress = std::min(1.0, double(received) / double(total));
            Q_EMIT downloadProgressed(dir, running->progress);
        }
    };

    {
        ModelHostClient client;
        for (const auto& file : current.files) {
            const QString& name = file.first;
            const qint64 size = file.second;
            const QString path = dir + QLatin1Char('/') + name;
            // A complete file counts as received, so with canary's encoder present progress
            // resumes near 132678643 / 207116491 = 0.64. Files of size 0 cannot be checked and are
            // fetched again each time.
            if (size > 0 && QFileInfo(path).isFile() && QFileInfo(path).size() == size) {
                received += size;
                continue;
            }
            // An interrupted transfer never carries the final name, which matters most for files
            // of size 0, where presence alone means ready.
            const QString part = path + QStringLiteral(".part");
            co_await client.fetch(current.repo, name, part, size, progress);
            // rename(2) replaces an older file in one step.
            if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
                qCWarning(lcStt) << "cannot move" << part << "into place";
                throw SpeechFailure::incomplete();
            }
        }
    }
    // Checks the set as it now lies on disk, by the same rule as readyNow, so finishing without an
    // exception means the model is ready.
    bool ready = true;
    for (const auto& [name, size] : current.files) {
        const QFileInfo file(dir + QLatin1Char('/') + name);
        ready = ready && file.isFile() && (size <= 0 || file.size() == size);
    }
    if (!ready)
        throw SpeechFailure::incomplete();
}

void RodaDoz::discardModel(const SttModel& broken, const QString& dir)
{
    if (dir.isEmpty())
        return;
    // A running download is writing into this folder, and removing its files would break it.
    if (const std::shared_ptr<Download> running = m_downloads.value(dir); running && running->run.running())
        return;
    qCWarning(lcStt) << "the model in" << dir << "did not load; its files are removed";
    for (const auto& file : broken.files) {
        QFile::remove(dir + QLatin1Char('/') + file.first);
        QFile::remove(dir + QLatin1Char('/') + file.first + QStringLiteral(".part"));
    }
}

QCoro::Task<std::shared_ptr<DictationSession>> RodaDoz::start(
    std::function<void(QString)> onPhrase, std::chrono::milliseconds endAfter, std::function<void()> onEnd)
{
    // Shared by the three callbacks below, so the load, the phrases and the end of the session see
    // the same state.
    auto worker = std::make_shared<SessionWorker>();
    DictationSession::Options options;
    options.onStart = [worker] {
        worker->asked = true;
        detach(loadQuietly(worker), "dictation model");
    };
    // Only a session that asked for the recogniser counts towards its idle timer.
    options.onDone = [worker] {
        if (worker->asked)
            RodaDoz::instance()._scheduleUnload();
    };
    options.onEnd = std::move(onEnd);
    options.endAfter = endAfter;
    options.noSpeech = kNoSpeech;
    return DictationSession::_record(
        [worker](QVector<float> samples) { return recognizeWith(worker, std::move(samples)); }, std::move(onPhrase),
        std::move(options));
}

void RodaDoz::setCatalogForTesting(QList<SttModel> catalog)
{
    m_catalog = std::move(catalog);
}

QCoro::Task<std::shared_ptr<_Worker>> RodaDoz::_ensureWorker()
{
    // Stopping the timer and counting the session come before the wait, so the recogniser cannot
    // be unloaded while it is still loading. The count stays raised when the load fails; the
    // session's end lowers it.
    m_unloadTimer->stop();
    ++m_live;
    const QString lang = Persona::instance().lang();
    const SttModel current = model();
    const QString dir = folder();
    if (!m_worker || m_lang != lang || !m_worker->usable()) {
        // Another language, or a helper that ended: its requests fail, a fresh one loads.
        unload();
        m_lang = lang;
        m_worker = _Worker::start(dir, current.id, lang);
    }
    // The helper may be replaced while this waits; the caller gets the one it asked for.
    std::shared_ptr<_Worker> worker = m_worker;
    try {
        co_await worker->ready();
    } catch (...) {
        // Readiness goes by sizes only: a model that the recogniser rejects would read as ready for
        // good. Without its files it is offered for download again.
        if (worker->modelRejected())
            discardModel(current, dir);
        throw;
    }
    co_return worker;
}

void RodaDoz::_scheduleUnload()
{
    // The check keeps the count from going negative when a session ends after
    // resetRecogniserForTesting has zeroed it.
    if (m_live > 0)
        --m_live;
    // Never under a running session: only the last one to end arms the timer.
    if (m_live == 0)
        m_unloadTimer->start();
}

bool RodaDoz::unloadPending() const
{
    return m_unloadTimer->isActive();
}

void RodaDoz::unload()
{
    // The member is emptied before dispose runs, so anything that looks at it meanwhile finds no
    // worker rather than one being stopped.
    if (auto worker = std::exchange(m_worker, {}))
        worker->dispose();
}

void RodaDoz::setUnloadIntervalForTesting(std::chrono::milliseconds interval)
{
    m_unloadTimer->setInterval(interval.count() > 0 ? interval : kUnloadAfter);
}

void RodaDoz::resetRecogniserForTesting()
{
    m_unloadTimer->stop();
    unload();
    m_live = 0;
    m_lang.clear();
}
