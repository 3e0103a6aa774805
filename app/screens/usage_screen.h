#pragma once
// "Limit usage": 28 days of the AI usage statistics the server keeps. The weekly and five-hour windows
// with pace and forecast, the kinds of work that use the week, tokens by day as stacked bars and how
// much of each past week was needed. One uncached read at start and on pull to refresh, which the page
// offers only once data is shown; it writes nothing.
#include "ui/chart_geometry.h"
#include "ui/tokens.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;
class SubPage;

// The kinds of work in stacking and legend order, each with its colour.
struct UsageKind {
    const char* kind;
    Hue hue;
};
const QList<UsageKind>& usageKinds();
// The hue of a kind; slate for one the table lacks.
Hue usageKindHue(const QString& kind);

// The value axis of the daily chart for the largest day sum (million tokens).
struct UsageScale {
    double top = 1;
    double interval = 1;
};
UsageScale usageScale(double largest);
// Every how many bars a bottom label stands, counted back from the newest day.
int usageLabelStep(int days);
// "d.MM" of a "yyyy-MM-dd" text in the persona's language; empty for anything else.
QString usageDayLabel(const QJsonValue& day);
// The daily chart: one stacked bar per day of the table's kinds, in million tokens.
BarData usageDailyBars(const QList<QJsonObject>& days);
// The table's kinds that are above zero on some day, in table order.
QStringList usageLegendKinds(const QList<QJsonObject>& days);

class UsageScreen : public QWidget {
    Q_OBJECT
public:
    explicit UsageScreen(QWidget* parent = nullptr);

    QCoro::Task<void> load();

    const std::optional<QJsonObject>& data() const { return m_data; }
    bool failed() const { return m_failed; }
    SubPage* page() const { return m_page; }
    // Whether the list can be pulled to refresh now.
    bool pullable() const { return m_pullable; }

private:
    void render();
    void makePage(bool pullable);
    QWidget* windowCard(const QString& name, const QString& title, const QJsonValue& window, bool weekly);
    QWidget* kindsCard(const QList<QJsonObject>& kinds);
    QWidget* dailyCard(const QList<QJsonObject>& days);
    QWidget* weeksCard(const QList<QJsonObject>& weeks);

    SubPage* m_page = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_list = nullptr;
    std::optional<QJsonObject> m_data;
    bool m_failed = false;
    bool m_pullable = false;
};
