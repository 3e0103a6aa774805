#pragma once
// The small formatters every screen uses, beside the lenient JSON reading of base/json.h.
#include "base/json.h"
#include "l10n/l10n.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

// Minutes as "45 min", "2 h" or "2 h 5 min" in the persona's language.
QString fmtMinutes(qint64 minutes);

// A rounded rouble amount grouped by threes ("1 234 567 ₽"); nothing, or a value that is not a
// number, as "—".
QString fmtMoney(double amount);
QString fmtMoney(std::optional<double> amount);
QString fmtMoney(const QJsonValue& amount);
