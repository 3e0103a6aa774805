#pragma once
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// One cached reply: when it was written and what the server said.
struct CacheEntry {
    QDateTime at;
    QJsonObject data;
};

// The outcome of a file write; `error` holds the file system's complaint when it failed.
struct [[nodiscard]] FileResult {
    bool ok = true;
    QString error;
};

// The last reply of every cached read, one file per key in the offline folder, so screens have
// something to show while the service is unreachable.
class DiskCache {
public:
    // None for a missing, unreadable or malformed entry; never fails.
    static QCoro::Task<std::optional<CacheEntry>> read(QString key);
    // Replaces the key's entry with `data` stamped with the current time; failures are dropped.
    static QCoro::Task<void> write(QString key, QJsonObject data);

    // The key's file name inside the offline folder: base64url of its UTF-8 (padded) plus ".json".
    // That alphabet has no "/" or ".", so no key leaves the folder.
    static QString fileName(const QString& key);
};

// The "offline" folder inside the application-support folder, made once per process; an empty text
// when it could not be made, and then for the rest of the run.
QCoro::Task<QString> offlineDir();

// Writes `text` (UTF-8) to `path` + ".tmp" and renames it over `path`, so a reader sees the old or
// the new content, never half of it. With `flush` the data reaches the disk before the rename.
// Every file write of the app runs on one storage thread in the order asked, so two writes of one
// path never share the ".tmp" file at once and the last one asked wins.
QCoro::Task<FileResult> writeAtomicString(QString path, QString text, bool flush = false);

// Marks a read, change and write of a shared file. Only this process touches our files, so it runs
// the action at once; the action is kept alive until it has finished.
template <typename Action> auto withStorageLock(Action action) -> decltype(action())
{
    co_return co_await action();
}
