// The hours-by-day chart: rods per day, their width and titles, the hour scale, how categories stack as
// spheres without sleep, and the tooltip of a day.
#include "features/journal/time_chart.h"

#include "theme.h"
#include "ui/chart.h"
#include "ui/surfaces.h"

#include "time_fixture.h"

using namespace testsupport;

namespace {

class TimeChartTest : public TimeTestBase {
protected:
    // The last test installs a clock that reads a local variable of its body by reference. That
    // local is gone by now, so the clock is dropped first, before the base tears down the rest.
    void TearDown() override
    {
        WeekChart::setClockForTesting({});
        TimeTestBase::TearDown();
    }

    // `count` days ending on 2 March 2025 (a Sunday), oldest first, each with these minutes.
    static QList<QJsonObject> days(int count)
    {
        // For count = 3, i runs 2, 1, 0 and gives 28 February, 1 March and 2 March. Fixed dates
        // keep the expected titles independent of the day the test runs.
        QList<QJsonObject> out;
        for (int i = count - 1; i >= 0; --i)
            out << QJsonObject { { "date", QDate(2025, 3, 2).addDays(-i).toString(Qt::ISODate) } };
        return out;
    }

    static QHash<QString, DayMinutes> minutesFor(const QList<QJsonObject>& list, const DayMinutes& each)
    {
        // The key is the very string the day carries under "date", since the chart pairs days and
        // minutes by it.
        QHash<QString, DayMinutes> out;
        for (const QJsonObject& day : list)
            out.insert(day.value("date").toString(), each);
        return out;
    }

    static QStringList bottomLabels(const BarData& data)
    {
        // One entry per group, with an empty string where a day has no title, so that positions in
        // the list match day indexes.
        QStringList labels;
        for (int i = 0; i < data.groups.size(); ++i)
            labels << data.axes.bottomLabel(i);
        return labels;
    }

    static QStringList texts(const QList<TooltipLine>& lines)
    {
        QStringList out;
        for (const TooltipLine& line : lines)
            out << line.text;
        return out;
    }

