#pragma once
// Today's journal blocks for the Time tab, ordered from their times alone. A day may hold tens of
// thousands of blocks while a screen shows a few dozen: each block's start and end are read once, and
// only the rows that get built are copied and moved into the display zone.
#include <QtCore/QDate>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>

#include <optional>

struct TodayBlock {
    QJsonObject block; // as the server sent it
    QJsonValue dayDate; // the "date" of the journal day that holds it
    std::optional<qint64> start; // ms since the epoch
    std::optional<qint64> end;
    bool carried = false; // begun before the day
};

// Every block of the journal days that overlaps `day` in the display zone, in start order (blocks
// without a start last, as listed); the same blocks and order as projectJournalDay gives.
QList<TodayBlock> todayBlockTimes(const QList<QJsonObject>& days, const QList<QJsonObject>& adjacent, const QDate& day);

// The block as its row shows it: dated, moved into the display zone and marked when carried, as
// projectJournalDay gives it.
QJsonObject shownBlock(const TodayBlock& block);
