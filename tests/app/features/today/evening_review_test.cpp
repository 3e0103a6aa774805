/*
 * Drives the evening review sheet against a scripted server, from opening and staging to saving,
 * refreshing, dictating and closing. Tests build the review as JSON with `task`, `plan` and
 * `view`, then open it directly with `sheet` or through showEvening with `openThroughShow` when
 * the returned result matters. Choices are staged by row id, and the checks read the sheet's state
 * or the request bodies the server recorded. A server reply has to be set before the step that
 * sends the request. The sheet's time scale, dictation and editors are static, so the fixture puts
 * them back after each test.
 */
#include "base/clock.h"
#include "features/today/evening_review.h"

#include "appearance.h"
#include "features/today/aligned_task_row.h"
#include "features/today/home.h"
#include "stt.h"
#include "ui/controls.h"

#include "app/features/today/home_fixture.h"

#include "support/memory_store.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <qcoro/qcorotimer.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// A recording that hands out phrases when the test says so; stopping delivers what is still pending.
class ScriptedSession : public MomentDictation::Session {
public:
    // The scripted `start` stores the sheet's callbacks here, and the test then calls them as the
    // recogniser would. `onPhrase` must be set before a stop with pending phrases, since calling
    // an empty std::function throws.
    std::function<void(QString)> onPhrase;
    std::function<void()> onEnd;
    // Keeps the length of silence the sheet asked for, so that a test can check it.
    std::chrono::milliseconds endAfter {};
    QStringList pendingAtStop;
    bool stopped = false;
    bool cancelled = false;

    QCoro::Task<void> stop() override
    {
        // Set before the first suspension, so `stopped` says only that stopping began; the pending
        // phrases arrive at least 20 ms later.
        stopped = true;
        // The last phrase comes in only after a while, as a recogniser finishing its work would.
        co_await QCoro::sleepFor(20ms);
        for (const QString& phrase : pendingAtStop)
            onPhrase(phrase);
    }
    // Delivers nothing: phrases still pending are dropped, unlike in `stop`.
    QCoro::Task<void> cancel() override
    {
        cancelled = true;
        co_return;
    }
};

