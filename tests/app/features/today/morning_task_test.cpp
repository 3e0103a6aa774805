/*
 * Checks the step that lets the user pick one main task for today, from the stored preference
 * through the plan's data to the row, dialogs and home screen. The fixture installs a controllable
 * store before a step is built and records two callbacks: reload requests and the chosen key.
 * Tests feed a brief through args(), mount it with step(), then change the store, brief or clock
 * and look at texts, buttons and writes. Holding reads and writes separately makes overlaps
 * between loading and saving repeatable.
 */
#include "base/clock.h"
#include "features/today/morning_task.h"

#include "appearance.h"
#include "base/async.h"
#include "base/lifecycle.h"
#include "features/today/aligned_task_row.h"
#include "features/today/brief_task_row.h"
#include "features/today/day_status.h"
#include "features/today/home.h"
#include "ui/controls.h"
#include "ui/overlays.h"
#include "ui/overlays_extra.h"
#include "ui/styled_text.h"

#include "app/features/today/home_fixture.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// A store whose reads and writes can be held until the test lets them go, and whose writes can fail.
class TestStore : public PreferenceStore {
public:
    TestStore()
    {
        // Two separate gates let a read and a write be held at the same time; single shot leaves
        // each inactive once it has fired.
        m_readGate.setSingleShot(true);
        m_writeGate.setSingleShot(true);
    }
    QCoro::Task<QVariant> read(QString key) override
    {
        // Counted before any waiting, so a held read already shows in the number, and a skipped
        // one can be told by an unchanged count.
        ++reads;
        // What the store held when asked, even if a write lands meanwhile.
        const QVariant value = values.value(key);
        if (holdReads) {
            m_readGate.start(3600 * 1000);
            co_await m_readGate;
        }
        co_return value;
    }
    QCoro::Task<void> write(QString key, QVariant value) override
    {
        // Nothing is recorded until the hold is over and the failure check has passed, so a held
        // or failed write leaves both the values and the list of writes untouched. The exception
        // reaches whoever awaits the task.
        if (holdWrites) {
            m_writeGate.start(3600 * 1000);
            co_await m_writeGate;
        }
        if (failWrites)
            throw std::runtime_error("store not written");
        values.insert(key, value);
        writes << value.toString();
    }
    void release()
    {
        // Clears the holds first so later calls pass straight through, then lets the waiting ones
        // continue at the next turn of the event loop, not inside this call.
        holdReads = holdWrites = false;
        if (m_readGate.isActive())
            m_readGate.start(0);
        if (m_writeGate.isActive())
            m_writeGate.start(0);
    }
    QVariantMap values;
    QStringList writes;
    int reads = 0;
    bool holdReads = false;
    bool holdWrites = false;
    bool failWrites = false;

private:
    QTimer m_readGate;
    QTimer m_writeGate;
};

// The address is packed as list and index, so "inbox" and 1 give "inbox/1"; the row's index is
// later expected to come from it.
QJsonObject task(const QString& list, int index, const QString& key, const QString& text)
{
    return { { "kind", "task" }, { "ref", QStringLiteral("%1/%2").arg(list).arg(index) }, { "item_key", key },
        { "text", text } };
}

// A brief whose window holds one day with these task items.
QJsonObject briefOf(const QString& date, QJsonArray items)
{
    return { { "date", date },
        { "window",
            QJsonArray { QJsonObject { { "date", date },
                { "sections", QJsonArray { QJsonObject { { "id", "tasks" }, { "items", items } } } } } } } };
}

// Writes the preference text by hand in the same field order the step uses, because some tests
// compare the saved text exactly. Without a list only the day remains, which is the form left
// after a choice is removed. Values are inserted without JSON escaping, so they must not contain
// quotes.
QString stored(const QString& day, const QString& list = {}, const QString& key = {}, const QString& text = {})
{
    if (list.isEmpty())
        return QStringLiteral(R"({"day":"%1"})").arg(day);
    return QStringLiteral(R"({"day":"%1","list":"%2","key":"%3","text":"%4"})").arg(day, list, key, text);
}

class MorningTaskTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        clockAt(QTime(9, 0));
        // The default store has to be in place before a step is created, and each test gets its
        // own, so no choice carries over.
        store = std::make_shared<TestStore>();
        MorningTaskStep::setDefaultStore(store);
        AppMotion::setReducedOverride(true);
    }
    void TearDown() override
    {
        // Held reads and writes are let go first, so that no coroutine stays suspended while the
        // base fixture takes the window down. The default store is withdrawn only after that.
        store->release();
        HomeTestBase::TearDown();
        MorningTaskStep::setDefaultStore(nullptr);
        AppLifecycle::instance().resetForTesting();
        AppMotion::setReducedOverride(std::nullopt);
    }
    static QString today(int days = 0) { return QDate::currentDate().addDays(days).toString(Qt::ISODate); }
    static QDateTime now() { return CalendarClock::instance().now(); }
    // Two tasks of today in the inbox.
    static QJsonObject todaysBrief()
    {
        return briefOf(today(), { task("inbox", 0, "k1", "Pay the bill"), task("inbox", 1, "k2", "Call the bank") });
    }
    // The callbacks write into the fixture: reloads are counted, and each reported key is noted,
    // with "-" standing for no choice.
    MorningTaskStep::Args args(QJsonObject brief, std::optional<QDateTime> dataAt)
    {
        return { .brief = std::move(brief),
            .dataAt = dataAt,
            .onReload = [this] { ++reloads; },
            .onChosen = [this](std::optional<QString> key) { chosenKeys << key.value_or(QStringLiteral("-")); } };
    }
    MorningTaskStep* step(MorningTaskStep::Args a)
    {
        MorningTaskStep* view = mount(new MorningTaskStep(std::move(a)), 600);
        // With reads held the step cannot finish loading, so the wait ends at once in that case
        // instead of running to its limit. A caller that holds reads therefore gets a step that is
        // not loaded yet.
        waitUntil([this, view] { return view->loaded() || store->holdReads; });
        settle();
        return view;
    }
    // The enabled state of the step's buttons by their texts, in order.
    static QStringList buttons(QWidget* root)
    {
        QStringList found;
        // Visibility is judged relative to the given root, so buttons of a widget that is not
        // itself on screen still count. A disabled "Replace" is listed as "Replace (off)".
        for (QPushButton* button : root->findChildren<QPushButton*>())
            if (button->isVisibleTo(root))
                found << button->text() + (button->isEnabled() ? "" : " (off)");
        return found;
    }
    SimpleDialog* dialog(const QString& name) const { return window->findChild<SimpleDialog*>(name); }
    static TapSurface* candidate(SimpleDialog* dialog, const QString& text)
    {
        // Rows are matched by accessible name, which carries the task's text. The result is null
        // when the dialog does not offer that task.
        for (TapSurface* row : dialog->findChildren<TapSurface*>(QStringLiteral("candidate")))
            if (row->accessibleName() == text)
                return row;
        return nullptr;
    }

    std::shared_ptr<TestStore> store;
    int reloads = 0;
    QStringList chosenKeys;
};

