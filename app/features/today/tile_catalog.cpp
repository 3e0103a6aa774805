/*
 * Defines the home tiles, puts them in the user's order and derives each tile's short status from
 * the loaded data. tileStatus hands a key to one status function per tile, which returns an
 * attention flag with a text, or an empty status when its data is absent. tileFreshKey starts from
 * that same status and, for a tile that wants attention, builds a key naming what caused it. The
 * two must follow the same selection rules, so a change to how a status picks its item has to be
 * carried into the key. Day counts come from tileDaysTo, where 9999 stands for an unreadable date.
 */
#include "features/today/tile_catalog.h"

#include "base/json.h"
#include "date_format.h"
#include "features/study/study.h"
#include "features/today/next_goal_step.h"
#include "features/today/tile_seen.h"
#include "l10n/l10n.h"
#include "nav.h"

#include <QtCore/QJsonArray>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <algorithm>

namespace {

// The label accessors, so a tile's name follows the persona's language at every call.
QString alarmLabel()
{
    return t()->homeTileAlarm();
}
QString studyLabel()
{
    return t()->navStudy();
}
QString goalsLabel()
{
    return t()->navGoals();
}
QString progressLabel()
{
    return t()->navProgress();
}
QString healthLabel()
{
    return t()->navHealth();
}
QString lifeLabel()
{
    return t()->homeShortcutLife();
}
QString listsLabel()
{
    return t()->homeShortcutLists();
}
QString moneyLabel()
{
    return t()->navMoney();
}

QStringList textsOf(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out << str(item);
    return out;
}

// The first open deadline not yet past; an unreadable due stays in (as 9999 days away).
std::optional<QJsonObject> nextDeadline(const TileData& data, const QDateTime& now)
{
    for (const QJsonObject& deadline : openDeadlines(asMap(data.home.value(u"study"))))
        if (tileDaysTo(str(deadline.value(u"due")), now) >= 0)
            return deadline;
    return std::nullopt;
}

// Obligations still to pay, by due text.
std::optional<QJsonObject> nextObligation(const TileData& data)
{
    QList<QJsonObject> open;
    for (const QJsonObject& item : mapsOf(asMap(data.home.value(u"finance")).value(u"obligations"))) {
        const QString status = str(item.value(u"status"));
        if (status != u"done" && status != u"paid")
            open << item;
    }
    if (open.isEmpty())
        return std::nullopt;
    // Compares the due values as text, which matches date order for ISO dates such as "2025-03-09"
    // and "2025-03-10". The stable sort keeps the given order for equal dues. Past obligations
    // stay in, unlike past deadlines in nextDeadline.
    std::stable_sort(open.begin(), open.end(),
        [](const QJsonObject& a, const QJsonObject& b) { return str(a.value(u"due")) < str(b.value(u"due")); });
    return open.first();
}

QString daysText(int days)
{
    // Overdue counts read as today too: an unpaid obligation from three days ago arrives here as
    // -3.
    if (days <= 0)
        return t()->studyToday();
    if (days == 1)
        return t()->studyTomorrow();
    return t()->studyInDays(days);
}

TileStatus studyStatus(const TileData& data, const QDateTime& now)
{
    if (const std::optional<QJsonObject> next = nextDeadline(data, now)) {
        const int days = tileDaysTo(str(next->value(u"due")), now);
        // Attention starts the day before: due today or tomorrow sets the flag, two days ahead
        // does not.
        return { days <= 1, daysText(days) };
    }
    if (!asMap(data.home.value(u"study")).isEmpty())
        return { false, t()->homeTileStudyNone() };
    return {};
}

TileStatus goalsStatus(const TileData& data, const QDateTime& now)
{
    if (!data.growth)
        return {};
    const QString step = nextGoalStep(*data.growth, now);
    if (step.isEmpty())
        return { false, t()->homeTileGoalsNone() };
    // A dated step shows its date in place of its text; the text appears only when no date can be
    // found.
    if (const std::optional<QDate> due = nextGoalStepDue(*data.growth, now))
        return { false, t()->homeTileGoalBy(formatDate(*due, QStringLiteral("d MMM"))) };
    return { false, step };
}

TileStatus progressStatus(const TileData& data)
{
    if (!data.progress)
        return {};
    const QJsonValue level = asMap(data.progress->value(u"hero")).value(u"level");
    // Only an absent or null level leaves the tile without a status, so a level of 0 is still
    // shown.
    if (level.isUndefined() || level.isNull())
        return {};
    return { false, t()->homeTileLevel(str(level)) };
}

TileStatus healthStatus(const TileData& data)
{
    if (!data.health)
        return {};
    const QJsonArray due = data.health->value(u"today_due").toArray();
    if (due.isEmpty()) {
        // With nothing due, the text depends on whether has_history is exactly true; neither case
        // asks for attention.
        const bool history = data.health->value(u"has_history") == QJsonValue(true);
        return { false, history ? t()->homeTileHealthHistory() : t()->homeTileHealthClear() };
    }
    // Maps medicine ids to names, because an entry of today_due may carry only an id.
    QHash<QString, QString> names;
    for (const QJsonObject& med : mapsOf(data.health->value(u"meds")))
        names.insert(str(med.value(u"id")), str(med.value(u"name")));
    const QJsonValue first = due.first();
    // An entry is either an object or a bare id. An object's own name comes first, then the name
    // looked up by its id; a bare id without a known name is shown as it is.
    if (first.isObject()) {
        const QString name = str(first.toObject().value(u"name"));
        return { true, name.isEmpty() ? names.value(str(first.toObject().value(u"id"))) : name };
    }
    const QString id = str(first);
    const QString name = names.value(id);
    return { true, name.isEmpty() ? id : name };
}

TileStatus lifeStatus(const TileData& data)
{
    if (!data.life)
        return {};
    // New suggestions outrank the things being tried, and only they ask for attention.
    if (!mapsOf(data.life->value(u"suggestions")).isEmpty())
        return { true, t()->homeTileLifeNew() };
    if (mapsOf(data.life->value(u"trying")).isEmpty())
        return {};
    return { false, t()->homeTileLifeTrying() };
}

TileStatus listsStatus(const TileData& data)
{
    if (!data.lists)
        return {};
    int open = 0;
    for (const QJsonObject& list : mapsOf(data.lists->value(u"lists")))
        for (const QJsonObject& item : mapsOf(list.value(u"items")))
            if (item.value(u"done") != QJsonValue(true))
                ++open;
    return { false, open > 0 ? t()->homeTileListsOpen(open) : t()->homeTileListsEmpty() };
}

TileStatus moneyStatus(const TileData& data, const QDateTime& now)
{
    if (const std::optional<QJsonObject> next = nextObligation(data)) {
        const int days = tileDaysTo(str(next->value(u"due")), now);
        // An unreadable due can't be counted in days, so the title is shown without attention.
        // This check must come before daysText, which would print 9999 as a number of days.
        if (days >= 9999)
            return { false, str(next->value(u"title")) };
        return { days <= 1, daysText(days) };
    }
    // Planned purchases are reached only when no obligation is open; the first one with status
    // "planned" gives the text.
    for (const QJsonObject& purchase : mapsOf(asMap(data.home.value(u"finance")).value(u"planned_purchases")))
        if (str(purchase.value(u"status")) == u"planned")
            return { false, str(purchase.value(u"title")) };
    return {};
}

QString joined(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(u'|');
}

} // namespace

