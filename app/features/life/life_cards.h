#pragma once
// The views of the improvements page. Each is built from one object of the life document and the
// page's state (week decision open, a write running) and keeps nothing: the page makes them anew.
#include "ui/surfaces.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTime>
#include <qcoro/qcorotask.h>

#include <functional>

class QPushButton;
class StyledText;
class TextLink;
class DayChip;

// A life sphere's icon and name in its colour; an unknown or missing key shows the fallback category.
class SphereChip : public QWidget {
    Q_OBJECT
public:
    explicit SphereChip(const QJsonValue& sphere, QWidget* parent = nullptr);
    StyledText* label() const { return m_label; }

private:
    StyledText* m_label;
};

// One open suggestion: what showed, what to try, what may change, and the answers.
class SuggestionCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        QJsonObject suggestion;
        bool weekOpen = false;
        bool enabled = true;
        std::function<void(const QString& action)> onAnswer = {};
        std::function<void()> onReword = {};
    };
    explicit SuggestionCard(Args args, QWidget* parent = nullptr);
};

// A suggestion being tried, with the way to stop it.
class TryingCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        QJsonObject trial;
        bool enabled = true;
        std::function<void()> onStop = {};
    };
    explicit TryingCard(Args args, QWidget* parent = nullptr);
};

// One answered suggestion: sphere icon, title, what became of it and when.
class HistoryRow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryRow(const QJsonObject& entry, QWidget* parent = nullptr);
    // "Not now", "Don't suggest" or "Tried", then " · 5 Mar" when "at" reads as a date-time.
    static QString statusText(const QJsonObject& entry);
};

// The days and time of the assistant's scheduled reviews. A change hands the page the body to send.
class ScheduleCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        QJsonObject schedule;
        bool enabled = true;
        std::function<void(const QJsonObject& body)> onChange = {};
    };
    explicit ScheduleCard(Args args, QWidget* parent = nullptr);

    // The weekday of index 0 (Monday) to 6 in a date pattern of the persona's language.
    static QString dayName(int index, const QString& pattern);
    // The whole numbers 0 to 6 of "days", ascending; Sunday alone when "days" is not a list.
    static QList<int> days(const QJsonObject& schedule);
    // "time" when it is a text with something in it, else "19:45".
    static QString time(const QJsonObject& schedule);
    // Where the picker opens for a time text: the number before the first ":" and the one after the
    // last, 19 and 45 for either that is no hour or minute.
    static QTime pickerStart(const QString& time);

    QList<DayChip*> chips() const { return m_chips; }
    // Null when no day is chosen.
    QPushButton* timeButton() const { return m_time; }

private:
    QCoro::Task<void> pickTime();

    Args m_args;
    QList<DayChip*> m_chips;
    QPushButton* m_time = nullptr;
};
