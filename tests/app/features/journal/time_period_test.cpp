/*
 * Checks the screen's view of several days: how minutes become sphere rows with totals, bars,
 * averages and verdicts, and how the period picker moves between views. Most tests script the
 * balance or reviews first and then call period(), which serves the journal, loads the screen and
 * switches to the wanted length, so a reply scripted later would miss that load. What is shown is
 * then read back through sphereRow() and lineText(), which ignore hidden widgets. The last test
 * needs no screen and checks the averaging of bed and wake times on its own.
 */
#include "features/journal/time_period.h"

#include "persona.h"
#include "ui/layout.h"
#include "ui/markdown_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "time_fixture.h"

#include <QtTest/QTest>

using namespace testsupport;

namespace {

QJsonObject fact(const QString& category, const QString& start, const QString& end)
{
    return QJsonObject { { "category", category }, { "kind", "fact" }, { "title", category }, { "start", start },
        { "end", end } };
}

QJsonObject verdict(const char* id, const char* value, const char* note = nullptr)
{
    // The note key is absent unless a note is given, so both shapes of an entry can be served.
    QJsonObject v { { "id", id }, { "verdict", value } };
    if (note)
        v.insert("note", note);
    return v;
}

class TimePeriodTest : public TimeTestBase {
protected:
    void SetUp() override
    {
        TimeTestBase::SetUp();
        // Comes after the base setup, which resets the clock. At 21:00 even the latest block these
        // tests put on today, ending at 20:30, is over.
        clockAt(QTime(21, 0));
    }

    // Opens the screen on a period over these days, newest first.
    TimeScreen* period(int days, const QList<QList<QJsonObject>>& blocksByDay)
    {
        QList<QJsonObject> list;
        // The position in the list is the number of days back: index 0 is today, index 2 the day
        // before yesterday. An empty inner list still makes a day in the journal, only without
        // blocks.
        for (qsizetype i = 0; i < blocksByDay.size(); ++i)
            list << day(-int(i), blocksByDay[i]);
        serveJournal(journal(list));
        TimeScreen* time = screen();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a pointer.
        EXPECT_TRUE(loaded(time));
        time->_choosePeriod(days);
        settle();
        return time;
    }

    static QList<SphereRow*> sphereRows(const TimeScreen* time)
    {
        QList<SphereRow*> shown;
        // Keeps the order of the widget tree, which the first test compares with the expected
        // order of spheres.
        for (SphereRow* row : time->findChildren<SphereRow*>())
            if (row->isVisibleTo(time))
                shown << row;
        return shown;
    }

    static SphereRow* sphereRow(const TimeScreen* time, const QString& sphere)
    {
        for (SphereRow* row : sphereRows(time))
            if (row->sphere() == sphere)
                return row;
        return nullptr;
    }

    static QString lineText(const TimeScreen* time, const char* name)
    {
        const auto* line = time->findChild<StyledText*>(QLatin1StringView(name));
        // A missing line and a hidden one both give an empty string, so comparing with "" means
        // "not shown" either way.
        return line && line->isVisibleTo(time) ? line->text() : QString();
    }

