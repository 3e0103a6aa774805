// The week plan card and the past decisions: when the plan shows, how its days read (across a clock
// change too), its answer, and which past weeks are listed.
#include "screens/week_plan_card.h"

#include "base/async.h"
#include "features/journal/time_weeks.h"
#include "screens/week.h"
#include "ui/sliced_column.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <ctime>

using namespace testsupport;

namespace {

// One entry of a plan's `days` list. The date goes in as raw text, so a test can pass one that
// does not parse, such as "someday".
QJsonObject day(const char* date, QJsonArray items)
{
    return { { "date", date }, { "items", items } };
}

// Wraps a plan as the current week, "w14", starting 31 March 2025. The `to` date can be moved:
// back to 31 March to make the week over when today is 1 April, or years ahead so that a very long
// plan still ends inside its week.
QJsonObject weekWith(QJsonObject plan, const char* to = "2025-04-06")
{
    return { { "current",
        QJsonObject { { "week", "w14" }, { "from", "2025-03-31" }, { "to", to }, { "plan", plan } } } };
}

QJsonObject plan(const char* status, QJsonArray days)
{
    return { { "status", status }, { "days", days } };
}

// The device's zone for one test.
class DeviceZone {
public:
    // Members are initialised before the body runs, so the old value and whether there was one are
    // both read before TZ is overwritten.
    explicit DeviceZone(const char* zone)
        : m_before(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone, so it has to read TZ again after each
        // change, here and in the destructor.
        tzset();
    }
    ~DeviceZone()
    {
        // qgetenv() gives an empty array both for an unset variable and for an empty one. The
        // separate flag lets an unset TZ be removed again instead of being left behind as an empty
        // one.
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_before;
    bool m_had;
};

// Pins today to Tuesday 1 April 2025, the second day of the week that weekWith() builds, so
// "Today" and "Tomorrow" mean 1 and 2 April unless a test moves the date. What the card reports
// through its callbacks is collected in `changed` and `chats`.
class WeekPlanCardTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        TimeWeeks::setTodayForTesting(QDate(2025, 4, 1));
        // The answered week is shared by the whole process. Without a reset here and in
        // TearDown(), an answer from one test would still be there in the next.
        weekAnswered().resetForTesting();
    }
    void TearDown() override
    {
        weekAnswered().resetForTesting();
        TimeWeeks::setTodayForTesting(std::nullopt);
        HomeTestBase::TearDown();
    }

    // Mounts a card whose callbacks record into the fixture. A chat opened without a text is
    // recorded as an empty string, so it still counts as one entry in `chats`.
    WeekPlanCard* card(const QJsonObject& week)
    {
        return mount(new WeekPlanCard({ .week = week,
                         .onChanged = [this](const QJsonObject& reply) { changed << reply; },
                         .onOpenChat = [this](std::optional<QString> text) { chats << text.value_or(QString()); } }),
            700);
    }
    // Collects the texts of the labels with this object name, in the order of the widget tree.
    // isVisibleTo() asks whether a label would show if `root` did, so labels hidden inside the
    // card are left out even when the card itself is not on screen.
    static QStringList named(QWidget* root, const char* name)
    {
        QStringList texts;
        for (StyledText* view : root->findChildren<StyledText*>(QLatin1StringView(name)))
            if (view->isVisibleTo(root))
                texts << view->text();
        return texts;
    }

    // One entry for each onChanged call, so its size tells how often the parent was told.
    QList<QJsonObject> changed;
    QStringList chats;
};

