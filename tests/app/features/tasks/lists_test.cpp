// The lists screen against the fixture server: which group each task lands in and how its row reads,
// ticks with their undo and their failures, the empty states, failed reloads, a clock change day, and a
// screen closed while it waits.
#include "features/tasks/lists.h"

#include "api.h"
#include "l10n/l10n.h"
#include "ui/layout.h"
#include "ui/states.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

#include <ctime>

using namespace testsupport;

namespace {

// An empty key is replaced by one made from the text, so "Milk" gets "k-Milk"; two items with the
// same text share a key unless one is given. A test that needs a task with an empty key has to
// overwrite item_key afterwards.
QJsonObject item(const QString& text, const QString& due = {}, bool done = false, const QString& key = {})
{
    QJsonObject task { { "text", text }, { "done", done }, { "item_key", key.isEmpty() ? "k-" + text : key } };
    // An undated task has no due field at all, not an empty one.
    if (!due.isEmpty())
        task.insert("due", due);
    return task;
}

QJsonObject list(const QString& id, const QString& title, const QJsonArray& items, const QString& emoji = {})
{
    QJsonObject out { { "id", id }, { "title", title }, { "items", items } };
    if (!emoji.isEmpty())
        out.insert("emoji", emoji);
    return out;
}

QJsonObject reply(const QJsonArray& lists)
{
    return { { "lists", lists } };
}

// Holds the screen's clock at noon on Monday 10 March 2025, so the dates in the tests can be
// written out. The helpers read the widgets that are really shown, found by object name, so a
// renamed widget looks like a missing one here.
class ListsTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        ListsScreen::setClock([] { return QDateTime(QDate(2025, 3, 10), QTime(12, 0)); });
    }
    void TearDown() override
    {
        // The clock is static and outlives the screen, so it is reset here or the fixed day would
        // leak into later tests.
        ListsScreen::setClock({});
        HomeTestBase::TearDown();
    }

    ListsScreen* open(const QJsonObject& lists, ListsScreen::Args args = {})
    {
        // The reply has to be in place before the screen is mounted, because the screen loads by
        // itself from then on.
        server.on("GET", "/api/lists").reply(Reply::json(lists));
        ListsScreen* screen = mount(new ListsScreen(args), 1000);
        // The lists arriving is not enough to read rows from the screen; settle lets the widgets
        // catch up before the caller looks at them.
        EXPECT_TRUE(waitUntil([screen] { return screen->lists().has_value(); }));
        settle();
        return screen;
    }

    // Rows come in the order findChildren walks the widget tree, not by their position on screen.
    // A null card gives no rows, so a missing section fails a comparison and does not crash, and a
    // wait can poll for a section that is not there yet.
    static QList<_Item*> rowsOf(const QWidget* card)
    {
        QList<_Item*> rows;
        if (card)
            for (_Item* row : card->findChildren<_Item*>())
                if (row->isVisibleTo(card))
                    rows << row;
        return rows;
    }
    static QStringList titles(const QWidget* card)
    {
        QStringList out;
        for (const _Item* row : rowsOf(card))
            out << row->titleText()->text();
        return out;
    }
    // A row without a due label gives "-", which keeps this list in step with titles(), entry by
    // entry.
    static QStringList dues(const QWidget* card)
    {
        QStringList out;
        for (const _Item* row : rowsOf(card))
            out << (row->dueText() ? row->dueText()->text() : QString("-"));
        return out;
    }
    // Passing {} as the name matches every T whatever its object name. The root must not be null.
    template <typename T = QWidget> static QList<T*> shown(const QWidget* root, const QString& name)
    {
        QList<T*> found;
        for (T* child : root->findChildren<T*>(name))
            if (child->isVisibleTo(root))
                found << child;
        return found;
    }
    // The first visible match, or null when there is none; the tests take null to mean that the
    // section is absent. Without a listId the first widget of that name will do.
    static QWidget* card(const QWidget* root, const QString& name, const QString& listId = {})
    {
        for (QWidget* found : shown(root, name))
            if (listId.isEmpty() || found->property("listId").toString() == listId)
                return found;
        return nullptr;
    }
    // Null when no visible row has the title, so callers that use the result directly rely on the
    // task being on screen. With equal titles the first one wins.
    static _Item* rowTitled(const QWidget* root, const QString& title)
    {
        for (_Item* row : shown<_Item>(root, "listItem"))
            if (row->titleText()->text() == title)
                return row;
        return nullptr;
    }
    static QStringList sectionTitles(const QWidget* root)
    {
        QStringList out;
        for (const SectionTitle* title : shown<SectionTitle>(root, {}))
            out << title->titleText()->text();
        return out;
    }

    // A work list with one overdue task that is not done, the task the tick tests use; the entry that
    // is not a task still counts in the numbering.
    ListsScreen* openWithLateTask(const QString& key = "late-key")
    {
        // The key is written over the one from item(), which would turn an empty key into "k-Late
        // work".
        QJsonObject late = item("Late work", "2025-03-08");
        late.insert("item_key", key);
        // Seen from 10 March, Report is six days ahead and goes by day, Late work is overdue and
        // goes to upcoming, and Undated stays in its list. Late work is at index 2, since the 7
        // takes index 1.
        return open(reply({ list("work", "Work", { item("Report", "2025-03-16"), 7, late, item("Undated") }) }));
    }
};

