#pragma once
// Which attention state of each home tile the user has already looked at, kept on this device under
// "tile_seen". The area screens mark their tile as seen when they open, so its dot goes away until a
// different state needs attention.
#include "features/today/tile_data.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PreferenceStore;

// The text that names a tile's current attention state, or none when the tile needs no attention.
// Defined with the tile statuses (tile_catalog.cpp): those read the area screens, which call `open`.
std::optional<QString> tileFreshKey(const QString& tile, const TileData& data, const QDateTime& now);

class TileSeen : public QObject {
    Q_OBJECT
public:
    static TileSeen& instance();

    // The seen state per tile key; none until loaded.
    const std::optional<QHash<QString, QString>>& keys() const { return m_keys; }
    // The tile data the home screen showed last.
    const TileData& data() const { return m_data; }
    void setData(TileData data) { m_data = std::move(data); }

    // Reads the stored state once per process; a caller during a running read does not wait.
    QCoro::Task<void> load();
    // True for no fresh key, else whether that exact state was seen.
    bool seen(const QString& tile, const std::optional<QString>& fresh) const;
    // Records the tile's current state as seen; nobody waits for it.
    void open(const QString& tile);
    QCoro::Task<void> markSeen(QString tile);

    // Tests: another store (null: the app's own), and a fresh process state.
    void setStore(std::shared_ptr<PreferenceStore> store);
    void resetForTesting();

Q_SIGNALS:
    void keysChanged();

private:
    TileSeen() = default;
    std::shared_ptr<PreferenceStore> store();

    std::optional<QHash<QString, QString>> m_keys;
    bool m_loading = false;
    TileData m_data;
    std::shared_ptr<PreferenceStore> m_store;
};