    void serveBalance(const QJsonObject& periods)
    {
        // Keyed by period: these tests use "3d" for three days and "week" for seven.
        server.on("GET", "/api/balance").reply(Reply::json(QJsonObject { { "periods", periods } }));
    }
};

// All eight spheres have a row even without minutes. What belongs to none of them, here food 30,
// chores 45, projects 20 and the unknown "cinema" 30, adds up to 125 minutes in the remainder
// line.
TEST_F(TimePeriodTest, CategoriesMergeIntoTheEightSpheresAndTheRest)
{
    TimeScreen* time = period(3,
        { { fact("church", "10:00", "11:00"), fact("sport", "12:00", "12:30"), fact("food", "13:00", "13:30"),
            fact("chores", "14:00", "14:45"), fact("projects", "15:00", "15:20"), fact("cinema", "20:00", "20:30") } });
    QStringList order;
    for (SphereRow* row : sphereRows(time))
        order << row->sphere();
    EXPECT_EQ(order, QStringList({ "work", "study", "faith", "health", "social", "rest", "sleep", "commute" }));
    EXPECT_EQ(sphereRow(time, "faith")->totalText(), "1 h");
    EXPECT_EQ(sphereRow(time, "health")->totalText(), "30 min");
    EXPECT_EQ(lineText(time, "balanceRemainder"), "Food, chores and the rest — 2 h 5 min");
    // One day with data of three.
    EXPECT_EQ(lineText(time, "balanceDays"), "1 day of 3 in the journal — I average over those.");

    TimeBalance::Totals totals;
    // Minutes add to what the totals already hold: sport gives health 10 and then 4 more, 14 in
    // all, while "cinema" 5 and "other" 2 share one entry of 7.
    TimeBalance::_addBalanceMinutes(totals, { { "sport", 10 }, { "cinema", 5 }, { "other", 2 }, { "work", 1 } });
    TimeBalance::_addBalanceMinutes(totals, { { "church", 3 }, { "sport", 4 } });
    EXPECT_EQ(totals, (TimeBalance::Totals { { "health", 14 }, { "other", 7 }, { "work", 1 }, { "faith", 3 } }));
    EXPECT_EQ(TimeBalance::_balanceName(u"other"), "Food, chores and the rest");
    EXPECT_EQ(TimeBalance::_balanceName(u"faith"), "Church and prayer");
}

// Sleep has a scale of its own and food only reaches the remainder, so the other bars have nothing
// to be measured against. They must come out as exactly 0 and not as the result of a division by
// zero.
TEST_F(TimePeriodTest, WithoutWakingMinutesEveryBarIsEmpty)
{
    TimeScreen* time = period(3, { { fact("sleep", "00:00", "07:00"), fact("food", "08:00", "08:30") } });
    for (SphereRow* row : sphereRows(time)) {
        if (row->sphere() != "sleep")
            EXPECT_EQ(row->barFill(), 0.0) << row->sphere().toStdString();
    }
    EXPECT_GT(sphereRow(time, "sleep")->barFill(), 0.0);
}

// Averages divide by the days that have data, not by the length of the period, and appear from two
// such days on. A sphere without minutes shows a dash and no average, but its verdict and note
// stay.
TEST_F(TimePeriodTest, PerDayAveragesNeedTwoDaysAndEmptyRowsKeepTheirVerdict)
{
    serveBalance(
        { { "3d", QJsonObject { { "spheres", QJsonArray { verdict("study", "low", "An hour would do.") } } } } });
    TimeScreen* time = period(3, { { fact("work", "09:00", "10:35") }, { fact("rest", "18:00", "19:00") }, {} });
    SphereRow* work = sphereRow(time, "work");
    ASSERT_TRUE(work);
    // 95 minutes over the two days with blocks are 47.5, shown as 47; dividing by all three days
    // would give about 32.
    EXPECT_EQ(work->detailText(), "≈ 47 min a day");
    SphereRow* study = sphereRow(time, "study");
    EXPECT_EQ(study->totalText(), "—");
    EXPECT_EQ(study->barFill(), 0.0);
    EXPECT_EQ(study->detailText(), "");
    EXPECT_EQ(study->verdictText(), "a bit low");
    EXPECT_EQ(study->noteText(), "An hour would do.");

    // Only one day has blocks now, so an average would merely repeat the total.
    time = period(3, { { fact("work", "09:00", "10:35") }, {}, {} });
    for (SphereRow* row : sphereRows(time))
        EXPECT_EQ(row->detailText(), "") << row->sphere().toStdString();
}

// The sleep bar measures the nightly average against 8 hours: 16 h over two days fill it, and 10 h
// a night stay at 1.0 instead of running over.
TEST_F(TimePeriodTest, EightHoursOfSleepADayFillTheBar)
{
    TimeScreen* time = period(3, { { fact("sleep", "00:00", "08:00") }, { fact("sleep", "00:00", "08:00") } });
    EXPECT_DOUBLE_EQ(sphereRow(time, "sleep")->barFill(), 1.0);
    // Only the wake time is given, because a start at exactly 00:00 does not count as a bedtime.
    EXPECT_EQ(sphereRow(time, "sleep")->detailText(), "≈ 8 h a day · up ~08:00");
    time = period(3, { { fact("sleep", "00:00", "10:00") }, { fact("sleep", "00:00", "10:00") } });
    EXPECT_DOUBLE_EQ(sphereRow(time, "sleep")->barFill(), 1.0);
}

// The line appears only when some days are missing: five of seven have blocks in the first case,
// all seven in the second. With no blocks at all, the card gives way to the empty state.
TEST_F(TimePeriodTest, DaysInTheJournalLineAndLittleData)
{
    const QList<QJsonObject> busy = { fact("work", "09:00", "10:00") };
    TimeScreen* time = period(7, { busy, busy, {}, busy, busy, {}, busy });
    EXPECT_EQ(lineText(time, "balanceDays"), "5 days of 7 in the journal — I average over those.");
    time = period(7, { busy, busy, busy, busy, busy, busy, busy });
    EXPECT_EQ(lineText(time, "balanceDays"), "");
    EXPECT_TRUE(time->findChild<GlassCard*>("balanceCard"));
    time = period(7, { {}, {}, {} });
    EXPECT_FALSE(time->findChild<GlassCard*>("balanceCard"));
    auto* empty = time->findChild<EmptyState*>("timeLittleData");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->titleText()->text(), "Not much data yet");
}

