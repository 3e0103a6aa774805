/*
 * Turns the server's finance reply into a column of cards. MoneyScreen::load() fetches the reply
 * and has its months counted on another thread, then stores both together; render() passes them to
 * moneyContent(), which builds either an invitation to start or the sections one below the other.
 * Long lists go through SlicedColumn, and the months card is carried from one render to the next.
 * The counter m_answers makes a newer answer win over an older one that is still being counted.
 * Amounts in a foreign currency are shown but not added to the account totals.
 */
#include "screens/money.h"

#include "api.h"
#include "base/clock.h"
#include "base/json.h"
#include "calendar.h"
#include "format.h"
#include "l10n/l10n.h"
#include "screens/money_months.h"
#include "ui/assistant_name.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <qcoro/qcorofuture.h>

#include "ui/page_parts.h"
#include "ui/scroll_memory.h"
#include "ui/sliced_column.h"
#include "ui/stack.h"

namespace {

// Material glyphs of this page only.
constexpr MaterialIcon kReceipt { 0xef6e };
constexpr MaterialIcon kLockClock { 0xef57 };
constexpr MaterialIcon kBanknotes { 0xef63 };
constexpr MaterialIcon kBank { 0xe84f };
constexpr MaterialIcon kCard { 0xe870 };
// A goal without a whole-number priority is sorted as if it had this one, after those of 1 and 2.
constexpr int kUnknownPriority = 3;

// Set through setMonthCountForTesting() and shared by all instances of the screen. While it is
// empty, countMonths() uses the thread pool.
MoneyScreen::MonthCount g_monthCount;

QFuture<QList<MonthTotals>> countMonths(const QJsonValue& records, const QString& currency)
{
    if (g_monthCount)
        return g_monthCount(records, currency);
    // Tens of thousands of month records take the interface thread too long.
    return QtConcurrent::run([records, currency] { return MonthTotals::from(records, currency); });
}

TextStyle styled(qreal px, int weight)
{
    return textStyle(px, weight, 0);
}

// The button sends nothing itself: a click hands the prepared text to onAsk, or does nothing if no
// callback was given. Callback and text are copied into the handler because the button outlives
// this call.
QPushButton* askButton(const QString& label, const QString& prefill, bool filled, AppIcon icon,
    const std::function<void(const QString&)>& onAsk)
{
    auto* button = new QPushButton(label);
    if (!filled)
        button->setProperty("variant", QStringLiteral("outlined"));
    if (!icon.isNull())
        button->setIcon(tintedIcon(icon, tokens(nullptr).ink));
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [onAsk, prefill] {
        if (onAsk)
            onAsk(prefill);
    });
    return button;
}

// Used in the empty state and in the card that stands in for the spending when there are no
// months.
QPushButton* statementButton(const std::function<void(const QString&)>& onAsk)
{
    QPushButton* button = askButton(t()->moneySendStatement(), t()->moneyStatementPrefill(), false, kReceipt, onAsk);
    button->setObjectName(QStringLiteral("sendStatement"));
    return button;
}

QWidget* section(const QString& title, QWidget* content, const QString& name)
{
    return columnOf({ new SectionTitle({ .title = title }), content }, AppSpace::sm, name);
}

