// The medicines page against the fixture server: week navigation, marks, today's card, the content
// a payload gives, the cards' texts, the reminder switch and the day sheet.
#include "features/health/health_parts.h"
#include "features/health/health_screen.h"
#include "features/health/pill_box.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/states.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

using namespace testsupport;

namespace {

// Builds `count` days in a row from `monday`, each with the same `meds` array. A count below seven
// gives the incomplete week that the label test needs; a test that wants one day to differ
// replaces that entry afterwards.
QJsonArray weekDays(const QDate& monday, int count = 7, QJsonArray meds = {})
{
    QJsonArray days;
    for (int i = 0; i < count; ++i)
        days.append(QJsonObject { { "date", monday.addDays(i).toString(Qt::ISODate) }, { "meds", meds } });
    return days;
}

// Keys in `extra` win over the defaults, because `QJsonObject::insert` replaces the value of a key
// that is already there. The name follows from the id, so "m2999" is found on screen as "Med
// m2999".
QJsonObject medicine(const QString& id, const QString& status = QStringLiteral("active"), QJsonObject extra = {})
{
    QJsonObject med { { "id", id }, { "name", QStringLiteral("Med ") + id }, { "status", status },
        { "kind", "capsule" }, { "color", "rose" } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        med.insert(it.key(), it.value());
    return med;
}

// A week payload at `offset` for 2024-03-04..10 with today the 6th, medicine "a" due.
QJsonObject week(int offset, QJsonObject extra = {})
{
    QJsonObject payload { { "week_offset", offset }, { "today", "2024-03-06" },
        { "meds", QJsonArray { medicine("a") } },
        { "days", weekDays(QDate(2024, 3, 4), 7, QJsonArray { QJsonObject { { "id", "a" }, { "taken", false } } }) },
        { "today_due", QJsonArray { QJsonObject { { "id", "a" }, { "taken", false } } } }, { "has_history", true } };
    // Runs after the defaults are in place, so a test can replace any of them, even `week_offset`:
    // `week(0, { { "week_offset", -3 } })` answers a question for week 0 with week -3. Unknown
    // keys such as "marker" are added and serve to tell one reply from another.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        payload.insert(it.key(), it.value());
    return payload;
}

// A null point means the centre of the widget. `QPoint::isNull` is also true for (0, 0), so the
// top left corner can't be asked for with this helper.
void click(QWidget* widget, QPoint at = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// Mounts the page on a prepared first reply and looks up its parts by object name. The server, the
// window and the mounting and settling helpers come from the base class.
class HealthScreenTest : public HomeTestBase {
protected:
    HealthScreen* open(const QJsonObject& first)
    {
        // The reply has to be registered before the screen is mounted, since the screen reads week
        // 0 by itself. Waiting for the payload and then settling lets a test look at built
        // content, not at a page still loading.
        server.on("GET", "/api/health?week=0").reply(Reply::json(first));
        HealthScreen* screen = mount(new HealthScreen);
        EXPECT_TRUE(waitUntil([screen] { return screen->payload().has_value(); }));
        settle();
        return screen;
    }

    // Gives null when no child of that type has the name. Tests use this both ways: as a lookup
    // followed by an assert, and as a check that a part is absent.
    template <typename T> static T* find(QWidget* root, const char* name)
    {
        return root->findChild<T*>(QString::fromLatin1(name));
    }

    static bool visibleText(QWidget* root, const QString& text) { return textsIn(root).contains(text); }
};

TEST_F(HealthScreenTest, WeekNavBoundsAndLabels)
{
    struct Case {
        int offset;
        int earliest;
        bool previous;
        bool next;
    };
    // The range runs from `earliest` to 8 with both ends allowed: at -8 of -8 only the next step
    // is left, at 8 only the previous one. The -5 case shows that the lower end comes from the
    // argument and is not fixed at -8.
    for (const Case c : { Case { -8, -8, false, true }, Case { 8, -8, true, false }, Case { -3, -5, true, true },
             Case { -5, -5, false, true } }) {
        WeekNav nav({ .offset = c.offset, .earliest = c.earliest, .onWeek = [](int) {} });
        EXPECT_EQ(nav.previous()->isEnabled(), c.previous) << c.offset;
        EXPECT_EQ(nav.next()->isEnabled(), c.next) << c.offset;
    }

    auto days = [](QDate from, int count) {
        QList<QJsonObject> list;
        for (const QJsonValue& d : weekDays(from, count))
            list << d.toObject();
        return list;
    };
    // Seven days from 4 March end on the 10th, so the month is named once. From 26 February they
    // end on 3 March, as 2024 is a leap year, and both months are named. Six days are no full week
    // and give an empty label.
    EXPECT_EQ(healthWeekLabel(days(QDate(2024, 3, 4), 7)), QStringLiteral("4–10 Mar"));
    EXPECT_EQ(healthWeekLabel(days(QDate(2024, 2, 26), 7)), QStringLiteral("26 Feb – 3 Mar"));
    EXPECT_EQ(healthWeekLabel(days(QDate(2024, 3, 4), 6)), QString());
    setTextLanguage("ru");
    EXPECT_EQ(healthWeekLabel(days(QDate(2024, 3, 4), 7)), QStringLiteral("4–10 мар"));
    // Back to English, which the literal texts expected elsewhere in these tests rely on, such as
    // "Mon, Wed, Fri".
    setTextLanguage("en");
}

TEST_F(HealthScreenTest, NavigationFollowsTheNewestReply)
{
    HealthScreen* screen = open(week(0, { { "week_offset", -3 } }));
    // The reply's offset moves the navigation.
    EXPECT_EQ(screen->weekOffset(), -3);
    server.on("GET", "/api/health?week=0").reply(Reply::json(week(0)));
    // The week label leads back to week 0 from wherever the page stands, here from -3. It sends a
    // new read even though week 0 was asked for before.
    click(find<TextLink>(screen, "weekLabel"));
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health").size() == 2; }));
    EXPECT_EQ(server.requests("/api/health").last().query, "week=0");
    // The offset alone proves little, because it moves as soon as a week is asked for. The
    // payload's own `week_offset` shows that the reply has arrived as well.
    ASSERT_TRUE(
        waitUntil([screen] { return screen->weekOffset() == 0 && screen->payload()->value("week_offset") == 0; }));
    settle();

    // A reply for another week than asked moves there.
    server.on("GET", "/api/health?week=1").reply(Reply::json(week(2)));
    // From week 0 the button asks for week 1, but the reply says 2 and the page follows it. The
    // two steps below therefore start at 2 and ask for weeks 3 and 4.
    click(find<NavButton>(screen, "nextWeek"));
    ASSERT_TRUE(waitUntil([screen] { return screen->weekOffset() == 2; }));
    settle();

    // Two quick steps, the first reply held and released last: only the second week shows.
    server.on("GET", "/api/health?week=3").reply(Reply::hold());
    server.on("GET", "/api/health?week=4").reply(Reply::json(week(4, { { "marker", "four" } })));
    // The second step counts from the week just asked for, not from the one still shown: 2 becomes
    // 3, then 4, with no reply in between.
    screen->week(1);
    screen->week(1);
    ASSERT_TRUE(waitUntil([screen] { return screen->payload()->value("marker") == "four"; }));
    ASSERT_TRUE(server.release(Reply::json(week(3, { { "marker", "three" } }))));
    // Five reads in all: week 0 on opening, week 0 from the label, then weeks 1, 3 and 4. The
    // short wait after it gives the late reply for week 3 time to do harm, so that the checks
    // below mean something.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health").size() == 5; }));
    settle();
    QTest::qWait(50);
    EXPECT_EQ(screen->payload()->value("marker"), "four");
    EXPECT_EQ(screen->weekOffset(), 4);
}

TEST_F(HealthScreenTest, MarksWaitForTheServer)
{
    HealthScreen* screen = open(week(0));
    // A failed mark: the toast, the week as it was, busy over.
    server.on("POST", "/api/health/taken").reply(Reply::status(503));
    // Awaiting the task covers the whole round trip, so the toast, the payload and the busy flag
    // can be checked right after it. The dose must still read as not taken, since a mark only
    // shows once the server has confirmed it.
    await(screen->mark("2024-03-06", QStringList { "a" }, true));
    EXPECT_EQ(toastText(), t()->healthMarkFailed());
    EXPECT_EQ(screen->payload()->value("today_due").toArray()[0].toObject().value("taken"), false);
    EXPECT_FALSE(screen->isBusy());

    // While one mark runs another sends nothing; a reply that comes after the user moved weeks is dropped.
    server.on("POST", "/api/health/taken").reply(Reply::hold());
    server.on("GET", "/api/health?week=-1").reply(Reply::json(week(-1, { { "marker", "earlier" } })));
    // The task is kept, not awaited, because its reply is held. It starts running at once, which
    // is why the screen is busy on the very next line.
    QCoro::Task<void> first = screen->mark("2024-03-06", QStringList { "a" }, true);
    EXPECT_TRUE(screen->isBusy());
    // Returns without a request because the first mark is still running. The count of two below is
    // made up of the failed mark and the held one.
    await(screen->mark("2024-03-05", QStringList { "a" }, true));
    screen->week(-1);
    ASSERT_TRUE(waitUntil([screen] { return screen->payload()->value("marker") == "earlier"; }));
    // The held request must have reached the server before it can be released.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health/taken").size() == 2; }));
    ASSERT_TRUE(server.release(Reply::json(week(0, { { "marker", "marked" } }))));
    await(std::move(first));
    EXPECT_EQ(server.requests("/api/health/taken").size(), 2);
    // The released reply is for week 0 while the page shows week -1, so its content is not taken
    // over. The mark still ends, and busy must go off even though the reply was dropped.
    EXPECT_EQ(screen->payload()->value("marker"), "earlier");
    EXPECT_FALSE(screen->isBusy());
}

TEST_F(HealthScreenTest, TakingKeepsThePagePut)
{
    // The two visits add height, so that the page overflows a window 320 pixels high and there is
    // something to scroll.
    const QJsonObject payload = week(0,
        { { "next_visit", QJsonObject { { "doctor", "Dr" }, { "when", "soon" } } },
            { "last_visit", QJsonObject { { "doctor", "Dr" } } } });
    HealthScreen* screen = open(payload);
    window->resize(900, 320);
    // Keyboard focus needs an active window. Without it the button would not really hold the
    // focus, and its removal would not pass the focus on, which is the very thing that could make
    // the scroll area jump.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QScrollBar* bar = screen->page()->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    auto* take = find<QPushButton>(screen, "takeAll");
    ASSERT_TRUE(take);
    bar->setValue(bar->maximum());
    const int at = bar->value();
    ASSERT_GT(at, 0);

    // The reply equals the first payload, so the page keeps its height and the scroll value can be
    // compared exactly.
    server.on("POST", "/api/health/taken").reply(Reply::json(payload));
    // `click()` does not move the focus the way a real press does, so the focus is set by hand
    // first.
    take->setFocus(Qt::MouseFocusReason);
    take->click();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health/taken").size() == 1; }));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isBusy(); }));
    settle();
    // The pressed button leaves with the old content; the page does not scroll to another control.
    EXPECT_EQ(bar->value(), at);
}

TEST_F(HealthScreenTest, TodayCardTakesAllAndShowsTheMarkTime)
{
    // Three entries are due but two rows appear: "ghost" has no medicine to go with it and is left
    // out, while the finished medicine "b" still gets its row. With "b" open the card offers to
    // take, not to undo.
    QJsonObject payload = week(0,
        { { "meds", QJsonArray { medicine("a"), medicine("b", "finished") } },
            { "today_due",
                QJsonArray { QJsonObject { { "id", "a" }, { "taken", true }, { "at", "2024-03-06T08:05:00Z" } },
                    QJsonObject { { "id", "b" }, { "taken", false } }, QJsonObject { { "id", "ghost" } } } } });
    HealthScreen* screen = open(payload);
    auto* card = find<TodayCard>(screen, "todayCard");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->rows().size(), 2);
    ASSERT_TRUE(card->takeButton());
    EXPECT_FALSE(card->undoLink());

    // Now both known doses are taken and "ghost" stays as it was. The undo link has to appear all
    // the same, so an entry without a medicine must not count as open.
    QJsonObject after = payload;
    after.insert("today_due",
        QJsonArray { QJsonObject { { "id", "a" }, { "taken", true }, { "at", "2024-03-06T08:05:00Z" } },
            QJsonObject { { "id", "b" }, { "taken", true }, { "at", "2024-03-06T09:40:00Z" } },
            QJsonObject { { "id", "ghost" } } });
    server.on("POST", "/api/health/taken").reply(Reply::json(after));
    click(card->takeButton());
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health/taken").size() == 1; }));
    const QJsonObject body = server.requests("/api/health/taken")[0].json();
    // Taking the whole day sends no `ids` key at all, unlike the mark of a single dose from the
    // day sheet, which lists its id.
    EXPECT_EQ(body, (QJsonObject { { "date", "2024-03-06" }, { "taken", true }, { "week", 0 } }));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isBusy(); }));
    settle();
    card = find<TodayCard>(screen, "todayCard");
    ASSERT_TRUE(card && card->undoLink() && card->takenAtText());
    EXPECT_FALSE(card->takeButton());
    // The card shows the later of the two marks, 09:40 and not 08:05, in local time. The expected
    // text goes through the same conversion, so the test holds in any time zone.
    const QString later = QDateTime::fromString("2024-03-06T09:40:00Z", Qt::ISODate).toLocalTime().toString("HH:mm");
    EXPECT_EQ(card->takenAtText()->text(), t()->healthTakenAt(later));
}

