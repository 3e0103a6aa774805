/*
 * Answers GET with a fixed list of two active protocols and POST with a sentence chosen by the
 * pressed button's act, both through DemoService::route, so a caller without a live session gets
 * 401 instead. No state is held: after "done" the next GET lists the same two again.
 */
#include "support/demo_protocol.h"

#include "support/demo_service.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

namespace testsupport {

namespace {

QJsonObject button(const char* label, const char* act)
{
    return { { "label", label }, { "act", act } };
}

} // namespace

void installDemoProtocol(DemoService& demo)
{
    demo.route("GET", QStringLiteral("/api/protocol"), [](const Request&) {
        const QJsonArray active {
            QJsonObject { { "name", "morning_water" }, { "text", "A glass of water before coffee — done?" },
                { "buttons",
                    QJsonArray { button("Done", "done"), button("Later", "later"), button("Skip today", "skip") } } },
            QJsonObject { { "name", "wake_check" },
                { "text", "Show me your morning: a photo of the kitchen or a cup." },
                { "buttons", QJsonArray { button("Take a photo", "photo"), button("I'm up", "up") } } },
        };
        return Reply::json(QJsonObject { { "active", active } });
    });
    demo.route("POST", QStringLiteral("/api/protocol"), [](const Request& request) {
        const QString act = request.json().value("act").toString();
        // Just "done" and "later" have a sentence of their own; "skip", "photo", "up" and a
        // missing or non-string act, which reads as an empty string, fall through to the last one.
        const QString reply = act == u"done" ? QStringLiteral("Nice, noted.")
            : act == u"later"                ? QStringLiteral("Okay, I'll ask again in an hour.")
                                             : QStringLiteral("Got it.");
        return Reply::json(QJsonObject { { "reply", reply } });
    });
}

} // namespace testsupport
