// The task editor and the plan and list edit flows against the fixture server: what the editor takes
// and returns, what each flow posts, the overlap review, the move notice with its undo, and failures
// that keep the editor open with the user's input.
#include "base/clock.h"
#include "features/tasks/list_task_edit.h"

#include "api.h"
#include "appearance.h"
#include "calendar.h"
#include "l10n/l10n.h"
#include "ui/controls.h"
#include "ui/date_grid.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>

using namespace testsupport;

namespace {

// Runs the task editor and the flows built on it against scripted server replies, with the clock
// set to nine. A test queues replies, starts a flow as a coroutine, drives the open dialogs
// through the helpers here, and then awaits the flow and compares the posted bodies. The flow does
// not finish until its editor is saved or dismissed, so awaiting it earlier would hang the test.
// Replies to one path are used in the order they were queued, which is how a failure followed by a
// successful retry is set up.
class TaskEditTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        host = mount(new QWidget, 1000);
        clockAt(QTime(9, 0));
    }

    // The open one: a closed overlay lingers while it fades out.
    template <typename T> T* open(const QString& name = {}) const
    {
        for (T* found : window->findChildren<T*>(name))
            if (!found->isFinished())
                return found;
        return nullptr;
    }
    // Looks the editor up afresh on each call and gives null once it is closed. `type` and `save`
    // use it unchecked, so tests assert it first.
    _TaskEditor* editor() const { return open<_TaskEditor>(); }
    CalendarReviewDialog* review() const { return open<CalendarReviewDialog>(); }
    ModalOverlay* picker(const char* name) const { return open<ModalOverlay>(QLatin1String(name)); }

    void type(const QString& text) const { editor()->textField()->setPlainText(text); }
    void save() const { editor()->saveButton()->click(); }
    // Done when the editor has closed or when it is open but no longer saving; the second case
    // covers a failed save and a cancelled review.
    bool waitSaved() const
    {
        return waitUntil([this] { return !editor() || !editor()->saving(); });
    }

    static QJsonObject plan(QJsonObject edit, QString title = QStringLiteral("Gym"))
    {
        return { { "title", title }, { "plan_edit", edit } };
    }
    // Entries in `more` replace defaults of the same name and add the others: `item_key` "k2" with
    // `id` "e7" overrides "k1" and adds an id.
    static QJsonObject planEditOf(QString day = QStringLiteral("2025-03-04"), QJsonObject more = {})
    {
        QJsonObject edit { { "day", day }, { "index", 2 }, { "item_key", "k1" }, { "start", "10:00" },
            { "end", "11:00" }, { "timezone", "Europe/Moscow" } };
        for (auto it = more.begin(); it != more.end(); ++it)
            edit.insert(it.key(), it.value());
        return edit;
    }
    QJsonObject lastBody(const QString& path) const
    {
        // With no request yet the body is an empty object, so a missing post shows up as a failed
        // comparison.
        const QList<Request> posts = server.requests(path);
        return posts.isEmpty() ? QJsonObject() : posts.last().json();
    }

    // The parent given to the flows. Dialogs are searched for from the window and not from here.
    QWidget* host = nullptr;
};

