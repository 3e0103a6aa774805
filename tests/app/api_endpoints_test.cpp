// The typed endpoint calls against the fixture server: the request each one makes, what it keeps on
// disk, and which change counters a successful write moves.
#include "api.h"
#include "base/app_paths.h"
#include "base/clock.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "screens/workspace_note.h"
#include "sovel_session.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The smallest reply that can be recognised again: n is 1 both when it comes from the server and
// when it comes from the kept copy.
QJsonObject one()
{
    return { { "n", 1 } };
}

// A network failure Qt does not heal by resending: the head comes, the body never does.
Reply cut()
{
    return Reply::bytes("{}").resetAfter(0);
}

class EndpointsTest : public SignedInTest {
protected:
    // The one request that reached `path`, as "path?query".
    QString sentTo(const QString& path)
    {
        // Any count but one is returned as text, such as "2 requests". It can never equal an
        // expected path, so the comparison fails and its message says why.
        const auto requests = server.requests(path);
        if (requests.size() != 1)
            return QStringLiteral("%1 requests").arg(requests.size());
        return requests[0].query.isEmpty() ? requests[0].path : requests[0].path + "?" + requests[0].query;
    }
};

// The three strings differ where it matters: the server matches on the bare route, the sent form
// adds the query, and the cache key may leave part of that query out. Home sends
// brief=1&calendar=1 but is kept under brief=1 alone.
struct ReadCase {
    const char* name;
    // A function and not a ready task, because the test makes the same call twice: once answered,
    // once failing.
    std::function<QCoro::Task<QJsonObject>()> call;
    QString route; // the path the server answers
    QString sent; // path and query as sent
    std::optional<QString> cacheKey; // none: not cached
};