TEST_F(ListsTest, TasksFallIntoDaysUpcomingAndTheirLists)
{
    // The dates sit on the edges of the groups: 16 March is six days ahead and still goes by day,
    // 17 March is seven ahead and stays in its list. An overdue task goes to upcoming while it is
    // not done; once done it goes back to its list, except in the important list, which has no
    // section here.
    ListsScreen* screen = open(reply({
        list("important", "Important",
            { item("Call the bank", "2025-03-10"), item("Old important", "2025-03-01", true), item("Undated important"),
                item("Overdue important", "2025-03-05"), "not a task" }),
        list("work", "Work",
            { item("Report", "2025-03-16"), item("Slides", "2025-03-17"), item("Undated work"),
                item("Late work", "2025-03-08"), item("Same day", "2025-03-10"),
                item("Past done", "2025-03-01", true) }),
        list("shopping", "Shopping", { item("Milk", "2025-03-10"), item("Bread") }, QStringLiteral("🛒")),
        list("empty", "Empty", {}),
    }));

    // By day: a day's block keeps the order of the lists; no due labels there.
    QWidget* byDay = card(screen, "byDay");
    // Stops the test here, since the lookups below go through this pointer.
    ASSERT_TRUE(byDay);
    EXPECT_EQ(titles(byDay), (QStringList { "Call the bank", "Same day", "Milk", "Report" }));
    EXPECT_EQ(dues(byDay), (QStringList { "-", "-", "-", "-" }));
    QStringList days;
    for (const StyledText* label : shown<StyledText>(byDay, "dayTitle")) {
        days << label->text();
        EXPECT_GE(label->mapTo(byDay, QPoint()).x(), 12) << "a day's title is indented like its rows";
    }
    // Only days that have tasks get a title: three rows share Today, and nothing stands for the
    // days between it and Sunday.
    EXPECT_EQ(days, (QStringList { "Today", "Sunday, 16 March" }));

    // Upcoming: the undone first, the done important task after them.
    QWidget* upcoming = card(screen, "upcoming");
    // Among the undone, the order of the lists holds and not the date: the undated task comes
    // before the one from 5 March.
    EXPECT_EQ(
        titles(upcoming), (QStringList { "Undated important", "Overdue important", "Late work", "Old important" }));
    EXPECT_EQ(dues(upcoming), (QStringList { "-", "was for 5 March", "was for 8 March", "was for 1 March" }));

    // Their own lists: due in seven days, undated, and done overdue ones.
    EXPECT_EQ(titles(card(screen, "list", "work")), (QStringList { "Slides", "Undated work", "Past done" }));
    EXPECT_EQ(dues(card(screen, "list", "work")), (QStringList { "by 17 March", "-", "was for 1 March" }));
    EXPECT_EQ(titles(card(screen, "list", "shopping")), (QStringList { "Bread" }));
    // All four important tasks went by day or to upcoming, so no section is left for that list,
    // just as for the list with no tasks.
    EXPECT_FALSE(card(screen, "list", "important"));
    EXPECT_FALSE(card(screen, "list", "empty"));
    EXPECT_EQ(sectionTitles(screen), (QStringList { "BY DAY", "UPCOMING", "WORK", "🛒 SHOPPING" }));
    // Each task shows once.
    EXPECT_EQ(shown<_Item>(screen, "listItem").size(), 12);
    EXPECT_TRUE(rowTitled(screen, "Past done")->isDone());
    EXPECT_TRUE(rowTitled(screen, "Past done")->titleText()->textStyle().font.strikeOut());
}

