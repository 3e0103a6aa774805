/*
 * Runs the journal screen against a test server and a set clock, from the reads made at creation
 * to the rows, colours and scroll positions that result. A test registers its replies before it
 * opens the screen, since opening starts the reads, then waits for the load and lets queued work
 * settle before it looks at widgets. A journal reply passes through a count of minutes per day
 * before its rows appear, and the last fixture holds that count back to choose the order in which
 * loads end. The clock, display zone, hooks, preferences and focus request are shared with the
 * screen through static or global objects, so they are set before the step that reads them. Rows
 * can be rebuilt by a redraw, so they are looked up again after one.
 */
#include "base/clock.h"
#include "features/journal/time.h"
#include "features/journal/time_rows.h"

#include "api.h"
#include "calendar_projection.h"
#include "persona.h"
#include "prefs.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/surfaces.h"

#include "time_fixture.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <memory>
#include <vector>

using namespace testsupport;

namespace {

class TimeScreenTest : public TimeTestBase {
protected:
    // At 10:30 Standup, 10:00 to 11:00, is running, Lunch at 12:00 is still ahead, and the night's
    // sleep is over, so one journal gives a current, a coming and a finished row.
    void SetUp() override
    {
        TimeTestBase::SetUp();
        clockAt(QTime(10, 30));
    }

