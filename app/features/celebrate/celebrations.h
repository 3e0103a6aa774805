#pragma once
// The greeting for new achievements, levels, chapters and returns: at most one card a day, at most
// three items on it, never an item the local history ("celebrated.json") already holds.
#include "ui/icons.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <qcoro/qcorotask.h>

class QWidget;

class Celebrations {
public:
    // Decides and, when there is something new today, shows the card over the context's window and
    // waits until it closes. Returns at once while another call is deciding or showing; a failed write
    // of the history ends the attempt without a card and reaches the caller.
    static QCoro::Task<void> play(QWidget* context, QList<QJsonObject> items);
    // The map items of a "celebrations" value.
    static QList<QJsonObject> itemsOf(const QJsonValue& list);

    // The line of one item in the persona's language.
    static QString phrase(const QJsonObject& item);
    // The card's colour, from its first item.
    static QColor color(const QWidget* context, const QJsonObject& item);
    // The badge icon of an item without an emoji.
    static AppIcon icon(const QJsonObject& item);

    // The history file in the application-support folder; empty when that folder is missing.
    static QString file();
    // The history, oldest first; anything unreadable is an empty history.
    static QStringList shown();
    // Whether a celebration is being decided or shown now.
    static bool busy();
    // "day:" and the local date of today.
    static QString dayMarker();

    static constexpr int kKept = 200;
    static constexpr int kPerCard = 3;
};
