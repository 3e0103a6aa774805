/*
 * Turns small hand-built day briefs into morning task candidates and checks which tasks come out,
 * in what order and whether the set counts as complete. The builders nest rows into days and days
 * into a window, and a flattened list|key|text form lets one comparison cover both content and
 * order. The fixture moves the support directory to a temporary home and sets the shared clock to
 * Berlin, and the test times are built through that same clock, so they rely on its setup having
 * run. The last test covers the chosen task as stored JSON text and its reading back.
 */
#include "features/today/morning_tasks.h"

#include "base/app_paths.h"
#include "calendar.h"
#include "platform/host_channel.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonArray>
#include <QtCore/QVariant>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The ref holds the list name and an index, so "inbox/1" is index 1 of inbox. Fields in extra go
// in last and would replace a fixed field of the same name.
QJsonObject item(const char* ref, const char* key, const char* text, QJsonObject extra = {})
{
    QJsonObject row { { "kind", "task" }, { "ref", ref }, { "item_key", key }, { "text", text } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// Both sections are written even when they have no rows. Tasks sit under "items" but timeline rows
// under "rows", so the two can't be swapped.
QJsonObject day(const char* date, QJsonArray tasks, QJsonArray timeline = {})
{
    return QJsonObject { { "date", date },
        { "sections",
            QJsonArray { QJsonObject { { "id", "tasks" }, { "items", tasks } },
                QJsonObject { { "id", "timeline" }, { "rows", timeline } } } } };
}

// The top-level date stays at 12 March whatever the window holds. That lets a window holding just
// 11 March show that the window decides, not this date.
QJsonObject briefOf(QJsonArray window)
{
    return QJsonObject { { "date", "2025-03-12" }, { "window", window } };
}

// A missing set and a set with no tasks both give an empty list here, so a test that cares about
// the difference has to check the optional itself.
QStringList texts(const std::optional<MorningCandidates>& set)
{
    QStringList out;
    if (set)
        for (const MorningChoice& c : set->tasks)
            out << c.list + "|" + c.key + "|" + c.text;
    return out;
}

class MorningTasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        CalendarClock::instance().resetForTesting();
        // Waited for before the test body starts, because berlin() reads its wall times through
        // this clock.
        await(CalendarClock::instance().setDisplayZone(QStringLiteral("Europe/Berlin")));
    }
    // The clock, the messenger and the support directory outlive a single test, so they are put
    // back here. The temporary home is a member and is destroyed after this method, so its path is
    // still valid during the reset.
    void TearDown() override
    {
        CalendarClock::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        setAppSupportDirForTesting({});
    }
    static QDateTime berlin(int day, int hour, int minute = 0)
    {
        return CalendarClock::instance().civil(QDate(2025, 3, day), hour, minute);
    }
    TempHome home;
};

TEST_F(MorningTasksTest, OnlyDataOfTodayWithAnEntryForTodayGivesCandidates)
{
    const QJsonObject brief = briefOf({ day("2025-03-12", { item("inbox/1", "k1", "Pay rent") }) });
    const QDateTime now = berlin(12, 10);
    // Freshness goes by calendar day, not by age: data from 23:59 on the 11th is refused at 10:00
    // on the 12th, though it is only about ten hours old. The none flag is kept beside expected
    // because texts() can't tell a missing set from an empty one.
    struct Case {
        const char* name;
        QJsonObject brief;
        std::optional<QDateTime> dataAt;
        QStringList expected;
        bool none;
    } cases[] = {
        { "fetched this morning", brief, berlin(12, 7), { "inbox|k1|Pay rent" }, false },
        { "fetched yesterday", brief, berlin(11, 23, 59), {}, true },
        { "no data time", brief, std::nullopt, {}, true },
        { "window without today", briefOf({ day("2025-03-11", { item("inbox/1", "k1", "Pay rent") }) }), berlin(12, 7),
            {}, true },
        // Without a window the brief itself is the only day.
        { "brief without window",
            QJsonObject { { "date", "2025-03-12" },
                { "sections",
                    QJsonArray { QJsonObject {
                        { "id", "tasks" }, { "items", QJsonArray { item("inbox/1", "k1", "Pay rent") } } } } } },
            berlin(12, 7), { "inbox|k1|Pay rent" }, false },
    };
    for (const Case& c : cases) {
        const std::optional<MorningCandidates> set = morningTasks(c.brief, now, c.dataAt);
        EXPECT_EQ(!set, c.none) << c.name;
        EXPECT_EQ(texts(set), c.expected) << c.name;
    }
    // A brief without a window is never complete: its day may be cut short.
    const auto bare = morningTasks(cases[4].brief, now, berlin(12, 7));
    // The brief without a window is taken as cases[4], by position, so a row added before it in
    // the table would change what is checked here. The assertion ends the test before an empty
    // optional is dereferenced.
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->complete);
}