TEST_F(ListsTest, DaysCountWholeCalendarDaysOnAClockChangeDay)
{
    // Kept so it can be put back: the zone belongs to the whole process, not to this test.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library may go on using the old zone until it is told to read TZ again.
    tzset();
    // Half past midnight on the day the clocks go forward: less than 24 hours to tomorrow.
    ListsScreen::setClock([] { return QDateTime::fromString("2025-03-30T00:30:00+01:00", Qt::ISODate); });
    EXPECT_EQ(ListsScreen::today(), QDate(2025, 3, 30));
    // The next midnight is only 22.5 hours away and the one after a further 24, so counting full
    // 24-hour spans from now would give 0 for tomorrow. Comparing dates gives 1.
    EXPECT_EQ(daysTo(QJsonValue("2025-03-31"), ListsScreen::today()), 1);
    EXPECT_EQ(daysTo(QJsonValue("2025-03-29"), ListsScreen::today()), -1);
    // Text that is not a date gives no number at all, which keeps it apart from 0, today.
    EXPECT_EQ(daysTo(QJsonValue("soon"), ListsScreen::today()), std::nullopt);
    // From 30 March, 5 April is six days ahead and 6 April seven, so the edge between by day and
    // the list must hold across the change too.
    ListsScreen* screen = open(reply({ list("work", "Work",
        { item("Tomorrow's", "2025-03-31"), item("Sixth", "2025-04-05"), item("Seventh", "2025-04-06") }) }));
    QStringList days;
    for (const StyledText* label : shown<StyledText>(card(screen, "byDay"), "dayTitle"))
        days << label->text();
    EXPECT_EQ(days, (QStringList { "Tomorrow", "Saturday, 5 April" }));
    EXPECT_EQ(titles(card(screen, "list", "work")), (QStringList { "Seventh" }));
    // A null value means TZ was not set before, so it is removed again and not set to an empty
    // string. The checks above are all EXPECT, which do not return early, so a failed one still
    // gets here.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

TEST_F(ListsTest, EmptyStates)
{
    // No list with the section's id: the empty state under the add button.
    ListsScreen* screen = open(reply({ list("work", "Work", { item("Report") }) }), { .listId = "garden" });
    EXPECT_EQ(shown(screen, "listsEmpty").size(), 1);
    EXPECT_EQ(shown(screen, "addTask").size(), 1);
    // With no list to take a title from, the header falls back to the general one.
    EXPECT_EQ(screen->header()->titleText()->text(), t()->listsTitle());
    EXPECT_TRUE(shown<_Item>(screen, "listItem").isEmpty());

    // Lists without tasks: only the add button.
    screen = open(reply({ list("work", "Work", {}), list("home", "Home", {}) }));
    EXPECT_EQ(shown(screen, "addTask").size(), 1);
    // The empty state is for having no list to show; lists that exist but hold no tasks do not
    // bring it up.
    EXPECT_TRUE(shown(screen, "listsEmpty").isEmpty());
    EXPECT_TRUE(sectionTitles(screen).isEmpty());

    // A section's list only.
    screen = open(reply({ list("work", "Work", { item("Report") }), list("home", "Home", { item("Bulbs") }) }),
        { .listId = "home" });
    EXPECT_EQ(titles(screen), (QStringList { "Bulbs" }));
}

TEST_F(ListsTest, TickMovesTheTaskAtOnceAndUndoSendsItBack)
{
    ListsScreen* screen = openWithLateTask();
    const int changes = Api::instance().dataChanged();
    // The held reply keeps the request unanswered until release(), so what the screen does before
    // the answer can be checked.
    server.on("POST", "/api/lists/toggle").reply(Reply::hold());
    rowTitled(screen, "Late work")->tickArea()->click();
    settle();
    // Before any answer: done, out of upcoming, into its list with its date.
    EXPECT_FALSE(card(screen, "upcoming"));
    // It lands before Undated because it keeps its place in the list, index 2 against 3.
    EXPECT_EQ(titles(card(screen, "list", "work")), (QStringList { "Late work", "Undated" }));
    EXPECT_EQ(dues(card(screen, "list", "work")), (QStringList { "was for 8 March", "-" }));
    EXPECT_TRUE(rowTitled(screen, "Late work")->isDone());
    // A second tick while the first is sent is ignored.
    rowTitled(screen, "Late work")->tickArea()->click();
    // The settle after this wait gives a second request time to show up before they are counted.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    settle();
    EXPECT_EQ(server.requests("/api/lists/toggle").size(), 1);
    const QJsonObject sent = server.requests("/api/lists/toggle").at(0).json();
    // The index is the place in the server's array, with the entry that is not a task counted;
    // item_key names the task as well.
    EXPECT_EQ(sent, (QJsonObject { { "list", "work" }, { "index", 2 }, { "done", true }, { "item_key", "late-key" } }));

    server.release(Reply::json(QJsonObject { { "ok", true } }));
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->taskCompleted(); }));
    Toast* notice = currentToast(window.get());
    ASSERT_TRUE(notice->actionButton());
    EXPECT_EQ(notice->actionButton()->labelText()->text(), t()->taskUndo());
    EXPECT_EQ(notice->duration(), std::chrono::milliseconds(3000));
    // A tick made here is not announced as a data change and does not load the lists again: the
    // one request is the first load.
    EXPECT_EQ(Api::instance().dataChanged(), changes);
    EXPECT_EQ(server.requests("/api/lists").size(), 1);

    server.on("POST", "/api/lists/toggle").reply(Reply::json(QJsonObject { { "ok", true } }));
    notice->actionButton()->click();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/lists/toggle").size() == 2; }));
    // Undo is a second toggle with done set to false, not a call of its own.
    EXPECT_EQ(server.requests("/api/lists/toggle").at(1).json().value("done"), false);
    // The section does not exist until the task is back; titles() takes the null card meanwhile
    // and the wait goes on.
    ASSERT_TRUE(waitUntil([&] { return titles(card(screen, "upcoming")) == QStringList { "Late work" }; }));
    EXPECT_FALSE(rowTitled(screen, "Late work")->isDone());
    // Unticking tells nothing.
    ASSERT_TRUE(waitUntil([this] { return toastText().isEmpty(); }));
    EXPECT_EQ(Api::instance().dataChanged(), changes);
}