// Besides the three known verdicts the reply holds an unknown value, "maybe", which must show no
// text, and an unknown sphere, "hobbies", which must not add a ninth row.
TEST_F(TimePeriodTest, VerdictsComeOnlyFromThePeriodsOwnEntry)
{
    serveBalance({ { "week",
        QJsonObject { { "summary", "A steady week." },
            { "spheres",
                QJsonArray { verdict("work", "plenty"), verdict("rest", "ok"), verdict("sleep", "low"),
                    verdict("study", "maybe"), verdict("hobbies", "ok") } } } } });
    const QList<QJsonObject> busy = { fact("work", "09:00", "10:00") };
    TimeScreen* time = period(7, { busy, busy });
    EXPECT_EQ(sphereRow(time, "work")->verdictText(), "plenty");
    EXPECT_EQ(sphereRow(time, "work")->verdictColor(), tokens(time).teal);
    EXPECT_EQ(sphereRow(time, "rest")->verdictText(), "just right");
    EXPECT_EQ(sphereRow(time, "rest")->verdictColor(), tokens(time).violet);
    EXPECT_EQ(sphereRow(time, "sleep")->verdictColor(), tokens(time).amber);
    EXPECT_EQ(sphereRow(time, "study")->verdictText(), "");
    EXPECT_EQ(sphereRows(time).size(), 8);
    EXPECT_EQ(lineText(time, "balanceSummary"), "A steady week.");
    EXPECT_EQ(lineText(time, "balanceNightly"), "");

    // The month has no entry: the nightly note and no pills, though the week has verdicts.
    time->_choosePeriod(30);
    // Lets the rebuilt view settle, so the rows read below are the month's and not the week's.
    settle();
    for (SphereRow* row : sphereRows(time))
        EXPECT_EQ(row->verdictText(), "") << row->sphere().toStdString();
    EXPECT_EQ(lineText(time, "balanceNightly"), t()->timeVerdictNightly(Persona::instance().nameIn("nom")));
    EXPECT_EQ(lineText(time, "balanceSummary"), "");
}

// The balance is an extra to the journal: when its read fails, the screen reports no error, the
// rows stay, and the nightly note stands in place of the verdicts.
TEST_F(TimePeriodTest, AFailedBalanceReadLeavesRowsWithoutVerdicts)
{
    server.on("GET", "/api/balance").reply(Reply::status(500));
    const QList<QJsonObject> busy = { fact("work", "09:00", "10:00") };
    TimeScreen* time = period(7, { busy, busy });
    EXPECT_FALSE(time->error());
    EXPECT_EQ(sphereRows(time).size(), 8);
    for (SphereRow* row : sphereRows(time))
        EXPECT_EQ(row->verdictText(), "") << row->sphere().toStdString();
    EXPECT_FALSE(lineText(time, "balanceNightly").isEmpty());
}