TEST_F(TaskEditTest, TextIsTrimmedLimitedAndRequired)
{
    std::optional<TaskEditResult> seen;
    // The editor is already open when this returns; `task` stays pending until the save callback
    // has run.
    auto task = _TaskEditor::open(
        host, { .title = QStringLiteral("T"), .save = [&seen](TaskEditResult r) -> QCoro::Task<void> {
                   seen = r;
                   co_return;
               } });
    ASSERT_TRUE(editor());
    // A widget has focus only in an active window, so the check is waived where the platform did
    // not activate it.
    EXPECT_TRUE(editor()->textField()->hasFocus() || !window->isActiveWindow());
    // Blank text counts as no text: spaces and line breaks alone keep Save disabled.
    type(QStringLiteral("   \n  "));
    EXPECT_FALSE(editor()->saveButton()->isEnabled());
    // Text over the limit is cut to fit, not refused.
    type(QString(301, QLatin1Char('a')));
    EXPECT_EQ(editor()->textField()->toPlainText().size(), _TaskEditor::kMaxText);
    // An emoji counts once and is never cut in half.
    const QString full = QString(_TaskEditor::kMaxText - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600");
    // The emoji takes two UTF-16 units, so `full` is `kMaxText` + 1 units long yet just fits as
    // `kMaxText` characters. The added "b" is one character too many and is dropped.
    type(full + "b");
    EXPECT_EQ(editor()->textField()->toPlainText(), full);
    type(QStringLiteral("  buy milk  "));
    EXPECT_TRUE(editor()->saveButton()->isEnabled());
    save();
    const std::optional<TaskEditResult> result = await(std::move(task));
    ASSERT_TRUE(result);
    // Trimming happens on the way out, and the callback and the awaited result carry the same
    // text.
    EXPECT_EQ(result->text, QStringLiteral("buy milk"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, QStringLiteral("buy milk"));
    EXPECT_FALSE(result->list);
}

TEST_F(TaskEditTest, PlanTimesOpenOnlyWhenValid)
{
    struct Case {
        QJsonValue start;
        bool hasTime;
    };
    // "24:00" and "07:60" are out of range, "7" has no minutes, and null is no time at all. "7:05"
    // is accepted with its one-digit hour and comes back padded as "07:05".
    const Case cases[]
        = { { "24:00", false }, { "7", false }, { "07:60", false }, { QJsonValue(), false }, { "7:05", true } };
    for (const Case& c : cases) {
        auto task = _TaskEditor::open(host,
            { .title = QStringLiteral("T"),
                .text = QStringLiteral("x"),
                .save = [](TaskEditResult) -> QCoro::Task<void> { co_return; },
                .planEdit = QJsonObject { { "start", c.start }, { "end", "09:00" } } });
        ASSERT_TRUE(editor());
        EXPECT_EQ(editor()->start().has_value(), c.hasTime) << c.start.toString().toStdString();
        // The end is a valid "09:00" in every case, yet it is dropped when the start is not valid:
        // an end does not stand without a start.
        EXPECT_EQ(editor()->end().has_value(), c.hasTime) << c.start.toString().toStdString();
        save();
        const auto result = await(std::move(task));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->start.has_value(), c.hasTime);
        EXPECT_EQ(result->end.has_value(), c.hasTime);
        if (c.hasTime)
            EXPECT_EQ(*result->start, QStringLiteral("07:05"));
        settle();
    }
}

TEST_F(TaskEditTest, TimePanelPicksClearsAndShowsZones)
{
    auto task = _TaskEditor::open(host,
        { .title = QStringLiteral("T"),
            .text = QStringLiteral("Flight"),
            .save = [](TaskEditResult) -> QCoro::Task<void> { co_return; },
            .planEdit = QJsonObject { { "start", "10:00" }, { "timezone", "Europe/Moscow" } },
            .endZone = QStringLiteral("Asia/Tokyo") });
    ASSERT_TRUE(editor());
    // The start is shown on a 12-hour clock with its zone. With no end set, the line stops there,
    // even though an end zone was given.
    EXPECT_EQ(editor()->timeText(), QStringLiteral("10:00 AM · MSK"));
    EXPECT_EQ(editor()->pickHelp(true), QStringLiteral("End · Asia/Tokyo"));
    // An end before the start is taken as chosen.
    auto picking = editor()->_pickTime(true);
    ASSERT_TRUE(picker("timePicker"));
    picker("timePicker")->finish(QTime(9, 0));
    await(std::move(picking));
    // 9:00 in Tokyo is 00:00 UTC, before the start at 07:00 UTC. The editor neither swaps the two
    // nor moves the end.
    EXPECT_EQ(editor()->timeText(), QStringLiteral("10:00 AM · MSK – 9:00 AM · Asia/Tokyo"));
    // Results stay in 24-hour "HH:mm" form whatever the display uses.
    EXPECT_EQ(editor()->result().start, QStringLiteral("10:00"));
    EXPECT_EQ(editor()->result().end, QStringLiteral("09:00"));
    // Remove time clears both.
    editor()->timePanel()->findChild<QPushButton*>(QStringLiteral("timeSummary"))->click();
    settle();
    QPushButton* clear = editor()->timePanel()->findChild<QPushButton*>(QStringLiteral("clearTime"));
    ASSERT_TRUE(clear);
    clear->click();
    save();
    const auto result = await(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->start);
    EXPECT_FALSE(result->end);
}

TEST_F(TaskEditTest, TheDatePickerIsTheAppsOwnMonthForKeysAndClicks)
{
    auto task = _TaskEditor::open(host,
        { .title = QStringLiteral("T"),
            .text = QStringLiteral("Call"),
            .date = QDate(2025, 3, 4),
            .save = [](TaskEditResult) -> QCoro::Task<void> { co_return; } });
    ASSERT_TRUE(editor());
    // Each `pickDate` opens a new picker, so the grid is looked up on every use. It needs an open
    // picker, which is why the asserts test `picker` first.
    const auto grid = [this] { return picker("datePicker")->findChild<DateGrid*>(QStringLiteral("calendar")); };

    // Keys: a day on, a month on, Enter picks.
    auto picking = editor()->pickDate();
    ASSERT_TRUE(picker("datePicker") && grid());
    // `month()` is given as the first day of the month shown.
    EXPECT_EQ(grid()->month(), QDate(2025, 3, 1));
    EXPECT_TRUE(grid()->title()->text().endsWith(QStringLiteral(" 2025")));
    grid()->setFocus();
    // From 4 March, Right goes to 5 March and Page Down to 5 April; Return then picks that day
    // without the OK button.
    QTest::keyClick(grid(), Qt::Key_Right);
    QTest::keyClick(grid(), Qt::Key_PageDown);
    EXPECT_EQ(grid()->month(), QDate(2025, 4, 1));
    QTest::keyClick(grid(), Qt::Key_Return);
    await(std::move(picking));
    EXPECT_EQ(editor()->result().due, QStringLiteral("2025-04-05"));

    // Clicks: the arrows turn the month, a day is chosen, OK takes it.
    picking = editor()->pickDate();
    ASSERT_TRUE(picker("datePicker") && grid());
    // The picker opened on April, the month of the date just chosen, so one step back shows March.
    grid()->previousButton()->click();
    EXPECT_EQ(grid()->month(), QDate(2025, 3, 1));
    // A click only selects the day. The editor gets it when OK is pressed.
    QTest::mouseClick(grid(), Qt::LeftButton, {}, grid()->dayRect(QDate(2025, 3, 20)).center());
    EXPECT_EQ(grid()->selectedDate(), QDate(2025, 3, 20));
    picker("datePicker")->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    await(std::move(picking));
    EXPECT_EQ(editor()->result().due, QStringLiteral("2025-03-20"));

    // Escape leaves the date as it was.
    picking = editor()->pickDate();
    ASSERT_TRUE(picker("datePicker") && grid());
    QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_Escape);
    // A dismissed picker still ends its coroutine, so this await returns with the date untouched.
    await(std::move(picking));
    EXPECT_EQ(editor()->result().due, QStringLiteral("2025-03-20"));
    save();
    await(std::move(task));
}

