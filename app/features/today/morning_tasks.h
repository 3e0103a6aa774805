#pragma once
// The candidates for the day's main task: the list tasks that today's brief plans for today, found in
// every day of the brief's window because a task of another day can fall on today in the display zone.
// Also the stored form of the choice, which lives on this device only.
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

struct MorningChoice {
    QString key; // the task's item key
    QString list; // its list id
    QString text;
    bool operator==(const MorningChoice&) const = default;
    // The same task, whatever its text.
    bool sameTask(const MorningChoice& other) const { return list == other.list && key == other.key; }
};

// Where a task sits in its list, which the task row needs to tick it.
struct MorningTaskRef {
    std::optional<QString> due;
    qint64 index = 0;
    bool operator==(const MorningTaskRef&) const = default;
};

struct MorningCandidates {
    // Today's plan is known in full, so a chosen task missing from it is really gone.
    bool complete = false;
    QList<MorningChoice> tasks;
};

// Keyed by list id and item key.
using MorningRefs = QHash<std::pair<QString, QString>, MorningTaskRef>;

// Today's candidates from the brief; none when the data is not of today (`dataAt` in the display zone)
// or the window has no entry for today.
std::optional<MorningCandidates> morningTasks(const QJsonObject& brief, const QDateTime& now,
    const std::optional<QDateTime>& dataAt, MorningRefs* refs = nullptr);
// How many times morningTasks has read a brief's rows on this thread; tests count it.
int morningTaskScans();

// The stored preference: {"day", "list", "key", "text"} in that order, or {"day"} alone without a choice.
QByteArray morningPreference(const QString& day, const std::optional<MorningChoice>& choice);
struct MorningStored {
    std::optional<QString> day;
    std::optional<MorningChoice> choice;
};
// Anything malformed reads as neither a day nor a choice.
MorningStored readMorningPreference(const QVariant& stored);
