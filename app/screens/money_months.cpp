/*
 * Turns the spending records of a finance reply into month totals and shows them as a card: a bar
 * chart of the months above the details of the selected one. The records are summed by month and
 * category into a list of at most twelve months, oldest first. The bars, their colour order and
 * the rows under them are derived from that list and one selected index. A tap on a bar comes back
 * through the chart's callback to the card, which moves the index, refreshes the chart and
 * rebuilds the rows. An income or expenses figure that can't be read leaves that total unknown,
 * and the net with it.
 */
#include "screens/money_months.h"

#include "base/json.h"
#include "format.h"
#include "l10n/l10n.h"
#include "ui/flow_layout.h"
#include "ui/styled_text.h"

#include <QtCore/QHash>
#include <QtCore/QTimeZone>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <cmath>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

// Opacity of the bars of the months that aren't selected.
constexpr qreal kOthersOpacity = 0.45;
constexpr int kChartHeight = 180;
// Up to and including this many months the bars are wide and each has its label; beyond it the
// bars get narrower and every second label is left out.
constexpr int kManyMonths = 8;
// The axis reaches 8% past the highest and the lowest bar end, so a bar doesn't touch the edge of
// the chart.
constexpr double kHeadroom = 1.08;

struct CatRow {
    const char* key;
    ColorRef color;
    // A pointer to the method rather than a text, so the label is asked of the localizations at
    // each call instead of being fixed when the table is built.
    QString (AppLocalizations::*label)() const;
};

// Built on the first call and then kept, so the row pointers that rowOf() hands out stay valid.
// SpendCat::of() relies on a row with the key "other" being here.
const QList<CatRow>& table()
{
    static const QList<CatRow> rows {
        { "groceries", Hue::teal, &AppLocalizations::moneyCatGroceries },
        { "cafe", Hue::orange, &AppLocalizations::moneyCatCafe },
        { "taxi", Hue::amber, &AppLocalizations::moneyCatTaxi },
        { "transport", Hue::sky, &AppLocalizations::moneyCatTransport },
        { "shopping", Hue::rose, &AppLocalizations::moneyCatShopping },
        { "home", Hue::indigo, &AppLocalizations::moneyCatHome },
        { "bills", Hue::violet, &AppLocalizations::moneyCatBills },
        { "health", QColor::fromRgba(0xFF34D399), &AppLocalizations::moneyCatHealth },
        { "education", QColor::fromRgba(0xFFA3E635), &AppLocalizations::moneyCatEducation },
        { "fun", Hue::fuchsia, &AppLocalizations::moneyCatFun },
        { "gifts", QColor::fromRgba(0xFFF87171), &AppLocalizations::moneyCatGifts },
        { "people", QColor::fromRgba(0xFF22D3EE), &AppLocalizations::moneyCatPeople },
        { "cash", Hue::slate, &AppLocalizations::moneyCatCash },
        { "fees", QColor::fromRgba(0xFFA8A29E), &AppLocalizations::moneyCatFees },
        { "other", Hue::steel, &AppLocalizations::moneyCatOther },
    };
    return rows;
}

// Null for a key that isn't in the table; the callers choose their own fallback.
const CatRow* rowOf(const QString& key)
{
    for (const CatRow& row : table())
        if (key == QLatin1String(row.key))
            return &row;
    return nullptr;
}

icu::Locale icuLocale()
{
    return icu::Locale(textLanguage().toUtf8().constData());
}

QString fromIcu(const icu::UnicodeString& text)
{
    // The length is passed because the buffer of an ICU string need not end in a zero. QString
    // copies the characters, so the result outlives `text`.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

TextStyle styled(qreal px, int weight)
{
    return textStyle(px, weight, 0);
}

} // namespace

namespace {

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would also accept the digits of other scripts, which the number parsing after
    // this check doesn't expect.
    return c >= u'0' && c <= u'9';
}