// Builds a task row whose key follows from its ref: "inbox/1" gets "k-inbox/1". Entries in `extra`
// are inserted last, so they replace a default of the same name.
QJsonObject task(const QString& ref, const QString& text, QJsonObject extra = {})
{
    QJsonObject row { { "ref", ref }, { "text", text }, { "item_key", "k-" + ref } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// Builds a plan row that has a time, 09:00, unless `extra` gives another. `extra` can replace the
// start but not remove it, so an untimed plan has to be written out by hand.
QJsonObject plan(const QString& id, const QString& title, QJsonObject extra = {})
{
    QJsonObject row { { "id", id }, { "title", title }, { "start", "09:00" }, { "item_key", "k-" + id } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// The day is fixed to Wednesday 12 March 2025, so expected labels such as "Thu, 13 Mar" do not
// depend on the date of the run. `extra` can replace the day or add `closed`.
QJsonObject view(QJsonArray tasks, QJsonArray plans, QJsonObject extra = {})
{
    QJsonObject v { { "day", "2025-03-12" }, { "tasks", tasks }, { "plan", plans } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        v.insert(it.key(), it.value());
    return v;
}

// The lists read with the inbox holding one other item and "Pay rent" (with `rent` added) second.
QJsonObject inboxWithRent(QJsonObject rent)
{
    // The text and key match what `task("inbox/1", "Pay rent")` produces, so the sheet can
    // recognise the row. The other item comes first so that the right index is 1, and a lookup
    // that just took the first item would be noticed.
    rent.insert("text", "Pay rent");
    rent.insert("item_key", "k-inbox/1");
    const QJsonArray items { QJsonObject { { "text", "a" }, { "item_key", "x" } }, rent };
    return { { "lists", QJsonArray { QJsonObject { { "id", "inbox" }, { "items", items } } } } };
}

// Adds to the home fixture a fixed evening hour, long-lived notices, settings kept in memory and
// helpers for opening sheets.
class EveningReviewTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        clockAt(QTime(21, 0));
        // Notices stay for as long as a test looks at them, however slowly it runs; the test of
        // their lifetime shortens them itself.
        _EveningSheet::setTimeScale(1000);
        // The memory store is in place before the reset here, and TearDown resets before taking it
        // away, so both resets run against the memory store.
        AppAppearance::instance().setStore(std::make_shared<MemoryStore>());
        AppAppearance::instance().reset();
    }
    void TearDown() override
    {
        // These statics would otherwise reach the next test: the test without installed editors,
        // for one, relies on finding them empty.
        _EveningSheet::setTimeScale(1);
        _EveningSheet::setDictation({});
        _EveningSheet::setEditors({});
        AppAppearance::instance().reset();
        AppAppearance::instance().setStore(nullptr);
        HomeTestBase::TearDown();
    }

    // Opens a sheet on the given review without showEvening, so there is no result to wait for. A
    // window is mounted only when there is none, so several sheets opened in one test share it.
    // The window is the sheet's parent: the returned pointer is dead once the window is reset.
    _EveningSheet* sheet(const QJsonObject& evening)
    {
        if (!window)
            mount(new QWidget, 1440);
        // Keyboard focus is given only inside the active window, and the notice tests depend on
        // focus moving.
        QApplication::setActiveWindow(window.get());
        auto* opened = new _EveningSheet(window.get(), evening);
        opened->open();
        settle();
        return opened;
    }

    // Checks that the control is enabled first, because `click()` on a disabled button does
    // nothing and the test would go on as if it had been pressed. A failed check leaves this
    // helper only, not the calling test.
    static void click(QWidget* control)
    {
        ASSERT_TRUE(control);
        ASSERT_TRUE(control->isEnabled());
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->click();
        settle();
    }

    // Runs a sheet opened through showEvening, handing back its result when it ends.
    struct Opened {
        // `result` starts as false and may also end as false, so `done` is what tells an answer
        // from no answer yet.
        bool done = false;
        bool result = false;
    };
    // Needs a mounted window. Everything the coroutine uses is passed as a parameter, because the
    // lambda is a temporary and its captures would not last past the first suspension. The state
    // is shared, so it stays valid for whichever of the test and the coroutine ends last; `result`
    // is written before `done`.
    std::shared_ptr<Opened> openThroughShow(std::optional<QJsonObject> evening)
    {
        auto state = std::make_shared<Opened>();
        [](QWidget* from, std::optional<QJsonObject> evening, std::shared_ptr<Opened> state) -> QCoro::Task<void> {
            state->result = co_await showEvening(from, std::move(evening));
            state->done = true;
        }(window.get(), std::move(evening), state);
        return state;
    }

    // The sheet on show, not one that is leaving.
    _EveningSheet* openSheet() const
    {
        // A finished sheet can stay among the window's children until it is deleted, so finished
        // ones are passed over. Gives null when there is no window or every sheet has finished.
        if (window)
            for (_EveningSheet* found : window->findChildren<_EveningSheet*>())
                if (!found->isFinished())
                    return found;
        return nullptr;
    }
};

// ---- Dates and labels

TEST_F(EveningReviewTest, MoveDatesLandOnTheDayAfterOrTheFirstSundayAfterIt)
{
    // "week" means the first Sunday strictly after tomorrow. From Wednesday the 12th, tomorrow is
    // the 13th and the next Sunday the 16th; from Sunday the 16th, tomorrow is Monday the 17th,
    // which leads to the 23rd. The last row crosses the year, and the label shows no year.
    struct Case {
        const char* day;
        const char* choice;
        const char* shown;
    } cases[] = {
        { "2025-03-15", "week", "Sun, 23 Mar" }, // Saturday: tomorrow is a Sunday, so the next one
        { "2025-03-16", "week", "Sun, 23 Mar" }, // Sunday
        { "2025-03-12", "week", "Sun, 16 Mar" }, // Wednesday
        { "2025-03-12", "tomorrow", "Thu, 13 Mar" },
        { "2025-12-31", "tomorrow", "Thu, 1 Jan" },
    };
    for (const Case& c : cases) {
        _EveningSheet* opened = sheet(view({}, {}, { { "day", c.day } }));
        EXPECT_EQ(opened->_stateLabel(c.choice), QStringLiteral("Due: ") + c.shown) << c.day << " " << c.choice;
        opened->finish();
        settle();
    }
    // A day that does not parse counts from the calendar clock.
    appclock::set([] { return QDateTime(QDate(2025, 3, 15), QTime(21, 0)); });
    // The clock now stands on Saturday 15 March, so "soon" gives the same week label as the
    // Saturday case above, and tomorrow is Sunday the 16th.
    _EveningSheet* unreadable = sheet(view({}, {}, { { "day", "soon" } }));
    EXPECT_EQ(unreadable->_stateLabel("week"), QStringLiteral("Due: Sun, 23 Mar"));
    EXPECT_EQ(unreadable->_stateLabel("tomorrow"), QStringLiteral("Due: Sun, 16 Mar"));
}

// ---- Staging and notices

TEST_F(EveningReviewTest, StagingShowsAnUndoNoticeThatRestoresOnlyItsOwnChoice)
{
    _EveningSheet* s = sheet(view({ task("inbox/1", "Pay rent") }, {}));
    // Done, then the mark again: the choice goes without a notice.
    click(s->control("inbox/1", "completion"));
    EXPECT_EQ(s->choiceOf("inbox/1"), "done");
    // The notice from the first click is removed by hand, so the empty text checked below proves
    // that taking the choice back showed none of its own.
    s->_clearNotice();
    click(s->control("inbox/1", "completion"));
    EXPECT_EQ(s->choiceOf("inbox/1"), std::nullopt);
    EXPECT_TRUE(s->noticeText().isEmpty());

    // Tomorrow, then no longer needed: Undo puts tomorrow back.
    click(s->control("inbox/1", "move"));
    click(s->control("inbox/1", "tomorrow"));
    EXPECT_EQ(s->noticeText(), "Due: Thu, 13 Mar");
    click(s->control("inbox/1", "cancel"));
    EXPECT_EQ(s->noticeText(), "Removed from the plan");
    click(s->noticeUndo());
    EXPECT_EQ(s->choiceOf("inbox/1"), "tomorrow");
    EXPECT_TRUE(s->noticeText().isEmpty());

    // A notice whose row was staged again meanwhile undoes nothing: cancel, then the row's own Undo
    // (which shows no notice), then the cancel notice's Undo.
    click(s->control("inbox/1", "cancel"));
    EXPECT_EQ(s->noticeText(), "Removed from the plan");
    // The row's own Undo clears the choice altogether and does not go back to tomorrow. The cancel
    // notice stays on show, now out of date.
    click(s->control("inbox/1", "undo"));
    EXPECT_EQ(s->choiceOf("inbox/1"), std::nullopt);
    EXPECT_EQ(s->noticeText(), "Removed from the plan");
    // This notice remembers "tomorrow" as the earlier choice. The row no longer holds the cancel
    // that the notice was shown for, so pressing Undo must leave the row without a choice.
    click(s->noticeUndo());
    EXPECT_EQ(s->choiceOf("inbox/1"), std::nullopt) << "not tomorrow again";
}

TEST_F(EveningReviewTest, NoticesLastFourSecondsOrTheUndoTimeAndStayWhileFocused)
{
    // At this scale 4 s last 40 ms and 10 s last 100 ms. `noticeDuration` still reports the
    // unscaled time, which is why the checks below name whole seconds.
    _EveningSheet::setTimeScale(0.01);
    _EveningSheet* s = sheet(view({ task("inbox/1", "Pay rent") }, {}));
    s->_snack("plain");
    EXPECT_EQ(s->noticeDuration(), 4000ms);
    s->_stage("inbox/1", "done");
    // A staged choice shows a notice with Undo, which has its own time: 3 s by default and 10 s
    // once long notices are switched on.
    EXPECT_EQ(s->noticeDuration(), 3000ms);
    await(AppAppearance::instance().setLongNotices(true));
    s->_stage("inbox/1", "later");
    EXPECT_EQ(s->noticeDuration(), 10000ms);
    // 10 s at the test's scale: gone by itself.
    EXPECT_TRUE(waitUntil([s] { return s->noticeText().isEmpty(); }, 2000));
    // The text is emptied before the bar is necessarily hidden, so each gets its own wait.
    EXPECT_TRUE(waitUntil([s] { return !s->noticeBar()->isVisible(); }, 2000));

    // Focus in the bar holds the notice; leaving it starts the clock again.
    s->_stage("inbox/1", "tomorrow");
    s->noticeUndo()->setFocus(Qt::TabFocusReason);
    settle();
    // No value means that no clock is running while the focus is in the bar.
    EXPECT_EQ(s->noticeDuration(), std::nullopt);
    // 250 ms is more than twice the 100 ms this notice would live at the test's scale, so its text
    // being there afterwards shows that it was held.
    QTest::qWait(250);
    EXPECT_EQ(s->noticeText(), "Due: Thu, 13 Mar");
    // Any other control in the sheet would do: what matters is that the focus leaves the bar.
    s->findChild<QPushButton*>("momentToggle")->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(waitUntil([s] { return s->noticeText().isEmpty(); }, 2000));
}

TEST_F(EveningReviewTest, TheNoticeBarGrowsAndShrinksWithTheSheetUnlessMotionIsReduced)
{
    // The fixture's scale of 1000 keeps the notice from running out while heights are measured, so
    // it goes only when `_clearNotice` is called.
    for (const bool reduced : { false, true }) {
        AppMotion::setReducedOverride(reduced);
        _EveningSheet* s = sheet(view({ task("inbox/1", "Pay rent") }, {}));
        QWidget* slot = s->noticeSlot();
        // The height without a notice is the base for both later checks: the panel must gain at
        // least the slot's height, then come back to exactly this value.
        const int closed = s->panel()->height();
        s->_snack("plain");
        if (reduced)
            EXPECT_TRUE(slot->isVisible() && slot->maximumHeight() == QWIDGETSIZE_MAX);
        else
            EXPECT_EQ(slot->maximumHeight(), 0) << "grows from nothing";
        // QWIDGETSIZE_MAX is Qt's value for no height limit. Reaching it means the growth has
        // ended and the slot is free to follow the bar's own height.
        EXPECT_TRUE(waitUntil([&] { return slot->maximumHeight() == QWIDGETSIZE_MAX; }, 2000)) << reduced;
        settle();
        EXPECT_EQ(slot->height(), s->noticeBar()->height()) << reduced;
        EXPECT_GE(s->panel()->height(), closed + slot->height()) << "the sheet grows, the rows keep their room";

        s->_clearNotice();
        if (!reduced)
            EXPECT_TRUE(slot->isVisible()) << "shrinks before it goes";
        EXPECT_TRUE(waitUntil([&] { return !slot->isVisible(); }, 2000)) << reduced;
        settle();
        EXPECT_EQ(s->panel()->height(), closed) << reduced;
        // The sheet is closed so that the next pass measures a new one with no notice in it.
        s->finish();
        settle();
    }
    AppMotion::setReducedOverride(std::nullopt);
}

// ---- Rows

TEST_F(EveningReviewTest, FoldedRowsWaitBehindMoreUntilFinishedOrStaged)
{
    // Two rows fold, each for its own reason: "inbox/2" is overdue, and "p2" has no start. "p2" is
    // written out because `plan` would give it 09:00.
    _EveningSheet* s = sheet(view({ task("inbox/1", "Pay rent"), task("inbox/2", "Old bill", { { "overdue", true } }) },
        { plan("p1", "Stand-up"), QJsonObject { { "id", "p2" }, { "title", "Read" }, { "item_key", "k" } } }));
    auto* more = s->body()->findChild<QPushButton*>("more");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), "2 more: untimed and from earlier days");
    // A folded row is not built at all, so looking up its controls gives null.
    EXPECT_FALSE(s->control("inbox/2", "completion"));
    EXPECT_FALSE(s->control("p2", "completion"));

    // Staged by a direct call, since the folded row has no control to click. A staged row comes
    // out of the fold, so the count falls from 2 to 1.
    s->_stage("inbox/2", "later");
    settle();
    EXPECT_TRUE(s->control("inbox/2", "completion"));
    EXPECT_EQ(s->body()->findChild<QPushButton*>("more")->text(), "1 more: untimed and from earlier days");

    // Finished on the server: shown under "Worked out today" without choices.
    _EveningSheet* done = sheet(view({ task("inbox/3", "Old", { { "overdue", true }, { "done", true } }) }, {}));
    EXPECT_FALSE(done->body()->findChild<QPushButton*>("more"));
    EXPECT_TRUE(textsIn(done->body()).contains("Worked out today"));
    EXPECT_FALSE(done->control("inbox/3", "move"));
    EXPECT_FALSE(done->control("inbox/3", "completion")->isEnabled());

    // The button is looked up again, because the pointer taken at the start dates from before the
    // staging. Opening the fold shows "p2" and removes the button.
    click(more = s->body()->findChild<QPushButton*>("more"));
    EXPECT_TRUE(s->control("p2", "completion"));
    EXPECT_FALSE(s->body()->findChild<QPushButton*>("more"));
}

TEST_F(EveningReviewTest, RowsWithoutAnItemKeyCanBeTickedAndMovedButNotEditedOrCancelled)
{
    // Both editors are installed, so a missing "action" below comes from the row itself and not
    // from a missing editor.
    _EveningSheet::setEditors({ .listTask = [](QWidget*, std::optional<QString>, qint64, QString, QString,
                                                QString) -> QCoro::Task<bool> { co_return true; },
        .planTask = [](QWidget*, QJsonObject) -> QCoro::Task<bool> { co_return true; } });
    // Each bare row lacks only what is being tested: "inbox/4" has a ref and "p9" has its kind and
    // start, but neither has an `item_key`.
    QJsonObject bareTask { { "ref", "inbox/4" }, { "text", "No key" } };
    QJsonObject barePlan { { "id", "p9" }, { "title", "Plan" }, { "kind", "plan" }, { "start", "10:00" } };
    _EveningSheet* s = sheet(view({ bareTask, task("inbox/5", "Keyed") },
        { barePlan, plan("p8", "Keyed plan", { { "kind", "plan" }, { "plan_edit", QJsonObject { { "day", "x" } } } }),
            plan("p7", "Event", { { "kind", "event" } }) }));
    EXPECT_TRUE(s->control("inbox/4", "completion")->isEnabled());
    EXPECT_TRUE(s->control("inbox/4", "move"));
    EXPECT_FALSE(s->control("inbox/4", "action"));
    EXPECT_FALSE(s->control("inbox/4", "cancel"));
    EXPECT_FALSE(s->control("p9", "cancel"));
    EXPECT_FALSE(s->control("p9", "move"));
    // "p7" has a key, so its kind alone is what rules out the cancel.
    EXPECT_FALSE(s->control("p7", "cancel")) << "only plan rows of kind plan can be cancelled";
    EXPECT_TRUE(s->control("inbox/5", "action"));
    EXPECT_TRUE(s->control("inbox/5", "cancel"));
    // Compared with "p9", this plan has both a key and `plan_edit`, and it offers the edit as well
    // as the cancel.
    EXPECT_TRUE(s->control("p8", "action"));
    EXPECT_TRUE(s->control("p8", "cancel"));
    // A staged row offers no edit until its choice is undone.
    s->_stage("inbox/5", "later");
    EXPECT_FALSE(s->control("inbox/5", "action"));
}

TEST_F(EveningReviewTest, WithoutInstalledEditorsNoRowOffersAnEdit)
{
    // The same kinds of row offered an edit in the test above; here the fixture has left the
    // editors empty.
    _EveningSheet* s = sheet(view({ task("inbox/5", "Keyed") },
        { plan("p8", "Keyed plan", { { "plan_edit", QJsonObject { { "day", "x" } } } }) }));
    EXPECT_FALSE(s->control("inbox/5", "action"));
    EXPECT_FALSE(s->control("p8", "action"));
}

// ---- Saving

TEST_F(EveningReviewTest, SaveSendsEachRowOnceUnderItsOwnListsInAFixedOrder)
{
    server.on("POST", "/api/evening").reply(Reply::json(QJsonObject { { "accepted", QJsonArray {} } }));
    _EveningSheet* s = sheet(
        view({ task("inbox/2", "Pay rent", { { "id", "t-2" } }), task("inbox/3", "Call mum"), task("inbox/4", "Bins") },
            { plan("p1", "Stand-up"), plan("p2", "Gym", { { "kind", "plan" } }) }));
    // The rows are staged in another order than the body lists them, and "inbox/4" is left alone,
    // so it must not appear in the body.
    click(s->control("p1", "completion"));
    click(s->control("inbox/2", "completion"));
    click(s->control("inbox/3", "move"));
    click(s->control("inbox/3", "week"));
    click(s->control("p2", "cancel"));
    click(s->findChild<QPushButton*>("momentToggle"));
    s->momentField()->setPlainText("  good run ");
    click(s->mainButton());
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/evening").size() == 1; }));
    // Compared byte for byte, so the order of the keys counts too. Each entry carries only its id
    // or ref, its title or text and its key: the extra id "t-2" and the plan's kind are not sent.
    // Lists without entries are sent empty, and the moment loses its outer blanks.
    const QByteArray expected = R"({"day":"2025-03-12",)"
                                R"("done":[{"id":"p1","title":"Stand-up","item_key":"k-p1"}],)"
                                R"("tasks_done":[{"ref":"inbox/2","text":"Pay rent","item_key":"k-inbox/2"}],)"
                                R"("move":[{"ref":"inbox/3","text":"Call mum","item_key":"k-inbox/3","to":"week"}],)"
                                R"("cancel_tasks":[],)"
                                R"("cancel_plans":[{"id":"p2","title":"Gym","item_key":"k-p2"}],)"
                                R"("moment":"good run"})";
    EXPECT_EQ(server.requests("/api/evening").first().body, expected);
}

TEST_F(EveningReviewTest, NothingStagedStillPostsTheDayAndClosesWithTrue)
{
    // An empty `accepted` refuses nothing here, as no entry was sent. There is nothing to list, so
    // the sheet closes after the one press.
    server.on("POST", "/api/evening").reply(Reply::json(QJsonObject { { "accepted", QJsonArray {} } }));
    mount(new QWidget, 1440);
    auto opened = openThroughShow(view({ task("inbox/2", "Pay rent") }, {}));
    settle();
    ASSERT_TRUE(openSheet());
    click(openSheet()->mainButton());
    ASSERT_TRUE(waitUntil([&] { return opened->done; }));
    EXPECT_TRUE(opened->result);
    EXPECT_EQ(server.requests("/api/evening").first().body,
        R"({"day":"2025-03-12","done":[],"tasks_done":[],"move":[],"cancel_tasks":[],"cancel_plans":[],"moment":""})");
}

TEST_F(EveningReviewTest, EntriesTheServerDidNotTakeAreListedAndOkClosesWithTrue)
{
    // A reply without `accepted` counts as nothing taken, so both entries are listed as refused.
    // In the second case only the task's ref comes back, and the plan is the refused one.
    struct Case {
        const char* name;
        QJsonObject reply;
        QStringList labels; // per staged entry, in staging order
    } cases[] = {
        { "accepted missing", QJsonObject {}, { t()->listsChanged(), t()->listsChanged() } },
        { "one refused", QJsonObject { { "accepted", QJsonArray { "inbox/2" } } },
            { "Task completed", t()->listsChanged() } },
    };
    for (const Case& c : cases) {
        server.on("POST", "/api/evening").reply(Reply::json(c.reply));
        // A window is mounted for each case, so `openSheet` looks at the sheet opened for this
        // reply.
        mount(new QWidget, 1440);
        auto opened = openThroughShow(view({ task("inbox/2", "Pay rent") }, { plan("p1", "Stand-up") }));
        settle();
        _EveningSheet* s = openSheet();
        ASSERT_TRUE(s) << c.name;
        s->_stage("inbox/2", "done");
        s->_stage("p1", "done");
        click(s->mainButton());
        ASSERT_TRUE(waitUntil([s] { return s->results().has_value(); })) << c.name;
        EXPECT_EQ(s->noticeText(), QString()) << c.name;
        QStringList labels;
        // For a refused entry the loop adds the text itself, so the comparison checks which
        // entries were taken and how a taken one is labelled.
        for (const _EveningSheet::Result& r : *s->results())
            labels << (r.accepted ? r.label : t()->listsChanged());
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_TRUE(textsIn(s).contains("Day closed")) << c.name;
        EXPECT_EQ(s->mainButton()->text(), "OK") << c.name;
        // The results count as saved: OK can close the sheet without the question about losing
        // changes.
        EXPECT_FALSE(s->_dirty()) << c.name;
        click(s->mainButton());
        ASSERT_TRUE(waitUntil([&] { return opened->done; })) << c.name;
        EXPECT_TRUE(opened->result) << c.name;
    }
}

TEST_F(EveningReviewTest, TheMomentsLimitCountsAnEmojiOnceAndNeverCutsIt)
{
    _EveningSheet* s = sheet(view({ task("inbox/2", "Pay rent") }, {}));
    click(s->findChild<QPushButton*>("momentToggle"));
    // 199 letters and one emoji make 200 characters but 201 UTF-16 units, as the emoji takes a
    // surrogate pair. It must fit whole, so the limit cannot be the length of the QString. A "b"
    // after it is the 201st character and is dropped; after 200 letters the emoji goes as a whole,
    // not half of it.
    const QString full = QString(199, QLatin1Char('a')) + QStringLiteral("\U0001F600");
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        { full, full },
        { full + "b", full },
        { QString(200, QLatin1Char('a')) + QStringLiteral("\U0001F600"), QString(200, QLatin1Char('a')) },
    };
    for (const auto& c : cases) {
        s->momentField()->setPlainText(c.typed);
        EXPECT_EQ(s->momentField()->toPlainText(), c.kept) << c.typed.size();
    }
}