// The bad row stands before a good one, so a walk that stopped at the first malformed row would
// lose "Water plants" and fail.
TEST_F(MorningTasksTest, MalformedRowsAreSkippedAndMakeTheSetIncomplete)
{
    const QDateTime now = berlin(12, 10);
    struct Case {
        const char* name;
        QJsonObject row;
    } cases[] = {
        { "ref without slash", item("inbox", "k", "A") },
        { "ref starting with slash", item("/3", "k", "A") },
        { "index not a number", item("inbox/x", "k", "A") },
        { "empty key", item("inbox/3", "", "A") },
        { "blank text", item("inbox/3", "k", "  ") },
    };
    for (const Case& c : cases) {
        // A new map for each case, so the size check below counts refs from this call alone.
        MorningRefs refs;
        const auto set = morningTasks(
            briefOf({ day("2025-03-12", { c.row, item("home/0", "h0", "Water plants") }) }), now, berlin(12, 8), &refs);
        ASSERT_TRUE(set) << c.name;
        EXPECT_FALSE(set->complete) << c.name;
        EXPECT_EQ(texts(set), QStringList { "home|h0|Water plants" }) << c.name;
        // Just the good row leaves a ref; a skipped row must not leave one behind.
        EXPECT_EQ(refs.size(), 1) << c.name;
    }
    const auto good
        = morningTasks(briefOf({ day("2025-03-12", { item("home/0", "h0", "Water plants") }) }), now, berlin(12, 8));
    // The same day without a bad row is complete, which ties the false flag above to the malformed
    // row.
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->complete);
}

TEST_F(MorningTasksTest, OneCandidatePerTaskInTheFirstPlaceWithTheLastText)
{
    MorningRefs refs;
    const auto set = morningTasks(briefOf({ day("2025-03-12",
                                      { item("inbox/1", "k1", " Pay rent "), item("home/0", "h0", "Water plants"),
                                          item("inbox/1", "k1", "Pay the rent", { { "due", "2025-03-12" } }) }) }),
        berlin(12, 10), berlin(12, 8), &refs);
    ASSERT_TRUE(set);
    EXPECT_EQ(texts(set), (QStringList { "inbox|k1|Pay the rent", "home|h0|Water plants" }));
    // The ref takes the due date from the later duplicate, as the first row has none. The number
    // comes from the text after the slash, not from the place in the result: k1 is first in the
    // set but has index 1.
    EXPECT_EQ(refs.value({ "inbox", "k1" }), (MorningTaskRef { QStringLiteral("2025-03-12"), 1 }));
    EXPECT_EQ(refs.value({ "home", "h0" }), (MorningTaskRef { std::nullopt, 0 }));
}

TEST_F(MorningTasksTest, TasksFollowTheDisplayZoneAcrossTheWindow)
{
    // Yesterday's late task that starts after midnight in Berlin belongs to today; today's row that the
    // display zone moves to tomorrow does not.
    const QJsonObject brief = briefOf({
        day("2025-03-11", {},
            { item("inbox/4", "k4", "Night call", { { "start", "23:30" }, { "start_at", "2025-03-11T23:30:00Z" } }) }),
        day("2025-03-12",
            { item("inbox/5", "k5", "Late bill", { { "time", "23:30" }, { "start_at", "2025-03-12T23:30:00Z" } }),
                item("inbox/6", "k6", "Plain") }),
    });
    const auto set = morningTasks(brief, berlin(12, 10), berlin(12, 8));
    ASSERT_TRUE(set);
    // Berlin is one hour ahead of UTC here, so 23:30Z on the 11th is 00:30 on the 12th and k4
    // comes in, while 23:30Z on the 12th is 00:30 on the 13th and k5 drops out. The start_at
    // instant outweighs both the local time text and the day the row is listed under.
    EXPECT_EQ(texts(set), (QStringList { "inbox|k4|Night call", "inbox|k6|Plain" }));
    // Leaving out a row that belongs to another day is not an error, so it does not clear the flag
    // as a malformed row does.
    EXPECT_TRUE(set->complete);
}

TEST_F(MorningTasksTest, ThePreferenceIsOneJsonTextInAFixedOrder)
{
    // MorningChoice is filled as key, list, text, but the text has list before key. A QJsonObject
    // keeps its keys sorted and would write key first, so the order can't be left to it.
    EXPECT_EQ(morningPreference("2025-03-12", MorningChoice { "k2", "inbox", "Pay \"rent\"" }),
        R"({"day":"2025-03-12","list":"inbox","key":"k2","text":"Pay \"rent\""})");
    EXPECT_EQ(morningPreference("2025-03-12", std::nullopt), R"({"day":"2025-03-12"})");

    const MorningStored back = readMorningPreference(
        QString::fromUtf8(morningPreference("2025-03-12", MorningChoice { "k2", "inbox", "A" })));
    EXPECT_EQ(back.day, "2025-03-12");
    EXPECT_EQ(back.choice, (MorningChoice { "k2", "inbox", "A" }));
    // An unreadable day voids the choice as well, even when list, key and text are fine. The
    // reverse does not hold: a numeric key drops the whole choice but keeps the day.
    struct Case {
        const char* name;
        QVariant stored;
        bool day;
        bool choice;
    } cases[] = {
        { "missing", QVariant(), false, false },
        { "not json", QString("{day"), false, false },
        { "a list", QString("[1]"), false, false },
        { "day not text", QString(R"({"day":1,"list":"a","key":"b","text":"c"})"), false, false },
        { "day alone", QString(R"({"day":"2025-03-12"})"), true, false },
        { "key not text", QString(R"({"day":"2025-03-12","list":"a","key":2,"text":"c"})"), true, false },
    };
    for (const Case& c : cases) {
        const MorningStored read = readMorningPreference(c.stored);
        EXPECT_EQ(read.day.has_value(), c.day) << c.name;
        EXPECT_EQ(read.choice.has_value(), c.choice) << c.name;
    }
}

} // namespace