TEST_F(MorningTaskTest, ViewsFollowTheStoredChoiceAndTheData)
{
    const QJsonObject brief = todaysBrief();
    // The cases separate what the data can prove. A task missing from a complete plan fetched
    // today is reported as gone; the same absence in an offline copy, or in data of another day,
    // only means there is no data to judge by. Replacing is offered just where today's brief has
    // candidates. Unreadable preference text counts as no choice.
    struct Case {
        const char* name;
        QString stored;
        std::optional<QDateTime> dataAt;
        bool cached;
        QJsonObject brief;
        QStringList texts;
        QStringList buttons;
    } cases[] = {
        { "an earlier day's choice with candidates", stored(today(-1), "inbox", "k1", "Pay the bill"), now(), false,
            brief, { "Main task" }, { "Choose one task for today" } },
        { "today's choice, data of another day", stored(today(), "inbox", "k1", "Pay the bill"), now().addDays(-1),
            false, brief, { "Main task", "Pay the bill", "No downloaded data for this day" }, { "Remove choice" } },
        { "today's choice, gone from a complete plan", stored(today(), "inbox", "k9", "Water plants"), now(), false,
            brief, { "Main task", "Water plants", "This task is no longer on today's plan" },
            { "Replace", "Remove choice" } },
        { "the same from the offline copy", stored(today(), "inbox", "k9", "Water plants"), now(), true, brief,
            { "Main task", "Water plants", "No downloaded data for this day" }, { "Replace", "Remove choice" } },
        { "no tasks, no choice", QString(), now(), false, briefOf(today(), {}), { "Main task" }, {} },
        { "data fetched yesterday, no choice", QString(), now().addDays(-1), false, brief, {}, {} },
        { "a malformed preference", QStringLiteral("{day"), now(), false, brief, { "Main task" },
            { "Choose one task for today" } },
    };
    for (const Case& c : cases) {
        store->values.clear();
        if (!c.stored.isEmpty())
            store->values.insert(MorningTaskStep::kKey, c.stored);
        // A new step is built for each case and its window dropped at the end, so no state from
        // the previous case can colour the next.
        MorningTaskStep::Args a = args(c.brief, c.dataAt);
        a.cached = c.cached;
        MorningTaskStep* view = step(std::move(a));
        ASSERT_TRUE(view->loaded()) << c.name;
        EXPECT_EQ(textsIn(view), c.texts) << c.name;
        EXPECT_EQ(buttons(view), c.buttons) << c.name;
        EXPECT_FALSE(view->row()) << c.name;
        window.reset();
        settle();
    }

    // Before the first read: nothing at all.
    store->holdReads = true;
    // step() returns early here because reads are held, so the view is seen before it knows the
    // choice; it must not flash a button that the choice would replace.
    MorningTaskStep* waiting = step(args(brief, now()));
    EXPECT_FALSE(waiting->loaded());
    EXPECT_TRUE(textsIn(waiting).isEmpty());
    store->release();
    ASSERT_TRUE(waitUntil([waiting] { return waiting->loaded(); }));
}

TEST_F(MorningTaskTest, TodaysChoiceIsAFeaturedRowAndIsToldToTheHome)
{
    // The stored text differs from the plan's on purpose, to show which one the row takes.
    store->values.insert(MorningTaskStep::kKey, stored(today(), "inbox", "k2", "Call bank"));
    MorningTaskStep* view = step(args(todaysBrief(), now()));
    BriefTaskRow* row = view->row();
    ASSERT_TRUE(row);
    // The plan's text wins over the stored one; the address comes from the plan.
    EXPECT_EQ(row->args().label, "Call the bank");
    EXPECT_EQ(row->args().index, 1);
    EXPECT_FALSE(row->isDone());
    EXPECT_EQ(textsIn(view).first(), "Main task");
    // Exactly one report is expected: the home is told the key once, and with data of today no
    // reload is asked for.
    EXPECT_EQ(chosenKeys, QStringList { "k2" });
    EXPECT_EQ(reloads, 0);
}

TEST_F(MorningTaskTest, TheDaysTasksAreReadOncePerBrief)
{
    store->values.insert(MorningTaskStep::kKey, stored(today(), "inbox", "k2", "Call bank"));
    const QJsonObject brief = todaysBrief();
    const QDateTime at = now();
    // The counter is global and keeps running across tests, so only the difference from this point
    // is meaningful.
    const int before = morningTaskScans();
    MorningTaskStep* view = step(args(brief, at));
    // The home screen hands the same brief on at every step of a load; the featured row's options too.
    for (int i = 0; i < 3; ++i)
        view->setArgs(args(brief, at));
    // The options widget comes back without a parent here, so the test deletes it. Building it
    // needs the day's tasks too, and must use those already read.
    delete view->_options();
    ASSERT_TRUE(view->row());
    EXPECT_EQ(view->row()->args().label, "Call the bank");
    EXPECT_EQ(morningTaskScans() - before, 1);

    // A new brief is read again, and its text shows.
    view->setArgs(args(briefOf(today(), { task("inbox", 1, "k2", "Call the bank at ten") }), at));
    ASSERT_TRUE(view->row());
    EXPECT_EQ(view->row()->args().label, "Call the bank at ten");
    EXPECT_EQ(morningTaskScans() - before, 2);
}

