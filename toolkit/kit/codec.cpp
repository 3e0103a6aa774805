/*
 * Turns QVariant trees into tagged little-endian bytes and back. Writer and Reader mirror each
 * other: a value is one tag byte followed by its payload, and lists and maps recurse through
 * value(). Writer appends to a growing buffer, Reader moves a position over the caller's bytes,
 * and a failure leaves its reason in error. Padding is counted from the start of the buffer, so a
 * message must be read from the same start it was written from. MethodCodec puts several values in
 * one buffer: name and arguments for a call, a kind byte and then the result or three error values
 * for a reply.
 */
#include "kit/codec.h"

#include <QtCore/QDataStream>
#include <QtCore/QtEndian>
#include <cstring>

namespace kit {
namespace {

// Writer and Reader share this limit on recursion, so nesting that one accepts the other accepts
// too. The outermost value has depth 0, so a value inside 256 nested lists still passes and one
// level more is refused.
constexpr int kMaxDepth = 256;

class Writer {
public:
    QByteArray out;
    QString error;

    void byte(quint8 b) { out.append(char(b)); }
    // Counts up to 253 take one byte; 254 and 255 are markers for a 16-bit or 32-bit count that
    // follows. For example 300 is written as 254, 44, 1, and 254 itself as 254, 254, 0.
    void size(quint32 n)
    {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(quint16(n));
        } else {
            byte(255);
            raw(n);
        }
    }
    template <typename T> void raw(T v)
    {
        T le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), sizeof(T));
    }
    // Pads to a multiple of n from the start of the message. A lone double has its tag at offset
    // 0, seven zero bytes, then its bits at offset 8; behind a reply's kind byte only six zeros
    // are needed.
    void align(int n)
    {
        while (out.size() % n)
            byte(0);
    }
    void bytes(const QByteArray& b)
    {
        size(quint32(b.size()));
        out.append(b);
    }

    // On false, out may already hold part of the value, so the caller must drop the whole buffer.
    bool value(const QVariant& v, int depth)
    {
        if (depth > kMaxDepth) {
            error = QStringLiteral("value nested too deeply");
            return false;
        }
        // && binds tighter than ||, so an invalid variant or a nullptr value becomes Null, while a
        // null QString goes on to the switch and is written as empty text.
        if (!v.isValid() || v.isNull() && v.typeId() == QMetaType::Nullptr) {
            byte(StandardCodec::Null);
            return true;
        }
        switch (v.typeId()) {
        case QMetaType::Nullptr:
            byte(StandardCodec::Null);
            return true;
        case QMetaType::Bool:
            byte(v.toBool() ? StandardCodec::True : StandardCodec::False);
            return true;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            // Narrower integers are widened here and come back from the Reader as int, so their
            // original type is not kept.
            byte(StandardCodec::Int32);
            raw(qint32(v.toInt()));
            return true;
        case QMetaType::UInt: {
            const quint32 u = v.toUInt();
            // 2147483647 still fits Int32, but 2147483648 would turn negative there and so moves
            // to Int64. The decoded type therefore depends on the number.
            if (u <= quint32(INT32_MAX)) {
                byte(StandardCodec::Int32);
                raw(qint32(u));
            } else {
                byte(StandardCodec::Int64);
                raw(qint64(u));
            }
            return true;
        }
        case QMetaType::LongLong:
        case QMetaType::Long:
            // Small numbers are not narrowed: a qlonglong 5 stays Int64 and is decoded as
            // qlonglong, not int.
            byte(StandardCodec::Int64);
            raw(qint64(v.toLongLong()));
            return true;
        case QMetaType::ULongLong:
        case QMetaType::ULong: {
            const quint64 u = v.toULongLong();
            // The wire has no unsigned tag, so a number above INT64_MAX is refused rather than
            // wrapped to a negative one.
            if (u > quint64(INT64_MAX)) {
                error = QStringLiteral("unsigned integer out of range");
                return false;
            }
            byte(StandardCodec::Int64);
            raw(qint64(u));
            return true;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            byte(StandardCodec::Float64);
            // The padding sits between tag and bits, because the Reader must see the tag before it
            // knows that there is padding to skip.
            align(8);
            double d = v.toDouble();
            quint64 bits;
            std::memcpy(&bits, &d, 8);
            raw(bits);
            return true;
        }
        case QMetaType::QString:
            byte(StandardCodec::String);
            bytes(v.toString().toUtf8());
            return true;
        case QMetaType::QByteArray:
            byte(StandardCodec::Bytes);
            bytes(v.toByteArray());
            return true;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            // A QStringList is sent as a plain list of text values and so is decoded as a
            // QVariantList.
            const QVariantList list = v.toList();
            byte(StandardCodec::List);
            size(quint32(list.size()));
            for (const QVariant& item : list)
                if (!value(item, depth + 1))
                    return false;
            return true;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            byte(StandardCodec::Map);
            size(quint32(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                byte(StandardCodec::String);
                bytes(it.key().toUtf8());
                if (!value(it.value(), depth + 1))
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantHash: {
            const QVariantHash map = v.toHash();
            // Shares the Map tag, so a hash is decoded as a QVariantMap. QHash has no defined
            // iteration order, so equal hashes may produce different bytes.
            byte(StandardCodec::Map);
            size(quint32(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                byte(StandardCodec::String);
                bytes(it.key().toUtf8());
                if (!value(it.value(), depth + 1))
                    return false;
            }
            return true;
        }
        default:
            break;
        }
        // The id of this type is registered at run time, so it cannot be a case label in the
        // switch above.
        if (v.typeId() == qMetaTypeId<Float32List>()) {
            const Float32List floats = v.value<Float32List>();
            byte(StandardCodec::Float32s);
            size(quint32(floats.size()));
            // Aligned after the count, whose own length varies. In a top-level array of three
            // floats, tag and count fill two bytes, two zeros follow, and the floats start at
            // offset 4.
            align(4);
            for (float f : floats) {
                quint32 bits;
                std::memcpy(&bits, &f, 4);
                raw(bits);
            }
            return true;
        }
        error = QStringLiteral("unsupported value type %1").arg(QString::fromLatin1(v.typeName()));
        return false;
    }
};

class Reader {
public:
    explicit Reader(const QByteArray& b)
        : in(b)
    {
    }
    // Only a reference is held, so the byte array must outlive the Reader.
    const QByteArray& in;
    qsizetype pos = 0;
    QString error;

    // Keeps the first reason given and returns false, so a failing step can end with a single
    // return.
    bool fail(const QString& why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }
    bool byte(quint8& b)
    {
        if (pos >= in.size())
            return fail(QStringLiteral("message truncated"));
        b = quint8(in[pos++]);
        return true;
    }
    template <typename T> bool raw(T& v)
    {
        // pos never passes the end, so the difference cannot be negative, and comparing what is
        // left avoids an overflow in pos + sizeof(T).
        if (in.size() - pos < qsizetype(sizeof(T)))
            return fail(QStringLiteral("message truncated"));
        T le;
        std::memcpy(&le, in.constData() + pos, sizeof(T));
        v = qFromLittleEndian(le);
        pos += sizeof(T);
        return true;
    }
    bool size(quint32& n)
    {
        quint8 b;
        if (!byte(b))
            return false;
        if (b < 254) {
            n = b;
            return true;
        }
        if (b == 254) {
            quint16 s;
            if (!raw(s))
                return false;
            n = s;
            return true;
        }
        return raw(n);
    }
    bool align(int n)
    {
        // An aligned position passes even at the very end of the input. Skipped bytes are not
        // compared with zero.
        while (pos % n) {
            if (pos >= in.size())
                return fail(QStringLiteral("message truncated"));
            ++pos;
        }
        return true;
    }
    bool bytes(QByteArray& out)
    {
        quint32 n;
        if (!size(n))
            return false;
        // Needed before mid(), which would quietly return a shorter array when too few bytes are
        // left.
        if (in.size() - pos < qsizetype(n))
            return fail(QStringLiteral("message truncated"));
        out = in.mid(pos, n);
        pos += n;
        return true;
    }

    bool value(QVariant& out, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("value nested too deeply"));
        quint8 tag;
        if (!byte(tag))
            return false;
        switch (tag) {
        case StandardCodec::Null:
            out = QVariant();
            return true;
        case StandardCodec::True:
            out = true;
            return true;
        case StandardCodec::False:
            out = false;
            return true;
        case StandardCodec::Int32: {
            qint32 i;
            if (!raw(i))
                return false;
            out = int(i);
            return true;
        }
        case StandardCodec::Int64: {
            qint64 i;
            if (!raw(i))
                return false;
            out = qlonglong(i);
            return true;
        }
        case StandardCodec::Float64: {
            quint64 bits;
            if (!align(8) || !raw(bits))
                return false;
            double d;
            std::memcpy(&d, &bits, 8);
            out = d;
            return true;
        }
        case StandardCodec::String: {
            QByteArray b;
            if (!bytes(b))
                return false;
            out = QString::fromUtf8(b);
            return true;
        }
        case StandardCodec::Bytes: {
            QByteArray b;
            if (!bytes(b))
                return false;
            out = b;
            return true;
        }
        case StandardCodec::Float32s: {
            quint32 n;
            if (!size(n) || !align(4))
                return false;
            // Tested before reserve(), so a large count in a short message does not cause a large
            // allocation. With 10 bytes left there is room for 10 / 4 = 2 floats, and a count of 3
            // is refused. It also ensures that the unchecked raw() calls in the loop succeed.
            if ((in.size() - pos) / 4 < qsizetype(n))
                return fail(QStringLiteral("message truncated"));
            Float32List floats;
            floats.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                quint32 bits;
                raw(bits);
                float f;
                std::memcpy(&f, &bits, 4);
                floats.append(f);
            }
            out = QVariant::fromValue(floats);
            return true;
        }
        case StandardCodec::List: {
            quint32 n;
            if (!size(n))
                return false;
            // Each item needs at least its tag byte, so a count above the remaining bytes cannot
            // be met and is refused before memory is reserved.
            if (qsizetype(n) > in.size() - pos)
                return fail(QStringLiteral("message truncated"));
            QVariantList list;
            list.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                QVariant item;
                if (!value(item, depth + 1))
                    return false;
                list.append(item);
            }
            out = list;
            return true;
        }
        case StandardCodec::Map: {
            quint32 n;
            if (!size(n))
                return false;
            // A coarse early refusal, since an entry takes more than one byte; entries that run
            // out later fail in their own reads.
            if (qsizetype(n) > in.size() - pos)
                return fail(QStringLiteral("message truncated"));
            QVariantMap map;
            for (quint32 i = 0; i < n; ++i) {
                QVariant key;
                if (!value(key, depth + 1))
                    return false;
                // The key was read as a complete value with its own tag, so any kind could have
                // arrived here.
                if (key.typeId() != QMetaType::QString)
                    return fail(QStringLiteral("map key is not text"));
                QVariant item;
                if (!value(item, depth + 1))
                    return false;
                // When a key occurs twice, the later entry replaces the earlier one.
                map.insert(key.toString(), item);
            }
            out = map;
            return true;
        }
        default:
            // The tag numbers have gaps, so 5 and 9 to 11 end here as well as everything above 14.
            return fail(QStringLiteral("unknown value tag %1").arg(tag));
        }
    }
};

} // namespace

