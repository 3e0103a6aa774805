#pragma once
// Helpers of the week data shared by the screens that show weeks.
#include <QtCore/QJsonObject>
#include <QtCore/QString>

// The date range of any record with "from" and "to": "3–9 March" within one month number, else
// "31 March – 6 April"; empty when either does not parse.
QString weekRange(const QJsonObject& record);
