#pragma once
// The balance of the last eight calendar weeks: how waking time was shared among the spheres, one
// strip per week, newest first. Weeks follow the device's own date, not the display zone, and step by
// calendar days so a clock change never shortens one.
#include "features/journal/time_period.h"

#include <QtCore/QDate>
#include <QtCore/QHash>

namespace TimeWeeks {

// The legend's order; sleep never takes part.
inline constexpr std::array<const char*, 8> kLegend
    = { "work", "study", "faith", "health", "rest", "commute", "social", "other" };

struct Week {
    QDate start;
    TimeBalance::Totals totals;
    bool current = false;
};

// The device's local date; tests hold it.
QDate today();
void setTodayForTesting(std::optional<QDate> date);

// The Monday of the week that holds `date`.
QDate mondayOf(const QDate& date);

// The weeks of the last eight that hold any waking minute, newest first.
QList<Week> weeksOf(const QHash<QString, DayMinutes>& dayMinutes, const QDate& today);

// The legend spheres: those of the legend order with minutes in at least one of the weeks.
QStringList legendOf(const QList<Week>& weeks);

// A week's strip: each legend sphere with minutes, with its weight out of about a thousand (at least 1).
QList<std::pair<QString, int>> weights(const Week& week);

// "3–9 March", with " · ongoing" for the current week.
QString rowTitle(const Week& week);

} // namespace TimeWeeks

// One week's proportional strip.
class WeekStrip : public QWidget {
    Q_OBJECT
public:
    WeekStrip(QList<std::pair<QString, int>> weights, bool faded, QWidget* parent = nullptr);

    static constexpr int kHeight = 12;
    static constexpr int kGap = 2;
    static constexpr qreal kFadedOpacity = 0.55;

    // The segments' rectangles at the current width, in legend order.
    QList<QRectF> segmentRects() const;
    const QList<std::pair<QString, int>>& weights() const { return m_weights; }
    bool faded() const { return m_faded; }

    QSize sizeHint() const override { return { 200, kHeight }; }
    QSize minimumSizeHint() const override { return { 0, kHeight }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<std::pair<QString, int>> m_weights;
    bool m_faded;
};

// The card of the eight weeks; hidden when no week holds anything but sleep.
class WeeksBalance : public QWidget {
    Q_OBJECT
public:
    explicit WeeksBalance(const QHash<QString, DayMinutes>& dayMinutes, QWidget* parent = nullptr);

    const QList<TimeWeeks::Week>& weeks() const { return m_weeks; }

private:
    QList<TimeWeeks::Week> m_weeks;
};
