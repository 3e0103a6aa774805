#pragma once
// The week decision data as the app reads it: the small rules that interpret a `WeekOverview`, and the
// one notifier through which every screen hears of a new answer. "Today" here is the device's own date,
// never the display zone: the week is the user's local calendar week.
#include "features/journal/week.h"

#include <QtCore/QDate>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>

#include <optional>

// The device's local date; tests hold it with TimeWeeks::setTodayForTesting.
QDate weekToday();

// A date text (a full date-time also parses); invalid when it does not parse.
QDate weekDate(const QJsonValue& value);

// The title of the change chosen in a decision: the own text for "custom" (the empty text included),
// the matching option's title, or none (no choice, a skip, or an option that is gone).
std::optional<QString> chosenTitle(const QJsonObject& decision);

// Over from the day after its last day; a "to" that does not parse never ends.
bool weekIsOver(const QJsonObject& decision);

// Whether last week's change waits to be told about: titled, no reflection yet, and asked on its last
// day and the two after it.
bool weekAsksHow(const QJsonObject& lastWeek);

// Whether the home screen has to ask about the week.
bool weekNeedsAnswer(const QJsonObject& overview);

// The latest successful week write, for every screen that shows the week. None at start, never reset.
class WeekAnswered : public QObject {
    Q_OBJECT
public:
    static WeekAnswered& instance();
    const std::optional<QJsonObject>& value() const { return m_value; }
    void set(const QJsonObject& week);
    // Tests start from none again.
    void resetForTesting() { m_value.reset(); }

Q_SIGNALS:
    void changed(const QJsonObject& week);

private:
    WeekAnswered() = default;
    std::optional<QJsonObject> m_value;
};

inline WeekAnswered& weekAnswered()
{
    return WeekAnswered::instance();
}