TEST_F(MorningTaskTest, ChoosingAndRemovingStoreOneExactText)
{
    MorningTaskStep* view = step(args(todaysBrief(), now()));
    view->findChild<QPushButton*>(QStringLiteral("choose"))->click();
    SimpleDialog* choose = dialog(QStringLiteral("morningTaskChoose"));
    ASSERT_TRUE(choose);
    EXPECT_EQ(choose->titleText()->text(), "Choose one task for today");
    ASSERT_TRUE(candidate(choose, "Pay the bill"));
    EXPECT_FALSE(candidate(choose, "Pay the bill")->isChecked());
    ASSERT_TRUE(choose->findChild<QPushButton*>(QStringLiteral("cancel")));
    candidate(choose, "Call the bank")->click();
    // Saving is asynchronous: the store records the write first, and the step leaves its saving
    // state afterwards, so both are awaited before the row is checked.
    ASSERT_TRUE(waitUntil([this] { return store->writes.size() == 1; }));
    EXPECT_EQ(store->writes[0],
        QStringLiteral(R"({"day":"%1","list":"inbox","key":"k2","text":"Call the bank"})").arg(today()));
    ASSERT_TRUE(waitUntil([view] { return !view->saving(); }));
    EXPECT_EQ(chosenKeys.last(), "k2");
    settle();
    ASSERT_TRUE(view->row());

    // The dialog marks the current choice; Cancel saves nothing.
    QMetaObject::invokeMethod(view, [view] { detach(view->_choose()); });
    // The coroutine lasts until the dialog closes, so it is started detached and the dialog
    // awaited instead. This time there is a choice, so the "choose" button is no longer there to
    // click.
    ASSERT_TRUE(waitUntil([this] { return dialog(QStringLiteral("morningTaskChoose")) != nullptr; }));
    choose = dialog(QStringLiteral("morningTaskChoose"));
    EXPECT_TRUE(candidate(choose, "Call the bank")->isChecked());
    EXPECT_EQ(candidate(choose, "Call the bank")->findChild<QWidget*>(QStringLiteral("checked")) != nullptr, true);
    choose->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    settle();
    EXPECT_EQ(store->writes.size(), 1);

    // Remove keeps the day alone.
    await(view->_save(today(), std::nullopt));
    // The day stays in the text without list, key or text, and the home hears that no task is
    // chosen.
    EXPECT_EQ(store->writes.last(), QStringLiteral(R"({"day":"%1"})").arg(today()));
    EXPECT_EQ(chosenKeys.last(), "-");
    settle();
    EXPECT_EQ(buttons(view), QStringList { "Choose one task for today" });

    // A save for a day that has ended does nothing.
    await(view->_save(today(-1), MorningChoice { "k1", "inbox", "Pay the bill" }));
    EXPECT_EQ(store->writes.size(), 2);
}

TEST_F(MorningTaskTest, AFailedSaveKeepsThePreviousChoice)
{
    store->values.insert(MorningTaskStep::kKey, stored(today(), "inbox", "k1", "Pay the bill"));
    MorningTaskStep* view = step(args(todaysBrief(), now()));
    // Switched on after loading, so only the save fails. The step must then keep the old choice in
    // memory, leave its saving state and tell the user.
    store->failWrites = true;
    await(view->_save(today(), MorningChoice { "k2", "inbox", "Call the bank" }));
    EXPECT_EQ(view->choice(), (MorningChoice { "k1", "inbox", "Pay the bill" }));
    EXPECT_FALSE(view->saving());
    ASSERT_TRUE(waitUntil([this] { return toastText() == "Couldn't save your choice"; }));
    settle();
    ASSERT_TRUE(view->row());
    EXPECT_EQ(view->row()->args().itemKey, "k1");
}

