// The money page: its sections for a payload, goals and accounts, the chat buttons, and the screen's load.
#include "base/async.h"
#include "base/clock.h"
#include "calendar.h"
#include "features/chat/chat.h"
#include "format.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "screens/money.h"
#include "screens/money_months.h"
#include "shell/shell.h"
#include "shell/shell_services.h"
#include "ui/layout.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPromise>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <kit/messenger.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace testsupport;

namespace {

// Holds the interface in English while it lives, since the tests compare visible text. It must be
// declared before the content is built; the earlier language returns when the scope ends.
struct English {
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

// The content of a payload, parented to one widget so it is freed with it.
struct Content {
    // Owns the sections once they are parented to it; the list below only points at them.
    QWidget root;
    QList<QWidget*> sections;
    QStringList asked;
    explicit Content(const QJsonObject& data)
    {
        // The callback captures this object, so a Content has to stay where it was built for as
        // long as its buttons can be clicked. The QWidget member already rules out copying it.
        sections = moneyContent(data, [this](const QString& text) { asked.append(text); });
        for (QWidget* w : sections)
            w->setParent(&root);
    }
    // Names come in the order moneyContent returned the sections, which is the page order the
    // tests check.
    QStringList names() const
    {
        QStringList out;
        for (QWidget* w : sections)
            out.append(w->objectName());
        return out;
    }
    // Searches the whole tree under the root, not only the sections, and gives null when nothing
    // has that name and type.
    template <typename T> T* find(const char* name) const { return root.findChild<T*>(QString::fromLatin1(name)); }
};

TEST(MoneyPage, SectionsForAPayload)
{
    English english;
    {
        const Content c({ { "budgets", QJsonArray { QJsonObject { { "category", "cafe" } } } },
            { "imports", QJsonArray { QJsonObject { { "bank", "X" } } } } });
        EXPECT_EQ(c.names(), QStringList { "moneyEmpty" }) << "budgets and imports alone leave the page empty";
        c.find<QPushButton>("tellInChat")->click();
        c.find<QPushButton>("sendStatement")->click();
        // The two clicks are recorded in the order they were made, each with its own text.
        EXPECT_EQ(c.asked, (QStringList { t()->moneyChatPrefill(), t()->moneyStatementPrefill() }));
    }
    {
        const Content c({ { "savings_total", 0 } });
        // A total of 0 is still a figure, so the page does not count as empty. With no months, the
        // statement hint takes the place of the spending card.
        EXPECT_EQ(c.names(), (QStringList { "moneyTotals", "statementHint" }));
        EXPECT_EQ(c.find<StatCard>("totalFirst")->labelText()->text(), QStringLiteral("SAVED"));
        EXPECT_EQ(c.find<StatCard>("totalFirst")->valueText()->text(), fmtMoney(0.0));
        EXPECT_EQ(c.find<StatCard>("totalSecond")->labelText()->text(), QStringLiteral("SAVING / MO"));
        // Nothing gives a monthly saving here, so it is a dash and not 0.
        EXPECT_EQ(c.find<StatCard>("totalSecond")->valueText()->text(), QStringLiteral("—"));
        c.find<QPushButton>("sendStatement")->click();
        EXPECT_EQ(c.asked, QStringList { t()->moneyStatementPrefill() });
    }
    {
        const Content c({ { "currency", "RUB" },
            { "accounts",
                QJsonArray { QJsonObject { { "kind", "savings" }, { "title", "Reserve" }, { "balance", "1 234,5" } },
                    QJsonObject { { "title", "Dollars" }, { "currency", "USD" }, { "balance", 100 } },
                    QJsonObject { { "kind", "cash" }, { "currency", "RUB" } } } } });
        EXPECT_EQ(c.names(), (QStringList { "moneyTotals", "statementHint", "moneyAccounts" }));
        EXPECT_EQ(c.find<StatCard>("totalFirst")->labelText()->text(), QStringLiteral("IN ACCOUNTS"));
        // With no savings_total the sum comes from the accounts. The dollars are left out, the
        // account without a balance adds nothing, and 1234.5 is shown rounded to 1 235.
        EXPECT_EQ(c.find<StatCard>("totalFirst")->valueText()->text(), QStringLiteral("1 235 ₽"));
        // The savings account is the only one with a readable balance in roubles, so both cards
        // show the same amount.
        EXPECT_EQ(c.find<StatCard>("totalSecond")->valueText()->text(), QStringLiteral("1 235 ₽"));
        const QList<money::Account*> rows = c.root.findChildren<money::Account*>();
        ASSERT_EQ(rows.size(), 3);
        // An account keeps its own currency in its row even though the total passes it over.
        EXPECT_EQ(rows[1]->balance(), QStringLiteral("100 USD"));
        // An account that names no kind is shown as a card.
        EXPECT_EQ(rows[1]->subtitle(), QStringLiteral("card"));
        EXPECT_EQ(rows[2]->title(), QStringLiteral("cash")) << "no title: the kind";
        EXPECT_EQ(rows[2]->balance(), QStringLiteral("—"));
    }
    {
        // Every section, in order.
        const Content c({ { "accounts", QJsonArray { QJsonObject { { "balance", 1 } } } },
            { "months", QJsonArray { QJsonObject { { "month", "2024-05" }, { "expenses", 100 } } } },
            { "goals", QJsonArray { QJsonObject { { "title", "G" } } } },
            { "planned_purchases", QJsonArray { QJsonObject { { "title", "P" } } } },
            { "budgets", QJsonArray { QJsonObject { { "category", "cafe" }, { "monthly_limit", "4 000" } } } },
            { "imports", QJsonArray { QJsonObject { { "bank", "B" } } } }, { "updated", "2024-05-02T10:00:00Z" } });
        // Spending comes before the accounts, and with months present the statement hint is gone.
        // Budgets and imports, which could not fill a page alone, now get their sections.
        EXPECT_EQ(c.names(),
            (QStringList { "moneyTotals", "moneySpending", "moneyAccounts", "moneyGoals", "moneyPurchases",
                "moneyBudgets", "moneyFooter" }));
        QStringList budget;
        // Collects every text in the budget row, so a label or amount too many fails as well.
        for (StyledText* s : c.find<QWidget>("budget")->findChildren<StyledText*>())
            budget.append(s->text());
        EXPECT_EQ(budget, (QStringList { "Eating out", "4 000 ₽ / mo" }));
    }
}

TEST(MoneyPage, AccountsPurchasesAndImports)
{
    English english;
    const Content c({ { "accounts",
                          QJsonArray { QJsonObject { { "kind", "deposit" }, { "title", "Sber deposit" },
                                           { "bank", "Sber" }, { "rate", 16.5 }, { "until", "2025-03-01" } },
                              QJsonObject { { "kind", "account" }, { "title", "Salary" }, { "bank", "Sber" } } } },
        { "planned_purchases",
            QJsonArray { QJsonObject { { "title", "Boots" }, { "status", "bought" }, { "price", 12990 } },
                QJsonObject { { "title", "Bike" }, { "status", "planned" }, { "when", "spring" }, { "note", "red" } },
                QJsonObject { { "title", "Course" }, { "status", "later" } } } },
        { "imports",
            QJsonArray { QJsonObject { { "bank", "A" }, { "from", "2024-04-01" }, { "to", "2024-04-30" },
                             { "at", "2024-05-02T09:00:00Z" } },
                QJsonObject { { "bank", "B" }, { "from", "2024-03-01" }, { "to", "2024-03-31" },
                    { "at", "2024-04-30T09:00:00Z" } } } } });
    const QList<money::Account*> accounts = c.root.findChildren<money::Account*>();
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0]->subtitle(), QStringLiteral("deposit · 16.5% · until 1 Mar 2025"))
        << "a title holding the bank names no bank";
    // "Salary" does not contain the bank's name, so here the bank leads the subtitle.
    EXPECT_EQ(accounts[1]->subtitle(), QStringLiteral("Sber · account"));
    QStringList statuses;
    for (money::Purchase* p : c.root.findChildren<money::Purchase*>())
        statuses.append(p->status());
    // "later" is not a status the page knows, and it falls back to "idea".
    EXPECT_EQ(statuses, (QStringList { "bought", "planned", "idea" }));
    QStringList bike;
    for (StyledText* s : c.root.findChildren<money::Purchase*>()[1]->findChildren<StyledText*>())
        bike.append(s->text());
    // The time and the note share one line, joined by a dot.
    EXPECT_TRUE(bike.contains(QStringLiteral("when: spring · red"))) << bike.join(u'|').toStdString();
    // A was sent on 2 May and B on 30 April. A stands first in the list, so taking the last entry
    // would name the wrong bank.
    EXPECT_EQ(c.find<StyledText>("lastImport")->text(), QStringLiteral("Last statement: A, 1 Apr 2024 – 30 Apr 2024"));
    // Text that is no date comes back unchanged.
    EXPECT_EQ(fmtDay(QStringLiteral("soon")), QStringLiteral("soon"));
    // The day is read off the text without converting the zone; further east, this moment is
    // already 3 May.
    EXPECT_EQ(fmtDay(QStringLiteral("2024-05-02T23:30:00+03:00")), QStringLiteral("2 May 2024")) << "as written";
}

