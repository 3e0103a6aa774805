/*
 * Parses a JSON date text into a date-time that keeps the clock reading and drops the zone.
 */
#include "base/written_time.h"

std::optional<QDateTime> parsedAsWritten(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    if (text.size() > 10 && text[10] == u' ')
        text[10] = u'T';
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        return QDateTime(date, QTime(0, 0));
    }
    // "2024-05-01T10:00:00+02:00" becomes 08:00, then is rebuilt below as a local time with those
    // same digits.
    if (parsed.timeSpec() != Qt::LocalTime)
        parsed = parsed.toUTC();
    return QDateTime(parsed.date(), parsed.time());
}
