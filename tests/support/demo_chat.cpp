/*
 * Serves the demo's conversations from one DemoChat that the route handlers share through a
 * shared_ptr. installDemoChat starts from the seeded chats or from the state an earlier run kept,
 * and hands the service a callback that gives the current state. Each message gets its position
 * and time from message(), then goes into the list of its chat. The histories table decides
 * whether a chat exists for reading and sending, the list of chats does so for renaming, naming,
 * archiving and hiding, so both must gain a new chat together.
 */
#include "support/demo_chat.h"

#include "support/demo_focus.h"
#include "support/demo_plan.h"
#include "support/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QSet>

#include <algorithm>
#include <memory>

namespace testsupport {

namespace {

// The conversation lives here for as long as the demo runs; every chat has its own list.
struct DemoChat {
    // What the chat list needs to know of a chat; its messages are in `histories` under the same
    // id.
    struct Meta {
        QString id;
        QString title;
        bool archived = false;
        QString created;
    };
    // Kept in the order in which they are listed.
    QList<Meta> chats;
    // Number of chats created so far. It is kept across restarts, so that a new id does not repeat
    // an old one.
    int made = 0;
    QHash<QString, QJsonArray> histories;
    QHash<QString, int> hiddenBefore; // chat id → the first position still shown
    // Client ids of messages already taken, shared by all chats, to recognise one that is sent
    // twice.
    QSet<QString> cids;
    // One counter for all chats: positions grow within a chat but may have gaps.
    int pos = 0;
    qint64 startMs = QDateTime::currentMSecsSinceEpoch();

    // Seeded messages lie in the past before the demo's first start; a message sent later has its own time.
    QJsonObject message(const QString& role, const QString& text, const QString& cid = {}, bool sentNow = false)
    {
        // Counting starts at 1, so the first seeded message lies 39 minutes before the start and
        // the tenth, the last one, 30 minutes before.
        ++pos;
        const qint64 at = sentNow ? QDateTime::currentMSecsSinceEpoch() : startMs - (40 - pos) * 60000;
        QJsonObject m { { "role", role }, { "text", text }, { "pos", QString::number(pos) },
            { "at", QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODate) } };
        if (!cid.isEmpty())
            m.insert("cid", cid);
        return m;
    }

    // The pointer leads into `chats`, so it must not be used after a chat is added or the list is
    // replaced.
    Meta* find(const QString& id)
    {
        for (Meta& meta : chats)
            if (meta.id == id)
                return &meta;
        return nullptr;
    }

    QJsonObject listed(const Meta& meta) const
    {
        QJsonObject row { { "id", meta.id }, { "title", meta.title }, { "main", meta.id == u"main" },
            { "archived", meta.archived }, { "created", meta.created } };
        const QJsonArray history = histories.value(meta.id);
        // A chat without messages has no "last" entry at all.
        if (!history.isEmpty()) {
            const QJsonObject newest = history.last().toObject();
            // The preview carries just the number of attachments; a message without any gives 0.
            row.insert("last",
                QJsonObject { { "content", newest.value("text") }, { "role", newest.value("role") },
                    { "at", newest.value("at") }, { "attachments", newest.value("attachments").toArray().size() } });
        }
        return row;
    }

    QJsonObject kept() const
    {
        QJsonArray metas;
        for (const Meta& meta : chats)
            metas.append(QJsonObject { { "id", meta.id }, { "title", meta.title }, { "archived", meta.archived },
                { "created", meta.created } });
        QJsonObject all;
        for (auto it = histories.begin(); it != histories.end(); ++it)
            all.insert(it.key(), it.value());
        QJsonObject hidden;
        for (auto it = hiddenBefore.begin(); it != hiddenBefore.end(); ++it)
            hidden.insert(it.key(), it.value());
        // JSON numbers are doubles, which hold a millisecond time of today exactly.
        return { { "chats", metas }, { "made", made }, { "histories", all }, { "hidden", hidden },
            { "cids", QJsonArray::fromStringList(QStringList(cids.begin(), cids.end())) }, { "pos", pos },
            { "start_ms", double(startMs) } };
    }

