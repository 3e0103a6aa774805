/*
 * Remembers which attention state of a tile was last looked at, as one text per tile. markSeen()
 * loads the stored map, works out the tile's present state from the data last given to setData(),
 * and records it if it differs; seen() compares a state with that record. keysChanged tells
 * listeners that the record has changed.
 */
#include "features/today/tile_seen.h"

#include "appearance.h"
#include "base/async.h"
#include "format.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>

namespace {

const QString kKey = QStringLiteral("tile_seen");

} // namespace

TileSeen& TileSeen::instance()
{
    static TileSeen seen;
    return seen;
}

std::shared_ptr<PreferenceStore> TileSeen::store()
{
    if (!m_store)
        m_store = std::make_shared<SettingsPreferenceStore>();
    return m_store;
}

void TileSeen::setStore(std::shared_ptr<PreferenceStore> store)
{
    m_store = std::move(store);
}

void TileSeen::resetForTesting()
{
    m_keys.reset();
    m_loading = false;
    m_data = {};
    m_store.reset();
}

QCoro::Task<void> TileSeen::load()
{
    if (m_keys || m_loading)
        co_return;
    m_loading = true;
    // Holds the store through the read, even if setStore() replaces it meanwhile.
    const std::shared_ptr<PreferenceStore> keep = store();
    QHash<QString, QString> keys;
    try {
        const QVariant stored = co_await keep->read(kKey);
        const QJsonObject object = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.insert(it.key(), str(it.value()));
    } catch (...) {
        // A failed read counts as loaded with nothing seen, so later calls do not retry.
        keys.clear();
    }
    m_keys = keys;
    m_loading = false;
    emit keysChanged();
}

bool TileSeen::seen(const QString& tile, const std::optional<QString>& fresh) const
{
    if (!fresh)
        return true;
    // value() gives an empty string for an unknown tile; contains() keeps an empty fresh key from
    // passing as seen.
    return m_keys && m_keys->value(tile) == *fresh && m_keys->contains(tile);
}

void TileSeen::open(const QString& tile)
{
    detach(markSeen(tile));
}

QCoro::Task<void> TileSeen::markSeen(QString tile)
{
    co_await load();
    const std::optional<QString> fresh = tileFreshKey(tile, m_data, QDateTime::currentDateTime());
    if (!fresh || !m_keys || m_keys->value(tile) == *fresh)
        co_return;
    m_keys->insert(tile, *fresh);
    emit keysChanged();
    QJsonObject object;
    for (auto it = m_keys->cbegin(); it != m_keys->cend(); ++it)
        object.insert(it.key(), it.value());
    const std::shared_ptr<PreferenceStore> keep = store();
    try {
        co_await keep->write(kKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    } catch (...) {
        // Only the dot comes back on the next start.
    }
}
