/*
 * Checks how journal blocks become minutes per category, from a single clock text up to totals for
 * a list of days. Blocks are first chosen, focus before facts and plans only where there are no
 * facts, and then each minute of the day is given to one category at most. A block that crosses
 * midnight is split: its own day counts the part before, and the next day gets the rest through
 * the list passed as the previous day. The count over many days must agree with the one for a
 * single day, and its list runs from the newest day to the oldest.
 */
#include "calendar_projection.h"
#include "features/journal/journal_time.h"

#include "base/api_error.h"
#include "base/json.h"

#include <QtCore/QJsonArray>
#include <gtest/gtest.h>

namespace {

// A null argument leaves the key out altogether, which is how the cases get a block with no
// category or no end. The kind is "plan" unless a case says "fact".
QJsonObject block(const char* category, const char* start, const char* end, const char* kind = "plan")
{
    QJsonObject b { { "kind", kind } };
    if (category)
        b.insert("category", category);
    if (start)
        b.insert("start", start);
    if (end)
        b.insert("end", end);
    return b;
}

int total(const DayMinutes& minutes)
{
    int sum = 0;
    for (const auto& [category, count] : minutes)
        sum += count;
    return sum;
}

TEST(ClockMinutes, ReadsClockTextsOnly)
{
    // A valid text is hours times 60 plus minutes, so 9:05 is 9 * 60 + 5 = 545. One-digit hours
    // and a leading space are accepted. 24:00 is refused, so results stay within 0 to 1439, and
    // the number 905 is not taken for a time.
    struct Case {
        QJsonValue value;
        std::optional<int> expected;
    } cases[] = {
        { "9:05", 545 },
        { "09:05", 545 },
        { " 9:05", 545 },
        { "00:00", 0 },
        { "23:59", 1439 },
        { "24:00", std::nullopt },
        { "23:60", std::nullopt },
        { "9", std::nullopt },
        { "9:05:00", std::nullopt },
        { "a:05", std::nullopt },
        { ":05", std::nullopt },
        { "9:", std::nullopt },
        { "-1:00", std::nullopt },
        { 905, std::nullopt },
        { QJsonValue(), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(clockMinutes(c.value), c.expected) << c.value.toVariant().toString().toStdString();
}

TEST(JournalBlocksForSummary, FocusFirstThenFactsElsePlans)
{
    const QJsonObject plan = block("work", "9:00", "10:00");
    const QJsonObject fact = block("rest", "11:00", "12:00", "fact");
    QJsonObject focus = block("study", "13:00", "14:00");
    focus.insert("focus", QJsonObject { { "id", "f1" } });
    // A focus that is present but null counts as no focus, so this block is treated like the plain
    // plan it was copied from.
    QJsonObject nullFocus = plan;
    nullFocus.insert("focus", QJsonValue::Null);

    // The fact pushes out the plan, while the focus block stays although its kind is "plan". In
    // the next check there is no fact, so both plans follow the focus in their given order.
    EXPECT_EQ(journalBlocksForSummary({ plan, fact, focus }), (QList<QJsonObject> { focus, fact }));
    EXPECT_EQ(journalBlocksForSummary({ plan, nullFocus, focus }), (QList<QJsonObject> { focus, plan, nullFocus }));
    EXPECT_TRUE(journalBlocksForSummary({}).isEmpty());
}

TEST(JournalMinutes, CountsEachMinuteOnceAndPastMidnightOnTheNextDay)
{
    const QJsonObject late = block("social", "23:00", "01:00", "fact");
    QJsonObject focus = block("study", "09:30", "10:30", "fact");
    // A plain true marks a focus block as well as an object does.
    focus.insert("focus", true);
    // Overlaps go to the block chosen first. Work 9:00–10:00 listed before rest 9:30–11:00 keeps
    // its 60 minutes and rest gets the 60 after 10:00. A focus from 9:30 to 10:30 takes its whole
    // hour even when listed second, leaving work 30. In the last case the night's sleep brings 420
    // minutes up to 07:00, and the day's own work from 00:30 to 02:00 takes 90 of them, so 330
    // remain.
    struct Case {
        const char* name;
        QList<QJsonObject> day;
        QList<QJsonObject> previous;
        DayMinutes expected;
    } cases[] = {
        { "own list: until midnight", { late }, {}, { { "social", 60 } } },
        { "previous list: after midnight", {}, { late }, { { "social", 60 } } },
        { "start equal to end", { block("work", "08:00", "08:00", "fact") }, {}, {} },
        { "no end", { block("work", "08:00", nullptr, "fact") }, {}, {} },
        { "previous day's own morning", {}, { block("sleep", "00:30", "01:00", "fact") }, {} },
        { "first listed keeps the overlap",
            { block("work", "09:00", "10:00", "fact"), block("rest", "09:30", "11:00", "fact") }, {},
            { { "work", 60 }, { "rest", 60 } } },
        { "focus beats a fact", { block("work", "09:00", "10:00", "fact"), focus }, {},
            { { "work", 30 }, { "study", 60 } } },
        { "one fact and three plans: the fact only",
            { block("work", "08:00", "09:00"), block("rest", "10:00", "11:00", "fact"), block("food", "12:00", "13:00"),
                block("sport", "14:00", "15:00") },
            {}, { { "rest", 60 } } },
        { "plans alone count", { block("work", "08:00", "09:00"), block("food", "12:00", "12:30") }, {},
            { { "work", 60 }, { "food", 30 } } },
        { "missing category is other", { block(nullptr, "08:00", "08:15", "fact") }, {}, { { "other", 15 } } },
        { "own day first, then what is free", { block("work", "00:30", "02:00", "fact") },
            { block("sleep", "22:00", "07:00", "fact") }, { { "sleep", 330 }, { "work", 90 } } },
    };
    for (const Case& c : cases) {
        const DayMinutes minutes = journalMinutes(c.day, c.previous);
        EXPECT_EQ(minutes, c.expected) << c.name;
        EXPECT_LE(total(minutes), 1440) << c.name;
    }
}

TEST(JournalMinutes, CategoriesInOrderOfTheirFirstMinute)
{
    // Rest is listed first but work has the earlier minute, so work leads the result. A category
    // that does not occur reads as 0.
    const DayMinutes minutes
        = journalMinutes({ block("rest", "20:00", "21:00", "fact"), block("work", "09:00", "10:00", "fact") }, {});
    ASSERT_EQ(minutes.size(), 2);
    EXPECT_EQ(minutes[0].first, "work");
    EXPECT_EQ(minutesOf(minutes, u"rest"), 60);
    EXPECT_EQ(minutesOf(minutes, u"sleep"), 0);
}

TEST(JournalMinutes, NeverMoreThanADay)
{
    QList<QJsonObject> day;
    QList<QJsonObject> previous;
    // Each block lasts five and a half hours and a new one starts every hour, so either list alone
    // adds up to 24 * 330 = 7920 minutes. Counting each minute once brings that down to 1440.
    for (int h = 0; h < 24; ++h) {
        const QString from = QStringLiteral("%1:00").arg(h);
        const QString to = QStringLiteral("%1:30").arg((h + 5) % 24);
        day << QJsonObject { { "category", "work" }, { "kind", "fact" }, { "start", from }, { "end", to } };
        previous << QJsonObject { { "category", "sleep" }, { "kind", "fact" }, { "start", from }, { "end", to } };
    }
    EXPECT_EQ(total(journalMinutes(day, previous)), 1440);
}

TEST(JournalMinutes, ANonTextCategoryFailsTheCount)
{
    // The bad block ends at 09:00 and so gives the next day no minutes, yet it fails the count
    // from the previous list too: the category is checked whether or not the block is used.
    QJsonObject bad = block("work", "08:00", "09:00", "fact");
    bad.insert("category", 7);
    EXPECT_THROW(journalMinutes({ bad }, {}), ApiError);
    EXPECT_THROW(journalMinutes({}, { bad }), ApiError);
}

TEST(JournalDayMinutes, EachDayWithTheNightBeforeItAndTheLaterOfTwoSameDates)
{
    const auto day = [](const char* date, QList<QJsonObject> blocks) {
        QJsonArray list;
        for (const QJsonObject& b : blocks)
            list.append(b);
        return QJsonObject { { "date", date }, { "blocks", list } };
    };
    const QList<QJsonObject> days {
        day("2026-03-20", { block("work", "09:00", "10:00", "fact") }),
        day("2026-03-19", { block("sleep", "23:00", "02:00", "fact") }),
        day("2026-03-18", { block("rest", "22:00", "01:00", "fact") }),
        // An older copy of a date: the later in the list stands.
        day("2026-03-18", { block("food", "12:00", "12:20", "fact") }),
    };
    const std::optional<QHash<QString, DayMinutes>> minutes = journalDayMinutes(days);
    ASSERT_TRUE(minutes);
    // Four entries but three dates, since the two for 18 March share one key.
    ASSERT_EQ(minutes->size(), 3);
    // Each as journalMinutes counts it with the next day of the list; the third gives way to the fourth.
    for (const qsizetype i : { 0, 1, 3 }) {
        const QList<QJsonObject> previous
            = i + 1 < days.size() ? mapsOf(days[i + 1].value("blocks")) : QList<QJsonObject> {};
        EXPECT_EQ(
            minutes->value(days[i].value("date").toString()), journalMinutes(mapsOf(days[i].value("blocks")), previous))
            << i;
    }
    // The sleep that began at 23:00 on the 19th gives the 20th its two hours after midnight. It
    // comes first because its first minute is 00:00.
    EXPECT_EQ(minutes->value("2026-03-20"), (DayMinutes { { "sleep", 120 }, { "work", 60 } }));
    // The last entry has no day after it in the list, so no night is added, and nothing of the
    // replaced entry's rest remains.
    EXPECT_EQ(minutes->value("2026-03-18"), (DayMinutes { { "food", 20 } }));

    // A malformed category anywhere fails the whole count, and throws nothing on its worker.
    QJsonObject bad = block("work", "08:00", "09:00", "fact");
    bad.insert("category", 7);
    EXPECT_FALSE(journalDayMinutes({ days[0], day("2026-03-19", { bad }) }));
    EXPECT_FALSE(journalDayMinutes({ day("2026-03-19", { bad }) }));
    // An empty list is a successful count with no days, which differs from the empty optional of a
    // failed one.
    EXPECT_EQ(journalDayMinutes({}), (QHash<QString, DayMinutes> {}));
}

} // namespace
