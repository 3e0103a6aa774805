#pragma once
// What the home screen read last, handed to the tiles and their seen-state.
#include <QtCore/QJsonObject>

#include <optional>

struct TileData {
    QJsonObject home;
    std::optional<QJsonObject> growth;
    std::optional<QJsonObject> progress;
    std::optional<QJsonObject> health;
    std::optional<QJsonObject> life;
    std::optional<QJsonObject> lists;
};
