#pragma once
// The order of an object's keys as the JSON text writes them. A parsed QJsonObject keeps its keys
// sorted, so a view that must list entries in the server's order reads it from the reply's text.
#include <QtCore/QByteArray>
#include <QtCore/QStringList>

// The keys of the object found at `path` in the JSON text, in the order written, each once. A step of
// the path names a key of an object, or the index of an item when it meets a list. Empty when the text
// does not hold an object there.
QStringList jsonKeysInOrder(const QByteArray& json, const QStringList& path = {});

// `keys` (all present in `order` or not) ordered as `order` lists them; keys it does not list follow
// in their own order.
QStringList inOrderOf(const QStringList& keys, const QStringList& order);
