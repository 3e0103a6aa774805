// The focus card's three views and the start sheet, against the fixture server with a pinned clock.
#include "focus_fixture.h"

#include "base/lifecycle.h"
#include "features/focus/focus_card.h"
#include "features/focus/focus_start.h"
#include "features/journal/time.h"
#include "prefs.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class FocusCardTest : public FocusTestBase {
protected:
    void SetUp() override
    {
        FocusTestBase::SetUp();
        // The interval is static and shared by all cards; it is set before each test and put back
        // after, as some tests change it.
        FocusCard::setTickInterval(1000ms);
    }
    void TearDown() override
    {
        FocusCard::setTickInterval(1000ms);
        AppLifecycle::instance().resetForTesting();
        FocusTestBase::TearDown();
    }
    TimeScreen* openTimeScreen(const QJsonObject& prefs);
    void closeTimeScreen();

    // Mounts the card on the first call and returns the same one later, so a test can set server
    // replies and sessions before the card first reads them. The callback counts finishes that
    // reached the server.
    FocusCard* card()
    {
        if (!m_card)
            m_card = mount(new FocusCard([this] { ++deliveries; }));
        return m_card;
    }
    // Gives null when the window is gone or nothing has that name, so a caller that dereferences
    // the result must first know that its view is up.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        return window ? window->findChild<T*>(name) : nullptr;
    }
    // The card follows the store's notifier; wait for the view it shows.
    bool shows(const char* view)
    {
        // Looks the widget up again at each try, since a change of view may replace it. Returns
        // false if the view does not appear in time.
        return waitUntil([this, view] {
            auto* v = find(QString::fromLatin1(view));
            return v && v->isVisibleTo(window.get());
        });
    }
    // Reads the time from the accessible name; an absent clock gives an empty text, which fails a
    // comparison without crashing.
    QString clockText() const
    {
        auto* clock = find(QStringLiteral("focusTime"));
        return clock ? clock->accessibleName() : QString();
    }
    // Needs an idle store, because the start button belongs to the idle view. Returns null if no
    // sheet appears, so callers assert on it.
    _FocusStartSheet* openSheet()
    {
        card();
        EXPECT_TRUE(shows("focusIdle"));
        find<QPushButton>(QStringLiteral("focusStart"))->click();
        _FocusStartSheet* sheet = nullptr;
        waitUntil([&] { return (sheet = window->findChild<_FocusStartSheet*>()) != nullptr; });
        return sheet;
    }
    QPushButton* chip(_FocusStartSheet* sheet, const QString& name) const
    {
        return sheet->findChild<QPushButton*>(name);
    }

    // The start post follows the stored session on its own.
    QJsonObject startBody()
    {
        // Gives an empty object when no post arrives in time. It reads the first post, so it suits
        // tests that start one session.
        if (!waitUntil([this] { return !server.requests("/api/focus/start").isEmpty(); }))
            return {};
        return server.requests("/api/focus/start").first().json();
    }

    int deliveries = 0;
    // The window owns the card, and the QPointer turns null when the window is destroyed.
    QPointer<FocusCard> m_card;
};

TEST_F(FocusCardTest, TheRunningViewCountsDownAndEndsOnTheNextTick)
{
    FocusCard::setTickInterval(300ms);
    ASSERT_TRUE(begin("Spec", 90, { "work", "growth" }));
    card();
    ASSERT_TRUE(shows("focusRunning"));
    EXPECT_TRUE(m_card->ticking());
    // Minutes run past 60 without turning into hours.
    EXPECT_EQ(clockText(), "90:00");
    EXPECT_EQ(find<StyledText>("focusSpheres")->text(), "Work · Growth");

    // Leaves 65 seconds of the 90 minutes, shown as 01:05.
    now += 90 * kFocusMinute - 65000;
    ASSERT_TRUE(waitUntil([this] { return clockText() == "01:05"; }));

    // Past the end: 00:00 until the next tick ends the session.
    FocusCard::setTickInterval(1000ms);
    // Now 55 seconds past the end. The clock text stops at zero and does not go negative.
    now += 120000;
    FocusCtl::server().setValue(QJsonObject {}); // any change redraws the card
    EXPECT_EQ(clockText(), "00:00");
    ASSERT_TRUE(shows("focusAsk"));
    EXPECT_FALSE(m_card->ticking());
    // Time after the end is not counted: 90 minutes and 55 seconds would have rounded to 91.
    EXPECT_EQ(session().value("actual").toInteger(), 90);
}