TEST(MoneyPage, Goals)
{
    English english;
    // Passed in as today, so the forecast does not depend on the real date.
    const QDate march(2025, 3, 14);
    struct Case {
        std::optional<double> target;
        double saved;
        std::optional<double> monthly;
        QString status;
    };
    // 100000 − 40000 leaves 60000, and at 15000 a month that is 4 months: March to July. A target
    // of 0 is reached at once, while no target is a state of its own. A monthly sum of 0 or none
    // gives no forecast, and neither does 1e15 at 0.01 a month, whose 1e17 months lie beyond any
    // usable date.
    const Case cases[] = {
        { 100000, 40000, 15000, "At 15 000 ₽/mo — by July 2025 (4 mo)" },
        { 0, 0, 15000, t()->moneyGoalReached() },
        { std::nullopt, 500, 15000, t()->moneyNoTarget() },
        { 100000, 40000, 0, t()->moneyLeftUnclear(QStringLiteral("60 000 ₽")) },
        { 100000, 40000, std::nullopt, t()->moneyLeftUnclear(QStringLiteral("60 000 ₽")) },
        { 1e15, 0, 0.01, t()->moneyLeftUnclear(fmtMoney(1e15)) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(money::Goal::statusText(c.target, c.saved, c.monthly, march), c.status) << c.status.toStdString();

    const std::function<QDateTime()> fixed = [] { return QDateTime(QDate(2025, 3, 14), QTime(12, 0)); };
    // The clock must be fixed before the content is built, because the forecast is worked out
    // then. The statuses are read after the clock is released and still say July 2025.
    appclock::set(fixed);
    const Content c({ { "goals",
        QJsonArray { QJsonObject { { "title", "Two" }, { "target", 100000 }, { "saved", 40000 }, { "monthly", 15000 },
                         { "priority", 2 } },
            QJsonObject { { "title", "None" }, { "target", 0 } },
            QJsonObject { { "title", "One" }, { "saved", 10 }, { "priority", 1 } },
            QJsonObject { { "title", "Over" }, { "target", 100 }, { "saved", 150 }, { "priority", "1" } } } } });
    appclock::set({});
    const QList<money::Goal*> goals = c.root.findChildren<money::Goal*>();
    ASSERT_EQ(goals.size(), 4);
    // The order is by priority, 1 then 2, and goals without one follow as they came: One, Two,
    // None, Over. The text "1" is no number here, so "Over" ends up last.
    EXPECT_EQ(goals[0]->savedOf(), QStringLiteral("10 ₽ of —")) << "priority 1 first";
    EXPECT_EQ(goals[0]->status(), t()->moneyNoTarget());
    EXPECT_EQ(goals[1]->percent(), QStringLiteral("40%"));
    EXPECT_EQ(goals[1]->status(), QStringLiteral("At 15 000 ₽/mo — by July 2025 (4 mo)"));
    // A target of 0 would mean dividing by zero; the percentage stays at 0% although the status
    // says the goal is reached.
    EXPECT_EQ(goals[2]->percent(), QStringLiteral("0%"));
    EXPECT_EQ(goals[2]->status(), t()->moneyGoalReached());
    // Savings beyond the target are not capped: 150 of 100 is 150%.
    EXPECT_EQ(goals[3]->percent(), QStringLiteral("150%")) << "a text priority counts as none";
}

// Fixture for tests of the whole screen against the test server. The savings total serves as a
// marker: each answer carries a different one, so the first card tells which answer is on the
// page.
class MoneyScreenTest : public SignedInTest {
protected:
    static QJsonObject payload(double savings) { return { { "savings_total", savings } }; }
    // Gives an empty string while the card does not exist, so it can be polled during loading.
    static QString firstTotal(MoneyScreen& screen)
    {
        auto* card = screen.findChild<StatCard*>(QStringLiteral("totalFirst"));
        return card ? card->valueText()->text() : QString();
    }
};

TEST_F(MoneyScreenTest, AGoalForecastCountsFromTheDevicesMonth)
{
    English english;
    // Late on the last of March here is already April in the chosen display zone (UTC+14).
    appclock::set([] { return QDateTime(QDate(2025, 3, 31), QTime(23, 30)); });
    await(CalendarClock::instance().setDisplayZone(QStringLiteral("Pacific/Kiritimati")));
    // Made right after the changes, so the clock and the zone are restored on every way out,
    // including the skip below and a failed ASSERT.
    const auto restore = qScopeGuard([] {
        appclock::set({});
        await(CalendarClock::instance().setDisplayZone(std::nullopt));
    });
    // The case needs the display zone to be on 1 April while the device is still in March. Without
    // that difference the test would prove nothing, so it is skipped.
    if (CalendarClock::instance().now().date() != QDate(2025, 4, 1))
        GTEST_SKIP() << "this machine's own zone is as far east";
    const Content c({ { "goals",
        QJsonArray {
            QJsonObject { { "title", "G" }, { "target", 100000 }, { "saved", 40000 }, { "monthly", 15000 } } } } });
    const QList<money::Goal*> goals = c.root.findChildren<money::Goal*>();
    ASSERT_EQ(goals.size(), 1);
    // Four months from the device's March is July; counting from the display zone's April would
    // give August.
    EXPECT_EQ(goals[0]->status(), QStringLiteral("At 15 000 ₽/mo — by July 2025 (4 mo)"));
}

TEST_F(MoneyScreenTest, LoadsFailsRetriesAndReloads)
{
    English english;
    // The replies are used in turn: the first load fails and the retry gets 100.
    server.on("GET", "/api/finance").reply(Reply::status(500)).reply(Reply::json(payload(100)));
    QStringList asked;
    MoneyScreen screen({ .onAsk = [&](const QString& text) { asked.append(text); } });
    // Checked before any event is processed, so the first load cannot have finished yet.
    EXPECT_TRUE(screen.findChild<Loading*>());
    ASSERT_TRUE(waitUntil([&] { return bool(screen.error()); }));
    auto* box = screen.findChild<ErrorBox*>();
    ASSERT_TRUE(box);
    // The button starts the second request, and its success must also clear the error.
    box->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return firstTotal(screen) == fmtMoney(100.0); }));
    EXPECT_FALSE(screen.error());

    // A retry of the API reloads; a failed reload answers from the disk copy and keeps the page.
    server.on("GET", "/api/finance").reply(Reply::json(payload(200))).reply(Reply::status(500));
    // Stands in for the API's own signal; the screen has to reload on it without being asked.
    Q_EMIT Api::instance().retriesChanged(1);
    ASSERT_TRUE(waitUntil([&] { return firstTotal(screen) == fmtMoney(200.0); }));
    await(screen.load());
    // Widgets given to deleteLater stay findable until this event runs. Flushing it makes sure the
    // checks below see only what is really left on the page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen.error());
    EXPECT_EQ(firstTotal(screen), fmtMoney(200.0));
    // One request each for the first load, the retry button, the API's signal and the direct load.
    EXPECT_EQ(server.requests("/api/finance").size(), 4);
}

