// The demo as a service that keeps what a person does: one write in every area is still there after
// the service restarts on the same folder, edits change what the next read shows, the figures of the
// limits agree wherever they are read, and the texts the service writes follow the persona's language.
#include "support/demo_areas.h"
#include "support/demo_service.h"
#include "support/demo_speech.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "support_tests/fetch.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Drives the demo service over HTTP, mostly by writing to one address and reading the result from
// another. The fixture keeps the state file in a temporary home, and start() builds a new server
// and service on it, so calling it again in a test is a restart. Tests that damage the file take
// the service down first and call start() afterwards. Dates are counted from today in ISO form, as
// the seeded plans are: 0 is today, 1 tomorrow.
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

// A service like the demo program's, on a state file that outlives it.
class DemoKeepsTest : public ::testing::Test {
protected:
    // Once for the suite, ahead of the first request that start() makes.
    static void SetUpTestSuite() { trustFixtureCa(FixtureServer::caFile()); }

    void SetUp() override { start(); }

    // Serves as both the first start and a restart. The old service was built on the old server,
    // so it goes before that server is replaced. What carries over is the state file, and the
    // sign-in gives a fresh token for the calls that follow.
    void start()
    {
        m_demo.reset();
        m_server = std::make_unique<FixtureServer>();
        DemoService::Options options;
        options.stateFile = m_home.file(QStringLiteral("demo-state.json"));
        m_demo = std::make_unique<DemoService>(*m_server, options);
        installDemoAreas(*m_demo);
        installDemoSpeech(*m_server, *m_demo);
        const Fetched signedIn = call("POST", "/_native/password-sign-in",
            { { "email", m_demo->email() }, { "password", m_demo->password() }, { "installation_id", "i" } });
        ASSERT_EQ(signedIn.status, 200);
        m_token = signedIn.json().value("access_token").toString();
    }

