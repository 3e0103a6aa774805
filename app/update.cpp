/*
 * Checks for a newer release, downloads its package and hands it to the host for installation. A
 * check compares the installed code with the server's, then marks a package already on disk as
 * ready or starts a download; install() passes the file's path and checksum to the host. Progress,
 * errors and phases all travel through one optional state, whose replacement emits stateChanged.
 * The methods are coroutines that share this state and the checking, downloading and installing
 * flags, which keep a second run from starting while one is suspended. A download that goes silent
 * is finished by several workers fetching byte ranges.
 */
#include "update.h"

#include "api.h"
#include "base/app_paths.h"
#include "base/async.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/next_wake.h"
#include "l10n/l10n.h"
#include "outbox.h"
#include "platform/caps.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "prefs.h"

#include <kit/method_channel.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>

#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcUpdate, "dorvo.update")

namespace {

using namespace std::chrono_literals;

const QString kChannel = QStringLiteral("brisko/update");

qint64 codeOf(const QVariant& value)
{
    // Text is refused even if it holds digits, and a value that is too large or NaN fails the
    // range test. All of these give 0, which ranks below any real release code.
    bool ok = false;
    const double code = value.toDouble(&ok);
    return ok && std::abs(code) <= kMaxJsonMagnitude && value.typeId() != QMetaType::QString ? qint64(code) : 0;
}

qint64 codeOf(const QJsonValue& value)
{
    return integerOf(value).value_or(0);
}

// A regular file of our own, not a link that could lead anywhere.
bool plainFile(const QString& path)
{
    // isFile() follows links and would accept a link to a regular file, hence the second test.
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

QString describe(const std::exception_ptr& failure)
{
    try {
        // Rethrowing is the way to get at the type inside an exception_ptr. The types with their
        // own message are tried before the general std::exception.
        std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        return error.message;
    } catch (const NetworkFailure& error) {
        return error.text;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Thrown by BodyReader when no data came for the allowed time; fetch() catches it to switch to
// ranged requests.
struct Stalled { };

// Reads a streamed body chunk by chunk; the wait for the next chunk is bounded, and waking never
// happens inside a signal of the reply, so the reader may drop the reply freely.
class BodyReader : public QObject {
public:
    BodyReader(std::shared_ptr<QNetworkReply> reply, std::chrono::milliseconds silence)
        : m_reply(std::move(reply))
    {
        m_silence.setSingleShot(true);
        m_silence.setInterval(silence);
        connect(&m_silence, &QTimer::timeout, this, [this] {
            m_stalled = true;
            wake();
        });
        connect(m_reply.get(), &QNetworkReply::readyRead, this, [this] {
            // Each arrival of data restarts the clock, so the limit is on silence and not on the
            // length of the whole download.
            m_silence.start();
            wake();
        });
        connect(m_reply.get(), &QNetworkReply::finished, this, [this] { wake(); });
        m_silence.start();
    }

    // The reply is shared and may outlive this reader, so its signals are cut off first.
    ~BodyReader() override { disconnect(m_reply.get(), nullptr, this, nullptr); }

    // The next chunk; empty once the body has ended. Throws Stalled after the silence, or the
    // transport's failure.
    QCoro::Task<QByteArray> next()
    {
        for (;;) {
            // Buffered data is taken before the end or a stall is looked at, so bytes that arrived
            // just before either one are still delivered.
            QByteArray chunk = m_reply->isOpen() ? m_reply->readAll() : QByteArray();
            if (!chunk.isEmpty())
                co_return chunk;
            if (m_reply->isFinished()) {
                const auto error = m_reply->error();
                // Qt numbers transport failures below 200; above are HTTP statuses.
                if (error != QNetworkReply::NoError && int(error) < 200)
                    throw apifailure::of(error, m_reply->errorString());
                co_return QByteArray();
            }
            // The flag is never reset: after a stall the reader hands out what is still buffered
            // and then throws on every further call.
            if (m_stalled)
                throw Stalled {};
            const OneShot::Wait woken = m_wake.next();
            co_await woken;
        }
    }

    void abort()
    {
        // The timer stops first so that it cannot report a stall for a reply that is being dropped
        // on purpose.
        m_silence.stop();
        if (m_reply->isRunning())
            m_reply->abort();
    }

private:
    void wake() { m_wake.wake(); }

    std::shared_ptr<QNetworkReply> m_reply;
    QTimer m_silence;
    NextWake m_wake;
    bool m_stalled = false;
};

// What the ranged workers share: the next range to take, the failures in a row, and the blocks that
// came ahead of the file's end.
struct RangeRun {
    QString path;
    QFile* part = nullptr;
    qint64 size = 0;
    // Start of the first range no worker has taken yet. It runs ahead of `written`, the end of
    // what is in the file; finished blocks between the two wait in `blocks`, keyed by their start
    // offset.
    qint64 next = 0;
    qint64 written = 0;
    // Shared by all workers and set back to 0 by any successful range.
    int failures = 0;
    std::map<qint64, QByteArray> blocks;
    std::function<void(qint64)> progress;
};

QCoro::Task<void> rangeWorker(std::shared_ptr<RangeRun> run)
{
    while (run->next < run->size && run->failures < Updater::kRangeFailures) {
        const qint64 start = run->next;
        const qint64 end = std::min(start + Updater::kRangeBytes, run->size);
        // The range is claimed before the first suspension, so no other worker can take it too. If
        // kRangeBytes were 100 and the size 250, the claims would be 0 to 99, 100 to 199 and 200
        // to 249.
        run->next = end;
        std::optional<QByteArray> bytes;
        while (!bytes && run->failures < Updater::kRangeFailures) {
            const QString path = run->path;
            // The range request names its last byte inclusively, while `end` is one past it.
            const qint64 last = end - 1;
            bytes = co_await Api::instance().range(path, start, last);
            if (!bytes)
                ++run->failures;
        }
        // Giving up leaves a gap at `start`. Later blocks then stay in memory, the received count
        // stays short, and the size check at the end of fetch() rejects the download.
        if (!bytes)
            co_return;
        run->failures = 0;
        run->blocks[start] = std::move(*bytes);
        // Blocks reach the file in order, whatever order they came in.
        for (auto it = run->blocks.find(run->written); it != run->blocks.end(); it = run->blocks.find(run->written)) {
            // If block 100 arrives while `written` is 0, it waits; once block 0 of 100 bytes is
            // written, the loop finds 100 and writes that one as well.
            const QByteArray block = std::move(it->second);
            run->blocks.erase(it);
            if (run->part->write(block) != block.size())
                throw std::runtime_error("the update folder refused the download");
            run->written += block.size();
            // Progress counts bytes written to the file, not bytes waiting in `blocks`, so the
            // caller's total matches the file.
            if (run->progress)
                run->progress(block.size());
        }
    }
}

QString apkPath(qint64 code)
{
    return QStringLiteral("/api/app/apk?code=") + QString::number(code);
}

} // namespace

qint64 UpdateState::code() const
{
    return codeOf(release.value(QLatin1String("code")));
}

QString UpdateState::name() const
{
    // A release without a text name is shown by its code.
    const QJsonValue value = release.value(QLatin1String("name"));
    return value.isString() ? value.toString() : QString::number(code());
}

QString UpdateState::notes() const
{
    return str(release.value(QLatin1String("notes"))).trimmed();
}

Updater::Updater() = default;
Updater::~Updater() = default;

Updater& Updater::instance()
{
    // Never deleted, so suspended coroutines and the channel handler can use it until the process
    // ends.
    static auto* updater = new Updater;
    return *updater;
}

qint64 Updater::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QString Updater::folder()
{
    // Empty when the platform names no cache location; packagePath passes that on, and callers
    // test for it before touching the disk.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("update"));
}

QString Updater::packagePath(qint64 code)
{
    const QString dir = folder();
    return dir.isEmpty() ? QString()
                         : dir + QStringLiteral("/brisko-") + QString::number(code) + QStringLiteral(".apk");
}

bool Updater::autoUpdate() const
{
    // Only a stored boolean false turns this off; a missing value or one of another type counts as
    // on.
    const QJsonValue value = AppPrefs::instance().current().value(QLatin1String("auto_update"));
    return !(value.isBool() && !value.toBool());
}

void Updater::setState(std::optional<UpdateState> state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void Updater::_set(UpdatePhase phase, std::optional<QString> error, double progress)
{
    if (!m_state)
        return;
    // Keeps the release but replaces phase, progress and error together, so an old error message
    // does not survive into the next phase. Without a state there is no release to report on, and
    // the call does nothing.
    UpdateState next { m_state->release, phase, progress, std::move(error) };
    setState(std::move(next));
}

void Updater::listen()
{
    m_channel = std::make_unique<kit::MethodChannel>(kChannel, HostChannel::messenger());
    m_channel->setMethodCallHandler([](const kit::MethodCall& call, kit::MethodResultPtr result) {
        Updater& updater = Updater::instance();
        // Both calls end the wait that install() leaves open. Only "failed" changes the phase;
        // after "confirmShown" the state stays as it was and a new install may start.
        if (call.method == QLatin1String("failed")) {
            updater.m_installing = false;
            updater._set(UpdatePhase::error, str(call.arguments));
        } else if (call.method == QLatin1String("confirmShown")) {
            updater.m_installing = false;
        }
        result->success();
    });
}

QCoro::Task<QVariantMap> Updater::_refreshInfo()
{
    const QString method = QStringLiteral("info");
    const QVariant reply = co_await HostChannel::call(kChannel, method);
    if (reply.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("the host has no update information");
    QVariantMap info = reply.toMap();
    // Kept for version() and _canQuiet(), which read it without asking the host again. An answer
    // that is not a map throws before this and leaves the earlier one in place.
    m_info = info;
    co_return info;
}

QCoro::Task<void> Updater::check(bool force)
{
    if (m_checking || m_downloading)
        co_return;
    const qint64 started = now();
    // A state in error lifts the waiting time between checks, so the next check can retry at once.
    const bool failed = m_state && m_state->phase == UpdatePhase::error;
    if (!force && !failed && m_lastCheck && started - *m_lastCheck < kCheckIntervalMs)
        co_return;
    m_checking = true;
    listen();
    try {
        const QVariantMap info = co_await _refreshInfo();
        // Where the app cannot replace its own package, no release is offered, downloaded or installed:
        // the host's answer only names the installed version.
        if (!Caps::selfUpdate()) {
            // Recorded only after an answer has come, so a failed check does not hold back the
            // next one. The time is that of the start, before any waiting.
            m_lastCheck = started;
            if (m_state)
                setState(std::nullopt);
            m_checking = false;
            co_return;
        }
        const qint64 installed = codeOf(info.value(QStringLiteral("code")));
        Api::GetOptions options;
        options.cached = false;
        options.timeout = 15s;
        const QString path = QStringLiteral("/api/app/latest");
        const QJsonObject release = co_await Api::instance().get(path, options);
        m_lastCheck = started;
        const qint64 latest = codeOf(release.value(QLatin1String("code")));
        // Runs before the package is looked for below. With 41 installed and 42 on the server,
        // only the files of 42 are kept; with 42 installed, none are.
        _cleanup(installed < latest ? std::optional(latest) : std::nullopt);
        // A release without a usable code counts as 0 and therefore offers nothing.
        if (installed >= latest) {
            if (m_state)
                setState(std::nullopt);
        } else {
            // For the same release the existing state stays, with its phase and progress.
            // Replacing it would turn a ready package back into an available one.
            if (!m_state || m_state->code() != latest)
                setState(UpdateState { release, UpdatePhase::available, 0, std::nullopt });
            // A running install owns the phase, so neither ready nor a new download may overwrite
            // it.
            if (!m_installing) {
                if (plainFile(packagePath(latest)))
                    _set(UpdatePhase::ready);
                else if (autoUpdate() || m_state->phase == UpdatePhase::error)
                    detach(download(), "update download");
            }
        }
    } catch (...) {
        // A failed check is only logged; a release found earlier stays on offer.
        qCDebug(lcUpdate).noquote() << QStringLiteral("update check failed: ") + describe(std::current_exception());
    }
    m_checking = false;
}

QCoro::Task<bool> Updater::checkNow()
{
    // If another check is already running, this returns at once and the answer reflects the state
    // known so far.
    co_await check(true);
    co_return m_state.has_value();
}

QCoro::Task<void> Updater::download()
{
    if (!m_state || m_downloading)
        co_return;
    m_downloading = true;
    try {
        // The state is passed by value because _set replaces m_state at each progress step while
        // fetch() is suspended.
        co_await fetch(*m_state);
        _set(UpdatePhase::ready);
        // m_downloading is still set here, so the quiet install cannot start another download from
        // inside this one.
        if (m_quietInstall)
            co_await _installQuietly();
    } catch (const ApiError& error) {
        _set(UpdatePhase::error, error.message);
    } catch (...) {
        _set(UpdatePhase::error, t()->updateNoNetwork());
    }
    m_downloading = false;
}

QCoro::Task<void> Updater::fetch(UpdateState state)
{
    const qint64 size = codeOf(state.release.value(QLatin1String("size")));
    if (size < 1)
        throw ApiError(t()->updateBroken(), 0);
    const qint64 code = state.code();
    const QString file = packagePath(code);
    if (file.isEmpty() || !makePrivateDir(folder()))
        throw std::runtime_error("no update folder");
    // A complete package only ever gets this name through the rename at the end, so its presence
    // means there is nothing left to fetch.
    if (plainFile(file))
        co_return;
    const QString partPath = file + QStringLiteral(".part");
    qint64 have = 0;
    if (plainFile(partPath))
        have = QFileInfo(partPath).size();
    else if (QFileInfo(partPath).isSymLink())
        QFile::remove(partPath); // never written through
    // A part file of the full size or more leaves nothing to ask for, so the download starts again
    // from 0.
    if (have >= size) {
        QFile::remove(partPath);
        have = 0;
    }
    _set(UpdatePhase::downloading, {}, double(have) / size);

    const QString path = apkPath(code);
    Api::Stream reply = co_await Api::instance().download(path, have);
    // Picks the first byte offset from the header: "bytes 500-999/1000" gives "500".
    static const QRegularExpression kStart(QStringLiteral("^bytes (\\d+)-"));
    const QRegularExpressionMatch match = kStart.match(QString::fromLatin1(reply.header("content-range")));
    const std::optional<QString> start = match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
    BodyReader body(reply.body, m_timing.stall);
    if (reply.status == 200) {
        // Status 200 carries the whole body, so the bytes on disk are not continued and the file
        // is truncated below.
        have = 0;
    } else if (reply.status == 206 && start != QString::number(have)) {
        // The server resumed at another offset, or named none, and appending would corrupt the
        // file. The body is read to its end, failures there are ignored since the download fails
        // anyway, and the part is removed so that the next try starts at 0.
        try {
            for (;;) {
                const QByteArray discarded = co_await body.next();
                if (discarded.isEmpty())
                    break;
            }
        } catch (...) {
        }
        QFile::remove(partPath);
        throw ApiError(t()->updateNoNetwork(), 0);
    } else if (reply.status != 206) {
        body.abort();
        throw ApiError(t()->serverError(reply.status), 0);
    }

    QFile part(partPath);
    // Append continues after the bytes already there; with nothing to keep, Truncate clears
    // whatever the file holds.
    if (!part.open(have > 0 ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("the update folder refused the download");
    makePrivateFile(partPath);
    qint64 received = have;
    double shown = 0;
    const auto advance = [&](qint64 length) {
        received += length;
        const double share = double(received) / size;
        // Reports steps of about one percent instead of every chunk, since each report emits
        // stateChanged. The last byte is reported even when the step is smaller.
        if (share - shown >= 0.01 || received == size) {
            shown = share;
            _set(UpdatePhase::downloading, {}, shown);
        }
    };
    bool stalled = false;
    try {
        for (;;) {
            const QByteArray chunk = co_await body.next();
            if (chunk.isEmpty())
                break;
            // More than the release's size can never make a sound package.
            if (received + chunk.size() > size)
                throw ApiError(t()->updateBroken(), 0);
            if (part.write(chunk) != chunk.size())
                throw std::runtime_error("the update folder refused the download");
            advance(chunk.size());
        }
    } catch (const Stalled&) {
        // C++ does not allow co_await inside a catch handler, so the flag carries the stall out to
        // the code below.
        stalled = true;
    }
    if (stalled) {
        body.abort();
        // `advance` refers to locals of this coroutine. They stay valid because _ranges finishes
        // only after all its workers have.
        std::function<void(qint64)> onBlock = advance;
        QFile* target = &part;
        co_await _ranges(target, code, received, size, onBlock);
    }
    part.close();
    // Catches a body that ended early as well as a gap left by the range workers. The part file
    // stays on disk, and the next download resumes from its length.
    if (received != size)
        throw ApiError(t()->updateBroken(), 0);
    // QFile::rename does not overwrite, so anything under the final name goes first; a link there
    // is removed itself, not its target.
    QFile::remove(file);
    if (!QFile::rename(partPath, file))
        throw std::runtime_error("the package could not be put in place");
}

QCoro::Task<void> Updater::_ranges(
    QFile* part, qint64 code, qint64 received, qint64 size, std::function<void(qint64)> progress)
{
    auto run = std::make_shared<RangeRun>();
    run->path = apkPath(code);
    run->part = part;
    run->size = size;
    // Both positions start where the stream stopped, so the first block to be written is the one
    // at `received`.
    run->next = received;
    run->written = received;
    run->progress = std::move(progress);
    std::vector<QCoro::Task<void>> workers;
    workers.reserve(kRangeWorkers);
    // QCoro tasks begin running when they are called, so all workers have started before the first
    // one is awaited below.
    for (int i = 0; i < kRangeWorkers; ++i)
        workers.push_back(rangeWorker(run));
    std::exception_ptr failure;
    for (QCoro::Task<void>& worker : workers) {
        try {
            // Every worker is awaited even after one has failed, because the rest still write to
            // the caller's file. The last failure is kept and thrown once all are done.
            co_await worker;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    part->flush();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> Updater::install(bool quiet)
{
    if (!m_state || m_installing)
        co_return;
    m_installing = true;
    // A copy, since m_state can be replaced while the host calls below are awaited.
    const UpdateState state = *m_state;
    const QString file = packagePath(state.code());
    if (!plainFile(file)) {
        // Cleared before the download, because a quiet install at its end would otherwise be
        // turned away by the check at the top.
        m_installing = false;
        co_await download();
        co_return;
    }
    try {
        // Asked again each time, as the permission to install can change between two attempts.
        const QVariantMap info = co_await _refreshInfo();
        if (info.value(QStringLiteral("canInstall")) != QVariant(true) || (quiet && !_canQuiet())) {
            // A quiet attempt that cannot go ahead leaves the state untouched, so the user sees no
            // request for permission they did not start.
            if (!quiet)
                _set(UpdatePhase::permission);
            m_installing = false;
            co_return;
        }
        _set(UpdatePhase::installing);
        const QString notes = state.notes();
        const QVariantMap texts { { QStringLiteral("updated_title"), t()->updateDoneTitle() },
            { QStringLiteral("updated_text"), notes.isEmpty() ? state.name() : notes } };
        const QVariantMap arguments { { QStringLiteral("path"), file },
            { QStringLiteral("sha256"), str(state.release.value(QLatin1String("sha256"))) },
            { QStringLiteral("code"), state.code() }, { QStringLiteral("texts"), texts } };
        const QString method = QStringLiteral("install");
        const QVariant payload = arguments;
        co_await HostChannel::call(kChannel, method, payload);
        // Installing stays set until the host calls back with "failed" or "confirmShown".
    } catch (const PlatformError& error) {
        m_installing = false;
        // The host's message "sha256" is shown as a broken package; its other messages are shown
        // as they are.
        _set(UpdatePhase::error, error.message() == QLatin1String("sha256") ? t()->updateBroken() : error.message());
    } catch (...) {
        m_installing = false;
        _set(UpdatePhase::error, describe(std::current_exception()));
    }
}

bool Updater::_canQuiet() const
{
    const QVariant installer = m_info.value(QStringLiteral("installer"));
    // The host must report silent installs, and the app must have been installed by its own
    // package. The type test matters because two missing values would compare equal.
    return m_info.value(QStringLiteral("silent")) == QVariant(true) && installer.typeId() == QMetaType::QString
        && installer == m_info.value(QStringLiteral("package"));
}

QCoro::Task<void> Updater::_installQuietly()
{
    // Goes ahead only with an empty outbox and automatic updates on. The host details come from
    // the last refresh, and install() tests them again after a new one.
    if (Outbox::instance().size() < 1 && autoUpdate() && _canQuiet() && m_state && m_state->phase == UpdatePhase::ready)
        co_await install(true);
}

void Updater::_cleanup(std::optional<qint64> keep)
{
    const QString dir = folder();
    if (dir.isEmpty())
        return;
    const QString kept = keep ? QStringLiteral("brisko-") + QString::number(*keep) + QStringLiteral(".apk") : QString();
    // Files and links only, the links themselves: nothing is followed and no folder is entered.
    const QFileInfoList entries
        = QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Matching the beginning keeps "brisko-42.apk" and also "brisko-42.apk.part", so an
        // interrupted download can be resumed. Without `keep` no file is spared.
        if (keep && entry.fileName().startsWith(kept))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            continue;
        QFile::remove(entry.filePath());
    }
}

QCoro::Task<QString> Updater::version()
{
    QVariantMap info = m_info;
    // The host is asked only if no earlier call has stored its answer.
    if (info.isEmpty())
        info = co_await _refreshInfo();
    co_return str(info.value(QStringLiteral("name")));
}

void Updater::resetForTesting()
{
    // The single instance lives as long as the process, so a test would otherwise inherit the
    // flags, clock and timing of the one before.
    m_info.clear();
    m_state.reset();
    m_lastCheck.reset();
    m_checking = false;
    m_downloading = false;
    m_installing = false;
    m_quietInstall = false;
    m_timing = {};
    m_clock = {};
    m_channel.reset();
}
