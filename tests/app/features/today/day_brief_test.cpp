/*
 * Exercises a day brief given as JSON, then one tickable task row talking to a scripted server.
 * The first suite calls DayBrief's static helpers on small JSON tables and builds whole views to
 * count and read the widgets inside them. The second suite clicks a row and follows the tick from
 * request to reply to notice, including undo, failure and offline. Its fixture holds the callback
 * counters, so they can be read after a row is gone and must be reset when one test makes several
 * passes.
 */
#include "features/today/brief_task_row.h"
#include "features/today/day_brief.h"

#include "api.h"
#include "appearance.h"
#include "format.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtWidgets/QToolButton>

using namespace testsupport;

namespace {

// Entries carry a kind and a text but no ref or item_key, so they suit tests that count rows, not
// tests that tick them.
QJsonArray items(int count, const QString& kind = QStringLiteral("plan"))
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject { { "kind", kind }, { "text", QStringLiteral("item %1").arg(i) } });
    return list;
}

class DayBriefTest : public HomeTestBase { };

TEST_F(DayBriefTest, HasContent)
{
    // A brief has content when it holds a phrase or at least one object in its section list. Wrong
    // types count as no content: a string in place of the list, or a list of 1 and "a", gives
    // false.
    struct Case {
        const char* name;
        QJsonObject brief;
        bool expected;
    } cases[] = {
        { "empty", QJsonObject {}, false },
        { "phrase only", QJsonObject { { "phrase", "Hi" } }, true },
        { "sections not a list", QJsonObject { { "sections", "x" } }, false },
        { "list without maps", QJsonObject { { "sections", QJsonArray { 1, "a" } } }, false },
        { "one section", QJsonObject { { "sections", QJsonArray { QJsonObject { { "id", "take" } } } } }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayBrief::hasContent(c.brief), c.expected) << c.name;

    // Compact form shows no sentence, so a brief of only a sentence draws nothing.
    DayBrief compact({ .brief = QJsonObject { { "phrase", "Hi" } }, .compact = true });
    // The view is still built without error, it just holds no text widget, whereas the full form
    // below draws exactly one for the same phrase.
    EXPECT_TRUE(compact.findChildren<StyledText*>().isEmpty());
    DayBrief full({ .brief = QJsonObject { { "phrase", "Hi" } } });
    EXPECT_EQ(full.findChildren<StyledText*>().size(), 1);
}

TEST_F(DayBriefTest, SectionsAreCutToTheirLimit)
{
    // Nine items exceed both limits, 6 in full form and 3 in compact, so one brief shows the cut
    // in each form.
    const QJsonObject brief { { "sections",
        QJsonArray { QJsonObject { { "id", "take" }, { "items", items(9) } },
            QJsonObject { { "id", "tasks" }, { "items", items(9) } },
            QJsonObject { { "id", "other" }, { "items", items(1) } } } } };
    for (const bool compact : { false, true }) {
        DayBrief view({ .brief = brief, .compact = compact });
        auto* take = view.findChild<QWidget*>(QStringLiteral("section-take"));
        auto* tasks = view.findChild<QWidget*>(QStringLiteral("section-tasks"));
        ASSERT_TRUE(take && tasks);
        // Both sections are cut at the same limit but report the rest differently: "take" drops
        // its surplus silently, while "tasks" adds a "more" text.
        EXPECT_EQ(take->findChildren<Pill*>().size(), compact ? 3 : 6);
        EXPECT_FALSE(take->findChild<StyledText*>(QStringLiteral("more")));
        EXPECT_EQ(tasks->findChildren<QWidget*>(QStringLiteral("taskLine")).size(), compact ? 3 : 6);
        auto* more = tasks->findChild<StyledText*>(QStringLiteral("more"));
        ASSERT_TRUE(more);
        // The figure is what was left out: 9 - 3 = 6 in compact form, 9 - 6 = 3 in full form.
        EXPECT_EQ(more->text(), compact ? "+6" : "+3");
        // An unknown section reads as tasks.
        auto* other = view.findChild<QWidget*>(QStringLiteral("section-other"));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->findChildren<StyledText*>().first()->text(), "TO DO TODAY");
    }
}