    // The first sign-in goes out without an Authorization header, as there is no token yet. A body
    // is sent with POST alone; for other methods it is ignored.
    Fetched call(const QByteArray& method, const QString& path, const QJsonObject& body = {})
    {
        QNetworkRequest request(m_server->url(path));
        if (!m_token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
        return fetch(m_nam, request, method, method == "POST" ? QJsonDocument(body).toJson() : QByteArray());
    }
    QJsonObject get(const QString& path) { return call("GET", path).json(); }
    // For writes that must succeed: a refusal is reported with the service's answer, but the test
    // goes on. Where a refusal is expected, tests use call() and look at the status.
    QJsonObject post(const QString& path, const QJsonObject& body)
    {
        const Fetched f = call("POST", path, body);
        EXPECT_EQ(f.status, 200) << path.toStdString() << " " << f.body.toStdString();
        return f.json();
    }

    // The plan of the calendar on `date` with that title; empty when there is none.
    QJsonObject calendarPlan(const QString& date, const QString& title)
    {
        // The same day at both ends asks for that one day. The first match wins, so a day with two
        // plans of one title needs a loop of its own.
        for (const QJsonValue& plan : get("/api/calendar?from=" + date + "&to=" + date).value("plans").toArray())
            if (plan.toObject().value("title").toString() == title)
                return plan.toObject();
        return {};
    }

    // The task "list/index" of the lists.
    QJsonObject listTask(const QString& list, int index)
    {
        // The index is the place in the list's items, as in "inbox/2". An unknown list or an index
        // past the end gives an empty object.
        for (const QJsonValue& l : get("/api/lists").value("lists").toArray())
            if (l.toObject().value("id").toString() == list)
                return l.toObject().value("items").toArray().at(index).toObject();
        return {};
    }

    // Members are destroyed from the last to the first: the service goes before the server it was
    // built on, and the folder with the state file goes last.
    TempHome m_home;
    std::unique_ptr<FixtureServer> m_server;
    std::unique_ptr<DemoService> m_demo;
    QString m_token;
    QNetworkAccessManager m_nam;
};

TEST_F(DemoKeepsTest, EveryAreaReadsBackWhatWasWrittenAfterARestart)
{
    // These reads come before the writes because the bodies below must name things that exist:
    // ids, and the revision or version an edit is based on.
    const QJsonObject firstDraft = get("/api/drafts").value("drafts").toArray().first().toObject();
    const QJsonObject story = get("/api/story").value("months").toArray().first().toObject();
    const qint64 storyVersion
        = get("/api/story/month?m=" + story.value("month").toString()).value("version").toInteger();
    const QJsonObject milestone = get("/api/progress").value("story").toArray().first().toObject();
    const QString newChat = post("/api/chats/new", {}).value("id").toString();
    const QString week = get("/api/week").value("current").toObject().value("week").toString();
    const QJsonObject firstNote = get("/api/notes?id=note-ideas");

    // One row is one write and the place where it must show. An empty `shows` means that no piece
    // of text can prove the write, so that area is checked by hand after the loops.
    struct Area {
        const char* name;
        const char* path; // of the write
        QJsonObject body;
        QString read; // what shows the write
        QString shows; // a piece of that read's compact JSON
    };
    // The JSON pieces rely on Qt's compact form: no spaces, and the keys of an object in
    // alphabetical order. That is why "hidden" stands before "id", and "counted" before "done" and
    // "text".
    const Area areas[] = {
        { "chat message", "/api/chat", { { "text", "Kept through a restart" }, { "cid", "c-kept" } }, "/api/history",
            "Kept through a restart" },
        { "chat title", "/api/chats/rename", { { "id", newChat }, { "title", "Kettle plans" } }, "/api/chats",
            "Kettle plans" },
        { "hidden run", "/api/chats/hide", { { "id", "trip" }, { "before", "12" } }, "/api/history?chat=trip",
            R"("hidden":true)" },
        { "list task", "/api/lists/add",
            { { "request_id", "r-kettle" }, { "list", "home" }, { "text", "Descale the kettle" } }, "/api/lists",
            "Descale the kettle" },
        { "note", "/api/notes/edit",
            { { "id", "note-ideas" }, { "revision", firstNote.value("revision") }, { "title", "Ideas" },
                { "markdown", "A kept line" } },
            "/api/notes?id=note-ideas", "A kept line" },
        { "section", "/api/sections/visibility", { { "id", "garden" }, { "hidden", false }, { "revision", 1 } },
            "/api/sections", R"("hidden":false,"id":"garden")" },
        { "persona", "/api/persona", { { "lang", "uk" }, { "custom", "Kept manner" } }, "/api/persona", "Kept manner" },
        { "health mark", "/api/health/taken",
            { { "date", day(0) }, { "ids", QJsonArray { "omega" } }, { "taken", true } }, "/api/health", "" },
        { "evening", "/api/evening", { { "day", day(0) }, { "moment", "A kept moment" } }, "/api/evening",
            "A kept moment" },
        { "week", "/api/week/choose", { { "week", week }, { "option", "custom" }, { "text", "A kept change" } },
            "/api/week", "A kept change" },
        { "focus", "/api/focus/start", { { "id", "f-kept" }, { "task", "Kept focus" }, { "minutes", 25 } },
            "/api/focus", "Kept focus" },
        { "story", "/api/story/save",
            { { "month", story.value("month") }, { "version", QString::number(storyVersion) },
                { "text", "A kept story" } },
            "/api/story/month?m=" + story.value("month").toString(), "A kept story" },
        { "life", "/api/life/answer", { { "id", "s-call" }, { "action", "try" } }, "/api/life", R"("id":"t-s-call")" },
        { "growth", "/api/growth/step", { { "goal", "g-grant" }, { "index", 1 } }, "/api/growth",
            R"("counted":true,"done":true,"text":"Ask Marco for a letter")" },
        { "progress", "/api/progress/reject", { { "key", milestone.value("key") } }, "/api/progress", "" },
        { "setting", "/api/settings", { { "evening_time", "22:15" } }, "/api/settings", "22:15" },
        { "draft", "/api/drafts",
            { { "id", firstDraft.value("id") }, { "revision", firstDraft.value("revision") }, { "action", "edit" },
                { "text", "A kept draft" } },
            "/api/drafts", "A kept draft" },
        { "calendar", "/api/calendar/create",
            { { "request_id", "r-dentist" }, { "day", day(2) }, { "title", "Kept dentist" }, { "start", "08:00" },
                { "end", "08:30" } },
            "/api/calendar?from=" + day(2) + "&to=" + day(2), "Kept dentist" },
        { "user name", "/api/account/username", { { "username", "kept_name" } }, "/api/account/username", "kept_name" },
    };
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        // The piece must be absent before its own write; otherwise finding it after the restart
        // would prove nothing.
        if (!a.shows.isEmpty())
            EXPECT_FALSE(QJsonDocument(get(a.read)).toJson(QJsonDocument::Compact).contains(a.shows.toUtf8()));
        post(a.path, a.body);
    }
    // The health row has no text to look for, so its mark is read from today's due list. A missing
    // entry counts as not taken.
    const auto omegaTaken = [this] {
        for (const QJsonValue& due : get("/api/health").value("today_due").toArray())
            if (due.toObject().value("id") == QJsonValue("omega"))
                return due.toObject().value("taken").toBool();
        return false;
    };
    // Checked before the restart too, so that a failure afterwards points to the keeping and not
    // to the write.
    EXPECT_TRUE(omegaTaken());
    // Taken after the writes, with the milestone already rejected: the restart must give these
    // same figures back, not the seeded ones.
    const QByteArray progressBefore = QJsonDocument(get("/api/progress")).toJson(QJsonDocument::Compact);