// Two reviews are served and only the first is shown, with its Markdown source passed on
// unchanged. The review belongs to the week, so three days must not show it.
TEST_F(TimePeriodTest, TheWeekShowsTheFirstReviewAsMarkdown)
{
    server.on("GET", "/api/reviews")
        .reply(Reply::json(QJsonObject { { "reviews",
            QJsonArray {
                QJsonObject { { "text", "# Calm\n\n**Five** mornings" } }, QJsonObject { { "text", "old" } } } } }));
    TimeScreen* time = period(7, { { fact("work", "09:00", "10:00") } });
    auto* review = time->findChild<MarkdownColumn*>();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->text(), "# Calm\n\n**Five** mornings");
    EXPECT_LE(review->maximumWidth(), 640);
    time->_choosePeriod(3);
    settle();
    // Passes both when the column is gone and when it is merely hidden.
    for (MarkdownColumn* markdown : time->findChildren<MarkdownColumn*>())
        EXPECT_FALSE(markdown->isVisibleTo(time));
}

TEST_F(TimePeriodTest, PickerFoldsIntoAColumnWhenTheLabelsDoNotFit)
{
    TimeScreen* time = period(7, { { fact("work", "09:00", "10:00") } });
    PeriodPicker* picker = time->picker();
    EXPECT_EQ(picker->selected(), 7);
    EXPECT_FALSE(picker->isColumn());
    // The picker has four choices of equal width, each needing the widest label plus 8. Measuring
    // the label keeps the test independent of the font.
    const int needed = (picker->widestLabel() + 8) * 4;
    window->resize(needed - 20, 900);
    settle();
    // Makes sure that resizing the window really left the picker too narrow; otherwise the next
    // check would prove nothing.
    ASSERT_LT(picker->width(), needed);
    EXPECT_TRUE(picker->isColumn());
    window->resize(900, 900);
    settle();
    EXPECT_FALSE(picker->isColumn());
    EXPECT_EQ(picker->selected(), 7);

    // A click chooses without taking the focus, so no focus ring stays over the chosen period.
    picker->clearFocus();
    // A point 4 px from the left edge falls on the first choice, today, which is period 0. The
    // focus is cleared beforehand, so having it afterwards could only come from the click.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(4, picker->height() / 2));
    settle();
    EXPECT_EQ(picker->selected(), 0);
    EXPECT_FALSE(picker->hasFocus());
}

// A requested plan is highlighted on today's view. Moving to another period drops the request, and
// coming back must not bring the highlight back.
TEST_F(TimePeriodTest, PickingAPeriodLetsGoOfTheHighlightedPlan)
{
    serveJournal(journal({ day(0, { plan("Standup", "10:00", "11:00", "work", "k-1") }) }));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    planFocusRequest().setValue(QStringLiteral("k-1"));
    settle();
    ASSERT_TRUE(time->planRow());
    PeriodPicker* picker = time->picker();
    picker->setFocus();
    // Each press moves one choice on from today: 0 to 3, then 3 to 7.
    QTest::keyClick(picker, Qt::Key_Right); // 3 days
    QTest::keyClick(picker, Qt::Key_Right); // Week
    settle();
    EXPECT_EQ(time->tab(), 7);
    EXPECT_FALSE(time->focusItem());
    // Choosing the shown one again changes nothing.
    QTest::keyClick(picker, Qt::Key_End);
    QTest::keyClick(picker, Qt::Key_End);
    EXPECT_EQ(time->tab(), 30);
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(4, picker->height() / 2));
    settle();
    EXPECT_EQ(time->tab(), 0);
    ASSERT_TRUE(rowTitled(time, "Standup"));
    EXPECT_FALSE(rowTitled(time, "Standup")->isFocused());
    EXPECT_FALSE(time->planRow());
}

// The week is already chosen before any data arrives, so tab and picker are checked ahead of the
// load.
TEST_F(TimePeriodTest, WeekModeOpensOnTheWeek)
{
    serveJournal(journal({ day(0, { fact("work", "09:00", "10:00") }) }));
    TimeScreen* time = screen(true);
    EXPECT_EQ(time->tab(), 7);
    EXPECT_EQ(time->picker()->selected(), 7);
    ASSERT_TRUE(loaded(time));
    settle();
    EXPECT_TRUE(time->findChild<GlassCard*>("balanceCard"));
}

