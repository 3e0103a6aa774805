// The eight-week balance: which weeks take part, where a week starts, the strip's weights, the current
// week's row, and the card on the week and month views.
#include "features/journal/time_weeks.h"

#include "ui/layout.h"
#include "ui/styled_text.h"

#include "time_fixture.h"

#include <ctime>

using namespace testsupport;

namespace {

using TimeWeeks::Week;

// Wednesday 12 March 2025; its Monday is the 10th.
const QDate kToday(2025, 3, 12);

QString iso(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

class TimeWeeksTest : public TimeTestBase {
protected:
    void TearDown() override
    {
        TimeWeeks::setTodayForTesting(std::nullopt);
        TimeTestBase::TearDown();
    }
};

TEST_F(TimeWeeksTest, OnlyWeeksWithWakingTimeTakePart)
{
    QHash<QString, DayMinutes> minutes;
    // This week: work and a little rest; last week: sleep only; two weeks ago: food and chores only.
    minutes.insert(iso(kToday), { { "sleep", 400 }, { "work", 2999 }, { "rest", 1 } });
    minutes.insert(iso(kToday.addDays(-7)), { { "sleep", 480 } });
    minutes.insert(iso(kToday.addDays(-14)), { { "food", 50 }, { "chores", 30 }, { "sleep", 420 } });
    // Older than eight weeks, and keys that are no dates.
    minutes.insert(iso(QDate(2025, 3, 10).addDays(-57)), { { "work", 600 } });
    minutes.insert("", { { "work", 600 } });
    minutes.insert("x", { { "work", 600 } });

    const QList<Week> weeks = TimeWeeks::weeksOf(minutes, kToday);
    ASSERT_EQ(weeks.size(), 2);
    EXPECT_EQ(weeks[0].start, QDate(2025, 3, 10));
    EXPECT_TRUE(weeks[0].current);
    // 1 minute in 3000 still gets a segment.
    EXPECT_EQ(TimeWeeks::weights(weeks[0]), (QList<std::pair<QString, int>> { { "work", 1000 }, { "rest", 1 } }));
    EXPECT_EQ(weeks[1].start, QDate(2025, 2, 24));
    EXPECT_FALSE(weeks[1].current);
    EXPECT_EQ(TimeWeeks::weights(weeks[1]), (QList<std::pair<QString, int>> { { "other", 1000 } }));
    EXPECT_EQ(TimeWeeks::legendOf(weeks), QStringList({ "work", "rest", "other" }));
    EXPECT_EQ(TimeWeeks::rowTitle(weeks[0]), "10–16 March · ongoing");
    EXPECT_EQ(TimeWeeks::rowTitle(weeks[1]), "24 February – 2 March");

    EXPECT_TRUE(TimeWeeks::weeksOf({ { iso(kToday), { { "sleep", 500 } } } }, kToday).isEmpty());
}

TEST_F(TimeWeeksTest, WeightsRoundHalvesAwayFromZeroInLegendOrder)
{
    struct Case {
        TimeBalance::Totals totals;
        QList<std::pair<QString, int>> weights;
    };
    const Case cases[] = {
        // 2.5 and 997.5 round up.
        { { { "work", 1995 }, { "study", 5 } }, { { "work", 998 }, { "study", 3 } } },
        { { { "rest", 3 }, { "work", 1 } }, { { "work", 250 }, { "rest", 750 } } },
        { { { "other", 1 }, { "faith", 1 }, { "health", 1 } },
            { { "faith", 333 }, { "health", 333 }, { "other", 333 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeWeeks::weights(Week { kToday, c.totals, false }), c.weights) << c.weights.size();
}

TEST_F(TimeWeeksTest, AnEmptyCurrentWeekLeavesLastWeekUnmarked)
{
    const QList<Week> weeks = TimeWeeks::weeksOf({ { iso(kToday.addDays(-7)), { { "work", 60 } } } }, kToday);
    ASSERT_EQ(weeks.size(), 1);
    EXPECT_FALSE(weeks[0].current);
    EXPECT_EQ(TimeWeeks::rowTitle(weeks[0]), "3–9 March");
    WeekStrip strip(TimeWeeks::weights(weeks[0]), weeks[0].current);
    EXPECT_FALSE(strip.faded());
}

TEST_F(TimeWeeksTest, AWeekStartsOnItsMondayAndKeepsSevenCalendarDays)
{
    EXPECT_EQ(TimeWeeks::mondayOf(QDate(2025, 3, 10)), QDate(2025, 3, 10));
    EXPECT_EQ(TimeWeeks::mondayOf(QDate(2025, 3, 16)), QDate(2025, 3, 10));

    // Summer time begins on 30 March 2025 in Berlin: that week is still seven days long.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QHash<QString, DayMinutes> minutes;
    for (QDate d(2025, 3, 23); d <= QDate(2025, 3, 31); d = d.addDays(1))
        minutes.insert(iso(d), { { "work", d.day() == 23 || d.day() == 31 ? 1000 : 10 } });
    const QList<Week> weeks = TimeWeeks::weeksOf(minutes, QDate(2025, 3, 30));
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    ASSERT_FALSE(weeks.isEmpty());
    EXPECT_EQ(weeks[0].start, QDate(2025, 3, 24));
    EXPECT_EQ(TimeBalance::totalOf(weeks[0].totals, u"work"), 70);
}

TEST_F(TimeWeeksTest, TheWeekAndMonthViewsShowTheCardUnderItsTitle)
{
    // The device's date runs apart from the display zone's.
    const QDate device = QDate::currentDate();
    TimeWeeks::setTodayForTesting(device);
    const QJsonObject work { { "category", "work" }, { "kind", "fact" }, { "start", "09:00" }, { "end", "10:00" } };
    const QJsonObject sleep { { "category", "sleep" }, { "kind", "fact" }, { "start", "00:00" }, { "end", "07:00" } };
    serveJournal(journal({ day(0, { work }), day(-1, { work }), day(-8, { sleep }) }));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));

    struct Case {
        int length;
        bool titled;
    };
    for (const Case& c : { Case { 3, false }, Case { 7, true }, Case { 30, true } }) {
        time->_choosePeriod(c.length);
        settle();
        EXPECT_EQ(textsIn(time).contains("BALANCE BY WEEK"), c.titled) << c.length;
        auto* card = time->findChild<WeeksBalance*>();
        EXPECT_EQ(card && card->isVisibleTo(time), c.titled) << c.length;
    }
    auto* card = time->findChild<WeeksBalance*>();
    ASSERT_TRUE(card);
    const QList<WeekStrip*> strips = card->findChildren<WeekStrip*>();
    ASSERT_FALSE(strips.isEmpty());
    EXPECT_TRUE(card->weeks()[0].current);
    EXPECT_TRUE(strips[0]->faded());
    const QList<QWidget*> rows = card->findChildren<QWidget*>("weekRow");
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0]->accessibleName(), "Work");

    // Nothing but sleep in eight weeks: the title stays, the card does not show.
    serveJournal(journal({ day(0, { sleep }), day(-1, { sleep }) }));
    await(time->load());
    settle();
    EXPECT_TRUE(textsIn(time).contains("BALANCE BY WEEK"));
    card = time->findChild<WeeksBalance*>();
    EXPECT_FALSE(card && card->isVisibleTo(time));
}

} // namespace