TEST_F(FocusCardTest, APausedSessionIsFrozenWithoutATicker)
{
    ASSERT_TRUE(begin("Spec", 25));
    card();
    // Five of 25 minutes are used up, which leaves the 20:00 checked below.
    now += 5 * kFocusMinute;
    await(FocusCtl::call("pause"));
    ASSERT_TRUE(shows("focusPausedView"));
    EXPECT_FALSE(m_card->ticking());
    EXPECT_TRUE(find("focusPausedPill"));
    EXPECT_EQ(clockText(), "20:00");
    now += 3 * kFocusMinute;
    // With no ticker running, a change to the server value is what makes the card redraw; without
    // it the second check would just read the old text.
    FocusCtl::server().setValue(QJsonObject {});
    EXPECT_EQ(clockText(), "20:00");

    find<QPushButton>("focusResume")->click();
    ASSERT_TRUE(shows("focusRunning"));
    EXPECT_TRUE(m_card->ticking());
    // The three minutes of pause move the end along, so the countdown goes on from where it
    // stopped.
    EXPECT_EQ(clockText(), "20:00");
}

TEST_F(FocusCardTest, TheTodayLineLeavesOutWhatDidNotWork)
{
    const QJsonObject yes { { "task", "Spec" },
        { "tasks", QJsonArray { QJsonObject { { "task", "Spec" } }, QJsonObject { { "task", "Mail" } } } },
        { "minutes", 90 }, { "outcome", "yes" } };
    const QJsonObject no { { "task", "Slides" }, { "minutes", 30 }, { "outcome", "no" } };
    server.on("GET", "/api/focus").reply(Reply::json(QJsonObject { { "today", QJsonArray { yes, no } } }));
    card();
    ASSERT_TRUE(waitUntil([this] { return find<StyledText>("focusTodayLine") != nullptr; }));
    EXPECT_EQ(find<StyledText>("focusTodayLine")->text(), "In focus today: Spec · Mail · 1 h 30 min");

    // With nothing left to name, the line is absent rather than empty, and the idle text stands
    // there.
    FocusCtl::server().setValue(QJsonObject { { "today", QJsonArray { no } } });
    EXPECT_EQ(find("focusTodayLine"), nullptr);
    EXPECT_TRUE(find("focusIdleText"));
}

TEST_F(FocusCardTest, AskingAfterAListTaskOffersItsRowAndNoAnswerSendsNothingClosed)
{
    const QJsonObject task { { "task", "Call the bank" }, { "source", "list" }, { "ref", "l7" } };
    ASSERT_TRUE(begin("Call the bank", 25, {}, { task }));
    card();
    now += 10 * kFocusMinute;
    await(FocusCtl::call("end"));
    ASSERT_TRUE(shows("focusAsk"));
    EXPECT_EQ(find<StyledText>("focusAskText")->text(), "“Call the bank” · 10 min");
    auto* row = find<QCheckBox>("focusTask-l7");
    ASSERT_TRUE(row);
    // The task has its own row, so the single "closed" box is not shown beside it.
    EXPECT_EQ(find("focusClosed"), nullptr);
    // Ticked on purpose: a "no" must throw the tick away, or the server would close a task that
    // was not done.
    row->setChecked(true);

    find<QPushButton>("focusAnswer-no")->click();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/focus/finish").size() == 1; }));
    const QJsonObject body = server.requests("/api/focus/finish").first().json();
    EXPECT_EQ(body.value("outcome").toString(), "no");
    EXPECT_EQ(body.value("closed"), QJsonValue(false));
    EXPECT_FALSE(body.contains("closed_refs"));
    ASSERT_TRUE(shows("focusIdle"));
    // A "no" also reaches the server and counts as delivered; it just gives no toast. The settle()
    // after it lets a late toast come up before the check.
    ASSERT_TRUE(waitUntil([this] { return deliveries == 1; }));
    settle();
    EXPECT_EQ(toastText(), QString());
}

