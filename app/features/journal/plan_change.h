#pragma once
// One plan block that a chat reply moved, found by comparing today's journal before and after the
// reply. Nothing about the move comes from the reply itself: only the two readings count, and
// anything but one clean move of one fixed block gives no change.
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

// Values compared as JSON: texts and numbers by value (1 equals 1.0), lists and maps item by item,
// and an absent value (undefined) equals only another absent one; null is a value of its own.
bool jsonSame(const QJsonValue& a, const QJsonValue& b);

struct PlanChange {
    // The change between two journal readings of one day at `now` (display zone), or none.
    static std::optional<PlanChange> between(const QJsonObject& first, const QJsonObject& second, const QDateTime& now);
    // A block with a plain start and end on its own day that the plan can put back.
    static bool isFixedPlan(const QJsonObject& block);

    const QJsonObject& before() const { return m_before; }
    const QJsonObject& after() const { return m_after; }

    QString title() const;
    QString oldTime() const;
    QString newTime() const;
    // The new block's plan edit: where the item now lives and what addresses it.
    QJsonObject revision() const;
    QString itemKey() const;
    // Blocks pinned to an instant are not put back by their clock times.
    bool canUndo() const;

private:
    friend struct PlanChangeTestAccess;
    PlanChange(QJsonObject before, QJsonObject after)
        : m_before(std::move(before))
        , m_after(std::move(after))
    {
    }

    QJsonObject m_before;
    QJsonObject m_after;
};
