/*
 * Checks the tiles of the today screen: their order, the short status line under a tile, whether
 * it asks for attention, and the key that names the state behind that attention. Sample replies go
 * into a TileData, and status and key are both worked out from it and a fixed noon on 10 March
 * 2025. A status without attention has no key in these cases, so the two results have to change
 * together. The fixture fixes the text language to English because the subtitles are compared word
 * for word.
 */
#include "features/today/tile_catalog.h"
#include "features/today/tile_seen.h"

#include "l10n/l10n.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Keeps the order of the tiles, so comparing the result checks the arrangement as well as the
// selection.
QStringList keysOf(const QList<TileSpec>& tiles)
{
    QStringList keys;
    for (const TileSpec& tile : tiles)
        keys << tile.key;
    return keys;
}

const QDateTime kNow(QDate(2025, 3, 10), QTime(12, 0));

class TileCatalogTest : public ::testing::Test {
protected:
    // The language is shared by the whole process, so the current one is saved here and put back
    // in TearDown for the tests that follow.
    void SetUp() override
    {
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
    }
    void TearDown() override { setTextLanguage(m_language); }

    // Fills in the home reply alone; the replies of the other areas stay at their defaults.
    static TileData withHome(const char* home)
    {
        TileData data;
        data.home = json(home);
        return data;
    }

private:
    QString m_language;
};

TEST_F(TileCatalogTest, ArrangesByTheSettingAndNeverShowsTheAlarm)
{
    struct Case {
        const char* name;
        QJsonValue setting;
        bool progress;
        QStringList shown;
        QStringList hidden;
    };
    const QStringList all { "study", "goals", "progress", "health", "life", "lists", "money" };
    // Keys named in the order come first and the remaining tiles follow in the default order: with
    // money and study named and goals hidden, progress, health, life and lists come after them.
    // Unknown keys and the alarm are dropped, and a setting of the wrong shape counts as none.
    // With progress off, its tile is in neither the shown nor the hidden list.
    const Case cases[] = {
        { "no setting", QJsonValue(), true, all, {} },
        { "progress off", QJsonValue(), false, { "study", "goals", "health", "life", "lists", "money" }, {} },
        { "order and hidden", json(R"({"order":["money","study"],"hidden":["goals"]})"), true,
            { "money", "study", "progress", "health", "life", "lists" }, { "goals" } },
        { "unknown keys", json(R"({"order":["pets","lists"],"hidden":["pets"]})"), true,
            { "lists", "study", "goals", "progress", "health", "life", "money" }, {} },
        { "a list, not a map", QJsonArray { "money" }, true, all, {} },
        { "alarm asked for", json(R"({"order":["alarm","money"],"hidden":[]})"), true,
            { "money", "study", "goals", "progress", "health", "life", "lists" }, {} },
        { "non-list order", json(R"({"order":"money","hidden":{"a":1}})"), true, all, {} },
    };
    for (const Case& c : cases) {
        const TileArrangement arranged = arrangeTiles(c.setting, c.progress);
        EXPECT_EQ(keysOf(arranged.shown), c.shown) << c.name;
        EXPECT_EQ(keysOf(arranged.hidden), c.hidden) << c.name;
    }
}

TEST_F(TileCatalogTest, StudyShowsTheNextDeadlineNotYetPast)
{
    struct Case {
        const char* deadlines;
        QString subtitle;
        bool attention;
    };
    // Attention covers today and tomorrow and ends at two days. Past and finished deadlines are
    // passed over, so in the fifth case the done one for the 10th gives way to the one on the
    // 15th, five days ahead.
    const Case cases[] = {
        { R"([{"id":"a","title":"Essay","due":"2025-03-10"}])", "today", true },
        { R"([{"id":"a","title":"Essay","due":"2025-03-11"}])", "tomorrow", true },
        { R"([{"id":"a","title":"Essay","due":"2025-03-12"}])", "in 2 days", false },
        { R"([{"id":"old","due":"2025-03-01"},{"id":"b","due":"2025-03-12"}])", "in 2 days", false },
        { R"([{"id":"done","due":"2025-03-10","status":"done"},{"id":"b","due":"2025-03-15"}])", "in 5 days", false },
        { R"([{"id":"old","due":"2025-03-01"}])", "no deadlines", false },
    };
    for (const Case& c : cases) {
        TileData data;
        data.home = { { "study", QJsonObject { { "deadlines", QJsonDocument::fromJson(c.deadlines).array() } } } };
        const TileStatus status = tileStatus("study", data, kNow);
        EXPECT_EQ(status.subtitle, c.subtitle) << c.deadlines;
        EXPECT_EQ(status.attention, c.attention) << c.deadlines;
    }
    // Without a study object the line stays blank. "no deadlines" is kept for a study area that
    // was read but has nothing ahead.
    EXPECT_EQ(tileStatus("study", withHome("{}"), kNow).subtitle, QString());
}

