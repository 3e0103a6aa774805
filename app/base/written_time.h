#pragma once
// Reading the server's date and date-time texts the way they are written.
#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>

#include <optional>

// A date or date-time text as it reads: a time with a zone designator in UTC, any other as written; a
// plain date is its midnight. Anything else reads as missing.
std::optional<QDateTime> parsedAsWritten(const QJsonValue& value);