TEST_F(TaskEditTest, ReturnInTheTimeFieldTakesTheTimeAndOnCancelCancels)
{
    auto task = _TaskEditor::open(host,
        { .title = QStringLiteral("T"),
            .text = QStringLiteral("Call"),
            .save = [](TaskEditResult) -> QCoro::Task<void> { co_return; },
            .planEdit = QJsonObject { { "start", "10:00" } } });
    ASSERT_TRUE(editor());

    auto picking = editor()->_pickTime(false);
    ASSERT_TRUE(picker("timePicker"));
    auto* field = picker("timePicker")->findChild<QTimeEdit*>(QStringLiteral("time"));
    ASSERT_TRUE(field);
    field->setTime(QTime(11, 30));
    // Sent to whichever widget has the focus, as a real key press would be, so this also depends
    // on the picker placing the focus well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    await(std::move(picking));
    EXPECT_EQ(editor()->result().start, QStringLiteral("11:30"));

    auto again = editor()->_pickTime(false);
    ASSERT_TRUE(picker("timePicker"));
    // A time that differs from 11:30, so that taking it by mistake would show in the result.
    picker("timePicker")->findChild<QTimeEdit*>(QStringLiteral("time"))->setTime(QTime(8, 0));
    QPushButton* cancel = nullptr;
    // The button is found by its English label.
    for (auto* b : picker("timePicker")->findChildren<QPushButton*>())
        if (b->text().contains(QStringLiteral("Cancel")))
            cancel = b;
    ASSERT_TRUE(cancel);
    cancel->setFocus();
    // Return on a focused Cancel must not confirm the 08:00 in the field; the start is still 11:30
    // afterwards.
    QTest::keyClick(cancel, Qt::Key_Return);
    settle();
    QTest::keyClick(cancel, Qt::Key_Space);
    await(std::move(again));
    EXPECT_EQ(editor()->result().start, QStringLiteral("11:30"));
    save();
    await(std::move(task));
}

TEST_F(TaskEditTest, TheDialogGrowsToShowTheTimeRowThatTheFirstStartOpens)
{
    // Russian labels are long enough for the row to wrap.
    setTextLanguage(QStringLiteral("ru"));
    // An empty `planEdit` still means plan mode, only with no start yet, so the dialog opens
    // without the times.
    auto task = _TaskEditor::open(host,
        { .title = QStringLiteral("Add event"),
            .date = QDate(2025, 3, 4),
            .save = [](TaskEditResult) -> QCoro::Task<void> { co_return; },
            .planEdit = QJsonObject(),
            .canChangeDate = true });
    ASSERT_TRUE(editor());
    settle();
    // Measured once the layout has settled and before a start exists, as the base for the
    // comparison below.
    const int before = editor()->panel()->height();
    auto picking = editor()->_pickTime(false);
    ASSERT_TRUE(picker("timePicker"));
    picker("timePicker")->finish(QTime(9, 0));
    await(std::move(picking));
    settle();
    QPushButton* clear = editor()->timePanel()->findChild<QPushButton*>(QStringLiteral("clearTime"));
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->isVisible());
    // The window has room: the fields grow the dialog instead of scrolling inside it.
    EXPECT_GT(editor()->panel()->height(), before);
    auto* scroll = editor()->panel()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // A scroll range of 0 means that the whole content fits.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    editor()->cancelButton()->click();
    await(std::move(task));
}

