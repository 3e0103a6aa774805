/*
 * Interprets the JSON of the week decision: its dates, the title of the choice and whether the
 * user still has to be asked. weekNeedsAnswer() stands on the other rules: weekIsOver() and
 * chosenTitle() judge the current week, weekAsksHow() the latest past one. The comparisons are
 * made in whole days against weekToday(). WeekAnswered keeps the last reply in memory and passes
 * it to whoever is connected.
 */
#include "screens/week.h"

#include "base/json.h"
#include "features/journal/time_weeks.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

#include <algorithm>

QDate weekToday()
{
    return TimeWeeks::today();
}

QDate weekDate(const QJsonValue& value)
{
    const QString text = str(value).trimmed();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return date;
    QString iso = text;
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!at.isValid())
        return {};
    // A moment with a zone is seen on the device's own calendar.
    return at.timeSpec() == Qt::LocalTime ? at.date() : at.toLocalTime().date();
}

std::optional<QString> chosenTitle(const QJsonObject& decision)
{
    const QJsonValue chosen = decision.value(u"chosen");
    if (chosen.isUndefined() || chosen.isNull())
        return std::nullopt;
    const QString choice = str(chosen);
    if (choice == u"skip")
        return std::nullopt;
    if (choice == u"custom") {
        const QJsonValue custom = decision.value(u"custom");
        return custom.isString() ? std::optional<QString>(custom.toString()) : std::nullopt;
    }
    // Read in place: a week may offer thousands of options.
    const QJsonArray options = decision.value(u"options").toArray();
    for (const QJsonValueConstRef each : options) {
        if (!each.isObject())
            continue;
        const QJsonObject option = each.toObject();
        if (str(option.value(u"id")) != choice)
            continue;
        const QJsonValue title = option.value(u"title");
        // The first option with the chosen id decides; when its title is not a string, the search
        // ends without a title.
        return title.isString() ? std::optional<QString>(title.toString()) : std::nullopt;
    }
    return std::nullopt;
}

bool weekIsOver(const QJsonObject& decision)
{
    const QDate to = weekDate(decision.value(u"to"));
    return to.isValid() && to < weekToday();
}

bool weekAsksHow(const QJsonObject& lastWeek)
{
    if (lastWeek.isEmpty() || !chosenTitle(lastWeek))
        return false;
    if (!str(lastWeek.value(u"reflection")).isEmpty())
        return false;
    // "To" plus 48 hours, counted in calendar days so a clock change moves nothing.
    const QDate to = weekDate(lastWeek.value(u"to"));
    // With a last day of 12 May this holds up to 14 May and fails on the 15th; only the upper end
    // is tested.
    return to.isValid() && weekToday() <= to.addDays(2);
}

bool weekNeedsAnswer(const QJsonObject& overview)
{
    const QJsonObject current = asMap(overview.value(u"current"));
    if (current.isEmpty() || weekIsOver(current))
        return false;
    const QJsonValue chosen = current.value(u"chosen");
    if (chosen.isUndefined() || chosen.isNull())
        return true;
    // A skip is a full answer although it has no title. Any other choice needs a title that is not
    // empty, so a week whose chosen option is gone is asked about again.
    if (str(chosen) != u"skip") {
        const std::optional<QString> title = chosenTitle(current);
        if (!title || title->isEmpty())
            return true;
    }
    // Only the latest week counts; the rest of the history is not copied.
    const QJsonArray history = overview.value(u"history").toArray();
    // The history is read as newest first. Entries that are not objects are passed over, and a
    // history without any object gives false.
    const auto latest = std::find_if(history.begin(), history.end(), [](const QJsonValue& v) { return v.isObject(); });
    return latest != history.end() && weekAsksHow((*latest).toObject());
}

WeekAnswered& WeekAnswered::instance()
{
    static WeekAnswered notifier;
    return notifier;
}

void WeekAnswered::set(const QJsonObject& week)
{
    // Stored before the signal, so that a slot which reads value() already finds the new week.
    m_value = week;
    Q_EMIT changed(week);
}