    // From here on the answers come from a new service that knows the writes only through the
    // state file.
    start();
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        const QByteArray read = QJsonDocument(get(a.read)).toJson(QJsonDocument::Compact);
        if (!a.shows.isEmpty())
            EXPECT_TRUE(read.contains(a.shows.toUtf8())) << read.left(2000).toStdString();
    }
    EXPECT_TRUE(omegaTaken());
    // A taken-back milestone stays gone, and the figures with it.
    EXPECT_FALSE(QJsonDocument(get("/api/progress"))
                     .toJson(QJsonDocument::Compact)
                     .contains(milestone.value("key").toString().toUtf8() + "\""));
    // Equal objects print as equal text because Qt sorts the keys, and a mismatch then shows both
    // sides in the failure message.
    EXPECT_EQ(QJsonDocument(get("/api/progress").value("xp").toObject()).toJson(),
        QJsonDocument(QJsonDocument::fromJson(progressBefore).object().value("xp").toObject()).toJson());
    // The new name must also reach the service object itself, whose email and password start()
    // signs in with, not only the answer of the account address.
    EXPECT_EQ(m_demo->username(), "kept_name");
}

TEST_F(DemoKeepsTest, ACorruptStateFileIsSetAsideAndTheServiceStartsAfresh)
{
    const QString file = m_home.file(QStringLiteral("demo-state.json"));
    post("/api/chat", { { "text", "Lost with the broken file" } });
    // The service is gone before the file is touched, so it cannot write its good state over the
    // broken one.
    m_demo.reset();
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text stops in the middle of an object, as after an interrupted write, so it does not
    // parse as JSON.
    broken.write("{\"kept\": {\"chat\": ");
    broken.close();

    start();
    const QStringList aside = QDir(m_home.path()).entryList({ QStringLiteral("demo-state.json.bad-*") });
    // Exactly one file is expected: the broken state is moved once, under a name whose ending the
    // test leaves open.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(m_home.file(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The broken content is kept byte for byte, so a person could still recover something from it.
    EXPECT_EQ(kept.readAll(), "{\"kept\": {\"chat\": ");
    EXPECT_FALSE(QJsonDocument(get("/api/history")).toJson().contains("Lost with the broken file"));
    // Kept again from the first write on.
    post("/api/chat", { { "text", "After the broken file" } });
    // A second restart shows that the service did not just run on in memory: it wrote a new state
    // file and can read it.
    start();
    EXPECT_TRUE(QJsonDocument(get("/api/history")).toJson().contains("After the broken file"));
}

