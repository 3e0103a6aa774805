/*
 * Checks the helpers that turn loose JSON and host values into text, lists, maps, numbers,
 * durations and amounts, and the choice of a native widget for a block. Much of it concerns input
 * of the wrong kind or size, which should end as an empty result, a dash or no value. Sample
 * values are written as JSON text and parsed by one small helper. The duration test changes the
 * shared persona and resets it at the end, and the widget test gives its views a short-lived
 * parent.
 */
#include "date_format.h"
#include "features/today/blocks.h"
#include "format.h"
#include "persona.h"
#include "screens/health_block.h"
#include "usage_texts.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The text is wrapped in an array so that a bare number, string or null can be parsed too, and the
// first element is handed back. Text that does not parse leaves an empty array, whose at(0) is an
// undefined value.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(FormatTest, StrGivesTheTextOfAnyValue)
{
    struct Case {
        const char* value; // JSON, or nullptr for a missing value
        const char* expected;
    };
    const Case cases[] = {
        { nullptr, "" },
        { "null", "" },
        { "7", "7" },
        { "-12", "-12" },
        { "2.5", "2.5" },
        { "\"seven\"", "seven" },
        { "\"\"", "" },
        { "true", "true" },
        { "false", "false" },
        { "[1,\"a\"]", "[1,\"a\"]" },
    };
    for (const Case& c : cases) {
        // Looking up a key that isn't there gives an undefined value, which JSON text can't
        // express, so the table marks it with nullptr.
        const QJsonValue value = c.value ? json(c.value) : QJsonObject().value("missing");
        EXPECT_EQ(str(value), QString::fromUtf8(c.expected)) << (c.value ? c.value : "missing");
    }
    // Host values: a real keeps its fraction there.
    EXPECT_EQ(str(QVariant()), QString());
    EXPECT_EQ(str(QVariant(5.0)), QStringLiteral("5.0"));
    EXPECT_EQ(str(QVariant(qlonglong(7))), QStringLiteral("7"));
    EXPECT_EQ(str(QVariant(QStringLiteral("x"))), QStringLiteral("x"));
    EXPECT_EQ(str(QVariant(false)), QStringLiteral("false"));

    // Handed around as a function, it behaves like a call.
    const QJsonArray items = json(R"(["a", 1, null])").toArray();
    QStringList texts;
    // std::transform has to deduce a single type for str, which it could not do from a plain set
    // of overloaded functions.
    std::transform(items.begin(), items.end(), std::back_inserter(texts), str);
    EXPECT_EQ(texts, (QStringList { "a", "1", "" }));
}

TEST(FormatTest, MapsOfKeepsOnlyTheObjectsOfAList)
{
    for (const char* notAList : { "\"text\"", "3", "{\"a\":1}", "null" })
        EXPECT_TRUE(mapsOf(json(notAList)).isEmpty()) << notAList;
    EXPECT_TRUE(mapsOf(QJsonValue(QJsonValue::Undefined)).isEmpty());

    const QList<QJsonObject> one = mapsOf(json(R"([1, {"a":1}, null])"));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].value("a").toInt(), 1);

    // Only the top level is searched: the object with 9 sits in a nested list and is left out.
    const QList<QJsonObject> ordered = mapsOf(json(R"([{"n":1}, "x", {"n":2}, [{"n":9}]])"));
    ASSERT_EQ(ordered.size(), 2);
    EXPECT_EQ(ordered[0].value("n").toInt(), 1);
    EXPECT_EQ(ordered[1].value("n").toInt(), 2);
}

TEST(FormatTest, AsMapGivesAnObjectOrAnEmptyOneNobodyCanChange)
{
    EXPECT_EQ(asMap(json(R"({"a":1})")).value("a").toInt(), 1);
    for (const char* notAnObject : { "[1,2]", "\"a\"", "null", "0" })
        EXPECT_TRUE(asMap(json(notAnObject)).isEmpty()) << notAnObject;

    // Writes into the map returned for a non-object and then asks again. If the empty result were
    // shared and open to change, "written" would turn up in the next call.
    QJsonObject empty = asMap(json("[1]"));
    empty.insert("written", true);
    EXPECT_TRUE(asMap(json("[1]")).isEmpty());
    EXPECT_TRUE(asMap(QJsonValue()).isEmpty());
}

TEST(FormatTest, FmtMinutesPicksMinutesHoursOrBothInThePersonasLanguage)
{
    struct Case {
        const char* lang;
        qint64 minutes;
        const char* expected;
    };
    // From 60 minutes on the value splits into hours and a rest, and a zero rest is left out: 125
    // is 2 h 5 min, but 1440 is just 24 h. Negative values stay in minutes.
    const Case cases[] = {
        { "en", 0, "0 min" },
        { "en", 59, "59 min" },
        { "en", -5, "-5 min" },
        { "en", 60, "1 h" },
        { "en", 61, "1 h 1 min" },
        { "en", 125, "2 h 5 min" },
        { "en", 1440, "24 h" },
        { "ru", 125, "2 ч 5 мин" },
        { "ru", 45, "45 мин" },
    };
    for (const Case& c : cases) {
        // fmtMinutes takes its language from the shared persona, so the persona has to be
        // published before the call.
        Persona::instance()._publish(
            QJsonObject { { "persona", QJsonObject { { "lang", QString::fromLatin1(c.lang) } } } });
        EXPECT_EQ(fmtMinutes(c.minutes), QString::fromUtf8(c.expected)) << c.lang << ' ' << c.minutes;
    }
    // Keeps the Russian of the last case from leaking into later tests.
    Persona::instance().resetForTesting();
}

