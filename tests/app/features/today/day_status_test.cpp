/*
 * Tests the day's status panel, from the pure calculation of its values to its behaviour as a live
 * widget. The calculation tests hand DayStatus::values a brief and a moment and compare the rows,
 * tasks and current index that come back. The widget tests pin the application clock first, then
 * mount the panel, let it settle and look up its parts by object name. Clock, text scale and toast
 * speed are process-wide, while width decides between the wide and the folded layout. Later tests
 * redraw the panel while it is scrolled, focused or waiting for a reply, and check that the same
 * row objects live on.
 */
#include "base/clock.h"
#include "features/today/day_status.h"
#include "ui/scroll_memory.h"

#include "features/today/brief_task_row.h"

#include "format.h"
#include "ui/desktop_settings.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

using namespace testsupport;

namespace {

// An empty end string stands for a row without an end, as in row("12:00", "", "c").
QJsonObject row(const QString& start, const QString& end, const QString& text)
{
    return QJsonObject { { "start", start }, { "end", end }, { "text", text } };
}

// The three sections are present even when their lists are empty, so a test of one block still
// feeds the others a well-formed section.
QJsonObject briefOf(QJsonArray rows, QJsonArray tasks = {}, QJsonArray take = {})
{
    return QJsonObject { { "sections",
        QJsonArray { QJsonObject { { "id", "timeline" }, { "rows", rows } },
            QJsonObject { { "id", "tasks" }, { "items", tasks } },
            QJsonObject { { "id", "take" }, { "items", take } } } } };
}

// Item 0 is a plan entry and the others are tasks, so the ordering of plans can be seen in the
// result. None has a ref, unlike the entries of listTasks.
QJsonArray tasks(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject { { "kind", i == 0 ? "plan" : "task" }, { "text", QStringLiteral("task %1").arg(i) },
            { "item_key", QStringLiteral("k%1").arg(i) } });
    return list;
}

// Tickable list tasks "inbox/0" … .
QJsonArray listTasks(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject { { "kind", "task" }, { "text", QStringLiteral("list task %1").arg(i) },
            { "ref", QStringLiteral("inbox/%1").arg(i) }, { "item_key", QStringLiteral("li%1").arg(i) } });
    return list;
}

// Hidden rows are skipped on purpose: a row whose request is still out can outlive its place in
// the list, and it must not count as listed. isVisibleTo looks at visibility up to the root, so
// the answer doesn't depend on whether the window is on screen.
BriefTaskRow* taskRowNamed(QWidget* root, const QString& label)
{
    for (BriefTaskRow* row : root->findChildren<BriefTaskRow*>())
        if (row->isVisibleTo(root) && row->labelText()->text() == label)
            return row;
    return nullptr;
}

class DayStatusTest : public HomeTestBase {
protected:
    // Puts a clock time on today's date in local time, to be passed to DayStatus::values as its
    // moment.
    QDateTime at(int hour, int minute) const { return QDateTime(QDate::currentDate(), QTime(hour, minute)); }
};

TEST_F(DayStatusTest, ScheduleDropsFinishedRowsAndMarksTheCurrentOne)
{
    // At 10:05 "a" has ended at 10:00 and goes, "b" is running and becomes row 0, and "c" is still
    // to come. At 23:30 the row ending at 01:00 must stay, although its end reads as earlier than
    // now. At 08:00 row 0 is current without having started, so current can also mean the next one
    // up.
    struct Case {
        const char* name;
        QJsonArray rows;
        QTime now;
        QStringList kept;
        int current;
        bool currentStarted;
    } cases[] = {
        { "mid-morning", { row("09:00", "10:00", "a"), row("10:00", "11:00", "b"), row("12:00", "", "c") },
            QTime(10, 5), { "b", "c" }, 0, true },
        { "past midnight stays", { row("23:00", "01:00", "late") }, QTime(23, 30), { "late" }, 0, true },
        { "all later", { row("09:00", "10:00", "a"), row("11:00", "", "b") }, QTime(8, 0), { "a", "b" }, 0, false },
    };
    for (const Case& c : cases) {
        const DayStatus::Values v = DayStatus::values({ .brief = briefOf(c.rows) }, at(c.now.hour(), c.now.minute()));
        QStringList kept;
        for (const QJsonObject& r : v.rows)
            kept << r.value("text").toString();
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(v.current, c.current) << c.name;
        // current indexes the kept rows, not the rows of the brief. value() returns false for an
        // index out of range, so a bad index fails the check without a crash.
        EXPECT_EQ(v.started.value(c.current), c.currentStarted) << c.name;
    }
    // An end past midnight is capped at "24:00", which sorts after any time of the same day. A row
    // without an end counts as ending when it starts.
    EXPECT_EQ(DayStatus::endsAt(row("23:00", "01:00", "x")), "24:00");
    EXPECT_EQ(DayStatus::endsAt(row("12:00", "", "x")), "12:00");
}