TEST_F(HealthScreenTest, TodayCardFadesItsMarksAndCrossFadesTheDayAction)
{
    // A change moves only when motion is not reduced and the card is on screen. Each of the two
    // conditions is switched off once; the end state must be the same in all three cases.
    struct Case {
        const char* name;
        bool reduced;
        bool onScreen;
        bool moves;
    };
    const Case cases[] = {
        { "motion", false, true, true },
        { "reduced motion", true, true, false },
        { "held off screen by a rebuild", false, false, false },
    };
    const QJsonObject before = week(0);
    const QJsonObject after = week(0,
        { { "today_due",
            QJsonArray { QJsonObject { { "id", "a" }, { "taken", true }, { "at", "2024-03-06T08:05:00Z" } } } } });
    const MedsById meds = MedsById::of(before);
    const auto onMark = [](QString, std::optional<QStringList>, bool) {};
    for (const Case& c : cases) {
        AppMotion::setReducedOverride(c.reduced);
        auto* card = mount(new TodayCard({ .payload = before, .meds = meds, .onMark = onMark }));
        settle();
        // A guarded pointer, because the update removes this button, at once or after its fade. It
        // turns null on deletion, which the end of the loop body checks.
        QPointer<QPushButton> take = card->takeButton();
        ASSERT_TRUE(take) << c.name;
        ASSERT_EQ(card->rows().size(), 1) << c.name;
        IconView* check = card->rows()[0]->check();
        // The check mark exists from the start and is only hidden while the dose is open, so the
        // same object can fade in later.
        EXPECT_FALSE(check->isVisibleTo(card)) << c.name;

        // Updates the card in place instead of building a new one; the second argument says
        // whether it is on screen. Row and check mark have to survive this, or there would be
        // nothing to animate from the old state to the new.
        card->setArgs({ .payload = after, .meds = meds, .onMark = onMark }, c.onScreen);
        EXPECT_EQ(card->rows().value(0)->check(), check) << c.name << ": the row stays";
        EXPECT_FALSE(card->takeButton()) << c.name;
        ASSERT_TRUE(card->undoLink()) << c.name;
        // Each running fade is a child of the widget it fades, under the name "fade". Finding none
        // therefore means that the change was made without motion.
        auto* checkFade = check->findChild<QVariantAnimation*>("fade");
        auto* inFade = card->dayAction()->findChild<QVariantAnimation*>("fade");
        auto* outFade = take ? take->findChild<QVariantAnimation*>("fade") : nullptr;
        EXPECT_EQ(bool(checkFade), c.moves) << c.name;
        EXPECT_EQ(bool(inFade), c.moves) << c.name;
        EXPECT_EQ(bool(outFade), c.moves) << c.name;
        if (c.moves) {
            EXPECT_EQ(checkFade->duration(), 200) << c.name;
            // Both actions in one place while one fades out and the other in.
            EXPECT_EQ(inFade->duration(), 250) << c.name;
            EXPECT_EQ(outFade->duration(), 250) << c.name;
            EXPECT_TRUE(take->isVisibleTo(card)) << c.name;
            EXPECT_TRUE(check->isVisibleTo(card) && check->graphicsEffect()) << c.name;
            // Jumping to the end time finishes an animation without waiting out its 200 or 250
            // milliseconds, so the checks below see the final state.
            for (QVariantAnimation* fade : { checkFade, inFade, outFade })
                fade->setCurrentTime(fade->duration());
        }
        settle();
        EXPECT_FALSE(take) << c.name << ": the faded action is gone";
        EXPECT_TRUE(check->isVisibleTo(card)) << c.name;
        // No graphics effect may be left behind once a fade is over, neither on the check mark nor
        // on the new action.
        EXPECT_FALSE(check->graphicsEffect()) << c.name;
        EXPECT_TRUE(card->dayAction()->isVisibleTo(card)) << c.name;
        EXPECT_FALSE(card->dayAction()->graphicsEffect()) << c.name;
    }
    // The override outlives the loop, so it is cleared before the page is tested with its own
    // setting.
    AppMotion::setReducedOverride(std::nullopt);

    // Through the page: a mark and the rebuilds around it keep the card, so its changes can move.
    server.on("POST", "/api/health/taken").reply(Reply::json(after));
    HealthScreen* screen = open(before);
    TodayCard* card = find<TodayCard>(screen, "todayCard");
    ASSERT_TRUE(card && card->takeButton());
    click(card->takeButton());
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health/taken").size() == 1; }));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isBusy(); }));
    settle();
    // The same pointer as before the mark. A new card with the right content would pass the other
    // checks but could not cross-fade.
    EXPECT_EQ(find<TodayCard>(screen, "todayCard"), card);
    ASSERT_TRUE(card->undoLink());
    EXPECT_TRUE(card->undoLink()->isEnabled()) << "the mark has ended";
}

