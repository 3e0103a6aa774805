#pragma once
// The card of one day's brief: the assistant's sentence and the sections (things to take along, the
// day's timeline, the tasks). A pure view of the brief it is given; it fetches nothing.
#include "ui/surfaces.h"

#include <QtCore/QJsonObject>

#include <functional>
#include <optional>

class DayBrief : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QJsonObject brief;
        // Told when a task was ticked, unticked or found changed; its presence makes task rows tickable.
        std::function<void()> onChanged = {};
        // At most 3 rows a section, no sentence, no row notes.
        bool compact = false;
    };
    explicit DayBrief(Args args, QWidget* parent = nullptr);

    // Whether the brief has a section map or a sentence.
    static bool hasContent(const QJsonObject& brief);

    // The row of one "tasks" item: a tickable list task when it is one and `onChanged` is given, else a
    // plain row.
    static QWidget* taskRow(const QJsonObject& item, std::function<void()> onChanged);
    // The label of a task item: the decision form and the due time.
    static QString taskLabel(const QJsonObject& item);
    // What keeps a task row the same row across redraws: the same task under the same label.
    static QString taskIdentity(const QJsonObject& item);
    // List id and index of a list task's "ref" ("<list>/<index>"); none when it is not one.
    static std::optional<std::pair<QString, qint64>> listRef(const QString& ref);

    // The secondary line of a schedule row: zone time, arrival and travel time; empty for none.
    static QString calendarSourceText(const QJsonObject& row, bool zoneTime);
    // That line as a muted label, or null when it is empty.
    static QWidget* calendarSource(const QJsonObject& row, bool zoneTime);
    // Whether a timed row runs past midnight: by its dates when both are given, else by its times.
    static bool crossesMidnight(const QJsonObject& row);

private:
    QWidget* section(const QJsonObject& section);
    QWidget* timeRow(const QJsonObject& row);

    Args m_args;
};
