/*
 * Builds two fixed celebrations whose ids end in the ISO date, so repeated calls on one day give
 * the same ids.
 */
#include "support/demo_celebrations.h"

#include <QtCore/QJsonObject>

namespace testsupport {

QJsonArray demoCelebrations(const QDate& today)
{
    const QString day = today.toString(Qt::ISODate);
    return QJsonArray {
        QJsonObject { { "id", "level-sleep-" + day }, { "kind", "level" }, { "sphere", "sleep" }, { "level", "4" } },
        QJsonObject { { "id", "achievement-early-bird-" + day }, { "kind", "achievement" }, { "title", "Early bird" } },
    };
}

} // namespace testsupport