    // Today's plans and facts around 10:30, with last night's sleep carried over.
    QJsonObject todayJournal()
    {
        // The entry is filed under yesterday and crosses midnight, so today owns just its part
        // from 00:00 to 02:00. The helper makes a plan, and the kind is overwritten to make it a
        // fact.
        QJsonObject sleep = plan("Night", "22:00", "02:00", "sleep");
        sleep["kind"] = "fact";
        // The instants carry their own offset, so the call starts at 05:00 UTC whatever zone the
        // device is in, while the clock texts keep what was entered in Samara.
        QJsonObject samara = plan("Call with Samara", "09:00", "09:30", "social");
        samara["start_at"] = dateOf(0) + "T09:00:00+04:00";
        samara["end_at"] = dateOf(0) + "T09:30:00+04:00";
        samara["source_zone"] = "Europe/Samara";
        // Late call comes first in the list although it starts last, so a right order on screen
        // cannot come from the order of the reply. Same ends when it starts, and Buy milk has
        // empty times.
        return journal({ day(0,
                             { plan("Late call", "23:00", "01:00", "social"), plan("Standup", "10:00", "11:00"),
                                 plan("Lunch", "12:00", "13:00", "food"), plan("Same", "15:00", "15:00"),
                                 plan("Buy milk", "", "", "chores", "k-untimed"), samara }),
            day(-1, { sleep }) });
    }
};

// The block is filed under a day twenty days back, so a filter on the filing date alone would lose
// it. With today on 20 March, the trip runs from 28 February to 22 March and is kept, while Done
// ended on 1 March.
TEST(TimeTodayBlocks, AnEntryBegunLongAgoThatStillRunsIsToday)
{
    const QDate today(2026, 3, 20);
    const auto at = [&today](int days) { return today.addDays(days).toString(Qt::ISODate) + "T12:00:00Z"; };
    const QJsonObject trip { { "title", "Trip" }, { "start_at", at(-20) }, { "end_at", at(2) } };
    const QJsonObject done { { "title", "Done" }, { "start_at", at(-20) }, { "end_at", at(-19) } };
    const QList<QJsonObject> days {
        QJsonObject { { "date", today.addDays(-20).toString(Qt::ISODate) }, { "blocks", QJsonArray { trip, done } } },
    };
    QStringList titles;
    for (const QJsonObject& block : TimeScreen::todayBlocks(days, {}, today))
        titles << block.value("title").toString();
    EXPECT_EQ(titles, QStringList { "Trip" });
}

TEST_F(TimeScreenTest, TodayBlocksReadFromTheirTimesAreTheProjectedDay)
{
    // Every way a block names its times, on the days around today and in the adjacent list; each
    // case as the calendar projections give it, in the device's zone and in two others.
    const auto instant = [](int days, const char* time, const char* zone) { return dateOf(days) + "T" + time + zone; };
    // The fields come by value, so the title goes into this call's own copy.
    const auto titled = [](const char* title, QJsonObject fields) {
        fields.insert("title", title);
        return fields;
    };
    const QJsonObject yesterday = day(-1,
        { titled("late, carried", { { "start", "23:00" }, { "end", "02:00" } }),
            titled("evening, over", { { "start", "21:00" }, { "end", "23:30" } }),
            titled("dated today", { { "date", dateOf(0) }, { "start", "07:00" }, { "end", "07:30" } }),
            titled("start only, over", { { "start", "20:00" } }), titled("untimed, yesterday", {}),
            titled("until tomorrow's date", { { "start", "22:00" }, { "end", "01:00" }, { "end_date", dateOf(1) } }) });
    QJsonObject today = day(0,
        { titled("plain", { { "start", "10:00" }, { "end", "11:00" } }),
            titled("same start", { { "start", "10:00" }, { "end", "10:30" } }),
            titled("other zone",
                { { "start", "09:00" }, { "end", "09:30" }, { "start_at", instant(0, "09:00:00", "+04:00") },
                    { "end_at", instant(0, "09:30:00", "+04:00") }, { "source_zone", "Europe/Samara" } }),
            titled("instant start, clock end",
                { { "start", "22:30" }, { "end", "00:15" }, { "start_at", instant(0, "20:30:00", "Z") } }),
            titled("no zone", { { "start", "13:00" }, { "end", "14:00" }, { "start_at", instant(0, "13:00:00", "") } }),
            titled("arrival",
                { { "start", "15:00" }, { "end", "18:00" },
                    { "arrival",
                        QJsonObject { { "start_at", instant(0, "16:00:00", "Z") }, { "date", dateOf(0) },
                            { "time", "16:00" } } } }),
            titled("untimed", {}), titled("bad clock", { { "start", "25:00" }, { "end", "26:00" } }),
            titled("start only", { { "start", "17:00" } }) });
    // A number among the blocks is not an object. Both ways of reading the day have to treat it
    // alike for the lists to match.
    QJsonArray withOddItems = today.value("blocks").toArray();
    withOddItems.append(7);
    today.insert("blocks", withOddItems);
    const QJsonObject longAgo = day(-20,
        { titled("trip", { { "start_at", instant(-20, "12:00:00", "Z") }, { "end_at", instant(2, "12:00:00", "Z") } }),
            titled("done",
                { { "start_at", instant(-20, "12:00:00", "Z") }, { "end_at", instant(-19, "12:00:00", "Z") } }) });
    const QJsonObject tomorrow = day(1, { titled("tomorrow", { { "start", "08:00" }, { "end", "09:00" } }) });
    // The days are out of date order and the last has no blocks key, so neither order nor presence
    // can be taken for granted.
    const QList<QJsonObject> days { today, yesterday, longAgo, QJsonObject { { "date", dateOf(-2) } } };
    const QList<QJsonObject> adjacent { tomorrow };

    for (const std::optional<QString>& zone : { std::optional<QString>(), std::optional<QString>("Europe/Moscow"),
             std::optional<QString>("Europe/Samara") }) {
        SCOPED_TRACE(zone.value_or("device").toStdString());
        // The zone is set before the clock is read, because the date of today depends on it. An
        // empty zone stands for the device's own.
        await(CalendarClock::instance().setDisplayZone(zone));
        const QDate shownToday = CalendarClock::instance().now().date();
        // The projection takes one list and todayBlocks two, so they are joined here. The expected
        // blocks are computed rather than written out, which lets the same days serve for each
        // zone.
        const QList<QJsonObject> expected = projectJournalDay(days + adjacent, shownToday);
        // Without a least size, two empty lists would be equal and the comparison would prove
        // nothing.
        ASSERT_GE(expected.size(), 10);
        EXPECT_EQ(TimeScreen::todayBlocks(days, adjacent, shownToday), expected);
    }
}

TEST_F(TimeScreenTest, ADeliveredFocusSessionReadsTheJournalAgainAMomentLater)
{
    serveJournal(todayJournal());
    std::function<void()> delivered;
    TimeScreen::Hooks hooks;
    // Stands in for the focus card: it keeps the callback the screen passes, so the test can
    // report a delivery itself, and returns a plain widget owned by the screen.
    hooks.focusCard = [&delivered](TimeScreen* screen, std::function<void()> onDelivered) -> QWidget* {
        delivered = std::move(onDelivered);
        return new QWidget(screen);
    };
    TimeScreen::setHooks(hooks);
    // The hook, the short delay and the preference are in place before the screen exists. The
    // callback being set after the load shows that the card was asked for.
    TimeScreen::setFocusReloadDelay(std::chrono::milliseconds(30));
    AppPrefs::instance().setState(QJsonObject { { "current", QJsonObject { { "exp_focus", true } } } });
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    ASSERT_TRUE(delivered);
    // Counting from the number of reads already made leaves just the one that the delivery causes.
    const qsizetype reads = server.requests("/api/journal").size();
    delivered();
    EXPECT_TRUE(waitUntil([&] { return server.requests("/api/journal").size() == reads + 1; }));
    // The delay and the preferences outlive this test, so both are put back; otherwise later
    // screens would reload after 30 ms and still have the focus card switched on.
    TimeScreen::setFocusReloadDelay(std::chrono::seconds(4));
    AppPrefs::instance().setState(QJsonObject {});
}

TEST_F(TimeScreenTest, LoadsTheJournalAndItsFourCompanionsAtOnce)
{
    serveJournal(todayJournal());
    server.on("GET", "/api/reviews")
        .reply(Reply::json(QJsonObject { { "reviews", QJsonArray { QJsonObject { { "text", "r" } } } } }));
    server.on("GET", "/api/balance").reply(Reply::json(QJsonObject { { "periods", QJsonObject {} } }));
    server.on("GET", "/api/screentime")
        .reply(Reply::json(QJsonObject { { "days", QJsonArray { QJsonObject { { "date", "d" } } } } }));
    server.on("GET", "/api/week").reply(Reply::json(QJsonObject { { "current", QJsonObject {} } }));
    TimeScreen* time = screen();
    // Checked before any waiting: the loading state is there as soon as the screen is, not after
    // the first reply.
    EXPECT_TRUE(time->findChild<Loading*>(QStringLiteral("timeLoading")));
    ASSERT_TRUE(loaded(time));
    EXPECT_FALSE(time->error());
    const QList<testsupport::Request> reads = server.requests("/api/journal");
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].query, "days=56&calendar=1");
    // No path may be asked twice, which would happen if creating the screen and showing it each
    // started a load.
    for (const char* path : kReads)
        EXPECT_EQ(server.requests(path).size(), 1) << path;
    EXPECT_EQ(time->days()->size(), 2);
    EXPECT_EQ(time->reviews().size(), 1);
    EXPECT_TRUE(time->balance().contains("periods"));
    EXPECT_EQ(time->screenDays().size(), 1);
    EXPECT_TRUE(time->week().contains("current"));
    // The sleep of the night before counts on today from midnight to 02:00.
    EXPECT_EQ(minutesOf(time->dayMinutes().value(dateOf(0)), u"sleep"), 120);
    EXPECT_EQ(time->tab(), 0);
    // The data is in place before the widgets follow, so the redraw gets its turn before the
    // loading state is expected to be gone.
    settle();
    EXPECT_FALSE(time->findChild<Loading*>(QStringLiteral("timeLoading")));
}