TEST_F(EveningReviewTest, AFailedSaveSaysWhyAndKeepsEverything)
{
    // The server refuses the whole save, not single entries, so no results are shown. The sheet
    // stays open with the choice, the moment and an enabled button, and the user can press save
    // again.
    server.on("POST", "/api/evening").reply(Reply::json(QJsonObject { { "error", "Day is locked" } }, 409));
    _EveningSheet* s = sheet(view({ task("inbox/2", "Pay rent") }, {}));
    s->_stage("inbox/2", "later");
    click(s->findChild<QPushButton*>("momentToggle"));
    s->momentField()->setPlainText("tea");
    click(s->mainButton());
    ASSERT_TRUE(waitUntil([s] { return !s->isSaving(); }));
    EXPECT_TRUE(s->noticeText().startsWith("Not saved: ")) << s->noticeText().toStdString();
    EXPECT_EQ(s->choiceOf("inbox/2"), "later");
    EXPECT_EQ(s->momentField()->toPlainText(), "tea");
    EXPECT_FALSE(s->isFinished());
    EXPECT_TRUE(s->mainButton()->isEnabled());
}

// ---- Closing

TEST_F(EveningReviewTest, ClosingAsksOnlyWhenSomethingWouldBeLost)
{
    // Only the moment changed: the question; Keep editing stays.
    _EveningSheet* s = sheet(view({}, {}));
    click(s->findChild<QPushButton*>("momentToggle"));
    s->momentField()->setPlainText("a walk");
    // Escape takes the same way out as the close button, and so has to ask as well.
    QTest::keyClick(s, Qt::Key_Escape);
    settle();
    auto* question = window->findChild<ConfirmDialog*>("eveningDiscard");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->titleText()->text(), "Leave the evening review?");
    EXPECT_EQ(question->confirmButton()->text(), "Leave without saving");
    // Cancelling the question only removes the question; the sheet and its text stay for the next
    // step.
    click(question->cancelButton());
    EXPECT_FALSE(s->isFinished());

    // Typed and deleted again: closes at once.
    s->momentField()->setPlainText("");
    click(window->findChild<QToolButton*>("close"));
    EXPECT_TRUE(s->isFinished());

    // Blanks over an empty saved moment are nothing.
    _EveningSheet* blanks = sheet(view({}, {}, { { "closed", QJsonObject { { "moment", "" } } } }));
    click(blanks->findChild<QPushButton*>("momentToggle"));
    blanks->momentField()->setPlainText("   ");
    // Blanks are trimmed before they are compared with the saved moment, so three spaces equal the
    // empty one. The body check below shows that the save trims them too and sends "".
    EXPECT_FALSE(blanks->_dirty());
    EXPECT_TRUE(
        _EveningSheet::_body(blanks->view(), {}, blanks->momentField()->toPlainText()).endsWith(R"("moment":""})"));

    // A saved moment shows in the field; changing it is dirty, leaving it alone is not.
    _EveningSheet* saved = sheet(view({}, {}, { { "closed", QJsonObject { { "moment", "sunset" } } } }));
    // The field is open without a press on the toggle, because there is already a moment to show.
    EXPECT_TRUE(saved->momentField()->isVisible());
    EXPECT_FALSE(saved->_dirty());
    saved->momentField()->setPlainText("sunset!");
    EXPECT_TRUE(saved->_dirty());
}

