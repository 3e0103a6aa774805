/*
 * Answers GET /api/usage by taking the current time once per request, asking demoLimits() for the
 * windows at that time and turning their absolute reset times into minutes left, next to a fixed
 * hint.
 */
#include "support/demo_chat_actions.h"

#include "support/demo_service.h"
#include "support/demo_usage.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

#include <cmath>

namespace testsupport {

void installDemoChatActions(DemoService& demo)
{
    demo.route("GET", QStringLiteral("/api/usage"), [](const Request&) {
        const QDateTime now = QDateTime::currentDateTime();
        const QJsonObject windows = demoLimits(now);
        const auto window = [&](const char* name) {
            const QJsonObject w = windows.value(QLatin1String(name)).toObject();
            // resets_at counts in epoch seconds: a reset 5400 s ahead gives 90 minutes, one
            // already past a negative number.
            const double minutes = (w.value("resets_at").toDouble() - double(now.toSecsSinceEpoch())) / 60;
            return QJsonObject { { "used_percent", w.value("used") },
                { "resets_in_minutes", qint64(std::lround(minutes)) } };
        };
        const QJsonObject limits { { "primary", window("five") }, { "secondary", window("week") } };
        return Reply::json(QJsonObject {
            { "limits", limits }, { "hint", QJsonObject { { "code", "week_low" }, { "model", "demo-fast" } } } });
    });
}

} // namespace testsupport