TEST(SleepStats, AveragesBedAndWakeTimes)
{
    // This test has no fixture to restore the language, so it keeps the old one and sets it back
    // at the end. The checks are EXPECTs, which do not return early, so that last line is reached.
    const QString language = textLanguage();
    setTextLanguage(QStringLiteral("en"));
    auto days = [](const QList<QList<QJsonObject>>& blocks) {
        QList<QJsonObject> list;
        for (const QList<QJsonObject>& day : blocks) {
            QJsonArray array;
            for (const QJsonObject& b : day)
                array.append(b);
            // The days carry no date, as the averages are taken from the blocks alone.
            list << QJsonObject { { "blocks", array } };
        }
        return list;
    };
    auto sleep = [](const char* start, const char* end) { return fact("sleep", start, end); };
    auto planned = [](const char* start, const char* end) {
        QJsonObject b = fact("sleep", start, end);
        b["kind"] = "plan";
        return b;
    };
    // The cases mark the limits: a start at 05:00 still counts as bedtime, but 05:01, 13:00 and
    // exactly 00:00 do not; an end counts as waking from 04:00 and still at 14:00, but not at
    // 03:59 or 15:30. A block with an empty end or an unreadable start such as "24:00" is dropped
    // whole. Planned sleep is used only where there are no facts. When neither time remains, the
    // result is nullopt.
    struct Case {
        const char* name;
        QList<QList<QJsonObject>> days;
        std::optional<QString> expected;
    } cases[] = {
        { "bed 23:30 and 00:30", { { sleep("23:30", "02:00") }, { sleep("00:30", "03:00") } }, "bed ~00:00" },
        { "bed 22:00 and 23:00", { { sleep("22:00", "03:00") }, { sleep("23:00", "03:00") } }, "bed ~22:30" },
        { "one night", { { sleep("22:00", "06:30") } }, "bed ~22:00 · up ~06:30" },
        { "an afternoon nap", { { sleep("14:30", "15:30") } }, std::nullopt },
        { "a nap ending at 14:00", { { sleep("13:00", "14:00") } }, "up ~14:00" },
        { "start at midnight", { { sleep("00:00", "03:00") } }, std::nullopt },
        { "start at 05:01", { { sleep("05:01", "03:00") } }, std::nullopt },
        { "start at 05:00", { { sleep("05:00", "03:00") } }, "bed ~05:00" },
        { "end at 04:00", { { sleep("01:00", "04:00") } }, "bed ~01:00 · up ~04:00" },
        { "end at 03:59", { { sleep("00:00", "03:59") } }, std::nullopt },
        { "wakes 07:00 and 07:01", { { sleep("00:00", "07:00") }, { sleep("00:00", "07:01") } }, "up ~07:01" },
        { "no end, or no clock", { { fact("sleep", "23:00", "") }, { sleep("24:00", "07:00") } }, std::nullopt },
        { "facts outrank planned sleep",
            { { planned("21:00", "06:00"), sleep("23:00", "07:00"), fact("work", "09:00", "10:00") } },
            "bed ~23:00 · up ~07:00" },
        { "planned sleep counts without facts", { { planned("21:00", "06:00") } }, "bed ~21:00 · up ~06:00" },
        { "other categories never count", { { fact("rest", "22:00", "07:00") } }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeBalance::_sleepStats(days(c.days)), c.expected) << c.name;
    // Times after midnight are passed as minutes beyond 1440, so 23:30 and 00:30 are 1410 and
    // 1470. Their mean, 1440, wraps to 00:00; averaging 1410 with 30 would land at noon.
    EXPECT_EQ(TimeBalance::avg({ 1410, 1470 }), "00:00");
    // The mean of 420.5 rounds up to 07:01, unlike the minutes per day, where 47.5 is shown as 47.
    EXPECT_EQ(TimeBalance::avg({ 420, 421 }), "07:01");
    setTextLanguage(language);
}

} // namespace
