// The order of an object's keys read from the JSON text, where a parsed object sorts them.
#include "base/json_order.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonKeysInOrder, ReadsTheObjectAtThePathAsWritten)
{
    // Each path step is a key, or an index where the value is a list: "1" picks the second entry
    // of "days". A path that leads nowhere or to something other than an object gives an empty
    // list, and so does text that breaks off, even though "a" stands complete before the break.
    const struct {
        const char* name;
        QByteArray json;
        QStringList path;
        QStringList keys;
    } cases[] = {
        { "top", R"({"b": 1, "a": 2, "c": 3})", {}, { "b", "a", "c" } },
        { "nested", R"({"x": {"q": [1, {"z": 0}]}, "usage": {"zeta": {}, "alpha": [], "mid": "s,}"}})", { "usage" },
            { "zeta", "alpha", "mid" } },
        { "in a list", R"({"days": [{"kinds": {"b": 1}}, {"kinds": {"y": 1, "x": 2}}]})", { "days", "1", "kinds" },
            { "y", "x" } },
        { "escaped keys", R"({"a\"b": 1, "\u00e9": 2, "a\\": true})", {}, { "a\"b", QStringLiteral("\u00e9"), "a\\" } },
        { "repeated key once", R"({"a": 1, "b": 2, "a": 3})", {}, { "a", "b" } },
        { "empty", R"({ })", {}, {} },
        { "missing key", R"({"a": {}})", { "b" }, {} },
        { "not an object", R"({"a": [1, 2]})", { "a" }, {} },
        { "index past the end", R"({"a": [{"k": 1}]})", { "a", "1" }, {} },
        { "broken text", R"({"a": 1, "b")", {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonKeysInOrder(c.json, c.path), c.keys) << c.name;
}

TEST(JsonKeysInOrder, KeysFollowTheOrderThenTheirOwn)
{
    // Keys named in the order come first, c then a; x is skipped because it is not among the keys,
    // and b and d follow in the sequence they were given.
    EXPECT_EQ(inOrderOf({ "a", "b", "c", "d" }, { "c", "x", "a" }), (QStringList { "c", "a", "b", "d" }));
    EXPECT_EQ(inOrderOf({ "a" }, {}), QStringList { "a" });
}

} // namespace
