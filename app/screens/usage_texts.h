#pragma once
// The small texts of AI usage that the limit card and the statistics page share: the label of a kind
// of work, a window's forecast, the reset moment and numbers in the persona's language.
#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

// "conversation", "writes first", "night", "sync", "Telegram", "improvements"; any other kind
// "background".
QString usageKindLabel(const QString& kind);

// A moment in seconds since the epoch in local time: "HH:mm" when it is less than 20 whole hours after
// `now` (or past), else "EEE HH:mm".
QString usageResetText(double seconds, const QDateTime& now);

// The forecast line of a window of the statistics: when it runs out at this pace, else how much it
// will have used by the reset; none without a window, a numeric "used" or either forecast.
std::optional<QString> usageForecast(const QJsonValue& window, const QDateTime& now);

// A number in the decimal pattern of the persona's language, rounded half away from zero to
// `decimals` places, all of them shown ("23,7", "12,0", "88").
QString usageNumber(double value, int decimals);
