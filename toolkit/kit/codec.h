#pragma once
// The value codec of the named channels. A value is a QVariant holding one of:
// null (invalid QVariant or nullptr), bool, int (32 bit), qlonglong (64 bit), double,
// QString, QByteArray, QList<float> (float32 array), QVariantList, QVariantMap.
// Values cross the channel as bytes, so each side owns a copy.
#include "kit/export.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <optional>

namespace kit {

using Float32List = QList<float>;

struct KIT_EXPORT CodecError {
    QString message;
};

class KIT_EXPORT StandardCodec {
public:
    // Refuses values of a kind the codec does not carry.
    static std::optional<QByteArray> encode(const QVariant& value, CodecError* error = nullptr);
    static std::optional<QVariant> decode(const QByteArray& bytes, CodecError* error = nullptr);

    // Raw wire tags, public so tests can craft malformed messages.
    enum Tag : quint8 {
        Null = 0,
        True = 1,
        False = 2,
        Int32 = 3,
        Int64 = 4,
        Float64 = 6,
        String = 7,
        Bytes = 8,
        Float32s = 14,
        List = 12,
        Map = 13,
    };
};

// One method call and the three possible replies.
struct KIT_EXPORT MethodCall {
    QString method;
    QVariant arguments;
};

struct KIT_EXPORT MethodReply {
    enum Kind { Success, Error, NotImplemented };
    Kind kind = NotImplemented;
    QVariant value;
    QString code;
    QString message;
    QVariant details;

    bool ok() const { return kind == Success; }
    bool isNotImplemented() const { return kind == NotImplemented; }
    static MethodReply success(const QVariant& v = {}) { return { Success, v, {}, {}, {} }; }
    static MethodReply error(const QString& code, const QString& message = {}, const QVariant& details = {})
    {
        return { Error, {}, code, message, details };
    }
    static MethodReply notImplemented() { return {}; }
};

class KIT_EXPORT MethodCodec {
public:
    static std::optional<QByteArray> encodeCall(const MethodCall& call, CodecError* error = nullptr);
    static std::optional<MethodCall> decodeCall(const QByteArray& bytes, CodecError* error = nullptr);
    // Not-implemented is the empty message.
    static QByteArray encodeReply(const MethodReply& reply);
    static MethodReply decodeReply(const QByteArray& bytes);
};

} // namespace kit

Q_DECLARE_METATYPE(kit::Float32List)