TEST_F(HealthScreenTest, ContentFollowsThePayload)
{
    struct Case {
        const char* name;
        QJsonObject payload;
        bool empty;
        bool box;
        bool meds;
    };
    const QJsonObject visit { { "doctor", "Dr. X" }, { "date", "2024-02-01" } };
    // Any medicine or any history keeps the page from being empty, but a last visit alone does
    // not. The pill box needs an active medicine or history, the cards and the reminder need an
    // active medicine. These payloads carry no offset, days or date, so the page must also build
    // without them.
    const Case cases[] = {
        { "inactive only", { { "meds", QJsonArray { medicine("a", "finished") } } }, false, false, false },
        { "history only", { { "has_history", true } }, false, true, false },
        { "last visit only", { { "last_visit", visit } }, true, false, false },
        { "active", { { "meds", QJsonArray { medicine("a") } } }, false, true, true },
    };
    for (const Case& c : cases) {
        server.on("GET", "/api/health?week=0").reply(Reply::json(c.payload));
        auto* screen = mount(new HealthScreen);
        ASSERT_TRUE(waitUntil([screen] { return screen->payload().has_value(); })) << c.name;
        settle();
        EXPECT_EQ(bool(find<EmptyState>(screen, "healthEmpty")), c.empty) << c.name;
        EXPECT_EQ(bool(find<TodayCard>(screen, "todayCard")), !c.empty) << c.name;
        EXPECT_EQ(bool(find<EmptyLine>(screen, "healthFooter")), !c.empty) << c.name;
        EXPECT_EQ(bool(screen->findChild<PillBox*>()), c.box) << c.name;
        EXPECT_EQ(bool(find<MedCard>(screen, "medCard")), c.meds) << c.name;
        EXPECT_EQ(bool(find<RemindRow>(screen, "remindRow")), c.meds) << c.name;
    }
}

