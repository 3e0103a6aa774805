#pragma once
// The medicines page: today's doses with a one-tap mark, the pill box of a week with navigation from
// −8 to +8 weeks, the next visit, the medicines and the reminder switch, the last visit. One week is
// read at a time; the load generation keeps a late read from overwriting a newer read or mark.
#include "features/health/health_week.h"
#include "ui/column_swap.h"

#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class PillBox;
class TodayCard;
class QVBoxLayout;
class SubPage;

class HealthScreen : public QWidget {
    Q_OBJECT
public:
    explicit HealthScreen(QWidget* parent = nullptr);
    ~HealthScreen() override;

    // Reads the shown week; only the newest read is applied.
    QCoro::Task<void> load();
    // Moves the shown week by `delta`, within earliestWeek() .. 8.
    void week(int delta);
    // Sets or clears marks of a day: the given ids, or every dose due that day.
    QCoro::Task<void> mark(QString date, std::optional<QStringList> ids, bool taken);
    QCoro::Task<void> setRemind(bool value);
    // The sheet of one day, for today or a past day with doses.
    void openDay(const QJsonObject& day, const MedsById& meds, const QString& today);
    void showWeek(const QJsonObject& payload);
    int earliestWeek() const;

    const std::optional<QJsonObject>& payload() const { return m_payload; }
    std::exception_ptr failure() const { return m_failure; }
    int weekOffset() const { return m_offset; }
    bool isBusy() const { return m_busy; }
    int loadGeneration() const { return m_loadGen; }
    SubPage* page() const { return m_page; }

signals:
    void rebuilt();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void setBusy(bool busy);
    QWidget* content();

    SubPage* m_page;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    ColumnSwap m_focus;
    PillBox* m_box = nullptr;
    TodayCard* m_today = nullptr;
    bool m_todayShown = false;
    std::optional<QJsonObject> m_payload;
    std::exception_ptr m_failure;
    int m_offset = 0;
    bool m_busy = false;
    int m_loadGen = 0;
    MedsById m_meds;
    bool m_nextExpanded = false;
    QMetaObject::Connection m_retries;
};
