#pragma once
// The demo's celebrations: a new sleep level and an achievement, their ids holding the date, so the
// card greets the first home load of every day.
#include <QtCore/QDate>
#include <QtCore/QJsonArray>

namespace testsupport {
QJsonArray demoCelebrations(const QDate& today);
} // namespace testsupport
