// The plan calendar against the fixture server: the month grid's shape per language, the year limits,
// moving by a month, which plans belong to a day and how they sort, the section and list filters, when
// it reads and which reply counts, failures, and a page closed while it waits.
#include "base/clock.h"
#include "features/journal/calendar_view.h"

#include "api.h"
#include "calendar.h"
#include "l10n/l10n.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/states.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace testsupport;

namespace {

// Converted to a fixed offset first, because Qt's ISO format writes no offset for a plain local
// time. The text then names one instant whatever zone the test machine uses.
QString at(const QDate& day, const QTime& time)
{
    const QDateTime local(day, time);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// A timed plan from `start` for `minutes`.
QJsonObject timed(const QString& title, const QDate& day, const QTime& start, int minutes, const QString& section = {})
{
    // The end is computed on a full date and time, so a plan can run into the next day: 22:00 plus
    // 240 minutes ends at 02:00, and end_at carries the later date while "date" stays the day of
    // the start.
    const QDateTime begins(day, start);
    const QDateTime ends = begins.addSecs(qint64(minutes) * 60);
    QJsonObject plan { { "title", title }, { "date", day.toString(Qt::ISODate) }, { "start", begins.toString("HH:mm") },
        { "end", ends.toString("HH:mm") }, { "start_at", at(day, start) }, { "end_at", at(ends.date(), ends.time()) } };
    if (!section.isEmpty())
        plan.insert("section_id", section);
    return plan;
}

QJsonObject untimed(const QString& title, const QDate& day, const QString& section = {})
{
    QJsonObject plan { { "title", title }, { "date", day.toString(Qt::ISODate) } };
    if (!section.isEmpty())
        plan.insert("section_id", section);
    return plan;
}

QJsonObject task(const QString& title, const QDate& day, const QString& list)
{
    return { { "title", title }, { "date", day.toString(Qt::ISODate) }, { "done", false }, { "list_id", list } };
}

// A Monday, so the weeks read in these tests run from Monday to Sunday around it.
const QDate kDay(2025, 3, 10);

class PlanCalendarTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        // With the clock fixed at 09:00 on kDay, the page opens on March 2025 and on that day
        // without being told.
        appclock::set([] { return QDateTime(kDay, QTime(9, 0)); });
    }

    // The reply is registered before the page is mounted, so the first read already finds it.
    // EXPECT is used here because ASSERT cannot return from a function that gives back a value; a
    // timeout is reported and the test goes on.
    PlanCalendar* open(const QJsonObject& reply, PlanCalendar::Args args = {})
    {
        server.on("GET", "/api/calendar").reply(Reply::json(reply));
        auto* page = mount(new PlanCalendar(args), 1000);
        EXPECT_TRUE(waitUntil([page] { return page->data().has_value(); }));
        settle();
        return page;
    }
    int reads() const { return int(server.requests("/api/calendar").size()); }

    static QStringList titles(const QList<QJsonObject>& entries)
    {
        QStringList out;
        for (const QJsonObject& entry : entries)
            out << entry.value("title").toString();
        return out;
    }
    // Each visible plan row as "title | detail", in the order findChildren returns them. Rows
    // hidden below the root are skipped, so the result is what a user could scroll to.
    static QStringList rowTexts(const QWidget* root)
    {
        QStringList out;
        for (const NavRow* row : root->findChildren<NavRow*>("plan"))
            if (row->isVisibleTo(root))
                out << row->labelText()->text() + " | " + row->detailText()->text();
        return out;
    }
};