    // Turns a colour reference into a concrete light-theme colour, which can be compared with the
    // palette directly.
    static QColor colorOf(const ColorRef& ref) { return ref.resolve(AppTokens::light); }
};

// Up to a week, rods are 22 wide and each day has its weekday. The longer periods tested, 12 and
// 30 days, have rods 6 wide and day-of-month numbers on every fifth day and on the last.
TEST_F(TimeChartTest, RodsAndDayTitlesFollowThePeriodLength)
{
    const QStringList weekdays = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    for (int count : { 3, 7 }) {
        const QList<QJsonObject> list = days(count);
        const BarData data = TimeChart::chartData(list, minutesFor(list, { { "work", 60 } }));
        EXPECT_EQ(data.groups.size(), count);
        EXPECT_EQ(data.rodWidth, 22);
        EXPECT_EQ(data.radius, 6);
        // The days end on a Sunday, so the expected titles are the tail of the week: for 3 days
        // mid(4) leaves Fri, Sat, Sun.
        EXPECT_EQ(bottomLabels(data), weekdays.mid(7 - count)) << count;
    }

    struct Case {
        int count;
        QList<int> titled;
    };
    // The last day keeps its title even right beside a fifth one. With 12 days the list starts on
    // 19 February, so indexes 0, 5, 10 and 11 read 19, 24, 1 and 2.
    for (const Case& c : { Case { 30, { 0, 5, 10, 15, 20, 25, 29 } }, Case { 12, { 0, 5, 10, 11 } } }) {
        const QList<QJsonObject> list = days(c.count);
        const BarData data = TimeChart::chartData(list, minutesFor(list, { { "work", 60 } }));
        EXPECT_EQ(data.groups.size(), c.count);
        EXPECT_EQ(data.rodWidth, 6);
        const QStringList labels = bottomLabels(data);
        for (int i = 0; i < c.count; ++i) {
            // Days between the titled ones must give an empty label, so the test checks every
            // index and not just the titled ones.
            const QString expected = c.titled.contains(i)
                ? QString::number(QDate::fromString(list[i].value("date").toString(), Qt::ISODate).day())
                : QString();
            EXPECT_EQ(labels[i], expected) << c.count << " at " << i;
        }
    }

    // A date that does not read titles nothing.
    const BarData odd = TimeChart::chartData({ QJsonObject { { "date", "soon" } } }, {});
    EXPECT_EQ(odd.axes.bottomLabel(0), "");
}

// The top is the largest day's hours rounded up to a multiple of 4, and at least 4. So 570 minutes
// (9.5 h) give 12, 960 (exactly 16 h) stay at 16, 966 (16.1 h) go on to 20, and no minutes at all
// still give 4.
TEST_F(TimeChartTest, TheHourScaleEndsOnAMultipleOfFour)
{
    struct Case {
        int minutes;
        double top;
    };
    for (const Case& c :
        { Case { 570, 12 }, Case { 960, 16 }, Case { 966, 20 }, Case { 180, 4 }, Case { 480, 8 }, Case { 0, 4 } }) {
        const QList<QJsonObject> list = days(3);
        QHash<QString, DayMinutes> minutes = minutesFor(list, { { "work", 30 } });
        // The middle day gets the amount under test while its neighbours keep 30 minutes, so the
        // scale has to follow the largest day and not the first or last. For 0 the whole hash is
        // emptied, which leaves every day without an entry.
        if (c.minutes > 0)
            minutes.insert(list[1].value("date").toString(), { { "work", c.minutes } });
        else
            minutes.clear();
        const BarData data = TimeChart::chartData(list, minutes);
        EXPECT_EQ(data.axes.min, 0) << c.minutes;
        EXPECT_EQ(data.axes.max, c.top) << c.minutes;
        EXPECT_EQ(data.axes.gridInterval, 4);
        if (c.top == 4) {
            QStringList titles;
            // The titles come from the laid-out geometry and not from the axis alone, so this also
            // checks that the smallest scale shows just its two ends, from the bottom up.
            for (const ChartTitle& title : BarGeometry(QSizeF(400, WeekChart::kHeight), data).leftTitles())
                titles << data.axes.leftLabel(title.value);
            EXPECT_EQ(titles, QStringList({ "0h", "4h" })) << c.minutes;
        }
    }
}

// Four days, each for one rule: sleep alone draws nothing, sleep beside other categories is left
// out, categories outside the named spheres merge into one segment, and a day of many spheres has
// a shortened tooltip. Segment values are hours, so 90 minutes of church are 1.5.
TEST_F(TimeChartTest, CategoriesStackAsSpheresWithoutSleep)
{
    const QList<QJsonObject> list = days(4);
    QHash<QString, DayMinutes> minutes;
    minutes.insert(list[0].value("date").toString(), { { "sleep", 480 } });
    minutes.insert(list[1].value("date").toString(), { { "church", 90 }, { "sport", 60 }, { "sleep", 420 } });
    minutes.insert(list[2].value("date").toString(), { { "food", 40 }, { "chores", 20 } });
    minutes.insert(list[3].value("date").toString(),
        { { "work", 300 }, { "study", 30 }, { "rest", 120 }, { "social", 60 }, { "commute", 20 } });
    const BarData data = TimeChart::chartData(list, minutes);

    // Sleep alone: nothing rises, the rod keeps the line colour.
    EXPECT_TRUE(data.groups[0].segments.isEmpty());
    EXPECT_EQ(colorOf(data.groups[0].plainColor), AppTokens::light.line);
    EXPECT_EQ(data.groups[0].plainTo, 0);

    ASSERT_EQ(data.groups[1].segments.size(), 2);
    EXPECT_DOUBLE_EQ(data.groups[1].segments[0].value, 1.5);
    EXPECT_EQ(colorOf(data.groups[1].segments[0].color), AppTokens::light.hue(Cat::sphere(u"faith").hue));
    EXPECT_EQ(colorOf(data.groups[1].segments[1].color), AppTokens::light.hue(Cat::sphere(u"health").hue));

    ASSERT_EQ(data.groups[2].segments.size(), 1);
    // Food (40) and chores (20) share the "other" segment: 60 minutes, 1.0 h.
    EXPECT_DOUBLE_EQ(data.groups[2].segments[0].value, 1.0);
    EXPECT_EQ(colorOf(data.groups[2].segments[0].color), AppTokens::light.hue(Cat::of(u"other").hue));

    // Goes through dayTotals, so the merging into spheres is checked together with the wording.
    auto tip = [&](int i) {
        return TimeChart::tooltip(list[i], TimeChart::dayTotals(minutes.value(list[i].value("date").toString())));
    };
    // The day holds 480 minutes, but all of them are sleep, so its tooltip reads as a day without
    // data.
    EXPECT_EQ(texts(tip(0)), QStringList({ "Thu, 27 February", "no data" }));
    EXPECT_EQ(texts(tip(1)),
        QStringList({ "Fri, 28 February", "2 h 30 min", "Church and prayer · 1 h 30 min", "Health and sport · 1 h" }));
    EXPECT_EQ(texts(tip(2)), QStringList({ "Sat, 1 March", "1 h", "Food, chores and the rest · 1 h" }));
    // Five spheres: the three largest are named, the total counts all five.
    EXPECT_EQ(texts(tip(3)), QStringList({ "Sun, 2 March", "8 h 50 min", "Work · 5 h", "Rest · 2 h", "People · 1 h" }));
    // Index 2 is the first line after date and total, here the largest sphere. The total above it
    // is 300 + 30 + 120 + 60 + 20 = 530 minutes, although study and commute are not named.
    EXPECT_EQ(colorOf(tip(3)[2].color), AppTokens::light.hue(Cat::sphere(u"work").hue));
}

// The box is at most 220 px wide: a longer line goes on in further rows instead of losing its end.
TEST_F(TimeChartTest, EveryTooltipLineShowsWholeInEveryLanguage)
{
    const QJsonObject day { { "date", "2025-03-01" } };
    // Food and chores merge to 115 minutes beside 605 of work, which gives the four lines expected
    // below: date, total, work and the rest.
    const TimeBalance::Totals totals = TimeChart::dayTotals({ { "food", 70 }, { "chores", 45 }, { "work", 605 } });
    const ChartStyle::Tooltip style = ChartStyle(AppTokens::light).tooltip();
    // Rows have to fit what the padding leaves of the box, not its full width.
    const qreal width = style.maxWidth - style.padding.left() - style.padding.right();
    // Wrapping may drop the space at which a line breaks, so both sides are compared without
    // spaces. Any other lost character still shows as a difference.
    const auto squeezed = [](QString text) { return text.remove(QLatin1Char(' ')); };
    for (const QString language : { "de", "en", "es", "ru", "uk" }) {
        SCOPED_TRACE(language.toStdString());
        // Set before the tooltip is built, because its lines are already worded in the current
        // language.
        setTextLanguage(language);
        const QList<TooltipLine> lines = TimeChart::tooltip(day, totals);
        ASSERT_EQ(lines.size(), 4);
        for (const TooltipLine& line : lines) {
            const QStringList rows = tooltipRows(line, width);
            EXPECT_EQ(squeezed(rows.join(QString())), squeezed(line.text));
            for (const QString& row : rows)
                EXPECT_LE(QFontMetricsF(line.style.font).horizontalAdvance(row), width) << row.toStdString();
        }
    }
    // An empty text still takes one row instead of none.
    EXPECT_EQ(tooltipRows({ .text = QString(), .style = textStyle(12, QFont::Normal, 0) }, width), QStringList { "" });
}

TEST_F(TimeChartTest, EveryPeriodViewOpensWithTheChartAndItsTooltip)
{
    QList<QJsonObject> list;
    auto work = [](int back) {
        return day(back,
            { QJsonObject { { "category", "work" }, { "kind", "fact" }, { "start", "09:00" }, { "end", "12:00" } } });
    };
    // The argument is negative because day() counts from today: the list runs from today to 11
    // days ago, each with one block of three hours.
    for (int i = 0; i < 12; ++i)
        list << work(-i);
    serveJournal(journal(list));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));
    for (int length : { 3, 7, 30 }) {
        time->_choosePeriod(length);
        settle();
        auto* chart = time->findChild<WeekChart*>();
        ASSERT_TRUE(chart) << length;
        // A month with 12 loaded days shows those 12.
        EXPECT_EQ(chart->data().groups.size(), std::min(length, 12)) << length;
        chart->showTooltip(chart->data().groups.size() - 1);
        EXPECT_EQ(chart->tooltipAt(chart->tooltipIndex()).value(1).text, "3 h") << length;
    }

    // The view is rebuilt on a change, and the new chart grows from what the old one showed.
    AppMotion::setReducedOverride(false);
    std::chrono::milliseconds clock { 0 };
    // Installed before the period changes, so that the new chart starts its growth at 0 on this
    // clock. Assigning to `clock` then moves the animation without waiting for real time.
    WeekChart::setClockForTesting([&clock] { return clock; });
    time->_choosePeriod(7);
    auto* chart = time->findChildren<WeekChart*>().last();
    // Narrow month rods widen towards the week's.
    EXPECT_LT(chart->shown().rodWidth, 22);
    EXPECT_EQ(chart->data().rodWidth, 22);
    clock = WeekChart::kAnimation / 2;
    EXPECT_DOUBLE_EQ(chart->progress(), 0.5);
    clock = WeekChart::kAnimation;
    EXPECT_EQ(chart->shown().rodWidth, 22);
}

} // namespace
