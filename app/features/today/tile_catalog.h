#pragma once
// The life areas Today shows as tiles: the fixed catalog, the user's arrangement of it (a server-held
// setting) and each tile's one-line status. Statuses read loose server data and never fail on its shape.
#include "features/today/tile_data.h"
#include "ui/icons.h"
#include "ui/tokens.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

struct TileSpec {
    QString key;
    MaterialIcon icon;
    Hue hue;
    // The tile's name in the persona's language, looked up on every call.
    QString (*label)();
    // A tab of its own; the others go through `WideTabs::shortcut`.
    std::optional<int> tab;
};

// Every tile in catalog order, the default order; "alarm" is first and never shown.
const QList<TileSpec>& tileCatalog();
const TileSpec* tileSpec(const QString& key);

struct TileArrangement {
    QList<TileSpec> hidden;
    QList<TileSpec> shown;
};

// The tiles in the order of the "home_tiles" setting (any shape; a wrong one counts as empty).
TileArrangement arrangeTiles(const QJsonValue& setting, bool progressEnabled);

struct TileStatus {
    bool attention = false;
    QString subtitle;
};

// `now` is the device's local clock, not the calendar clock's display zone.
TileStatus tileStatus(const QString& key, const TileData& data, const QDateTime& now);

// Calendar days from `now`'s date to the date the text names (negative when past); 9999 when it names
// none. Counting dates, not 24-hour spans, keeps a day of 23 or 25 hours a whole day.
int tileDaysTo(const QString& text, const QDateTime& now);

// The shell tab a tile opens.
std::optional<int> tileTab(const TileSpec& tile);