// Built once on first use and kept for the life of the program, so the pointers tileSpec returns
// into it stay valid. The order here is also the default order of the tiles in arrangeTiles.
const QList<TileSpec>& tileCatalog()
{
    static const QList<TileSpec> catalog {
        { QStringLiteral("alarm"), MaterialIcon { 0xe855 }, Hue::violet, alarmLabel, std::nullopt },
        { QStringLiteral("study"), MaterialIcon { 0xe80c }, Hue::sky, studyLabel, std::nullopt },
        { QStringLiteral("goals"), MaterialIcon { 0xea23 }, Hue::amber, goalsLabel, std::nullopt },
        { QStringLiteral("progress"), MaterialIcon { 0xe4fb }, Hue::rose, progressLabel, std::nullopt },
        { QStringLiteral("health"), MaterialIcon { 0xf033 }, Hue::teal, healthLabel, std::nullopt },
        { QStringLiteral("life"), MaterialIcon { 0xeb4c }, Hue::fuchsia, lifeLabel, std::nullopt },
        { QStringLiteral("lists"), MaterialIcon { 0xe6b1 }, Hue::orange, listsLabel, std::nullopt },
        { QStringLiteral("money"), MaterialIcon { 0xe2eb }, Hue::green, moneyLabel, Tabs::money },
    };
    return catalog;
}

const TileSpec* tileSpec(const QString& key)
{
    for (const TileSpec& tile : tileCatalog())
        if (tile.key == key)
            return &tile;
    return nullptr;
}

std::optional<int> tileTab(const TileSpec& tile)
{
    // A tab set in the catalog wins; for the other tiles the tab is looked up by key and may be
    // none.
    return tile.tab ? tile.tab : WideTabs::shortcut(tile.key);
}

// Splits the tiles into shown and hidden, both in the user's order. With progress disabled, order
// ["money", "study"] and hidden ["life"], the shown tiles are money, study, goals, health, lists,
// and the hidden one is life.
TileArrangement arrangeTiles(const QJsonValue& setting, bool progressEnabled)
{
    QList<TileSpec> remaining;
    // The alarm tile never takes part, whatever the setting says, and progress only when it is
    // enabled.
    for (const TileSpec& tile : tileCatalog())
        if (tile.key != u"alarm" && (progressEnabled || tile.key != u"progress"))
            remaining << tile;
    const QJsonObject map = asMap(setting);
    const QStringList order = textsOf(map.value(u"order"));
    const QStringList hiddenList = textsOf(map.value(u"hidden"));
    const QSet<QString> hidden(hiddenList.begin(), hiddenList.end());

    QList<TileSpec> arranged;
    // Keys in the stored order that match no available tile are dropped here without notice.
    for (const QString& key : order)
        for (const TileSpec& tile : remaining)
            if (tile.key == key)
                arranged << tile;
    // Tiles the stored order doesn't name go to the end in catalog order, so one added to the
    // catalog later still appears for users with an older setting.
    for (const TileSpec& tile : remaining)
        if (!order.contains(tile.key))
            arranged << tile;

    TileArrangement out;
    for (const TileSpec& tile : arranged)
        (hidden.contains(tile.key) ? out.hidden : out.shown) << tile;
    return out;
}

