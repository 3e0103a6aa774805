#pragma once
// Lenient reading of server JSON. A missing key and null read the same; nothing here throws on the
// shape of a value.
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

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