TEST_F(EveningReviewTest, AStagedChoiceAsksBeforeLeavingAndLeavingForgetsIt)
{
    // Opened through showEvening, because the answer after leaving is part of the check: it must
    // be false, and nothing may have been posted.
    mount(new QWidget, 1440);
    auto opened = openThroughShow(view({ task("inbox/2", "Pay rent") }, {}));
    settle();
    _EveningSheet* s = openSheet();
    ASSERT_TRUE(s);
    s->_stage("inbox/2", "done");
    click(window->findChild<QToolButton*>("close"));
    auto* question = window->findChild<ConfirmDialog*>("eveningDiscard");
    ASSERT_TRUE(question);
    click(question->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return opened->done; }));
    EXPECT_FALSE(opened->result);
    EXPECT_TRUE(server.requests("/api/evening").isEmpty());
}

// ---- Refresh

TEST_F(EveningReviewTest, RefreshKeepsTheViewOfAnotherDayAndDropsChoicesOfChangedRows)
{
    _EveningSheet* s = sheet(view({ task("inbox/2", "Pay rent"), task("inbox/3", "Call mum") }, { plan("p1", "Gym") }));
    // Three choices are staged, one for each outcome of the second refresh: another item under the
    // same ref, an unchanged row, and a row finished elsewhere.
    s->_stage("inbox/2", "later");
    s->_stage("inbox/3", "done");
    s->_stage("p1", "done");

    // The reply is for the 13th while the sheet shows the 12th. It is dropped as a whole, so the
    // day and all three choices stay.
    server.on("GET", "/api/evening").reply(Reply::json(view({}, {}, { { "day", "2025-03-13" } })));
    await(s->_refresh());
    EXPECT_EQ(s->noticeText(), "No downloaded data for this day");
    EXPECT_EQ(s->view().value("day").toString(), "2025-03-12");
    EXPECT_EQ(s->choices().size(), 3);

    QJsonObject changed = task("inbox/2", "Pay rent");
    // The ref is the same but the key differs, which means another item now stands at that place.
    // Keeping the choice would apply it to the wrong task.
    changed["item_key"] = "k-new";
    server.on("GET", "/api/evening")
        .reply(
            Reply::json(view({ changed, task("inbox/3", "Call mum") }, { plan("p1", "Gym", { { "done", true } }) })));
    await(s->_refresh());
    EXPECT_EQ(s->noticeText(), t()->listsChanged());
    EXPECT_EQ(s->choiceOf("inbox/2"), std::nullopt);
    EXPECT_EQ(s->choiceOf("inbox/3"), "done");
    EXPECT_EQ(s->choiceOf("p1"), std::nullopt) << "done elsewhere";
}

