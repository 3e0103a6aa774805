/*
 * Serves a list of prepared messages and applies send, drop and edit to it. Both routes share one
 * Drafts object through a captured shared_ptr. A post goes through act(), which checks the id,
 * then the revision, then the action, and on success answers with the whole remaining list. After
 * a 200 reply the list and the edit counter are stored under "drafts", and the next install loads
 * them over the built-in three.
 */
#include "support/demo_drafts.h"

#include "support/demo_service.h"
#include "support/demo_texts.h"

#include <QtCore/QJsonArray>

#include <memory>

namespace testsupport {

namespace {

struct Drafts {
    QJsonArray list;
    // Numbers the new revisions. It is stored with the list, since a counter restarting at 0 could
    // hand out "edit-1" twice and let an outdated client pass the revision check.
    int edits = 0;

    Drafts()
    {
        // Revisions come in every shape the server may use; the client sends each back as it came.
        list = {
            QJsonObject { { "id", "d-1" }, { "revision", 3 }, { "label", "Anna (Telegram)" },
                { "text",
                    "Hi Anna! Lunch on Thursday still works for me — 13:00 at the usual place? I'll bring the "
                    "printed plan for the garden so we can go through it together." } },
            QJsonObject { { "id", "d-2" }, { "revision", "r-7f2" }, { "label", "Marco (mail)" },
                { "text",
                    "Hello Marco, here is the quarterly report as promised. The numbers for March are still "
                    "preliminary; I marked them in yellow. Let me know if anything looks off." },
                { "file", "Quarterly report Q1.pdf" }, { "file_size", 1572864 } },
            QJsonObject { { "id", "d-3" }, { "revision", QJsonObject { { "v", 1 }, { "at", "2026-05-04T08:00Z" } } },
                { "label", "Landlord" },
                { "text", "Good morning, the kitchen tap is dripping again. Could someone come by this week?" } },
        };
    }

    qsizetype find(const QString& id) const
    {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list.at(i).toObject().value("id").toString() == id)
                return i;
        return -1;
    }

    Reply answer(const QString& result) const
    {
        return Reply::json(QJsonObject { { "result", result }, { "drafts", list } });
    }

    Reply act(const DemoService& demo, const QJsonObject& body)
    {
        const qsizetype at = find(body.value("id").toString());
        if (at < 0)
            return Reply::json(QJsonObject { { "error", "draft_not_found" } }, 404);
        QJsonObject draft = list.at(at).toObject();
        // Compares JSON values with their type, so the number 3 does not match the string "3", and
        // an object matches by content. A missing revision fails too, and the draft stays
        // untouched.
        if (body.value("revision") != draft.value("revision"))
            return Reply::json(QJsonObject { { "error", "draft_changed" } }, 409);
        const QString action = body.value("action").toString();
        const QString to = draft.value("label").toString();
        if (action == u"send") {
            list.removeAt(at);
            return answer(demoText(demo, "draft_sent").arg(to));
        }
        if (action == u"drop") {
            list.removeAt(at);
            return answer(demoText(demo, "draft_dropped").arg(to));
        }
        // An edit needs a text string, though an empty one will do; a post that fails here has
        // changed nothing yet.
        if (action != u"edit" || !body.value("text").isString())
            return Reply::json(QJsonObject { { "error", "bad_request" } }, 400);
        draft["text"] = body.value("text");
        if (body.value("drop_file").toBool()) {
            draft.remove("file");
            draft.remove("file_size");
        }
        // Outdates copies read before this edit: d-1 goes from 3 to "edit-1", and a second post
        // with 3 gets 409.
        draft["revision"] = QStringLiteral("edit-%1").arg(++edits);
        list[at] = draft;
        return answer(demoText(demo, "draft_edited").arg(to));
    }
};

} // namespace

void installDemoDrafts(DemoService& demo)
{
    auto drafts = std::make_shared<Drafts>();
    // Sent, dropped and edited drafts stay so across restarts of the demo.
    if (const QJsonObject kept = demo.kept(QStringLiteral("drafts")).toObject(); !kept.isEmpty()) {
        // Once all drafts are sent, the stored object still has its two keys, so the empty list is
        // loaded and the built-in drafts do not come back.
        drafts->list = kept.value("list").toArray();
        drafts->edits = kept.value("edits").toInt();
    }
    demo.route("GET", QStringLiteral("/api/drafts"), [drafts](const Request&) {
        return Reply::json(QJsonObject { { "drafts", drafts->list } });
    });
    demo.route("POST", QStringLiteral("/api/drafts"), [drafts, &demo](const Request& r) {
        const Reply reply = drafts->act(demo, r.json());
        if (reply.statusCode() == 200)
            demo.keep(QStringLiteral("drafts"), QJsonObject { { "list", drafts->list }, { "edits", drafts->edits } });
        return reply;
    });
}

} // namespace testsupport