TEST_F(HealthScreenTest, ScheduleTexts)
{
    struct Case {
        QJsonValue schedule;
        QString text;
    };
    // Weekdays count from Monday as 0 and wrap both ways: 7 is Monday and -1 is Sunday.
    // 315360000000 leaves 3 when divided by 7, and so does -315360000001 once wrapped into 0 to 6,
    // hence Thursday twice, with repeats kept. Dates win over days, and an interval counts only as
    // a whole number of at least 2. Whatever can't be read ends as "every day".
    const Case cases[] = {
        { QJsonObject { { "days", QJsonArray { 0, 2, 4 } } }, "Mon, Wed, Fri" },
        { QJsonObject { { "days", QJsonArray { 6, 7, -1 } } }, "Sun, Mon, Sun" },
        // Day numbers far past any calendar still name their weekday; out of range reads as missing.
        { QJsonObject { { "days", QJsonArray { 315360000000.0, -315360000001.0, 1e300 } } }, "Thu, Thu" },
        { QJsonObject { { "every", 1e300 } }, t()->healthEveryDay() },
        { QJsonObject { { "dates", QJsonArray { "2024-03-01" } }, { "days", QJsonArray { 1 } } },
            t()->healthOnDates() },
        { QJsonObject { { "every", 2 } }, t()->healthEveryN(2) },
        { QJsonObject { { "every", 3 } }, t()->healthEveryN(3) },
        { QJsonObject { { "every", 1 } }, t()->healthEveryDay() },
        { QJsonObject { { "every", 0 } }, t()->healthEveryDay() },
        { QJsonObject { { "every", -3 } }, t()->healthEveryDay() },
        { QJsonObject { { "every", 2.5 } }, t()->healthEveryDay() },
        { QJsonObject { { "days", QJsonArray { "x" } } }, t()->healthEveryDay() },
        { QJsonObject {}, t()->healthEveryDay() },
        { "not a map", t()->healthEveryDay() },
    };
    // The table compares the text function with itself for this interval, so the special wording
    // for 2 is pinned down here.
    EXPECT_EQ(t()->healthEveryN(2), "every other day");
    for (const Case& c : cases)
        EXPECT_EQ(healthScheduleText(QJsonObject { { "schedule", c.schedule } }), c.text) << c.text.toStdString();
}