TEST_F(ListsTest, FailedTicksPutTheBoxBack)
{
    // One way a tick can fail: the answer, the task's key, how the toast begins, and whether the
    // screen then loads the lists again. It reloads on a conflict and on a missing key, and keeps
    // what it has on a server error or a lost connection.
    struct Case {
        const char* name;
        std::optional<Reply> reply; // none: no request at all
        QString key;
        QString toast;
        bool reloads;
    };
    // The dropped connection last: the client may send it again after the case is over.
    const Case cases[] = {
        { "conflict", Reply::json(QJsonObject { { "error", "list item changed" } }, 409), "late-key",
            t()->listsChanged(), true },
        { "server", Reply::json(QJsonObject { { "error", "boom" } }, 500), "late-key", "Not saved: ", false },
        { "no key", std::nullopt, "", t()->listsChanged(), true },
        { "dropped", Reply::drop(), "late-key", t()->listsToggleFailed(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are exact, so each case has to start without the requests of the one
        // before.
        server.clear();
        ListsScreen* screen = openWithLateTask(c.key);
        if (c.reply)
            server.on("POST", "/api/lists/toggle").reply(*c.reply);
        const ListTask task = screen->lists()->at(0)->items.at(2);
        rowTitled(screen, "Late work")->tickArea()->click();
        ASSERT_TRUE(waitUntil([&] { return !screen->isSending(task); }));
        ASSERT_TRUE(waitUntil([this] { return !toastText().isEmpty(); }));
        // Only the beginning is compared, because the text may go on with the details of the
        // error.
        EXPECT_TRUE(toastText().startsWith(c.toast)) << toastText().toStdString();
        if (c.reply)
            EXPECT_GE(server.requests("/api/lists/toggle").size(), 1);
        else
            EXPECT_TRUE(server.requests("/api/lists/toggle").isEmpty());
        // The first load counts as one, so two means the failure brought a reload.
        EXPECT_EQ(server.requests("/api/lists").size(), c.reloads ? 2 : 1);
        settle();
        // With or without a reload, the task ends up undone and in upcoming again.
        EXPECT_EQ(titles(card(screen, "upcoming")), (QStringList { "Late work" }));
        EXPECT_FALSE(rowTitled(screen, "Late work")->isDone());
        // Closes the screen and its toast, so the next case does not take this toast for its own.
        window.reset();
        settle();
    }
}

TEST_F(ListsTest, OfflineTickChangesNothing)
{
    ListsScreen* screen = openWithLateTask();
    // Marked only after the lists have loaded, so the tick is the first thing to meet the offline
    // state.
    Api::instance()._markOffline(QDateTime::currentDateTime());
    rowTitled(screen, "Late work")->tickArea()->click();
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->listsOfflineToggle(); }));
    EXPECT_TRUE(server.requests("/api/lists/toggle").isEmpty());
    EXPECT_FALSE(rowTitled(screen, "Late work")->isDone());
    EXPECT_EQ(titles(card(screen, "upcoming")), (QStringList { "Late work" }));
}