    // What kept() gave; false leaves the chat as it was when the kept state has no chats.
    bool restore(const QJsonObject& state)
    {
        const QJsonArray metas = state.value("chats").toArray();
        // Checked before anything is cleared, so that the seeded chat survives when nothing was
        // kept.
        if (metas.isEmpty())
            return false;
        chats.clear();
        histories.clear();
        const QJsonObject all = state.value("histories").toObject();
        for (const QJsonValue& value : metas) {
            const QJsonObject meta = value.toObject();
            const QString id = meta.value("id").toString();
            // Rows without an id, or with one already restored, are skipped, because find() would
            // reach just the first of them.
            if (id.isEmpty() || find(id))
                continue;
            chats.append({ id, meta.value("title").toString(), meta.value("archived").toBool(),
                meta.value("created").toString() });
            // Every restored chat gets a history, if need be an empty one; without it the routes
            // would answer "unknown chat". Histories without a chat row are not taken over.
            histories.insert(id, all.value(id).toArray());
        }
        const QJsonObject hidden = state.value("hidden").toObject();
        hiddenBefore.clear();
        for (auto it = hidden.begin(); it != hidden.end(); ++it)
            hiddenBefore.insert(it.key(), it.value().toInt());
        cids.clear();
        for (const QJsonValue& cid : state.value("cids").toArray())
            cids.insert(cid.toString());
        made = state.value("made").toInt();
        // Taking the larger value keeps new messages from reusing a position that is already given
        // out.
        pos = std::max(pos, state.value("pos").toInt());
        startMs = qint64(state.value("start_ms").toDouble(double(startMs)));
        // False here means that every row was unusable. The object has been emptied by then, so
        // the caller must seed again.
        return !chats.isEmpty();
    }
};

// Sample Markdown with a table and a code block; the hours 3, 1 and 2 add up to the six in the
// last sentence. The text has a non-ASCII dash, so it is read as UTF-8 where it is used.
const char* const kBudgetReply = R"(Here is the week so far:

| Day | Focus | Done |
|-----|-------|------|
| Mon | Report draft | 3 h |
| Tue | Dentist, groceries | 1 h |
| Wed | Report review | 2 h |

And the little script you asked for, to sum the hours:

```python
hours = {"Mon": 3, "Tue": 1, "Wed": 2}
print(sum(hours.values()), "hours")
```

Six hours of focused work — a good start.)";

// Builds the first conversation. The order of the message() calls fixes positions and times, so a
// message put in between shifts those after it.
std::shared_ptr<DemoChat> seed()
{
    auto chat = std::make_shared<DemoChat>();
    // This reference is good only until another key enters the hash, so the main chat is filled
    // before "trip" and "garden" are touched.
    QJsonArray& main = chat->histories["main"];
    main.append(chat->message("user", "Good morning! What is on today?"));
    main.append(chat->message("assistant",
        "Good morning! You have the **team call at 10:00**, the report review after lunch and the dentist at "
        "17:30. Shall I move the review if the call runs long?"));
    QJsonObject reminder = chat->message("assistant", "Reminder: drink a glass of water.");
    reminder.insert("kind", "reminder");
    main.append(reminder);
    reminder = chat->message("assistant", "Reminder: stretch for five minutes.");
    reminder.insert("kind", "reminder");
    main.append(reminder);
    main.append(chat->message("user", "Yes please. And how did the week go so far?"));
    main.append(chat->message("assistant", QString::fromUtf8(kBudgetReply)));
    chat->histories["trip"].append(chat->message("user", "Ideas for a weekend in Porto?"));
    chat->histories["trip"].append(chat->message(
        "assistant", "Walk the Ribeira at sunset, take the tram to Foz and book a port tasting in Gaia."));
    chat->histories["garden"].append(chat->message("user", "When should I plant tulip bulbs?"));
    chat->histories["garden"].append(
        chat->message("assistant", "In autumn, about six weeks before the ground freezes."));
    const QString created
        = QDateTime::fromMSecsSinceEpoch(chat->startMs - 7 * 86400000LL, Qt::UTC).toString(Qt::ISODate);
    // One chat starts archived, so both forms of the chat list have something to show. The ids
    // must match the history keys above.
    chat->chats = { { "main", "", false, created }, { "trip", "Weekend in Porto", false, created },
        { "garden", "Tulips", true, created } };
    return chat;
}