TEST_F(DayBriefTest, ARowsTextStandsLevelWithItsIcon)
{
    const QJsonObject decision { { "kind", "decision" }, { "text", "Trip" }, { "until", "18:00" } };
    // The view is mounted at a width of 600 because the test reads geometry, which means little
    // until a layout has placed the children.
    auto* view
        = mount(new DayBrief(
                    { .brief = QJsonObject { { "sections",
                          QJsonArray { QJsonObject { { "id", "tasks" }, { "items", QJsonArray { decision } } } } } } }),
            600);
    auto* line = view->findChild<QWidget*>(QStringLiteral("taskLine"));
    ASSERT_TRUE(line);
    auto* label = line->findChild<StyledText*>(QStringLiteral("label"));
    auto* icon = line->findChild<IconView*>();
    ASSERT_TRUE(label && icon);
    // geometry() is relative to the parent widget, so this comparison relies on the label and the
    // icon sharing one. The tolerance of 1 pixel absorbs the rounding of integer centres.
    EXPECT_NEAR(label->geometry().center().y(), icon->geometry().center().y(), 1);
}

TEST_F(DayBriefTest, ListRefAndTaskRows)
{
    // The number is taken after the last slash and the rest is the list name, so "a/b/3" gives
    // "a/b" and 3. A missing slash, a tail that is not a number or an empty name gives no
    // reference at all.
    struct Case {
        const char* ref;
        std::optional<std::pair<QString, qint64>> expected;
    } cases[] = {
        { "inbox/12", std::pair(QString("inbox"), qint64(12)) },
        { "a/b/3", std::pair(QString("a/b"), qint64(3)) },
        { "inbox", std::nullopt },
        { "inbox/x", std::nullopt },
        { "/3", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayBrief::listRef(c.ref), c.expected) << c.ref;

    const QJsonObject task { { "kind", "task" }, { "text", "Pay" }, { "ref", "inbox/12" }, { "item_key", "k" } };
    // The row is made without a parent, so the test has to own and delete it.
    std::unique_ptr<QWidget> tickable(DayBrief::taskRow(task, [] {}));
    EXPECT_TRUE(qobject_cast<BriefTaskRow*>(tickable.get()));
    // Without a change callback (the alarm screen) nothing can be ticked.
    std::unique_ptr<QWidget> plain(DayBrief::taskRow(task, {}));
    EXPECT_FALSE(qobject_cast<BriefTaskRow*>(plain.get()));

    // For a decision the label is assembled from the item: a "Decide: " prefix, the text, then the
    // time as a deadline.
    const QJsonObject decision { { "kind", "decision" }, { "text", "Trip" }, { "time", "18:00" } };
    EXPECT_EQ(DayBrief::taskLabel(decision), "Decide: Trip · by 18:00");
}

TEST_F(DayBriefTest, AnEditablePlanTaskCarriesItsEditButtonWhereTasksCanChange)
{
    // The button needs two things at once, a plan_edit object on the item and a change callback
    // for the row. The second and third cases each take one of them away.
    const QJsonObject plan { { "kind", "plan" }, { "text", "Gym" },
        { "plan_edit", QJsonObject { { "day", "2026-01-01" }, { "index", 2 }, { "item_key", "p2" } } } };
    struct Case {
        const char* name;
        QJsonObject item;
        bool changes;
        bool button;
    } cases[] = {
        { "plan entry on Today", plan, true, true },
        { "plan entry on the alarm screen", plan, false, false },
        { "plan entry without an edit", QJsonObject { { "kind", "plan" }, { "text", "Gym" } }, true, false },
    };
    for (const Case& c : cases) {
        // nullptr becomes an empty std::function here, which is how a caller says that tasks can't
        // be changed on its screen.
        std::unique_ptr<QWidget> row(DayBrief::taskRow(c.item, c.changes ? std::function<void()>([] {}) : nullptr));
        auto* edit = row->findChild<QToolButton*>(QStringLiteral("planEdit"));
        EXPECT_EQ(edit != nullptr, c.button) << c.name;
        // The accessible name ends with the task's text, so the edit buttons of several rows can
        // be told apart when read aloud.
        if (edit)
            EXPECT_EQ(edit->accessibleName(), t()->taskEdit() + QStringLiteral(". Gym")) << c.name;
    }
}

TEST_F(DayBriefTest, TimeRowsAndTheirSecondaryLine)
{
    // Dates outrank clock times when both are present: 23:00 to 01:00 on one date does not cross,
    // and 10:00 to 11:00 with a later end date does. Without dates, an end earlier than the start
    // is taken as the next day. A row with no end never crosses.
    struct Case {
        const char* name;
        QJsonObject row;
        bool crosses;
    } cases[] = {
        { "late without dates", QJsonObject { { "start", "23:00" }, { "end", "01:00" } }, true },
        { "same dates",
            QJsonObject {
                { "start", "23:00" }, { "end", "01:00" }, { "date", "2026-01-01" }, { "end_date", "2026-01-01" } },
            false },
        { "next date",
            QJsonObject {
                { "start", "10:00" }, { "end", "11:00" }, { "date", "2026-01-01" }, { "end_date", "2026-01-02" } },
            true },
        { "no end", QJsonObject { { "start", "10:00" } }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayBrief::crossesMidnight(c.row), c.crosses) << c.name;

    // The travel time comes from the two start_at instants, not from the displayed times: 08:00Z
    // to 10:30Z is 150 minutes.
    const QJsonObject travel { { "start", "08:00" }, { "start_at", "2026-01-01T08:00:00Z" },
        { "arrival", QJsonObject { { "start_at", "2026-01-01T10:30:00Z" }, { "time", "10:30" } } } };
    EXPECT_EQ(DayBrief::calendarSourceText(travel, false), "Arrival 10:30 · " + fmtMinutes(150));
    // Arrival at the same instant as the start gives a length of zero, and the duration is then
    // left out instead of being shown as 0 minutes.
    QJsonObject early = travel;
    early["arrival"] = QJsonObject { { "start_at", "2026-01-01T08:00:00Z" }, { "time", "08:00" } };
    EXPECT_EQ(DayBrief::calendarSourceText(early, false), "Arrival 08:00");
    // A start without a zone is not a fixed instant, so no duration can be worked out against the
    // zoned arrival. The arrival time itself is still shown.
    QJsonObject noZone = travel;
    noZone["start_at"] = "2026-01-01T08:00:00";
    EXPECT_EQ(DayBrief::calendarSourceText(noZone, false), "Arrival 10:30");
    // With no arrival in the row there is nothing to say, and the caller gets a null pointer
    // instead of an empty widget, so it must check before adding it to a layout.
    EXPECT_EQ(DayBrief::calendarSource(QJsonObject { { "start", "08:00" } }, true), nullptr);

    const QJsonObject brief { { "sections",
        QJsonArray { QJsonObject { { "id", "timeline" },
            { "rows",
                QJsonArray { QJsonObject { { "text", "Now row" }, { "start", "09:00" }, { "state", "now" } },
                    QJsonObject { { "text", "Next row" }, { "start", "23:00" }, { "end", "01:00" },
                        { "state", "next" } } } } } } } };
    DayBrief view({ .brief = brief });
    // QStringList::contains compares whole strings, so the "now" and "next" checks can't be met by
    // "Now row" or "Next row". "tomorrow" has to come from the second row, whose end of 01:00 lies
    // before its start of 23:00.
    const QStringList texts = textsIn(&view);
    EXPECT_TRUE(texts.contains("now"));
    EXPECT_TRUE(texts.contains("next"));
    EXPECT_TRUE(texts.contains("tomorrow"));
}

// The row's callbacks capture the fixture and write to its members. That keeps them valid after
// the row is deleted, which the late undo test depends on.
class BriefTaskRowTest : public HomeTestBase {
protected:
    // Text, list and index stay fixed so that request bodies can be compared literally. The item
    // key is a parameter because an empty one is a case of its own.
    BriefTaskRow* row(QString itemKey = QStringLiteral("key-1"))
    {
        return mount(new BriefTaskRow({ .label = "Pay the bill",
            .text = "Pay the bill",
            .listId = "inbox",
            .itemKey = itemKey,
            .index = 2,
            .onChanged = [this] { ++changed; },
            .onDone = [this](bool done) { doneReports << done; } }));
    }
    // Counts onChanged calls. A tick and its undo each add one, so 2 is the sign that an undo has
    // finished.
    int changed = 0;
    // Keeps the reported states in order, so a tick followed by its undo reads true, false.
    QList<bool> doneReports;
};

TEST_F(BriefTaskRowTest, TickShowsUndoThatReopens)
{
    // The whole round runs once for each notice setting, since the setting changes how long the
    // undo stays on offer.
    for (const bool longNotices : { false, true }) {
        await(AppAppearance::instance().setLongNotices(longNotices));
        server.clear();
        changed = 0;
        doneReports.clear();
        server.on("POST", "/api/lists/toggle").reply(Reply::json(QJsonObject { { "ok", true } }));
        BriefTaskRow* task = row();
        task->tickArea()->click();
        // The row shows the new state at once, before the server has answered, and stays busy
        // until the reply is in.
        EXPECT_TRUE(task->isDone());
        EXPECT_TRUE(task->isBusy());
        task->tickArea()->click(); // in flight: ignored
        ASSERT_TRUE(waitUntil([task] { return !task->isBusy(); }));
        // A single request proves that the second click was dropped, not queued to be sent after
        // the first.
        const QList<Request> posts = server.requests("/api/lists/toggle");
        ASSERT_EQ(posts.size(), 1);
        // The body names the wanted state, done true, instead of asking for a flip, and sends the
        // item key along with the index.
        EXPECT_EQ(posts[0].json(),
            (QJsonObject { { "list", "inbox" }, { "index", 2 }, { "done", true }, { "item_key", "key-1" } }));
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(doneReports, QList<bool> { true });

        ASSERT_TRUE(waitUntil([this] { return currentToast(window.get()) != nullptr; }));
        Toast* notice = currentToast(window.get());
        EXPECT_EQ(notice->textView()->text(), "Task completed");
        EXPECT_TRUE(notice->isPersistent());
        EXPECT_EQ(notice->duration(), std::chrono::milliseconds(longNotices ? 10000 : 3000));
        ASSERT_TRUE(notice->actionButton());
        notice->actionButton()->click();
        ASSERT_TRUE(waitUntil([this] { return changed == 2; }));
        EXPECT_FALSE(task->isDone());
        EXPECT_EQ(server.requests("/api/lists/toggle").last().json().value("done"), false);
        EXPECT_EQ(doneReports, (QList<bool> { true, false }));
        // Dropping the window takes its row and toast with it, so the next pass can't mistake this
        // pass's notice for its own.
        window.reset();
        settle();
    }
    // The appearance object is shared by the whole process, so the setting is put back for later
    // tests.
    await(AppAppearance::instance().setLongNotices(false));
}

TEST_F(BriefTaskRowTest, UndoAfterTheRowIsGoneStillReopensOnTheServer)
{
    // This one reply has to serve both the tick and the undo.
    server.on("POST", "/api/lists/toggle").reply(Reply::json(QJsonObject { { "ok", true } }));
    BriefTaskRow* task = row();
    task->tickArea()->click();
    ASSERT_TRUE(waitUntil([this] { return currentToast(window.get()) != nullptr; }));
    Toast* notice = currentToast(window.get());
    // From here the notice is all that is left of the tick, so its undo has to carry the list,
    // index, key and callbacks without reaching back into the row.
    delete task;
    notice->actionButton()->click();
    ASSERT_TRUE(waitUntil([this] { return changed == 2; }));
    EXPECT_EQ(server.requests("/api/lists/toggle").size(), 2);
    EXPECT_EQ(doneReports, (QList<bool> { true, false }));
}

TEST_F(BriefTaskRowTest, FailedTicksReopenWithTheirReason)
{
    // An absent reply means that no request is expected, so no route is set up. The toast field is
    // a key that the test maps to a text further down. changed is 1 where the list turned out to
    // be different, 0 where the tick merely failed, and 2 where the tick and its failed undo both
    // report.
    struct Case {
        const char* name;
        QString itemKey;
        std::optional<Reply> reply;
        QString toast;
        int changed;
        bool undo = false; // the tick goes through; the undo of its notice fails
    } cases[] = {
        { "empty item key", QString(), std::nullopt, "listsChanged", 1 },
        { "item changed on the server", "k", Reply::json(QJsonObject { { "error", "list item changed" } }, 409),
            "listsChanged", 1 },
        { "server error", "k", Reply::json(QJsonObject { { "error", "boom" } }, 500), "notSaved", 0 },
        { "dropped connection", "k", Reply::drop(), "failed", 0 },
        { "undo over a dropped connection", "k", Reply::drop(), "undoDropped", 2, true },
    };
    for (const Case& c : cases) {
        server.clear();
        changed = 0;
        // Replies are used in the order given: the tick gets ok, then the undo gets the dropped
        // connection.
        if (c.undo)
            server.on("POST", "/api/lists/toggle").reply(Reply::json(QJsonObject { { "ok", true } })).reply(*c.reply);
        else if (c.reply)
            server.on("POST", "/api/lists/toggle").reply(*c.reply);
        BriefTaskRow* task = row(c.itemKey);
        task->tickArea()->click();
        ASSERT_TRUE(waitUntil([task] { return !task->isBusy(); })) << c.name;
        // This case has its own ending because the tick succeeds. The failed undo must leave the
        // row done, as the server still has it, and the loop moves on before the checks for a
        // reopened row.
        if (c.undo) {
            ASSERT_TRUE(waitUntil([this] { return currentToast(window.get()) != nullptr; })) << c.name;
            ASSERT_TRUE(currentToast(window.get())->actionButton()) << c.name;
            currentToast(window.get())->actionButton()->click();
            ASSERT_TRUE(waitUntil([this, &c] { return changed == c.changed; })) << c.name;
            EXPECT_TRUE(task->isDone()) << c.name << ": the row stays done";
            const QString said = t()->notSavedError(t()->serverConnectionLost());
            EXPECT_TRUE(waitUntil([this, &said] { return toastText() == said; }))
                << c.name << toastText().toStdString();
            window.reset();
            settle();
            continue;
        }
        EXPECT_FALSE(task->isDone()) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
        // An empty key is turned down before any request is made, yet it ends in the same message
        // as the server's 409.
        if (!c.reply)
            EXPECT_TRUE(server.requests("/api/lists/toggle").isEmpty());
        ASSERT_TRUE(waitUntil([this] { return !toastText().isEmpty(); })) << c.name;
        // A key with no match, here "notSaved", leaves the text empty, and the check below then
        // compares just the start of the message.
        const QString expected = c.toast == "listsChanged" ? t()->listsChanged()
            : c.toast == "failed"                          ? t()->listsToggleFailed()
                                                           : QString();
        if (expected.isEmpty())
            EXPECT_TRUE(toastText().startsWith("Not saved: ")) << c.name << toastText().toStdString();
        else
            EXPECT_EQ(toastText(), expected) << c.name;
        window.reset();
        settle();
    }
}

TEST_F(BriefTaskRowTest, OfflineSendsNothingAndParentDoneWins)
{
    // Marks the shared Api object offline before the click, so the row refuses the tick by itself
    // and stays open.
    Api::instance()._markOffline(QDateTime::currentDateTime());
    BriefTaskRow* task = row();
    task->tickArea()->click();
    EXPECT_FALSE(task->isDone());
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->listsOfflineToggle(); }));
    EXPECT_TRUE(server.requests("/api/lists/toggle").isEmpty());

    // New arguments with done set override the row's own state: it was open after the refused tick
    // and becomes done without a click or a request.
    task->update({ .label = "Pay the bill", .listId = "inbox", .itemKey = "key-1", .index = 2, .done = true });
    EXPECT_TRUE(task->isDone());
}

} // namespace
