#pragma once
// The next step of the user's goals, for the goals tile.
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

// The trimmed text of the next open step: the earliest due from today on, else the first reached.
QString nextGoalStep(const QJsonObject& growth, const QDateTime& now = QDateTime::currentDateTime());
// The due date of the step `nextGoalStep` picks, looked up in every goal.
std::optional<QDate> nextGoalStepDue(const QJsonObject& growth, const QDateTime& now);
// A step's "due", else a "dd.MM" in its text, in today's year or the next when long past.
std::optional<QDate> _stepDue(const QJsonObject& step, const QString& text, const QDate& today);