TEST_F(MorningTaskTest, WhileSavingEveryButtonIsOffAndAnEarlierReadIsDropped)
{
    store->values.insert(MorningTaskStep::kKey, stored(today(), "inbox", "k9", "Water plants"));
    MorningTaskStep* view = step(args(todaysBrief(), now()));
    // The stored "k9" is not in the plan, so both buttons are offered. A second set, as shown in a
    // dialog, is parented to the window so that it can be checked alongside the step's own and is
    // deleted with the window.
    QWidget* options = view->_options();
    options->setParent(window.get());
    EXPECT_EQ(buttons(options), (QStringList { "Replace", "Remove choice" }));

    // A read under way (the return to the foreground) still holds the old choice when the save starts.
    store->holdReads = true;
    // The generation rises when a read starts, so waiting for the next number proves that the read
    // has begun, and has taken the old "k9" from the store, before the save is started.
    const int generation = view->readGeneration();
    QMetaObject::invokeMethod(view, [view] { detach(view->_read()); });
    ASSERT_TRUE(waitUntil([view, generation] { return view->readGeneration() == generation + 1; }));
    store->holdWrites = true;
    QMetaObject::invokeMethod(view, [view] {
        detach(view->_save(today(), MorningChoice { "k1", "inbox", "Pay the bill" }));
    });
    ASSERT_TRUE(waitUntil([view] { return view->saving(); }));
    settle();
    EXPECT_EQ(buttons(view), (QStringList { "Replace (off)", "Remove choice (off)" }));
    EXPECT_EQ(buttons(options), (QStringList { "Replace (off)", "Remove choice (off)" }));
    // Reads are skipped while saving.
    const int reads = store->reads;
    // This read returns at once although the store is holding reads, because the step refuses it
    // before asking the store; the count proves that.
    await(view->_read());
    EXPECT_EQ(store->reads, reads);

    // Lets the old read and the save go together. The read brings back "k9", but the save has made
    // it out of date, so the choice must end as "k1" whichever resumes first.
    store->release();
    ASSERT_TRUE(waitUntil([view] { return !view->saving(); }));
    settle();
    EXPECT_EQ(view->choice(), (MorningChoice { "k1", "inbox", "Pay the bill" }));
    ASSERT_TRUE(view->row());
    EXPECT_EQ(buttons(options), (QStringList { "Replace", "Remove choice" }));
}

TEST_F(MorningTaskTest, APickThatLeftThePlanSavesNothing)
{
    MorningTaskStep* view = step(args(todaysBrief(), now()));
    view->findChild<QPushButton*>(QStringLiteral("choose"))->click();
    SimpleDialog* choose = dialog(QStringLiteral("morningTaskChoose"));
    ASSERT_TRUE(choose);
    // The dialog still shows the two tasks it was opened with, while the step's brief now lacks
    // "Call the bank". The pick has to be checked against the current plan, not the one the dialog
    // was built from.
    view->setArgs(args(briefOf(today(), { task("inbox", 0, "k1", "Pay the bill") }), now()));
    candidate(choose, "Call the bank")->click();
    settle();
    EXPECT_TRUE(store->writes.isEmpty());
    EXPECT_FALSE(view->saving());
}

TEST_F(MorningTaskTest, ATickedTaskStaysDone)
{
    server.on("POST", "/api/lists/toggle").reply(Reply::json(QJsonObject { { "ok", true } }));
    store->values.insert(MorningTaskStep::kKey, stored(today(), "inbox", "k2", "Call the bank"));
    MorningTaskStep* view = step(args(todaysBrief(), now()));
    BriefTaskRow* row = view->row();
    ASSERT_TRUE(row);
    row->aligned()->completion()->click();
    ASSERT_TRUE(waitUntil([row] { return !row->isBusy(); }));
    // The finished task is remembered by its place, index 1, because the next plan will no longer
    // name it.
    EXPECT_EQ(view->doneRef(), (MorningTaskRef { std::nullopt, 1 }));
    EXPECT_EQ(reloads, 1);
    // The undo notice keeps clear of the page's bottom.
    ASSERT_TRUE(waitUntil([this] { return currentToast(window.get()) != nullptr; }));
    EXPECT_EQ(currentToast(window.get())->property(kToastInset).value<QMargins>(), QMargins(20, 0, 20, 66));

    // The reload no longer lists it: the same row stays, done.
    view->setArgs(args(briefOf(today(), { task("inbox", 0, "k1", "Pay the bill") }), now()));
    settle();
    // Compared by pointer: the row must survive the reload, not be rebuilt. Its index also stays
    // 1, although the new brief has no entry to take it from.
    ASSERT_EQ(view->row(), row);
    EXPECT_TRUE(row->isDone());
    EXPECT_EQ(row->args().index, 1);

    // An edit in the editor keeps the task chosen under its new text.
    row->args().onSaved(QJsonObject { { "item_key", "k2b" }, { "text", "Pay rent" } });
    ASSERT_TRUE(waitUntil([this] { return store->writes.size() == 1; }));
    EXPECT_EQ(
        store->writes[0], QStringLiteral(R"({"day":"%1","list":"inbox","key":"k2b","text":"Pay rent"})").arg(today()));
}

