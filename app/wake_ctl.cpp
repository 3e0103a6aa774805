/*
 * Passes requests about the wake listener to the host over a channel, and keeps the spotter's
 * model files on disk. The model counts as ready when its four files have their exact listed
 * sizes, and the download uses the same test to skip files and to confirm its result. That table
 * of names and sizes also drives the progress and the size in megabytes, so a changed model file
 * needs its new size there.
 */
#include "wake_ctl.h"

#include "base/app_paths.h"
#include "model_host.h"
#include "platform/host_channel.h"
#include "speech_failure.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include <cmath>
#include <cstdio>

Q_LOGGING_CATEGORY(lcWakeModel, "dorvo.wake.model")

namespace {

const QString kChannel = QStringLiteral("brisko/assist");
const QString kRepo = QStringLiteral("sherpa-onnx-streaming-zipformer-small-ru-vosk-int8-2025-08-16");

// In the order they are checked and fetched.
constexpr std::pair<const char*, qint64> kFiles[] = {
    { "encoder.int8.onnx", 26214060 },
    { "decoder.onnx", 2093080 },
    { "joiner.int8.onnx", 259417 },
    { "tokens.txt", 6388 },
};

constexpr qint64 totalSize()
{
    qint64 total = 0;
    for (const auto& file : kFiles)
        total += file.second;
    return total;
}

// Compares only the size, not the content; a missing file or a folder fails.
bool inPlace(const QString& path, qint64 size)
{
    const QFileInfo file(path);
    return file.isFile() && file.size() == size;
}

// The model host's failures in its own words, untranslated.
SpeechFailure incomplete()
{
    return SpeechFailure::fileSystem(QStringLiteral("incomplete"));
}

QCoro::Task<bool> ask(QString method)
{
    const QVariant reply = co_await HostChannel::call(kChannel, std::move(method));
    // A reply that is not a boolean, such as an empty one, counts as no.
    co_return (reply.typeId() == QMetaType::Bool) && reply.toBool();
}

} // namespace

QCoro::Task<bool> WakeCtl::running()
{
    return ask(QStringLiteral("wakeRunning"));
}

QCoro::Task<void> WakeCtl::start()
{
    co_await HostChannel::call(kChannel, QStringLiteral("wakeStart"));
}

QCoro::Task<void> WakeCtl::stop()
{
    co_await HostChannel::call(kChannel, QStringLiteral("wakeStop"));
}

QCoro::Task<bool> WakeCtl::takeOffByUser()
{
    return ask(QStringLiteral("wakeTakeOffByUser"));
}

QString WakeModel::dir()
{
    return appSupportDir() + QStringLiteral("/kws-ru");
}

bool WakeModel::isReady()
{
    // Without this check the folder would become "/kws-ru" at the root of the file system.
    if (appSupportDir().isEmpty())
        return false;
    const QString folder = dir();
    for (const auto& [name, size] : kFiles) {
        if (!inPlace(folder + QLatin1Char('/') + QLatin1String(name), size))
            return false;
    }
    return true;
}

int WakeModel::sizeMb()
{
    // The four sizes add up to 28572945 bytes, which gives 29.
    return int(std::lround(double(totalSize()) / 1e6));
}

QCoro::Task<void> WakeModel::download(std::function<void(double)> onProgress)
{
    const QString folder = dir();
    if (appSupportDir().isEmpty() || !makePrivateDir(folder)) {
        qCWarning(lcWakeModel) << "no folder for the model";
        throw incomplete();
    }
    constexpr qint64 total = totalSize();
    qint64 done = 0;
    // Takes the bytes newly added, not a running total, and holds the share at 1 if more are
    // counted than listed.
    auto progress = [&done, &onProgress](qint64 bytes) {
        done += bytes;
        if (onProgress)
            onProgress(std::min(1.0, double(done) / double(total)));
    };

    std::exception_ptr failure;
    {
        // One client for the whole model, gone at the end of this block whatever happened.
        ModelHostClient client;
        try {
            for (const auto& [name, size] : kFiles) {
                const QString path = folder + QLatin1Char('/') + QLatin1String(name);
                if (inPlace(path, size)) {
                    // Files already there count too: with only the encoder in place, progress goes
                    // on from about 0.92.
                    done += size;
                    continue;
                }
                // Fetched under another name, so an unfinished file does not take the place of the
                // real one.
                const QString part = path + QStringLiteral(".part");
                QCoro::Task<void> fetching = client.fetch(kRepo, QLatin1String(name), part, size, progress);
                co_await std::move(fetching);
                // rename(2) replaces a file of the wrong size in one step.
                if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
                    qCWarning(lcWakeModel) << "cannot move" << part << "into place";
                    throw incomplete();
                }
            }
        } catch (const SpeechFailure& speech) {
            // An HTTP failure keeps its status, for example "HTTP 404"; other speech failures
            // become "incomplete", and foreign exceptions pass unchanged.
            failure = std::make_exception_ptr(speech.kind == SpeechFailure::Kind::Http
                    ? SpeechFailure { SpeechFailure::Kind::Http, QStringLiteral("HTTP %1").arg(speech.status),
                        speech.status, {} }
                    : incomplete());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!isReady())
        throw incomplete();
}
