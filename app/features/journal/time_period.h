#pragma once
// The period views of the time screen: the picker between today and the last 3, 7 or 30 days, the
// balance over eight life spheres with the server's verdicts, and the average bed and wake-up times.
#include "features/journal/journal_time.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>

class Bar;
class Pill;
class StyledText;

namespace TimeBalance {

// The spheres of the balance, always in this order; everything else is "other".
inline constexpr std::array<const char*, 8> kSpheres
    = { "work", "study", "faith", "health", "social", "rest", "sleep", "commute" };

// Minutes per sphere in the order each sphere was first added.
using Totals = QList<std::pair<QString, int>>;

// Adds a day's minutes by category to the totals by sphere: church counts for faith, sport for health,
// anything outside the eight for "other".
void _addBalanceMinutes(Totals& totals, const DayMinutes& minutes);
int totalOf(const Totals& totals, QStringView sphere);

// A sphere's label; "other" is the food, chores and the rest.
QString _balanceName(QStringView sphere);

// The key of a period in the balance reply: "3d", "week", else "month".
QString periodKey(int days);

// The average of minute values as "HH:mm", rounded half away from zero and taken modulo a day.
QString avg(const QList<int>& samples);

// "bed ~HH:mm · up ~HH:mm" over the period's days from their sleep blocks; none without a sample.
std::optional<QString> _sleepStats(const QList<QJsonObject>& periodDays);

} // namespace TimeBalance

// One sphere of the balance: icon, label, verdict pill and total, the bar, per-day and extra details,
// and the server's note.
class SphereRow : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString sphere;
        int minutes = 0;
        qreal fraction = 0;
        std::optional<int> perDay;
        std::optional<QString> extra;
        std::optional<QJsonObject> verdict;
    };
    explicit SphereRow(Args args, QWidget* parent = nullptr);

    const QString& sphere() const { return m_args.sphere; }
    QString totalText() const;
    // The verdict's label, empty without a pill.
    QString verdictText() const;
    QColor verdictColor() const;
    QString detailText() const;
    QString noteText() const;
    qreal barFill() const;

    // "plenty", "ok" and "low" in the persona's language; anything else none.
    static std::optional<QString> _label(const QString& verdict);

private:
    Args m_args;
    StyledText* m_total;
    Pill* m_pill = nullptr;
    StyledText* m_detail = nullptr;
    StyledText* m_note = nullptr;
    Bar* m_bar;
};

// Today, 3 days, Week, Month: in a row with an underline while all four fit, else in a column.
class PeriodPicker : public QWidget {
    Q_OBJECT
public:
    explicit PeriodPicker(QWidget* parent = nullptr);

    static constexpr std::array<int, 4> kPeriods = { 0, 3, 7, 30 };

    void setSelected(int days);
    int selected() const { return m_selected; }
    bool isColumn() const;
    // The widest label in the selected style at the current text scale, rounded up.
    int widestLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // The user chose another period.
    void chosen(int days);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList labels() const;
    bool columnAt(int width) const;
    QList<QRect> itemRects() const;
    void choose(int index);
    int itemHeight() const;

    int m_selected = 0;
    bool m_column = false;
};