TEST_F(MorningTaskTest, AfterARestartTheListsTellTheTaskIsDone)
{
    store->values.insert(MorningTaskStep::kKey, stored(today(), "inbox", "k2", "Call the bank"));
    const QJsonObject brief = briefOf(today(), { task("inbox", 0, "k1", "Pay the bill") });
    // The "home" list also holds an item with the key "k2". It must not count, since the stored
    // choice names "inbox".
    const auto listsWith = [](QJsonArray items) {
        return QJsonObject { { "lists",
            QJsonArray {
                QJsonObject { { "id", "home" }, { "items", QJsonArray { QJsonObject { { "item_key", "k2" } } } } },
                QJsonObject { { "id", "inbox" }, { "items", items } } } } };
    };
    const QJsonObject done { { "item_key", "k2" }, { "done", true }, { "due", today() } };
    // Only a single match in the chosen list that is done counts as proof. In the first case it
    // stands second, so the row gets index 1. Two items with one key are ambiguous, and an open
    // item is not done, so both fall back to the notice.
    struct Case {
        const char* name;
        QJsonArray items;
        bool row;
    } cases[] = {
        { "exactly one done item", { QJsonObject { { "item_key", "k1" } }, done }, true },
        { "two items with the key", { done, done }, false },
        { "one open item", { QJsonObject { { "item_key", "k2" } } }, false },
    };
    for (const Case& c : cases) {
        MorningTaskStep::Args a = args(brief, now());
        a.lists = listsWith(c.items);
        MorningTaskStep* view = step(std::move(a));
        EXPECT_EQ(view->row() != nullptr, c.row) << c.name;
        if (view->row()) {
            EXPECT_TRUE(view->row()->isDone()) << c.name;
            EXPECT_EQ(view->row()->args().index, 1) << c.name;
            EXPECT_EQ(view->row()->args().due, today()) << c.name;
        } else {
            EXPECT_TRUE(textsIn(view).contains("This task is no longer on today's plan")) << c.name;
        }
        window.reset();
        settle();
    }
}