TEST_F(TimeScreenTest, JournalFailureShowsTheErrorBoxWhoseRetryRunsEveryRead)
{
    server.on("GET", "/api/journal").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    settle();
    auto* box = time->findChild<ErrorBox*>(QStringLiteral("timeError"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(time->days());
    EXPECT_FALSE(time->findChild<Loading*>(QStringLiteral("timeLoading")));

    serveJournal(todayJournal());
    // The good reply is registered before the click, because the click starts the reads. The
    // companions succeed or fail on their own, yet the retry asks for all five again, so each path
    // ends with two requests.
    box->retryButton()->click();
    ASSERT_TRUE(waitUntil([time] { return time->days().has_value(); }));
    settle();
    for (const char* path : kReads)
        EXPECT_EQ(server.requests(path).size(), 2) << path;
    EXPECT_FALSE(time->error());
    EXPECT_FALSE(time->findChild<ErrorBox*>(QStringLiteral("timeError")));
}

TEST_F(TimeScreenTest, CompanionFailuresNeverFailTheLoad)
{
    serveJournal(todayJournal());
    // A companion that answers with a failure leaves its own part empty and the rows untouched. A
    // companion whose reply arrives but has the wrong shape is another matter and does set the
    // error, as the next test shows.
    for (const char* path : { "/api/reviews", "/api/balance", "/api/screentime", "/api/week" })
        server.on("GET", path).reply(Reply::status(500));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    EXPECT_FALSE(time->error());
    EXPECT_TRUE(time->balance().isEmpty());
    EXPECT_FALSE(rows(time).isEmpty());
}

TEST_F(TimeScreenTest, MalformedRepliesAreReportedAndAFailedReloadKeepsTheRows)
{
    serveJournal(todayJournal());
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    // The number of rows from a good load is what each failed reload below has to leave in place.
    const int shown = int(rows(time).size());
    ASSERT_GT(shown, 0);

    struct Case {
        const char* name;
        const char* path;
        Reply reply;
    } cases[] = {
        { "refused journal", "/api/journal", Reply::status(403) },
        { "non-text category", "/api/journal",
            Reply::json(
                journal({ day(0, { QJsonObject { { "category", 3 }, { "start", "9:00" }, { "end", "9:30" } } }) })) },
        { "reviews not a list", "/api/reviews", Reply::json(QJsonObject { { "reviews", "x" } }) },
        { "screen-time days not a list", "/api/screentime", Reply::json(QJsonObject { { "days", 1 } }) },
    };
    // Each case first loads good replies, which clears the error of the case before it. Then one
    // path is replaced, so the error can have no other source.
    for (const Case& c : cases) {
        serveJournal(todayJournal());
        server.on("GET", "/api/reviews").reply(Reply::json(QJsonObject {}));
        server.on("GET", "/api/screentime").reply(Reply::json(QJsonObject {}));
        await(time->load());
        ASSERT_FALSE(time->error()) << c.name;
        server.on("GET", c.path).reply(c.reply);
        await(time->load());
        settle();
        EXPECT_TRUE(time->error()) << c.name;
        EXPECT_TRUE(time->findChild<ErrorBox*>(QStringLiteral("timeError"))) << c.name;
        // The rows stay beside the error box. For the category that is a number, this also shows
        // that the reply is refused as a whole: its single block does not replace the earlier
        // rows.
        EXPECT_EQ(rows(time).size(), shown) << c.name;
    }
}

TEST_F(TimeScreenTest, RowsShowTimesStatesAndDetails)
{
    serveJournal(todayJournal());
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    const AppTokens& set = tokens(time);

    // A row begun yesterday shows the start of its part of today, 00:00 instead of 22:00, and the
    // details say where it came from. As a finished fact it keeps the colour of its category.
    BlockRow* sleep = rowTitled(time, "Night");
    ASSERT_TRUE(sleep);
    EXPECT_EQ(sleep->timeText(), "00:00");
    EXPECT_EQ(sleep->detailsText(), "Sleep · from yesterday · until 02:00 · done");
    EXPECT_EQ(sleep->dotColor(), set.hue(Cat::of(u"sleep").hue));
    EXPECT_FALSE(sleep->isNow());

    // An end of 01:00 after a start of 23:00 lies on the next day, which the details have to name.
    BlockRow* late = rowTitled(time, "Late call");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->detailsText(), "People · until 01:00 tomorrow · plan");

    // With the end equal to the start there is no length to show, so the "until" part is left out
    // instead of being read as a full day.
    BlockRow* same = rowTitled(time, "Same");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->detailsText(), "Work · plan");

    BlockRow* standup = rowTitled(time, "Standup");
    ASSERT_TRUE(standup);
    EXPECT_TRUE(standup->isNow());
    EXPECT_TRUE(standup->nowPill());
    EXPECT_EQ(standup->dotColor(), set.hue(Cat::of(u"work").hue));

    // A plan that has not begun has a faint dot; the category's colour is for rows that are
    // running or done.
    BlockRow* lunch = rowTitled(time, "Lunch");
    ASSERT_TRUE(lunch);
    EXPECT_FALSE(lunch->isNow());
    EXPECT_FALSE(lunch->nowPill());
    EXPECT_EQ(lunch->dotColor(), set.faint);

    // Timed rows in start order, the untimed one under its own title.
    QStringList titles;
    for (BlockRow* row : rows(time))
        titles << row->titleText();
    EXPECT_EQ(titles.first(), "Night");
    EXPECT_EQ(titles.last(), "Buy milk");
    EXPECT_EQ(rowTitled(time, "Buy milk")->timeText(), "");
    const QStringList texts = textsIn(time);
    EXPECT_TRUE(texts.contains("Today’s entries"));
    EXPECT_TRUE(texts.contains("No time set"));
}