// An optional sign, digits with an optional fraction after a point, an optional exponent; by hand, as a
// page reads every amount of a reply that may hold thousands.
bool isPlainDecimal(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    // Moves past a run of digits and returns how many there were; zero means none stood here.
    const auto run = [&] {
        const qsizetype from = i;
        while (i < n && isAsciiDigit(s[i]))
            ++i;
        return i - from;
    };
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." and a lone
    // sign don't.
    qsizetype digits = run();
    if (i < n && s[i] == u'.') {
        ++i;
        digits += run();
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        // An exponent mark needs digits of its own: "1e5" passes, "1e" and "1e+" don't.
        if (run() == 0)
            return false;
    }
    // Anything left over rejects the whole text, such as a currency sign after the digits or a
    // second point.
    return i == n;
}

// A "yyyy-MM" month text as its first day; invalid for anything else.
QDate monthStart(const QString& month)
{
    if (month.size() != 7 || month[4] != u'-')
        return {};
    // The digits are checked one by one because toInt() would also take a sign, as in "+202-03".
    for (const qsizetype i : { 0, 1, 2, 3, 5, 6 })
        if (!isAsciiDigit(month[i]))
            return {};
    // The range of the month is left to QDate: "2024-03" gives 1 March 2024, while "2024-13" gets
    // this far and comes out as an invalid date.
    return QDate(month.left(4).toInt(), month.mid(5, 2).toInt(), 1);
}

} // namespace

// A number from a JSON number or from an amount written as text; nullopt when it is neither, so
// that callers can tell an unreadable amount from zero.
std::optional<double> num(const QJsonValue& value)
{
    if (value.isDouble())
        return numberOf(value);
    QString text = str(value);
    // Spaces that group the digits go first and a comma is taken as the decimal point: "1 234,50"
    // becomes "1234.50".
    text.removeIf([](QChar c) { return c.isSpace() || c == QChar(0x00A0); });
    text.replace(u',', u'.');
    if (!isPlainDecimal(text))
        return std::nullopt;
    bool ok = false;
    const double out = text.toDouble(&ok);
    // Written as a negated <= so that a NaN, for which every such comparison is false, would be
    // refused too.
    if (!ok || !(std::abs(out) <= kMaxJsonMagnitude))
        return std::nullopt;
    return out;
}