// Reads a date with or without a time, also when a space instead of a T parts the two. A date
// alone becomes local midnight, so a later change to local time cannot move it to another day.
// Text that cannot be read gives an invalid result, and the callers then show it as it came.
QDateTime parsed(const QJsonValue& value)
{
    QString text = str(value).trimmed();
    if (text.size() > 10 && text[10] == u' ')
        text[10] = u'T';
    static const QRegularExpression dateOnly(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    if (dateOnly.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        // The pattern checks only the shape: a thirteenth month passes it and is caught here.
        return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Nothing is converted: an account in another currency is left out, one that names none counts as
// the page's own. A card with 100, a deposit with 50 and a foreign account with 30 give 150 in all
// and 50 for savings only. A balance that is not a number adds 0.
double sumOf(const QList<QJsonObject>& accounts, const QString& currency, bool savingsOnly)
{
    double sum = 0;
    for (const QJsonObject& a : accounts) {
        if (a.contains(u"currency") && str(a.value(u"currency")) != currency)
            continue;
        const QString kind = str(a.value(u"kind"));
        if (savingsOnly && kind != u"deposit" && kind != u"savings")
            continue;
        sum += num(a.value(u"balance")).value_or(0);
    }
    return sum;
}

int priorityOf(const QJsonObject& goal)
{
    const std::optional<qint64> p = integerOf(goal.value(u"priority"));
    // Limited to the range of int before the cast, so a huge priority stays at the end instead of
    // wrapping round: 5000000000 becomes 2147483647.
    return p ? int(std::clamp<qint64>(*p, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
             : kUnknownPriority;
}

} // namespace

// Takes the day as written, in the value's own time zone, whereas fmtUpdated() changes to local
// time first. For 23:30 UTC this keeps the day, while fmtUpdated() at three hours ahead shows
// 02:30 of the next one.
QString fmtDay(const QJsonValue& value)
{
    const QDateTime at = parsed(value);
    if (!at.isValid())
        return str(value);
    return moneyDateText(at.date(), at.time(), QStringLiteral("d MMM yyyy"));
}

QString fmtUpdated(const QJsonValue& value)
{
    const QDateTime at = parsed(value);
    if (!at.isValid())
        return str(value);
    const QDateTime local = at.toLocalTime();
    return moneyDateText(local.date(), local.time(), QStringLiteral("d MMMM, HH:mm"));
}

// ---- rows

namespace money {

Account::Account(const QJsonObject& account, const QString& currency, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("account"));
    const QString kind = str(account.value(u"kind"));
    // Starts with the look of a card, so a missing or unknown kind is shown as one. The branches
    // below change only what differs, which is why a bank account keeps the sky colour.
    AppIcon icon = kCard;
    ColorRef color = Hue::sky;
    QString kindLabel = t()->moneyKindCard();
    if (kind == u"deposit") {
        icon = kLockClock;
        color = Hue::violet;
        kindLabel = t()->moneyKindDeposit();
    } else if (kind == u"savings") {
        icon = MaterialIcons::savings_outlined;
        color = Hue::teal;
        kindLabel = t()->moneyKindSavings();
    } else if (kind == u"cash") {
        icon = kBanknotes;
        color = Hue::amber;
        kindLabel = t()->moneyKindCash();
    } else if (kind == u"account") {
        icon = kBank;
        kindLabel = t()->moneyKindAccount();
    }
    const QString title = account.contains(u"title") ? str(account.value(u"title")) : kindLabel;
    QStringList parts;
    const QString bank = str(account.value(u"bank"));
    // The bank is left out when the title already contains it, so that the row does not name it
    // twice. The comparison minds upper and lower case.
    if (account.contains(u"bank") && !title.contains(bank))
        parts.append(bank);
    parts.append(kindLabel);
    if (account.value(u"rate").isDouble())
        parts.append(moneyDecimal(account.value(u"rate").toDouble()) + u'%');
    if (account.contains(u"until"))
        parts.append(t()->moneyUntil(fmtDay(account.value(u"until"))));

    QString balance;
    // Only amounts in the page's currency, or with none named, go through fmtMoney(). Others are
    // printed as a plain number followed by their own currency.
    if (!account.contains(u"currency") || str(account.value(u"currency")) == currency)
        balance = fmtMoney(num(account.value(u"balance")));
    else
        balance = moneyDecimal(num(account.value(u"balance")).value_or(0)) + u' ' + str(account.value(u"currency"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    row->addWidget(new IconBadge({ .icon = icon, .color = color, .size = 36 }), 0, Qt::AlignTop);
    m_title = new StyledText(title, styled(15, QFont::DemiBold));
    m_title->setMaxLines(2);
    m_subtitle = mutedText(parts.join(QStringLiteral(" · ")));
    // The text column takes all the spare width and the balance never wraps, so a long title
    // breaks onto its second line while the amount stays whole.
    row->addWidget(columnOf({ m_title, m_subtitle }, AppSpace::xxs), 1);
    m_balance = new StyledText(balance, styled(15, QFont::Bold));
    m_balance->setWrap(false);
    m_balance->setAlignment(Qt::AlignRight);
    QList<QWidget*> right { m_balance };
    if (account.contains(u"as_of")) {
        auto* asOf = mutedText(t()->moneyAsOf(fmtDay(account.value(u"as_of"))), 12);
        asOf->setAlignment(Qt::AlignRight);
        right.append(asOf);
    }
    row->addWidget(columnOf(right, AppSpace::xxs), 0, Qt::AlignTop);
}

QString Account::title() const
{
    return m_title->text();
}

QString Account::subtitle() const
{
    return m_subtitle->text();
}

QString Account::balance() const
{
    return m_balance->text();
}

// The order of the checks matters: without a target nothing can be computed, and a goal already
// met needs no forecast. With 400 saved of 1000 and 250 a month, 600 are left, which is 2.4 and so
// 3 months; counted from October this names January. A monthly sum that is missing, zero or
// negative leads to the unclear text with what is left.
QString Goal::statusText(std::optional<double> target, double saved, std::optional<double> monthly, const QDate& today)
{
    if (!target)
        return t()->moneyNoTarget();
    if (saved >= *target)
        return t()->moneyGoalReached();
    const double left = *target - saved;
    if (monthly && *monthly > 0) {
        const double months = std::ceil(left / *monthly);
        // A count the calendar cannot reach reads as unclear rather than as a wrong month.
        if (months <= INT_MAX) {
            const QDate month = QDate(today.year(), today.month(), 1).addMonths(int(months));
            if (month.isValid())
                return t()->moneyForecast(
                    fmtMoney(*monthly), moneyDateText(month, {}, QStringLiteral("LLLL yyyy")), qint64(months));
        }
    }
    return t()->moneyLeftUnclear(fmtMoney(left));
}

Goal::Goal(const QJsonObject& goal, QWidget* parent)
    : GlassCard({}, parent)
{
    setObjectName(QStringLiteral("goal"));
    const std::optional<double> target = num(goal.value(u"target"));
    const double saved = num(goal.value(u"saved")).value_or(0);
    const std::optional<double> monthly = num(goal.value(u"monthly"));
    // The test for a positive target avoids a division by zero and gives 0 instead. Nothing caps
    // the share at the top: 1500 saved of 1000 is 1.5, and the label reads "150%".
    const double progress = target && *target > 0 ? saved / *target : 0;
    const int priority = priorityOf(goal);
    // Priority 1 is amber and 2 is violet; the rest are sky, including goals without a priority.
    const ColorRef color = priority == 1 ? ColorRef(Hue::amber) : priority == 2 ? ColorRef(Hue::violet) : Hue::sky;
    setTint(color);

    auto* title = new StyledText(str(goal.value(u"title")), styled(16, QFont::DemiBold));
    title->setMaxLines(2);
    m_percent = new StyledText(QString::number(std::round(progress * 100), 'f', 0) + u'%', styled(16, QFont::Bold));
    m_percent->setColor(color);
    m_percent->setWrap(false);
    auto* head = new QWidget;
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->addWidget(title, 1);
    headRow->addWidget(m_percent, 0, Qt::AlignTop);

    m_savedOf = new StyledText(t()->moneySavedOf(fmtMoney(saved), fmtMoney(target)), styled(14, QFont::Medium));
    // "Today" comes from the app's clock in local time and is passed in, so statusText() depends
    // on its arguments alone for the date.
    m_status = mutedText(statusText(target, saved, monthly, appclock::now().toLocalTime().date()));
    QList<QWidget*> parts { head, new Bar({ .value = progress, .color = color, .height = 10 }), m_savedOf, m_status };
    // The deadline is shown in the server's own words and not parsed, so it need not be a date.
    if (goal.contains(u"deadline"))
        parts.append(mutedText(t()->moneyWantBy(str(goal.value(u"deadline")))));
    if (goal.contains(u"note"))
        parts.append(mutedText(str(goal.value(u"note"))));
    setChild(columnOf(parts, AppSpace::sm));
}

QString Goal::percent() const
{
    return m_percent->text();
}

QString Goal::savedOf() const
{
    return m_savedOf->text();
}

QString Goal::status() const
{
    return m_status->text();
}

Purchase::Purchase(const QJsonObject& purchase, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("purchase"));
    const QString status = str(purchase.value(u"status"));
    const bool bought = status == u"bought";
    // Two statuses have their own look; any other value, or none, is shown as an idea in slate.
    const ColorRef color = bought ? ColorRef(Hue::teal) : status == u"planned" ? ColorRef(Hue::violet) : Hue::slate;
    const QString label = bought ? t()->moneyBought() : status == u"planned" ? t()->moneyPlanned() : t()->moneyIdea();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    TextStyle titleStyle = styled(15, QFont::Medium);
    // A bought item stays in the list with its title struck through.
    titleStyle.font.setStrikeOut(bought);
    QList<QWidget*> left { new StyledText(str(purchase.value(u"title")), titleStyle) };
    // Either of the two may be missing. They are joined with the time first, and the separator
    // appears only when both are there.
    if (purchase.contains(u"when") || purchase.contains(u"note")) {
        QStringList parts;
        for (const char16_t* key : { u"when", u"note" })
            if (purchase.contains(QStringView(key)))
                parts.append(str(purchase.value(QStringView(key))));
        left.append(mutedText(t()->moneyWhen(parts.join(QStringLiteral(" · ")))));
    }
    row->addWidget(columnOf(left, AppSpace::xxs), 1);
    auto* price = new StyledText(fmtMoney(num(purchase.value(u"price"))), styled(15, QFont::Bold));
    price->setWrap(false);
    price->setAlignment(Qt::AlignRight);
    m_status = new Pill({ .label = label, .color = color });
    auto* right = columnOf({ price, m_status }, AppSpace::xs);
    // With an alignment of its own the pill keeps its natural width; without it the column would
    // stretch it to the width of the price.
    right->layout()->setAlignment(m_status, Qt::AlignRight);
    row->addWidget(right, 0, Qt::AlignTop);
}

QString Purchase::status() const
{
    return m_status->labelText()->text();
}

} // namespace money

// ---- the page

QString moneyCurrency(const QJsonObject& data)
{
    // load() counts the months by this currency and moneyContent() sums the accounts by it, so
    // both must take it from here. The default applies only when the key is absent.
    return data.contains(u"currency") ? str(data.value(u"currency")) : QStringLiteral("RUB");
}

// Returns the sections from top to bottom without a parent; the caller has to place them. Months
// counted beforehand come in through counted, and without them they are counted here, on the
// calling thread. The card in reuse is placed only if there are months to show; otherwise it is
// left alone and stays the caller's to delete.
QList<QWidget*> moneyContent(const QJsonObject& data, const std::function<void(const QString&)>& onAsk,
    MonthsCard* reuse, const QList<MonthTotals>* counted)
{
    const QString currency = moneyCurrency(data);
    const QList<QJsonObject> accounts = mapsOf(data.value(u"accounts"));
    const QList<MonthTotals> months = counted ? *counted : MonthTotals::from(data.value(u"months"), currency);
    QList<QJsonObject> goals = mapsOf(data.value(u"goals"));
    const QList<QJsonObject> purchases = mapsOf(data.value(u"planned_purchases"));
    const QList<QJsonObject> budgets = mapsOf(data.value(u"budgets"));
    const QList<QJsonObject> imports = mapsOf(data.value(u"imports"));
    const QJsonValue savingsTotal = data.value(u"savings_total");
    // A total of 0 still counts as given and keeps the page out of the empty state; only a null or
    // missing one does not.
    const bool hasSavingsTotal = !savingsTotal.isUndefined() && !savingsTotal.isNull();
    QList<QWidget*> out;

    // Budgets, imports and the time of the update are not asked about here: on their own they
    // still lead to the empty state, which returns before any section is built.
    if (goals.isEmpty() && purchases.isEmpty() && !hasSavingsTotal && accounts.isEmpty() && months.isEmpty()) {
        const QString name = assistantNameIn(QStringLiteral("nom"));
        auto* actions = new QWidget;
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(AppSpace::sm);
        row->addStretch(1);
        QPushButton* tell = askButton(t()->moneyTellInChat(), t()->moneyChatPrefill(), true, {}, onAsk);
        tell->setObjectName(QStringLiteral("tellInChat"));
        row->addWidget(tell);
        row->addWidget(statementButton(onAsk));
        row->addStretch(1);
        auto* empty = new EmptyState({ .icon = MaterialIcons::savings_outlined,
            .title = t()->moneyEmptyTitle(),
            .text = t()->moneyEmptyText(name) + QStringLiteral("\n\n") + t()->moneyStatementHint(name),
            .action = actions });
        empty->setObjectName(QStringLiteral("moneyEmpty"));
        out.append(empty);
        return out;
    }

    // Totals.
    auto* totals = new QWidget;
    totals->setObjectName(QStringLiteral("moneyTotals"));
    auto* totalsRow = new QHBoxLayout(totals);
    totalsRow->setContentsMargins(0, 0, 0, 0);
    totalsRow->setSpacing(AppSpace::md);
    StatCard* first;
    StatCard* second;
    // With accounts the two figures are summed here, the second being the savings part of the
    // first. Without them the server's own figures for the total saved and the monthly savings
    // take their place.
    if (!accounts.isEmpty()) {
        first = new StatCard({ .label = t()->moneyOnAccounts(),
            .value = fmtMoney(sumOf(accounts, currency, false)),
            .color = Hue::teal });
        second = new StatCard({ .label = t()->moneyDeposits(),
            .value = fmtMoney(sumOf(accounts, currency, true)),
            .color = Hue::violet });
    } else {
        first = new StatCard({ .label = t()->moneySaved(), .value = fmtMoney(num(savingsTotal)), .color = Hue::teal });
        second = new StatCard({ .label = t()->moneyPerMonth(),
            .value = fmtMoney(num(asMap(data.value(u"monthly")).value(u"savings"))),
            .color = Hue::violet });
    }
    first->setObjectName(QStringLiteral("totalFirst"));
    second->setObjectName(QStringLiteral("totalSecond"));
    totalsRow->addWidget(first, 1);
    totalsRow->addWidget(second, 1);
    out.append(totals);

    // Spending.
    if (!months.isEmpty()) {
        // A reused card only gets the new months and goes into a fresh section, which lets it keep
        // its state.
        MonthsCard* card = reuse ? reuse : new MonthsCard(months);
        if (reuse)
            reuse->setMonths(months);
        out.append(section(t()->moneySpendingByMonth(), card, QStringLiteral("moneySpending")));
    } else {
        auto* hint = columnOf(
            { mutedText(t()->moneyStatementHint(assistantNameIn(QStringLiteral("nom"))), 14), statementButton(onAsk) },
            AppSpace::md);
        hint->layout()->setAlignment(Qt::AlignLeft);
        auto* card = new GlassCard({ .child = hint });
        card->setObjectName(QStringLiteral("statementHint"));
        out.append(card);
    }

    // Each list is built a slice at a time as it is scrolled: a reply may hold thousands.
    const auto sliced = [](const QList<QJsonObject>& items, int spacing,
                            std::function<QWidget*(const QJsonObject&)> make) -> QWidget* {
        // The builder holds its own copy of the list and of the maker, since rows are still made
        // on scrolling long after this function has returned. Copying a QList is cheap because the
        // data is shared.
        return new SlicedColumn(
            items.size(), [items, make = std::move(make)](qsizetype i) { return make(items.at(i)); }, spacing);
    };

    if (!accounts.isEmpty()) {
        QWidget* rows = sliced(accounts, AppSpace::lg,
            [currency](const QJsonObject& a) -> QWidget* { return new money::Account(a, currency); });
        out.append(section(t()->moneyAccounts(), new GlassCard({ .child = rows }), QStringLiteral("moneyAccounts")));
    }

    if (!goals.isEmpty()) {
        // In priority order, equal ones as listed, in one pass: a list has few priorities however long.
        std::map<int, QList<QJsonObject>> byPriority;
        for (const QJsonObject& g : std::as_const(goals))
            byPriority[priorityOf(g)].append(g);
        goals.clear();
        // The map is walked in ascending order of priority, and each group kept the order of the
        // reply. Priorities 2, none, 1, 2 come out as 1, 2, 2, none, with the two of priority 2 in
        // their old order.
        for (const auto& [priority, same] : byPriority)
            goals.append(same);
        // Each goal is a card already, so unlike the other lists this one is not wrapped in a
        // card.
        QWidget* cards
            = sliced(goals, AppSpace::md, [](const QJsonObject& g) -> QWidget* { return new money::Goal(g); });
        out.append(section(t()->moneyGoals(), cards, QStringLiteral("moneyGoals")));
    }

    if (!purchases.isEmpty()) {
        QWidget* rows
            = sliced(purchases, AppSpace::lg, [](const QJsonObject& p) -> QWidget* { return new money::Purchase(p); });
        out.append(section(t()->moneyPurchases(), new GlassCard({ .child = rows }), QStringLiteral("moneyPurchases")));
    }

    if (!budgets.isEmpty()) {
        QWidget* rows = sliced(budgets, AppSpace::md, [](const QJsonObject& b) -> QWidget* {
            const QString category = str(b.value(u"category"));
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("budget"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(AppSpace::md);
            // A category the app does not know is shown under the name the server sent.
            auto* label = new StyledText(
                SpendCat::known(category) ? SpendCat::of(category).label() : category, styled(15, QFont::Medium));
            label->setMaxLines(2);
            auto* limit = new StyledText(
                t()->moneyLimitPerMonth(fmtMoney(num(b.value(u"monthly_limit")))), styled(15, QFont::DemiBold));
            limit->setWrap(false);
            line->addWidget(label, 1);
            line->addWidget(limit, 0, Qt::AlignTop);
            return row;
        });
        out.append(section(t()->moneyBudgets(), new GlassCard({ .child = rows }), QStringLiteral("moneyBudgets")));
    }

    QList<QWidget*> footer;
    if (!imports.isEmpty()) {
        // The newest by "at"; of equal ones the last in the list.
        qsizetype newest = 0;
        QString newestAt = str(imports.first().value(u"at"));
        // The times are compared as text, which matches their real order only as long as they
        // share one format and time zone.
        for (qsizetype i = 1; i < imports.size(); ++i)
            if (QString at = str(imports[i].value(u"at")); at >= newestAt) {
                newest = i;
                newestAt = std::move(at);
            }
        const QJsonObject& last = imports[newest];
        auto* line = mutedText(
            t()->moneyLastImport(str(last.value(u"bank")), fmtDay(last.value(u"from")), fmtDay(last.value(u"to"))));
        line->setObjectName(QStringLiteral("lastImport"));
        line->setAlignment(Qt::AlignHCenter);
        footer.append(line);
    }
    if (data.contains(u"updated")) {
        auto* line = mutedText(t()->moneyUpdated(fmtUpdated(data.value(u"updated"))));
        line->setObjectName(QStringLiteral("updated"));
        line->setAlignment(Qt::AlignHCenter);
        footer.append(line);
    }
    // Without an import or an update time there is no footer, so the column gets no empty item
    // with spacing around it.
    if (!footer.isEmpty())
        out.append(columnOf(footer, AppSpace::xs, QStringLiteral("moneyFooter")));
    return out;
}

MoneyScreen::MoneyScreen(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("moneyScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // One body widget holds everything that changes, so render() can empty its layout without
    // touching the page, its header or its scroll position holder.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("moneyBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(AppSpace::xl);
    m_page = new SubPage({ .title = t()->moneyTitle(),
                             .subtitle = t()->moneySubtitle(),
                             .children = { m_body },
                             .onRefresh = [this] { return load(); } },
        this);
    // A tab has no bar above its list.
    if (auto* bar = m_page->findChild<QWidget*>(QStringLiteral("appBar")))
        bar->hide();
    layout->addWidget(m_page);
    if (QLayout* list = m_page->scrollArea()->widget()->layout())
        list->setContentsMargins(AppSpace::tab);
    if (m_args.scrollController)
        m_args.scrollController->attach(m_page->scrollArea());
    // A change in the retries prompts a new read. The connection is remembered so that the
    // destructor can cut it.
    m_listeners << connect(&Api::instance(), &Api::retriesChanged, this, [this] { load(); });
    // Draws the loading mark before the first read begins, as there is neither data nor an error
    // yet.
    render();
    load();
}

// Qt would cut these connections itself, but only in the base destructor, when the members that
// load() uses are already gone.
MoneyScreen::~MoneyScreen()
{
    for (const QMetaObject::Connection& listener : m_listeners)
        disconnect(listener);
}

// An empty function brings back the counting on the thread pool.
void MoneyScreen::setMonthCountForTesting(MonthCount count)
{
    g_monthCount = std::move(count);
}

QCoro::Task<void> MoneyScreen::load()
{
    QPointer<MoneyScreen> self(this);
    try {
        QJsonObject reply = co_await Api::instance().finance();
        if (!self)
            co_return;
        // The number is taken when a reply arrives, not when it was asked for. If one reply holds
        // 1 and another arrives and takes 2 while the first is being counted, the first finds 2
        // after its wait and leaves without storing anything.
        const quint64 answer = ++m_answers;
        // The members stay untouched during this wait, so the page keeps showing the previous data
        // with the totals that belong to it.
        QList<MonthTotals> months = co_await countMonths(reply.value(u"months"), moneyCurrency(reply));
        // Gone, or a later answer came in while this one was counted.
        if (!self || answer != m_answers)
            co_return;
        // Reply and totals are stored together and without a wait in between, because render()
        // draws them as a pair.
        m_data = std::move(reply);
        m_monthTotals = std::move(months);
        m_error = nullptr;
    } catch (...) {
        if (!self)
            co_return;
        // A failure takes a number too; otherwise an older reply still being counted would finish
        // later and wipe out the error. The previous data is kept, so the error box then stands
        // above it.
        ++m_answers;
        m_error = std::current_exception();
    }
    render();
}

void MoneyScreen::render()
{
    // The months card outlives a rebuild so its selection stays.
    MonthsCard* months = m_months;
    // Taken out of the widget tree first, so that clearing the layout does not destroy it along
    // with its old section.
    if (months)
        months->setParent(nullptr);
    clearLayout(m_bodyLayout);
    if (m_error)
        m_bodyLayout->addWidget(new ErrorBox(m_error, [this] { load(); }));
    // The loading mark belongs to the first read alone: later reads leave the old content in place
    // until they end.
    if (!m_data && !m_error)
        m_bodyLayout->addWidget(new Loading);
    if (m_data)
        for (QWidget* w : moneyContent(*m_data, m_args.onAsk, months, &m_monthTotals))
            m_bodyLayout->addWidget(w);
    // Finds the reused card in its new section or the one just made. The result is null when no
    // months are shown.
    m_months = m_body->findChild<MonthsCard*>();
    // The kept card found no place, for instance because the new reply has no months. It has no
    // parent any more, so nothing else would delete it.
    if (months && months != m_months)
        months->deleteLater();
}

// The texts are fixed when the widgets are built, so a new language needs a full render; this
// works from the stored reply and reads nothing. The header lives outside the body and is updated
// by hand.
void MoneyScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_page->header()->titleText()->setText(t()->moneyTitle());
        if (StyledText* subtitle = m_page->header()->subtitleText())
            subtitle->setText(t()->moneySubtitle());
        render();
    }
    QWidget::changeEvent(event);
}
