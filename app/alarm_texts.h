#pragma once
// What the alarm says: the server's morning phrase of the day and its nudge, the last reply kept on
// disk for a morning without network, an offline asset, and texts built on the device as the last
// resort. A malformed entry anywhere counts as missing, so the alarm always has something to say.
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// One spoken line and, when the server gives them, the phoneme ids a downloaded voice renders.
struct Line {
    QString text;
    std::optional<QList<QList<qint64>>> phonemes;

    // A map with a text "text"; none for anything else, and for "phonemes" that are not lists of
    // whole numbers.
    static std::optional<Line> from(const QJsonValue& value);
    bool operator==(const Line&) const = default;
};

class AlarmTexts {
public:
    // The device's local date, "yyyy-MM-dd"; the calendar's display zone plays no part.
    static QString today();
    // GET "/api/alarm" (15 s unless told), kept in "alarm_cache.json"; the client's failures go on.
    static QCoro::Task<QJsonObject> fetch(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // The kept reply; none when missing or not a JSON object.
    static std::optional<QJsonObject> cached();
    // The asset with "fallback" and "nudge" lines by language; fails when it cannot be read.
    static QJsonObject offline();
    // Today's phrase, else the server's fallback, else the asset's, else the localised text.
    static Line phrase(const std::optional<QJsonObject>& reply, const QJsonObject& offline, const QString& lang);
    // The server's nudge whatever its date, else the asset's, else the localised text.
    static Line nudge(const std::optional<QJsonObject>& reply, const QJsonObject& offline, const QString& lang);

    static QString _cacheFile();
    // Tests point the asset elsewhere; empty goes back to the built-in one.
    static void setOfflineAssetForTesting(const QString& path);

    static constexpr std::chrono::milliseconds kFetchTimeout { 15000 };
};