// Without a "chat" item the main chat is meant. An item that is present but empty is used as it
// stands and is not turned into "main".
QString chatOf(const Request& request)
{
    return request.hasQueryItem("chat") ? request.queryValue("chat") : QStringLiteral("main");
}

} // namespace

void installDemoChat(DemoService& demo)
{
    std::shared_ptr<DemoChat> chat = seed();
    // A failed restore may leave the object emptied, hence the fresh seed instead of further use
    // of the old one.
    if (!chat->restore(demo.kept(QStringLiteral("chat")).toObject()))
        chat = seed();
    // The callback copies the pointer, so it must be made after the line above has settled which
    // DemoChat is used. It reads the state whenever it is called.
    demo.keepAlong(QStringLiteral("chat"), [chat] { return chat->kept(); });

    // Gives at most 20 messages, the newest first page by page but each page in its old order.
    // With 45 shown messages the first page is 25 to 44 with "older" 25, then come 5 to 24 with
    // "older" 5, and last 0 to 4 without "older".
    demo.route("GET", "/api/history", [chat](const Request& request) {
        const QString id = chatOf(request);
        if (!chat->histories.contains(id))
            return Reply::json(QJsonObject { { "error", "unknown chat" } }, 404);
        // Messages above a hide mark are left out unless all are asked for.
        const int mark = request.hasQueryItem("all") ? 0 : chat->hiddenBefore.value(id, 0);
        QJsonArray all;
        // The message at the mark itself is still shown: a mark of 7 hides positions up to 6.
        for (const QJsonValue& m : chat->histories.value(id))
            if (m.toObject().value("pos").toString().toInt() >= mark)
                all.append(m);
        const bool hidden = all.size() < chat->histories.value(id).size();
        qsizetype end = all.size();
        // "before" is an index into the filtered list, not a message position. Text that is not a
        // number reads as 0 and gives an empty page.
        if (request.hasQueryItem("before"))
            end = std::clamp<qsizetype>(request.queryValue("before").toLongLong(), 0, all.size());
        const qsizetype start = std::max<qsizetype>(0, end - 20);
        QJsonObject reply { { "messages", QJsonArray::fromVariantList(all.toVariantList().mid(start, end - start)) },
            { "hidden", hidden }, { "pending", false } };
        if (start > 0)
            reply.insert("older", QString::number(start));
        return Reply::json(reply);
    });

    // Stores the user's message and a ready-made answer in one step, so the answer is in the
    // history before the reply goes out.
    demo.route("POST", "/api/chat", [chat, &demo](const Request& request) {
        const QJsonObject body = request.json();
        const QString cid = body.value("cid").toString();
        const QString id = body.contains("chat") ? body.value("chat").toString() : QStringLiteral("main");
        if (!chat->histories.contains(id))
            return Reply::json(QJsonObject { { "error", "unknown chat" } }, 404);
        // A repeat is answered before anything is stored or acted on. The chat is checked first,
        // so that a message to an unknown chat does not use up its id.
        if (!cid.isEmpty() && chat->cids.contains(cid))
            return Reply::json(QJsonObject { { "duplicate", true } });
        chat->cids.insert(cid);
        QJsonObject sent = chat->message("user", body.value("text").toString(), cid, true);
        if (body.contains("attachments"))
            sent.insert("attachments", body.value("attachments"));
        chat->histories[id].append(sent);
        // The text can also act on other areas of the demo: it is handed to the focus area here
        // and to the gym plan below.
        demoFocusFromChat(body.value("text").toString());
        const QString moved = demoMoveGymFromChat(demo, body.value("text").toString());
        // A non-empty answer about the gym wins over both stock texts; only without one does the
        // presence of attachments matter.
        const QString text = !moved.isEmpty() ? moved
            : body.value("attachments").toArray().isEmpty()
            ? QStringLiteral("Noted. This is the demo, so I can only nod along — but your message arrived safely.")
            : QStringLiteral("Got your file, thanks. In the demo I cannot open it, but it arrived safely.");
        chat->histories[id].append(chat->message("assistant", text, {}, true));
        return Reply::json(QJsonObject { { "reply", text } });
    });

    demo.route("GET", "/api/chats", [chat](const Request& request) {
        // The two groups are listed apart: "1" gives archived chats, any other value or none the
        // rest.
        const bool archived = request.queryValue("archived") == u"1";
        QJsonArray list;
        for (const DemoChat::Meta& meta : chat->chats)
            if (meta.archived == archived)
                list.append(chat->listed(meta));
        return Reply::json(QJsonObject { { "chats", list } });
    });

    demo.route("POST", "/api/chats/new", [chat](const Request&) {
        const QString id = QStringLiteral("chat%1").arg(++chat->made);
        // A new chat goes right after the first row, ahead of older ones. Index 1 is valid because
        // the list has at least one row: seed() fills it and restore() refuses an empty one.
        chat->chats.insert(1, { id, QString(), false, QDateTime::currentDateTimeUtc().toString(Qt::ISODate) });
        // The empty history makes the chat known to the history and send routes.
        chat->histories.insert(id, QJsonArray());
        return Reply::json(QJsonObject { { "id", id } });
    });

    // Captured by value in the handlers, which outlive this function.
    const auto unknown = [] { return Reply::json(QJsonObject { { "error", "unknown chat" } }, 404); };

    demo.route("POST", "/api/chats/rename", [chat, unknown](const Request& request) {
        DemoChat::Meta* meta = chat->find(request.json().value("id").toString());
        if (!meta)
            return unknown();
        // The reply gives the title as cut to 60 characters, so the client can show what was
        // stored.
        meta->title = request.json().value("title").toString().left(60);
        return Reply::json(QJsonObject { { "title", meta->title } });
    });

    // The demo's assistant names a chat after its first message.
    demo.route("POST", "/api/chats/name", [chat, unknown](const Request& request) {
        DemoChat::Meta* meta = chat->find(request.json().value("id").toString());
        if (!meta)
            return unknown();
        const QJsonArray history = chat->histories.value(meta->id);
        QString first = history.isEmpty() ? QString() : history.first().toObject().value("text").toString();
        first = first.section(QLatin1Char(' '), 0, 3);
        // A chat without messages keeps its title, though the reply then carries an empty one.
        if (!first.isEmpty())
            meta->title = first;
        return Reply::json(QJsonObject { { "title", first } });
    });

    demo.route("POST", "/api/chats/archive", [chat, unknown](const Request& request) {
        DemoChat::Meta* meta = chat->find(request.json().value("id").toString());
        // The main chat cannot be archived and is answered like an unknown one.
        if (!meta || meta->id == u"main")
            return unknown();
        // A missing "archived" reads as false and brings the chat back.
        meta->archived = request.json().value("archived").toBool();
        return Reply::json(QJsonObject { { "ok", true } });
    });

    demo.route("POST", "/api/chats/hide", [chat, unknown](const Request& request) {
        const QString id = request.json().value("id").toString();
        if (!chat->find(id))
            return unknown();
        // A null "before" shows everything again.
        const QJsonValue before = request.json().value("before");
        // Positions travel as strings, so a value of any other type also removes the mark.
        if (before.isString())
            chat->hiddenBefore[id] = before.toString().toInt();
        else
            chat->hiddenBefore.remove(id);
        return Reply::json(QJsonObject { { "ok", true } });
    });

    // Pieces of attachments: the last one makes the file whole.
    demo.route("POST", "/api/upload", [](const Request& request) {
        const qint64 offset = request.queryValue("offset").toLongLong();
        const qint64 total = request.queryValue("total").toLongLong();
        // The pieces are measured, not stored. With a total of 10 and pieces of 4, the third has
        // offset 8 and 2 bytes, reaches 10 and gets the id.
        if (offset + request.body.size() >= total)
            return Reply::json(QJsonObject { { "id", request.queryValue("id") } });
        return Reply::json(QJsonObject { { "ok", true } });
    });
}

} // namespace testsupport
