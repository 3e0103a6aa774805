// The comparison of two readings of today's plan: only one clean move of one fixed block is a change.
#include "features/journal/plan_change.h"

#include "base/app_paths.h"
#include "calendar.h"
#include "platform/host_channel.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonArray>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QString kDay = QStringLiteral("2026-05-04");

// A plan block of kDay whose plan edit carries the same times.
QJsonObject plan(const QString& title, const QString& start, const QString& end, const QString& key)
{
    // The times stand twice, on the block and inside plan_edit, so a case can change one and leave
    // the other.
    return QJsonObject {
        { "title", title }, { "start", start }, { "end", end }, { "date", kDay }, { "category", "sport" },
        { "plan_edit",
            QJsonObject { { "day", kDay }, { "index", 3 }, { "item_key", key }, { "start", start }, { "end", end } } }
    };
}

// The block is taken by value, so the shared fixtures stay as they are. An undefined value removes
// the key, while null is stored as null; several cases depend on that difference.
QJsonObject with(QJsonObject block, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        block.remove(key);
    else
        block.insert(key, value);
    return block;
}

// value() hands out a copy of the nested object, so the changed copy has to be written back under
// plan_edit.
QJsonObject withEdit(QJsonObject block, const QString& key, const QJsonValue& value)
{
    block.insert("plan_edit", with(block.value("plan_edit").toObject(), key, value));
    return block;
}

// Wraps the blocks as a reading with a single day.
QJsonObject reading(const QList<QJsonObject>& blocks, const QString& date = kDay)
{
    QJsonArray list;
    for (const QJsonObject& b : blocks)
        list.append(b);
    return QJsonObject { { "days", QJsonArray { QJsonObject { { "date", date }, { "blocks", list } } } } };
}

class PlanChangeTest : public ::testing::Test {
protected:
    // The support folder is redirected into the temporary home before the clock is touched, and
    // the zone change is awaited so that no test starts in the machine's own zone. In May, Berlin
    // is two hours ahead of UTC.
    void SetUp() override
    {
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        CalendarClock::instance().resetForTesting();
        await(CalendarClock::instance().setDisplayZone(QStringLiteral("Europe/Berlin")));
    }
    void TearDown() override
    {
        CalendarClock::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        setAppSupportDirForTesting({});
    }
    // 09:00 in Berlin, earlier than every start the fixtures use.
    static QDateTime now() { return CalendarClock::instance().civil(QDate(2026, 5, 4), 9, 0); }

    TempHome home;
    const QJsonObject gym = plan("Gym", "10:00", "11:00", "k-gym-1");
    // The moved block has a new key as well as a new time. A change is recognised by one key
    // disappearing and another appearing with the same title.
    const QJsonObject gymMoved = plan("Gym", "11:30", "12:30", "k-gym-2");
    const QJsonObject lunch = plan("Lunch", "13:00", "14:00", "k-lunch");
};

TEST_F(PlanChangeTest, OnlyOneCleanMoveIsAChange)
{
    // Lunch has the same key in both readings, so it is no candidate, and the gym is the only pair
    // left.
    const auto change = PlanChange::between(reading({ gym, lunch }), reading({ gymMoved, lunch }), now());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->title(), "Gym");
    EXPECT_EQ(change->oldTime(), "10:00");
    EXPECT_EQ(change->newTime(), "11:30");
    EXPECT_EQ(change->itemKey(), "k-gym-2");
    EXPECT_EQ(change->revision().value("index").toInt(), 3);
    EXPECT_TRUE(change->canUndo());

    // The second reading is dated kDay unless a case gives another date.
    struct Case {
        const char* name;
        QList<QJsonObject> first;
        QList<QJsonObject> second;
        bool found;
        QString secondDate = kDay;
    };
    // Any doubt about the pair means no change: a key that stayed, a second pair, an added block,
    // a title that occurs twice, or another field that differs. A note that is null on one side
    // and absent on the other differs too. With an instant, the day is taken in the display zone:
    // 23:30 UTC on 4 May is 01:30 on 5 May in Berlin and so tomorrow, while 09:30 UTC is 11:30 on
    // the same day.
    const Case cases[] = {
        { "another block's note changed under its key", { gym, lunch }, { gymMoved, with(lunch, "note", "bring cash") },
            true },
        { "the same block under the same key, moved", { gym }, { withEdit(gymMoved, "item_key", "k-gym-1") }, false },
        { "a second pair with a new key and a new title", { gym, lunch },
            { gymMoved, withEdit(with(lunch, "title", "Brunch"), "item_key", "k-lunch-2") }, false },
        { "the title changed too", { gym }, { with(gymMoved, "title", "Gym and sauna") }, false },
        { "the start did not change", { gym }, { with(withEdit(gym, "item_key", "k-gym-2"), "end", "11:30") }, false },
        { "two moves", { gym, lunch }, { gymMoved, withEdit(with(lunch, "start", "14:00"), "item_key", "k-lunch-2") },
            false },
        { "a block added", { gym }, { gymMoved, lunch }, false },
        { "another date", { gym }, { gymMoved }, false, "2026-05-05" },
        { "the category changed", { gym }, { with(gymMoved, "category", "rest") }, false },
        { "a note appeared as null", { gym }, { with(gymMoved, "note", QJsonValue::Null) }, false },
        { "the zone is the same number written otherwise", { with(gym, "timezone", 3) },
            { with(gymMoved, "timezone", 3.0) }, true },
        { "a title shared by another block", { gym, with(lunch, "title", "Gym") },
            { gymMoved, with(lunch, "title", "Gym") }, false },
        { "keys that are not texts", { withEdit(gym, "item_key", 7) }, { withEdit(gymMoved, "item_key", 8) }, false },
        { "moved onto tomorrow in the display zone", { gym },
            { with(with(gymMoved, "start", "23:30"), "start_at", "2026-05-04T23:30:00Z") }, false },
        { "moved later today with an instant", { gym }, { with(gymMoved, "start_at", "2026-05-04T09:30:00Z") }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanChange::between(reading(c.first), reading(c.second, c.secondDate), now()).has_value(), c.found);
    }
    // Readings of the wrong shape, with no days or with a day that is not an object, give no
    // change and do not throw.
    EXPECT_FALSE(PlanChange::between(QJsonObject {}, reading({ gymMoved }), now()));
    EXPECT_FALSE(PlanChange::between(reading({ gym }), QJsonObject { { "days", QJsonArray { 1 } } }, now()));
}

