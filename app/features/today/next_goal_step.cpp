/*
 * Picks one open step from the user's goals and works out its due date. nextGoalStep walks the
 * goals in order and asks _stepDue for a date for each open step, while nextGoalStepDue runs that
 * choice again and finds the step by its text. Both pass the same `now` on, so a caller who wants
 * a matching text and date must give them the same moment.
 */
#include "features/today/next_goal_step.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

namespace {

// Turns a JSON value of whatever type into display text: the number 3.0 reads "3", while null or a
// missing value gives an empty text, which nextGoalStep skips.
QString stepText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().trimmed();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

bool isDone(const QJsonObject& step)
{
    // Only a JSON true counts as done; a missing value, the number 1 or the string "true" leaves
    // the step open.
    return step.value(QStringLiteral("done")).toBool(false);
}

} // namespace

std::optional<QDate> _stepDue(const QJsonObject& step, const QString& text, const QDate& today)
{
    const QString due = step.value(QStringLiteral("due")).toString().trimmed();
    if (!due.isEmpty()) {
        QDate date = QDate::fromString(due, Qt::ISODate);
        if (!date.isValid()) {
            const QDateTime moment = QDateTime::fromString(due, Qt::ISODateWithMs);
            // The date is taken as written, with no move into another zone.
            if (moment.isValid())
                date = moment.date();
        }
        if (date.isValid())
            return date;
    }
    // One or two digits for the day but exactly two for the month, so "5.03" matches and "5.3"
    // does not. Only the first match in the text is looked at; "12.30" has no month 30 and gives
    // no date.
    static const QRegularExpression pattern(QStringLiteral("\\b(\\d{1,2})\\.(\\d{2})\\b"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int day = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // A day past the month's end carries into the next month ("31.02" is early March).
    auto on = [&](int year) { return QDate(year, month, 1).addDays(day - 1); };
    QDate date = on(today.year());
    // Up to 60 days back counts as overdue this year, further back as next year. On 20 December
    // 2025 "05.01" lies 349 days back and becomes 5 January 2026, while "01.12" stays in 2025.
    if (date.daysTo(today) > 60)
        date = on(today.year() + 1);
    return date;
}

QString nextGoalStep(const QJsonObject& growth, const QDateTime& now)
{
    const QDate today = now.date();
    std::optional<QString> fallback;
    std::optional<QString> winner;
    QDate best;
    for (const QJsonValue& goalValue : growth.value(QStringLiteral("goals")).toArray()) {
        const QJsonObject goal = goalValue.toObject();
        const QString status = goal.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("paused") || status == QLatin1String("done"))
            continue;
        for (const QJsonValue& stepValue : goal.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject step = stepValue.toObject();
            if (isDone(step))
                continue;
            const QString text = stepText(step.value(QStringLiteral("text")));
            if (text.isEmpty())
                continue;
            // The first open step with text is kept whether undated, overdue or upcoming, and is
            // used when no step is due from today on.
            if (!fallback)
                fallback = text;
            const std::optional<QDate> due = _stepDue(step, text, today);
            if (!due || *due < today)
                continue;
            // The strict comparison lets the step met first win when two share a due date.
            if (!winner || *due < best) {
                winner = text;
                best = *due;
            }
        }
    }
    if (winner)
        return *winner;
    return fallback.value_or(QString());
}

std::optional<QDate> nextGoalStepDue(const QJsonObject& growth, const QDateTime& now)
{
    // Repeats the whole choice, so the result can also be a past date when the chosen step is the
    // overdue fallback.
    const QString wanted = nextGoalStep(growth, now);
    for (const QJsonValue& goalValue : growth.value(QStringLiteral("goals")).toArray()) {
        for (const QJsonValue& stepValue : goalValue.toObject().value(QStringLiteral("steps")).toArray()) {
            const QJsonObject step = stepValue.toObject();
            if (isDone(step))
                continue;
            const QString text = stepText(step.value(QStringLiteral("text")));
            // Steps are matched by text alone, so the first open step with the wanted text decides
            // the date, and paused goals are searched too.
            if (text == wanted)
                return _stepDue(step, text, now.date());
        }
    }
    return std::nullopt;
}
