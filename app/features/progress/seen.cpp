/*
 * Holds levels by id and keeps them in a small JSON file. File reads and writes share one
 * background thread, so they happen in the order they were started, while encoding and decoding
 * stay outside that thread. Decoding is all or nothing, and failures come back as an empty
 * optional rather than an exception.
 */
#include "features/progress/seen.h"

#include "base/app_paths.h"
#include "base/json.h"
#include "base/state_file.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QThreadPool>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// One thread, so a later write never lands before an earlier one.
QThreadPool* seenPool()
{
    static QThreadPool* pool = [] {
        // Never deleted, so no destructor has to wait for the thread at exit; `waitForWrites` is
        // the way to wait.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

void writeNow(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Created owner-only; an older file is narrowed before anything is written into it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    makePrivateFile(path);
    f.write(bytes);
}

} // namespace

void LevelMap::set(const QString& id, qint64 level)
{
    // Only a new id joins the list, which keeps the list free of duplicates and in step with the
    // hash.
    if (!m_values.contains(id))
        m_ids.append(id);
    m_values.insert(id, level);
}

std::optional<qint64> LevelMap::value(const QString& id) const
{
    const auto it = m_values.constFind(id);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QJsonObject LevelMap::toJson() const
{
    QJsonObject out;
    // `QJsonObject` sorts its keys, so the first-set order is not stored: a map read back lists
    // its ids in key order.
    for (const QString& id : m_ids)
        out.insert(id, double(m_values.value(id)));
    return out;
}

qint64 strictLevel(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return 1;
    if (value.isDouble())
        return integerOf(value).value_or(1);
    throw std::invalid_argument("level is not a number");
}

qint64 levelOr1(const QJsonValue& value)
{
    return integerOf(value).value_or(1);
}

QString Seen::file()
{
    const QString dir = appSupportDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/progress_seen.json");
}

std::optional<LevelMap> Seen::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    LevelMap out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<qint64> level = integerOf(it.value());
        // One bad value rejects the whole file, whereas an empty object is valid and gives an
        // empty map.
        if (!level)
            return std::nullopt;
        out.set(it.key(), *level);
    }
    return out;
}

QCoro::Task<std::optional<LevelMap>> Seen::read()
{
    const QString path = file();
    if (path.isEmpty())
        co_return std::nullopt;
    // Queued behind the writes already started, so a read sees their outcome and not a
    // half-written file.
    QFuture<std::optional<QByteArray>> done
        = QtConcurrent::run(seenPool(), [path]() -> std::optional<QByteArray> { return readStateFile(path); });
    const std::optional<QByteArray> bytes = co_await done;
    if (!bytes)
        co_return std::nullopt;
    co_return decode(*bytes);
}

void Seen::write(const LevelMap& levels)
{
    const QString path = file();
    if (path.isEmpty())
        return;
    // Encoded before the hand-over, so the thread works on its own bytes and later changes to the
    // map cannot reach them.
    const QByteArray bytes = QJsonDocument(levels.toJson()).toJson(QJsonDocument::Compact);
    // Nobody waits: the page goes on drawing while the file is written.
    QFuture<void> pending = QtConcurrent::run(seenPool(), writeNow, path, bytes);
    Q_UNUSED(pending);
}

void Seen::waitForWrites()
{
    seenPool()->waitForDone();
}
