// The spending block: the amount reader, month totals, the selected month, the chart model and rows.
#include "format.h"
#include "l10n/l10n.h"
#include "screens/money_months.h"
#include "ui/styled_text.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Puts a test in English for one scope. The member initialiser reads the old language before the
// constructor body changes it, and the destructor puts it back even when an ASSERT leaves the test
// early.
struct English {
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

// Makes one month's record. Empty categories leave the key out altogether, which is how a month
// without categories is made. The extra fields go in last, so an "expenses" there replaces the
// argument.
QJsonObject record(const QString& month, double expenses, QJsonObject categories = {}, QJsonObject extra = {})
{
    QJsonObject r { { "month", month }, { "expenses", expenses } };
    if (!categories.isEmpty())
        r.insert("categories", categories);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

// Counts months from January 2024 and rolls over the year: 0 gives "2024-01", 12 gives "2025-01".
QString monthText(int i)
{
    return QDate(2024, 1, 1).addMonths(i).toString(QStringLiteral("yyyy-MM"));
}

// Expenses are 0 here, so the amounts come from the categories alone. The reader keeps twelve
// months at most, so a larger n would not give a longer list.
QList<MonthTotals> monthsOf(int n, QJsonObject categories = { { "groceries", 100 } })
{
    QJsonArray records;
    for (int i = 0; i < n; ++i)
        records.append(record(monthText(i), 0, categories));
    return MonthTotals::from(records, QStringLiteral("RUB"));
}

TEST(MoneyNum, ReadsAmountsTolerantly)
{
    struct Case {
        QJsonValue in;
        std::optional<double> out;
    };
    // No value means the amount could not be read. A space, plain or no-break, may group digits
    // and a comma is a decimal mark, so "1,234.50" has two marks and fails. "1e400" is well formed
    // but beyond the range of a double.
    const Case cases[] = {
        { QStringLiteral("1 234,5"), 1234.5 },
        { QStringLiteral("12\u00A0000"), 12000 },
        { QStringLiteral("-350"), -350 },
        { QStringLiteral(" 7 "), 7 },
        { QStringLiteral("2e3"), 2000 },
        { QStringLiteral("1,234.50"), std::nullopt },
        { QStringLiteral("abc"), std::nullopt },
        { QStringLiteral(""), std::nullopt },
        { QStringLiteral("1e400"), std::nullopt },
        { QStringLiteral("12 руб"), std::nullopt },
        { QStringLiteral(".5"), 0.5 },
        { QStringLiteral("5,"), 5 },
        { QStringLiteral("+1E+3"), 1000 },
        { QStringLiteral("1e"), std::nullopt },
        { QStringLiteral("+-1"), std::nullopt },
        { QStringLiteral("."), std::nullopt },
        { QStringLiteral("1.2.3"), std::nullopt },
        { QStringLiteral("١٢"), std::nullopt },
        { QJsonValue(), std::nullopt },
        { QJsonValue(true), std::nullopt },
        { 42.25, 42.25 },
        { -3, -3 },
    };
    // The value is wrapped in an array for the failure message because QJsonDocument holds only an
    // array or an object at its top.
    for (const Case& c : cases)
        EXPECT_EQ(num(c.in), c.out) << QJsonDocument(QJsonArray { c.in }).toJson(QJsonDocument::Compact).constData();
}

TEST(MoneyMonthTotals, BuildsTheNewestTwelveInThePageCurrency)
{
    QJsonArray thirteen;
    // The months go in newest first, 2025-01 down to 2024-01, so the ascending result shows that
    // the reader sorts them.
    for (int i = 12; i >= 0; --i)
        thirteen.append(record(monthText(i), 1000));
    // This and the next three entries must be skipped: a month of one digit, a word, a month 13
    // and a value that is no object. Had one been taken, the dates or sums below would differ.
    thirteen.append(record(QStringLiteral("2024-5"), 1));
    thirteen.append(record(QStringLiteral("May"), 1));
    thirteen.append(record(QStringLiteral("2024-13"), 1));
    thirteen.append(QStringLiteral("not a map"));
    // monthText(3) is April 2024, which sits at index 2 once January has been dropped. Its 1000
    // gains the 1 in RUB but not the 999 in USD, hence 1001.
    thirteen.append(record(monthText(3), 999, {}, { { "currency", "USD" } }));
    thirteen.append(record(monthText(3), 1, {}, { { "currency", "RUB" } }));
    const QList<MonthTotals> months = MonthTotals::from(thirteen, QStringLiteral("RUB"));
    ASSERT_EQ(months.size(), 12);
    EXPECT_EQ(months.first().month, QDate(2024, 2, 1)) << "the oldest is dropped";
    EXPECT_EQ(months.last().month, QDate(2025, 1, 1));
    EXPECT_DOUBLE_EQ(months[2].expenses, 1001) << "a record in the page currency counts, one in another does not";
    // Records that are not an array give an empty list.
    EXPECT_TRUE(MonthTotals::from(QJsonObject {}, QStringLiteral("RUB")).isEmpty());

    // One month sent twice merges; "complete" false sticks.
    const QList<MonthTotals> merged = MonthTotals::from(
        QJsonArray { QJsonObject { { "month", "2024-05" }, { "income", 1000 }, { "complete", false } },
            QJsonObject { { "month", "2024-05" }, { "expenses", "400" }, { "complete", true } } },
        QStringLiteral("RUB"));
    ASSERT_EQ(merged.size(), 1);
    EXPECT_DOUBLE_EQ(merged[0].income, 1000);
    EXPECT_DOUBLE_EQ(merged[0].expenses, 400);
    // The false comes first and the true second, so this fails if the last record simply wins.
    EXPECT_FALSE(merged[0].complete);

    struct Other {
        QJsonObject categories;
        std::optional<double> other;
    };
    // Expenses are 1000 in each case, and "other" is what the categories leave of them. 999.5
    // leaves only 0.5, too little to list; 900 leaves 100; 1300 is already over; and −200 alone
    // leaves 1000 + 200 = 1200.
    const Other others[] = {
        { { { "groceries", 400 }, { "cafe", 599.5 } }, std::nullopt },
        { { { "groceries", 400 }, { "cafe", 500 } }, 100 },
        { { { "groceries", 800 }, { "cafe", 500 } }, std::nullopt },
        { { { "groceries", 0 }, { "cafe", "" }, { "fun", -200 } }, 1200 },
    };
    for (const Other& c : others) {
        const QList<MonthTotals> m
            = MonthTotals::from(QJsonArray { record(QStringLiteral("2024-05"), 1000, c.categories) }, "RUB");
        ASSERT_EQ(m.size(), 1);
        // Looks for the entry itself, since the question is whether "other" is listed at all, not
        // only what it amounts to.
        const bool hasOther
            = std::any_of(m[0].categories.begin(), m[0].categories.end(), [](auto& p) { return p.first == "other"; });
        EXPECT_EQ(hasOther, c.other.has_value()) << QJsonDocument(c.categories).toJson().constData();
        if (c.other)
            EXPECT_DOUBLE_EQ(m[0].amount("other"), *c.other);
        EXPECT_EQ(m[0].amount("groceries") == 0, c.categories.value("groceries").toDouble() == 0);
    }
}

TEST(MoneyMonthsCard, SelectsTheNewestCompleteMonthAndKeepsIt)
{
    English english;
    // Makes bare months with only a date and the complete flag, so that nothing else can sway the
    // selection.
    auto months = [](QList<bool> complete) {
        QList<MonthTotals> out;
        for (int i = 0; i < complete.size(); ++i) {
            MonthTotals m;
            m.month = QDate(2024, 1 + i, 1);
            m.complete = complete[i];
            out.append(m);
        }
        return out;
    };
    // With no complete month the last index is the fallback.
    EXPECT_EQ(MonthsCard::lastFull(months({ false, false, false })), 2);
    EXPECT_EQ(MonthsCard::lastFull(months({ true, true, false })), 1);
    EXPECT_EQ(MonthsCard::lastFull(months({ true })), 0);

    MonthsCard card(months({ true, true, false }));
    EXPECT_EQ(card.selected(), 1);
    card.select(0);
    // All three are complete now, so a fresh choice would be 2; staying at 0 shows the selection
    // was kept.
    card.setMonths(months({ true, true, true }));
    EXPECT_EQ(card.selected(), 0) << "a list of the same length keeps the selection";
    card.setMonths(months({ true, true, true, false }));
    EXPECT_EQ(card.selected(), 2) << "another length resets it";

    // A tap on a bar selects its month.
    card.resize(480, 500);
    // Sized and shown before the bar's rectangle is read, so that the click uses the geometry of a
    // laid-out chart.
    card.show();
    const QRectF rod = card.bars()->model().rod(0);
    // The click lands about 3 pixels right of the bar, so the area that takes a tap must be wider
    // than the bar drawn. The selection was 2 before it, so 0 can only come from the click.
    QTest::mouseClick(card.bars(), Qt::LeftButton, {}, rod.center().toPoint() + QPoint(int(rod.width() / 2) + 3, 0));
    EXPECT_EQ(card.selected(), 0);
}

TEST(MoneyMonthBars, ChartModel)
{
    English english;
    // Nine months: narrow bars and labels at an even distance from the selection.
    const QList<MonthTotals> nine = monthsOf(9);
    const BarData many = monthBarsData(nine, categoryOrder(nine), 6);
    EXPECT_EQ(many.rodWidth, 14);
    for (int i = 0; i < 9; ++i) {
        // With 6 selected, the labels stand at 0, 2, 4, 6 and 8. The remainder is compared with 0
        // because it is −1, not 1, to the left of the selection: (1 − 6) % 2.
        EXPECT_EQ(many.axes.bottomLabel(i).isEmpty(), (i - 6) % 2 != 0) << i;
        EXPECT_EQ(many.axes.bottomSelected(i), i == 6) << i;
        EXPECT_DOUBLE_EQ(many.groups[i].opacity, i == 6 ? 1 : 0.45) << i;
    }
    EXPECT_EQ(many.axes.bottomLabel(0), QStringLiteral("Jan"));
    const QList<MonthTotals> eight = monthsOf(8);
    const BarData few = monthBarsData(eight, categoryOrder(eight), 0);
    // Eight months still get the wide bars and a label each; the ninth is what brings the narrow
    // form.
    EXPECT_EQ(few.rodWidth, 24);
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(few.axes.bottomLabel(i).isEmpty()) << i;
    // An index past the last month gives an empty label.
    EXPECT_EQ(few.axes.bottomLabel(8), QString());

    // Stacking in the category order, −200 below zero; the range and the grid.
    const QList<MonthTotals> mixed = MonthTotals::from(
        QJsonArray { record("2024-01", 0, { { "cafe", 100 }, { "groceries", 300 }, { "fun", -200 } }),
            record("2024-02", 0, { { "groceries", 600 } }), record("2024-03", -250) },
        "RUB");
    const QStringList order = categoryOrder(mixed);
    // Fun at −200 stands before cafe at 100, so the order is not a plain descending sum.
    EXPECT_EQ(order, (QStringList { "groceries", "fun", "cafe" }));
    const BarData d = monthBarsData(mixed, order, 0);
    // Positive and negative amounts pile up separately from zero: groceries 0 to 300, fun down to
    // −200, cafe from 300 to 400. The negative one does not pull cafe down.
    const QList<ChartSpan> spans = chart::stack(d.groups[0].segments);
    ASSERT_EQ(spans.size(), 3);
    EXPECT_DOUBLE_EQ(spans[0].to, 300);
    EXPECT_DOUBLE_EQ(spans[1].from, -200);
    EXPECT_DOUBLE_EQ(spans[2].to, 400);
    EXPECT_TRUE(d.groups[2].segments.isEmpty());
    EXPECT_DOUBLE_EQ(d.groups[2].plainFrom, -250) << "a month without categories is one plain bar";
    EXPECT_DOUBLE_EQ(d.groups[2].plainTo, 0);
    // The model holds a colour still to be resolved, and it gets its value only from a token set.
    EXPECT_EQ(d.groups[2].plainColor.resolve(AppTokens::light), AppTokens::light.violet);
    // The range comes from all months, not the selected one: February's 600 at the top and March's
    // −250 at the bottom, each widened by 8% to 648 and −270.
    EXPECT_DOUBLE_EQ(d.axes.max, 1.08 * 600);
    EXPECT_DOUBLE_EQ(d.axes.min, 1.08 * -250);
    // The grid divides the range before widening, 600 + 250 = 850, into three steps of about 283.
    EXPECT_DOUBLE_EQ(d.axes.gridInterval, 850.0 / 3);
    EXPECT_FALSE(d.axes.leftLabel);

    // Its row of −200 has no share and no bar.
    MonthsCard card(mixed);
    card.select(0);
    const QList<CategoryRow*> rows = card.findChildren<CategoryRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->labelText(), QStringLiteral("Groceries"));
    // Shares are taken of the positive amounts: 300 of 400 is 75%. The net sum of 200 would have
    // given 150%.
    EXPECT_EQ(rows[0]->shareLabel(), QStringLiteral("75%"));
    EXPECT_EQ(rows[1]->labelText(), QStringLiteral("Fun and travel"));
    EXPECT_TRUE(rows[1]->shareLabel().isEmpty());
    EXPECT_FALSE(rows[1]->hasBar());
    EXPECT_EQ(rows[1]->amountText(), fmtMoney(-200.0));
}

TEST(MoneyMonthsCard, TitleFiguresRowsAndLabels)
{
    English english;
    const QList<MonthTotals> months = MonthTotals::from(
        QJsonArray { record("2024-05", 0, { { "groceries", 4000 }, { "crypto", 1000 } }, { { "income", 300 } }) },
        "RUB");
    MonthsCard card(months);
    // Finds a text by its object name. The name must exist in the card, as the result is used
    // without a check.
    auto text = [&card](const char* name) { return card.findChild<StyledText*>(name)->text(); };
    EXPECT_EQ(text("monthName"), QStringLiteral("May 2024"));
    EXPECT_EQ(text("monthTotal"), fmtMoney(5000.0)) << "expenses 0: the categories' sum stands in";
    QStringList figures;
    for (Figure* f : card.findChildren<Figure*>())
        figures.append(f->text());
    // The categories' sum stands in for the large total only. "Spent" keeps the recorded 0, so the
    // net is 300 − 0, written with a plus.
    EXPECT_EQ(
        figures, (QStringList { "Income " + fmtMoney(300.0), "Spent " + fmtMoney(0.0), "Net +" + fmtMoney(300.0) }));

    const QList<CategoryRow*> rows = card.findChildren<CategoryRow*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->labelText(), QStringLiteral("Groceries"));
    // 4000 of the 5000 that the categories add up to.
    EXPECT_EQ(rows[0]->shareLabel(), QStringLiteral("80%"));
    EXPECT_TRUE(rows[0]->hasBar());
    EXPECT_EQ(rows[1]->labelText(), QStringLiteral("crypto")) << "an unknown key is its own label";
    // An unknown key keeps its own name but borrows the colour of "other".
    EXPECT_EQ(SpendCat::of("crypto").color(AppTokens::dark), SpendCat::of("other").color(AppTokens::dark));
    EXPECT_EQ(SpendCat::of("health").color(AppTokens::dark), QColor(0x34, 0xD3, 0x99));
    EXPECT_EQ(SpendCat::of("groceries").color(AppTokens::light), AppTokens::light.teal);
    EXPECT_EQ(SpendCat::keys().size(), 15);