TEST_F(MoneyScreenTest, KeepsTheSelectedMonthAcrossReloads)
{
    QJsonArray months;
    // January to March 2024, with expenses of 100, 200 and 300.
    for (int i = 1; i <= 3; ++i)
        months.append(QJsonObject { { "month", QStringLiteral("2024-0%1").arg(i) }, { "expenses", 100 * i } });
    server.on("GET", "/api/finance").reply(Reply::json(QJsonObject { { "months", months } }));
    MoneyScreen screen({});
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<MonthsCard*>() != nullptr; }));
    MonthsCard* card = screen.findChild<MonthsCard*>();
    // Picks the oldest month, which the card would not choose by itself.
    card->select(0);
    await(screen.load());
    // The same pointer shows that the reload fed the existing card and did not build a new one.
    // The selection lives in the card, so a new one would lose it.
    EXPECT_EQ(screen.findChild<MonthsCard*>(), card);
    EXPECT_EQ(card->selected(), 0);
}

TEST_F(MoneyScreenTest, TheShellsMoneyTabAsksInTheChat)
{
    English english;
    // These settings belong to the whole process, not to this shell, so the end of the test has to
    // undo both.
    AppMotion::setReducedOverride(true);
    ShellServices::reset();
    // Replaced by a function that does nothing, so the shell starts without loading preferences.
    // It has to be in place before the shell is made.
    ShellServices::current().loadPrefs = [] {};
    server.on("GET", "/api/finance").reply(Reply::json(QJsonObject {}));
    {
        // The inner scope destroys the shell before the services are reset below.
        Shell shell(nullptr);
        TokensOf::install(&shell, &AppTokens::light);
        shell.resize(900, 640);
        shell.show();
        shell._tapTab(Tabs::money);
        QPushButton* tell = nullptr;
        // The assignment inside the condition keeps the button that ended the wait. The empty
        // answer leads to the empty page, which has both buttons.
        ASSERT_TRUE(waitUntil([&] { return (tell = shell.findChild<QPushButton*>("tellInChat")) != nullptr; }));
        tell->click();
        EXPECT_EQ(shell.currentTab(), Tabs::chat);
        EXPECT_EQ(shell.chat()->composer()->toPlainText(), t()->moneyChatPrefill());

        // The first click moved to the chat tab, so the test has to come back before the second
        // button.
        shell._tapTab(Tabs::money);
        QPushButton* statement = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (statement = shell.findChild<QPushButton*>("sendStatement")) != nullptr; }));
        statement->click();
        // Compared as a whole: the second text must replace the first, not be added to it.
        EXPECT_EQ(shell.chat()->composer()->toPlainText(), t()->moneyStatementPrefill());
    }
    ShellServices::reset();
    AppMotion::setReducedOverride(std::nullopt);
}

