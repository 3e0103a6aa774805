/*
 * Turns the JSON of a week into what the widgets draw: an ordered index of medicines, theme
 * colours and one flat list of doses for a day. The index has to be built first, since weekDoses
 * looks up each id in it. Every dose carries its own copy of the medicine data, so the list stays
 * usable after the index is gone.
 */
#include "features/health/health_week.h"

#include "format.h"
#include "ui/tokens.h"

#include <QtCore/QJsonArray>

MedsById::MedsById(const QList<QJsonObject>& meds)
{
    for (const QJsonObject& med : meds) {
        const QString id = str(med.value(u"id"));
        // The position is noted at first sight only, while the insert replaces: ids a, b, a give
        // the order a, b with the third object stored under a.
        if (!m_meds.contains(id))
            m_order << id;
        m_meds.insert(id, med);
    }
}

MedsById MedsById::of(const QJsonObject& week)
{
    return MedsById(mapsOf(week.value(u"meds")));
}

const QJsonObject* MedsById::find(const QString& id) const
{
    // The pointer leads into the map itself, so it holds only while this index lives and is not
    // assigned anew.
    auto found = m_meds.constFind(id);
    return found == m_meds.constEnd() ? nullptr : &*found;
}

QList<QJsonObject> MedsById::values() const
{
    QList<QJsonObject> out;
    out.reserve(m_order.size());
    for (const QString& id : m_order)
        out << m_meds.value(id);
    return out;
}

QColor pillColor(const AppTokens& tokens, const QString& name)
{
    static const std::pair<QLatin1StringView, QColor AppTokens::*> kColors[] = {
        { QLatin1StringView("teal"), &AppTokens::teal },
        { QLatin1StringView("amber"), &AppTokens::amber },
        { QLatin1StringView("violet"), &AppTokens::violet },
        { QLatin1StringView("rose"), &AppTokens::rose },
        { QLatin1StringView("sky"), &AppTokens::sky },
        { QLatin1StringView("orange"), &AppTokens::orange },
        { QLatin1StringView("indigo"), &AppTokens::indigo },
        { QLatin1StringView("slate"), &AppTokens::slate },
    };
    for (const auto& [key, field] : kColors)
        if (name == key)
            return tokens.*field;
    return tokens.teal;
}

QColor pillColor(const AppTokens& tokens, const QJsonValue& name)
{
    return pillColor(tokens, name.isString() ? name.toString() : QString());
}

QStringList historyIds(const QJsonObject& day)
{
    QStringList ids;
    const QJsonValue history = day.value(u"history");
    if (!history.isArray())
        return ids;
    for (const QJsonValue& item : history.toArray())
        if (item.isString())
            ids << item.toString();
    return ids;
}

QList<WeekDose> weekDoses(const QJsonObject& day, const MedsById& meds)
{
    QList<WeekDose> doses;
    for (const QJsonObject& entry : mapsOf(day.value(u"meds"))) {
        const QString id = str(entry.value(u"id"));
        const QJsonObject* med = meds.find(id);
        if (!med)
            continue;
        // Just a JSON true counts as taken; a missing value, 1 or the text "true" does not.
        doses << WeekDose { false, id, *med, entry.value(u"taken") == QJsonValue(true) };
    }
    for (const QString& id : historyIds(day)) {
        const QJsonObject* known = meds.find(id);
        QJsonObject med;
        // An intake is kept even when its medicine is not in the index: the id then stands in for
        // the name, and without a colour it is painted teal.
        const QJsonValue name = known ? known->value(u"name") : QJsonValue();
        med.insert(QStringLiteral("name"), name.isUndefined() || name.isNull() ? QJsonValue(id) : name);
        if (known && known->contains(u"color"))
            med.insert(QStringLiteral("color"), known->value(u"color"));
        doses << WeekDose { true, id, med, true };
    }
    return doses;
}