    struct Share {
        double share;
        const char* text;
    };
    // Half a percent is the border: 0.004 would round to zero and shows as "<1%", while 0.005
    // rounds up to 1%.
    for (const Share& s : { Share { 0.004, "<1%" }, Share { 0.005, "1%" }, Share { 0.5, "50%" }, Share { 1, "100%" } })
        EXPECT_EQ(CategoryRow::shareText(s.share), QString::fromUtf8(s.text)) << s.share;

    EXPECT_EQ(moneyMonthShort(QDate(2024, 9, 1)), QStringLiteral("Sep"));
    // The language may be changed freely from here on, since the guard at the top restores the one
    // from before the test.
    setTextLanguage(QStringLiteral("ru"));
    EXPECT_EQ(moneyMonthShort(QDate(2024, 9, 1)), QStringLiteral("сен")) << "dots removed, cut to three";
    setTextLanguage(QStringLiteral("de"));
    // For German only the missing dot is checked, not the spelling.
    EXPECT_FALSE(moneyMonthShort(QDate(2024, 3, 1)).contains(u'.'));
}

// A figure that is there but cannot be read (beyond any real amount, or letters) makes the month's total
// unknown: a dash, never a total that quietly left it out. A missing figure still adds nothing.
TEST(MoneyMonthsCard, UnreadableFigureShowsADash)
{
    English english;
    // Taken from the formatter, so the expected text follows whatever it shows for an unknown
    // amount.
    const QString dash = fmtMoney(std::nullopt);
    struct Case {
        const char* what;
        QJsonObject extra;
        QStringList figures;
        QString total;
    };
    // Each month also has a second, readable record: it does not make the total known again.
    const QList<Case> cases {
        { "income out of range", { { "income", "1e400" } },
            { "Income " + dash, "Spent " + fmtMoney(500.0), "Net " + dash }, fmtMoney(500.0) },
        { "expenses of letters", { { "income", 300 }, { "expenses", "lots" } },
            { "Income " + fmtMoney(400.0), "Spent " + dash, "Net " + dash }, dash },
        { "income missing", {}, { "Income " + fmtMoney(100.0), "Spent " + fmtMoney(500.0), "Net " + fmtMoney(-400.0) },
            fmtMoney(500.0) },
    };
    for (const Case& c : cases) {
        // The case's fields override the first record's, so "lots" replaces the 500. The second
        // record adds income 100 and expenses 0.
        const QList<MonthTotals> months = MonthTotals::from(
            QJsonArray { record("2024-05", 500, {}, c.extra), record("2024-05", 0, {}, { { "income", 100 } }) }, "RUB");
        ASSERT_EQ(months.size(), 1) << c.what;
        MonthsCard card(months);
        QStringList figures;
        for (Figure* f : card.findChildren<Figure*>())
            figures.append(f->text());
        EXPECT_EQ(figures, c.figures) << c.what;
        EXPECT_EQ(card.findChild<StyledText*>("monthTotal")->text(), c.total) << c.what;
    }
}

} // namespace