TEST_F(TaskEditTest, ListMenuEntries)
{
    // `lists` holds pairs of id and title; `entries` is the expected menu from top to bottom,
    // empty where there should be no menu.
    struct Case {
        const char* name;
        QList<std::pair<QString, QString>> lists;
        bool plan;
        QStringList entries;
    };
    // The `important` list goes first under its own title, even when given second. Without it, an
    // "UPCOMING" entry takes that place. With no lists, or in plan mode, there is no menu.
    const Case cases[] = {
        { "plan mode", { { "work", "Work" } }, true, {} },
        { "no lists", {}, false, {} },
        { "important titled", { { "work", "Work" }, { "important", "Key" } }, false, { "Key", "Work" } },
        { "no important", { { "work", "Work" } }, false, { "UPCOMING", "Work" } },
    };
    for (const Case& c : cases) {
        _TaskEditor::Args args { .title = QStringLiteral("T"),
            .text = QStringLiteral("x"),
            .save = [](TaskEditResult) -> QCoro::Task<void> { co_return; } };
        // In plan mode the case's lists are not passed on, since `planEdit` is what selects that
        // mode.
        if (!c.plan)
            args.lists = c.lists;
        else
            args.planEdit = QJsonObject();
        auto task = _TaskEditor::open(host, args);
        ASSERT_TRUE(editor()) << c.name;
        QStringList entries;
        if (QComboBox* menu = editor()->listMenu())
            for (int i = 0; i < menu->count(); ++i)
                entries << menu->itemText(i);
        EXPECT_EQ(entries, c.entries) << c.name;
        save();
        const auto result = await(std::move(task));
        ASSERT_TRUE(result) << c.name;
        // An untouched menu reports no list, even though an entry is selected in it.
        EXPECT_FALSE(result->list) << c.name;
        settle();
    }
}

TEST_F(TaskEditTest, FailuresKeepTheEditorOpenAndSaveRetries)
{
    struct Case {
        const char* name;
        Reply reply;
        QString expected;
    };
    // Both 409 answers give the same message about changed lists. Other failures give a prefix
    // followed by a reason, so only the start of the text is compared.
    const Case cases[] = {
        { "list changed", Reply::json(QJsonObject { { "error", "list item changed" } }, 409), t()->listsChanged() },
        { "plan changed", Reply::json(QJsonObject { { "error", "plan changed" } }, 409), t()->listsChanged() },
        { "server", Reply::json(QJsonObject { { "error", "boom" } }, 500), QStringLiteral("Not saved: ") },
    };
    for (const Case& c : cases) {
        // The first save gets the failure and the second one the success.
        server.on("POST", "/api/lists/edit").reply(c.reply).reply(Reply::json(QJsonObject { { "ok", true } }));
        auto task = editListTask(
            host, std::nullopt, 3, QStringLiteral("k"), QStringLiteral("work"), QStringLiteral("Report"));
        ASSERT_TRUE(editor()) << c.name;
        type(QStringLiteral("Report v2"));
        save();
        ASSERT_TRUE(waitUntil([this] { return !editor()->errorText().isEmpty(); })) << c.name;
        EXPECT_TRUE(editor()->errorText().startsWith(c.expected)) << c.name << editor()->errorText().toStdString();
        // The prefix alone is not enough: a reason has to follow it.
        EXPECT_GT(editor()->errorText().size(), QStringLiteral("Not saved: ").size()) << c.name;
        EXPECT_EQ(editor()->textField()->toPlainText(), QStringLiteral("Report v2")) << c.name;
        save();
        EXPECT_TRUE(await(std::move(task))) << c.name;
        EXPECT_EQ(server.requests("/api/lists/edit").size(), 2) << c.name;
        // The retry sends the same list, index and key with the edited text. The flow was started
        // without a date, and `due` is sent as null, not left out.
        EXPECT_EQ(lastBody("/api/lists/edit"),
            (QJsonObject { { "list", "work" }, { "index", 3 }, { "item_key", "k" }, { "text", "Report v2" },
                { "due", QJsonValue::Null } }))
            << c.name;
        // Drops the recorded requests as well, so that the count of two holds for each case.
        server.clear();
        settle();
    }
}