TEST_F(PlanChangeTest, FixedBlocksEndAfterTheirStartOnTheirOwnDay)
{
    struct Case {
        const char* name;
        QJsonObject block;
        bool fixed;
    };
    // The times are judged from plan_edit, as these cases alter them only there. A missing end is
    // accepted, but an end that is present must be text and later than the start: 23:00 to 01:00
    // fails, and so does 10:00 to 10:00. An end zone of null counts as none, and an end date is
    // fine if it repeats the block's own.
    const Case cases[] = {
        { "plain", gym, true },
        { "no end", withEdit(gym, "end", QJsonValue::Undefined), true },
        { "runs past midnight", withEdit(withEdit(gym, "start", "23:00"), "end", "01:00"), false },
        { "ends as it starts", withEdit(gym, "end", "10:00"), false },
        { "an end that is not text", withEdit(gym, "end", 11), false },
        { "no start", withEdit(gym, "start", QJsonValue::Undefined), false },
        { "ends in another zone", with(gym, "end_timezone", "Europe/Riga"), false },
        { "end zone null", with(gym, "end_timezone", QJsonValue::Null), true },
        { "ends another day", with(gym, "end_date", "2026-05-05"), false },
        { "ends the same day", with(gym, "end_date", kDay), true },
        { "blank title", with(gym, "title", "  "), false },
        { "no plan edit", with(gym, "plan_edit", QJsonValue::Undefined), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanChange::isFixedPlan(c.block), c.fixed);
    }
}

TEST_F(PlanChangeTest, OnlyBlocksWithoutInstantsCanBePutBack)
{
    struct Case {
        const char* name;
        QJsonObject before;
        QJsonObject after;
        bool undo;
    };
    // An instant on either side rules out the undo but not the change itself. Null counts as no
    // instant. The instants are also left out of the field comparison: in the second case start_at
    // exists only before and end_at only after, and the move is still found.
    const Case cases[] = {
        { "no instants", gym, gymMoved, true },
        { "null instants", with(gym, "start_at", QJsonValue::Null), with(gymMoved, "end_at", QJsonValue::Null), true },
        { "start_at before", with(gym, "start_at", "2026-05-04T08:00:00Z"), gymMoved, false },
        { "end_at after", gym, with(gymMoved, "end_at", "2026-05-04T10:30:00Z"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto change = PlanChange::between(reading({ c.before }), reading({ c.after }), now());
        // Needed before canUndo() is read, and it also shows that a move which cannot be undone is
        // still reported.
        ASSERT_TRUE(change);
        EXPECT_EQ(change->canUndo(), c.undo);
    }
}

TEST(JsonSame, NumbersByValueAndAbsentOnlyEqualsAbsent)
{
    EXPECT_TRUE(jsonSame(QJsonValue(1), QJsonValue(1.0)));
    EXPECT_TRUE(jsonSame(QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Undefined)));
    // Absent and null are different values here, which is why a note appearing as null prevents a
    // change from being reported.
    EXPECT_FALSE(jsonSame(QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)));
    EXPECT_FALSE(jsonSame(QJsonValue("1"), QJsonValue(1)));
    EXPECT_TRUE(
        jsonSame(QJsonObject { { "a", QJsonArray { 1, "x" } } }, QJsonObject { { "a", QJsonArray { 1.0, "x" } } }));
    // Both objects have one entry with the value 1, so the keys must be compared as well.
    EXPECT_FALSE(jsonSame(QJsonObject { { "a", 1 } }, QJsonObject { { "b", 1 } }));
}

} // namespace
