#pragma once
// Levels by id, and the small file that remembers the levels the user saw last time the progress page
// was shown, so the next visit can tell what rose.
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// Levels by id in the order they were first set; setting an id again keeps its place.
class LevelMap {
public:
    void set(const QString& id, qint64 level);
    std::optional<qint64> value(const QString& id) const;
    bool contains(const QString& id) const { return m_values.contains(id); }
    const QStringList& ids() const { return m_ids; }
    bool isEmpty() const { return m_ids.isEmpty(); }
    QJsonObject toJson() const;
    bool operator==(const LevelMap& other) const { return m_values == other.m_values; }

private:
    QStringList m_ids;
    QHash<QString, qint64> m_values;
};

// A level: missing, null or a number out of range gives 1, a number its integer (`integerOf`);
// anything else throws `std::invalid_argument`.
qint64 strictLevel(const QJsonValue& value);
// A level for drawing: anything but a number gives 1.
qint64 levelOr1(const QJsonValue& value);

class Seen {
public:
    // Empty when there is no application-support folder.
    static QString file();
    // The map in the file; none when it is missing, unreadable, not an object or holds a non-number.
    static QCoro::Task<std::optional<LevelMap>> read();
    // Replaces the file (owner-only) in the background; writes keep the order they were started in and
    // failures are dropped.
    static void write(const LevelMap& levels);
    // Decodes the file's bytes the way `read` does.
    static std::optional<LevelMap> decode(const QByteArray& bytes);
    // Completes when every write started so far has finished (for tests and the benchmark).
    static void waitForWrites();
};