TEST_F(FocusCardTest, AYesThatReachesTheServerSaysSavedAndANewSessionStartsUnticked)
{
    const QJsonObject task { { "task", "Call the bank" }, { "source", "list" }, { "ref", "l7" } };
    ASSERT_TRUE(begin("Call the bank", 25, {}, { task }));
    card();
    now += 10 * kFocusMinute;
    await(FocusCtl::call("end"));
    ASSERT_TRUE(shows("focusAsk"));
    find<QCheckBox>("focusTask-l7")->setChecked(true);
    find<QPushButton>("focusAnswer-yes")->click();
    ASSERT_TRUE(waitUntil([this] { return toastText() == "Saved to Time"; }));
    EXPECT_EQ(deliveries, 1);
    const QJsonObject body = server.requests("/api/focus/finish").first().json();
    // The ticked row travels as its ref, so the server knows which task to close.
    EXPECT_EQ(body.value("closed_refs").toArray(), QJsonArray { "l7" });

    // A session with another id asks with nothing ticked; a single list task with no rows gets the box.
    ASSERT_TRUE(begin("Call the bank", 25, {}, { task }));
    now += 10 * kFocusMinute;
    // The task and its ref are the same as before, so ticks remembered by ref would wrongly show
    // up here.
    await(FocusCtl::call("end"));
    ASSERT_TRUE(shows("focusAsk"));
    EXPECT_FALSE(find<QCheckBox>("focusTask-l7")->isChecked());
}

TEST_F(FocusCardTest, AFinishNotYetSentShowsNoToast)
{
    server.on("POST", "/api/focus/finish").reply(Reply::status(503));
    ASSERT_TRUE(begin("Spec", 25));
    card();
    now += 10 * kFocusMinute;
    await(FocusCtl::call("end"));
    ASSERT_TRUE(shows("focusAsk"));
    find<QPushButton>("focusAnswer-yes")->click();
    // Waits for the attempt itself; checking for a missing toast before the post went out would
    // prove nothing.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/focus/finish").size() == 1; }));
    ASSERT_TRUE(shows("focusIdle"));
    settle();
    EXPECT_EQ(toastText(), QString());
    EXPECT_EQ(deliveries, 0);
    // The answer is not lost: the card is idle again while the finish waits in the queue.
    EXPECT_EQ(queue().size(), 1);
}

// Each press swaps the view for one without the pressed button; the keyboard stays in the card, never on
// a control before it in the window.
TEST_F(FocusCardTest, TheKeyboardStaysInTheCardFromViewToView)
{
    ASSERT_TRUE(begin("Spec", 25));
    card();
    auto* before = new QPushButton(QStringLiteral("elsewhere"));
    static_cast<QVBoxLayout*>(window->layout())->insertWidget(0, before);
    ASSERT_TRUE(shows("focusRunning"));
    // Gives the session ten minutes of focus to ask about at the finish step. The clock then
    // stands still, so the pause and the resume add nothing.
    now += 10 * kFocusMinute;
    // Qt reports a focus widget only for an active window.
    window->activateWindow();
    // Each step starts from the view the step before it left, so the order of the rows matters.
    const struct {
        const char* press;
        const char* view;
        const char* focused;
    } steps[] = {
        { "focusPause", "focusPausedView", "focusResume" },
        { "focusResume", "focusRunning", "focusPause" },
        { "focusFinish", "focusAsk", "focusAnswer-yes" },
        { "focusAnswer-yes", "focusIdle", "focusStart" },
    };
    for (const auto& step : steps) {
        auto* button = find<QPushButton>(QString::fromLatin1(step.press));
        ASSERT_TRUE(button) << step.press;
        button->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(shows(step.view)) << step.press;
        // Focus may move after the new view is shown, so this first waits for it to settle on
        // something visible in the card, and the exact button is checked after that.
        EXPECT_TRUE(waitUntil([this] {
            QWidget* f = QApplication::focusWidget();
            return f && m_card && m_card->isAncestorOf(f) && f->isVisible();
        })) << step.press;
        ASSERT_TRUE(QApplication::focusWidget()) << step.press;
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), step.focused) << step.press;
    }
}