TEST_F(TimeScreenTest, AStartEnteredInAnotherZoneShowsBothZones)
{
    // Moscow is an hour behind Samara, so 09:00 to 09:30 there reads 08:00 to 08:30 here. The row
    // leads with the display zone's time and gives the entered time in the details.
    await(CalendarClock::instance().setDisplayZone(QStringLiteral("Europe/Moscow")));
    const QTimeZone moscow("Europe/Moscow");
    const QDateTime at(QDate::currentDate(), QTime(10, 30), moscow);
    // This replaces the clock from SetUp with 10:30 in the display zone, so the expected day does
    // not depend on where the machine runs. The lambda keeps its own copy of the time.
    appclock::set([at] { return at; });
    serveJournal(todayJournal());
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    BlockRow* samara = rowTitled(time, "Call with Samara");
    ASSERT_TRUE(samara);
    EXPECT_EQ(samara->timeText(), "08:00");
    EXPECT_EQ(samara->detailsText(),
        "People · until 08:30 · " + t()->calendarTimeInTwoZones("08:00", "09:00", t()->calendarSamaraZone())
            + " · plan");
}

TEST_F(TimeScreenTest, AnEndAfterMidnightHereReadsTomorrowWhateverTheInstantsOffset)
{
    await(CalendarClock::instance().setDisplayZone(QStringLiteral("Europe/Moscow")));
    const QTimeZone moscow("Europe/Moscow");
    const QDateTime at(QDate::currentDate(), QTime(10, 30), moscow);
    appclock::set([at] { return at; });
    // 22:00 to 01:30 in Moscow, written in UTC: the end's UTC date is still today.
    const QString today = at.date().toString(Qt::ISODate);
    // The end, 22:30 UTC, is 01:30 in Moscow on the next day. Comparing the dates written in the
    // two instants would find the same day and miss the word "tomorrow".
    QJsonObject late = plan("Night train", "19:00", "22:30", "commute");
    late["start_at"] = today + "T19:00:00Z";
    late["end_at"] = today + "T22:30:00Z";
    // The counterpart is written with Moscow's own offset and ends the same evening, so "tomorrow"
    // must not appear just because a block has instants.
    QJsonObject early = plan("Evening walk", "17:00", "18:00", "rest");
    early["start_at"] = today + "T17:00:00+03:00";
    early["end_at"] = today + "T18:00:00+03:00";
    serveJournal(journal({ day(0, { late, early }) }));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    BlockRow* train = rowTitled(time, "Night train");
    ASSERT_TRUE(train);
    EXPECT_EQ(train->timeText(), "22:00");
    EXPECT_EQ(train->detailsText(), "Commute · until 01:30 tomorrow · plan");
    BlockRow* walk = rowTitled(time, "Evening walk");
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->detailsText(), "Rest · until 18:00 · plan");
}

TEST_F(TimeScreenTest, LargeTextPutsTheTimeAboveTheTitle)
{
    serveJournal(todayJournal());
    BlockRow::setTextScaleForTesting(1.6);
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    BlockRow* standup = rowTitled(time, "Standup");
    ASSERT_TRUE(standup);
    EXPECT_TRUE(standup->timeAbove());
    BlockRow::setTextScaleForTesting(1.0);
    // The scale is a static value that rows already built do not follow, so the signal is sent to
    // make the screen draw them anew. Setting it to 1 also keeps it from reaching later tests.
    emit CalendarClock::instance().changesChanged(0);
    settle();
    EXPECT_FALSE(rowTitled(time, "Standup")->timeAbove());
}

TEST(BlockRowLayout, AnEditablePlanKeepsItsDetailsRightUnderTheTitle)
{
    auto* edit = new QPushButton;
    // The button is much taller than a line of text. If it shared a layout row with the title
    // alone, its 48 pixels would push the details down.
    edit->setFixedSize(48, 48);
    QJsonObject block { { "title", "Write the proposal" }, { "kind", "plan" }, { "category", "work" },
        { "start", "17:00" }, { "end", "18:30" }, { "date", "2025-03-10" } };
    BlockRow row({ .block = block, .today = QDate(2025, 3, 10), .editButton = edit });
    // A layout whose height depends on its width gives the height for 600 pixels; without one the
    // size hint serves. The row is then shown and events are run, so the geometry read below is
    // final.
    row.resize(600, row.heightForWidth(600) > 0 ? row.heightForWidth(600) : row.sizeHint().height());
    row.show();
    QCoreApplication::processEvents();
    const QWidget* title = row.findChild<QWidget*>(QStringLiteral("blockTitle"));
    const QWidget* details = row.findChild<QWidget*>(QStringLiteral("blockDetails"));
    ASSERT_TRUE(title && details);
    // The title's text takes its own height from the top of its box.
    const int textBottom = title->geometry().top() + title->heightForWidth(title->width());
    EXPECT_LE(details->geometry().top() - textBottom, 4) << "no gap the button's height makes";
    EXPECT_GE(edit->geometry().left(), title->geometry().right()) << "the button at the end";
    EXPECT_TRUE(row.rect().contains(edit->geometry()));
}