TEST_F(MoneyScreenTest, ClosedWhileLoading)
{
    // Keeps the request open, so the screen can be destroyed at a known point in its load.
    server.on("GET", "/api/finance").reply(Reply::hold());
    auto screen = std::make_unique<MoneyScreen>(MoneyScreen::Args {});
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    screen.reset();
    // The answer arrives when its screen is already gone.
    server.release(Reply::json(payload(5)));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    // Lets any late continuation run now, inside the test, where touching the destroyed screen
    // would show.
    QCoreApplication::processEvents();
}

// Holds each load's month count until the test finishes it.
class MoneyCountTest : public MoneyScreenTest {
protected:
    // A count in progress: the promise the screen waits on, and the arguments finish needs to work
    // out its real result.
    struct Held {
        std::unique_ptr<QPromise<QList<MonthTotals>>> promise;
        QJsonValue records;
        QString currency;
    };
    std::vector<Held> held;

    void SetUp() override
    {
        MoneyScreenTest::SetUp();
        // Replaces the screen's count with one that only records the request and returns an
        // unfinished future. Each load then adds an entry to held, in the order the loads got that
        // far.
        MoneyScreen::setMonthCountForTesting([this](const QJsonValue& records, const QString& currency) {
            auto promise = std::make_unique<QPromise<QList<MonthTotals>>>();
            promise->start();
            // Taken before the promise is moved into the list, as the local pointer is null
            // afterwards.
            QFuture<QList<MonthTotals>> future = promise->future();
            held.push_back({ std::move(promise), records, currency });
            return future;
        });
    }
    // Ends the counts a test left open and lets their continuations run while the fixture is still
    // whole. The hook captures this object, so it is removed before the fixture goes.
    void TearDown() override
    {
        for (Held& count : held)
            if (!count.promise->future().isFinished())
                finish(count);
        drain();
        MoneyScreen::setMonthCountForTesting({});
        MoneyScreenTest::TearDown();
    }
    // Runs the real reader over the held records. The result must be added before finish(), since
    // a finished promise takes no more results.
    static void finish(Held& count)
    {
        count.promise->addResult(MonthTotals::from(count.records, count.currency));
        count.promise->finish();
    }
    // Runs what the finished counts posted: a marker posted after them comes round after them.
    static void drain()
    {
        bool passed = false;
        QMetaObject::invokeMethod(
            qApp, [&passed] { passed = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&passed] { return passed; }));
    }
    // Both numbers mark the answer: savings show in the first card and expenses in the month card,
    // so a mix of two answers would be noticed.
    static QJsonObject spent(double savings, double expenses)
    {
        return { { "savings_total", savings },
            { "months", QJsonArray { QJsonObject { { "month", "2024-05" }, { "expenses", expenses } } } } };
    }
};

