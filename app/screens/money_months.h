#pragma once
// The spending block of the money page: the tolerant amount reader, the spending categories, the month
// totals the client derives from the server's month records and the card that charts them. Read-only.
#include "ui/chart_view.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QDate>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

class QVBoxLayout;
class StyledText;

// Every amount of the money page: a JSON number as it is; a text with blanks between digit groups and a
// decimal comma; anything else (or a result beyond `kMaxJsonMagnitude`) none.
std::optional<double> num(const QJsonValue& value);

// A date in an ICU pattern ("LLLL yyyy", "d MMM yyyy" …) in the persona's language.
QString moneyDateText(const QDate& date, const QTime& time, const QString& pattern);
// A number in the persona language's decimal pattern.
QString moneyDecimal(double value);

// One spending category: its key as the server sends it and its colour (a token hue or a fixed colour).
struct SpendCat {
    QString key;
    ColorRef colorRef;

    // The category of a key; a key outside the table keeps itself and takes the colour of "other".
    static SpendCat of(const QString& key);
    static bool known(const QString& key);
    // The fifteen keys of the table.
    static const QStringList& keys();
    QColor color(const AppTokens& set) const { return colorRef.resolve(set); }
    // The localised label; a key outside the table as itself.
    QString label() const;
};

struct MonthTotals {
    QDate month;
    double income = 0;
    double expenses = 0;
    // False once a record carried the figure but it could not be read: the month's total is then unknown
    // and shows as a dash, never as a smaller sum.
    bool incomeKnown = true;
    bool expensesKnown = true;
    bool complete = true;
    // Category key → amount, in order of first insertion.
    QList<std::pair<QString, double>> categories;

    double spent() const;
    double positiveSpent() const;
    double amount(const QString& key) const;
    void add(const QString& key, double amount);

    // The months of the payload's records in the page currency, oldest first, at most 12.
    static QList<MonthTotals> from(const QJsonValue& records, const QString& currency);
};

// The stacking order of the chart: keys by their absolute sum over every month, largest first (ties in
// order of first appearance).
QStringList categoryOrder(const QList<MonthTotals>& months);

// The month label under a bar: the stand-alone short month name without dots, at most 3 characters.
// The progress page has a month label of its own that differs.
QString moneyMonthShort(const QDate& month);

// The chart data of the months: stacked categories, opacity by selection, the plain bar of a month
// without categories, the value range and the bottom labels.
BarData monthBarsData(const QList<MonthTotals>& months, const QStringList& order, int selected);

class MonthBars : public BarChart {
    Q_OBJECT
public:
    MonthBars(const QList<MonthTotals>& months, const QStringList& order, int selected, std::function<void(int)> onTap,
        QWidget* parent = nullptr);
    void setMonths(const QList<MonthTotals>& months, const QStringList& order, int selected);
};

// One labelled figure: the label, a blank and the value, bold in the colour.
class Figure : public QWidget {
    Q_OBJECT
public:
    Figure(const QString& label, const QString& value, ColorRef color, QWidget* parent = nullptr);
    QString text() const;

private:
    StyledText* m_label;
    StyledText* m_value;
};

// One category of the selected month: dot, label, share, amount and the share's bar.
class CategoryRow : public QWidget {
    Q_OBJECT
public:
    CategoryRow(const SpendCat& cat, double amount, std::optional<double> share, QWidget* parent = nullptr);
    // "<1%" below 0.005, else the rounded percentage.
    static QString shareText(double share);
    QString labelText() const;
    // Empty without a share.
    QString shareLabel() const;
    QString amountText() const;
    bool hasBar() const;

private:
    StyledText* m_label;
    StyledText* m_share = nullptr;
    StyledText* m_amount;
    Bar* m_bar = nullptr;
};

class MonthsCard : public GlassCard {
    Q_OBJECT
public:
    explicit MonthsCard(const QList<MonthTotals>& months, QWidget* parent = nullptr);
    // A new list keeps the selection when it has as many months as before, else selects `lastFull`.
    void setMonths(const QList<MonthTotals>& months);
    void select(int index);
    int selected() const { return m_selected; }
    const QList<MonthTotals>& months() const { return m_months; }
    MonthBars* bars() const { return m_bars; }

    // The newest complete month, else the newest.
    static int lastFull(const QList<MonthTotals>& months);

private:
    void rebuild();

    QList<MonthTotals> m_months;
    int m_selected = 0;
    MonthBars* m_bars;
    QWidget* m_detail;
    QVBoxLayout* m_detailLayout;
};
