#pragma once
// A month of days to pick one from, drawn with the theme's colours: the month and its arrows above,
// the weekdays, then the days. A click chooses a day, a double click or Enter picks it; the arrow
// keys move by a day or a week, Page Up and Page Down by a month.
#include <QtCore/QDate>
#include <QtCore/QLocale>
#include <QtWidgets/QWidget>

class QToolButton;
class StyledText;

class DateGrid : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QDate selected;
        QDate first;
        QDate last;
        QLocale locale;
        // Marked with a ring; none when invalid.
        QDate today = {};
    };
    explicit DateGrid(Args args, QWidget* parent = nullptr);

    QDate selectedDate() const { return m_selected; }
    // Chooses a day within the range and shows its month.
    void setSelectedDate(QDate date);
    // The first day of the month shown.
    QDate month() const { return m_month; }
    void showMonth(QDate month);
    // Where the day sits in the grid of the month shown; empty when it is not shown.
    QRect dayRect(QDate date) const;
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    StyledText* title() const { return m_title; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void selectedChanged(QDate date);
    // Picked: double-clicked, or Enter on the chosen day.
    void activated(QDate date);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QDate gridStart() const;
    QRect gridRect() const;
    QDate dateAt(const QPoint& at) const;
    bool inRange(QDate date) const;
    void renderTitle();

    Args m_args;
    QDate m_selected;
    QDate m_month;
    StyledText* m_title;
    QToolButton* m_previous;
    QToolButton* m_next;
    bool m_keyboard = false;

    static constexpr int kHeader = 48;
    static constexpr int kWeekdays = 28;
    static constexpr int kCell = 40;
};