TEST_F(FocusCardTest, AServerSessionAppearsAfterSyncAndTheForegroundSyncsAgain)
{
    const QString started = QDateTime::fromMSecsSinceEpoch(now - 2 * kFocusMinute, Qt::UTC).toString(Qt::ISODate);
    server.on("GET", "/api/focus")
        .reply(Reply::json(QJsonObject { { "active",
            QJsonObject { { "id", "srv1" }, { "task", "Report" }, { "start_at", started }, { "minutes", 25 } } } }));
    card();
    ASSERT_TRUE(shows("focusRunning"));
    // Begun two minutes ago with 25 planned, the session joins with 23 minutes left.
    EXPECT_EQ(clockText(), "23:00");
    // Taken before the app goes to the background, so the check counts exactly one more request
    // for the return, whatever the card asked for earlier.
    const int gets = server.requests("/api/focus").size();

    AppLifecycle::instance().applicationStateChanged(Qt::ApplicationHidden);
    AppLifecycle::instance().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(waitUntil([&] { return server.requests("/api/focus").size() == gets + 1; }));
}

TEST_F(FocusCardTest, ACardClosedWhileItsSyncHangsIsGoneQuietly)
{
    server.on("GET", "/api/focus").reply(Reply::hold());
    card();
    // The request must be hanging before the card goes, or the test would not cover a reply that
    // arrives after its card.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    window.reset();
    settle();
    server.release(Reply::json(QJsonObject { { "today", QJsonArray {} } }));
    // The sync belongs to FocusCtl, not to the card, so its reply is still stored once the card is
    // gone.
    EXPECT_TRUE(waitUntil([] { return FocusCtl::server().object().contains("today"); }));
}

TEST_F(FocusCardTest, TheSheetOpensOnFortyMinutesAndStartsOnlyWithATitle)
{
    _FocusStartSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(chip(sheet, "focusPreset-40")->isChecked());
    EXPECT_FALSE(sheet->findChild<QLineEdit*>("focusCustomField")->isVisibleTo(sheet));
    auto* start = sheet->findChild<QPushButton*>("focusStartButton");
    EXPECT_FALSE(start->isEnabled());
    // The field takes the focus a moment after the sheet opens, so typing can begin without a
    // click.
    EXPECT_TRUE(waitUntil([sheet] { return sheet->findChild<QLineEdit*>("focusTaskField")->hasFocus(); }));

    // Typed in lower case; the field turns the first letter into a capital.
    QTest::keyClicks(sheet->findChild<QLineEdit*>("focusTaskField"), "spec");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("focusTaskField")->text(), "Spec");
    EXPECT_TRUE(start->isEnabled());

    chip(sheet, "focusPreset-custom")->click();
    auto* custom = sheet->findChild<QLineEdit*>("focusCustomField");
    EXPECT_TRUE(custom->isVisibleTo(sheet));
    // An empty field blocks the start without being marked as an error, since nothing wrong has
    // been typed yet. The limits are inclusive: 4 and 181 fail, 5 and 180 pass.
    struct Case {
        const char* typed;
        bool error;
        bool enabled;
    } cases[] = { { "", false, false }, { "4", true, false }, { "181", true, false }, { "5", false, true },
        { "180", false, true } };
    for (const Case& c : cases) {
        custom->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(custom->property("error").toBool(), c.error) << c.typed;
        EXPECT_EQ(start->isEnabled(), c.enabled) << c.typed;
    }
    EXPECT_EQ(sheet->findChild<StyledText*>("focusCustomHint")->text(), "5 to 180 minutes");

    custom->setText("45");
    start->click();
    ASSERT_TRUE(shows("focusRunning"));
    const QJsonObject body = startBody();
    EXPECT_EQ(body.value("task").toString(), "Spec");
    EXPECT_EQ(body.value("minutes").toInteger(), 45);
    // No sphere was chosen, and the body then says "other".
    EXPECT_EQ(body.value("sphere").toString(), "other");
}

