// Reading and writing one alarm record: only the identity and the time are required.
#include "alarm_item.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Each row gives an input record and the exact list text it must be written as. Days come out
// sorted without repeats, [3,1,1] becoming [1,3], and a null or mistyped enabled counts as true.
// Text is trimmed and dropped when blank; text_only survives only as a real true beside a text, so
// the string "true" is lost. The fifth row has its keys shuffled to show that the output order
// does not depend on the input.
TEST(AlarmItemTest, ReadsLenientlyAndWritesInTheRecordOrder)
{
    const struct {
        QByteArray json;
        QString written;
    } cases[] = {
        { R"({"id": 1, "hour": 7, "minute": 5, "days": [3, 1, 1]})",
            R"([{"id":1,"hour":7,"minute":5,"days":[1,3],"enabled":true}])" },
        { R"({"id": 2, "hour": 6, "minute": 0, "enabled": null, "text": "  wake up  ", "text_only": true})",
            R"([{"id":2,"hour":6,"minute":0,"days":[],"enabled":true,"text":"wake up","text_only":true}])" },
        { R"({"id": 3, "hour": 6, "minute": 0, "text": "   ", "text_only": true})",
            R"([{"id":3,"hour":6,"minute":0,"days":[],"enabled":true}])" },
        { R"({"id": 4, "hour": 6, "minute": 0, "text": "hi", "text_only": "true"})",
            R"([{"id":4,"hour":6,"minute":0,"days":[],"enabled":true,"text":"hi"}])" },
        { R"({"text_only": false, "at": "x", "timezone": "Europe/Moscow", "date": "2024-05-01", "skip": "2024-05-02",
              "enabled": false, "days": null, "minute": 30, "hour": 23, "id": 5})",
            R"([{"id":5,"hour":23,"minute":30,"days":[],"enabled":false,"skip":"2024-05-02","date":"2024-05-01",)"
            R"("timezone":"Europe/Moscow","at":"x"}])" },
        // Keys of the wrong type read as missing.
        { R"({"id": 6, "hour": 7, "minute": 0, "days": "mon"})",
            R"([{"id":6,"hour":7,"minute":0,"days":[],"enabled":true}])" },
        { R"({"id": 7, "hour": 7, "minute": 0, "days": [1, "2", 2.5, 4]})",
            R"([{"id":7,"hour":7,"minute":0,"days":[1,4],"enabled":true}])" },
        { R"({"id": 8, "hour": 7, "minute": 0, "enabled": "no"})",
            R"([{"id":8,"hour":7,"minute":0,"days":[],"enabled":true}])" },
        { R"({"id": 9, "hour": 7, "minute": 0, "text": 5, "skip": 1, "date": [], "timezone": {}, "at": true})",
            R"([{"id":9,"hour":7,"minute":0,"days":[],"enabled":true}])" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.constData());
        const AlarmItem item = AlarmItem::fromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(AlarmItem::listJson({ item }), c.written);
        // Written and read back, it writes the same text again.
        EXPECT_EQ(AlarmItem::listJson(AlarmItem::listFromJson(c.written)), c.written);
    }
    AlarmItem item;
    item.hour = 7;
    item.minute = 5;
    // Hour and minute are padded to two digits, so 7 and 5 give 07:05.
    EXPECT_EQ(item.time(), QStringLiteral("07:05"));
}

TEST(AlarmItemTest, RefusesOnlyAMissingIdentityOrTime)
{
    // Covers a missing id, an id given as text, a fractional hour and a missing minute. A fraction
    // is fatal here, while among the days 2.5 is merely left out.
    const char* const cases[] = {
        R"({"hour": 7, "minute": 0})",
        R"({"id": "1", "hour": 7, "minute": 0})",
        R"({"id": 1, "hour": 7.5, "minute": 0})",
        R"({"id": 1, "hour": 7})",
    };
    for (const char* json : cases)
        EXPECT_THROW(AlarmItem::fromJson(QJsonDocument::fromJson(json).object()), AlarmFormatError) << json;
    // The list reader is stricter about shape: an object in place of a list, an element that is no
    // object, and broken JSON all raise the same error, so none passes for an empty list.
    EXPECT_THROW(AlarmItem::listFromJson(QStringLiteral("{}")), AlarmFormatError);
    EXPECT_THROW(AlarmItem::listFromJson(QStringLiteral("[1]")), AlarmFormatError);
    EXPECT_THROW(AlarmItem::listFromJson(QStringLiteral("[")), AlarmFormatError);
}

} // namespace