TEST_F(HealthScreenTest, MedicineTileIsASquareAtTwelvePercent)
{
    // The tile must keep its shape and least size whatever the portion is, fractions included.
    for (const double portion : { 1.0, 2.5, 4.5 }) {
        MedCard card(medicine("a", "active", { { "portion", portion } }));
        const MedTile* tile = card.findChild<MedTile*>("medTile");
        ASSERT_TRUE(tile);
        // The medicine's colour at 12 %, and no border (the tile is not a tinted panel).
        EXPECT_NEAR(tile->fillColor().alphaF(), 0.12, 0.005) << portion;
        // `rgb()` leaves the alpha out, so this compares the hue alone; the opacity was checked on
        // its own above.
        EXPECT_EQ(tile->fillColor().rgb(), pillColor(tokens(tile), QStringLiteral("rose")).rgb()) << portion;
        EXPECT_FALSE(tile->findChild<Panel*>()) << portion;
        EXPECT_EQ(tile->width(), tile->height()) << portion;
        EXPECT_GE(tile->width(), 64) << portion;
    }
}

TEST_F(HealthScreenTest, VisitCardAndReminder)
{
    QJsonArray questions;
    for (int i = 1; i <= 5; ++i)
        questions.append(QStringLiteral("Q%1").arg(i));
    // A number among the questions is skipped. With three shown the link must offer two more,
    // where counting this entry would make it three.
    questions.append(7);
    HealthScreen* screen = open(week(0,
        { { "next_visit",
              QJsonObject { { "doctor", "Dr. X" }, { "when", "next month" }, { "status", "to_book" },
                  { "questions", questions } } },
            { "remind", true }, { "remind_at", "" } }));
    auto* visit = find<VisitCard>(screen, "nextVisit");
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->dateLine()->text(), QStringLiteral("next month · ") + t()->healthToBook());
    EXPECT_EQ(visit->accent().resolve(AppTokens::light), AppTokens::light.amber);
    EXPECT_EQ(visit->shownQuestions(), (QStringList { "Q1", "Q2", "Q3" }));
    ASSERT_TRUE(visit->moreLink());
    EXPECT_EQ(visit->moreLink()->labelText()->text(), t()->healthMoreQuestions(2));
    click(visit->moreLink());
    settle();
    EXPECT_EQ(visit->shownQuestions().size(), 5);
    // Once open, the same link turns into the way to fold the list again, marked with a minus
    // sign.
    EXPECT_EQ(visit->moreLink()->labelText()->text(), QStringLiteral("−"));

    auto* remind = find<RemindRow>(screen, "remindRow");
    ASSERT_TRUE(remind);
    EXPECT_TRUE(visibleText(remind, t()->healthRemindNote("09:00")));
    // A failed write puts the switch back.
    server.on("POST", "/api/settings").reply(Reply::status(500));
    click(remind->toggle());
    // Checked with no wait in between: the switch changes the payload at once, before the server
    // has answered. The failed reply then brings the old value back. Marks work the other way
    // round and wait for the server.
    EXPECT_EQ(screen->payload()->value("remind"), false);
    ASSERT_TRUE(waitUntil([screen] { return screen->payload()->value("remind") == true; }));
    EXPECT_EQ(server.requests("/api/settings")[0].json(), (QJsonObject { { "health_remind", false } }));
    // The expanded flag survives the rebuild.
    settle();
    // The card is looked up again because the rebuild may have replaced it.
    EXPECT_EQ(find<VisitCard>(screen, "nextVisit")->shownQuestions().size(), 5);
}

