#include "features/journal/week.h"

#include "base/json.h"
#include "date_format.h"

namespace {

// A date or the date of a date-time, as written.
QDate dateOf(const QJsonValue& value)
{
    const QString text = str(value).trimmed();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return date;
    QString iso = text;
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return at.isValid() ? at.date() : QDate();
}

} // namespace

QString weekRange(const QJsonObject& record)
{
    const QDate from = dateOf(record.value(u"from"));
    const QDate to = dateOf(record.value(u"to"));
    if (!from.isValid() || !to.isValid())
        return {};
    const QString end = formatDate(to, QStringLiteral("d MMMM"));
    // Only the month number is compared, as the week card does.
    if (from.month() == to.month())
        return QString::number(from.day()) + u'–' + end;
    return formatDate(from, QStringLiteral("d MMMM")) + QStringLiteral(" – ") + end;
}
