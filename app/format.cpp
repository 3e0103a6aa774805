/*
 * Turns minutes and amounts into display text; the optional and JSON money overloads lead to the
 * double one, which does the rounding and grouping.
 */
#include "format.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>

#include <cmath>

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
    // NaN and infinity stop here, before the digit loop could group the letters of "inf".
    if (!std::isfinite(amount))
        return QStringLiteral("—");
    double rounded = std::round(amount); // half-way away from zero
    if (rounded == 0)
        rounded = 0; // no "-0"
    const bool negative = rounded < 0;
    const QString digits = QString::number(std::abs(rounded), 'f', 0);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 4);
    // A separator goes in wherever a multiple of three digits remains: 1234567 has 6 left at i = 1
    // and 3 at i = 4.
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
    return fmtMoney(numberOf(amount));
}