// Formats in the language of the interface by an ICU pattern. An invalid date or a pattern ICU
// refuses gives an empty text, and an invalid time counts as midnight.
QString moneyDateText(const QDate& date, const QTime& time, const QString& pattern)
{
    if (!date.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(
        icu::UnicodeString(reinterpret_cast<const UChar*>(pattern.utf16()), pattern.size()), icuLocale(), status);
    if (U_FAILURE(status))
        return {};
    // The wall time is formatted as it is: no zone is applied.
    format.adoptTimeZone(icu::TimeZone::getGMT()->clone());
    // Both sides use the same zero offset: the wall time is turned into milliseconds as if it were
    // UTC and formatted in GMT, so the hour and day come out unchanged on any device. A clone is
    // handed over above because the formatter deletes the zone it adopts, and getGMT() returns a
    // shared one.
    const QDateTime wall(date, time.isValid() ? time : QTime(0, 0), Qt::UTC);
    icu::UnicodeString out;
    format.format(UDate(wall.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString moneyDecimal(double value)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icuLocale(), status));
    // Without a formatter for the locale the number is still shown, in Qt's plain form.
    if (U_FAILURE(status) || !format)
        return QString::number(value);
    icu::UnicodeString out;
    format->format(value, out);
    return fromIcu(out);
}

// ---- SpendCat

SpendCat SpendCat::of(const QString& key)
{
    // An unknown key keeps its own name and borrows only the colour of "other", so two unknown
    // categories stay separate rows.
    const CatRow* row = rowOf(key);
    return { key, row ? row->color : rowOf(QStringLiteral("other"))->color };
}

bool SpendCat::known(const QString& key)
{
    return rowOf(key) != nullptr;
}

const QStringList& SpendCat::keys()
{
    static const QStringList out = [] {
        QStringList keys;
        for (const CatRow& row : table())
            keys.append(QLatin1String(row.key));
        return keys;
    }();
    return out;
}

QString SpendCat::label() const
{
    const CatRow* row = rowOf(key);
    // A key outside the table is shown as it came.
    return row ? (*t().*(row->label))() : key;
}

// ---- MonthTotals

double MonthTotals::spent() const
{
    // Negative amounts are included, so refunds lower the sum; positiveSpent() leaves them out.
    double sum = 0;
    for (const auto& [key, amount] : categories)
        sum += amount;
    return sum;
}

double MonthTotals::positiveSpent() const
{
    double sum = 0;
    for (const auto& [key, amount] : categories)
        if (amount > 0)
            sum += amount;
    return sum;
}

double MonthTotals::amount(const QString& key) const
{
    for (const auto& [k, amount] : categories)
        if (k == key)
            return amount;
    // An absent category reads as zero, which the chart treats as no segment.
    return 0;
}

void MonthTotals::add(const QString& key, double amount)
{
    for (auto& [k, value] : categories)
        if (k == key) {
            value += amount;
            return;
        }
    categories.append({ key, amount });
}

// Sums the records by month, keeping those in `currency`. Records with an invalid month are
// skipped, and only the latest twelve months that have records are returned, so gaps in the
// calendar stay gaps.
QList<MonthTotals> MonthTotals::from(const QJsonValue& records, const QString& currency)
{
    // One pass over the records; each month keeps where its categories are, so a record's amounts
    // are added without a search (a reply may hold tens of thousands of records).
    struct Month {
        MonthTotals totals;
        // Category key to its index in totals.categories. Categories must be added through this
        // struct's add(): MonthTotals::add() would append without updating the index. Indexes stay
        // right because entries are only ever appended.
        QHash<QString, qsizetype> at;
        void add(const QString& key, double amount)
        {
            const auto found = at.constFind(key);
            if (found != at.cend()) {
                totals.categories[*found].second += amount;
                return;
            }
            // The size before the append is the index the new entry will get, so this line has to
            // come first.
            at.insert(key, totals.categories.size());
            totals.categories.append({ key, amount });
        }
    };
    QMap<QString, Month> byMonth;
    // Month texts already parsed, invalid ones included, so each distinct text is checked once
    // however many records share it.
    QHash<QString, QDate> starts;
    for (const QJsonObject& record : mapsOf(records)) {
        const QString month = str(record.value(u"month"));
        auto start = starts.constFind(month);
        if (start == starts.cend())
            start = starts.insert(month, monthStart(month));
        if (!start->isValid())
            continue;
        // A record that names no currency counts as being in the page's; one that names another is
        // left out, since the amounts can't be added.
        if (record.contains(u"currency") && str(record.value(u"currency")) != currency)
            continue;
        auto it = byMonth.find(month);
        if (it == byMonth.end()) {
            it = byMonth.insert(month, Month {});
            it->totals.month = *start;
        }
        Month& entry = *it;
        MonthTotals& totals = entry.totals;
        // A missing figure adds nothing; one that is there but unreadable makes the total unknown.
        const auto figure = [&record](QStringView key, bool& known) -> std::optional<double> {
            const QJsonValue value = record.value(key);
            if (value.isUndefined() || value.isNull())
                return 0.0;
            const std::optional<double> amount = num(value);
            if (!amount)
                known = false;
            return amount;
        };
        // The flag only ever goes from true to false, so one unreadable income leaves the whole
        // month's income unknown even if later records are fine.
        totals.income += figure(u"income", totals.incomeKnown).value_or(0);
        const std::optional<double> readExpenses = figure(u"expenses", totals.expensesKnown);
        const double expenses = readExpenses.value_or(0);
        totals.expenses += expenses;
        // Only a literal false marks the month as incomplete, and one such record is enough; a
        // missing or other value changes nothing.
        if (record.value(u"complete") == QJsonValue(false))
            totals.complete = false;
        double own = 0;
        const QJsonValue categories = record.value(u"categories");
        if (categories.isObject()) {
            const QJsonObject map = categories.toObject();
            for (auto c = map.begin(); c != map.end(); ++c) {
                const std::optional<double> amount = num(c.value());
                // An unreadable category amount is left out of `own` too, so the remainder below
                // takes it into "other" when the expenses are readable.
                if (!amount || *amount == 0)
                    continue;
                entry.add(c.key(), *amount);
                own += *amount;
            }
        }
        // What the categories leave of the record's expenses; below 1 it is rounding.
        if (readExpenses && expenses - own >= 1)
            entry.add(QStringLiteral("other"), expenses - own);
    }
    // QMap keeps the month texts sorted as text.
    QList<MonthTotals> out;
    auto first = byMonth.cbegin();
    // Month texts are zero-padded with the year first, so text order is date order and the oldest
    // are dropped from the front: of 14 months the first 2 are skipped.
    if (byMonth.size() > 12)
        std::advance(first, byMonth.size() - 12);
    for (auto it = first; it != byMonth.cend(); ++it)
        out.append(it->totals);
    return out;
}

// Category keys by their weight over all the months, heaviest first. The chart stacks each month
// in this one order, so a category keeps its relative place from bar to bar.
QStringList categoryOrder(const QList<MonthTotals>& months)
{
    QList<std::pair<QString, double>> sums;
    for (const MonthTotals& m : months)
        for (const auto& [key, amount] : m.categories) {
            auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == key; });
            // Absolute amounts are summed so that a refund doesn't cancel spending: 500 in one
            // month and -200 in another weigh 700, not 300.
            if (it == sums.end())
                sums.append({ key, std::abs(amount) });
            else
                it->second += std::abs(amount);
        }
    // Stable, so categories of equal weight stay in the order they were first met.
    std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList out;
    for (const auto& s : sums)
        out.append(s.first);
    return out;
}