std::optional<QByteArray> StandardCodec::encode(const QVariant& value, CodecError* error)
{
    Writer w;
    if (!w.value(value, 0)) {
        if (error)
            error->message = w.error;
        return std::nullopt;
    }
    return w.out;
}

std::optional<QVariant> StandardCodec::decode(const QByteArray& bytes, CodecError* error)
{
    Reader r(bytes);
    QVariant v;
    if (!r.value(v, 0)) {
        if (error)
            error->message = r.error;
        return std::nullopt;
    }
    // One complete value must use up the input. The bytes 1, 0 decode as true with pos at 1, but
    // the size is 2, so they are refused.
    if (r.pos != bytes.size()) {
        if (error)
            error->message = QStringLiteral("trailing bytes after value");
        return std::nullopt;
    }
    return v;
}

std::optional<QByteArray> MethodCodec::encodeCall(const MethodCall& call, CodecError* error)
{
    Writer w;
    // The result is not checked because text at depth 0 cannot fail. The arguments follow in the
    // same buffer, so their padding depends on the length of the name.
    w.value(call.method, 0);
    if (!w.value(call.arguments, 0)) {
        if (error)
            error->message = w.error;
        return std::nullopt;
    }
    return w.out;
}

std::optional<MethodCall> MethodCodec::decodeCall(const QByteArray& bytes, CodecError* error)
{
    Reader r(bytes);
    QVariant method, args;
    // The name must be read first, since the arguments start wherever it ended.
    if (!r.value(method, 0) || !r.value(args, 0)) {
        if (error)
            error->message = r.error;
        return std::nullopt;
    }
    if (method.typeId() != QMetaType::QString || r.pos != bytes.size()) {
        if (error)
            error->message = QStringLiteral("malformed method call");
        return std::nullopt;
    }
    return MethodCall { method.toString(), args };
}

