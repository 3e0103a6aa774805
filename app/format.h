#pragma once
// Lenient reading of server JSON and the small formatters every screen uses. A missing key and null
// read the same; nothing here throws on the shape of a value.
#include "l10n/l10n.h"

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

// Minutes as "45 min", "2 h" or "2 h 5 min" in the persona's language.
QString fmtMinutes(qint64 minutes);

// A rounded rouble amount grouped by threes ("1 234 567 ₽"); nothing, or a value that is not a
// number, as "—".
QString fmtMoney(double amount);
QString fmtMoney(std::optional<double> amount);
QString fmtMoney(const QJsonValue& amount);