TEST_F(HealthScreenTest, DaySheetOpensForPastDaysWithDoses)
{
    // Monday gets a live dose and a historical one, Tuesday loses its doses, Wednesday is today
    // and Thursday lies ahead. So days 0 and 2 open a sheet, while 1 has nothing to show and 3 is
    // still to come.
    QJsonObject payload = week(0);
    QJsonArray days = payload.value("days").toArray();
    QJsonObject monday = days[0].toObject();
    monday.insert("history", QJsonArray { "a" });
    days[0] = monday;
    QJsonObject tuesday = days[1].toObject();
    tuesday.insert("meds", QJsonArray {});
    days[1] = tuesday;
    payload.insert("days", days);
    HealthScreen* screen = open(payload);
    const MedsById meds = MedsById::of(payload);
    struct Case {
        int day;
        bool opens;
    };
    for (const Case c : { Case { 0, true }, Case { 1, false }, Case { 2, true }, Case { 3, false } }) {
        screen->openDay(days[c.day].toObject(), meds, "2024-03-06");
        settle();
        AppSheet* sheet = window->findChild<AppSheet*>();
        EXPECT_EQ(bool(sheet), c.opens) << c.day;
        if (!sheet)
            continue;
        const QList<DoseRow*> rows = sheet->findChildren<DoseRow*>();
        if (c.day == 0) {
            ASSERT_EQ(rows.size(), 2);
            EXPECT_TRUE(rows[0]->isEnabled());
            EXPECT_FALSE(rows[1]->isEnabled()) << "a historical row takes no tap";
            // A tap marks the dose and the sheet shows the reply.
            QJsonObject after = payload;
            QJsonArray marked = days;
            QJsonObject first = marked[0].toObject();
            first.insert("meds", QJsonArray { QJsonObject { { "id", "a" }, { "taken", true } } });
            marked[0] = first;
            after.insert("days", marked);
            server.on("POST", "/api/health/taken").reply(Reply::json(after));
            click(rows[0]);
            // The rows are fetched anew on each try, since the reply may replace them. The sheet
            // itself stays open and is the same object.
            ASSERT_TRUE(waitUntil([sheet] {
                const QList<DoseRow*> now = sheet->findChildren<DoseRow*>();
                return !now.isEmpty() && now[0]->args().taken;
            }));
            EXPECT_EQ(server.requests("/api/health/taken")[0].json(),
                (QJsonObject {
                    { "date", "2024-03-04" }, { "ids", QJsonArray { "a" } }, { "taken", true }, { "week", 0 } }));
        }
        sheet->finish();
        // The next round looks for any sheet in the window, so the old one must be gone first.
        // Otherwise a day that opens nothing would seem to have opened it.
        ASSERT_TRUE(waitUntil([this] { return !window->findChild<AppSheet*>(); }));
    }
}

