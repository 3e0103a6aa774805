/*
 * Builds the money data of the home reply as fixed amounts with due dates counted from `today`.
 */
#include "support/demo_tiles.h"

#include <QtCore/QJsonArray>

namespace testsupport {

QJsonObject demoHomeFinance(const QDate& today)
{
    // Negative numbers lie in the past: the gym was due three days ago. Of the payments, the phone
    // plan has no `status` and the gym no `amount`, so a reader must cope with either key missing.
    const auto day = [&today](int days) { return today.addDays(days).toString(Qt::ISODate); };
    return QJsonObject {
        { "obligations",
            QJsonArray {
                QJsonObject { { "id", "o-rent" }, { "title", "Rent" }, { "due", day(1) }, { "status", "open" },
                    { "amount", 45000 } },
                QJsonObject { { "id", "o-phone" }, { "title", "Phone plan" }, { "due", day(9) }, { "amount", 650 } },
                QJsonObject { { "id", "o-gym" }, { "title", "Gym" }, { "due", day(-3) }, { "status", "paid" } },
            } },
        { "planned_purchases",
            QJsonArray { QJsonObject { { "title", "Bicycle" }, { "status", "planned" }, { "price", 45000 } } } },
    };
}

} // namespace testsupport