QString moneyMonthShort(const QDate& month)
{
    QString text = moneyDateText(month, {}, QStringLiteral("LLL"));
    // Some languages abbreviate with a point or more than three letters; "Sept." becomes "Sep",
    // which keeps the labels narrow enough for the bars.
    text.remove(u'.');
    return text.size() > 3 ? text.left(3) : text;
}

BarData monthBarsData(const QList<MonthTotals>& months, const QStringList& order, int selected)
{
    BarData data;
    const int n = int(months.size());
    data.rodWidth = n <= kManyMonths ? 24 : 14;
    data.radius = data.rodWidth / 2;
    // Starting from 1 and 0 keeps the axis from having no height when there are no months or all
    // their amounts are zero.
    double top = 1;
    double bottom = 0;
    for (int i = 0; i < n; ++i) {
        const MonthTotals& m = months[i];
        BarGroup group;
        group.opacity = i == selected ? 1 : kOthersOpacity;
        for (const QString& key : order)
            if (const double amount = m.amount(key); amount != 0)
                group.segments.append({ amount, SpendCat::of(key).colorRef });
        double hi = 0;
        double lo = 0;
        // A month without category amounts gets one plain bar from zero to its expenses, downwards
        // if they are negative.
        if (group.segments.isEmpty()) {
            group.plainColor = Hue::violet;
            group.plainFrom = std::min(0.0, m.expenses);
            group.plainTo = std::max(0.0, m.expenses);
            lo = group.plainFrom;
            hi = group.plainTo;
        } else {
            // The stack is measured rather than the total, because negative segments can take the
            // bar below zero.
            for (const ChartSpan& span : chart::stack(group.segments)) {
                lo = std::min(lo, span.from);
                hi = std::max(hi, span.to);
            }
        }
        top = std::max(top, hi);
        bottom = std::min(bottom, lo);
        data.groups.append(group);
    }
    data.axes.min = kHeadroom * bottom;
    data.axes.max = kHeadroom * top;
    // A third of the span before the headroom is added: with bars from -300 to 900 the axis runs
    // from -324 to 972 and the grid lines are 400 apart.
    data.axes.gridInterval = (top - bottom) / 3;
    QStringList labels;
    for (int i = 0; i < n; ++i)
        labels.append(
            n > kManyMonths && std::abs(i - selected) % 2 == 1 ? QString() : moneyMonthShort(months[i].month));
    // The labels are captured by value because the chart calls this after the function has
    // returned.
    data.axes.bottomLabel = [labels](int i) { return labels.value(i); };
    data.axes.bottomSelected = [selected](int i) { return i == selected; };
    return data;
}

// ---- MonthBars