TEST_F(ListsTest, AFailedReloadShowsTheErrorAboveTheLastLists)
{
    ListsScreen* screen = openWithLateTask();
    // Refused outright: a server error would be answered from the disk copy.
    server.on("GET", "/api/lists").reply(Reply::json(QJsonObject { { "error", "forbidden" } }, 403));
    await(screen->load());
    settle();
    // The box is taken by index next, so the test must stop if there is none.
    ASSERT_EQ(shown<ErrorBox>(screen, {}).size(), 1);
    QWidget* error = shown<ErrorBox>(screen, {}).at(0);
    QWidget* upcoming = card(screen, "upcoming");
    ASSERT_TRUE(upcoming);
    // Both positions are mapped to the screen first, since a widget's own y is relative to its
    // parent.
    EXPECT_LT(error->mapTo(screen, QPoint()).y(), upcoming->mapTo(screen, QPoint()).y());

    // Its retry loads again; a good answer takes the box away.
    server.on("GET", "/api/lists").reply(Reply::json(reply({})));
    shown<ErrorBox>(screen, {}).at(0)->retryButton()->click();
    // The failed load left the old lists in place, with work among them, so this turns true only
    // when the new answer is in.
    ASSERT_TRUE(waitUntil([&] { return screen->lists()->isEmpty(); }));
    settle();
    EXPECT_TRUE(shown<ErrorBox>(screen, {}).isEmpty());
    // No lists at all does bring up the empty state, unlike lists without tasks.
    EXPECT_EQ(shown(screen, "listsEmpty").size(), 1);
}