TEST_F(EveningReviewTest, TheEditorOpensOnATaskOrAPlanRowAndASaveRefreshes)
{
    QStringList opened;
    _EveningSheet::setEditors(
        { .listTask = [&opened](QWidget*, std::optional<QString> due, qint64 index, QString key, QString list,
                          QString text) -> QCoro::Task<bool> {
             // Each call is written down as one string: kind, due date or "-", index, key, list
             // and text. One comparison then covers every argument and shows how many editors
             // opened.
             opened << QStringList { "task", due.value_or("-"), QString::number(index), key, list, text }.join('|');
             co_return true;
         },
            .planTask = [&opened](QWidget*, QJsonObject row) -> QCoro::Task<bool> {
                opened << "plan|" + row.value("id").toString();
                co_return true;
            } });
    // The due date stands only in the lists reply, not in the review's row, so finding it in the
    // editor's arguments shows that the lists were read before the editor opened.
    server.on("GET", "/api/lists").reply(Reply::json(inboxWithRent({ { "due", "2026-03-02" } })));
    const QJsonObject planRow
        = plan("p8", "Keyed plan", { { "kind", "plan" }, { "plan_edit", QJsonObject { { "day", "x" } } } });
    const QJsonObject shown = view({ task("inbox/1", "Pay rent") }, { planRow });
    server.on("GET", "/api/evening").reply(Reply::json(shown));
    _EveningSheet* s = sheet(shown);
    const struct {
        const char* name;
        QJsonObject row;
        QString opened;
    } cases[] = {
        { "task", task("inbox/1", "Pay rent"), "task|2026-03-02|1|k-inbox/1|inbox|Pay rent" },
        { "plan row", planRow, "plan|p8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // Counted before the edit, because the requests add up over both cases; each saved edit
        // must add exactly one.
        const qsizetype refreshes = server.requests("/api/evening").size();
        await(s->_edit(c.row));
        EXPECT_EQ(opened, QStringList { c.opened });
        EXPECT_EQ(server.requests("/api/evening").size(), refreshes + 1) << "a save refreshes the review";
        EXPECT_TRUE(s->mainButton()->isEnabled());
    }
}

TEST_F(EveningReviewTest, EditingATaskThatChangedSaysSoAndRefreshes)
{
    int opened = 0;
    _EveningSheet::setEditors({ .listTask
        = [&opened](QWidget*, std::optional<QString>, qint64, QString, QString, QString) -> QCoro::Task<bool> {
        ++opened;
        co_return true;
    } });
    // The review still shows the task as open, and only the lists say it is done. The editor must
    // stay closed, and the single evening request is the refresh that brings the sheet up to date.
    server.on("GET", "/api/lists").reply(Reply::json(inboxWithRent({ { "done", true } })));
    server.on("GET", "/api/evening").reply(Reply::json(view({ task("inbox/1", "Pay rent") }, {})));
    _EveningSheet* s = sheet(view({ task("inbox/1", "Pay rent") }, {}));
    await(s->_edit(task("inbox/1", "Pay rent")));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(s->noticeText(), t()->listsChanged());
    EXPECT_EQ(server.requests("/api/evening").size(), 1);
    EXPECT_TRUE(s->mainButton()->isEnabled());
}

// ---- Dictation

TEST_F(EveningReviewTest, DictatedPhrasesJoinTheMomentAndSaveWaitsForTheLastOne)
{
    // The test and the sheet share this session, so the test can hand in phrases and see how the
    // recording ended.
    auto session = std::make_shared<ScriptedSession>();
    _EveningSheet::setDictation({ .isReady = []() -> QCoro::Task<bool> { co_return true; },
        .start = [session](std::function<void(QString)> onPhrase, std::chrono::milliseconds endAfter,
                     std::function<void()> onEnd) -> QCoro::Task<std::shared_ptr<MomentDictation::Session>> {
            session->onPhrase = std::move(onPhrase);
            session->onEnd = std::move(onEnd);
            session->endAfter = endAfter;
            co_return session;
        } });
    server.on("POST", "/api/evening").reply(Reply::json(QJsonObject { { "accepted", QJsonArray {} } }));
    _EveningSheet* s = sheet(view({}, {}));
    // Readiness is answered by a coroutine, so the microphone may not be on offer straight after
    // opening.
    ASSERT_TRUE(waitUntil([s] { return s->micReady(); }));
    click(s->findChild<QPushButton*>("momentToggle"));
    auto* mic = s->findChild<QToolButton*>("mic");
    ASSERT_TRUE(mic && mic->isVisible());
    click(mic);
    ASSERT_TRUE(waitUntil([s] { return s->isRecording(); }));
    // The sheet asks for the recording to end after three seconds of silence.
    EXPECT_EQ(session->endAfter, 3000ms);
    session->onPhrase("good run");
    EXPECT_EQ(s->momentField()->toPlainText(), "good run");
    // This phrase comes only after the stop, at least 20 ms later. The save has to wait for it: a
    // body built at the press would hold just "good run". Phrases are joined with one space.
    session->pendingAtStop = { "with Anna" };
    click(s->mainButton());
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/evening").size() == 1; }));
    EXPECT_TRUE(session->stopped);
    EXPECT_TRUE(server.requests("/api/evening").first().body.endsWith(R"("moment":"good run with Anna"})"))
        << server.requests("/api/evening").first().body.toStdString();
}

TEST_F(EveningReviewTest, TheOnDeviceModelGivesTheMomentItsMicrophone)
{
    // Nothing scripted: the sheet asks the device's own dictation model.
    RodaDoz::instance().setCatalogForTesting({ SttModel { .id = QStringLiteral("giga"),
        .dir = QStringLiteral("moment-model"),
        .repo = QStringLiteral("repo"),
        .files = { { QStringLiteral("model.onnx"), 0 } },
        .langs = { QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("de"),
            QStringLiteral("uk") } } });
    _EveningSheet* without = sheet(view({}, {}));
    settle();
    // The catalogue names a model, but its file is not in the folder yet, and being listed is not
    // enough.
    EXPECT_FALSE(without->micReady()) << "no model on the device, no microphone";
    without->finish();
    settle();

    const QString folder = RodaDoz::instance().folder();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    // An empty file is enough here: the sheet only has to find the model present, and nothing is
    // recorded in this test.
    QFile model(folder + QStringLiteral("/model.onnx"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.close();
    // A second sheet is opened now that the file exists; the first was closed while there was
    // none.
    _EveningSheet* s = sheet(view({}, {}));
    EXPECT_TRUE(waitUntil([s] { return s->micReady(); }));
    click(s->findChild<QPushButton*>("momentToggle"));
    auto* mic = s->findChild<QToolButton*>("mic");
    ASSERT_TRUE(mic);
    EXPECT_TRUE(mic->isVisible());
    s->finish();
    settle();
    // The model instance is shared by the process, so the test's catalogue is taken out again.
    RodaDoz::instance().setCatalogForTesting({});
}

TEST_F(EveningReviewTest, TheEndOfSilenceStopsTheRecordingAndAClosedSheetCancelsIt)
{
    auto session = std::make_shared<ScriptedSession>();
    _EveningSheet::setDictation({ .isReady = []() -> QCoro::Task<bool> { co_return true; },
        .start = [session](std::function<void(QString)> onPhrase, std::chrono::milliseconds,
                     std::function<void()> onEnd) -> QCoro::Task<std::shared_ptr<MomentDictation::Session>> {
            session->onPhrase = std::move(onPhrase);
            session->onEnd = std::move(onEnd);
            co_return session;
        } });
    _EveningSheet* s = sheet(view({}, {}));
    ASSERT_TRUE(waitUntil([s] { return s->micReady(); }));
    click(s->findChild<QPushButton*>("momentToggle"));
    click(s->findChild<QToolButton*>("mic"));
    ASSERT_TRUE(waitUntil([s] { return s->isRecording(); }));
    // Plays the recogniser's report of silence. The sheet answers it with a stop, not a cancel, so
    // phrases still pending would be kept.
    session->onEnd();
    settle();
    EXPECT_TRUE(session->stopped);
    EXPECT_FALSE(s->isRecording());

    // A new session starts with both flags false, so a cancel seen below can only come from the
    // second recording.
    auto second = std::make_shared<ScriptedSession>();
    _EveningSheet::setDictation({ .isReady = []() -> QCoro::Task<bool> { co_return true; },
        .start = [second](std::function<void(QString)>, std::chrono::milliseconds, std::function<void()>)
            -> QCoro::Task<std::shared_ptr<MomentDictation::Session>> { co_return second; } });
    click(s->findChild<QToolButton*>("mic"));
    ASSERT_TRUE(waitUntil([s] { return s->isRecording(); }));
    // A closed sheet has no moment left to fill, so the recording is cancelled and no last phrase
    // is awaited.
    s->finish();
    EXPECT_TRUE(waitUntil([second] { return second->cancelled; }));
}

// ---- Opening and lifetimes

TEST_F(EveningReviewTest, OpeningReadsTheReviewWithoutTheDiskCopyAndToastsAFailure)
{
    // The first read fails, so no sheet opens, showEvening answers false and the reason appears as
    // a toast in the window.
    server.on("GET", "/api/evening").reply(Reply::json(QJsonObject { { "error", "Server is tired" } }, 500));
    mount(new QWidget, 1440);
    auto opened = openThroughShow(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return opened->done; }));
    EXPECT_FALSE(opened->result);
    EXPECT_FALSE(openSheet());
    EXPECT_TRUE(toastText().startsWith("Not saved: ")) << toastText().toStdString();

    // A good read opens the sheet with it; a later failure is not served from a disk copy.
    server.on("GET", "/api/evening").reply(Reply::json(view({ task("inbox/2", "Pay rent") }, {})));
    auto second = openThroughShow(std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return openSheet() != nullptr; }));
    EXPECT_TRUE(openSheet()->control("inbox/2", "completion"));
    // Ending the sheet lets showEvening return, which the wait on `second` confirms before the
    // next opening.
    openSheet()->finish();
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    // A good review was read just before. If that reply had been kept as a fallback, this failed
    // read would open a sheet with it.
    server.on("GET", "/api/evening").reply(Reply::status(503));
    auto third = openThroughShow(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return third->done; }));
    EXPECT_FALSE(openSheet());
}

