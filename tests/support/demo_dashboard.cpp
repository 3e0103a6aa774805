/*
 * Supplies the home screen with made-up content: a card array that callers fetch directly, and
 * insights served over GET /api/insights. The cards are the same on each call, while the insights
 * take their dates from the current day. Neither part keeps state, so nothing a client does
 * changes them.
 */
#include "support/demo_dashboard.h"

#include "support/demo_service.h"
#include "support/fixture_server.h"

#include <QtCore/QDate>
#include <QtCore/QJsonObject>

namespace testsupport {

QJsonArray demoDashboardCards()
{
    // Values are display text with grouping and units already in them, while progress is a
    // fraction: 2 of 5 done gives 0.4, and 8 412 of 10 000 steps gives 0.84. A card without
    // progress, such as Sleep, lacks the key altogether.
    return QJsonArray {
        QJsonObject { { "type", "metric" }, { "accent", "teal" }, { "title", "Steps" }, { "value", "8 412" },
            { "subtitle", "Goal 10 000" }, { "progress", 0.84 } },
        QJsonObject { { "type", "metric" }, { "accent", "sky" }, { "title", "Sleep" }, { "value", "7 h 20 min" },
            { "subtitle", "40 min more than last week" } },
        QJsonObject { { "type", "plan" }, { "accent", "amber" }, { "title", "This week" },
            { "rows",
                QJsonArray { QJsonObject { { "left", "Mon" }, { "right", "Gym at 19:00" } },
                    QJsonObject { { "left", "Wed" }, { "right", "Grant report draft" } },
                    QJsonObject { { "left", "Sat" }, { "right", "Hike with Anna" } } } },
            { "items", QJsonArray { "Renew the passport", "Call the landlord" } }, { "progress", 0.4 },
            { "subtitle", "2 of 5 done" } },
        QJsonObject { { "type", "health" }, { "title", "Health" } },
    };
}

void installDemoDashboard(DemoService& demo)
{
    demo.route("GET", QStringLiteral("/api/insights"), [](const Request&) {
        // Read inside the handler, not at install, so a demo left running past midnight still
        // dates the new insight today and the others 3 and 9 days back.
        const QDate today = QDate::currentDate();
        return Reply::json(QJsonObject { { "insights",
            QJsonArray {
                QJsonObject { { "id", "ins-sleep" }, { "date", today.toString(Qt::ISODate) }, { "status", "new" },
                    { "title", "You sleep better after the gym" },
                    { "text",
                        "On days with a **workout** you fell asleep 25 minutes earlier and woke up less often. "
                        "Keeping the evening sessions may be worth it." },
                    { "evidence", "Sleep and workouts of the last 4 weeks" }, { "related", "Goal: run a 10 km" } },
                QJsonObject { { "id", "ins-spend" }, { "date", today.addDays(-3).toString(Qt::ISODate) },
                    { "status", "open" }, { "title", "Takeaway adds up" },
                    { "text", "Food delivery was a third of this month's spending." } },
                QJsonObject { { "id", "ins-water" }, { "date", today.addDays(-9).toString(Qt::ISODate) },
                    { "status", "resolved" }, { "title", "More water" }, { "text", "Done." } },
            } } });
    });
}

} // namespace testsupport
