/*
 * Picks the insights Today should list by keeping one JSON object in a preference store, where the
 * "insight" member maps each insight's key to the day it was first listed or to "hidden". fresh()
 * reads that object, rebuilds the map from the given list, writes it back and returns the entries
 * dated today, while hide() overwrites a single entry. Both rewrite the whole object and leave its
 * other members as they were. They meet only through insightKey(), so hide() must be given the key
 * that function yields.
 */
#include "features/today/home_seen.h"

#include "appearance.h"
#include "base/clock.h"
#include "calendar.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcHomeSeen, "dorvo.home")

namespace {

// Numbers are printed with up to 15 significant digits, so the id 42 and the id "42" give the same
// key.
QString text(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
}

// The stored object; throws when the text is not a JSON object.
QJsonObject decode(const QVariant& stored)
{
    const QString raw = stored.toString();
    // Nothing stored yet is a normal start with an empty object, not a failure like malformed
    // text.
    if (!stored.isValid() || raw.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("home_seen is not a JSON object");
    return document.object();
}

QString encode(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QString insightKey(const QJsonObject& insight)
{
    const QJsonValue id = insight.value(QStringLiteral("id"));
    if (!id.isNull() && !id.isUndefined()) {
        const QString value = text(id);
        if (!value.isEmpty())
            return value;
    }
    // Missing parts become "null", so an insight without id and title gets a key that ends in
    // "|null".
    return text(insight.value(QStringLiteral("date"))) + QLatin1Char('|')
        + text(insight.value(QStringLiteral("title")));
}

namespace {
std::shared_ptr<PreferenceStore>& defaultStore()
{
    static std::shared_ptr<PreferenceStore> store;
    return store;
}
} // namespace

void HomeSeen::setDefaultStore(std::shared_ptr<PreferenceStore> store)
{
    defaultStore() = std::move(store);
}

HomeSeen::HomeSeen(std::shared_ptr<PreferenceStore> store)
    : m_store(store          ? std::move(store)
            : defaultStore() ? defaultStore()
                             : std::make_shared<SettingsPreferenceStore>())
{
}

QCoro::Task<QJsonArray> HomeSeen::fresh(QJsonArray insights)
{
    // The local copy keeps the store alive across the awaits even if this object goes away
    // meanwhile.
    auto store = m_store;
    try {
        // The device's own day, whatever zone the calendar shows: "first seen" is about this screen.
        const QString today = appclock::now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        QJsonObject root = decode(co_await store->read(_pref()));
        const QJsonObject old = root.value(QStringLiteral("insight")).toObject();
        // Built from the current list alone: a key that is no longer listed is dropped, hidden or
        // not, and counts as new if it returns.
        QJsonObject seen;
        for (const QJsonValue& insight : insights) {
            const QString key = insightKey(insight.toObject());
            // A known key keeps its value, so a first day never moves forward and "hidden" stays.
            seen.insert(key, old.contains(key) ? old.value(key) : QJsonValue(today));
        }
        root.insert(QStringLiteral("insight"), seen);
        // Written before anything is filtered; if the write throws, the full list is returned
        // instead.
        co_await store->write(_pref(), encode(root));
        QJsonArray shown;
        for (const QJsonValue& insight : insights) {
            // An earlier day and "hidden" both differ from today's text, so one comparison leaves
            // both out.
            if (seen.value(insightKey(insight.toObject())) == QJsonValue(today))
                shown.append(insight);
        }
        co_return shown;
    } catch (...) {
        qCWarning(lcHomeSeen) << "insights seen state unavailable; showing every listed insight";
    }
    co_return insights;
}

QCoro::Task<void> HomeSeen::hide(QString key)
{
    auto store = m_store;
    try {
        QJsonObject root = decode(co_await store->read(_pref()));
        QJsonObject seen = root.value(QStringLiteral("insight")).toObject();
        // No day text equals this word, so fresh() skips the insight for as long as it stays
        // listed.
        seen.insert(key, QStringLiteral("hidden"));
        root.insert(QStringLiteral("insight"), seen);
        co_await store->write(_pref(), encode(root));
    } catch (...) {
        qCWarning(lcHomeSeen) << "insight hidden on screen only; the store did not take it";
    }
}