TEST_F(TileCatalogTest, DaysCountDatesAcrossAClockChange)
{
    // Berlin moves its clocks on 30 March 2025: 29 March to 31 March is 47 hours, still two days.
    const QDateTime berlin(QDate(2025, 3, 29), QTime(12, 0), QTimeZone("Europe/Berlin"));
    TileData data;
    data.home = json(R"({"study":{"deadlines":[{"id":"d","title":"Essay","due":"2025-03-31"}]}})");
    EXPECT_EQ(tileStatus("study", data, berlin).subtitle, "in 2 days");
    EXPECT_FALSE(tileStatus("study", data, berlin).attention);
    // Midnight at +02:00 is still 22:00 on 30 March in UTC, so counting by the UTC date would give
    // 1 here. Dividing the elapsed hours by 24 would fall short of two as well.
    EXPECT_EQ(tileDaysTo("2025-03-31T00:00:00+02:00", berlin), 2);
    EXPECT_EQ(tileDaysTo("2025-03-31 08:30", berlin), 2);
    EXPECT_EQ(tileDaysTo("2025-03-20", berlin), -9);
    // Text that is no date gives a number far above the one-day limit for attention, so callers
    // need no separate failure check.
    EXPECT_EQ(tileDaysTo("soon", berlin), 9999);
}

TEST_F(TileCatalogTest, MoneyShowsTheNextPaymentOrAPlannedPurchase)
{
    struct Case {
        const char* finance;
        QString subtitle;
        bool attention;
    };
    // Unlike a study deadline, an unpaid obligation from 2 March is not passed over on the 10th
    // but shown as "today" with attention. A due text that can't be read shows the title instead,
    // without attention. With the rent paid, the line moves on to purchases and skips the bought
    // boots for the planned bicycle.
    const Case cases[] = {
        { R"({"obligations":[{"id":"o","title":"Rent","due":"2025-03-02","status":"open"}]})", "today", true },
        { R"({"obligations":[{"id":"o","title":"Rent","due":"2025-03-11"}]})", "tomorrow", true },
        { R"({"obligations":[{"id":"o","title":"Rent","due":"2025-03-14"}]})", "in 4 days", false },
        { R"({"obligations":[{"id":"o","title":"Rent","due":"end of month"}]})", "Rent", false },
        { R"({"obligations":[{"id":"o","title":"Rent","due":"2025-03-09","status":"paid"}],
             "planned_purchases":[{"title":"Boots","status":"bought"},{"title":"Bicycle","status":"planned"}]})",
            "Bicycle", false },
        { R"({"obligations":"none"})", "", false },
    };
    for (const Case& c : cases) {
        TileData data;
        data.home = { { "finance", QJsonDocument::fromJson(c.finance).object() } };
        const TileStatus status = tileStatus("money", data, kNow);
        EXPECT_EQ(status.subtitle, c.subtitle) << c.finance;
        EXPECT_EQ(status.attention, c.attention) << c.finance;
    }
}