TEST_F(TimeScreenTest, EmptyDayNamesTheAssistantAndMissingDayShowsOnlyItsTitle)
{
    // Today is in the reply with no blocks, which is an empty day and gets the assistant's
    // invitation. Further down today is missing altogether, which means nothing is known about it,
    // and just a title is shown.
    serveJournal(journal({ day(0, {}), day(-1, { plan("Old", "9:00", "10:00") }) }));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    auto* empty = time->findChild<EmptyState*>(QStringLiteral("timeEmptyDay"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bodyText()->text(), t()->timeEmptyDayText(Persona::instance().nameIn("nom")));
    EXPECT_EQ(empty->titleText()->text(), "No entries today yet");

    serveJournal(journal({ day(-1, { plan("Old", "9:00", "10:00") }) }));
    await(time->load());
    settle();
    EXPECT_FALSE(time->findChild<EmptyState*>(QStringLiteral("timeEmptyDay")));
    EXPECT_TRUE(time->findChild<SectionTitle*>(QStringLiteral("timeNoData")));
    // Yesterday's plan is in the reply, but it ended before midnight and must not fill the gap.
    EXPECT_TRUE(rows(time).isEmpty());
    const QStringList texts = textsIn(time);
    EXPECT_TRUE(texts.contains("No downloaded data for this day"));
    EXPECT_FALSE(texts.contains("Today’s entries"));
}

class TimePlanRequestTest : public TimeScreenTest {
protected:
    // A long day, so the focused row can scroll to its place.
    QJsonObject busyJournal()
    {
        QList<QJsonObject> blocks;
        // Each plan takes 20 minutes from 06:00 on: Plan 30 is 16:00 to 16:20 and the last, Plan
        // 39, ends at 19:20, so none crosses midnight.
        for (int i = 0; i < 40; ++i) {
            const int start = 6 * 60 + i * 20;
            const QString from
                = QStringLiteral("%1:%2").arg(start / 60, 2, 10, QChar('0')).arg(start % 60, 2, 10, QChar('0'));
            const QString to = QStringLiteral("%1:%2")
                                   .arg((start + 20) / 60, 2, 10, QChar('0'))
                                   .arg((start + 20) % 60, 2, 10, QChar('0'));
            blocks << plan(QStringLiteral("Plan %1").arg(i), from, to, "work", QStringLiteral("k-%1").arg(i));
        }
        blocks << plan("Someday", "", "", "chores", "k-untimed");
        return journal({ day(0, blocks) });
    }

    // The distance from the top edge of the visible area to the row's top, which changes with
    // scrolling and is negative for a row scrolled out above.
    static int rowOffsetInViewport(TimeScreen* time, QWidget* row)
    {
        QScrollArea* area = time->page()->scrollArea();
        return row->mapTo(area->viewport(), QPoint(0, 0)).y();
    }
};

TEST_F(TimePlanRequestTest, ARequestMadeBeforeTheScreenIsTakenAtCreation)
{
    serveJournal(busyJournal());
    planFocusRequest().setValue(QStringLiteral("k-30"));
    TimeScreen* time = screen(true);
    // Taking the request empties it, so a screen opened later does not jump to the same plan
    // again. The screen keeps the key itself in focusItem.
    EXPECT_FALSE(planFocusRequest().value());
    EXPECT_EQ(time->focusItem(), "k-30");
    EXPECT_EQ(time->tab(), 0);
    ASSERT_TRUE(loaded(time));
    // The row exists before the page has scrolled, so both are waited for. A position above 0
    // means the scroll has at least begun.
    ASSERT_TRUE(
        waitUntil([time] { return time->planRow() && time->page()->scrollArea()->verticalScrollBar()->value() > 0; }));
    auto* row = qobject_cast<BlockRow*>(time->planRow());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->titleText(), "Plan 30");
    EXPECT_TRUE(row->isFocused());
    EXPECT_EQ(row->dotColor(), tokens(time).accentColor);
    // One match by title would not show that the other rows are left alone, so the focused ones
    // are counted.
    int focusedRows = 0;
    for (BlockRow* r : rows(time))
        focusedRows += r->isFocused();
    EXPECT_EQ(focusedRows, 1);
    const int viewport = time->page()->scrollArea()->viewport()->height();
    // The row's top belongs 35 percent down the view: in a view 600 pixels high that is 210. The
    // tolerance covers rounding to whole pixels.
    EXPECT_NEAR(rowOffsetInViewport(time, row), 0.35 * viewport, 1.5);
}

TEST_F(TimePlanRequestTest, AnUntimedItemHighlightsNothingAndScrollsNowhere)
{
    serveJournal(busyJournal());
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    planFocusRequest().setValue(QStringLiteral("k-untimed"));
    EXPECT_EQ(time->focusItem(), "k-untimed");
    settle();
    // The second pass runs what the first may have queued, so a scroll that comes late would still
    // be caught.
    settle();
    // The key is accepted and remembered, but without a time the item has no place in the timed
    // list and no row to scroll to.
    EXPECT_FALSE(time->planRow());
    EXPECT_EQ(time->page()->scrollArea()->verticalScrollBar()->value(), 0);
    for (BlockRow* r : rows(time))
        EXPECT_FALSE(r->isFocused()) << r->titleText().toStdString();
}