TEST_F(EndpointsTest, ReadsAskTheirPathAndKeepTheirCopy)
{
    Api& api = Api::instance();
    // Values are percent-encoded before they join the query. In "c&1#x" a bare & would start a new
    // parameter and # would end the query, hence c%261%23x; the + of a time zone becomes %2B,
    // since a plain one can be read as a space. Pages before a cursor, the history of every chat,
    // archived chats and calendar ranges have no key, so they must fail when the server does. Some
    // cases reuse the address of an earlier cached one with the copy switched off.
    const ReadCase cases[] = {
        { "settings", [&] { return api.settings(); }, "/api/settings", "/api/settings", "/api/settings" },
        { "home", [&] { return api.home(); }, "/api/home", "/api/home?brief=1&calendar=1", "/api/home?brief=1" },
        { "insights", [&] { return api.insights(); }, "/api/insights", "/api/insights", "/api/insights" },
        { "telegram", [&] { return api.telegram(); }, "/api/telegram", "/api/telegram", "/api/telegram" },
        { "mechanics", [&] { return api.mechanics(); }, "/api/mechanics", "/api/mechanics", std::nullopt },
        { "reviews", [&] { return api.reviews(); }, "/api/reviews", "/api/reviews", "/api/reviews" },
        { "screentime", [&] { return api.screentime(); }, "/api/screentime", "/api/screentime?days=31",
            "/api/screentime?days=31" },
        { "balance", [&] { return api.balance(); }, "/api/balance", "/api/balance", "/api/balance" },
        { "history of main", [&] { return api.history(); }, "/api/history", "/api/history?limit=20",
            "/api/history?limit=20" },
        { "history of a chat, id encoded", [&] { return api.history({ .chat = "c&1#x" }); }, "/api/history",
            "/api/history?limit=20&chat=c%261%23x", "/api/history?limit=20&chat=c%261%23x" },
        { "history of a plain chat id", [&] { return api.history({ .chat = "c-17" }); }, "/api/history",
            "/api/history?limit=20&chat=c-17", "/api/history?limit=20&chat=c-17" },
        { "history before a cursor", [&] { return api.history({ .before = "2024-05-01T10:00:00+03:00" }); },
            "/api/history", "/api/history?limit=20&before=2024-05-01T10%3A00%3A00%2B03%3A00", std::nullopt },
        { "history of every chat", [&] { return api.history({ .all = true }); }, "/api/history",
            "/api/history?limit=20&all=1", std::nullopt },
        { "history the caller keeps no copy of", [&] { return api.history({ .cached = false }); }, "/api/history",
            "/api/history?limit=20", std::nullopt },
        { "chats", [&] { return api.chats(); }, "/api/chats", "/api/chats", "/api/chats" },
        { "archived chats", [&] { return api.chats(true); }, "/api/chats", "/api/chats?archived=1", std::nullopt },
        { "lists", [&] { return api.lists(); }, "/api/lists", "/api/lists", "/api/lists" },
        { "journal of 7 days", [&] { return api.journal(7); }, "/api/journal", "/api/journal?days=7&calendar=1",
            "/api/journal?days=7" },
        { "journal without copy", [&] { return api.journal(7, false); }, "/api/journal",
            "/api/journal?days=7&calendar=1", std::nullopt },
        { "calendar", [&] { return api.calendar("2024-05-01", "2024-05-31"); }, "/api/calendar",
            "/api/calendar?from=2024-05-01&to=2024-05-31", std::nullopt },
        { "week", [&] { return api.week(); }, "/api/week", "/api/week", "/api/week" },
        { "progress", [&] { return api.progress(); }, "/api/progress", "/api/progress", "/api/progress" },
        { "growth", [&] { return api.growth(); }, "/api/growth", "/api/growth", "/api/growth" },
        { "life", [&] { return api.life(); }, "/api/life", "/api/life", "/api/life" },
        { "health of last week", [&] { return api.health(-1); }, "/api/health", "/api/health?week=-1",
            "/api/health?week=-1" },
        { "study", [&] { return api.study(); }, "/api/study", "/api/study?calendar=1", "/api/study" },
        { "finance", [&] { return api.finance(); }, "/api/finance", "/api/finance", "/api/finance" },
        { "sections", [&] { return api.sections(); }, "/api/sections", "/api/sections", std::nullopt },
        { "notes", [&] { return api.workspaceNotes(); }, "/api/notes", "/api/notes", std::nullopt },
        { "one note, id encoded", [&] { return api.workspaceNote("a b&c"); }, "/api/notes", "/api/notes?id=a%20b%26c",
            std::nullopt },
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests and replies of the case before, as several cases share a route and
        // sentTo accepts exactly one request. The copies on disk stay, so "history the caller
        // keeps no copy of" must fail even though the plain history left a copy under the same
        // address.
        server.clear();
        // The replies are used in order: the first read gets n = 1, the second the 500.
        server.on("GET", c.route).reply(Reply::json(one())).reply(Reply::status(500));
        EXPECT_EQ(await(c.call()).value("n").toInt(), 1);
        // Has to come before the second read, which would make it two requests.
        EXPECT_EQ(sentTo(c.route), c.sent);

        // The next read fails at the server: a kept copy answers for it, else the error does.
        if (c.cacheKey) {
            // The reply can reach the caller before its copy is on disk. Without this wait the
            // second read could find nothing to fall back on.
            ASSERT_TRUE(waitUntil([&] { return await(DiskCache::read(*c.cacheKey)).has_value(); }));
            // The server has only the 500 left to give, so this 1 can come from nowhere but the
            // disk.
            EXPECT_EQ(await(c.call()).value("n").toInt(), 1);
        } else {
            // With no copy allowed, the server's own status must come through unchanged.
            const auto error = apiError(failureOf(c.call()));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, 500);
        }
    }
}

