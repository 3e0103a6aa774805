#pragma once
// The demo's money part of the home reply, which the money tile reads: payments to make and a planned
// purchase.
#include <QtCore/QDate>
#include <QtCore/QJsonObject>

namespace testsupport {
QJsonObject demoHomeFinance(const QDate& today);
} // namespace testsupport