TEST_F(DayStatusTest, TasksPutPlansLastAndSkipTheMorningTask)
{
    // Of tasks 0 to 3, the one with key k2 is the morning task and is left out. Task 0 is the plan
    // and moves behind 1 and 3, which keep their order.
    const DayStatus::Values v
        = DayStatus::values({ .brief = briefOf({}, tasks(4)), .morningKey = QStringLiteral("k2") }, at(9, 0));
    QStringList order;
    for (const QJsonObject& task : v.tasks)
        order << task.value("text").toString();
    EXPECT_EQ(order, (QStringList { "task 1", "task 3", "task 0" }));
}

TEST_F(DayStatusTest, BlocksBelowTheColumns)
{
    clockAt(QTime(21, 0));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QJsonArray take;
    for (int i = 0; i < 8; ++i)
        take.append(QJsonObject { { "text", QStringLiteral("thing %1").arg(i) } });
    // The headline has blanks on both sides, and the trimmed text is expected. The closing time is
    // expected as written in its stamp, 21:30 at +03:00, not as the 18:30 it would be in UTC.
    DayStatus* status = mount(new DayStatus({ .brief = briefOf({}, {}, take),
        .evening
        = QJsonObject { { "day", today }, { "closed", QJsonObject { { "at", "2025-03-14T21:30:00+03:00" } } } },
        .headline = QStringLiteral("  Rest well  "),
        .totalMinutes = 95 }));
    settle();
    const QStringList texts = textsIn(status);
    EXPECT_TRUE(texts.contains("Day closed")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains(t()->statusRest()));
    EXPECT_TRUE(texts.contains(t()->statusClosedAt("21:30")));
    EXPECT_TRUE(texts.contains("Rest well"));
    EXPECT_TRUE(texts.contains(t()->homePhoneToday(fmtMinutes(95))));
    // Eight things were given, so the block is cut to six here as well.
    EXPECT_EQ(status->findChild<QWidget*>("take")->findChildren<Pill*>().size(), 6);
    EXPECT_TRUE(texts.contains(t()->statusNoSchedule()));

    // A brief marked as outside the window gets its own message, kept apart from the plain empty
    // schedule checked above.
    status->setArgs({ .brief = QJsonObject { { "in_window", false } } });
    settle();
    EXPECT_TRUE(textsIn(status).contains(t()->calendarDataUnavailable()));
}

TEST_F(DayStatusTest, WideListShowsThreeThenAllUntilTheDateChanges)
{
    clockAt(QTime(9, 0));
    int reloads = 0;
    DayStatus* status
        = mount(new DayStatus({ .brief = briefOf({}, tasks(4)), .onReload = [&reloads] { ++reloads; } }), 900);
    ASSERT_TRUE(status->isWide());
    // A task can be drawn as either of two widgets, depending on whether it can be ticked, so both
    // names are added up.
    auto taskRows = [status] {
        return status->findChildren<QWidget*>(QStringLiteral("briefTaskRow")).size()
            + status->findChildren<QWidget*>(QStringLiteral("taskLine")).size();
    };
    settle();
    EXPECT_EQ(taskRows(), 3);
    auto* more = status->findChild<TextLink*>(QStringLiteral("moreTasks"));
    ASSERT_TRUE(more);
    // Three of the four tasks are shown, which leaves 1 for the link.
    EXPECT_EQ(more->labelText()->text(), t()->statusMoreTasks(1));
    more->click();
    settle();
    EXPECT_TRUE(status->isExpanded());
    EXPECT_EQ(taskRows(), 4);

    status->refresh(); // same day: nothing more
    EXPECT_EQ(reloads, 0);
    // Thirty seconds past midnight makes the date differ and also leaves exactly 30 seconds of the
    // minute, the 30000 ms checked at the end.
    const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(0, 0, 30));
    appclock::set([tomorrow] { return tomorrow; });
    status->refresh();
    // The change of date asks for a reload once and closes the expanded list, since the expansion
    // belonged to the day before.
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(status->isExpanded());
    EXPECT_EQ(DayStatus::msToNextMinute(), 30000);
}