TEST_F(TileCatalogTest, OtherAreasReadTheirOwnReplies)
{
    TileData data;
    data.health = json(R"({"today_due":[{"id":"m1"}],"meds":[{"id":"m1","name":"Aspirin"}]})");
    data.growth = json(R"({"goals":[{"steps":[{"text":"Draft","due":"2025-03-14"}]}]})");
    data.lists = json(R"({"lists":[{"items":[{"text":"a"},{"text":"b","done":true},{"text":"c"}]},
        {"items":[{"text":"d","done":false}]}]})");
    data.progress = json(R"({"hero":{"level":7}})");
    data.life = json(R"({"suggestions":[],"trying":[{"id":"t"}]})");

    const TileStatus health = tileStatus("health", data, kNow);
    // The due entry holds just an id; the name shown is looked up under that id in meds.
    EXPECT_EQ(health.subtitle, "Aspirin");
    EXPECT_TRUE(health.attention);
    // The day is part of the key, so the same medicine due again tomorrow gives a new key.
    EXPECT_EQ(tileFreshKey("health", data, kNow), "health|2025-03-10|m1");
    EXPECT_EQ(tileStatus("goals", data, kNow).subtitle, "by 14 Mar");
    // Counted across both lists without the done item: a, c and d.
    EXPECT_EQ(tileStatus("lists", data, kNow).subtitle, "3 tasks");
    EXPECT_EQ(tileStatus("progress", data, kNow).subtitle, "lvl 7");
    EXPECT_EQ(tileStatus("life", data, kNow).subtitle, "trying");
    EXPECT_FALSE(tileStatus("life", data, kNow).attention);
    // Something being tried has a subtitle but asks for no attention, so there is no key.
    EXPECT_EQ(tileFreshKey("life", data, kNow), std::nullopt);

    data.health = json(R"({"today_due":[],"has_history":true})");
    EXPECT_EQ(tileStatus("health", data, kNow).subtitle, "Intake history");
    EXPECT_EQ(tileFreshKey("health", data, kNow), std::nullopt);
    data.health = json(R"({"today_due":["m2"],"meds":"none"})");
    // A due entry may also be a bare id. With no usable meds list to look in, the id itself is
    // shown.
    EXPECT_EQ(tileStatus("health", data, kNow).subtitle, "m2");
    data.life = json(R"({"suggestions":[{"id":"s2"},{"title":"Walk"}]})");
    EXPECT_EQ(tileStatus("life", data, kNow).subtitle, "something new");
    // A suggestion without an id goes in by its title. Walk stands before s2 although the reply
    // has them the other way round, so the key does not follow the reply's order.
    EXPECT_EQ(tileFreshKey("life", data, kNow), "life|Walk,s2");
    data.lists = json(R"({"lists":[{"items":[{"done":true}]}]})");
    // A list whose items are done reads the same as one without items.
    EXPECT_EQ(tileStatus("lists", data, kNow).subtitle, "empty");

    // Areas whose read failed show nothing at all.
    const TileData absent;
    for (const char* key : { "goals", "progress", "health", "life", "lists", "money", "alarm", "pets" })
        EXPECT_EQ(tileStatus(key, absent, kNow).subtitle, QString()) << key;
}

TEST_F(TileCatalogTest, FreshKeysNameTheStateThatAsksForAttention)
{
    TileData data;
    data.home = json(R"({"study":{"deadlines":[{"id":"d7","title":"Essay","due":"2025-03-11"}]},
        "finance":{"obligations":[{"id":"o1","title":"Rent","due":"2025-03-10"}]}})");
    // Id, title and date are all in the key, so a moved deadline counts as a new state even under
    // the same id.
    EXPECT_EQ(tileFreshKey("study", data, kNow), "study|d7|Essay|2025-03-11");
    EXPECT_EQ(tileFreshKey("money", data, kNow), "money|o1|Rent|2025-03-10");
    // No attention, no key.
    data.home = json(R"({"study":{"deadlines":[{"id":"d7","title":"Essay","due":"2025-03-20"}]}})");
    EXPECT_EQ(tileFreshKey("study", data, kNow), std::nullopt);
    // The new home reply has no finance part, so the rent that gave a key above is gone.
    EXPECT_EQ(tileFreshKey("money", data, kNow), std::nullopt);
}

} // namespace