TEST_F(DemoKeepsTest, AnAreaStateOfTheWrongShapeLeavesThatAreaAsSeeded)
{
    // The state file is read only after the service is gone. No write of this test is needed for
    // it to exist: the start and the sign-in are enough.
    m_demo.reset();
    QFile file(m_home.file(QStringLiteral("demo-state.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject kept;
    // These are the names the areas have in the state file, which differ from some of the
    // addresses read below: there is no "workspace" or "plan" address. Each gets a valid JSON
    // array where its own state belongs, so the file as a whole still parses and the fault lies
    // within the areas.
    for (const char* area : { "chat", "lists", "workspace", "persona", "health", "evening", "week", "focus", "story",
             "life", "growth", "progress", "plan", "settings", "drafts", "calendar_events" })
        kept.insert(QLatin1String(area), QJsonArray { 1, "x" });
    // Only "kept" is replaced; the rest of the file goes back as it was read.
    state.insert("kept", kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(state).toJson());
    file.close();

    start();
    // The home and the journal are read as well, though neither has an entry of its own above.
    for (const char* path : { "/api/history", "/api/lists", "/api/notes", "/api/persona", "/api/health", "/api/evening",
             "/api/week", "/api/focus", "/api/story", "/api/life", "/api/growth", "/api/progress", "/api/settings",
             "/api/drafts", "/api/home", "/api/journal" })
        EXPECT_EQ(call("GET", QString::fromLatin1(path)).status, 200) << path;
    // A 200 alone could hide an empty area, so two of them are checked for their seeded content:
    // the persona's Russian and some lists.
    EXPECT_EQ(get("/api/persona").value("persona").toObject().value("lang"), "ru");
    EXPECT_FALSE(get("/api/lists").value("lists").toArray().isEmpty());
}

TEST_F(DemoKeepsTest, AMovedPlanLeavesItsDayForTheOtherAndUndoPutsItBack)
{
    const QJsonObject run = calendarPlan(day(1), "Morning run");
    ASSERT_FALSE(run.isEmpty());
    // An edit names its plan by day, index and item_key together, and the service hands out the
    // three as "plan_edit".
    const QJsonObject edit = run.value("plan_edit").toObject();
    const QJsonObject moved = post("/api/journal/plan/edit",
        { { "day", edit.value("day") }, { "index", edit.value("index") }, { "item_key", edit.value("item_key") },
            { "title", "Morning run" }, { "start", "06:30" }, { "end", "07:15" }, { "to_day", day(3) } });
    // The answer's "after" describes the plan where it now lies, with the id and the key that the
    // undo below needs.
    const QJsonObject after = moved.value("after").toObject().value("plan_edit").toObject();
    EXPECT_EQ(after.value("day"), day(3));

    EXPECT_TRUE(calendarPlan(day(1), "Morning run").isEmpty());
    // Day 3 has its own run at 07:00 and the moved one at 06:30.
    QStringList starts;
    // Two plans of this day share the title, so calendarPlan() would show just one of them.
    for (const QJsonValue& plan : get("/api/calendar?from=" + day(3) + "&to=" + day(3)).value("plans").toArray())
        if (plan.toObject().value("title") == QJsonValue("Morning run"))
            starts << plan.toObject().value("start").toString();
    // Times of the form HH:MM sort as text in the order of the clock, so the order in the answer
    // does not matter.
    starts.sort();
    EXPECT_EQ(starts, QStringList({ "06:30", "07:00" }));

    // The old key no longer names a plan of day 1.
    EXPECT_EQ(call("POST", "/api/journal/plan/edit",
                  { { "day", edit.value("day") }, { "index", edit.value("index") },
                      { "item_key", edit.value("item_key") }, { "title", "Morning run" }, { "start", "08:00" } })
                  .status,
        409);

    // The undo takes the new key from the move's answer; the key from before the move has just
    // been refused.
    post("/api/calendar/undo", { { "id", after.value("id") }, { "item_key", after.value("item_key") } });
    // The undo brings back the time as well as the day: 07:00, not the 06:30 the move had set.
    EXPECT_EQ(calendarPlan(day(1), "Morning run").value("start"), "07:00");
    EXPECT_EQ(call("POST", "/api/calendar/undo", { { "id", after.value("id") } }).status, 409) << "undone once";
}

TEST_F(DemoKeepsTest, APlanEditChangesTitleAndTimeOfAnyRow)
{
    // A row of the journal's today that is not the gym, and one of the calendar.
    QJsonObject proposal;
    for (const QJsonValue& block :
        get("/api/journal?days=1").value("days").toArray().first().toObject().value("blocks").toArray())
        if (block.toObject().value("title") == QJsonValue("Buy a birthday gift for Anna"))
            proposal = block.toObject();
    ASSERT_FALSE(proposal.isEmpty());
    const QJsonObject edit = proposal.value("plan_edit").toObject();
    post("/api/journal/plan/edit",
        { { "day", edit.value("day") }, { "index", edit.value("index") }, { "item_key", edit.value("item_key") },
            { "title", "Buy flowers for Anna" }, { "start", "17:00" }, { "end", "17:30" } });
    QJsonObject shown;
    // The title has changed, so the row is found by its index, which an edit leaves alone.
    for (const QJsonValue& block :
        get("/api/journal?days=1").value("days").toArray().first().toObject().value("blocks").toArray())
        if (block.toObject().value("plan_edit").toObject().value("index") == edit.value("index"))
            shown = block.toObject();
    EXPECT_EQ(shown.value("title"), "Buy flowers for Anna");
    EXPECT_EQ(shown.value("start"), "17:00");
    EXPECT_EQ(shown.value("end"), "17:30");
    // The key changes with the row's content. A client that still holds the old one is thus
    // working from an outdated row and can be told so.
    EXPECT_NE(shown.value("plan_edit").toObject().value("item_key"), edit.value("item_key"));

    const QJsonObject run = calendarPlan(day(2), "Morning run").value("plan_edit").toObject();
    // A null start and end take the time away, while the day stays.
    post("/api/journal/plan/edit",
        { { "day", run.value("day") }, { "index", run.value("index") }, { "item_key", run.value("item_key") },
            { "title", "Swim" }, { "start", QJsonValue() }, { "end", QJsonValue() } });
    EXPECT_TRUE(calendarPlan(day(2), "Morning run").isEmpty());
    const QJsonObject swim = calendarPlan(day(2), "Swim");
    EXPECT_EQ(swim.value("date"), day(2));
    EXPECT_FALSE(swim.contains("start")) << "untimed now";
}

TEST_F(DemoKeepsTest, AnEventOfASectionShowsInThatSectionsCalendar)
{
    post("/api/calendar/create",
        { { "request_id", "r-defense" }, { "day", day(4) }, { "title", "Print the thesis" }, { "start", "07:30" },
            { "end", "08:00" }, { "section", "defense" } });
    // A null section stands for no section, just as a null start stands for no time.
    post("/api/calendar/create",
        { { "request_id", "r-plain" }, { "day", day(4) }, { "title", "Pick up the parcel" }, { "start", QJsonValue() },
            { "section", QJsonValue() } });
    EXPECT_EQ(calendarPlan(day(4), "Print the thesis").value("section_id"), "defense");
    // The field is left out altogether rather than sent as null.
    EXPECT_FALSE(calendarPlan(day(4), "Pick up the parcel").contains("section_id"));
}

TEST_F(DemoKeepsTest, TheEveningsMoveAndTicksShowInTheLists)
{
    // The task must be due today at first, or the move to tomorrow would show nothing.
    ASSERT_EQ(listTask("inbox", 0).value("due"), day(0));
    const QJsonObject evening = get("/api/evening");
    // One evening carries both kinds of change: "inbox/0" moves to tomorrow and "inbox/2" is
    // ticked.
    const QJsonObject reply = post("/api/evening",
        { { "day", evening.value("day") },
            { "move", QJsonArray { QJsonObject { { "ref", "inbox/0" }, { "to", "tomorrow" } } } },
            { "tasks_done", QJsonArray { QJsonObject { { "ref", "inbox/2" } } } }, { "moment", "" } });
    // One move and one tick make two accepted entries.
    EXPECT_EQ(reply.value("accepted").toArray().size(), 2);
    // The moved task keeps its place in the list; only its due date changes, so index 0 still
    // finds it.
    EXPECT_EQ(listTask("inbox", 0).value("due"), day(1));
    EXPECT_EQ(listTask("inbox", 2).value("done"), true);
    // Today's brief no longer lists the moved task.
    EXPECT_FALSE(
        QJsonDocument(get("/api/home").value("brief").toObject()).toJson().contains("Pay the electricity bill"));
    // The calendar shows it on its new day.
    bool onTomorrow = false;
    for (const QJsonValue& task : get("/api/calendar?from=" + day(1) + "&to=" + day(1)).value("tasks").toArray())
        onTomorrow = onTomorrow || task.toObject().value("title") == QJsonValue("Pay the electricity bill");
    EXPECT_TRUE(onTomorrow);
}

TEST_F(DemoKeepsTest, EveryScreenReadsOneFigureForEachLimit)
{
    // Three reads of the same limits: usage without a range, usage over 7 days and the analytics
    // page. They must agree, since a person can see them side by side.
    const QJsonObject chat = get("/api/usage").value("limits").toObject();
    const QJsonObject card = get("/api/usage?days=7").value("limits").toObject();
    const QJsonObject page = get("/api/usage/analytics?days=28");
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // The names differ by address: what usage calls "primary" is "five" on the analytics page, and
    // "secondary" is "week".
    for (const auto& [window, pageKey] : { std::pair { "primary", "five" }, std::pair { "secondary", "week" } }) {
        SCOPED_TRACE(window);
        const double used = page.value(QLatin1String(pageKey)).toObject().value("used").toDouble();
        EXPECT_EQ(chat.value(QLatin1String(window)).toObject().value("used_percent").toDouble(), used);
        EXPECT_EQ(card.value(QLatin1String(window)).toObject().value("used_percent").toDouble(), used);
        const double resetsAt = page.value(QLatin1String(pageKey)).toObject().value("resets_at").toDouble();
        // Both are points in time in seconds; the tolerance of 2 covers the moments between the
        // reads.
        EXPECT_NEAR(card.value(QLatin1String(window)).toObject().value("resets_at").toDouble(), resetsAt, 2);
        // This answer gives minutes left instead of a time, so it is added to now: 30 minutes is
        // now + 1800 seconds. The wider tolerance of 90 leaves room for a rounded minute and the
        // time between the reads.
        EXPECT_NEAR(now + chat.value(QLatin1String(window)).toObject().value("resets_in_minutes").toDouble() * 60,
            resetsAt, 90);
    }
    // "Almost used up": the week the hint speaks of has little left.
    EXPECT_EQ(get("/api/usage").value("hint").toObject().value("code"), "week_low");
    // At least 90 percent used leaves 10 or less, which bears out the hint.
    EXPECT_GE(page.value("week").toObject().value("used").toDouble(), 90);
}

TEST_F(DemoKeepsTest, TheServicesOwnTextsFollowThePersonasLanguage)
{
    // One Latin letter is enough to betray a text left in another language when the persona speaks
    // Russian or Ukrainian.
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const char* lang : { "ru", "uk", "de", "es", "en" }) {
        SCOPED_TRACE(lang);
        // The language is set before the reads, so the texts below must be written for it on
        // request and not once at the start.
        post("/api/persona", { { "lang", lang } });
        const QJsonObject settings = get("/api/settings");
        QStringList texts;
        for (const QJsonValue& entry : settings.value("registry").toArray()) {
            // An entry need not have all three, and a missing one would add an empty string that
            // counts as a text.
            for (const char* key : { "title", "hint", "warning" })
                if (entry.toObject().contains(QLatin1String(key)))
                    texts << entry.toObject().value(QLatin1String(key)).toString();
            for (const QJsonValue& option : entry.toObject().value("options").toArray())
                texts << option.toObject().value("label").toString();
        }
        for (const char* list : { "models", "efforts" })
            for (const QJsonValue& option : settings.value(QLatin1String(list)).toArray())
                texts << option.toObject().value("label").toString();
        for (const QJsonValue& proposal : settings.value("pending").toArray())
            texts << proposal.toObject().value("text").toString() << proposal.toObject().value("warning").toString();
        // A model file the demo does not have: the body of the 404 is a sentence by the service,
        // so it must follow the language too.
        const Fetched notServed = call(
            "GET", QStringLiteral("/%1/sherpa-onnx-whisper-small/resolve/main/small-tokens.txt").arg(kDemoModelOwner));
        EXPECT_EQ(notServed.status, 404);
        texts << QString::fromUtf8(notServed.body);
        // A lower bound on the harvest: if a renamed field left the list empty, the loop over it
        // would pass without checking anything.
        ASSERT_GE(texts.size(), 25);
        if (QLatin1String(lang) == QLatin1String("ru") || QLatin1String(lang) == QLatin1String("uk")) {
            for (const QString& text : texts)
                EXPECT_FALSE(QString(text).remove(QStringLiteral("Telegram")).contains(latin)) << text.toStdString();
        } else {
            // German, Spanish and English share the Latin script, so the letters tell nothing
            // here. One known title must be among the texts, matched as a whole string.
            EXPECT_TRUE(
                texts.contains(QString::fromUtf8(QLatin1String(lang) == QLatin1String("de") ? "Wie ich dich nennen soll"
                        : QLatin1String(lang) == QLatin1String("es")                        ? "Cómo llamarte"
                                                                                            : "How to address you")));
        }
    }
    // The goal's deadline completes the app's "Хочу к …" once.
    post("/api/persona", { { "lang", "ru" } });
    for (const QJsonValue& goal : get("/api/finance").value("goals").toArray())
        EXPECT_FALSE(goal.toObject().value("deadline").toString().startsWith(QStringLiteral("к ")));
    // The answer to an action is also a text of the service: dropping a draft must be confirmed in
    // the Russian set just above.
    const QJsonObject draft = get("/api/drafts").value("drafts").toArray().first().toObject();
    const QString toast = post(
        "/api/drafts", { { "id", draft.value("id") }, { "revision", draft.value("revision") }, { "action", "drop" } })
                              .value("result")
                              .toString();
    EXPECT_TRUE(toast.startsWith(QStringLiteral("Черновик"))) << toast.toStdString();
}

} // namespace