TEST(FormatTest, FmtMoneyRoundsAndGroupsRoubles)
{
    struct Case {
        std::optional<double> amount;
        const char* expected;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Rounding comes before
    // grouping, which is why 999.5 already shows a thousands gap, and -0.4 must lose its minus
    // sign as it becomes 0.
    const Case cases[] = {
        { std::nullopt, "—" },
        { 0, "0 ₽" },
        { 999, "999 ₽" },
        { 999.5, "1 000 ₽" },
        { 1234567, "1 234 567 ₽" },
        { -1234, "-1 234 ₽" },
        { -2.5, "-3 ₽" },
        { 2.5, "3 ₽" },
        { -0.4, "0 ₽" },
        { 100000, "100 000 ₽" },
        { -999999.6, "-1 000 000 ₽" },
    };
    // The -1 is merely a label in the failure message for the case without an amount.
    for (const Case& c : cases)
        EXPECT_EQ(fmtMoney(c.amount), QString::fromUtf8(c.expected)) << (c.amount ? *c.amount : -1);

    // Server values: anything but a number is nothing.
    EXPECT_EQ(fmtMoney(json("1234.4")), QStringLiteral("1 234 ₽"));
    // A number inside a string is not parsed; it counts as no amount.
    EXPECT_EQ(fmtMoney(json("\"12\"")), QStringLiteral("—"));
    EXPECT_EQ(fmtMoney(json("null")), QStringLiteral("—"));
    EXPECT_EQ(fmtMoney(QJsonValue(QJsonValue::Undefined)), QStringLiteral("—"));
    EXPECT_EQ(fmtMoney(999), QStringLiteral("999 ₽"));
}

TEST(FormatTest, NumbersOutOfRangeReadAsMissing)
{
    struct Case {
        const char* json;
        std::optional<double> number;
        std::optional<qint64> cut;
        std::optional<qint64> integer;
    };
    // The limit is 2 to the power of 53, itself included, since beyond it a double can no longer
    // hold each whole number. 9007199254740994 is the next double above and is refused. For -2.9
    // the three columns part: the number is kept, the cut goes toward zero to -2, and
    // Fraction::Missing gives nothing.
    const Case cases[] = {
        { "7", 7, 7, 7 },
        { "-2.9", -2.9, -2, std::nullopt },
        { "9007199254740992", 9007199254740992.0, 9007199254740992LL, 9007199254740992LL },
        { "-9007199254740992", -9007199254740992.0, -9007199254740992LL, -9007199254740992LL },
        { "9007199254740994", std::nullopt, std::nullopt, std::nullopt },
        { "1e308", std::nullopt, std::nullopt, std::nullopt },
        { "-1e19", std::nullopt, std::nullopt, std::nullopt },
        { "\"12\"", std::nullopt, std::nullopt, std::nullopt },
        { "true", std::nullopt, std::nullopt, std::nullopt },
        { "null", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numberOf(json(c.json)), c.number) << c.json;
        EXPECT_EQ(integerOf(json(c.json)), c.cut) << c.json;
        EXPECT_EQ(integerOf(json(c.json), Fraction::Missing), c.integer) << c.json;
    }
    EXPECT_EQ(integerOf(QJsonValue(QJsonValue::Undefined)), std::nullopt);

    // What used to overflow: an amount prints as none, a far date and a far reset have no text.
    EXPECT_EQ(fmtMoney(json("1e308")), QStringLiteral("—"));
    EXPECT_EQ(formatDate(QDate(2024, 1, 1).addDays(315360000000LL), QStringLiteral("d MMM yyyy")), QString());
    // C++ does not define the conversion of a double to an integer type it doesn't fit, so the
    // range has to be checked before the cast, on the negative side as well.
    EXPECT_EQ(usageResetText(1e300, QDateTime::currentDateTime()), QStringLiteral("—"));
    EXPECT_EQ(usageResetText(-1e300, QDateTime::currentDateTime()), QStringLiteral("—"));
}

TEST(FormatTest, NativeBlockIsTheHealthBlockForHealthDataOnly)
{
    struct Case {
        const char* block;
        const char* data;
        bool health;
    };
    // Two things must hold: the type is the text "health", and the data has an object under that
    // key. A list or null there gives no widget, and a numeric type 5 is not matched with the key
    // "5".
    const Case cases[] = {
        { R"({"type":"health","title":"Pills"})", R"({"health":{"days":[]}})", true },
        { R"({"type":"health"})", R"({})", false },
        { R"({"type":"health"})", R"({"health":[1]})", false },
        { R"({"type":"health"})", R"({"health":null})", false },
        { R"({"type":"money"})", R"({"money":{"a":1}})", false },
        { R"({})", R"({"health":{"a":1}})", false },
        { R"({"type":5})", R"({"5":{"a":1}})", false },
    };
    for (const Case& c : cases) {
        // Created anew for each case. A Qt parent deletes its children, so the view goes away with
        // it at the end of the pass.
        QWidget parent;
        const QJsonObject block = json(c.block).toObject();
        const QJsonObject data = json(c.data).toObject();
        QWidget* view = nativeBlock(block, data, &parent);
        EXPECT_EQ(view != nullptr, c.health) << c.block << ' ' << c.data;
        if (!view)
            continue;
        auto* health = qobject_cast<HealthBlock*>(view);
        // Ends the test if the widget is of another class, before the null pointer from the cast
        // is used below.
        ASSERT_TRUE(health);
        EXPECT_EQ(health->parent(), &parent);
        EXPECT_EQ(health->descriptor(), block);
        // The widget gets the block whole, but of the data just the part under "health".
        EXPECT_EQ(health->data(), data.value("health").toObject());
    }
}

} // namespace