MonthBars::MonthBars(const QList<MonthTotals>& months, const QStringList& order, int selected,
    std::function<void(int)> onTap, QWidget* parent)
    : BarChart(parent)
{
    setObjectName(QStringLiteral("monthBars"));
    setFixedHeight(kChartHeight);
    setInteraction({ .tooltip = {}, .onSelect = std::move(onTap) });
    // The charting component's own default: a new selection fades in rather than jumping.
    setAnimation(std::chrono::milliseconds(150));
    setMonths(months, order, selected);
}

void MonthBars::setMonths(const QList<MonthTotals>& months, const QStringList& order, int selected)
{
    setData(monthBarsData(months, order, selected));
}

// ---- Figure

Figure::Figure(const QString& label, const QString& value, ColorRef color, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::xs);
    TextStyle labelStyle = styled(13, QFont::Normal);
    labelStyle.color = std::nullopt;
    m_label = new StyledText(label, labelStyle);
    m_label->setColor(&AppTokens::muted);
    m_label->setWrap(false);
    m_value = new StyledText(value, styled(13, QFont::Bold));
    m_value->setColor(color);
    m_value->setWrap(false);
    row->addWidget(m_label);
    row->addWidget(m_value);
}

QString Figure::text() const
{
    return m_label->text() + u' ' + m_value->text();
}

// ---- CategoryRow

CategoryRow::CategoryRow(const SpendCat& cat, double amount, std::optional<double> share, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);
    auto* line = new QHBoxLayout;
    line->setSpacing(AppSpace::sm);
    auto* dot = new Dot({ .color = cat.colorRef, .size = 8 });
    m_label = new StyledText(cat.label(), styled(14, QFont::Medium));
    m_label->setMaxLines(1);
    m_label->setWrap(false);
    // The width of the text is ignored, so a long category name gives way to the percentage and
    // the amount instead of widening the row.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(dot, 0, Qt::AlignVCenter);
    line->addWidget(m_label, 1);
    // Without a share, as for a negative amount, the row has neither a percentage nor a bar.
    if (share) {
        m_share = new StyledText(shareText(*share), styled(12, QFont::Normal));
        m_share->setColor(&AppTokens::muted);
        m_share->setWrap(false);
        line->addWidget(m_share);
    }
    m_amount = new StyledText(fmtMoney(amount), styled(14, QFont::DemiBold));
    m_amount->setWrap(false);
    m_amount->setAlignment(Qt::AlignRight);
    line->addWidget(m_amount);
    column->addLayout(line);
    if (share) {
        m_bar = new Bar({ .value = *share, .color = cat.colorRef, .height = 6 });
        column->addWidget(m_bar);
    }
}

QString CategoryRow::shareText(double share)
{
    // Below half a percent rounding would give "0%" for a category that does have spending: 0.004
    // shows "<1%" and 0.006 shows "1%".
    if (share < 0.005)
        return QStringLiteral("<1%");
    return QString::number(std::round(share * 100), 'f', 0) + u'%';
}

QString CategoryRow::labelText() const
{
    return m_label->text();
}

QString CategoryRow::shareLabel() const
{
    return m_share ? m_share->text() : QString();
}

QString CategoryRow::amountText() const
{
    return m_amount->text();
}

bool CategoryRow::hasBar() const
{
    return m_bar != nullptr;
}

// ---- MonthsCard

