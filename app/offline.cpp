#include "offline.h"

#include "base/app_paths.h"
#include "base/clock.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcOffline, "dorvo.offline")

namespace {

QMutex g_stateMutex;
// The offline folder of the support folder it was made in; tests move the support folder.
QString g_offlineFor;
std::optional<QString> g_offline;

QDateTime nowUtc()
{
    return appclock::now().toUTC();
}

// One thread for all file work: writes of one path are applied in the order they were asked and
// never interleave in the shared ".tmp" file, and a read sees every write asked before it.
QThreadPool* storagePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

// The support folder is read where the job is queued: a job that runs after the folder changed
// (another account, a test's home) still lands where it was asked.
QString makeOfflineDir(const QString& support)
{
    QMutexLocker lock(&g_stateMutex);
    if (!g_offline || g_offlineFor != support) {
        g_offlineFor = support;
        const QString dir = support.isEmpty() ? QString() : support + QStringLiteral("/offline");
        if (makePrivateDir(dir)) {
            g_offline = dir;
        } else {
            qCWarning(lcOffline) << "no offline folder; the cache is off for this run";
            g_offline = QString();
        }
    }
    return *g_offline;
}

FileResult writeNow(const QString& path, const QByteArray& bytes, bool flush)
{
    const QString tmpPath = path + QStringLiteral(".tmp");
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return { false, tmp.errorString() };
    // A ".tmp" left by an older run keeps its old mode; narrow it.
    tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (tmp.write(bytes) != bytes.size() || !tmp.flush()) {
        const QString error = tmp.errorString();
        tmp.close();
        QFile::remove(tmpPath);
        return { false, error };
    }
    if (flush && ::fsync(tmp.handle()) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        tmp.close();
        QFile::remove(tmpPath);
        return { false, error };
    }
    tmp.close();
    // rename(2) replaces the target in one step, which QFile::rename does not.
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(tmpPath);
        return { false, error };
    }
    return {};
}

std::optional<CacheEntry> readNow(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue at = root.value(QLatin1String("at"));
    const QJsonValue data = root.value(QLatin1String("data"));
    if (!at.isString() || !data.isObject())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(at.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return CacheEntry { time, data.toObject() };
}

} // namespace

QString DiskCache::fileName(const QString& key)
{
    return QString::fromLatin1(key.toUtf8().toBase64(QByteArray::Base64UrlEncoding)) + QStringLiteral(".json");
}

QCoro::Task<QString> offlineDir()
{
    QFuture<QString> done
        = QtConcurrent::run(storagePool(), [support = appSupportDir()] { return makeOfflineDir(support); });
    const QString dir = co_await done;
    co_return dir;
}

// Reads and writes are one job each, queued at the call: a job that needed a second hop could be
// overtaken by a later call whose first hop finished before it was awaited. The jobs are made
// outside the coroutines: GCC 12 destroyed the captures of a lambda kept in a coroutine frame twice.
static QFuture<std::optional<CacheEntry>> startCacheRead(QString name)
{
    return QtConcurrent::run(
        storagePool(), [name = std::move(name), support = appSupportDir()]() -> std::optional<CacheEntry> {
            const QString dir = makeOfflineDir(support);
            if (dir.isEmpty())
                return std::nullopt;
            return readNow(dir + QLatin1Char('/') + name);
        });
}

// The entry is written out to text in the job too: megabytes of JSON would hold the interface.
static QFuture<FileResult> startCacheWrite(QString name, QJsonObject entry)
{
    return QtConcurrent::run(
        storagePool(), [name = std::move(name), entry = std::move(entry), support = appSupportDir()] {
            const QString dir = makeOfflineDir(support);
            if (dir.isEmpty())
                return FileResult {};
            return writeNow(dir + QLatin1Char('/') + name, QJsonDocument(entry).toJson(QJsonDocument::Compact), false);
        });
}

QCoro::Task<std::optional<CacheEntry>> DiskCache::read(QString key)
{
    const QFuture<std::optional<CacheEntry>> done = readAhead(std::move(key));
    std::optional<CacheEntry> entry = co_await done;
    co_return entry;
}

QFuture<std::optional<CacheEntry>> DiskCache::readAhead(QString key)
{
    return startCacheRead(fileName(key));
}

QCoro::Task<void> DiskCache::write(QString key, QJsonObject data)
{
    const QJsonObject entry {
        { QStringLiteral("at"), nowUtc().toString(Qt::ISODateWithMs) },
        { QStringLiteral("data"), data },
    };
    QFuture<FileResult> done = startCacheWrite(fileName(key), entry);
    const FileResult result = co_await done;
    if (!result.ok)
        qCDebug(lcOffline) << "cache write dropped:" << result.error;
}

StorageTurn takeStorageTurn()
{
    // The end of the last step asked; a fired one when none was ever asked.
    static OneShot last = [] {
        OneShot idle;
        idle.fire();
        return idle;
    }();
    StorageTurn turn { last, OneShot() };
    last = turn.mine;
    return turn;
}

QCoro::Task<FileResult> writeAtomicString(QString path, QString text, bool flush)
{
    // Named: GCC 12 destroys a temporary awaited inside co_await twice.
    const QFuture<FileResult> written = QtConcurrent::run(storagePool(), writeNow, path, text.toUtf8(), flush);
    co_return co_await written;
}