TEST_F(FocusCardTest, ChosenTasksChooseTheSpheresUntilAChipIsTouched)
{
    const QJsonArray offered {
        QJsonObject { { "task", "Chapter 3" }, { "source", "study" }, { "ref", "s3" }, { "sphere", "study" } },
        QJsonObject { { "task", "Invoice" }, { "source", "list" }, { "ref", "l1" }, { "sphere", "work" } },
        QJsonObject { { "task", "Choir" }, { "source", "list" }, { "ref", "l2" }, { "sphere", "faith" } },
    };
    server.on("GET", "/api/focus").reply(Reply::json(QJsonObject { { "tasks", offered } }));
    card();
    // The sheet needs the offered tasks, so they must have arrived before it opens.
    ASSERT_TRUE(waitUntil([] { return FocusCtl::server().object().contains("tasks"); }));
    _FocusStartSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    chip(sheet, "focusOffered-0")->click();
    chip(sheet, "focusOffered-1")->click();
    chip(sheet, "focusOffered-2")->click(); // "faith" is no chip: adds nothing
    EXPECT_EQ(sheet->_spheresForSession(), QStringList({ "study", "work" }));
    EXPECT_TRUE(chip(sheet, "focusSphere-study")->isChecked());
    EXPECT_TRUE(chip(sheet, "focusSphere-work")->isChecked());
    // With more than one sphere, the sheet says which one the time goes to: the first.
    EXPECT_EQ(sheet->findChild<StyledText*>("focusPrimaryArea")->text(), "Time goes to Study");
    EXPECT_TRUE(sheet->findChild<StyledText*>("focusPrimaryArea")->isVisibleTo(sheet));
    // A second click takes the choice back, leaving two tasks for the body.
    chip(sheet, "focusOffered-2")->click();

    sheet->findChild<QPushButton*>("focusStartButton")->click();
    ASSERT_TRUE(shows("focusRunning"));
    const QJsonObject body = startBody();
    // Nothing was typed, so the title comes from the first chosen task. Two tasks have no single
    // origin, so the source is "free" and the ref is null, with the tasks themselves listed.
    EXPECT_EQ(body.value("task").toString(), "Chapter 3");
    EXPECT_EQ(body.value("sphere").toString(), "study");
    EXPECT_EQ(body.value("spheres").toArray(), QJsonArray({ "study", "work" }));
    EXPECT_EQ(body.value("source").toString(), "free");
    EXPECT_TRUE(body.value("ref").isNull());
    EXPECT_EQ(body.value("tasks").toArray().size(), 2);
}

TEST_F(FocusCardTest, ATouchedChipFreezesTheSpheresAndOneTaskLendsItsSource)
{
    const QJsonArray offered {
        QJsonObject { { "task", "Chapter 3" }, { "source", "study" }, { "ref", "s3" }, { "sphere", "study" } },
        QJsonObject { { "task", "Invoice" }, { "source", "list" }, { "ref", "l1" }, { "sphere", "work" } },
    };
    server.on("GET", "/api/focus").reply(Reply::json(QJsonObject { { "tasks", offered } }));
    card();
    ASSERT_TRUE(waitUntil([] { return FocusCtl::server().object().contains("tasks"); }));
    _FocusStartSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Touched before any task is chosen. From here on, choosing the "work" task must not change
    // the spheres.
    chip(sheet, "focusSphere-money")->click();
    chip(sheet, "focusOffered-1")->click();
    EXPECT_EQ(sheet->_spheresForSession(), QStringList({ "money" }));
    EXPECT_FALSE(chip(sheet, "focusSphere-work")->isChecked());
    EXPECT_FALSE(sheet->findChild<StyledText*>("focusPrimaryArea")->isVisibleTo(sheet));

    sheet->findChild<QPushButton*>("focusStartButton")->click();
    ASSERT_TRUE(shows("focusRunning"));
    const QJsonObject body = startBody();
    EXPECT_EQ(body.value("task").toString(), "Invoice");
    // With exactly one task chosen, the session takes over its source and ref, while the sphere
    // stays with the touched chip.
    EXPECT_EQ(body.value("source").toString(), "list");
    EXPECT_EQ(body.value("ref").toString(), "l1");
    EXPECT_EQ(body.value("sphere").toString(), "money");
}

