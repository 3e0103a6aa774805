/*
 * Checks that HomeSeen hands back just the insights that are new today and keeps its record in one
 * stored JSON preference, where a key maps to the date it was first shown or to "hidden". The
 * HomeSeenTest cases share one pattern: seed the in-memory store with JSON text, run fresh() or
 * hide() through await, then compare the returned keys and the stored object. The fixture holds
 * the app clock at 08:00 on kToday, so the dates in the expected JSON are fixed. The store's
 * failRead and failWrite switches drive the failure cases.
 */
#include "appearance.h"
#include "base/app_paths.h"
#include "base/clock.h"
#include "calendar.h"
#include "features/today/home_seen.h"

#include "support/await.h"
#include "support/memory_store.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace testsupport;

namespace {

// Text that does not parse, or parses to something other than an object, comes out as an empty
// object, so a damaged stored value cannot match a non-empty expectation.
QJsonObject object(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QJsonArray insights(std::initializer_list<const char*> ids)
{
    QJsonArray list;
    for (const char* id : ids)
        list.append(QJsonObject { { QStringLiteral("id"), QString::fromUtf8(id) } });
    return list;
}

QStringList keys(const QJsonArray& list)
{
    QStringList out;
    for (const QJsonValue& insight : list)
        out << insightKey(insight.toObject());
    return out;
}

const QDate kToday(2025, 3, 1);

class HomeSeenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        appclock::set([] { return QDateTime(kToday, QTime(8, 0)); });
    }
    void TearDown() override { appclock::set({}); }

    QJsonObject stored() const { return object(store->values.value(HomeSeen::_pref()).toString()); }

    // Must stay declared before `seen`: members are initialised in declaration order, and `seen`
    // is built from this pointer.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    HomeSeen seen { store };
};

// An empty id counts as a missing one, and a numeric id is turned into text. With neither id, date
// nor title the key is the literal "null|null", so such insights all share one key.
TEST(InsightKey, IdElseDateAndTitle)
{
    EXPECT_EQ(insightKey(object(R"({"id":"i7","date":"2025-03-01","title":"Sleep"})")), QStringLiteral("i7"));
    EXPECT_EQ(
        insightKey(object(R"({"id":"","date":"2025-03-01","title":"Sleep"})")), QStringLiteral("2025-03-01|Sleep"));
    EXPECT_EQ(insightKey(object(R"({"date":"2025-03-01","title":"Sleep"})")), QStringLiteral("2025-03-01|Sleep"));
    EXPECT_EQ(insightKey(object(R"({"id":42})")), QStringLiteral("42"));
    EXPECT_EQ(insightKey(object("{}")), QStringLiteral("null|null"));
}

TEST_F(HomeSeenTest, ShowsOnlyWhatIsNewTodayAndForgetsWhatIsGone)
{
    // Four things to tell apart: "a" first shown yesterday, "b" hidden, "gone" dated today but
    // absent from the list passed in, and "x", which lies outside the insight record and must
    // survive the rewrite.
    store->values.insert(
        HomeSeen::_pref(), QStringLiteral(R"({"insight":{"a":"2025-02-28","b":"hidden","gone":"2025-03-01"},"x":1})"));

    // "a" drops out because 2025-02-28 is not today, "b" because it is hidden; "c" has no entry,
    // so it is returned and stamped 2025-03-01. "gone" is removed even though its date is today's.
    EXPECT_EQ(keys(await(seen.fresh(insights({ "a", "b", "c" })))), QStringList { QStringLiteral("c") });
    EXPECT_EQ(stored(), object(R"({"insight":{"a":"2025-02-28","b":"hidden","c":"2025-03-01"},"x":1})"));

    // A reload the same day keeps it; the next day it is gone.
    EXPECT_EQ(keys(await(seen.fresh(insights({ "a", "b", "c" })))), QStringList { QStringLiteral("c") });
    appclock::set([] { return QDateTime(kToday.addDays(1), QTime(8, 0)); });
    EXPECT_TRUE(await(seen.fresh(insights({ "a", "b", "c" }))).isEmpty());
}

