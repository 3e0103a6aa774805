#pragma once
// One alarm as the server, the host and the screens keep it.
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <set>
#include <stdexcept>

// A JSON alarm that breaks the reading rules.
class AlarmFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AlarmItem {
    qint64 id = 0;
    int hour = 0;
    int minute = 0;
    std::set<int> days; // 0 = Monday … 6 = Sunday
    bool enabled = true;
    std::optional<QString> skip; // "yyyy-MM-dd"
    std::optional<QString> date; // "yyyy-MM-dd"
    std::optional<QString> timezone;
    std::optional<QString> at;
    std::optional<QString> text; // trimmed, never blank
    bool textOnly = false;

    // Fails with AlarmFormatError when "id", "hour" or "minute" is not a whole number; any other key of
    // the wrong type reads as missing (a day that is not a whole number is left out).
    static AlarmItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // "HH:mm".
    QString time() const;

    // The JSON text of a list, every object's keys in the record's own order, so that two texts of
    // equal lists are equal and the host reads the keys as written.
    static QString listJson(const QList<AlarmItem>& items);
    // An array of objects, each read with fromJson; anything else fails.
    static QList<AlarmItem> listFromJson(const QString& text);

    bool operator==(const AlarmItem&) const = default;
};