TEST_F(HealthScreenTest, LongListsBuildWhatShows)
{
    // Thousands of doses due today and on one day: rows are built as they come into view.
    QJsonArray meds, due, doses;
    for (int i = 0; i < 5000; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        meds.append(medicine(id));
        due.append(QJsonObject { { "id", id }, { "taken", false } });
        doses.append(QJsonObject { { "id", id }, { "taken", false } });
    }
    QJsonObject payload = week(0, { { "meds", meds }, { "today_due", due } });
    QJsonArray days = payload.value("days").toArray();
    QJsonObject monday = days[0].toObject();
    monday.insert("meds", doses);
    days[0] = monday;
    payload.insert("days", days);
    HealthScreen* screen = open(payload);
    auto* card = find<TodayCard>(screen, "todayCard");
    ASSERT_TRUE(card);
    EXPECT_GT(card->rows().size(), 0);
    // Opening the page has already settled here, so the bound holds for a page at rest and not
    // just for its first moment.
    EXPECT_LE(card->rows().size(), SlicedColumn::kFirstRows);

    screen->openDay(days[0].toObject(), MedsById::of(payload), "2024-03-06");
    settle();
    AppSheet* sheet = window->findChild<AppSheet*>();
    ASSERT_TRUE(sheet);
    const qsizetype built = sheet->findChildren<DoseRow*>().size();
    EXPECT_GT(built, 0);
    EXPECT_LE(built, SlicedColumn::kFirstRows);
    // Left while it fills: nothing is built for a sheet that is gone.
    sheet->finish();
    // Destroys the window with the page and the closing sheet while thousands of rows are still
    // unbuilt. Settling afterwards runs what was queued, which must not touch the deleted widgets.
    window.reset();
    settle();
}

