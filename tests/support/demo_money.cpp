/*
 * Serves one finance document, rebuilt around the current moment for each request. months()
 * derives a year of varied but repeatable records by plain arithmetic on the month's distance from
 * today, then adds records that break the regular pattern. finance() sets them beside fixed
 * accounts, goals and budgets. Amounts come both as numbers and as text with spaces or decimal
 * commas, so whatever reads the reply has to accept both.
 */
#include "support/demo_money.h"

#include "support/demo_service.h"
#include "support/demo_texts.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

namespace testsupport {

namespace {

QString monthKey(const QDate& today, int back)
{
    // addMonths() falls back to the last day of a shorter month, so one month back from 31 March
    // is still February and no month is skipped.
    return today.addMonths(-back).toString(QStringLiteral("yyyy-MM"));
}

// Thirteen month records ending this month, with the shapes a real statement import leaves: the current
// month incomplete, one month sent twice, one in dollars, a refund, a category the app does not know.
QJsonArray months(const QDate& today)
{
    QJsonArray out;
    // Runs from the oldest month to the current one, back = 0.
    for (int back = 12; back >= 0; --back) {
        // Gives a spread of 0 to 10 that is the same on every request. For back = 1 it is 37 % 11
        // = 4, so groceries come to 24000 + 4 * 900 = 27600 and the cafe text reads "9800,5".
        const int wobble = (back * 37) % 11;
        QJsonObject categories {
            { "groceries", 24000 + wobble * 900 },
            { "cafe", QString::number(8000 + wobble * 450) + QStringLiteral(",5") },
            { "transport", 3500 + wobble * 80 },
            { "home", 14500 },
            { "bills", 2100 },
            { "fun", back % 3 == 0 ? 12000 : 3000 + wobble * 300 },
            { "health", 4200 },
            { "shopping", 6000 + (back % 4) * 2500 },
        };
        if (back == 2)
            categories.insert("gifts", 9000);
        // insert() replaces the amount set above, so the refund lowers the month's sum instead of
        // standing beside a purchase total.
        if (back == 4)
            categories.insert("shopping", -2400); // a refund larger than the month's purchases
        if (back == 5)
            categories.insert("crypto", 5000); // a key the app has no label for
        if (back == 7)
            categories.insert("taxi", QStringLiteral("3 200"));
        double sum = 0;
        for (auto it = categories.begin(); it != categories.end(); ++it)
            sum += it.value().isString() ? it.value().toString().remove(' ').replace(',', '.').toDouble()
                                         : it.value().toDouble();
        // Expenses are sent as whole-number text and exceed the categories' sum by 4000 to 5000,
        // so part of the spending belongs to no category. For the current month the sum is 74300.5
        // before the 4000 is added.
        QJsonObject record {
            { "month", monthKey(today, back) },
            { "income", 145000 + (back % 5) * 4000 },
            { "expenses", QString::number(sum + 4000 + wobble * 100, 'f', 0) },
            { "categories", categories },
        };
        // Only the current month carries this key; the finished ones leave it out.
        if (back == 0)
            record.insert("complete", false);
        out.append(record);
    }
    // A second record of last month: a bonus on another card.
    out.append(QJsonObject { { "month", monthKey(today, 1) }, { "income", 30000 } });
    // A dollar account's month: another currency, not counted on a rouble page.
    out.append(
        QJsonObject { { "month", monthKey(today, 3) }, { "currency", "USD" }, { "expenses", 120 }, { "income", 0 } });
    // The two extra records stand after the current month, so the array is not in date order and a
    // month can occur more than once. Last month has an income of 149000 in one record and 30000
    // in the other.
    return out;
}

QJsonObject finance(const QDateTime& now, const QString& goalDeadline)
{
    // Days are the local ones, while the import and update times are converted to UTC. All come
    // from the same `now`, so they agree within a reply.
    const QDate today = now.date();
    // Some totals repeat what the lists hold, so change them together: savings_total 515000 is the
    // savings 215000 plus the deposit 300000, and monthly savings of 35000 are the goals' 20000
    // and 15000. One goal is already past its target, and one budget names a category that no
    // month has.
    return QJsonObject {
        { "currency", "RUB" },
        { "accounts",
            QJsonArray {
                QJsonObject { { "kind", "card" }, { "title", "Тинькофф Black" }, { "bank", "Тинькофф" },
                    { "balance", "48 320,50" }, { "as_of", today.toString(Qt::ISODate) } },
                QJsonObject { { "kind", "savings" }, { "title", "Накопительный счёт" }, { "bank", "Сбер" },
                    { "balance", 215000 }, { "rate", 12.5 } },
                QJsonObject { { "kind", "deposit" }, { "title", "Вклад «Надёжный»" }, { "bank", "ВТБ" },
                    { "balance", 300000 }, { "rate", 16 }, { "until", today.addMonths(7).toString(Qt::ISODate) } },
                QJsonObject { { "kind", "account" }, { "title", "Dollar account" }, { "bank", "Raiffeisen" },
                    { "currency", "USD" }, { "balance", 1250.75 } },
            } },
        { "months", months(today) },
        { "goals",
            QJsonArray {
                QJsonObject { { "title", "Отпуск в Грузии" }, { "target", 180000 }, { "saved", 65000 },
                    { "monthly", 20000 }, { "priority", 2 }, { "deadline", goalDeadline } },
                QJsonObject { { "title", "Новый ноутбук" }, { "target", 150000 }, { "saved", 20000 },
                    { "note", "Лучше с 32 ГБ памяти" } },
                QJsonObject { { "title", "Подушка безопасности" }, { "target", 500000 }, { "saved", 515000 },
                    { "monthly", 15000 }, { "priority", 1 } },
            } },
        { "planned_purchases",
            QJsonArray {
                QJsonObject { { "title", "Зимние ботинки" }, { "status", "bought" }, { "price", 12990 } },
                QJsonObject {
                    { "title", "Велосипед" }, { "status", "planned" }, { "price", "45 000" }, { "when", "весной" } },
                QJsonObject { { "title", "Курс по фотографии" }, { "price", 18000 }, { "note", "если будет скидка" } },
            } },
        { "budgets",
            QJsonArray {
                QJsonObject { { "category", "cafe" }, { "monthly_limit", 10000 } },
                QJsonObject { { "category", "taxi" }, { "monthly_limit", "4 000" } },
                QJsonObject { { "category", "Хобби" }, { "monthly_limit", 6000 } },
            } },
        { "savings_total", 515000 },
        { "monthly", QJsonObject { { "savings", 35000 } } },
        { "imports",
            QJsonArray {
                QJsonObject { { "bank", "Тинькофф" }, { "from", today.addMonths(-1).toString(Qt::ISODate) },
                    { "to", today.toString(Qt::ISODate) }, { "at", now.addDays(-1).toUTC().toString(Qt::ISODate) } },
                QJsonObject { { "bank", "Сбер" }, { "from", today.addMonths(-2).toString(Qt::ISODate) },
                    { "to", today.addMonths(-1).toString(Qt::ISODate) },
                    { "at", now.addDays(-20).toUTC().toString(Qt::ISODate) } },
            } },
        { "updated", now.addSecs(-3600).toUTC().toString(Qt::ISODate) },
    };
}

} // namespace

void installDemoMoney(DemoService& demo)
{
    // The document is made inside the handler, so its dates move on while the server runs and the
    // deadline text is looked up anew each time. The handler holds a reference, so `demo` must
    // outlive the route.
    demo.route("GET", QStringLiteral("/api/finance"), [&demo](const Request&) {
        return Reply::json(finance(QDateTime::currentDateTime(), demoText(demo, "goal_by_september")));
    });
}

} // namespace testsupport
