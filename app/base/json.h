#pragma once
// Lenient reading of server JSON. A missing key and null read the same; nothing here throws on the
// shape of a value.
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

// The display text of any value: empty for nothing (undefined, null, an invalid variant), a text as it
// is, numbers and booleans in their usual form. An object so it can be handed around as a function.
struct JsonText {
    QString operator()(const QJsonValue& value) const;
    QString operator()(const QVariant& value) const;
};
inline constexpr JsonText str {};

// The objects of a list, in order; anything that is not a list gives an empty list.
QList<QJsonObject> mapsOf(const QJsonValue& value);

// The value when it is an object, else an empty one. A copy: changing it never touches another
// caller's map.
QJsonObject asMap(const QJsonValue& value);

// The largest magnitude read from a server number: 2^53, beyond which a double no longer holds every
// whole number. No count, amount, level or time the app shows comes near it, and every product of a
// value within it and a unit such as 86400000 still fits in 64 bits as a double.
inline constexpr double kMaxJsonMagnitude = 9007199254740992.0;

// A JSON number within ±kMaxJsonMagnitude; anything else (another type, or a number out of range)
// reads as missing.
std::optional<double> numberOf(const QJsonValue& value);

// How a whole-number field takes a number with a fraction.
enum class Fraction {
    Cut, // truncated toward zero
    Missing, // the field wants an integer: a fraction reads as missing
};

// A JSON number as a whole number, within ±kMaxJsonMagnitude; anything else reads as missing, so a
// server value can never overflow a conversion.
std::optional<qint64> integerOf(const QJsonValue& value, Fraction fraction = Fraction::Cut);
