/*
 * Builds three task lists whose due days are counted from the given date, so the same tasks are
 * overdue, due or upcoming whenever the demo runs. Nothing is stored here: each call returns a
 * fresh set.
 */
#include "support/demo_lists.h"

#include <QtCore/QJsonObject>

namespace testsupport {

namespace {

QJsonObject task(const QString& text, const QDate& due = {}, bool done = false)
{
    // A default QDate is invalid and becomes an empty "due", so the key is there for every task.
    return { { "text", text }, { "due", due.isValid() ? due.toString(Qt::ISODate) : QString() }, { "done", done } };
}

} // namespace

// Tasks have no id of their own, and demo_home.h names them as "list/index". A task put in the
// middle of a list therefore shifts the names of those after it.
QJsonArray demoTaskLists(const QDate& today)
{
    return {
        QJsonObject { { "id", "important" }, { "title", "Important" },
            { "items",
                QJsonArray { task(QStringLiteral("Send the signed contract to Anna"), today),
                    task(QStringLiteral("Renew the passport"), today.addDays(-2)),
                    task(QStringLiteral("Pay the car insurance"), today.addDays(-4), true),
                    task(QStringLiteral("Plan the summer holiday")) } } },
        QJsonObject { { "id", "shopping" }, { "title", "Shopping" }, { "emoji", QStringLiteral("🛒") },
            { "items",
                QJsonArray { task(QStringLiteral("Oat milk")), task(QStringLiteral("Coffee beans")),
                    task(QStringLiteral("Birthday card for Leo"), today.addDays(2)),
                    task(QStringLiteral("Batteries"), {}, true) } } },
        QJsonObject { { "id", "work" }, { "title", "Work" }, { "emoji", QStringLiteral("💼") },
            { "items",
                QJsonArray { task(QStringLiteral("Draft the quarterly report"), today.addDays(3)),
                    task(QStringLiteral("Review Marco's pull request"), today.addDays(6)),
                    task(QStringLiteral("Prepare the board slides"), today.addDays(7)),
                    task(QStringLiteral("Update the roadmap"), today.addDays(-2)),
                    task(QStringLiteral("Book the team offsite venue"), {}, true) } } },
    };
}

} // namespace testsupport