TEST_F(HomeSeenTest, TodayIsTheDevicesDayNotTheDisplayZones)
{
    TempHome home;
    setAppSupportDirForTesting(home.path());
    // Late in the device's evening it is already tomorrow on the Line Islands.
    appclock::set([] { return QDateTime(kToday, QTime(23, 0)); });
    // Kiritimati is at UTC+14. On a device set to UTC, 23:00 on 1 March is 13:00 on 2 March there,
    // so the two calendars disagree about today.
    await(CalendarClock::instance().setDisplayZone(QStringLiteral("Pacific/Kiritimati")));
    ASSERT_EQ(CalendarClock::instance().now().date(), kToday.addDays(1));
    store->values.insert(HomeSeen::_pref(), QStringLiteral(R"({"insight":{"a":"2025-03-01"}})"));
    // Going by the display zone's 2 March would drop "a" and stamp "b" with 2025-03-02; both
    // results follow the device's 1 March instead.
    EXPECT_EQ(keys(await(seen.fresh(insights({ "a", "b" })))), (QStringList { "a", "b" }));
    EXPECT_EQ(stored(), object(R"({"insight":{"a":"2025-03-01","b":"2025-03-01"}})"));
    await(CalendarClock::instance().setDisplayZone(std::nullopt));
    setAppSupportDirForTesting({});
}

TEST_F(HomeSeenTest, NothingStoredShowsEverythingInOrder)
{
    EXPECT_EQ(
        keys(await(seen.fresh(insights({ "z", "a" })))), (QStringList { QStringLiteral("z"), QStringLiteral("a") }));
    EXPECT_EQ(stored(), object(R"({"insight":{"z":"2025-03-01","a":"2025-03-01"}})"));
}

TEST_F(HomeSeenTest, UnreadableStateReturnsTheInputAndWritesNothing)
{
    const QJsonArray given = insights({ "a", "b" });
    // The first text is valid JSON but not an object, the second does not parse at all; both must
    // be left in the store exactly as they are.
    for (const QString& text : { QStringLiteral("[1]"), QStringLiteral("{not json") }) {
        SCOPED_TRACE(text.toStdString());
        store->values.insert(HomeSeen::_pref(), text);
        store->writes = 0;
        EXPECT_EQ(await(seen.fresh(given)), given);
        EXPECT_EQ(store->writes, 0);
        EXPECT_EQ(store->values.value(HomeSeen::_pref()).toString(), text);
    }
    store->values.clear();
    store->failRead = true;
    EXPECT_EQ(await(seen.fresh(given)), given);
    store->failRead = false;
    // The stamps cannot be recorded here, yet the caller still gets the full list.
    store->failWrite = true;
    EXPECT_EQ(await(seen.fresh(given)), given);
}

TEST_F(HomeSeenTest, HideKeepsOtherEntriesAndSticksTheSameDay)
{
    store->values.insert(HomeSeen::_pref(), QStringLiteral(R"({"insight":{"a":"2025-03-01"},"x":1})"));
    await(seen.hide(QStringLiteral("b")));
    EXPECT_EQ(stored(), object(R"({"insight":{"a":"2025-03-01","b":"hidden"},"x":1})"));

    EXPECT_EQ(keys(await(seen.fresh(insights({ "a", "b" })))), QStringList { QStringLiteral("a") });
    // Hiding replaces the date already stored for "a", so it disappears on the very day it was
    // first shown, when fresh() would otherwise keep returning it.
    await(seen.hide(QStringLiteral("a")));
    EXPECT_TRUE(await(seen.fresh(insights({ "a", "b" }))).isEmpty());
}

TEST_F(HomeSeenTest, HideSwallowsFailures)
{
    // Hiding on top of unreadable state neither throws nor overwrites that state. The write and
    // read failures below must stay silent in the same way.
    store->values.insert(HomeSeen::_pref(), QStringLiteral("[1]"));
    EXPECT_NO_THROW(await(seen.hide(QStringLiteral("a"))));
    EXPECT_EQ(store->values.value(HomeSeen::_pref()).toString(), QStringLiteral("[1]"));
    store->failWrite = true;
    store->values.clear();
    EXPECT_NO_THROW(await(seen.hide(QStringLiteral("a"))));
    store->failWrite = false;
    store->failRead = true;
    EXPECT_NO_THROW(await(seen.hide(QStringLiteral("a"))));
}

} // namespace