// A proposed or applied plan shows while its week runs and it has at least one readable day. A day
// without items is enough, but a non-empty list such as { 1, "x" } is not. With today on 1 April,
// a week that ended on 31 March hides the plan whatever its status.
TEST_F(WeekPlanCardTest, Visible)
{
    const QJsonArray days { day("2025-04-02", {}) };
    const struct {
        const char* name;
        QJsonObject week;
        bool visible;
    } cases[] = {
        { "proposed", weekWith(plan("proposed", days)), true },
        { "applied", weekWith(plan("applied", days)), true },
        { "no days", weekWith(plan("proposed", {})), false },
        { "days not objects", weekWith(plan("proposed", { 1, "x" })), false },
        { "declined", weekWith(plan("declined", days)), false },
        { "week over", weekWith(plan("proposed", days), "2025-03-31"), false },
        { "no plan", QJsonObject { { "current", QJsonObject { { "to", "2025-04-06" } } } }, false },
        { "current not an object", QJsonObject { { "current", 3 } }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeekPlanCard::visible(c.week), c.visible) << c.name;
}

// The days go in as 3 April, "someday", 1 April, 2 April and must come out as 1, 2, 3 April, with
// the unreadable date dropped together with its item "Lost". Items whose text is empty or missing
// get no row. One "free day" is expected, although both 1 April, with no items, and 2 April, whose
// single item has no text, show nothing.
TEST_F(WeekPlanCardTest, DaysInDateOrderWithoutTheUnreadable)
{
    const QJsonObject week = weekWith(plan("proposed",
        { day("2025-04-03", { QJsonObject { { "text", "Dentist" } }, QJsonObject { { "text", "" } } }),
            day("someday", { QJsonObject { { "text", "Lost" } } }), day("2025-04-01", {}),
            day("2025-04-02", { QJsonObject { { "note", "no text" } } }) }));
    WeekPlanCard* view = card(week);
    EXPECT_EQ(named(view, "weekPlanDay"), QStringList({ "Today", "Tomorrow", "Thursday, 3 April" }));
    EXPECT_EQ(named(view, "weekPlanItem"), QStringList { "Dentist" });
    EXPECT_EQ(named(view, "weekPlanFree"), QStringList { "free day" });
}

// Checks two things for each shape of plan: soon after showing only part of the rows exist, and
// scrolling to the end brings every row in the right order. Long lists of days and one long day
// are tried apart, because the slicing has to work inside a day as well as between days.
TEST_F(WeekPlanCardTest, AHugePlanIsBuiltInDateOrderAsItComesIntoView)
{
    // Four hundred days, latest first, one item each; and one day of four hundred items.
    QJsonArray manyDays;
    // Counting down puts today last in the input, so the order checked below can only come from
    // sorting. The ISO date doubles as the item's text, which makes text order the same as date
    // order.
    for (int i = 399; i >= 0; --i) {
        const QString date = QDate(2025, 4, 1).addDays(i).toString(Qt::ISODate);
        manyDays.append(QJsonObject { { "date", date }, { "items", QJsonArray { QJsonObject { { "text", date } } } } });
    }
    QJsonArray manyItems;
    // Padded to four digits so that text order equals number order; unpadded, "10" would sort
    // before "9".
    for (int i = 0; i < 400; ++i)
        manyItems.append(QJsonObject { { "text", QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')) } });
    const struct {
        const char* name;
        QJsonArray days;
        int labels;
        const char* first;
    } cases[] = {
        { "days", manyDays, 400, "Today" },
        { "items", QJsonArray { day("2025-04-02", manyItems) }, 1, "Tomorrow" },
    };
    for (const auto& c : cases) {
        // The scroll area takes ownership of the card in setWidget(), so each round's card goes
        // with its `area`.
        auto* view = new WeekPlanCard({ .week = weekWith(plan("proposed", c.days), "2031-12-31") });
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setWidget(view);
        area.resize(700, 600);
        area.show();
        // Gives the card time to build what it wants without any scrolling. The bounds that follow
        // then show that it built something, but fewer than half of the 400 items.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        EXPECT_GT(named(view, "weekPlanItem").size(), 0) << c.name;
        EXPECT_LT(named(view, "weekPlanItem").size(), 200) << c.name;

        auto* list = view->findChild<SlicedColumn*>("weekPlanDays");
        ASSERT_TRUE(list) << c.name;
        // Rows far above the view are let go of on the way down: what showed is gathered as it comes.
        QStringList items;
        QStringList labels;
        // Adds each text the first time it is seen, so both lists keep the order of appearance and
        // the sorted check is a check of that order. Day labels stay distinct past a full year
        // because the weekday moves on: 3 April is a Thursday in 2025 and a Friday in 2026.
        const auto gather = [&] {
            for (const QString& text : named(view, "weekPlanItem"))
                if (!items.contains(text))
                    items << text;
            for (const QString& text : named(view, "weekPlanDay"))
                if (!labels.contains(text))
                    labels << text;
        };
        gather();
        // The cap on rounds turns a list that never fills into a failed item count instead of an
        // endless loop.
        for (int round = 0; round < 5000 && !list->isFilled(); ++round) {
            area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            gather();
        }
        ASSERT_EQ(items.size(), 400) << c.name;
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end())) << c.name;
        EXPECT_EQ(labels.size(), c.labels) << c.name;
        EXPECT_EQ(labels.first(), c.first) << c.name;
    }
}

// Looks at the other end of slicing: rows must also be released, so the number alive stays bounded
// however far the user scrolls, and released rows must come back on return to the top.
TEST_F(WeekPlanCardTest, AHugePlanScrolledToItsEndHoldsAFewScreensOfRows)
{
    // Three thousand days of one item each; and one day of three thousand items.
    QJsonArray manyDays;
    // The last day is 2999 days after 1 April 2025: eight years with two leap days make 2922, and
    // the remaining 77 lead to 17 June 2033, the `lastItem` below. The week's end in 2035 lies
    // beyond it.
    for (int i = 0; i < 3000; ++i) {
        const QString date = QDate(2025, 4, 1).addDays(i).toString(Qt::ISODate);
        manyDays.append(QJsonObject { { "date", date }, { "items", QJsonArray { QJsonObject { { "text", date } } } } });
    }
    QJsonArray manyItems;
    for (int i = 0; i < 3000; ++i)
        manyItems.append(QJsonObject { { "text", QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')) } });
    const struct {
        const char* name;
        QJsonArray days;
        const char* firstItem;
        const char* lastItem;
    } cases[] = {
        { "days", manyDays, "2025-04-01", "2033-06-17" },
        { "items", QJsonArray { day("2025-04-02", manyItems) }, "0000", "2999" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = new WeekPlanCard({ .week = weekWith(plan("proposed", c.days), "2035-12-31") });
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setWidget(view);
        area.resize(700, 600);
        area.show();
        auto* list = view->findChild<SlicedColumn*>("weekPlanDays");
        ASSERT_TRUE(list);
        QScrollBar* bar = area.verticalScrollBar();
        qsizetype most = 0;
        // Being filled is not enough to stop, since the bar may still be above the bottom; being
        // at the bottom is not enough either, since more rows may follow and move the maximum.
        for (int step = 0; step < 20000 && !(list->isFilled() && bar->value() == bar->maximum()); ++step) {
            bar->setValue(bar->value() + bar->pageStep());
            // At the bottom of a list that is not yet filled, the next step would not move the
            // bar. Waiting for more room below, or for the end of the list, makes each step count.
            ASSERT_TRUE(waitUntil([&] { return list->isFilled() || bar->maximum() > bar->value(); }));
            // The peak is taken at every step, so rows that pile up on the way and are released
            // only at the end would still be noticed.
            most = qMax(most, list->liveRows());
        }
        // Tells a list that was really completed from a loop that ran out of steps.
        ASSERT_TRUE(list->isFilled());
        // The rows scrolled past are let go of: a few screens of six thousand stay.
        EXPECT_LT(most, 600);
        EXPECT_EQ(named(view, "weekPlanItem").constLast(), c.lastItem);
        // The first item must be gone here, otherwise finding it after the jump back to the top
        // would prove nothing about rows being made again.
        EXPECT_FALSE(named(view, "weekPlanItem").contains(c.firstItem));

        // Back at the top: the first rows are made again in their place.
        bar->setValue(0);
        EXPECT_TRUE(waitUntil([&] { return named(view, "weekPlanItem").contains(c.firstItem); }));
        EXPECT_LT(list->liveRows(), 600);
    }
}

// On 30 March 2025 Berlin moves its clocks forward, so that day has 23 hours. Counting whole
// 24-hour spans from midnight to midnight would give 0 for 31 March and call it "Today"; calendar
// days give 1, "Tomorrow". A day already past gets its full date, and a time after the date does
// not change the label.
TEST_F(WeekPlanCardTest, DayLabelsCountCalendarDaysOnTheDayTheClocksChange)
{
    DeviceZone berlin("Europe/Berlin");
    TimeWeeks::setTodayForTesting(QDate(2025, 3, 30));
    const struct {
        const char* date;
        const char* label;
    } cases[] = {
        { "2025-03-30", "Today" },
        { "2025-03-31", "Tomorrow" },
        { "2025-03-29", "Saturday, 29 March" },
        { "2025-03-31T00:00:00", "Tomorrow" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeekPlanCard::_day(weekDate(QJsonValue(c.date))), QString::fromLatin1(c.label)) << c.date;
}

// An applied plan has its dates in the lists already, so nothing is left to confirm or decline.
// findChild() also finds hidden widgets, so the two buttons must not exist at all, not merely be
// invisible.
TEST_F(WeekPlanCardTest, AnAppliedPlanOffersOnlyTheChat)
{
    WeekPlanCard* view = card(weekWith(plan("applied", { day("2025-04-02", {}) })));
    EXPECT_EQ(named(view, "weekPlanDone"), QStringList { "Laid out by day — the dates are already in your lists" });
    EXPECT_FALSE(view->findChild<QWidget*>("weekPlanConfirm"));
    EXPECT_FALSE(view->findChild<QWidget*>("weekPlanDecline"));
    view->findChild<QPushButton*>("weekPlanChange")->click();
    EXPECT_EQ(chats, QStringList { "About the week plan: " });

    // The same card is handed a new week rather than mounted again, so its wording has to follow
    // the new status.
    view->setWeek(weekWith(plan("confirmed", { day("2025-04-02", {}) })));
    settle();
    EXPECT_EQ(named(view, "weekPlanDone"), QStringList { "The dates are already in your lists" });
}

// Takes one card through its answers in turn: offline, refused by the server, accepted, and
// replied to after the card is deleted. The order matters, because the later counts of requests
// and of `changed` build on the earlier steps.
TEST_F(WeekPlanCardTest, AnswerOfflineRefusedAndAfterTheCardIsGone)
{
    const QJsonObject week = weekWith(plan("proposed", { day("2025-04-02", {}) }));
    WeekPlanCard* view = card(week);

    Api::instance()._markOffline(QDateTime::currentDateTime());
    await(view->answer(QStringLiteral("confirm")));
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(toastText(), "Without a connection the choice won't be saved — pick once you're back online");
    Api::instance()._markOnline();
    // Clears the offline message so that the next toast read belongs to the refused answer.
    currentToast(window.get())->dismiss();

    server.on("POST", "/api/week/plan").reply(Reply::status(500));
    await(view->answer(QStringLiteral("decline")));
    EXPECT_TRUE(waitUntil([this] { return toastText().startsWith("Not saved: "); }));
    // After a refusal the choice is still open: the button remains and the parent has heard
    // nothing.
    EXPECT_TRUE(view->findChild<QWidget*>("weekPlanConfirm"));
    EXPECT_TRUE(changed.isEmpty());

    // Answered while shown: the parent first, then everyone.
    QJsonObject confirmed = weekWith(plan("confirmed", { day("2025-04-02", {}) }));
    server.on("POST", "/api/week/plan").reply(Reply::json(confirmed));
    view->findChild<QPushButton*>("weekPlanConfirm")->click();
    ASSERT_TRUE(waitUntil([this] { return !changed.isEmpty(); }));
    EXPECT_EQ(changed.last(), confirmed);
    EXPECT_EQ(weekAnswered().value(), confirmed);
    // The body names the week as well as the action; "w14" comes from the week the card was given.
    const QJsonObject sent = server.requests("/api/week/plan").last().json();
    EXPECT_EQ(sent, QJsonObject({ { "action", "confirm" }, { "week", "w14" } }));

    // A reply after the card is gone still reaches every other screen.
    weekAnswered().resetForTesting();
    server.on("POST", "/api/week/plan").reply(Reply::hold());
    // Started without awaiting, because the reply is held until release() below and an await here
    // would not finish.
    detach(view->answer(QStringLiteral("decline")), "test");
    // The request has to reach the server before the card is deleted. Three is the refused
    // decline, the confirm and this one: the offline answer sent nothing.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/week/plan").size() == 3; }));
    EXPECT_TRUE(view->busy());
    delete view;
    QJsonObject declined = weekWith(plan("declined", { day("2025-04-02", {}) }));
    server.release(Reply::json(declined));
    ASSERT_TRUE(waitUntil([] { return weekAnswered().value().has_value(); }));
    EXPECT_EQ(weekAnswered().value(), declined);
    // Still one, from the confirm: a deleted card no longer calls its parent's callback.
    EXPECT_EQ(changed.size(), 1);
}

// Nine weeks go in, seven of them with a title. The skipped week and the one whose chosen option
// is missing have none, so they are passed over without using up a place, and "Change 7" falls
// outside the six.
TEST_F(WeekPlanCardTest, PastDecisionsKeepTheFirstSixTitled)
{
    const auto titled = [](int n) {
        return QJsonObject { { "from", "2025-01-06" }, { "to", "2025-01-12" }, { "chosen", "custom" },
            { "custom", QStringLiteral("Change %1").arg(n) } };
    };
    QJsonArray history;
    history.append(titled(1));
    history.append(QJsonObject { { "chosen", "skip" } });
    history.append(QJsonObject { { "chosen", "gone" }, { "options", QJsonArray {} } });
    for (int n = 2; n <= 7; ++n)
        history.append(titled(n));
    QList<QJsonObject> entries;
    for (const QJsonValue& entry : history)
        entries << entry.toObject();
    // Only the first entry gets a reflection, so exactly one reflection line is expected among the
    // six rows.
    entries[0].insert("reflection", "Went well");

    auto* past = mount(new PastDecisions(entries), 700);
    EXPECT_EQ(named(past, "pastTitle"),
        QStringList({ "Change 1", "Change 2", "Change 3", "Change 4", "Change 5", "Change 6" }));
    EXPECT_EQ(named(past, "pastRange"), QStringList(6, QString::fromUtf8("6–12 January")));
    EXPECT_EQ(named(past, "pastReflection"), QStringList { QString::fromUtf8("💬 Went well") });

    // This one is never mounted and has no parent, so the test deletes it itself.
    auto* none = new PastDecisions({ QJsonObject { { "chosen", "skip" } } });
    EXPECT_TRUE(none->isHidden());
    delete none;
}

} // namespace