TEST_F(TimePlanRequestTest, ASecondRequestReplacesTheFirst)
{
    serveJournal(busyJournal());
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    planFocusRequest().setValue(QStringLiteral("k-35"));
    // The first request is fully shown before the second is made, so its highlight has to be taken
    // back and not merely skipped.
    ASSERT_TRUE(waitUntil([time] { return time->planRow(); }));
    planFocusRequest().setValue(QStringLiteral("k-25"));
    settle();
    EXPECT_FALSE(planFocusRequest().value());
    EXPECT_EQ(time->focusItem(), "k-25");
    ASSERT_TRUE(time->planRow());
    EXPECT_EQ(qobject_cast<BlockRow*>(time->planRow())->titleText(), "Plan 25");
    EXPECT_FALSE(rowTitled(time, "Plan 35")->isFocused());
    // Every later load brings the row back into view.
    time->page()->scrollArea()->verticalScrollBar()->setValue(0);
    await(time->load());
    const int viewport = time->page()->scrollArea()->viewport()->height();
    EXPECT_TRUE(waitUntil([&] {
        // planRow is asked for again on each turn, because the load can replace the rows and a
        // pointer kept from before would be stale.
        return time->planRow() && std::abs(rowOffsetInViewport(time, time->planRow()) - 0.35 * viewport) < 1.5;
    }));
}