// The sphere chips draw their icons in one style, at a size that reads: each in its chip's own text colour.
TEST_F(FocusCardTest, TheSphereChipsShareOneIconStyle)
{
    _FocusStartSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // One chip is selected so that both text colours, selected and plain, are covered.
    chip(sheet, "focusSphere-money")->click();
    const AppTokens& colours = tokens(sheet);
    for (const QString& key : _FocusStartSheet::kSpheres) {
        QPushButton* c = chip(sheet, QStringLiteral("focusSphere-") + key);
        ASSERT_TRUE(c) << key.toStdString();
        EXPECT_GE(c->iconSize().height(), 18) << key.toStdString();
        const QImage drawn = c->icon().pixmap(c->iconSize(), 2.0).toImage();
        QColor solid;
        // Finds the first fully opaque pixel. Pixels on the edge of a stroke are partly
        // transparent, so their colour is not a reliable measure of the icon's own.
        for (int y = 0; y < drawn.height() && !solid.isValid(); ++y)
            for (int x = 0; x < drawn.width() && !solid.isValid(); ++x)
                if (drawn.pixelColor(x, y).alpha() == 255)
                    solid = drawn.pixelColor(x, y);
        const QColor wanted = key == "money" ? colours.onSelection : colours.ink;
        EXPECT_EQ(solid.rgb(), wanted.rgb()) << key.toStdString();
    }
}

// Thousands of offered tasks: the sheet builds the chips near what shows and more as it is scrolled, a
// late chip is chosen like the first, and the sheet may be closed while the rest are still coming.
TEST_F(FocusCardTest, ThousandsOfOfferedTasksBuildWhatShowsAndTheSheetMayCloseWhileFilling)
{
    QJsonArray offered;
    for (int i = 0; i < 5000; ++i)
        offered.append(QJsonObject { { "task", QStringLiteral("Task %1").arg(i) }, { "source", "list" },
            { "ref", QStringLiteral("l%1").arg(i) }, { "sphere", "work" } });
    server.on("GET", "/api/focus").reply(Reply::json(QJsonObject { { "tasks", offered } }));
    card();
    ASSERT_TRUE(waitUntil([] { return FocusCtl::server().object().contains("tasks"); }));
    _FocusStartSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Counts by name prefix, so it sees only the chips that exist now, not all tasks on offer.
    const auto built = [sheet] {
        return sheet->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^focusOffered-"))).size();
    };
    // Gives the sheet plenty of turns of the event loop to go on filling. The limit below then
    // shows that it stopped by itself, far short of 5000.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    const qsizetype first = built();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 1000);

    QScrollBar* bar = AppSheet::of(sheet)->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        // Set again at each try, because the maximum grows as chips are added.
        bar->setValue(bar->maximum());
        return built() > first;
    }));
    // Chips are numbered from 0, so with 80 built the last is number 79.
    const qsizetype late = built() - 1;
    QPushButton* lateChip = chip(sheet, QStringLiteral("focusOffered-%1").arg(late));
    lateChip->click();
    EXPECT_TRUE(lateChip->isChecked());
    EXPECT_EQ(sheet->taskTitle(), QStringLiteral("Task %1").arg(late));
    EXPECT_EQ(sheet->_spheresForSession(), QStringList { "work" });

    // Destroys the sheet with most chips still unbuilt; settle() then runs any fill step left
    // waiting, which must not touch the dead sheet.
    window.reset();
    settle();
}

TEST_F(FocusCardTest, StartingWhileASessionRunsClosesTheSheetWithANotice)
{
    _FocusStartSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // The sheet was opened while idle and stays open, so the refusal comes only when its start
    // button is pressed.
    ASSERT_TRUE(await(FocusCtl::start("Elsewhere", 25, {}, {}))); // started meanwhile, e.g. from the chat
    QTest::keyClicks(sheet->findChild<QLineEdit*>("focusTaskField"), "Spec");
    // The sheet is deleted when it closes; the QPointer can be checked after that, where the plain
    // pointer would dangle.
    QPointer<_FocusStartSheet> open(sheet);
    sheet->findChild<QPushButton*>("focusStartButton")->click();
    ASSERT_TRUE(waitUntil([this] { return toastText() == "Didn't start: another session is running"; }));
    EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
    EXPECT_EQ(session().value("task").toString(), "Elsewhere");
}

