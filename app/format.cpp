#include "format.h"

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

QString fmtMinutes(qint64 minutes)
{
    const auto texts = t();
    if (minutes < 60)
        return texts->widgetsMin(minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    return rest != 0 ? texts->widgetsHoursMin(hours, rest) : texts->widgetsHours(hours);
}

QString fmtMoney(double amount)
{
    if (!std::isfinite(amount))
        return QStringLiteral("—");
    double rounded = std::round(amount); // half-way away from zero
    if (rounded == 0)
        rounded = 0; // no "-0"
    const bool negative = rounded < 0;
    const QString digits = QString::number(std::abs(rounded), 'f', 0);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 4);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u' ';
        grouped += digits[i];
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + QStringLiteral(" ₽");
}

QString fmtMoney(std::optional<double> amount)
{
    return amount ? fmtMoney(*amount) : QStringLiteral("—");
}

QString fmtMoney(const QJsonValue& amount)
{
    return amount.isDouble() ? fmtMoney(amount.toDouble()) : QStringLiteral("—");
}