QByteArray MethodCodec::encodeReply(const MethodReply& reply)
{
    Writer w;
    switch (reply.kind) {
    case MethodReply::NotImplemented:
        // Cannot be confused with the other kinds, which write at least their kind byte.
        return {};
    case MethodReply::Success:
        w.byte(0);
        if (!w.value(reply.value, 0)) {
            // A handler that answers with a value the codec cannot carry gets an error, not silence.
            Writer e;
            // Starts in a fresh Writer because w already holds the success byte and perhaps part
            // of the value.
            e.byte(1);
            e.value(QStringLiteral("codec_error"), 0);
            e.value(w.error, 0);
            e.value(QVariant(), 0);
            return e.out;
        }
        return w.out;
    case MethodReply::Error:
        w.byte(1);
        w.value(reply.code, 0);
        // A null message is sent as Null, because value() would write a null QString as empty
        // text.
        w.value(reply.message.isNull() ? QVariant() : QVariant(reply.message), 0);
        // Details that cannot be encoded are replaced by null, so the code and message still reach
        // the caller.
        if (!w.value(reply.details, 0)) {
            Writer e;
            e.byte(1);
            e.value(reply.code, 0);
            e.value(reply.message, 0);
            e.value(QVariant(), 0);
            return e.out;
        }
        return w.out;
    }
    return {};
}

MethodReply MethodCodec::decodeReply(const QByteArray& bytes)
{
    // Besides recognising the empty reply, this ensures that the read of the kind byte below
    // succeeds and kind is set.
    if (bytes.isEmpty())
        return MethodReply::notImplemented();
    Reader r(bytes);
    quint8 kind;
    r.byte(kind);
    if (kind == 0) {
        QVariant v;
        if (r.value(v, 0) && r.pos == bytes.size())
            return MethodReply::success(v.typeId() == QMetaType::Nullptr ? QVariant() : v);
    } else if (kind == 1) {
        QVariant code, message, details;
        // A message that is not text does not spoil the reply; it becomes an empty string.
        if (r.value(code, 0) && r.value(message, 0) && r.value(details, 0) && r.pos == bytes.size())
            return MethodReply::error(code.toString(),
                message.typeId() == QMetaType::QString ? message.toString() : QString(),
                details.typeId() == QMetaType::Nullptr ? QVariant() : details);
    }
    // Reached for an unknown kind, a value that cannot be read or leftover bytes, so the caller
    // gets an error reply in each case.
    return MethodReply::error(QStringLiteral("codec_error"), QStringLiteral("malformed reply"));
}

} // namespace kit
