/*
 * Turns JSON values and variants into display text, and reads maps and numbers out of JSON without
 * failing on the wrong type. Both JsonText overloads share realText for fractions, and variants
 * holding lists or maps are converted and passed to the JSON overload. The number readers build on
 * each other: integerOf starts from what numberOf accepts.
 */
#include "base/json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>

#include <cmath>

namespace {

// Whole numbers plainly; a real keeps its fraction, so 5.0 reads "5.0".
QString realText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN")
                                 : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    // 1500.0 reads "1500.0" rather than in exponent form; from 1e21 on, the shortest form below is
    // used, giving "1e+21".
    if (value == std::trunc(value) && std::abs(value) < 1e21)
        return QString::number(value, 'f', 0) + QStringLiteral(".0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString JsonText::operator()(const QJsonValue& value) const
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Qt keeps whole JSON numbers as integers and cannot tell 5 from 5.0 once parsed.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return realText(value.toDouble());
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

QString JsonText::operator()(const QVariant& value) const
{
    // Checked first, so a null variant of any type reads as an empty text.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return realText(value.toDouble());
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        return (*this)(QJsonValue::fromVariant(value));
    default:
        return value.toString();
    }
}

QList<QJsonObject> mapsOf(const QJsonValue& value)
{
    QList<QJsonObject> maps;
    if (!value.isArray())
        return maps;
    const QJsonArray items = value.toArray();
    // Items that are not objects are skipped, so [1, {"a": 2}, null] gives one map and positions
    // in the result may differ from those in the array.
    for (const QJsonValue& item : items) {
        if (item.isObject())
            maps.append(item.toObject());
    }
    return maps;
}

QJsonObject asMap(const QJsonValue& value)
{
    return value.toObject(); // an empty object for anything else
}

std::optional<double> numberOf(const QJsonValue& value)
{
    // isDouble() also holds for whole numbers; a number inside a string, such as "5", gives none.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // NaN fails the comparison too.
    if (!(std::abs(d) <= kMaxJsonMagnitude))
        return std::nullopt;
    return d;
}

std::optional<qint64> integerOf(const QJsonValue& value, Fraction fraction)
{
    const std::optional<double> d = numberOf(value);
    if (!d)
        return std::nullopt;
    // Cuts toward zero: 2.7 becomes 2 and -2.7 becomes -2. With Fraction::Missing both give none,
    // while 3.0 gives 3 either way.
    const double whole = std::trunc(*d);
    if (whole != *d && fraction == Fraction::Missing)
        return std::nullopt;
    // Relies on the bound in numberOf: casting a double outside the range of qint64 is undefined,
    // so kMaxJsonMagnitude has to stay below 2^63.
    return qint64(whole);
}