TEST_F(TaskEditTest, DismissDuringSaveClosesAtOnce)
{
    // Holds the answer back, so the save is still under way when the editor is dismissed.
    server.on("POST", "/api/lists/edit").reply(Reply::hold());
    auto task = editListTask(
        host, QStringLiteral("2025-03-04"), 0, QStringLiteral("k"), QStringLiteral("work"), QStringLiteral("Report"));
    ASSERT_TRUE(editor());
    save();
    // Cancelling before the post has arrived would test an ordinary cancel instead.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/lists/edit").size() == 1; }));
    // The editor may be deleted once closed; the guarded pointer then turns null and can still be
    // tested.
    QPointer<_TaskEditor> shown(editor());
    shown->cancelButton()->click();
    // The flow ends with false without waiting for the server, although the post is already out
    // and may succeed.
    EXPECT_FALSE(await(std::move(task)));
    server.release(Reply::json(QJsonObject { { "ok", true } }));
    // The late success still counts as a data change, so what was saved can be read again even
    // with the editor gone.
    ASSERT_TRUE(waitUntil([] { return Api::instance().dataChanged() > 0; }));
    settle();
    EXPECT_TRUE(!shown || shown->isFinished());
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(TaskEditTest, EmptyItemKeyNeverReachesTheServer)
{
    auto task = editListTask(host, std::nullopt, 0, QString(), QStringLiteral("work"), QStringLiteral("Report"));
    ASSERT_TRUE(editor());
    save();
    ASSERT_TRUE(waitUntil([this] { return !editor()->errorText().isEmpty(); }));
    // Same message as for a 409 answer, but decided before any request: without a key the item
    // cannot be identified.
    EXPECT_EQ(editor()->errorText(), t()->listsChanged());
    EXPECT_TRUE(server.requests("/api/lists/edit").isEmpty());
    editor()->cancelButton()->click();
    EXPECT_FALSE(await(std::move(task)));
}

TEST_F(TaskEditTest, NotEditablePlansGetNothing)
{
    // Null, a non-empty array and an empty object all count as not editable; it takes an object
    // with content.
    const QJsonValue edits[] = { QJsonValue(), QJsonArray { 1 }, QJsonObject() };
    for (const QJsonValue& edit : edits) {
        QJsonObject item { { "title", "Gym" } };
        if (!edit.isUndefined())
            item.insert("plan_edit", edit);
        EXPECT_EQ(planEditButton(host, item), nullptr);
        // The flow makes the same check as the button: called directly, it returns false and opens
        // no editor.
        EXPECT_FALSE(await(editPlanTask(host, item, true)));
        EXPECT_FALSE(editor());
    }
    std::unique_ptr<QWidget> button(planEditButton(host, plan(planEditOf())));
    ASSERT_TRUE(button);
    // The plan's title is part of the name, so that a screen reader can tell the edit buttons of
    // several rows apart.
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Edit task. Gym"));
}

TEST_F(TaskEditTest, PlanEditBodies)
{
    // This single reply answers the posts of all three cases.
    server.on("POST", "/api/journal/plan/edit").reply(Reply::json(QJsonObject { { "ok", true } }));
    // `toDay` is the expected `to_day`, where undefined means that the key must be missing from
    // the body.
    struct Case {
        const char* name;
        bool canChangeDate;
        std::optional<QDate> moveTo;
        QJsonValue toDay;
    };
    const Case cases[] = {
        { "fixed date", false, std::nullopt, QJsonValue::Undefined },
        { "same day", true, std::nullopt, QJsonValue::Undefined },
        { "moved", true, QDate(2025, 3, 5), "2025-03-05" },
    };
    for (const Case& c : cases) {
        auto task = editPlanTask(host, plan(planEditOf()), c.canChangeDate);
        ASSERT_TRUE(editor()) << c.name;
        EXPECT_EQ(editor()->dateButton() != nullptr, c.canChangeDate) << c.name;
        if (c.moveTo) {
            auto picking = editor()->pickDate();
            ASSERT_TRUE(picker("datePicker")) << c.name;
            picker("datePicker")->finish(*c.moveTo);
            await(std::move(picking));
        }
        save();
        EXPECT_TRUE(await(std::move(task))) << c.name;
        const QJsonObject body = lastBody("/api/journal/plan/edit");
        // Even for a moved plan `day` remains the old one, because together with `index` and
        // `item_key` it says which plan is meant. The new day goes into `to_day`.
        EXPECT_EQ(body.value("day"), QJsonValue("2025-03-04")) << c.name;
        EXPECT_EQ(body.value("index"), QJsonValue(2)) << c.name;
        EXPECT_EQ(body.value("item_key"), QJsonValue("k1")) << c.name;
        EXPECT_EQ(body.value("title"), QJsonValue("Gym")) << c.name;
        EXPECT_EQ(body.value("start"), QJsonValue("10:00")) << c.name;
        EXPECT_EQ(body.value("end"), QJsonValue("11:00")) << c.name;
        // Reading a missing key gives an undefined value, so one comparison covers both the absent
        // and the present case.
        EXPECT_EQ(body.value("to_day"), c.toDay) << c.name;
        // Overlap review is asked for only where the date may be changed, whether or not it was.
        EXPECT_EQ(body.contains("review_conflicts"), c.canChangeDate) << c.name;
        EXPECT_FALSE(body.contains("confirmation")) << c.name;
        settle();
    }
    // None of the replies had an `after`, so no undo was offered.
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(TaskEditTest, MovedPlanOffersUndo)
{
    struct Case {
        const char* name;
        QJsonObject reply;
        Reply undo;
        QString notice;
        QString afterUndo;
    };
    // The reply describes the plan after the move. Its key "k2" differs from the "k1" that was
    // sent, and `id` is what the undo will need.
    const QJsonObject moved { { "after",
        QJsonObject { { "plan_edit", planEditOf("2025-03-05", { { "item_key", "k2" }, { "id", "e7" } }) } } } };
    // The notice hangs on the reply: with the same key "k1" in `after`, or with no `after`,
    // nothing is shown. A failed undo replaces the notice with its own message.
    const Case cases[] = {
        { "same key", { { "after", QJsonObject { { "plan_edit", planEditOf() } } } }, Reply::status(200), {}, {} },
        { "no after", { { "ok", true } }, Reply::status(200), {}, {} },
        { "moved", moved, Reply::json(QJsonObject { { "ok", true } }), t()->planCalendarSaved(),
            t()->workspaceMoveUndone() },
        { "undo fails", moved, Reply::json(QJsonObject { { "error", "x" } }, 500), t()->planCalendarSaved(),
            t()->workspaceUndoFailed() },
    };
    for (const Case& c : cases) {
        server.on("POST", "/api/journal/plan/edit").reply(Reply::json(c.reply));
        server.on("POST", "/api/calendar/undo").reply(c.undo);
        auto task = editPlanTask(host, plan(planEditOf()), true);
        ASSERT_TRUE(editor()) << c.name;
        // Nothing was changed in the editor, so whether a notice appears is decided by the
        // server's reply alone.
        save();
        EXPECT_TRUE(await(std::move(task))) << c.name;
        settle();
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(toastText().isEmpty()) << c.name;
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return toastText() == c.notice; })) << c.name;
        Toast* notice = currentToast(window.get());
        // How long the undo stays on offer comes from the appearance settings, not from a fixed
        // value here.
        EXPECT_EQ(notice->duration(), AppAppearance::instance().undoDuration()) << c.name;
        ASSERT_TRUE(notice->actionButton()) << c.name;
        notice->actionButton()->click();
        ASSERT_TRUE(waitUntil([&] { return toastText() == c.afterUndo; })) << c.name;
        // Both values come from the reply's `after`; undoing with the old key "k1" would name the
        // plan as it was before the move.
        EXPECT_EQ(lastBody("/api/calendar/undo"), (QJsonObject { { "id", "e7" }, { "item_key", "k2" } })) << c.name;
        // The last message has to be gone before the next case, which would otherwise read it as
        // its own.
        if (Toast* shown = currentToast(window.get()))
            shown->dismiss();
        ASSERT_TRUE(waitUntil([this] { return currentToast(window.get()) == nullptr; })) << c.name;
        server.clear();
    }
}