TEST_F(DayStatusTest, EveryTaskOfABusyDayIsBuiltAsThePageScrollsToIt)
{
    clockAt(QTime(9, 0));
    // 900 gives the wide page and 400 the narrow one. Both have to build a long list in portions.
    for (const int width : { 900, 400 }) {
        auto* status = new DayStatus({ .brief = briefOf({}, tasks(1000)) });
        // The scroll area takes ownership of the status through setWidget and deletes it at the
        // end of each pass.
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setWidget(status);
        area.resize(width, 700);
        area.show();
        settle();
        const auto taskRows = [status] { return status->findChildren<QWidget*>(QStringLiteral("taskLine")).size(); };
        // The wide page's "more" link, or the narrow page's fold.
        if (auto* more = status->findChild<TextLink*>(QStringLiteral("moreTasks")))
            more->click();
        else
            status->findChild<TapSurface*>(QStringLiteral("restToggle"))->click();
        // Many idle rounds without scrolling give the list every chance to run on by itself.
        // Staying under 300 of 1000 rows shows that building waits for the scroll position, not
        // just for time.
        for (int i = 0; i < 50; ++i)
            settle();
        EXPECT_GT(taskRows(), 3) << width;
        EXPECT_LT(taskRows(), 300) << width;
        // Each jump to the bottom brings the end of the built part into view and so calls for more
        // rows, which raises the maximum for the next jump. The cap of 3000 rounds makes a stalled
        // list fail the count below instead of looping for good.
        for (int round = 0; round < 3000 && taskRows() < 1000; ++round) {
            area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(taskRows(), 1000) << width;
    }
}

TEST_F(DayStatusTest, MinuteClockRestsWhileTheAppIsAway)
{
    // At 45 seconds past the minute, 15 seconds remain, hence the interval of 15000 ms.
    clockAt(QTime(9, 0, 45));
    DayStatus* status = mount(new DayStatus({}));
    ASSERT_TRUE(status->minuteTimer()->isActive());
    EXPECT_EQ(status->minuteTimer()->interval(), 15000);
    // Emits Qt's signal by name without changing the application's real state, so the status has
    // to act on the state passed along. The direct call means its effect can be checked on the
    // next line.
    const auto appState = [](Qt::ApplicationState state) {
        QMetaObject::invokeMethod(
            qApp, "applicationStateChanged", Qt::DirectConnection, Q_ARG(Qt::ApplicationState, state));
    };
    appState(Qt::ApplicationSuspended);
    EXPECT_FALSE(status->minuteTimer()->isActive());
    appState(Qt::ApplicationActive);
    EXPECT_TRUE(status->minuteTimer()->isActive());
}

TEST_F(DayStatusTest, NarrowListFoldsEveryTask)
{
    clockAt(QTime(9, 0));
    DayStatus* status = mount(new DayStatus({ .brief = briefOf({}, tasks(4)) }), 400);
    settle();
    ASSERT_FALSE(status->isWide());
    // The narrow page previews no tasks, so its fold counts all 4, where the wide page's link
    // counts just those beyond the first three.
    EXPECT_TRUE(textsIn(status).contains(t()->workspaceRemainingTasks(4)));
    auto* toggle = status->findChild<TapSurface*>(QStringLiteral("restToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    settle();
    EXPECT_EQ(status->findChildren<QWidget*>(QStringLiteral("taskLine")).size()
            + status->findChildren<QWidget*>(QStringLiteral("briefTaskRow")).size(),
        4);
}

TEST_F(DayStatusTest, TheOpenFoldOfTheDayComesBackWithThePage)
{
    clockAt(QTime(9, 0));
    // mount returns a plain pointer, and the QPointer turns null when the page is deleted below,
    // before it is given the new one.
    QPointer<DayStatus> status = mount(new DayStatus({ .brief = briefOf({}, tasks(4)) }), 400);
    // The store is made on the window, not on the page, so what it remembers outlasts the page.
    new PageStore(window.get());
    settle();
    auto* toggle = status->findChild<TapSurface*>(QStringLiteral("restToggle"));
    ASSERT_TRUE(toggle);
    toggle->click();
    settle();
    // The page goes (another tab) and is made again.
    delete status;
    status = new DayStatus({ .brief = briefOf({}, tasks(4)) });
    window->layout()->addWidget(status);
    settle();
    // The old toggle died with the first page, so it has to be looked up again.
    toggle = status->findChild<TapSurface*>(QStringLiteral("restToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    // The date is part of the key, so an open fold is remembered for that day and the next day
    // starts with a fresh entry.
    EXPECT_EQ(PageStore::of(status)->value(
                  QStringLiteral("workspace-remaining-tasks-") + QDate::currentDate().toString(Qt::ISODate)),
        QVariant(true));
}

TEST_F(DayStatusTest, LargeDesktopTextTakesOneColumnAndAWordlessCalendarButton)
{
    // The scale belongs to a shared settings object. Resetting it in a destructor also covers an
    // ASSERT that leaves the test early.
    struct NormalText {
        ~NormalText() { DesktopSettings::instance().setTextScaleForTest(1); }
    } normalText;
    clockAt(QTime(9, 0));
    int opened = 0;
    DayStatus* status
        = mount(new DayStatus({ .brief = briefOf({}, tasks(4)), .onCalendar = [&opened] { ++opened; } }), 900);
    settle();
    ASSERT_TRUE(status->isWide());
    EXPECT_TRUE(qobject_cast<TextLink*>(status->findChild<QWidget*>(QStringLiteral("calendarButton"))));

    // 14 px at 1.5 is exactly 21 px: still wide; just above it, the narrow layout.
    struct Case {
        // At 1.6 the text is 14 * 1.6 = 22.4 px, above the limit of 21. The last case goes back to
        // 1.0 to show that the wide layout returns on the same widget.
        qreal scale;
        bool wide;
    } cases[] = { { 1.5, true }, { 1.6, false }, { 1.0, true } };
    for (const Case& c : cases) {
        DesktopSettings::instance().setTextScaleForTest(c.scale);
        settle();
        EXPECT_EQ(status->isWide(), c.wide) << c.scale;
        // Looked up anew for each scale, because the two layouts use different kinds of button
        // under the same name.
        QWidget* calendar = status->findChild<QWidget*>(QStringLiteral("calendarButton"));
        ASSERT_TRUE(calendar) << c.scale;
        auto* icon = qobject_cast<QToolButton*>(calendar);
        EXPECT_EQ(icon != nullptr, !c.wide) << c.scale;
        if (icon) {
            EXPECT_EQ(icon->toolTip(), t()->planCalendarTitle());
            icon->click();
            EXPECT_EQ(opened, 1);
        }
    }
}

TEST_F(DayStatusTest, ProjectedRowsStartAtTheirStartInstant)
{
    // The rows sit in the window's entry for today instead of at the top level of the brief, which
    // is what makes the values projected.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QJsonObject brief { { "date", today },
        { "window",
            QJsonArray { QJsonObject { { "date", today },
                { "sections",
                    QJsonArray { QJsonObject { { "id", "timeline" },
                        { "rows", QJsonArray { row("09:00", "10:00", "a"), row("11:00", "12:00", "b") } } } } } } } } };
    for (const auto& [now, started] : { std::pair { QTime(8, 0), QList<bool> { false, false } },
             std::pair { QTime(9, 30), QList<bool> { true, false } } }) {
        // The application clock and the moment passed in are set to the same time, so the result
        // is the same whichever of them is read.
        clockAt(now);
        const DayStatus::Values v = DayStatus::values({ .brief = brief }, at(now.hour(), now.minute()));
        ASSERT_TRUE(v.isProjected);
        EXPECT_EQ(v.started, started) << now.toString().toStdString();
        // Row 0 is current in both cases: at 08:00 as the next one, at 09:30 as the running one.
        // Only started tells them apart.
        EXPECT_EQ(v.current, 0);
    }
}

TEST_F(DayStatusTest, MinuteTicksKeepThePageWhereTheUserIs)
{
    clockAt(QTime(9, 0, 30));
    // Rows of one minute each, 09:00 to 09:01 and so on, so the ticks below really change the
    // schedule and force a redraw.
    QJsonArray rows;
    for (int i = 0; i < 3; ++i)
        rows.append(
            row(QStringLiteral("09:0%1").arg(i), QStringLiteral("09:0%1").arg(i + 1), QStringLiteral("r%1").arg(i)));
    // A home page: something above and below the status, in a scrolled page shorter than its content.
    auto* page = new QScrollArea;
    page->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* above = new QWidget;
    above->setFixedHeight(600);
    column->addWidget(above);
    auto* status = new DayStatus({ .brief = briefOf(rows, listTasks(12)), .onReload = [] {} });
    column->addWidget(status);
    auto* below = new QWidget;
    below->setFixedHeight(600);
    column->addWidget(below);
    page->setWidget(content);
    mount(page);
    window->resize(900, 500);
    // Keyboard focus is given only to widgets in the active window, so the focus checks below
    // would fail without this.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([this] { return window->isActiveWindow(); }));
    settle();
    auto* more = status->findChild<TextLink*>(QStringLiteral("moreTasks"));
    ASSERT_TRUE(more);
    more->click();
    QScrollBar* bar = page->verticalScrollBar();
    // The whole list laid out: the page has reached its full height.
    ASSERT_TRUE(waitUntil([bar] { return bar->maximum() > 1200; }));
    settle();

    // The QPointer turns null if a redraw deletes the row, so the later checks can tell a kept row
    // from a rebuilt one with the same label.
    QPointer<BriefTaskRow> target = taskRowNamed(status, "list task 6");
    ASSERT_TRUE(target);
    // The middle leaves room to scroll both ways, so a jump in either direction would show.
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);
    target->tickArea()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(target->tickArea()->hasFocus());

    QTimer* minute = status->minuteTimer();
    for (int tick = 1; tick <= 3; ++tick) {
        clockAt(QTime(9, tick, 0));
        // Starting with 0 makes the timer fire at once instead of after a real minute. Its handler
        // sets a new, positive interval, and that is the sign that the tick has been dealt with.
        minute->start(0);
        ASSERT_TRUE(waitUntil([minute] { return minute->interval() > 0; })) << tick;
        settle();
        EXPECT_EQ(bar->value(), middle) << tick;
        ASSERT_TRUE(target) << tick;
        EXPECT_EQ(taskRowNamed(status, "list task 6"), target.data()) << tick;
        EXPECT_TRUE(target->tickArea()->hasFocus()) << tick;
    }
    // The ticks did redraw: the finished rows are gone.
    EXPECT_FALSE(textsIn(status).contains("r0"));
}

TEST_F(DayStatusTest, TickInFlightSurvivesARedrawAndEndsInItsNotice)
{
    // The failure's notice may queue behind the tick's own: toasts stay, and every one queued or shown
    // is read, so a loaded machine can't let it come and go between two looks.
    Toast::setTimeScale(1000);
    // Searches all toasts under the window, not just the current one. Inside the loop, t is the
    // toast and hides the t() text helper.
    const auto noticed = [this](const QString& prefix) {
        for (const Toast* t : window->findChildren<Toast*>())
            if (t->textView()->text().startsWith(prefix))
                return true;
        return false;
    };
    // The first pass keeps the ticked task in the new brief and the second leaves it out.
    for (const bool stillListed : { true, false }) {
        server.clear();
        clockAt(QTime(9, 0));
        // The reply is held back, which keeps the tick in flight for as long as the test needs to
        // redraw around it.
        server.on("POST", "/api/lists/toggle").reply(Reply::hold());
        DayStatus* status = mount(new DayStatus({ .brief = briefOf({}, listTasks(2)), .onReload = [] {} }));
        settle();
        QPointer<BriefTaskRow> task = taskRowNamed(status, "list task 0");
        ASSERT_TRUE(task);
        task->tickArea()->click();
        // Waiting until the server holds the request makes sure that the redraw comes after
        // sending, not before.
        ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));

        // The home redraws while the tick is on its way, with or without that task.
        const QJsonArray listed = stillListed ? listTasks(2) : QJsonArray { listTasks(2).at(1) };
        status->setArgs({ .brief = briefOf({}, listed), .onReload = [] {} });
        settle();
        // The row must stay alive even when its task is no longer listed, because it still has to
        // receive the reply. In that case it is merely out of sight, so the lookup by name finds
        // nothing.
        ASSERT_TRUE(task) << stillListed;
        EXPECT_TRUE(task->isDone());
        EXPECT_EQ(taskRowNamed(status, "list task 0"), stillListed ? task.data() : nullptr);

        server.release(Reply::json(QJsonObject { { "error", "boom" } }, 500));
        ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral("Not saved: ")); })) << stillListed;
        ASSERT_TRUE(task);
        // The failed reply reaches the old row and takes back its tick, whether or not the row is
        // still shown.
        EXPECT_FALSE(task->isDone());
        window.reset();
        settle();
    }
}

} // namespace