TEST_F(PlanCalendarTest, MonthGridShapeFollowsTheLanguage)
{
    struct Case {
        QDate month;
        const char* language;
        int blanks;
        int rows;
    };
    // The first two months have 28 days and begin on the language's first weekday, Monday for
    // Russian and Sunday for English, so they fill exactly 4 rows. March 2025 begins on a
    // Saturday: 5 blanks before it in a Monday-first week, and 5 + 31 = 36 cells need a sixth row.
    const Case cases[] = {
        { QDate(2027, 2, 1), "ru", 0, 4 },
        { QDate(2026, 2, 1), "en", 0, 4 },
        { QDate(2025, 3, 1), "ru", 5, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        _MonthGrid grid({ .periodStart = c.month, .selected = c.month, .today = kDay, .locale = QLocale(c.language) });
        EXPECT_EQ(grid.blanks(), c.blanks) << c.month.toString().toStdString();
        EXPECT_EQ(grid.rows(), c.rows) << c.month.toString().toStdString();
        EXPECT_EQ(grid.weekdays().size(), 7);
        EXPECT_TRUE(grid.cell(1));
        // A day past the month's end has no cell, so callers get null and not a cell of the next
        // month.
        EXPECT_FALSE(grid.cell(c.month.daysInMonth() + 1));
    }
    EXPECT_EQ(_MonthGrid({ .periodStart = QDate(2026, 2, 1), .locale = QLocale("en") }).weekdays().first(), "S");
    EXPECT_GE(_MonthGrid::cellHeight(), 54);
}

TEST_F(PlanCalendarTest, YearLimitsAndMonthMoves)
{
    // A day missing from the target month falls back to that month's last day: the 31st becomes 29
    // February in the leap year 2024 and 28 February in 2025.
    EXPECT_EQ(PlanCalendar::_moved(QDate(2024, 3, 1), QDate(2024, 3, 31), -1), QDate(2024, 2, 29));
    EXPECT_EQ(PlanCalendar::_moved(QDate(2025, 3, 1), QDate(2025, 3, 31), -1), QDate(2025, 2, 28));
    EXPECT_EQ(PlanCalendar::_moved(QDate(2025, 1, 1), QDate(2025, 1, 31), 1), QDate(2025, 2, 28));

    PlanCalendar* page = open(QJsonObject { { "plans", QJsonArray {} } });
    // January 1900 and December 2100 are the outermost months the grid's arrows reach. At each end
    // just the outward arrow is disabled, so there is still a way back.
    page->_select(QDate(1900, 1, 20));
    EXPECT_FALSE(page->monthGrid()->previousButton()->isEnabled());
    EXPECT_TRUE(page->monthGrid()->nextButton()->isEnabled());
    page->_select(QDate(2100, 12, 5));
    EXPECT_TRUE(page->monthGrid()->previousButton()->isEnabled());
    EXPECT_FALSE(page->monthGrid()->nextButton()->isEnabled());
    page->monthGrid()->previousButton()->click();
    // The arrow keeps the day of the month when the target month has it.
    EXPECT_EQ(page->selected(), QDate(2100, 11, 5));

    // The week strip has no limit.
    page->_select(QDate(2100, 12, 30), true);
    settle();
    // Seven days on from 30 December 2100 is 6 January 2101, beyond the month grid's last year.
    page->findChild<QPushButton*>("nextWeek")->click();
    EXPECT_EQ(page->selected(), QDate(2101, 1, 6));
    // Selecting without the second argument leaves the week strip in place, which the lookup of
    // its button below relies on. Seven days back from 3 January 1900 is 27 December 1899.
    page->_select(QDate(1900, 1, 3));
    settle();
    page->findChild<QPushButton*>("previousWeek")->click();
    EXPECT_EQ(page->selected(), QDate(1899, 12, 27));
}

TEST_F(PlanCalendarTest, PlansBelongToEveryDayTheyTouch)
{
    const QJsonObject overnight = timed("Night train", kDay, QTime(22, 0), 240);
    // Ends exactly at 00:00 of the next day. The end is exclusive, so this plan does not touch
    // that day, while the train that runs until 02:00 does.
    const QJsonObject toMidnight = timed("Late call", kDay, QTime(23, 0), 60);
    const QJsonObject noTime = untimed("Visit", kDay);
    struct Case {
        const QJsonObject* plan;
        int offset;
        bool on;
    };
    const Case cases[] = {
        { &overnight, 0, true },
        { &overnight, 1, true },
        { &overnight, 2, false },
        { &overnight, -1, false },
        { &toMidnight, 0, true },
        { &toMidnight, 1, false },
        { &noTime, 0, true },
        { &noTime, 1, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanCalendar::_onDay(*c.plan, kDay.addDays(c.offset)), c.on)
            << c.plan->value("title").toString().toStdString() << " " << c.offset;

    // Shown: untimed first as "Full day", then by start.
    PlanCalendar* page = open(
        QJsonObject { { "plans", QJsonArray { overnight, timed("Run", kDay, QTime(7, 0), 45), noTime, toMidnight } } });
    // The reply lists the train first and the visit third, so this order can only come from the
    // page's own sorting.
    EXPECT_EQ(rowTexts(page),
        (QStringList {
            "Visit | Full day", "Run | 07:00–07:45", "Night train | 22:00–02:00", "Late call | 23:00–00:00" }));
    // The train started the day before and is still listed here; the call that ended at midnight
    // is not.
    page->_select(kDay.addDays(1));
    settle();
    EXPECT_EQ(titles(page->dayPlans()), (QStringList { "Night train" }));
}

TEST_F(PlanCalendarTest, SectionAndListFilters)
{
    const QJsonObject reply { { "plans",
                                  QJsonArray { timed("Mine", kDay, QTime(9, 0), 60, "s1"),
                                      timed("Theirs", kDay, QTime(10, 0), 60, "s2"), untimed("Loose", kDay) } },
        { "tasks", QJsonArray { task("Buy seeds", kDay, "garden"), task("Send slides", kDay, "work") } } };
    struct Case {
        PlanCalendar::Args args;
        QStringList plans;
        QStringList tasks;
    };
    // The two filters are independent: a section narrows the plans and leaves the tasks alone, a
    // list does the reverse. A plan without a section is dropped as soon as a section is asked
    // for, which is why "Loose" is missing from the second case.
    const Case cases[] = {
        { {}, { "Loose", "Mine", "Theirs" }, { "Buy seeds", "Send slides" } },
        { { .section = "s1" }, { "Mine" }, { "Buy seeds", "Send slides" } },
        { { .listId = "garden" }, { "Loose", "Mine", "Theirs" }, { "Buy seeds" } },
    };
    for (const Case& c : cases) {
        PlanCalendar* page = open(reply, c.args);
        EXPECT_EQ(titles(page->dayPlans()), c.plans);
        EXPECT_EQ(titles(page->dayTasks()), c.tasks);
        // Counts the built widgets too, so the filter is checked on screen and not just in the
        // data.
        EXPECT_EQ(page->findChildren<QWidget*>("task").size(), c.tasks.size());
    }
}

TEST_F(PlanCalendarTest, ADoneTaskCarriesTheCheckAndAnOpenOneTheRing)
{
    QJsonObject done = task("Buy seeds", kDay, "garden");
    done.insert("done", true);
    // This reply has no "plans" key at all, and the page still counts it as loaded.
    PlanCalendar* page = open({ { "tasks", QJsonArray { done, task("Send slides", kDay, "work") } } });
    QStringList marks;
    for (const QWidget* row : page->findChildren<QWidget*>("task"))
        marks << glyphName(row->findChild<KevaIcon*>()->glyph());
    // The finished task comes first in the reply and its mark comes first here, so the rows keep
    // the reply's order.
    EXPECT_EQ(marks, QStringList({ "checked", "ring" }));
}

TEST_F(PlanCalendarTest, ReadsOnlyForANewPeriodAndTheNewestReplyCounts)
{
    PlanCalendar* page = open(QJsonObject { { "plans", QJsonArray { untimed("Visit", kDay) } } });
    // Month mode asks for the whole month, both ends included.
    EXPECT_EQ(server.requests("/api/calendar").at(0).query, "from=2025-03-01&to=2025-03-31");
    // The 20th lies inside the month already loaded, so the selection moves without a second
    // request.
    page->monthGrid()->cell(20)->click();
    settle();
    EXPECT_EQ(page->selected(), QDate(2025, 3, 20));
    EXPECT_EQ(reads(), 1);

    // To the week: a read and the loading indicator.
    server.on("GET", "/api/calendar").reply(Reply::hold());
    page->modeButton()->click();
    settle();
    EXPECT_TRUE(page->weekMode());
    // The month's data is dropped at once when the period changes; otherwise the week would show
    // the old period's plans under the new dates.
    EXPECT_FALSE(page->data());
    EXPECT_EQ(page->findChildren<Loading*>().size(), 1);
    // The query is only looked at once the server holds the request, since before that the last
    // one recorded could still be the month's.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // The Monday to Sunday around the selected 20 March.
    EXPECT_EQ(server.requests("/api/calendar").last().query, "from=2025-03-17&to=2025-03-23");
    server.release(Reply::json(QJsonObject { { "plans", QJsonArray {} } }));
    ASSERT_TRUE(waitUntil([page] { return page->data().has_value(); }));

    // An edit elsewhere reloads and keeps the day; of two overlapping reads the newer wins, also when
    // the older answers last.
    server.on("GET", "/api/calendar")
        .reply(Reply::hold())
        .reply(Reply::json(QJsonObject { { "plans", QJsonArray { untimed("New", QDate(2025, 3, 20)) } } }));
    Api::instance().bumpDataChanged();
    // The first request must have taken the held reply before the second is triggered. Without
    // this wait it would be open which of the two reads is the older one.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    Api::instance().bumpDataChanged();
    ASSERT_TRUE(waitUntil([page] { return page->dayPlans().size() == 1; }));
    EXPECT_EQ(titles(page->dayPlans()), (QStringList { "New" }));
    // The older read is answered now, after the newer one has been shown.
    server.release(Reply::json(QJsonObject { { "plans", QJsonArray { untimed("Old", QDate(2025, 3, 20)) } } }));
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    // A dropped reply leaves no sign to wait for, so the test allows it time to arrive and do its
    // damage before looking again.
    QTest::qWait(200);
    EXPECT_EQ(titles(page->dayPlans()), (QStringList { "New" }));
    EXPECT_EQ(page->selected(), QDate(2025, 3, 20));
    EXPECT_TRUE(page->weekMode());
}

TEST_F(PlanCalendarTest, FailuresKeepWhatIsShown)
{
    server.on("GET", "/api/calendar").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    auto* page = mount(new PlanCalendar({}), 1000);
    ASSERT_TRUE(waitUntil([page] { return page->hasError(); }));
    settle();
    ASSERT_EQ(page->findChildren<ErrorBox*>().size(), 1);
    // Adding stays off until one read has succeeded.
    EXPECT_FALSE(page->addButton()->isEnabled());

    server.on("GET", "/api/calendar")
        .reply(Reply::json(QJsonObject { { "plans", QJsonArray { untimed("Visit", kDay) } } }));
    page->findChild<ErrorBox*>()->retryButton()->click();
    // Both conditions are needed: the data must be there and the earlier error must be gone.
    ASSERT_TRUE(waitUntil([page] { return page->data().has_value() && !page->hasError(); }));
    settle();
    EXPECT_TRUE(page->addButton()->isEnabled());

    // A failed reload: the error above the plans still shown, adding still possible.
    server.on("GET", "/api/calendar").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    // Awaited directly, so the failed read has finished before the checks. Waiting for data would
    // end at once, because the earlier data is still held.
    await(page->_load());
    settle();
    EXPECT_EQ(page->findChildren<ErrorBox*>().size(), 1);
    EXPECT_EQ(rowTexts(page), (QStringList { "Visit | Full day" }));
    EXPECT_TRUE(page->addButton()->isEnabled());
}

TEST_F(PlanCalendarTest, ThousandsOfPlansShowTheFirstAtOnceAndThePageCanBeLeftWhileTheyFill)
{
    constexpr int kPlans = 5000;
    QJsonArray plans;
    QJsonArray tasks;
    for (int i = 0; i < kPlans; ++i) {
        // Starts run minute by minute from 00:00 to 23:19 and then begin again, so every
        // one-minute plan ends on kDay. Plans 0, 1400, 2800 and 4200 share 00:00, and the padded
        // number makes the first row's title predictable.
        plans.append(timed(
            QStringLiteral("Plan %1").arg(i, 4, 10, QLatin1Char('0')), kDay, QTime(0, 0).addSecs(i % 1400 * 60), 1));
        tasks.append(task(QStringLiteral("Task %1").arg(i), kDay, "l1"));
    }
    // QPointer turns null when the page is destroyed, which is how the test sees that it is really
    // gone.
    QPointer<PlanCalendar> page = open(QJsonObject { { "plans", plans }, { "tasks", tasks } });
    ASSERT_EQ(page->dayPlans().size(), kPlans);
    // All the data is present by now but only part of the rows. The bounds leave the size of the
    // first slice open: at least 10 rows and fewer than 5000.
    const QStringList first = rowTexts(page);
    ASSERT_GE(first.size(), 10);
    EXPECT_LT(first.size(), kPlans);
    EXPECT_TRUE(first.first().startsWith("Plan 0000 | 00:00"));
    EXPECT_FALSE(page->findChild<QWidget*>("tasksTitle")) << "the tasks below the plans wait";
    EXPECT_TRUE(page->findChildren<QWidget*>("task").isEmpty());

    // Left while the rows fill: the page and every pending slice go with it.
    window.reset();
    settle();
    EXPECT_FALSE(page);
    // Gives a slice that outlived the page the chance to run, so that it would fail here and not
    // in a later test.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

TEST_F(PlanCalendarTest, LeavingWhileAReadHangsDropsTheReply)
{
    server.on("GET", "/api/calendar").reply(Reply::hold());
    QPointer<PlanCalendar> page = mount(new PlanCalendar({ .section = "s1" }), 1000);
    // The request must have reached the server before the window goes; otherwise the page might be
    // closed before it has anything to wait for.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    window.reset();
    settle();
    EXPECT_FALSE(page);
    // The reply is sent although the page that asked is destroyed. The rounds that follow let it
    // arrive, and the test passes if nothing touches the dead page.
    EXPECT_TRUE(server.release(Reply::json(QJsonObject { { "plans", QJsonArray {} } })));
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    settle();
}

} // namespace