TEST_F(TaskEditTest, OverlapReview)
{
    // An answer with a `confirmation` is a question, not a save. The first overlap has a start
    // with a zone, the second one without.
    const QJsonObject ask { { "confirmation", "c1" },
        { "overlaps",
            QJsonArray { QJsonObject { { "title", "<b>Standup</b>" }, { "start_at", "2025-03-04T07:00:00Z" } },
                QJsonObject { { "title", "Lunch" }, { "start_at", "2025-03-04T12:00:00" } } } } };
    appclock::set([] { return QDateTime(QDate(2025, 3, 4), QTime(9, 0)); });

    // Cancel keeps the editor open without an error or a second post.
    server.on("POST", "/api/journal/plan/edit")
        .reply(Reply::json(ask))
        .reply(Reply::json(QJsonObject { { "ok", true } }));
    auto task = editPlanTask(host, plan(planEditOf()), true);
    ASSERT_TRUE(editor());
    save();
    ASSERT_TRUE(waitUntil([this] { return review() != nullptr; }));
    QStringList titles;
    for (StyledText* text : review()->findChildren<StyledText*>(QStringLiteral("overlapTitle")))
        titles << text->text();
    // The tags appear as typed: titles are shown as plain text and not as markup.
    EXPECT_EQ(titles, (QStringList { "<b>Standup</b>", "Lunch" }));
    // Two overlaps but one time: the start without a zone is not tied to a moment, and that row
    // gets no time.
    EXPECT_EQ(review()->findChildren<StyledText*>(QStringLiteral("overlapTime")).size(), 1);
    review()->cancelButton()->click();
    ASSERT_TRUE(waitSaved());
    EXPECT_TRUE(editor()->errorText().isEmpty());
    // The queued success is still unused, which shows that cancelling sent nothing.
    EXPECT_EQ(server.requests("/api/journal/plan/edit").size(), 1);

    // Save anyway sends the confirmation.
    server.on("POST", "/api/journal/plan/edit")
        .reply(Reply::json(QJsonObject { { "confirmation", "c1" }, { "overlaps", QJsonArray() } }))
        .reply(Reply::json(QJsonObject { { "ok", true } }));
    save();
    ASSERT_TRUE(waitUntil([this] { return review() != nullptr; }));
    // The `confirmation` alone opens the review, even when the list of overlaps is empty.
    EXPECT_TRUE(review()->findChildren<StyledText*>(QStringLiteral("overlapTitle")).isEmpty());
    review()->saveAnywayButton()->click();
    EXPECT_TRUE(await(std::move(task)));
    const QList<Request> posts = server.requests("/api/journal/plan/edit");
    // One post before the cancelled review, one that asked again, and one that was confirmed.
    ASSERT_EQ(posts.size(), 3);
    // The cancelled review's "c1" is not kept: a new save asks afresh, and only Save anyway sends
    // the token.
    EXPECT_FALSE(posts[1].json().contains("confirmation"));
    EXPECT_EQ(posts[2].json().value("confirmation"), QJsonValue("c1"));
}

