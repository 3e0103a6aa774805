#pragma once
// The money page, tab 4: totals, spending by month, accounts, savings goals with their forecasts,
// shopping plans, spending limits and the last statement, all from one read of "/api/finance". The page
// changes nothing on the server; where it has nothing to show its buttons open the chat with a request.
#include "screens/money_months.h"
#include "ui/surfaces.h"

#include <QtCore/QFuture>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class ScrollController;
class StyledText;
class SubPage;
class QVBoxLayout;

// A date or date-time as "d MMM yyyy" in the persona's language, as written (no zone applied); any
// other value as its text.
QString fmtDay(const QJsonValue& value);
// A date-time in the device's local time as "d MMMM, HH:mm"; any other value as its text.
QString fmtUpdated(const QJsonValue& value);

// The page currency: the payload's "currency", else roubles.
QString moneyCurrency(const QJsonObject& data);

// The sections of the page for one payload, in order. A months card of the previous payload is reused
// (and keeps its selection when the month count is unchanged); otherwise a new one is made. `counted`
// are the payload's month totals when they were counted already; else they are counted here.
QList<QWidget*> moneyContent(const QJsonObject& data, const std::function<void(const QString&)>& onAsk,
    MonthsCard* months = nullptr, const QList<MonthTotals>* counted = nullptr);

namespace money {

// One account: badge by kind, title, subtitle and the balance.
class Account : public QWidget {
    Q_OBJECT
public:
    Account(const QJsonObject& account, const QString& currency, QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    QString balance() const;

private:
    StyledText* m_title;
    StyledText* m_subtitle;
    StyledText* m_balance;
};

// A savings goal: progress, status and forecast, tinted by priority.
class Goal : public GlassCard {
    Q_OBJECT
public:
    explicit Goal(const QJsonObject& goal, QWidget* parent = nullptr);
    QString percent() const;
    QString savedOf() const;
    QString status() const;
    // The status text of a goal at the month of `today`.
    static QString statusText(
        std::optional<double> target, double saved, std::optional<double> monthly, const QDate& today);

private:
    StyledText* m_percent;
    StyledText* m_savedOf;
    StyledText* m_status;
};

// A planned purchase: title, when and note, price and status.
class Purchase : public QWidget {
    Q_OBJECT
public:
    explicit Purchase(const QJsonObject& purchase, QWidget* parent = nullptr);
    QString status() const;

private:
    Pill* m_status;
};

} // namespace money

class MoneyScreen : public QWidget {
    Q_OBJECT
public:
    struct Args {
        // The shell's openChat: the chat with this text in the composer.
        std::function<void(const QString&)> onAsk;
        ScrollController* scrollController = nullptr;
    };
    explicit MoneyScreen(Args args, QWidget* parent = nullptr);
    ~MoneyScreen() override;

    // Reads the finances again and counts their month totals on the thread pool; answers apply in the
    // order they arrive, whichever count ends first.
    QCoro::Task<void> load();

    // How a load counts the month totals (MonthTotals::from on the thread pool); tests hold the counts
    // to finish them in an order of their own. None puts the thread pool back.
    using MonthCount = std::function<QFuture<QList<MonthTotals>>(const QJsonValue& records, const QString& currency)>;
    static void setMonthCountForTesting(MonthCount count);

    const std::optional<QJsonObject>& data() const { return m_data; }
    std::exception_ptr error() const { return m_error; }
    SubPage* page() const { return m_page; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    Args m_args;
    std::optional<QJsonObject> m_data;
    QList<MonthTotals> m_monthTotals; // of m_data
    // Answers so far: a count whose answer is no longer the latest is dropped.
    quint64 m_answers = 0;
    std::exception_ptr m_error;
    SubPage* m_page;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QPointer<MonthsCard> m_months;
    QList<QMetaObject::Connection> m_listeners;
};