TEST_F(EndpointsTest, HomeOfflineGivesTheBriefCopyAndItsTime)
{
    // Two hours back, far enough from the present that the time of the read cannot be mistaken for
    // the time of the copy.
    const QDateTime at = QDateTime::currentDateTime().addSecs(-7200);
    // The copy is stamped from this clock, so it is held at the chosen time until the write has
    // finished and then let go.
    appclock::set([at] { return at; });
    // The key lacks calendar=1 although the request carries it; a key built from the full query
    // would miss this copy.
    await(DiskCache::write("/api/home?brief=1", { { "brief", "kept" } }));
    appclock::set({});
    server.on("GET", "/api/home").reply(cut());
    // The failed read sets off a probe of this address. It is cut as well, so nothing in this test
    // answers for the service.
    server.on("GET", "/_native/auth-methods").reply(cut());

    std::optional<QDateTime> hit;
    const QJsonObject home = await(Api::instance().home([&hit](const QDateTime& time) { hit = time; }));
    EXPECT_EQ(home.value("brief").toString(), "kept");
    ASSERT_TRUE(hit);
    // Compared to the millisecond, so the time must come through the disk format without being
    // rounded.
    EXPECT_EQ(hit->toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
}

// Describes one write: the exact body it must send, the reply it gets and how far the counters may
// move. Both counters default to 0, so a case that leaves them out still asserts that they stay
// put.
struct WriteCase {
    const char* name;
    std::function<QCoro::Task<void>()> call;
    QString path;
    QJsonObject reply;
    QJsonObject body;
    int data = 0; // how far dataChanged moves
    int sections = 0;
};

// Takes the function by value on purpose: the coroutine frame then owns it until the call is done.
// A reference could dangle once the task is suspended.
template <typename T> QCoro::Task<void> drained(std::function<QCoro::Task<T>()> call)
{
    co_await call();
}

// Gives calls with different results one type, so that they fit in one table. The returned lambda
// is a plain function that passes its copy on to drained; were it a coroutine itself, its capture
// could be gone before the task finished.
template <typename T> std::function<QCoro::Task<void>()> dropResult(std::function<QCoro::Task<T>()> call)
{
    return [call] { return drained<T>(call); };
}

TEST_F(EndpointsTest, WritesSendTheirBodyAndMoveTheirCounters)
{
    Api& api = Api::instance();
    using O = QJsonObject;
    using Obj = std::function<QCoro::Task<QJsonObject>()>;
    using Text = std::function<QCoro::Task<QString>()>;
    // Stands for an item as the journal lists it. The edits below send its day, index and item_key
    // along, while the title "x" gives way to the new one.
    const QJsonObject planItem { { "day", "2024-05-01" }, { "index", 3 }, { "item_key", "k3" }, { "title", "x" } };
    // An explicit null, which is not the same as a missing key when two objects are compared.
    // Several calls send null for a value left out, others drop the key, and the table pins down
    // which.
    const QJsonValue null(QJsonValue::Null);
    // The counter depends on the outcome and not just on the call. A message answered "hello"
    // moves dataChanged by 1, while an empty reply still pending moves it by 0. A numeric Telegram
    // chat goes out as text, 12345 as "12345". Ticking a list item moves nothing, though adding or
    // editing one does. Only installing or hiding a section moves sectionsChanged, and dataChanged
    // moves with it.
    const WriteCase cases[] = {
        { "saveSettings", dropResult(Obj([&] {
             return api.saveSettings({ { "chat_voice", true } });
         })),
            "/api/settings", {}, { { "chat_voice", true } } },
        { "telegramDraft, chat as text", dropResult(Obj([&] { return api.telegramDraft(12345, "hi"); })),
            "/api/telegram/draft", {}, { { "chat", "12345" }, { "text", "hi" } } },
        { "telegramDraft with attachment",
            dropResult(Obj([&] { return api.telegramDraft("@anna", "hi", QStringLiteral("a1.jpg")); })),
            "/api/telegram/draft", {}, { { "chat", "@anna" }, { "text", "hi" }, { "attachment_id", "a1.jpg" } } },
        { "telegramRefresh", dropResult(Obj([&] { return api.telegramRefresh(); })), "/api/telegram/refresh", {}, {} },
        { "chatSend to main", dropResult(Obj([&] { return api.chatSend("hi", "cid1"); })), "/api/chat",
            { { "reply", "hello" } }, { { "text", "hi" }, { "cid", "cid1" } }, 1 },
        { "chatSend with an empty reply", dropResult(Obj([&] { return api.chatSend("hi", "cid1"); })), "/api/chat",
            { { "reply", "" }, { "pending", true } }, { { "text", "hi" }, { "cid", "cid1" } }, 0 },
        { "chatSend to another chat", dropResult(Obj([&] {
             // Names a chat and a file, so both keys appear in the body; the sends to the main
             // chat above have neither.
             return api.chatSend("hi", "cid2", QJsonArray { O { { "id", "f.png" }, { "name", "p.png" } } }, "c7");
         })),
            "/api/chat", { { "reply", "ok" } },
            { { "text", "hi" }, { "cid", "cid2" }, { "chat", "c7" },
                { "attachments", QJsonArray { O { { "id", "f.png" }, { "name", "p.png" } } } } },
            1 },
        { "nameChat", dropResult(Text([&] { return api.nameChat("c7"); })), "/api/chats/name", { { "title", "Trip" } },
            { { "id", "c7" } } },
        { "renameChat", dropResult(Text([&] { return api.renameChat("c7", "Trip"); })), "/api/chats/rename", {},
            { { "id", "c7" }, { "title", "Trip" } } },
        { "archiveChat", dropResult(Obj([&] { return api.archiveChat("c7", true); })), "/api/chats/archive", {},
            { { "id", "c7" }, { "archived", true } } },
        { "hideBefore without a position", dropResult(Obj([&] { return api.hideBefore("c7", std::nullopt); })),
            "/api/chats/hide", {}, { { "id", "c7" }, { "before", null } } },
        { "addListItem", [&] { return api.addListItem("r1", "milk", std::nullopt, std::nullopt); }, "/api/lists/add",
            {}, { { "request_id", "r1" }, { "text", "milk" }, { "due", null }, { "list", null } }, 1 },
        { "editListItem",
            dropResult(Obj([&] { return api.editListItem("l1", 2, "k2", "bread", QStringLiteral("2024-05-02")); })),
            "/api/lists/edit", {},
            { { "list", "l1" }, { "index", 2 }, { "item_key", "k2" }, { "text", "bread" }, { "due", "2024-05-02" } },
            1 },
        { "toggle", [&] { return api.toggle("l1", 2, true, "k2"); }, "/api/lists/toggle", {},
            { { "list", "l1" }, { "index", 2 }, { "done", true }, { "item_key", "k2" } }, 0 },
        { "editPlan to the same day", dropResult(Obj([&] {
             // The target day equals the item's own, so no to_day is sent. The missing end time
             // goes out as null.
             return api.editPlan(planItem, QStringLiteral("Run"), QStringLiteral("10:00"), std::nullopt,
                 { .toDay = QStringLiteral("2024-05-01") });
         })),
            "/api/journal/plan/edit", { { "ok", true } },
            { { "day", "2024-05-01" }, { "index", 3 }, { "item_key", "k3" }, { "title", "Run" }, { "start", "10:00" },
                { "end", null } },
            1 },
        { "editPlan asked to confirm", dropResult(Obj([&] {
             // Another day does send to_day, together with the review flag and the confirmation.
             // The reply asks a question where an "ok" would be, so nothing has changed yet and
             // the counter stays.
             return api.editPlan(planItem, QStringLiteral("Run"), std::nullopt, std::nullopt,
                 { .toDay = QStringLiteral("2024-05-02"), .reviewConflicts = true, .confirmation = "yes" });
         })),
            "/api/journal/plan/edit", { { "confirmation", "Move two more?" } },
            { { "day", "2024-05-01" }, { "index", 3 }, { "item_key", "k3" }, { "title", "Run" }, { "start", null },
                { "end", null }, { "to_day", "2024-05-02" }, { "review_conflicts", true }, { "confirmation", "yes" } },
            0 },
        { "createCalendarEvent accepted", dropResult(Obj([&] {
             // Values not given travel as null, so all eight keys are present in either calendar
             // case.
             return api.createCalendarEvent("r2", "2024-05-03", "Dentist", QStringLiteral("09:00"), std::nullopt,
                 QStringLiteral("Europe/Berlin"), std::nullopt, std::nullopt);
         })),
            "/api/calendar/create", { { "ok", true } },
            { { "request_id", "r2" }, { "day", "2024-05-03" }, { "title", "Dentist" }, { "start", "09:00" },
                { "end", null }, { "timezone", "Europe/Berlin" }, { "section", null }, { "confirmation", null } },
            1 },
        { "createCalendarEvent not done", dropResult(Obj([&] {
             // The request succeeds over HTTP, but "ok" is false: no event was made and
             // dataChanged must not move.
             return api.createCalendarEvent("r2", "2024-05-03", "Dentist", std::nullopt, std::nullopt, std::nullopt,
                 QStringLiteral("s1"), std::nullopt);
         })),
            "/api/calendar/create", { { "ok", false } },
            { { "request_id", "r2" }, { "day", "2024-05-03" }, { "title", "Dentist" }, { "start", null },
                { "end", null }, { "timezone", null }, { "section", "s1" }, { "confirmation", null } },
            0 },
        { "undoCalendarEdit",
            [&] {
                // Only id and item_key are passed on; the extra "day" must not reach the server.
                return api.undoCalendarEdit({ { "id", "e1" }, { "item_key", "k" }, { "day", "x" } });
            },
            "/api/calendar/undo", {}, { { "id", "e1" }, { "item_key", "k" } }, 1 },
        { "chooseWeek", dropResult(Obj([&] { return api.chooseWeek("o1", std::nullopt, "2024-W19"); })),
            "/api/week/choose", {}, { { "option", "o1" }, { "week", "2024-W19" } } },
        { "chooseWeek with own text",
            dropResult(Obj([&] { return api.chooseWeek("custom", QStringLiteral("less"), "2024-W19"); })),
            "/api/week/choose", {}, { { "option", "custom" }, { "text", "less" }, { "week", "2024-W19" } } },
        { "answerWeekPlan", dropResult(Obj([&] { return api.answerWeekPlan("confirm", "2024-W19"); })),
            "/api/week/plan", {}, { { "action", "confirm" }, { "week", "2024-W19" } } },
        { "rejectMilestone", dropResult(Obj([&] { return api.rejectMilestone("m1"); })), "/api/progress/reject", {},
            { { "key", "m1" } } },
        { "chooseIntentions without edits", dropResult(Obj([&] {
             // With no edits the "edits" key is left out altogether, while the empty custom text
             // is still sent.
             return api.chooseIntentions("2024-05", { 0, 2 }, "", {}, { "a", "b", "c" });
         })),
            "/api/progress/intentions", {},
            { { "month", "2024-05" }, { "picks", QJsonArray { 0, 2 } }, { "custom", "" } } },
        { "chooseIntentions with edits", dropResult(Obj([&] {
             // Each edit carries the text it replaces, looked up by index in the last argument: 2
             // finds "c", while 5 lies past the three entries and gets an empty "from". Edit 5 is
             // sent although only 2 is picked.
             return api.chooseIntentions("2024-05", { 2 }, "mine", { { 2, "c!" }, { 5, "new" } }, { "a", "b", "c" });
         })),
            "/api/progress/intentions", {},
            { { "month", "2024-05" }, { "picks", QJsonArray { 2 } }, { "custom", "mine" },
                { "edits",
                    O { { "2", O { { "text", "c!" }, { "from", "c" } } },
                        { "5", O { { "text", "new" }, { "from", "" } } } } } } },
        { "growthStep", dropResult(Obj([&] { return api.growthStep("g1", 1, "Read"); })), "/api/growth/step", {},
            { { "goal", "g1" }, { "index", 1 }, { "text", "Read" } } },
        { "lifeSchedule", dropResult(Obj([&] {
             return api.lifeSchedule({ { "time", "19:45" } });
         })),
            "/api/life/schedule", {}, { { "time", "19:45" } } },
        { "lifeAnswer", dropResult(Obj([&] { return api.lifeAnswer("s1", "later"); })), "/api/life/answer", {},
            { { "id", "s1" }, { "action", "later" } } },
        { "lifeAnswer with edits", dropResult(Obj([&] {
             // The edits are an optional third argument; the case before, without them, sends no
             // such key.
             return api.lifeAnswer("s1", "try", O { { "idea", "walk" } });
         })),
            "/api/life/answer", {}, { { "id", "s1" }, { "action", "try" }, { "edits", O { { "idea", "walk" } } } } },
        { "lifeRefresh", dropResult(Obj([&] { return api.lifeRefresh(); })), "/api/life/refresh", {}, {} },
        { "healthTaken for the whole day",
            dropResult(Obj([&] { return api.healthTaken("2024-05-01", std::nullopt, true, 0); })), "/api/health/taken",
            {}, { { "date", "2024-05-01" }, { "taken", true }, { "week", 0 } } },
        { "healthTaken of one dose",
            dropResult(Obj([&] { return api.healthTaken("2024-05-01", QStringList { "m1" }, false, -1); })),
            "/api/health/taken", {},
            { { "date", "2024-05-01" }, { "ids", QJsonArray { "m1" } }, { "taken", false }, { "week", -1 } } },
        { "installSection", [&] { return api.installSection("project", "Novel"); }, "/api/sections/install", {},
            { { "template", "project" }, { "title", "Novel" } }, 1, 1 },
        { "setSectionHidden", [&] { return api.setSectionHidden("s1", 4, true); }, "/api/sections/visibility", {},
            { { "id", "s1" }, { "revision", 4 }, { "hidden", true } }, 1, 1 },
        { "editWorkspaceNote", dropResult(Obj([&] { return api.editWorkspaceNote("n1", 2, "T", "# T"); })),
            "/api/notes/edit", {}, { { "id", "n1" }, { "revision", 2 }, { "title", "T" }, { "markdown", "# T" } } },
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        server.on("POST", c.path).reply(Reply::json(c.reply));
        // The counters run on through all the cases, so each case measures the difference from
        // here and not an absolute value.
        const int data = api.dataChanged();
        const int sections = api.sectionsChanged();
        await(c.call());
        const auto requests = server.requests(c.path);
        // Must hold before requests[0] is read, and it also rules out a write being sent twice.
        ASSERT_EQ(requests.size(), 1);
        // Whole objects are compared, so a key too many fails just as a missing one does.
        EXPECT_EQ(requests[0].json(), c.body);
        EXPECT_EQ(api.dataChanged() - data, c.data);
        EXPECT_EQ(api.sectionsChanged() - sections, c.sections);
    }
}

TEST_F(EndpointsTest, ResultsReadFromTheReply)
{
    Api& api = Api::instance();
    server.on("POST", "/api/chats/new").reply(Reply::json(QJsonObject { { "id", "c9" } }));
    EXPECT_EQ(await(api.newChat()), "c9");
    server.on("POST", "/api/chats/name").reply(Reply::json(QJsonObject { { "title", "Trip" } }));
    EXPECT_EQ(await(api.nameChat("c9")), "Trip");
    // A reply without a title gives an empty string and no error, unlike newChat, which insists on
    // its id.
    server.on("POST", "/api/chats/rename").reply(Reply::json(QJsonObject {}));
    EXPECT_EQ(await(api.renameChat("c9", "x")), "");
}

TEST_F(EndpointsTest, NewChatWithoutATextIdFails)
{
    // The id must be there and must be text: 42 is not turned into "42", and null is no id either.
    // The caller gets an error in place of a chat it could not address later.
    for (const QJsonObject& reply :
        { QJsonObject {}, QJsonObject { { "id", 42 } }, QJsonObject { { "id", QJsonValue::Null } } }) {
        server.on("POST", "/api/chats/new").reply(Reply::json(reply));
        EXPECT_TRUE(apiError(failureOf(Api::instance().newChat()))) << QJsonDocument(reply).toJson().constData();
    }
}

TEST_F(EndpointsTest, ListEditsWithoutItemKeyFailBeforeAnyRequest)
{
    Api& api = Api::instance();
    // Both calls pass an empty item_key. The index alone could point at another item once the list
    // has shifted, so the client refuses to send it.
    const std::pair<const char*, std::function<std::exception_ptr()>> calls[] = {
        { "toggle", [&] { return failureOf(api.toggle("l1", 0, true, "")); } },
        { "editListItem", [&] { return failureOf(api.editListItem("l1", 0, "", "bread", std::nullopt)); } },
    };
    const int data = api.dataChanged();
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const auto error = apiError(call());
        ASSERT_TRUE(error);
        // Code 0 is no HTTP status: the error is raised on the client, before any server could
        // answer.
        EXPECT_EQ(error->code, 0);
        EXPECT_EQ(error->error, "list item changed");
        EXPECT_EQ(error->message, t()->listsChanged());
    }
    // Looks at all paths, not just the two list routes, so a request sent anywhere would fail the
    // test.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(api.dataChanged(), data);
}