TEST_F(EveningReviewTest, ClosingTheWindowMidRequestDropsTheReplies)
{
    // The held reply leaves the read open until `release`, so the window can be destroyed exactly
    // in between.
    server.on("GET", "/api/evening").reply(Reply::hold());
    mount(new QWidget, 1440);
    auto opened = openThroughShow(std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/evening").size() == 1; }));
    // showEvening is still waiting and its window is gone. When the reply comes it must end with
    // false and open nothing.
    window.reset();
    server.release(Reply::json(view({ task("inbox/2", "Pay rent") }, {})));
    ASSERT_TRUE(waitUntil([&] { return opened->done; }));
    EXPECT_FALSE(opened->result);

    server.on("POST", "/api/evening").reply(Reply::hold());
    // `sheet` mounts a window again, as the first one was reset.
    _EveningSheet* s = sheet(view({ task("inbox/2", "Pay rent") }, {}));
    s->_stage("inbox/2", "done");
    click(s->mainButton());
    // The server counts by path, so the read from the first half is the first request and this
    // save is the second.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/evening").size() == 2; }));
    window.reset();
    // A true answer shows that a held request was still there to be released. From here on `s`
    // points to a deleted sheet and must not be used.
    EXPECT_TRUE(server.release(Reply::json(QJsonObject { { "accepted", QJsonArray { "inbox/2" } } })));
    settle();
    // Leaves time for a late continuation of the save to run, so that any use of the deleted sheet
    // would happen inside this test.
    QTest::qWait(50);
}

TEST_F(EveningReviewTest, TheHomeEveningRowOpensTheReviewAndASaveReloadsToday)
{
    // The route is what ties the home screen's row to the review; it is static, so it is cleared
    // at the end.
    HomeScreen::Routes routes;
    routes.eveningReview
        = [](QWidget* from, std::optional<QJsonObject> evening) { return showEvening(from, std::move(evening)); };
    HomeScreen::setRoutes(routes);
    // Both the brief and the review carry the real current date, so the home screen takes them as
    // today's.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    server.on("GET", "/api/home")
        .reply(Reply::json(QJsonObject { { "brief", QJsonObject { { "date", today } } },
            { "evening",
                QJsonObject { { "day", today }, { "tasks", QJsonArray { task("inbox/2", "<b>Pay</b> rent") } } } } }));
    server.on("POST", "/api/evening").reply(Reply::json(QJsonObject { { "accepted", QJsonArray { "inbox/2" } } }));
    for (const char* path :
        { "/api/insights", "/api/growth", "/api/progress", "/api/health", "/api/life", "/api/lists" })
        server.on("GET", path).reply(Reply::json(QJsonObject {}));
    auto* home = mount(new HomeScreen({}), 1440);
    auto* row = home->findChild<QWidget*>("eveningRow");
    ASSERT_TRUE(waitUntil([home] { return home->findChild<QWidget*>("eveningRow") != nullptr; }));
    // Looked up again after the wait, because the row may not have existed at the first lookup.
    row = home->findChild<QWidget*>("eveningRow");
    // Taken before the review opens, so that any read beyond this number is the reload the save
    // caused.
    const qsizetype homeReads = server.requests("/api/home").size();
    click(row);
    ASSERT_TRUE(waitUntil([this] { return openSheet() != nullptr; }));
    _EveningSheet* s = openSheet();
    // The home reply's review is used as it is: no read of its own.
    EXPECT_TRUE(server.requests("/api/evening").isEmpty());
    // Titles are plain text, never markup.
    auto* title = s->control("inbox/2", "completion")->parentWidget()->findChild<StyledText*>("text");
    EXPECT_EQ(title->text(), "<b>Pay</b> rent");
    s->_stage("inbox/2", "done");
    click(s->mainButton());
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/home").size() > homeReads; }));
    HomeScreen::setRoutes({});
}

TEST_F(EveningReviewTest, TheCompletionMarkIsACheckboxWithItsGlyphs)
{
    // A locked mark is checked as well but shows its own glyph, so the lock decides before the
    // checked state does.
    struct Case {
        _TaskCompletion::Args args;
        KevaGlyph glyph;
    } cases[] = {
        { { .checked = false, .label = "open" }, KevaGlyph::ring },
        { { .checked = true, .label = "checked" }, KevaGlyph::checked },
        { { .checked = true, .locked = true, .label = "locked" }, KevaGlyph::done },
    };
    mount(new QWidget);
    for (const Case& c : cases) {
        auto* mark = new _TaskCompletion(c.args, window.get());
        EXPECT_EQ(mark->glyph(), c.glyph) << c.args.label.toStdString();
        EXPECT_EQ(mark->size(), QSize(48, 48));
        EXPECT_FALSE(mark->isEnabled()) << "no tap: disabled";
        // Assistive technology has to meet a checkbox with the right state and name, although the
        // mark draws its own glyph.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(mark);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->role(), QAccessible::CheckBox);
        EXPECT_EQ(face->state().checked, c.args.checked) << c.args.label.toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), c.args.label);
    }
    // The action is one button named by its label and the text, enabled only with a tap.
    auto* row = new _AlignedTaskRow({ .text = "Pay rent",
                                        .style = textStyle(16, QFont::Medium, 22),
                                        .completion = { .label = "x" },
                                        .actionLabel = QString("Edit task") },
        window.get());
    ASSERT_TRUE(row->action());
    // The name joins the label and the row's text, so that the edit buttons of several rows can be
    // told apart when read aloud.
    EXPECT_EQ(row->action()->accessibleName(), "Edit task. Pay rent");
    EXPECT_FALSE(row->action()->isEnabled());
}

} // namespace