MonthsCard::MonthsCard(const QList<MonthTotals>& months, QWidget* parent)
    : GlassCard({}, parent)
    , m_months(months)
    , m_selected(lastFull(months))
{
    setObjectName(QStringLiteral("monthsCard"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::md);
    m_bars = new MonthBars(m_months, categoryOrder(m_months), m_selected, [this](int i) { select(i); });
    column->addWidget(m_bars);
    m_detail = new QWidget;
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(AppSpace::md);
    column->addWidget(m_detail);
    setChild(body);
    // Needs the chart and the detail layout, so it comes after both are made.
    rebuild();
}

// Index of the latest complete month, else of the last month. A month still in progress is
// therefore not the first choice: with twelve months of which the last is incomplete, this is 10.
// An empty list gives 0, which is no valid index, so rebuild() checks for that before using it.
int MonthsCard::lastFull(const QList<MonthTotals>& months)
{
    for (int i = int(months.size()) - 1; i >= 0; --i)
        if (months[i].complete)
            return i;
    return std::max(0, int(months.size()) - 1);
}

void MonthsCard::setMonths(const QList<MonthTotals>& months)
{
    // The selection is kept as an index, not as a month. The range check also covers an empty
    // list, where index 0 points at nothing.
    const bool keep = months.size() == m_months.size() && m_selected < months.size();
    m_months = months;
    if (!keep)
        m_selected = lastFull(m_months);
    rebuild();
}

void MonthsCard::select(int index)
{
    // Ignoring the selected index spares a rebuild when the same bar is tapped again.
    if (index < 0 || index >= m_months.size() || index == m_selected)
        return;
    m_selected = index;
    rebuild();
}

// Brings the chart and the rows in line with m_months and m_selected; each change of either must
// end here.
void MonthsCard::rebuild()
{
    m_bars->setMonths(m_months, categoryOrder(m_months), m_selected);
    // The chart that may have called us stays; only the rows under it go.
    while (QLayoutItem* item = m_detailLayout->takeAt(0)) {
        // Taking an item out of a layout hands over the item alone and deleting it leaves its
        // widget alive, so both are deleted.
        delete item->widget();
        delete item;
    }
    if (m_months.isEmpty())
        return;
    const MonthTotals& m = m_months[m_selected];

    auto* titleLine = new QWidget;
    titleLine->setObjectName(QStringLiteral("monthTitle"));
    auto* titleRow = new QHBoxLayout(titleLine);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* month = new StyledText(moneyDateText(m.month, {}, QStringLiteral("LLLL yyyy")), styled(16, QFont::Bold));
    month->setObjectName(QStringLiteral("monthName"));
    const std::optional<double> income = m.incomeKnown ? std::optional(m.income) : std::nullopt;
    const std::optional<double> expenses = m.expensesKnown ? std::optional(m.expenses) : std::nullopt;
    auto* total = new StyledText(
        fmtMoney(expenses && *expenses == 0 ? std::optional(m.spent()) : expenses), styled(16, QFont::Bold));
    total->setObjectName(QStringLiteral("monthTotal"));
    total->setWrap(false);
    titleRow->addWidget(month, 1);
    titleRow->addWidget(total);
    m_detailLayout->addWidget(titleLine);

    auto* figures = new QWidget;
    figures->setObjectName(QStringLiteral("monthFigures"));
    auto* flow = new FlowLayout(figures, AppSpace::lg, Qt::AlignLeft);
    // The net is known only when both sides are.
    const std::optional<double> net = income && expenses ? std::optional(*income - *expenses) : std::nullopt;
    flow->addWidget(new Figure(t()->moneyIncome(), fmtMoney(income), Hue::teal));
    flow->addWidget(new Figure(t()->moneyExpenses(), fmtMoney(expenses), Hue::rose));
    // Zero gets no plus sign. An unknown net takes the same colour as one that isn't negative.
    flow->addWidget(new Figure(t()->moneyNet(), (net && *net > 0 ? QStringLiteral("+") : QString()) + fmtMoney(net),
        !net || *net >= 0 ? ColorRef(Hue::teal) : ColorRef(Hue::amber)));
    m_detailLayout->addWidget(figures);

    if (!m.complete) {
        auto* note = new StyledText(t()->moneyIncomplete(), styled(13, QFont::Normal));
        note->setObjectName(QStringLiteral("monthIncomplete"));
        note->setColor(&AppTokens::muted);
        m_detailLayout->addWidget(note);
    }

    QList<std::pair<QString, double>> rows;
    for (const auto& c : m.categories)
        if (c.second != 0)
            rows.append(c);
    // Sorted by size whatever the sign, so a large refund stands among the large expenses.
    std::stable_sort(
        rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::abs(a.second) > std::abs(b.second); });
    // Shares are taken of the positive amounts alone, so refunds can't push them past 100%. With
    // 600, 300 and -100 the first two show 67% and 33% of 900, and the refund shows only its
    // amount.
    const double positive = m.positiveSpent();
    for (const auto& [key, amount] : rows) {
        std::optional<double> share;
        if (amount > 0)
            share = positive > 0 ? std::clamp(amount / positive, 0.0, 1.0) : 0.0;
        m_detailLayout->addWidget(new CategoryRow(SpendCat::of(key), amount, share));
    }
}