TEST_F(TimePlanRequestTest, ThousandsOfBlocksShowTheFirstAtOnceReachAFarFocusedPlanAndCanBeLeftWhileTheyFill)
{
    // 4,000 plans of a minute, three to a minute from 00:01 on, and one without a time.
    constexpr int kBlocks = 4000;
    QList<QJsonObject> blocks;
    // The division comes first and drops the remainder, so three plans share each start. Plan 3999
    // starts 1333 minutes after 00:01, at 22:14, which keeps the whole list before midnight.
    for (int i = 0; i < kBlocks; ++i) {
        const QTime from = QTime(0, 1).addSecs(i / 3 * 60);
        blocks << plan(QStringLiteral("Plan %1").arg(i), from.toString("HH:mm"), from.addSecs(60).toString("HH:mm"),
            "work", QStringLiteral("k-%1").arg(i));
    }
    blocks << plan("Someday", "", "", "chores", "k-untimed");
    serveJournal(journal({ day(0, blocks) }));

    struct Case {
        const char* name;
        std::optional<QString> focus;
    };
    for (const Case& c : { Case { "no focus", std::nullopt }, Case { "far focus", QStringLiteral("k-3000") } }) {
        SCOPED_TRACE(c.name);
        if (c.focus)
            planFocusRequest().setValue(*c.focus);
        // The guarded pointer turns null when the screen is destroyed, which is what the end of
        // each case checks.
        QPointer<TimeScreen> time = screen();
        ASSERT_TRUE(loaded(time));
        const QList<BlockRow*> first = rows(time);
        // Too few rows would leave the view unfilled, too many would mean the rows were built in
        // one go. Both bounds hold for the far plan as well, so reaching it cannot mean building
        // the 3,000 before it.
        ASSERT_GE(first.size(), 10);
        // What shows and a few screens around it, however far down the plan is.
        EXPECT_LT(first.size(), 200);
        EXPECT_FALSE(rowTitled(time, "Someday")) << "the untimed rows come last";
        if (c.focus) {
            // The focused row is built at once and scrolled to its place, and stays there while the
            // rows above it come.
            auto* row = qobject_cast<BlockRow*>(time->planRow());
            ASSERT_TRUE(row);
            EXPECT_EQ(row->titleText(), "Plan 3000");
            EXPECT_TRUE(row->isFocused());
            QScrollBar* bar = time->page()->scrollArea()->verticalScrollBar();
            const int viewport = time->page()->scrollArea()->viewport()->height();
            // While the scroll bar is still being animated the row could pass the right place by
            // chance, so the position counts only once no animation runs.
            EXPECT_TRUE(waitUntil([&] {
                const auto* easing = bar->findChild<QAbstractAnimation*>();
                return (!easing || easing->state() != QAbstractAnimation::Running)
                    && std::abs(rowOffsetInViewport(time, row) - 0.35 * viewport) < 1.5;
            }));
            auto* column = qobject_cast<SlicedColumn*>(row->parentWidget());
            ASSERT_TRUE(column);
            // These rounds give waiting slices a chance to run. The first built row must still be
            // past 0, and the focused one must not have moved.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            EXPECT_GT(column->firstBuilt(), 0) << "the rows far above wait";
            EXPECT_NEAR(rowOffsetInViewport(time, row), 0.35 * viewport, 1.5);

            // Scrolled to the top of what is built, again and again: the rows above come, and the
            // one the view shows stays where it is each time, up to the day's first.
            while (column->firstBuilt() > 0) {
                const qsizetype before = column->firstBuilt();
                bar->setValue(0);
                // Looks for the visible row nearest below the top edge of the view. It is the one
                // a reader would see jump if rows were added above without moving the scroll
                // position by the same amount.
                BlockRow* top = nullptr;
                for (BlockRow* r : rows(time))
                    if (r->isVisible() && rowOffsetInViewport(time, r) >= 0
                        && (!top || rowOffsetInViewport(time, r) < rowOffsetInViewport(time, top)))
                        top = r;
                ASSERT_TRUE(top);
                const int at = rowOffsetInViewport(time, top);
                ASSERT_TRUE(waitUntil([&] { return column->firstBuilt() < before; }));
                // The match is exact, with no tolerance, since an error of one pixel would add up
                // over the many slices of this loop.
                ASSERT_EQ(rowOffsetInViewport(time, top), at) << top->titleText().toStdString();
            }
            EXPECT_EQ(column->firstBuilt(), 0);
            EXPECT_TRUE(rowTitled(time, "Plan 0"));
            EXPECT_TRUE(textsIn(time).contains("Today’s entries"));
        } else {
            EXPECT_TRUE(textsIn(time).contains("Today’s entries"));
            EXPECT_EQ(first.first()->titleText(), "Plan 0");
            EXPECT_FALSE(time->planRow());
            // The rows built first run without a gap from Plan 0, so the order is right before the
            // rest is there.
            for (qsizetype i = 0; i < first.size(); ++i)
                EXPECT_EQ(first.at(i)->titleText(), QStringLiteral("Plan %1").arg(i));
        }

        // Left while the rows fill: the screen and every pending slice go with it.
        window.reset();
        settle();
        EXPECT_TRUE(time.isNull());
        // The screen is already gone here. A slice still queued for it would run in these rounds
        // and reach destroyed rows.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
}

TEST_F(TimeScreenTest, ThousandsOfBlocksScrolledToTheEndHoldAFewScreensAndALateRowEditsItsOwnBlock)
{
    QStringList edited;
    TimeScreen::Hooks hooks;
    // The button remembers the title of the block it was made for. If a row built late were joined
    // with another row's block, the click at the end would report the wrong title.
    hooks.planEditButton = [&edited](QWidget*, const QJsonObject& block) -> QWidget* {
        auto* edit = new QPushButton(QStringLiteral("edit"));
        edit->setObjectName(QStringLiteral("planEdit"));
        QObject::connect(
            edit, &QPushButton::clicked, [&edited, title = block.value(u"title").toString()] { edited << title; });
        return edit;
    };
    TimeScreen::setHooks(hooks);
    // 4,000 plans of a minute, three to a minute from 00:01 on: with their dividers, eight thousand rows.
    QList<QJsonObject> blocks;
    for (int i = 0; i < 4000; ++i) {
        const QTime from = QTime(0, 1).addSecs(i / 3 * 60);
        blocks << plan(QStringLiteral("Plan %1").arg(i), from.toString("HH:mm"), from.addSecs(60).toString("HH:mm"),
            "work", QStringLiteral("k-%1").arg(i));
    }
    serveJournal(journal({ day(0, blocks) }));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    ASSERT_FALSE(rows(time).isEmpty());
    auto* column = qobject_cast<SlicedColumn*>(rows(time).constFirst()->parentWidget());
    ASSERT_TRUE(column);
    QScrollBar* bar = time->page()->scrollArea()->verticalScrollBar();
    qsizetype most = 0;
    // Built rows lengthen the page, so its end moves away while scrolling. The loop stops when all
    // rows have been reached and the bar is at the bottom; the step limit ends it if that does not
    // come about.
    for (int step = 0; step < 20000 && !(column->isFilled() && bar->value() == bar->maximum()); ++step) {
        bar->setValue(bar->value() + bar->pageStep());
        // At the bottom of what is built the bar cannot go further, so the next step waits for new
        // rows or for the end of the list.
        ASSERT_TRUE(waitUntil([&] { return column->isFilled() || bar->maximum() > bar->value(); }));
        most = qMax(most, column->liveRows());
    }
    ASSERT_TRUE(column->isFilled());
    // The largest number seen on the way is what counts: a low number at the end alone would not
    // show that memory stayed bounded while scrolling.
    EXPECT_LT(most, 1000);
    EXPECT_FALSE(rowTitled(time, "Plan 0")) << "the rows scrolled past are let go of";

    BlockRow* late = rowTitled(time, "Plan 3999");
    ASSERT_TRUE(late);
    auto* edit = late->findChild<QPushButton*>("planEdit");
    ASSERT_TRUE(edit);
    edit->click();
    EXPECT_EQ(edited, QStringList { "Plan 3999" });
}

TEST_F(TimeScreenTest, ADisplayZoneChangeRedrawsWithoutARead)
{
    serveJournal(todayJournal());
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    // The text is copied, not the row, since the change of zone may replace the row.
    const QString before = rowTitled(time, "Call with Samara")->timeText();
    await(CalendarClock::instance().setDisplayZone(QStringLiteral("Europe/Samara")));
    settle();
    BlockRow* samara = rowTitled(time, "Call with Samara");
    ASSERT_TRUE(samara);
    EXPECT_EQ(samara->timeText(), "09:00");
    // Seen from its own zone the start needs no second label.
    EXPECT_EQ(samara->detailsText(), "People · until 09:30 · plan");
    // The first time shown depends on the machine's zone. Were it 09:00 already, the checks above
    // would pass without any redraw.
    EXPECT_NE(before, "09:00") << "the machine runs on Samara time: the change shows nothing";
    EXPECT_EQ(server.requests("/api/journal").size(), 1);
}

TEST_F(TimeScreenTest, ReloadsOnRetryAndDataChange)
{
    serveJournal(todayJournal());
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    Api::instance().bumpDataChanged();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/journal").size() == 2; }));
    Api::instance().retry();
    // The first load, the data change and the retry make three reads of the week, so both signals
    // read the companions again and not the journal alone.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/week").size() == 3; }));
}

TEST_F(TimeScreenTest, GoneWhileItsReadsHangCrashesNothing)
{
    for (const char* path : kReads)
        server.on("GET", path).reply(Reply::hold());
    screen();
    // All five reads are held before the window closes, so each has a reply arriving after the
    // screen is gone.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 5; }));
    window.reset();
    settle();
    server.release(Reply::json(todayJournal()));
    // One release answers one held read: with the journal above, these four make up the five.
    for (int i = 0; i < 4; ++i)
        server.release(Reply::json(QJsonObject {}));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    settle();
}

// Holds each load's minute count until the test finishes it.
class TimeCountTest : public TimeScreenTest {
protected:
    using Minutes = std::optional<QHash<QString, DayMinutes>>;
    // The days are kept with the promise, so the count can be worked out later from just what its
    // load received.
    struct Held {
        std::unique_ptr<QPromise<Minutes>> promise;
        QList<QJsonObject> days;
    };
    // The entries stand in the order the loads reached their count, so held[0] is the earlier one.
    // A vector can hold them although a promise with one owner cannot be copied.
    std::vector<Held> held;

    void SetUp() override
    {
        TimeScreenTest::SetUp();
        // Set before a test opens its screen, so the first load is held too. The future is taken
        // before the promise moves into the list; after the move the local pointer is empty.
        TimeScreen::setMinuteCountForTesting([this](const QList<QJsonObject>& days) {
            auto promise = std::make_unique<QPromise<Minutes>>();
            promise->start();
            QFuture<Minutes> future = promise->future();
            held.push_back({ std::move(promise), days });
            return future;
        });
    }
    // Counts a test left open are finished first and what they post is run, so nothing is still
    // waiting when the base fixture is torn down. Those already finished are skipped, as each gets
    // a single result.
    void TearDown() override
    {
        for (Held& count : held)
            if (!count.promise->future().isFinished())
                finish(count);
        drain();
        TimeScreenTest::TearDown();
    }

    // The result is the real count of the held days, so a test changes when a count ends and not
    // what it gives.
    static void finish(Held& count)
    {
        count.promise->addResult(journalDayMinutes(count.days));
        count.promise->finish();
    }
    // Runs what the finished counts posted: a marker posted after them comes round after them.
    static void drain()
    {
        bool passed = false;
        // The queued call is delivered by the event loop instead of running at once, which is what
        // puts it behind the earlier work. It writes to a local flag, so the function waits for it
        // before returning.
        QMetaObject::invokeMethod(
            qApp, [&passed] { passed = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&passed] { return passed; }));
        settle();
    }
    // One plan of an hour makes a load easy to recognise: its title names the row and its category
    // has 60 minutes.
    static QJsonObject journalOf(const QString& title, const QString& category)
    {
        return journal({ day(0, { plan(title, "09:00", "10:00", category) }) });
    }
};

