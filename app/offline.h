#pragma once
#include "base/one_shot.h"

#include <QtCore/QDateTime>
#include <QtCore/QFuture>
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
    // The same read, started now; a caller that awaits it once it has finished goes on at once.
    static QFuture<std::optional<CacheEntry>> readAhead(QString key);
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

// One turn in the chain of storage steps: it starts when the step asked before it (`before`) has
// ended, whether that succeeded or failed, and its own end (`mine`) lets the next one start.
struct StorageTurn {
    OneShot before;
    OneShot mine;
};
StorageTurn takeStorageTurn();

// Runs a read, change and write of one of our stored files (the outbox, the browser-focus store) as
// one step: after every step asked before it has ended, so no two of them interleave across their
// suspensions and none writes over what another has just changed. The turn is taken when it is
// called, before the caller's first suspension, so steps run in the order they were asked; with
// nothing in flight the action starts at once. Only this process touches our files, so nothing is
// locked between processes. The action is kept alive until it has finished.
template <typename Action> auto withStorageLock(Action action) -> decltype(action())
{
    const StorageTurn turn = takeStorageTurn();
    const FireOnExit done(turn.mine);
    const OneShot::Wait before = turn.before.wait();
    co_await before;
    co_return co_await action();
}
