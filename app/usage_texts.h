#pragma once
// Small texts of AI usage shared by the chat's model line and model sheet.
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

// The model's short name: the part after its last "-", first letter upper-cased; the id unchanged
// when that part is empty.
QString modelName(const QString& id);
// The text of a usage hint {"code", "model"}; any code but the three known ones reads as limit reached.
QString limitsHintText(const QJsonObject& hint);
// The whole percent left of a "used_percent" value, clamped to 0..100, halves away from zero; none
// when it is not a number.
std::optional<int> percentLeft(const QJsonValue& used);
// A server label "Title — description" split at its first " — "; the description is empty without one.
std::pair<QString, QString> splitLabel(const QString& label);