TEST_F(TimeCountTest, TheLaterReplyWinsWhicheverCountEndsFirst)
{
    struct Case {
        const char* name;
        bool laterFirst;
    };
    for (const Case& c : { Case { "earlier count ends first", false }, Case { "later count ends first", true } }) {
        SCOPED_TRACE(c.name);
        // The counts of the case before are done with. Removing them makes the first load of this
        // case held[0] again.
        held.clear();
        serveJournal(journalOf("Earlier", "work"));
        QPointer<TimeScreen> time = screen();
        ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
        EXPECT_FALSE(time->days()) << "nothing shows before its count";
        serveJournal(journalOf("Later", "sport"));
        Api::instance().bumpDataChanged();
        ASSERT_TRUE(waitUntil([this] { return held.size() == 2; }));

        // With laterFirst the newer load is complete when the older count arrives, and that one
        // must not overwrite it. The other way round, the older count ends while the newer is
        // still open and is replaced at the latest when that ends.
        finish(held[c.laterFirst ? 1 : 0]);
        drain();
        finish(held[c.laterFirst ? 0 : 1]);
        drain();
        ASSERT_TRUE(time->days());
        // Minutes and rows are checked together, since mixing one load's rows with the other's
        // minutes would also be wrong.
        EXPECT_EQ(minutesOf(time->dayMinutes().value(dateOf(0)), u"sport"), 60);
        EXPECT_EQ(minutesOf(time->dayMinutes().value(dateOf(0)), u"work"), 0);
        ASSERT_EQ(rows(time).size(), 1);
        EXPECT_EQ(rows(time).first()->titleText(), "Later");
        // The screen is closed before the next case, or it would also answer the next data change
        // and add a count of its own.
        window.reset();
        settle();
    }
}

TEST_F(TimeCountTest, ALaterFailedReadDropsTheCountStillRunning)
{
    serveJournal(journalOf("Earlier", "work"));
    TimeScreen* time = screen();
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    // Refused: no disk copy stands in for it.
    server.on("GET", "/api/journal").reply(Reply::status(403));
    Api::instance().bumpDataChanged();
    // The error has to be there before the old count ends, so the count arrives at a screen whose
    // newer load has already failed.
    ASSERT_TRUE(waitUntil([time] { return bool(time->error()); }));
    finish(held[0]);
    drain();
    // The earlier journal was good, but showing it now would put an outdated reply beside a newer
    // error, so its count is dropped and the error stays.
    EXPECT_FALSE(time->days());
    EXPECT_TRUE(time->error());
}

TEST_F(TimeCountTest, ClosedWhileItsMinutesAreCountedCrashesNothing)
{
    serveJournal(journalOf("Counted", "work"));
    QPointer<TimeScreen> time = screen();
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    window.reset();
    settle();
    ASSERT_TRUE(time.isNull());
    // The promise is finished when no screen is left to receive it, and draining runs whatever
    // that posts, so a late use of the destroyed screen would happen inside this test.
    finish(held[0]);
    drain();
}

} // namespace