TEST_F(TaskEditTest, CreateSendsEveryKeyAndKeepsItsRequestId)
{
    // The 503 leaves the editor open, so the second save repeats the same event.
    server.on("POST", "/api/calendar/create")
        .reply(Reply::status(503))
        .reply(Reply::json(QJsonObject { { "ok", true } }));
    auto task = addCalendarEvent(host, QDate(2025, 3, 6), std::nullopt);
    ASSERT_TRUE(editor());
    ASSERT_TRUE(editor()->planMode());
    type(QStringLiteral("Dentist"));
    save();
    ASSERT_TRUE(waitUntil([this] { return !editor()->errorText().isEmpty(); }));
    save();
    await(std::move(task));
    const QList<Request> posts = server.requests("/api/calendar/create");
    ASSERT_EQ(posts.size(), 2);
    const QJsonObject body = posts[1].json();
    // `QJsonObject` returns its keys sorted, hence the alphabetical order. Keys without a value
    // are still sent, as null.
    EXPECT_EQ(body.keys(),
        (QStringList { "confirmation", "day", "end", "request_id", "section", "start", "timezone", "title" }));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(body.value("request_id").toString()).hasMatch());
    // The id is made once per event and reused on a retry, so the server can recognise a repeat
    // and need not create a second event.
    EXPECT_EQ(body.value("request_id"), posts[0].json().value("request_id"));
    EXPECT_EQ(body.value("day"), QJsonValue("2025-03-06"));
    EXPECT_EQ(body.value("start"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(body.value("section"), QJsonValue(QJsonValue::Null));
    const CalendarClock& clock = CalendarClock::instance();
    // The zone chosen for display comes first, then the device's, and null is sent if neither is
    // known.
    const std::optional<QString> zone = clock.displayZone() ? clock.displayZone() : clock.deviceZone();
    EXPECT_EQ(body.value("timezone"), zone ? QJsonValue(*zone) : QJsonValue(QJsonValue::Null));
}

TEST_F(TaskEditTest, APlanEditOutlivesTheRowItStartedFrom)
{
    const QJsonObject moved { { "after",
        QJsonObject { { "plan_edit", planEditOf("2025-03-05", { { "item_key", "k2" }, { "id", "e7" } }) } } } };
    // The first answer brings up the review and the second reports the move, so the flow passes
    // through every later step without its row.
    server.on("POST", "/api/journal/plan/edit")
        .reply(Reply::json(QJsonObject { { "confirmation", "c1" }, { "overlaps", QJsonArray() } }))
        .reply(Reply::json(moved));
    server.on("POST", "/api/calendar/undo").reply(Reply::json(QJsonObject { { "ok", true } }));
    auto* row = new QWidget(host);
    auto* button = qobject_cast<QToolButton*>(planEditButton(row, plan(planEditOf()), true));
    ASSERT_TRUE(button);
    // As a child of the row, the button is deleted with it.
    button->setParent(row);
    row->show();
    button->click();
    ASSERT_TRUE(waitUntil([this] { return editor() != nullptr; }));
    // The page rebuilds its rows (a minute passed, a reload came) while the editor is open.
    delete row;
    // From here on the flow has lost the button that started it, so the save, the review, the
    // notice and the undo must not touch that button or its row.
    save();
    ASSERT_TRUE(waitUntil([this] { return review() != nullptr; }));
    review()->saveAnywayButton()->click();
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->planCalendarSaved(); }));
    EXPECT_FALSE(editor());
    currentToast(window.get())->actionButton()->click();
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->workspaceMoveUndone(); }));
    EXPECT_EQ(server.requests("/api/journal/plan/edit").size(), 2);
    EXPECT_EQ(server.requests("/api/calendar/undo").size(), 1);
}