// Calendar days from `now` to the date in the text, negative when past. The time of day plays no
// part: from 23:50 to 00:10 the next day is 1.
int tileDaysTo(const QString& text, const QDateTime& now)
{
    QDate date;
    const QString trimmed = text.trimmed();
    // Exactly ten characters are read as a plain date and more as a date with a time; anything
    // shorter leaves the date invalid.
    if (trimmed.size() == 10)
        date = QDate::fromString(trimmed, Qt::ISODate);
    else if (trimmed.size() > 10) {
        QString iso = trimmed;
        // Accepts a space between date and time by changing it to the ISO "T" before parsing.
        if (iso.at(10) == u' ')
            iso[10] = u'T';
        QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
        // An instant with a zone is read on the device's clock, like the rest of the tile.
        if (at.isValid() && at.timeSpec() != Qt::LocalTime)
            at = at.toTimeZone(now.timeZone());
        date = at.date();
    }
    // 9999 passes every "not yet past" test and fails every "due soon" test, so callers that need
    // a real date must check for it.
    if (!date.isValid())
        return 9999;
    return int(now.date().daysTo(date));
}

TileStatus tileStatus(const QString& key, const TileData& data, const QDateTime& now)
{
    if (key == u"study")
        return studyStatus(data, now);
    if (key == u"goals")
        return goalsStatus(data, now);
    if (key == u"progress")
        return progressStatus(data);
    if (key == u"health")
        return healthStatus(data);
    if (key == u"life")
        return lifeStatus(data);
    if (key == u"lists")
        return listsStatus(data);
    if (key == u"money")
        return moneyStatus(data, now);
    return {};
}

// Declared beside TileSeen, which needs it; it lives with the status rules it repeats.
std::optional<QString> tileFreshKey(const QString& tile, const TileData& data, const QDateTime& now)
{
    // Without attention there is nothing to mark as new. The branches below also rely on this
    // check for their data to be present.
    if (!tileStatus(tile, data, now).attention)
        return std::nullopt;
    if (tile == u"study") {
        for (const QJsonObject& deadline : openDeadlines(asMap(data.home.value(u"study")))) {
            const int days = tileDaysTo(str(deadline.value(u"due")), now);
            // Attention means the first deadline not yet past is at most a day away, so this loop
            // stops at the same deadline that studyStatus showed. Its title and due are part of
            // the key, so editing either gives a new key.
            if (days != 9999 && days >= 0)
                return joined({ QStringLiteral("study"), str(deadline.value(u"id")), str(deadline.value(u"title")),
                    str(deadline.value(u"due")) });
        }
        return std::nullopt;
    }
    if (tile == u"health") {
        const QJsonValue due = data.health ? data.health->value(u"today_due") : QJsonValue();
        if (!due.isArray())
            return std::nullopt;
        QStringList ids;
        for (const QJsonValue& entry : due.toArray()) {
            if (entry.isObject()) {
                const QString id = str(entry.toObject().value(u"id"));
                ids << (id.isEmpty() ? str(entry.toObject().value(u"name")) : id);
            } else
                ids << str(entry);
        }
        // Sorted so that the same entries in another order give the same key. The date makes the
        // key new each day even when the same medicines are due: "health|2025-03-10|a,b" is
        // followed by "health|2025-03-11|a,b".
        ids.sort();
        return joined({ QStringLiteral("health"), now.date().toString(Qt::ISODate), ids.join(u',') });
    }
    if (tile == u"life") {
        QStringList ids;
        // Attention on this tile comes only from a loaded life with suggestions, which is why
        // data.life is read without a check.
        for (const QJsonObject& suggestion : mapsOf(data.life->value(u"suggestions"))) {
            const QString id = str(suggestion.value(u"id"));
            ids << (id.isEmpty() ? str(suggestion.value(u"title")) : id);
        }
        ids.sort();
        // Holds no date, so the key stays the same from day to day until the set of suggestions
        // changes.
        return QStringLiteral("life|") + ids.join(u',');
    }
    if (tile == u"money") {
        // Only an open obligation sets attention for money, never a planned purchase, so `next`
        // has a value here.
        const std::optional<QJsonObject> next = nextObligation(data);
        return joined(
            { QStringLiteral("money"), str(next->value(u"id")), str(next->value(u"title")), str(next->value(u"due")) });
    }
    return std::nullopt;
}