TEST_F(ListsTest, ClosingWhileWaitingDropsTheReplies)
{
    // The first load.
    server.on("GET", "/api/lists").reply(Reply::hold());
    // open() cannot be used here, as it waits for lists that are being held back. The QPointer
    // turns null once the window takes the screen down with it.
    QPointer<ListsScreen> screen = mount(new ListsScreen({ .pageLayout = true }), 1000);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    EXPECT_EQ(shown<Loading>(screen, {}).size(), 1);
    window.reset();
    settle();
    // The answer goes out after the screen is gone; the settle that follows lets anything still
    // waiting for it run.
    EXPECT_TRUE(server.release(Reply::json(reply({}))));
    settle();

    // A tick.
    screen = openWithLateTask();
    server.on("POST", "/api/lists/toggle").reply(Reply::hold());
    rowTitled(screen, "Late work")->tickArea()->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    window.reset();
    settle();
    EXPECT_FALSE(screen);
    // A conflict is the telling answer here: on a living screen it would show a toast and load the
    // lists again.
    EXPECT_TRUE(server.release(Reply::json(QJsonObject { { "error", "list item changed" } }, 409)));
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    settle();
    // The held first load and the one from openWithLateTask; a third would mean that the dropped
    // conflict still caused a reload.
    EXPECT_EQ(server.requests("/api/lists").size(), 2);
}

TEST_F(ListsTest, ThousandsOfTasksByDayShowTheFirstAtOnceAndTheScreenCanBeLeftWhileTheyFill)
{
    // 3,500 tasks over the seven days ahead, 500 a day, in due order.
    constexpr int kTasks = 3500;
    QJsonArray items;
    // i / 500 runs from 0 to 6, so Task 0 is due on 10 March and Task 3499 on 16 March, the last
    // day that still goes by day.
    for (int i = 0; i < kTasks; ++i)
        items.append(item(QStringLiteral("Task %1").arg(i), QDate(2025, 3, 10).addDays(i / 500).toString(Qt::ISODate)));
    QPointer<ListsScreen> screen = open(reply({ list("work", "Work", items) }));
    QWidget* byDay = card(screen, "byDay");
    ASSERT_TRUE(byDay);
    const QStringList first = titles(byDay);
    ASSERT_GE(first.size(), 10);
    // Some rows must be there at once, but not all of them, or the screen would have built
    // everything in one go.
    EXPECT_LT(first.size(), kTasks);
    // What is built has to be an unbroken run from Task 0, with no gaps left for later.
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(first.at(i), QStringLiteral("Task %1").arg(i));
    // The days below the first screens are not built yet: one sequence, not a slice per day.
    QStringList days;
    for (const StyledText* label : shown<StyledText>(byDay, "dayTitle"))
        days << label->text();
    // value() gives an empty string when there are no titles, so the check fails without reading
    // past the end.
    EXPECT_EQ(days.value(0), t()->listsToday());
    EXPECT_LT(days.size(), 7);

    // Left while the rows fill: the page and every pending slice go with it.
    window.reset();
    settle();
    EXPECT_TRUE(screen.isNull());
    // Several rounds of events give a slice that was still queued the chance to run, which would
    // touch widgets that no longer exist.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

TEST_F(ListsTest, ReloadsAfterAnEditElsewhere)
{
    ListsScreen* screen = openWithLateTask();
    // The new answer is set before the bump, because the bump alone starts the reload; the test
    // never calls load().
    server.on("GET", "/api/lists").reply(Reply::json(reply({ list("work", "Work", { item("Renamed") }) })));
    Api::instance().bumpDataChanged();
    // Read over the whole screen, so the wait ends only when the old rows are gone from every
    // section.
    ASSERT_TRUE(waitUntil([&] { return titles(screen) == QStringList { "Renamed" }; }));
}

} // namespace
