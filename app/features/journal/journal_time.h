#pragma once
// The journal's clock times and how a day's minutes are counted per category. Pure functions over the
// server's blocks, safe on any thread: the time screen counts every loaded day on the thread pool.
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <utility>

// The blocks a day's summary counts: focus blocks first, then the facts, or every other block when the
// day holds no fact. The input is left as it is.
QList<QJsonObject> journalBlocksForSummary(const QList<QJsonObject>& blocks);

// A day's minutes per category, in the order of the first minute each category holds.
using DayMinutes = QList<std::pair<QString, int>>;

// The minutes of `category` in a day's count; 0 when it has none.
int minutesOf(const DayMinutes& minutes, QStringView category);

// Counts one day's 1440 minutes: its own blocks up to midnight, then what the previous day's blocks
// ran past midnight; the first block to claim a minute keeps it. A "category" that is present but not a
// text means the reply is malformed: it throws an `ApiError`, which the screen's load reports.
DayMinutes journalMinutes(const QList<QJsonObject>& blocks, const QList<QJsonObject>& previous);

// Every day's count keyed by its date, each day with what the next one in the list (the day before)
// ran past midnight; of two days of one date the later in the list stands. None when a category is
// malformed. Throws nothing and reads no localised text, so it runs on any thread.
std::optional<QHash<QString, DayMinutes>> journalDayMinutes(const QList<QJsonObject>& days);