// The time screen with the settings `prefs`, showing the focus card as the shell has it do; `closeTimeScreen` ends it.
TimeScreen* FocusCardTest::openTimeScreen(const QJsonObject& prefs)
{
    // The screen loads these as well; empty objects give it valid replies with nothing to draw.
    for (const char* path : { "/api/journal", "/api/reviews", "/api/balance", "/api/screentime", "/api/week" })
        server.on("GET", path).reply(Reply::json(QJsonObject {}));
    TimeScreen::Hooks hooks;
    hooks.focusCard = [](TimeScreen* screen, std::function<void()> onDelivered) -> QWidget* {
        return new FocusCard(std::move(onDelivered), screen);
    };
    // Hooks and settings are in place before the screen is built, so its first layout already
    // follows them.
    TimeScreen::setHooks(hooks);
    AppPrefs::instance().setState(prefs);
    return mount(new TimeScreen({}));
}

void FocusCardTest::closeTimeScreen()
{
    // The screen goes first, so that clearing the hooks and settings does not make it redraw
    // without them. A test that opens the time screen has to call this, as both are global and
    // outlive the test.
    window.reset();
    settle();
    TimeScreen::setHooks({});
    AppPrefs::instance().setState(QJsonObject {});
}

TEST_F(FocusCardTest, TheTimeScreenShowsTheCardOnlyWithTheSetting)
{
    // Three values are tried in turn on one living screen: false, true and a missing key, which
    // counts as off.
    auto* screen = openTimeScreen(QJsonObject { { "current", QJsonObject { { "exp_focus", false } } } });
    EXPECT_EQ(screen->findChild<FocusCard*>(), nullptr);

    AppPrefs::instance().setState(QJsonObject { { "current", QJsonObject { { "exp_focus", true } } } });
    settle();
    ASSERT_TRUE(screen->findChild<FocusCard*>());
    EXPECT_TRUE(screen->findChild<FocusCard*>()->isVisibleTo(window.get()));

    AppPrefs::instance().setState(QJsonObject { { "current", QJsonObject {} } });
    settle();
    EXPECT_EQ(screen->findChild<FocusCard*>(), nullptr);
    closeTimeScreen();
}

TEST_F(FocusCardTest, ASettingsReloadOnTheTimeScreenKeepsTheTasksTickedInTheAskView)
{
    const QJsonObject focusOn { { "current", QJsonObject { { "exp_focus", true } } } };
    auto* screen = openTimeScreen(focusOn);
    const QList<QJsonObject> tasks { QJsonObject { { "task", "Inbox" }, { "source", "list" }, { "ref", "l1" } },
        QJsonObject { { "task", "Slides" }, { "source", "list" }, { "ref", "l2" } } };
    // Started through FocusCtl and not the card's sheet; the card on the screen follows the shared
    // state.
    ASSERT_TRUE(await(FocusCtl::start("Inbox", 25, {}, tasks)));
    now += 10 * kFocusMinute;
    await(FocusCtl::call("end"));
    ASSERT_TRUE(shows("focusAsk"));
    // Kept to compare identity later: the same address, still not null, means the card was not
    // rebuilt, and a rebuilt card would have lost its ticks.
    QPointer<FocusCard> shown(screen->findChild<FocusCard*>());
    ASSERT_TRUE(shown);
    auto* box = find<QCheckBox>(QStringLiteral("focusTask-l2"));
    ASSERT_TRUE(box);
    box->click();

    // Every return to the foreground loads the settings again.
    AppPrefs::instance().setState(focusOn);
    settle();
    EXPECT_EQ(screen->findChild<FocusCard*>(), shown.data());
    ASSERT_TRUE(find<QCheckBox>(QStringLiteral("focusTask-l2")));
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("focusTask-l2"))->isChecked());
    // The other row must still be unticked, which shows that the ticks were kept one by one.
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("focusTask-l1"))->isChecked());

    closeTimeScreen();
}

} // namespace