TEST_F(MoneyCountTest, TheLaterAnswerWinsWhicheverCountEndsFirst)
{
    struct Case {
        const char* name;
        bool laterFirst;
    };
    for (const Case& c : { Case { "earlier count ends first", false }, Case { "later count ends first", true } }) {
        SCOPED_TRACE(c.name);
        // Starts the second round with no counts, so that indexes 0 and 1 again mean this round's
        // loads.
        held.clear();
        server.on("GET", "/api/finance").reply(Reply::json(spent(100, 10))).reply(Reply::json(spent(200, 20)));
        MoneyScreen screen({});
        ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
        EXPECT_FALSE(screen.data()) << "nothing shows before its count";
        // Not awaited: this load cannot end before its count does, and the test itself holds that
        // count.
        detach(screen.load());
        ASSERT_TRUE(waitUntil([this] { return held.size() == 2; }));

        // With laterFirst the newer count, index 1, ends first and the old one comes in after it.
        // The old result must then be dropped and not put over the newer page.
        finish(held[c.laterFirst ? 1 : 0]);
        // Lets the first result take effect before the second count ends; without it both could be
        // handled in one go and the order would not be tested.
        drain();
        finish(held[c.laterFirst ? 0 : 1]);
        drain();
        EXPECT_EQ(firstTotal(screen), fmtMoney(200.0));
        auto* card = screen.findChild<MonthsCard*>();
        ASSERT_TRUE(card);
        ASSERT_EQ(card->months().size(), 1);
        // 20 belongs to the second answer, so the months and the savings total come from the same
        // load.
        EXPECT_EQ(card->months().first().expenses, 20);
    }
}

