#pragma once
// Small texts of AI usage: the chat's model line and model sheet, the limit card and the statistics
// page (the label of a kind of work, a window's forecast, the reset moment, numbers in the persona's
// language).
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <optional>
#include <utility>

QString modelName(const QString& id);
// The text of a usage hint {"code", "model"}; any code but the three known ones reads as limit reached.
QString limitsHintText(const QJsonObject& hint);
// The whole percent left of a "used_percent" value, clamped to 0..100, halves away from zero; none
// when it is not a number.
std::optional<int> percentLeft(const QJsonValue& used);
// A server label "Title — description" split at its first " — "; the description is empty without one.
std::pair<QString, QString> splitLabel(const QString& label);

QString usageKindLabel(const QString& kind);
// The group a kind of work counts under on the limit card: every night job ("mech_…", "growth",
// "memory", "night") as "night", the other known kinds as themselves, anything else as "service".
QString usageGroup(const QString& kind);
// A token count in thousands for `limitsTokens`, whose texts carry the thousands word themselves: one
// decimal below 10, whole from 10, in the language's decimal pattern ("2.4", "15").
QString usageThousands(double tokens);

// A moment in seconds since the epoch in local time: "HH:mm" when it is less than 20 whole hours after
// `now` (or past), else "EEE HH:mm".
QString usageResetText(double seconds, const QDateTime& now);

// The forecast line of a window of the statistics: when it runs out at this pace, else how much it
// will have used by the reset; none without a window, a numeric "used" or either forecast.
std::optional<QString> usageForecast(const QJsonValue& window, const QDateTime& now);

// A number in the decimal pattern of the persona's language, rounded half away from zero to
// `decimals` places, all of them shown ("23,7", "12,0", "88").
QString usageNumber(double value, int decimals);
