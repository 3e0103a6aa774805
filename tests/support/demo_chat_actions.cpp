#include "support/demo_chat_actions.h"

#include "support/demo_service.h"

#include <QtCore/QJsonObject>

namespace testsupport {

void installDemoChatActions(DemoService& demo)
{
    demo.route("GET", QStringLiteral("/api/usage"), [](const Request&) {
        const QJsonObject limits {
            { "primary", QJsonObject { { "used_percent", 37.5 }, { "resets_in_minutes", 140 } } },
            { "secondary", QJsonObject { { "used_percent", 81 }, { "resets_in_minutes", 3 * 24 * 60 } } },
        };
        return Reply::json(QJsonObject {
            { "limits", limits }, { "hint", QJsonObject { { "code", "week_low" }, { "model", "demo-fast" } } } });
    });
}

} // namespace testsupport