TEST_F(TaskEditTest, ACreateAnsweredWithoutOkKeepsTheEditor)
{
    // Both replies arrive as ordinary answers, not as HTTP errors. Creation counts as done only
    // when `ok` is true, so a missing `ok` fails just as false does.
    for (const QJsonObject& reply : { QJsonObject {}, QJsonObject { { "ok", false }, { "error", "full" } } }) {
        server.on("POST", "/api/calendar/create")
            .reply(Reply::json(reply))
            .reply(Reply::json(QJsonObject { { "ok", true } }));
        auto task = addCalendarEvent(host, QDate(2025, 3, 6), std::nullopt);
        ASSERT_TRUE(editor());
        type(QStringLiteral("Dentist"));
        save();
        ASSERT_TRUE(waitUntil([this] { return !editor()->errorText().isEmpty(); }))
            << reply.value("error").toString().toStdString();
        // Never an empty reason nor the server's code ("full"): a sentence of ours.
        EXPECT_EQ(editor()->errorText(), t()->notSavedError(t()->serverNotConfirmed()));
        EXPECT_EQ(editor()->textField()->toPlainText(), QStringLiteral("Dentist"));
        // The second queued reply has `ok` set, so the same editor can now finish.
        save();
        await(std::move(task));
        EXPECT_EQ(server.requests("/api/calendar/create").size(), 2);
        server.clear();
        settle();
    }
}

TEST_F(TaskEditTest, AddListTaskSendsItsList)
{
    server.on("POST", "/api/lists/add").reply(Reply::status(503)).reply(Reply::json(QJsonObject { { "ok", true } }));
    const QList<std::pair<QString, QString>> lists { { "work", "Work" }, { "important", "Key" } };

    // A list id given up front fixes the target, so the editor offers no menu.
    auto fixed = addListTask(host, lists, QStringLiteral("work"));
    ASSERT_TRUE(editor());
    EXPECT_FALSE(editor()->listMenu());
    type(QStringLiteral("Call Bob"));
    save();
    ASSERT_TRUE(waitUntil([this] { return !editor()->errorText().isEmpty(); }));
    save();
    await(std::move(fixed));
    QList<Request> posts = server.requests("/api/lists/add");
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].json().value("list"), QJsonValue("work"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{24}$"))
                    .match(posts[1].json().value("request_id").toString())
                    .hasMatch());
    // As with calendar events, a retry repeats its id.
    EXPECT_EQ(posts[1].json().value("request_id"), posts[0].json().value("request_id"));
    // A new task is due today unless the date is cleared.
    EXPECT_EQ(posts[1].json().value("due"), QJsonValue(QDate::currentDate().toString(Qt::ISODate)));
    settle();

    server.on("POST", "/api/lists/add").reply(Reply::json(QJsonObject { { "ok", true } }));
    auto open = addListTask(host, lists);
    ASSERT_TRUE(editor());
    ASSERT_TRUE(editor()->listMenu());
    EXPECT_EQ(editor()->listMenu()->currentText(), QStringLiteral("Key"));
    type(QStringLiteral("Milk"));
    // Removes the default date, so `due` is posted as null.
    editor()->findChild<QToolButton*>(QStringLiteral("clearDate"))->click();
    save();
    await(std::move(open));
    const QJsonObject body = server.requests("/api/lists/add").last().json();
    // "Key" is selected but was not chosen by the user, so `list` goes out as null and not as
    // "important".
    EXPECT_EQ(body.value("list"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(body.value("due"), QJsonValue(QJsonValue::Null));
    // A separate task gets a new id; sharing one would make it look like a retry of the first.
    EXPECT_NE(body.value("request_id"), posts[0].json().value("request_id"));

    // The list is chosen in a sheet of the app's own over the editor.
    auto third = addListTask(host, lists);
    ASSERT_TRUE(editor());
    type(QStringLiteral("Bread"));
    editor()->listMenu()->showPopup();
    AppSheet* choice = nullptr;
    // The sheet is looked for until it appears, and the lambda keeps the pointer for the steps
    // below.
    ASSERT_TRUE(
        waitUntil([&] { return (choice = window->findChild<AppSheet*>(QStringLiteral("listChoice"))) != nullptr; }));
    // Rows are numbered in menu order: `list-0` is "Key", already selected, and `list-1` is
    // "Work".
    EXPECT_TRUE(choice->findChild<RadioRow*>(QStringLiteral("list-0"))->isSelected());
    choice->findChild<RadioRow*>(QStringLiteral("list-1"))->click();
    // The choice reaches the menu some time after the click; saving earlier could still send the
    // old selection.
    ASSERT_TRUE(waitUntil([this] { return editor()->listMenu()->currentText() == QStringLiteral("Work"); }));
    save();
    await(std::move(third));
    EXPECT_EQ(server.requests("/api/lists/add").last().json().value("list"), QJsonValue("work"));
}

} // namespace