TEST_F(MorningTaskTest, FeaturedRowOffersItsOptionsOnceDone)
{
    // Builds the featured row directly, without a step, so that done state and options can be
    // combined freely.
    const auto featured = [](bool done, std::function<QWidget*()> options) {
        return new BriefTaskRow({ .label = "Pay the bill",
            .text = "Pay the bill",
            .listId = "inbox",
            .itemKey = "k1",
            .index = 0,
            .onChanged = [] {},
            .done = done,
            .featured = true,
            .options = std::move(options) });
    };
    BriefTaskRow* open = mount(featured(false, {}));
    ASSERT_TRUE(open->aligned()->action());
    EXPECT_EQ(open->aligned()->action()->toolTip(), "Edit task");
    EXPECT_EQ(open->aligned()->completion()->args().label, "Mark as complete");
    EXPECT_GE(open->aligned()->minimumHeight(), 60);

    // A finished row without options has nothing left to do: no action button, and a completion
    // control that cannot be pressed.
    BriefTaskRow* bare = mount(featured(true, {}));
    EXPECT_FALSE(bare->aligned()->action());
    EXPECT_FALSE(bare->aligned()->completion()->isEnabled());
    EXPECT_EQ(bare->aligned()->completion()->args().label, "Task completed");

    // The function is what turns the action into "More". It makes a new widget without a parent,
    // and the dialog that shows it takes it in among its children.
    BriefTaskRow* more = mount(featured(true, [] {
        auto* choices = new QPushButton(QStringLiteral("Replace"));
        choices->setObjectName(QStringLiteral("extra"));
        return choices;
    }));
    ASSERT_TRUE(more->aligned()->action());
    EXPECT_EQ(more->aligned()->action()->toolTip(), "More");
    more->aligned()->action()->click();
    SimpleDialog* shown = dialog(QStringLiteral("taskOptions"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->titleText()->text(), "One task for today");
    EXPECT_TRUE(shown->findChild<QPushButton*>(QStringLiteral("extra")));
}

TEST_F(MorningTaskTest, MidnightRebuildsWithoutARead)
{
    await(CalendarClock::instance().setDisplayZone(QStringLiteral("Europe/Berlin")));
    CalendarClock& clock = CalendarClock::instance();
    QDateTime at = clock.civil(QDate(2025, 3, 30), 0, 0);
    // The clock reads the local variable by reference, so assigning to it later moves time forward
    // without setting the clock again.
    appclock::set([&at] { return at; });
    store->values.insert(MorningTaskStep::kKey, stored("2025-03-30", "inbox", "k1", "Pay the bill"));
    MorningTaskStep::Args a = args(briefOf("2025-03-30", { task("inbox", 0, "k1", "Pay the bill") }), at);
    a.activeTab = true;
    MorningTaskStep* view = step(std::move(a));
    ASSERT_TRUE(view->row());
    // The clocks go forward that night: the day has 23 hours.
    QTimer* timer = view->midnightTimer();
    EXPECT_TRUE(timer->isActive());
    // From midnight to midnight this is 23 hours, or 82,800,000 milliseconds; a fixed day of 24
    // hours would fire an hour late.
    EXPECT_EQ(timer->interval(), 23 * 3600 * 1000);

    at = clock.civil(QDate(2025, 3, 31), 0, 0);
    const int reads = store->reads;
    // Starting with zero fires the timer now and also sets its interval to zero. An interval of 24
    // hours, or 86,400,000 milliseconds, therefore shows that the handler has run and set the
    // timer for the next day.
    timer->start(0);
    ASSERT_TRUE(waitUntil([timer] { return timer->interval() == 24 * 3600 * 1000; }));
    settle();
    // The choice belongs to the day that ended, and the brief is now yesterday's, so the step
    // shows nothing. The read count stays the same because the day alone decides this.
    EXPECT_FALSE(view->chosen());
    EXPECT_FALSE(view->row());
    EXPECT_TRUE(textsIn(view).isEmpty());
    EXPECT_EQ(store->reads, reads);

    // Paused: no timer. Back on the Today tab with a choice of today: the home reloads once.
    AppLifecycle::instance().applicationStateChanged(Qt::ApplicationSuspended);
    EXPECT_FALSE(timer->isActive());
    // Changed while suspended, so only a read on return can find it. The choice is today's but the
    // data is from the day before, which is why the home is asked to reload.
    store->values.insert(MorningTaskStep::kKey, stored("2025-03-31", "inbox", "k1", "Pay the bill"));
    AppLifecycle::instance().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(waitUntil([this] { return reloads == 1; }));
    settle();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(chosenKeys.last(), "k1");
    // The step goes before the clock it uses is restored, and the clock must let go of the local
    // time variable before this test returns.
    window.reset();
    settle();
    appclock::set({});
    await(clock.setDisplayZone(std::nullopt));
}

TEST_F(MorningTaskTest, TheDayStatusLeavesTheChosenTaskOut)
{
    clockAt(QTime(10, 0));
    store->values.insert(MorningTaskStep::kKey, stored(today(), "inbox", "k2", "Call the bank"));
    server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "brief", todaysBrief() } }));
    server.on("GET", "/api/lists").reply(Reply::json(QJsonObject { { "lists", QJsonArray {} } }));
    HomeScreen* home = mount(new HomeScreen({}), 1000);
    ASSERT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));
    // The choice is read separately from the home data, so the key is awaited as well; before it
    // arrives the day status could still list the chosen task.
    ASSERT_TRUE(waitUntil([home] { return home->morningKey() == QStringLiteral("k2"); }));
    settle();
    MorningTaskStep* morning = home->morningStep();
    ASSERT_TRUE(morning->isVisibleTo(home));
    ASSERT_TRUE(morning->row());
    EXPECT_EQ(morning->row()->args().label, "Call the bank");
    QStringList listed;
    // The step's own row is left out, so the list holds just what the day status itself shows. Of
    // the two tasks in the brief, "k2" is chosen and only the other remains.
    for (BriefTaskRow* row : home->dayStatus()->findChildren<BriefTaskRow*>())
        if (row->isVisibleTo(home) && row != morning->row())
            listed << row->args().label;
    EXPECT_EQ(listed, QStringList { "Pay the bill" });
    // Every reload keeps the one step.
    await(home->load());
    settle();
    // Compared by pointer, because a new step would lose state such as a finished task and would
    // have to read the choice again.
    EXPECT_EQ(home->morningStep(), morning);
}

} // namespace
