#pragma once
// The plan calendar: a month grid or a week strip, the selected day's plans and tasks, editing a plan
// and adding an event. It reads only the shown period from the server and keeps nothing on disk; a
// generation counter makes only the newest read count.
#include "ui/layout.h"
#include "ui/tap_surface.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class CivilTimes;
class QPushButton;
class QToolButton;

// One day of the month grid or the week strip; it selects its day when pressed.
class _DayCell : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QDate day;
        QSize size;
        bool selected = false;
        // A ring in the accent colour (the grid only).
        bool today = false;
        // The strip's tile: weekday over the number in a rounded rectangle; else a circle.
        bool tile = false;
        QLocale locale;
        std::function<void(QDate)> onSelect;
    };
    explicit _DayCell(Args args, QWidget* parent = nullptr);
    QDate day() const { return m_args.day; }
    bool isSelected() const { return m_args.selected; }
    bool isToday() const { return m_args.today; }
    QSize sizeHint() const override { return m_args.size; }

protected:
    void paintSurface(QPainter& painter) override;

private:
    Args m_args;
};

// The month of the period as a grid of day cells under its header and the weekday names.
class _MonthGrid : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QDate periodStart;
        QDate selected;
        QDate today;
        QLocale locale;
        std::function<void(QDate)> onSelect;
        std::function<void(int)> onMove;
        std::function<void()> onPick;
    };
    explicit _MonthGrid(Args args, QWidget* parent = nullptr);

    static int cellHeight();
    // Blank cells before the 1st, and rows of seven.
    int blanks() const { return m_blanks; }
    int rows() const { return m_rows; }
    QStringList weekdays() const { return m_weekdays; }
    _DayCell* cell(int day) const;
    QPushButton* monthButton() const { return m_month; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }

private:
    int m_blanks = 0;
    int m_rows = 0;
    QStringList m_weekdays;
    QList<_DayCell*> m_cells;
    QPushButton* m_month;
    QToolButton* m_previous;
    QToolButton* m_next;
};

class PlanCalendar : public SubPage {
    Q_OBJECT
public:
    struct Args {
        std::optional<QString> section = {};
        std::optional<QString> listId = {};
    };
    explicit PlanCalendar(Args args, QWidget* parent = nullptr);
    ~PlanCalendar() override;

    QDate selected() const { return m_selected; }
    bool weekMode() const { return m_week; }
    const std::optional<QJsonObject>& data() const { return m_data; }
    bool hasError() const { return bool(m_error); }
    int generation() const { return m_generation; }

    QCoro::Task<void> _load();
    void _select(QDate day, std::optional<bool> week = std::nullopt);
    // Whether a plan entry belongs to the day in the display zone.
    static bool _onDay(const QJsonObject& plan, const QDate& day);
    QDate _startOf(const QDate& day) const;
    QDate _periodStart() const { return _startOf(m_selected); }
    QDate _periodEnd() const;
    // The day of `selected` put into the month `months` away from `periodStart`, clamped to its length.
    static QDate _moved(const QDate& periodStart, const QDate& selected, int months);

    // The plans of the selected day as shown, after the section filter, projected and sorted.
    QList<QJsonObject> dayPlans() const;
    QList<QJsonObject> dayTasks() const;
    QPushButton* modeButton() const { return m_mode; }
    QToolButton* addButton() const { return m_add; }
    _MonthGrid* monthGrid() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    // A day's key and bounds in the display zone.
    struct Day {
        Day(const QDate& day, CivilTimes& times);
        QString key;
        QDateTime start;
        QDateTime end;
    };
    static bool onDay(const QJsonObject& plan, const Day& day);
    void render();
    QWidget* _month();
    QWidget* _week();
    QWidget* dayList();
    QWidget* planRow(const QJsonObject& plan);
    QCoro::Task<void> pickMonth();
    QLocale locale() const;

    Args m_args;
    QDate m_selected;
    bool m_week = false;
    std::optional<QJsonObject> m_data;
    std::exception_ptr m_error;
    int m_generation = 0;
    QPushButton* m_mode = nullptr;
    QToolButton* m_add = nullptr;
    QWidget* m_body;
    QWidget* m_content = nullptr;
};
