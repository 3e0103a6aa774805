#pragma once
// Reading the medicines week: the medicine colours, a day's doses and the medicines by id that the
// pill box, the medicines page and the home block share.
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

struct AppTokens;

// One pill position of a day: a scheduled dose, or a recorded intake from the day's history.
struct WeekDose {
    bool historical = false;
    QString id;
    QJsonObject med;
    bool taken = false;

    bool operator==(const WeekDose&) const = default;
};

// The medicines of a week keyed by the text of their "id", in first-seen order of the keys; a later
// medicine with the same id text replaces the earlier one.
class MedsById {
public:
    MedsById() = default;
    explicit MedsById(const QList<QJsonObject>& meds);
    static MedsById of(const QJsonObject& week);

    const QJsonObject* find(const QString& id) const;
    bool contains(const QString& id) const { return find(id) != nullptr; }
    // The medicines in key order of first appearance.
    QList<QJsonObject> values() const;
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }

private:
    QStringList m_order;
    QMap<QString, QJsonObject> m_meds;
};

// The category colour of a medicine colour name: eight names match exactly, anything else is teal.
QColor pillColor(const AppTokens& tokens, const QString& name);
QColor pillColor(const AppTokens& tokens, const QJsonValue& name);

// The text items of the day's "history" list.
QStringList historyIds(const QJsonObject& day);

// The day's scheduled doses of known medicines, then its recorded intakes.
QList<WeekDose> weekDoses(const QJsonObject& day, const MedsById& meds);