TEST_F(EndpointsTest, LongWritesOutlastThePlainDeadline)
{
    Api& api = Api::instance();
    Api::Timing timing;
    // Only the plain deadline for writes is cut down. At 80 ms it is well under the 250 ms the
    // server takes, so a call that still used it would fail.
    timing.post = 80ms;
    api.setTiming(timing);
    // The last call times out, and a network failure makes the client probe this address; here it
    // gets an answer.
    server.on("GET", "/_native/auth-methods").reply(Reply::json(QJsonObject {}));
    for (const char* path : { "/api/telegram/draft", "/api/chats/name", "/api/chat", "/api/settings" })
        server.on("POST", path).reply(Reply::json(QJsonObject { { "title", "t" } }).after(250));

    // Drafts (70 s), names (180 s) and messages (420 s) have deadlines of their own.
    EXPECT_NO_THROW(await(api.telegramDraft("1", "hi")));
    EXPECT_EQ(await(api.nameChat("c1")), "t");
    EXPECT_NO_THROW(await(api.chatSend("hi", "cid")));
    // Saving settings has no deadline of its own: 80 ms run out before the reply at 250 ms, and
    // that counts as a network failure, not as an answer from the server.
    EXPECT_TRUE(Api::isNetworkFailure(failureOf(api.saveSettings({}))));
}

} // namespace
