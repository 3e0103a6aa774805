#pragma once
// The demo account's task lists around today: important ones due now and overdue, a shopping list and a
// work list with tasks later in the week and beyond it.
#include <QtCore/QDate>
#include <QtCore/QJsonArray>

namespace testsupport {
// Lists as GET "/api/lists" shows them, without item keys: "id", "title", "emoji" and "items" of
// "text", "due" ("" for none) and "done".
QJsonArray demoTaskLists(const QDate& today);
} // namespace testsupport