TEST_F(HealthScreenTest, ThousandsOfMedicinesScrolledToTheEndHoldAFewScreensOfCards)
{
    QJsonArray meds;
    for (int i = 0; i < 3000; ++i)
        meds.append(medicine(QStringLiteral("m%1").arg(i)));
    HealthScreen* screen = open(week(0, { { "meds", meds } }));
    auto* first = find<MedCard>(screen, "medCard");
    ASSERT_TRUE(first);
    auto* list = qobject_cast<SlicedColumn*>(first->parentWidget());
    ASSERT_TRUE(list);
    QScrollArea* area = nullptr;
    // Walks up from the list to the nearest scroll area around it, whichever widgets lie between.
    for (QWidget* w = list; w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    qsizetype most = 0;
    // Rows are added only as the view nears them, so the end can't be reached in one jump. Each
    // step scrolls one page and waits until the list is complete or there is room to scroll
    // further. The step limit only keeps a list that never fills from looping for good.
    for (int step = 0; step < 20000 && !(list->isFilled() && bar->value() == bar->maximum()); ++step) {
        bar->setValue(bar->value() + bar->pageStep());
        ASSERT_TRUE(waitUntil([&] { return list->isFilled() || bar->maximum() > bar->value(); }));
        // The highest number of live rows on the way counts, not the number at the end, so a list
        // that builds everything and tidies up last would fail.
        most = qMax(most, list->liveRows());
    }
    ASSERT_TRUE(list->isFilled());
    EXPECT_LT(most, 300);
    // The last card is the last medicine's, and the first is gone.
    const QList<MedCard*> cards = list->findChildren<MedCard*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_TRUE(textsIn(cards.constLast()).contains("Med m2999"));
    EXPECT_FALSE(std::any_of(cards.begin(), cards.end(), [](MedCard* card) {
        return textsIn(card).contains("Med m0");
    })) << "the cards scrolled past are let go of";
}

TEST_F(HealthScreenTest, ThousandsOfDosesDueTodayHoldAFewScreensAndALateRowMarksItsOwn)
{
    QJsonArray meds, due;
    for (int i = 0; i < 3000; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        meds.append(medicine(id));
        due.append(QJsonObject { { "id", id }, { "taken", false } });
    }
    const QJsonObject payload = week(0, { { "meds", meds }, { "today_due", due } });
    QStringList marks;
    // Notes each call as the ids and the wanted state. A call for the whole day has no ids and
    // would show up as an empty list, so it can't be mistaken for a single row's mark.
    const auto onMark = [&marks](QString, std::optional<QStringList> ids, bool taken) {
        marks << ids.value_or(QStringList()).join(u',') + (taken ? " taken" : " open");
    };
    auto* card = new TodayCard({ .payload = payload, .meds = MedsById::of(payload), .onMark = onMark });
    QScrollArea area;
    area.setWidgetResizable(true);
    // The scroll area takes ownership of the card, which is why the card is never deleted by hand.
    area.setWidget(card);
    area.resize(500, 600);
    area.show();
    ASSERT_FALSE(card->rows().isEmpty());
    auto* list = qobject_cast<SlicedColumn*>(card->rows().constFirst()->parentWidget());
    ASSERT_TRUE(list);
    QScrollBar* bar = area.verticalScrollBar();
    qsizetype most = 0;
    for (int step = 0; step < 20000 && !(list->isFilled() && bar->value() == bar->maximum()); ++step) {
        bar->setValue(bar->value() + bar->pageStep());
        ASSERT_TRUE(waitUntil([&] { return list->isFilled() || bar->maximum() > bar->value(); }));
        most = qMax(most, qsizetype(card->rows().size()));
    }
    ASSERT_TRUE(list->isFilled());
    EXPECT_LT(most, 400);
    // The card's own row list must shrink along with the column. An entry for a row already let go
    // of would be a dangling pointer.
    EXPECT_EQ(card->rows().size(), list->liveRows());

    // The last row there marks its own dose, and a reply marking it reaches that row.
    DoseRow* late = card->rows().constLast();
    click(late);
    QJsonArray marked = due;
    // Index 2999 is the last of the 3000 doses, the one the clicked row stands for.
    marked[2999] = QJsonObject { { "id", "m2999" }, { "taken", true } };
    QJsonObject after = payload;
    after.insert("today_due", marked);
    card->setArgs({ .payload = after, .meds = MedsById::of(after), .onMark = onMark }, true);
    ASSERT_EQ(card->rows().constLast(), late);
    // The row is the same object but now shows a taken dose, so the second tap asks for the
    // opposite: "m2999 taken" first, then "m2999 open".
    click(late);
    EXPECT_EQ(marks, QStringList({ "m2999 taken", "m2999 open" }));
}

TEST_F(HealthScreenTest, ClosedMidReadCrashesNothing)
{
    server.on("GET", "/api/health?week=0").reply(Reply::hold());
    mount(new HealthScreen);
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health").size() == 1; }));
    // The page goes away while its read is still held, so the reply is released to a screen that
    // no longer exists. There is nothing to compare; the test passes if the late reply gets
    // through without a crash.
    window.reset();
    settle();
    ASSERT_TRUE(server.release(Reply::json(week(0))));
    QTest::qWait(50);
    settle();
}

TEST_F(HealthScreenTest, FailedFirstReadShowsTheErrorAndRetries)
{
    // The replies are used in order: the first read fails, the retry succeeds.
    server.on("GET", "/api/health?week=0").reply(Reply::status(500)).reply(Reply::json(week(0)));
    auto* screen = mount(new HealthScreen);
    ASSERT_TRUE(waitUntil([screen] { return screen->failure() != nullptr; }));
    settle();
    auto* box = find<ErrorBox>(screen, "healthError");
    ASSERT_TRUE(box);
    click(box->retryButton());
    ASSERT_TRUE(waitUntil([screen] { return screen->payload().has_value(); }));
    // Every retry of the API client reloads the week.
    Api::instance().retry();
    // The third read, after the failed one and the one from the error box. It shows that the page
    // listens to the client's retry even when it already has content.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/health").size() == 3; }));
}

} // namespace
