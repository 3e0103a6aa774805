/*
 * Reads and writes alarms as JSON text. Reading goes from listFromJson through fromJson, which is
 * strict about the id and the time and lenient about the other fields. Writing goes from listJson
 * through toJson, which decides which keys are present, and then lays them out by hand in a fixed
 * order. A new field therefore has to be added to fromJson, toJson and kOrder alike, or it is lost
 * on the way.
 */
#include "alarm_item.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QStringList>

#include <cmath>
#include <limits>

namespace {

// Accepts 7 and 7.0 but not 7.5, a text or a missing key. The limit also keeps the cast inside the
// range of qint64, outside which converting a double is undefined.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Beyond 2^53 a double no longer holds every whole number exactly.
    constexpr double kLimit = 9007199254740992.0;
    if (std::trunc(number) != number || std::fabs(number) > kLimit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

qint64 required(const QJsonObject& json, const char* key)
{
    const auto value = wholeNumber(json.value(QLatin1String(key)));
    // The key goes into the message, so a failed list shows which field broke the reading.
    if (!value)
        throw AlarmFormatError(std::string("alarm \"") + key + "\" is not a whole number");
    return *value;
}

// A text key; missing, null or anything but text reads as no text.
std::optional<QString> optionalText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// One JSON value in compact form.
QString encode(const QJsonValue& value)
{
    // QJsonDocument holds only an array or an object, so the value is wrapped in an array of one
    // and the brackets are cut off again: the text hi becomes ["hi"] and then "hi", with quotes
    // and escapes intact.
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

AlarmItem AlarmItem::fromJson(const QJsonObject& json)
{
    AlarmItem item;
    item.id = required(json, "id");
    item.hour = static_cast<int>(required(json, "hour"));
    item.minute = static_cast<int>(required(json, "minute"));

    // Only the identity and the time are required; a key of the wrong type reads as missing, so one
    // odd field never costs the whole list.
    for (const QJsonValue& day : json.value(QLatin1String("days")).toArray())
        if (const auto number = wholeNumber(day))
            item.days.insert(static_cast<int>(*number));

    // Absent or of another type leaves the default, true, so a bad field does not switch an alarm
    // off.
    const QJsonValue enabled = json.value(QLatin1String("enabled"));
    if (enabled.isBool())
        item.enabled = enabled.toBool();

    item.skip = optionalText(json, "skip");
    item.date = optionalText(json, "date");
    item.timezone = optionalText(json, "timezone");
    item.at = optionalText(json, "at");
    if (const auto text = optionalText(json, "text")) {
        // Text made only of spaces stays unset, so whoever tests for a text does not meet a blank
        // one.
        const QString trimmed = text->trimmed();
        if (!trimmed.isEmpty())
            item.text = trimmed;
    }
    // Only a JSON true sets the flag; 1 or "true" does not.
    item.textOnly = json.value(QLatin1String("text_only")) == QJsonValue(true);
    return item;
}

QJsonObject AlarmItem::toJson() const
{
    QJsonArray dayList;
    // The set is sorted and free of duplicates, so days read as [4,0,4] are written as [0,4].
    for (int day : days)
        dayList.append(day);
    QJsonObject json {
        { QStringLiteral("id"), id },
        { QStringLiteral("hour"), hour },
        { QStringLiteral("minute"), minute },
        { QStringLiteral("days"), dayList },
        { QStringLiteral("enabled"), enabled },
    };
    // Pairs each key with the address of its member; an unset one is left out of the object, not
    // written as null.
    const std::pair<const char*, const std::optional<QString>*> texts[] = {
        { "skip", &skip },
        { "date", &date },
        { "timezone", &timezone },
        { "at", &at },
        { "text", &text },
    };
    for (const auto& [key, value] : texts)
        if (*value)
            json.insert(QLatin1String(key), **value);
    // Without a text the flag is not written, so it reads back as false.
    if (text && textOnly)
        json.insert(QStringLiteral("text_only"), true);
    return json;
}

QString AlarmItem::time() const
{
    // Hour 7 and minute 5 give "07:05".
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

QString AlarmItem::listJson(const QList<AlarmItem>& items)
{
    // QJsonObject sorts its keys; the record's order is written by hand.
    static const char* const kOrder[]
        = { "id", "hour", "minute", "days", "enabled", "skip", "date", "timezone", "at", "text", "text_only" };
    QStringList objects;
    for (const AlarmItem& item : items) {
        const QJsonObject json = item.toJson();
        QStringList fields;
        for (const char* key : kOrder) {
            // A key that toJson left out comes back undefined and is skipped, so its place in the
            // order closes up.
            const QJsonValue value = json.value(QLatin1String(key));
            if (!value.isUndefined())
                fields.append(encode(QString::fromLatin1(key)) + QLatin1Char(':') + encode(value));
        }
        objects.append(QLatin1Char('{') + fields.join(QLatin1Char(',')) + QLatin1Char('}'));
    }
    return QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']');
}

QList<AlarmItem> AlarmItem::listFromJson(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Empty text is a parse error as well; no alarms must be written as "[]".
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw AlarmFormatError("the alarm list is not a JSON array");
    QList<AlarmItem> items;
    for (const QJsonValue& element : document.array()) {
        // One bad element fails the whole list, as does an error from fromJson; a partial list is
        // not returned.
        if (!element.isObject())
            throw AlarmFormatError("an alarm is not a JSON object");
        items.append(fromJson(element.toObject()));
    }
    return items;
}