TEST_F(MoneyCountTest, ClosedWhileItsMonthsAreCountedCrashesNothing)
{
    server.on("GET", "/api/finance").reply(Reply::json(spent(100, 10)));
    auto screen = std::make_unique<MoneyScreen>(MoneyScreen::Args {});
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    // Only the screen goes. The promise and its records stay in the fixture, so the count can
    // still end afterwards.
    screen.reset();
    finish(held[0]);
    drain();
}

// Thousands of accounts, goals, purchases and budgets: each list builds only the rows near what shows,
// and the page may be left while the rest are still coming.
TEST_F(MoneyScreenTest, LongListsBuildWhatShowsAndMayBeLeftWhileFilling)
{
    // 5000 entries for each list, far more than a window 700 high can show.
    QJsonArray accounts, goals, purchases, budgets;
    for (int i = 0; i < 5000; ++i) {
        accounts.append(QJsonObject { { "title", QStringLiteral("Account %1").arg(i) }, { "balance", i } });
        goals.append(QJsonObject { { "title", QStringLiteral("Goal %1").arg(i) } });
        purchases.append(QJsonObject { { "title", QStringLiteral("Purchase %1").arg(i) } });
        budgets.append(QJsonObject { { "category", "cafe" }, { "monthly_limit", i } });
    }
    server.on("GET", "/api/finance")
        .reply(Reply::json(QJsonObject { { "accounts", accounts }, { "goals", goals },
            { "planned_purchases", purchases }, { "budgets", budgets } }));
    // The window owns the screen, so resetting this pointer later destroys the whole page at once.
    auto window = std::make_unique<QWidget>();
    auto* screen = new MoneyScreen({}, window.get());
    window->resize(900, 700);
    // The window has no layout, so its size does not reach the screen by itself.
    screen->resize(900, 700);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<money::Account*>() != nullptr; }));
    // Gives the filling plenty of rounds to go on, so a small count below means it stopped by
    // itself and not that it had no time.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    // A loose bound: the exact number depends on row height, but it must stay far below 5000.
    EXPECT_LT(screen->findChildren<money::Account*>().size(), 500);
    // The lists below the first wait for the scroll to come near them.
    EXPECT_LE(screen->findChildren<money::Goal*>().size(), qsizetype(SlicedColumn::kFirstRows));
    EXPECT_LE(screen->findChildren<money::Purchase*>().size(), qsizetype(SlicedColumn::kFirstRows));
    // One column for each of the four lists.
    EXPECT_EQ(screen->findChildren<SlicedColumn*>().size(), 4);

    // The scroll bar cuts the value to its maximum, so this jumps to the end of the page and
    // brings the lower lists into reach. The window is destroyed straight after, before events
    // run, so any filling still queued meets a page that is gone.
    screen->findChild<QScrollArea*>()->verticalScrollBar()->setValue(1 << 20);
    window.reset();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace
