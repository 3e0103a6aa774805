/*
 * Checks the binary codec for values, and on top of it the codec for calls and replies, by
 * encoding, decoding and comparing. Comparison goes through sameValue, which walks lists and maps
 * and looks at types and floating-point bits, since ordinary equality would hide the very changes
 * these tests look for. Values and calls report failure by an empty result and a message in
 * CodecError. Replies have no such way out, so a reply that cannot be written or read turns into
 * an error reply.
 */
#include <kit/codec.h>

#include <QtCore/QPoint>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using kit::CodecError;
using kit::MethodCall;
using kit::MethodCodec;
using kit::MethodReply;
using kit::StandardCodec;

namespace {

// Comparing bits tells -0.0 from 0.0 and lets a NaN equal itself, neither of which == on doubles
// does. memcpy reads them without breaking the aliasing rules.
quint64 bitsOf(double d)
{
    quint64 b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

quint32 bitsOf(float f)
{
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Same kind and same bits all the way down; QVariant's own == mixes ints with doubles and fails on NaN.
::testing::AssertionResult sameValue(const QVariant& a, const QVariant& b, const QString& at = QStringLiteral("$"))
{
    // An invalid QVariant stands for null. Validity and type are settled first, so the code below
    // may read both sides as the same type.
    if (a.isValid() != b.isValid() || (a.isValid() && a.typeId() != b.typeId()))
        return ::testing::AssertionFailure() << qPrintable(at) << ": kind " << a.typeName() << " vs " << b.typeName();
    if (!a.isValid())
        return ::testing::AssertionSuccess();
    switch (a.typeId()) {
    case QMetaType::Double:
        if (bitsOf(a.toDouble()) != bitsOf(b.toDouble()))
            return ::testing::AssertionFailure() << qPrintable(at) << ": double bits differ";
        return ::testing::AssertionSuccess();
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return ::testing::AssertionFailure() << qPrintable(at) << ": list sizes differ";
        // The path grows with each level, so a failure names the exact spot, such as $.list[1] for
        // the second item under the key "list".
        for (qsizetype i = 0; i < la.size(); ++i)
            if (auto r = sameValue(la[i], lb[i], at + QStringLiteral("[%1]").arg(i)); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // QVariantMap keeps its keys sorted, so equal key lists mean the same set of keys, and
        // each lookup below finds a real entry.
        if (ma.keys() != mb.keys())
            return ::testing::AssertionFailure() << qPrintable(at) << ": map keys differ";
        for (auto it = ma.cbegin(); it != ma.cend(); ++it)
            if (auto r = sameValue(it.value(), mb.value(it.key()), at + QLatin1Char('.') + it.key()); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    default:
        break;
    }
    // This type's id is only assigned when the program runs, so it cannot be a case label in the
    // switch above.
    if (a.typeId() == qMetaTypeId<kit::Float32List>()) {
        const auto fa = a.value<kit::Float32List>(), fb = b.value<kit::Float32List>();
        if (fa.size() != fb.size())
            return ::testing::AssertionFailure() << qPrintable(at) << ": float32 sizes differ";
        for (qsizetype i = 0; i < fa.size(); ++i)
            if (bitsOf(fa[i]) != bitsOf(fb[i]))
                return ::testing::AssertionFailure() << qPrintable(at) << ": float32 bits differ at " << i;
        return ::testing::AssertionSuccess();
    }
    // Both sides have the same type by now, so == cannot convert between kinds here.
    if (a != b)
        return ::testing::AssertionFailure() << qPrintable(at) << ": values differ";
    return ::testing::AssertionSuccess();
}

struct RoundTrip {
    const char* name;
    QVariant value;
};

kit::Float32List floats(std::initializer_list<float> f)
{
    return kit::Float32List(f);
}

std::vector<RoundTrip> roundTrips()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double payloadNan;
    const quint64 payload = 0x7ff4000000000123ull;
    // The bits are copied in because arithmetic on a NaN may change its payload, and the payload
    // is what this case checks.
    std::memcpy(&payloadNan, &payload, sizeof payloadNan);

    // The byte array is given its length, as it holds a zero byte that would otherwise end it. The
    // entry with an empty key checks that such a key survives.
    QVariantMap nested { { QStringLiteral("list"), QVariantList { 1, 2.5, QStringLiteral("три"), QVariant() } },
        { QStringLiteral("map"), QVariantMap { { QStringLiteral("deep"), QVariantList { QVariantMap {} } } } },
        { QStringLiteral("floats"), QVariant::fromValue(floats({ 1.5f, -0.0f })) },
        { QStringLiteral("bytes"), QByteArray("\x00\xff", 2) }, { QString(), true } };
    QVariantList deep;
    QVariant inner = 7;
    // A hundred lists around one number must still decode, while the malformed-input test expects
    // 300 levels to be refused.
    for (int i = 0; i < 100; ++i)
        inner = QVariantList { inner };

    // The values sit where an encoding might change or lose something. 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, so a detour through double would return it as
    // 9007199254740992. Texts of 300 and 70000 characters need the wider size fields, and the same
    // 3 appears as int64 and as double to show that the type is kept.
    return {
        { "null", QVariant() },
        { "true", true },
        { "false", false },
        { "int zero", 0 },
        { "int max", std::numeric_limits<int>::max() },
        { "int min", std::numeric_limits<int>::min() },
        { "int64 small stays int64", qlonglong(3) },
        { "int64 max", std::numeric_limits<qlonglong>::max() },
        { "int64 min", std::numeric_limits<qlonglong>::min() },
        { "int64 beyond double precision", qlonglong(9007199254740993LL) },
        { "double whole", 3.0 },
        { "double fraction", 0.1 },
        { "double negative zero", -0.0 },
        { "double nan", nan },
        { "double nan with payload", payloadNan },
        { "double infinity", inf },
        { "double minus infinity", -inf },
        { "double denormal", std::numeric_limits<double>::denorm_min() },
        { "empty text", QString() },
        { "ascii text", QStringLiteral("hello") },
        { "utf-8 text", QStringLiteral("Привет, мир — ✓ 😀") },
        { "text with nul", QString::fromUtf8("a\0b", 3) },
        { "long text (two-byte size)", QString(300, QLatin1Char('x')) },
        { "very long text (four-byte size)", QString(70000, QLatin1Char('y')) },
        { "empty bytes", QByteArray() },
        { "bytes", QByteArray("\x00\x01\xfe\xff", 4) },
        { "empty float32 list", QVariant::fromValue(kit::Float32List()) },
        { "float32 list",
            QVariant::fromValue(floats({ 0.25f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min() })) },
        { "empty list", QVariantList() },
        { "mixed list", QVariantList { QVariant(), 1, qlonglong(1), 1.0, QStringLiteral("1") } },
        { "empty map", QVariantMap() },
        { "nested", nested },
        { "deep nesting", inner },
    };
}

} // namespace

TEST(Codec, EveryValueKindRoundTripsBitExact)
{
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        CodecError err;
        const auto bytes = StandardCodec::encode(c.value, &err);
        // Stops the test when encoding failed, since the next step dereferences the result.
        ASSERT_TRUE(bytes) << qPrintable(err.message);
        const auto back = StandardCodec::decode(*bytes, &err);
        ASSERT_TRUE(back) << qPrintable(err.message);
        EXPECT_TRUE(sameValue(c.value, *back));
        // And the copy encodes to the very same bytes.
        EXPECT_EQ(StandardCodec::encode(*back), bytes);
    }
}

TEST(Codec, ValuesRoundTripAfterEveryAlignmentOffset)
{
    // Doubles and float32 lists are padded on the wire; the padding depends on what came before.
    for (int prefix = 0; prefix < 9; ++prefix) {
        SCOPED_TRACE(prefix);
        // Each added character moves the double one byte further along, so prefixes 0 to 7 cover
        // the eight positions it can have relative to an 8-byte boundary, and 8 starts again. The
        // float list and the last double then follow at shifted positions too.
        const QVariantList value { QString(prefix, QLatin1Char('p')), -0.0, QVariant::fromValue(floats({ 1.0f, 2.0f })),
            std::numeric_limits<double>::quiet_NaN() };
        const auto bytes = StandardCodec::encode(value);
        ASSERT_TRUE(bytes);
        const auto back = StandardCodec::decode(*bytes);
        ASSERT_TRUE(back);
        EXPECT_TRUE(sameValue(value, *back));
    }
}

TEST(Codec, IntegersAndDoublesNeverTurnIntoEachOther)
{
    struct Case {
        QVariant in;
        int expectedType;
    };
    // Narrower kinds are widened to one the codec has: short to int, float to double. 4000000000
    // is above the int limit of 2147483647, so it becomes a 64-bit integer and not a double.
    const Case cases[] = {
        { 3, QMetaType::Int },
        { qlonglong(3), QMetaType::LongLong },
        { 3.0, QMetaType::Double },
        { QVariant::fromValue(uint(4000000000u)), QMetaType::LongLong }, // beyond int32: widened, still whole
        { QVariant::fromValue(short(-2)), QMetaType::Int },
        { QVariant::fromValue(2.5f), QMetaType::Double },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.typeName());
        const auto back = StandardCodec::decode(*StandardCodec::encode(c.in));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->typeId(), c.expectedType);
        EXPECT_EQ(back->toDouble(), c.in.toDouble());
    }
}

TEST(Codec, KindsItCannotCarryAreRefusedWithAReason)
{
    // The unsupported QPoint is tried bare, in a list and in a map, since one bad item must refuse
    // the whole value. The largest unsigned 64-bit number is refused as well, because it does not
    // fit a signed one.
    const QVariant cases[] = {
        QPoint(1, 2),
        QVariantList { 1, QPoint(1, 2) },
        QVariantMap { { QStringLiteral("k"), QPoint(1, 2) } },
        QVariant::fromValue(std::numeric_limits<qulonglong>::max()),
    };
    for (const QVariant& v : cases) {
        SCOPED_TRACE(v.typeName());
        CodecError err;
        EXPECT_FALSE(StandardCodec::encode(v, &err));
        EXPECT_FALSE(err.message.isEmpty());
    }
}

TEST(Codec, MalformedInputIsRefusedWithAReason)
{
    // Takes ints so that tags, small counts and values such as 0xff can be listed together. A
    // braced list of char would reject 0xff as narrowing where char is signed.
    auto b = [](std::initializer_list<int> bytes) {
        QByteArray out;
        for (int x : bytes)
            out.append(char(x));
        return out;
    };
    // 300 lists of one item each around a null. The bytes are well formed apart from their depth,
    // so only the depth limit can refuse them.
    QByteArray tooDeep;
    for (int i = 0; i < 300; ++i)
        tooDeep += b({ StandardCodec::List, 1 });
    tooDeep += b({ StandardCodec::Null });

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    // Each row breaks one rule. A claimed size larger than what is left counts as truncated: the
    // list says 200 items with a single byte following. The cut double has nine bytes after its
    // tag and is still short, because padding comes before its eight bytes. The map rows use keys
    // that are valid values but not text.
    const Case cases[] = {
        { "empty", QByteArray(), "truncated" },
        { "unknown tag", b({ 99 }), "unknown value tag" },
        { "int32 cut short", b({ StandardCodec::Int32, 1, 2 }), "truncated" },
        { "int64 cut short", b({ StandardCodec::Int64, 1, 2, 3, 4 }), "truncated" },
        { "double cut short", b({ StandardCodec::Float64, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), "truncated" },
        { "text longer than message", b({ StandardCodec::String, 10, 'a' }), "truncated" },
        { "two-byte size cut short", b({ StandardCodec::String, 254, 1 }), "truncated" },
        { "four-byte size claims 4 GiB", b({ StandardCodec::Bytes, 255, 0xff, 0xff, 0xff, 0xff }), "truncated" },
        { "list claims more items than bytes", b({ StandardCodec::List, 200, 0 }), "truncated" },
        { "map claims more entries than bytes", b({ StandardCodec::Map, 255, 0xff, 0xff, 0xff, 0x0f }), "truncated" },
        { "float32 list claims more than bytes", b({ StandardCodec::Float32s, 255, 0xff, 0xff, 0xff, 0x7f }),
            "truncated" },
        { "map with int key", b({ StandardCodec::Map, 1, StandardCodec::Int32, 1, 0, 0, 0, StandardCodec::Null }),
            "map key is not text" },
        { "map with null key", b({ StandardCodec::Map, 1, StandardCodec::Null, StandardCodec::True }),
            "map key is not text" },
        { "map with list key", b({ StandardCodec::Map, 1, StandardCodec::List, 0, StandardCodec::True }),
            "map key is not text" },
        { "trailing bytes", b({ StandardCodec::True, 0 }), "trailing bytes" },
        { "nested too deeply", tooDeep, "nested too deeply" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodecError err;
        EXPECT_FALSE(StandardCodec::decode(c.bytes, &err));
        // Matching the reason makes sure the intended check refused the input, and not another one
        // that happened to fail earlier.
        EXPECT_TRUE(err.message.contains(QLatin1String(c.reason))) << qPrintable(err.message);
    }
}

TEST(MethodCodec, CallsRoundTripAndMalformedCallsAreRefused)
{
    const MethodCall call { QStringLiteral("speak"),
        QVariantMap { { QStringLiteral("text"), QStringLiteral("Привет") }, { QStringLiteral("volume"), 0.5 } } };
    const auto bytes = MethodCodec::encodeCall(call);
    ASSERT_TRUE(bytes);
    const auto back = MethodCodec::decodeCall(*bytes);
    ASSERT_TRUE(back);
    // The method name and the arguments are compared separately, the arguments by bits and type,
    // so the 0.5 must come back as a double.
    EXPECT_EQ(back->method, call.method);
    EXPECT_TRUE(sameValue(back->arguments, call.arguments));

    CodecError err;
    EXPECT_FALSE(MethodCodec::decodeCall(*StandardCodec::encode(QVariantList { 1, 2 }), &err)); // no method name
    // Two well-formed values in a row, but the first is a number where the method name belongs.
    EXPECT_FALSE(MethodCodec::decodeCall(*StandardCodec::encode(1) + *StandardCodec::encode(QVariant()), &err));
    EXPECT_FALSE(err.message.isEmpty());
    // Dropping the last byte leaves a valid name with arguments that break off, which must be
    // refused and not read as a call with fewer arguments.
    EXPECT_FALSE(MethodCodec::decodeCall(bytes->left(bytes->size() - 1), &err));
    // Arguments the codec cannot carry make the whole call fail to encode, so the caller learns of
    // it before anything is sent.
    EXPECT_FALSE(MethodCodec::encodeCall({ QStringLiteral("m"), QPoint() }, &err));
}

TEST(MethodCodec, EachReplyIsExactlyOneOfValueErrorOrNotImplemented)
{
    struct Case {
        const char* name;
        MethodReply reply;
    };
    // Null and false are the successes most easily mistaken for no answer, and the error with only
    // a code shows that message and details may be left out.
    const Case cases[] = {
        { "null value", MethodReply::success() },
        { "false value", MethodReply::success(false) },
        { "map value", MethodReply::success(QVariantMap { { QStringLiteral("a"), qlonglong(1) } }) },
        { "error with everything",
            MethodReply::error(QStringLiteral("sovel_storage"), QStringLiteral("Local account storage is unavailable"),
                QVariantList { 1 }) },
        { "error with code only", MethodReply::error(QStringLiteral("speech_unavailable")) },
        { "not implemented", MethodReply::notImplemented() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MethodReply back = MethodCodec::decodeReply(MethodCodec::encodeReply(c.reply));
        EXPECT_EQ(back.kind, c.reply.kind);
        EXPECT_TRUE(sameValue(back.value, c.reply.value));
        EXPECT_EQ(back.code, c.reply.code);
        EXPECT_EQ(back.message, c.reply.message);
        // QString's == treats null and empty text as equal, so this separate check is what shows
        // that a missing message stays missing.
        EXPECT_EQ(back.message.isNull(), c.reply.message.isNull());
        EXPECT_TRUE(sameValue(back.details, c.reply.details));
    }
    // Not implemented is written as no bytes at all. A success with a null value must therefore
    // produce some bytes, or the caller could not tell the two apart.
    EXPECT_TRUE(MethodCodec::encodeReply(MethodReply::notImplemented()).isEmpty());
    EXPECT_FALSE(MethodCodec::encodeReply(MethodReply::success()).isEmpty());
}

TEST(MethodCodec, RepliesThatCannotBeCarriedOrReadBecomeErrors)
{
    // A handler answering with a value the codec refuses must not look like success or silence.
    const MethodReply unsendable = MethodCodec::decodeReply(MethodCodec::encodeReply(MethodReply::success(QPoint())));
    // encodeReply has no way to report a failure, so it writes an error reply in place of the
    // value it cannot carry.
    EXPECT_EQ(unsendable.kind, MethodReply::Error);
    EXPECT_EQ(unsendable.code, QStringLiteral("codec_error"));

    const MethodReply badDetails = MethodCodec::decodeReply(
        MethodCodec::encodeReply(MethodReply::error(QStringLiteral("x"), QStringLiteral("m"), QPoint())));
    EXPECT_EQ(badDetails.kind, MethodReply::Error);
    // When only the details cannot be carried, they alone are dropped. The handler's own code
    // survives instead of being replaced by codec_error, so the caller still learns what went
    // wrong.
    EXPECT_EQ(badDetails.code, QStringLiteral("x"));
    EXPECT_FALSE(badDetails.details.isValid());

    // The lengths are given because some of these inputs contain zero bytes. Empty input is left
    // out on purpose of the rule above: it is a valid reply that means not implemented.
    for (const QByteArray& garbage : { QByteArray("\x07", 1), QByteArray("\x00\x63", 2), QByteArray("\x00\x01\x00", 3),
             QByteArray("\x01\x07\x01", 3) }) {
        const MethodReply r = MethodCodec::decodeReply(garbage);
        EXPECT_EQ(r.kind, MethodReply::Error) << garbage.toHex().constData();
        EXPECT_EQ(r.code, QStringLiteral("codec_error"));
    }
}
