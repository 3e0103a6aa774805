// The shell: tab selection, requests from other screens, the host's desktop channel, the keyboard
// shortcuts and the reactions to the app's return to the foreground.
#include "api.h"
#include "base/app_paths.h"
#include "base/async.h"
#include "base/lifecycle.h"
#include "features/chat/chat.h"
#include "features/chat/chat_state.h"
#include "features/chat/image_viewer.h"
#include "features/focus/focus_card.h"
#include "features/journal/calendar_view.h"
#include "features/journal/time.h"
#include "features/life/life_screen.h"
#include "features/tasks/list_task_edit.h"
#include "features/today/home.h"
#include "features/today/insight_card.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "persona.h"
#include "platform/host_channel.h"
#include "screens/settings.h"
#include "screens/week_decision_card.h"
#include "screens/week_plan_card.h"
#include "shell/brisko_app.h"
#include "shell/section_search.h"
#include "shell/shell.h"
#include "shell/shell_services.h"
#include "shell/shell_wide.h"
#include "shell/startup_services.h"
#include "sovel_session.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/scroll_memory.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/await.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Short, to keep the tests quick. Tests that need the grace to be over wait three times as long,
// 120 ms.
constexpr auto kGrace = 40ms;
// The default size of open(). At this width a request for the chat switches to the chat tab; at
// kWide it docks the chat beside the current page.
const QSize kNarrow { 900, 640 };
const QSize kWide { 1400, 800 };

// Lets queued work (the shell's after-the-frame actions) run without waiting for anything in particular.
// A host's answer queues the shell's action, which queues the next step: each round runs all that was
// queued before it, however long one step takes on a loaded machine.
void settle()
{
    // The timed wait lets short timers fire, and the rounds then work off chains of queued steps.
    // A timer longer than 30 ms may still be pending afterwards, so wait for such a result with
    // waitUntil().
    QTest::qWait(30);
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
}

// An editor's claim on every key combination, made before shortcuts are looked up.
struct ClaimsEveryKey : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Accepting ShortcutOverride tells Qt that the focused widget wants the key as ordinary
        // input, which normally keeps a matching QShortcut from firing. Returning true also keeps
        // the event from the watched widget.
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        event->accept();
        return true;
    }
};

// Drives a real Shell whose services write their calls into trace and whose host side writes
// method names into hostCalls, so tests compare plain lists. SetUp does not make the shell: a test
// can first set pendingTarget, holdTakeOpen or a tab request and then call open().
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTextLanguage(QStringLiteral("en"));
        // Some tests check scroll positions and pages right after a click, with no time for an
        // animation to run.
        AppMotion::setReducedOverride(true);
        Api::instance().resetForTesting();
        AppLifecycle::instance().resetForTesting(Qt::ApplicationActive);
        AppLifecycle::instance().setGrace(kGrace);
        tabRequest().setValue(std::nullopt);

        ShellServices::reset();
        ShellServices& s = ShellServices::current();
        // These callbacks capture the fixture, so TearDown has to reset the services before the
        // fixture goes.
        s.setForeground = [this](bool foreground) { trace << (foreground ? "foreground" : "background"); };
        s.refreshDeviceZone = [this] { trace << "deviceZone"; };
        s.loadPrefs = [this] { trace << "loadPrefs"; };
        s.openTileSeen = [this](const QString& key) { trace << "seen:" + key; };
        // Keeps the search's callback instead of showing a search, so that a test can make the
        // pick itself.
        s.showSectionSearch = [this](QWidget*, SectionSearchArgs args) {
            trace << "search";
            searchPick = std::move(args.onPick);
        };

        // The two ends of one connection: the shell talks through app, and the fixture answers on
        // host.
        std::tie(host, app) = kit::BinaryMessenger::createPair(&owner);
        HostChannel::setMessenger(app);
        serveDesktop(host);
    }

    // The host's side of "brisko/desktop" on `hostSide`.
    void serveDesktop(kit::BinaryMessenger* hostSide)
    {
        // Assigning desktop drops the channel served before; RootShellTest uses this to move the
        // host side to its vault's messenger.
        desktop = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/desktop"), hostSide);
        desktop->setMethodCallHandler([this](const kit::MethodCall& call, kit::MethodResultPtr result) {
            hostCalls << call.method;
            if (call.method == QLatin1String("takeOpen")) {
                // Left unanswered, the question stays open until the test completes heldTakeOpen,
                // even after the shell has gone.
                if (holdTakeOpen)
                    heldTakeOpen = result;
                else
                    result->success(pendingTarget);
                return;
            }
            // Other methods get an empty success, so a call from the shell is not left waiting.
            result->success();
        });
    }

    void TearDown() override
    {
        // The shell goes first, while the services and the messenger it works with are still in
        // place.
        shell.reset();
        ShellServices::reset();
        AppMotion::setReducedOverride(std::nullopt);
        AppLifecycle::instance().resetForTesting(Qt::ApplicationActive);
        tabRequest().setValue(std::nullopt);
        Api::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
    }

    Shell* open(QSize size = kNarrow)
    {
        // Tests that loop over cases call open() again; a "takeOpen" left from the last round
        // would end the wait below at once.
        hostCalls.clear();
        shell = std::make_unique<Shell>(nullptr);
        TokensOf::install(shell.get(), &AppTokens::light);
        shell->resize(size);
        shell->show();
        shell->activateWindow();
        // Key presses reach shortcuts, and widgets hold the focus, only in an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(shell.get()));
        // The start-up question to the host has been answered.
        EXPECT_TRUE(waitUntil([this] { return hostCalls.contains("takeOpen"); }));
        settle();
        // Drops what the start itself recorded, so tests see just the calls that follow their own
        // actions.
        trace.clear();
        return shell.get();
    }

    // Finds a sidebar button by its object name, "sidebarRow_today" for "today". An unknown name
    // gives null, which the callers do not check.
    QAbstractButton* row(const char* name) const
    {
        return shell->findChild<QAbstractButton*>(QStringLiteral("sidebarRow_") + QLatin1String(name));
    }

    QWidget* focused() const { return QApplication::focusWidget(); }
    // chat() makes the chat screen if there is none yet, so asking this early has a side effect.
    bool composerFocused() const { return focused() == shell->chat()->composer(); }

    // A scroll area whose list is long enough to scroll.
    static QScrollBar* tallScroll(QAbstractScrollArea* area)
    {
        // Forces a range to scroll in: 6000 px of content in a window 640 px high leaves a maximum
        // of at least 5360. The bar learns of it when the layout runs, hence the wait. An area
        // that is not a QScrollArea must already have enough content.
        if (auto* scroll = qobject_cast<QScrollArea*>(area))
            scroll->widget()->setMinimumHeight(6000);
        QScrollBar* bar = area->verticalScrollBar();
        EXPECT_TRUE(waitUntil([bar] { return bar->maximum() > 2000; }));
        return bar;
    }

    // Declared first and so destroyed last, after the channel that is built on a messenger of its
    // pair.
    QObject owner;
    kit::BinaryMessenger* host = nullptr;
    kit::BinaryMessenger* app = nullptr;
    std::unique_ptr<kit::MethodChannel> desktop;
    QStringList hostCalls;
    QVariant pendingTarget;
    bool holdTakeOpen = false;
    kit::MethodResultPtr heldTakeOpen;
    QStringList trace;
    std::function<void(int)> searchPick;
    std::unique_ptr<Shell> shell;
};

TEST_F(ShellTest, ReselectingAScrollingTabScrollsItsPageToTheTop)
{
    open();
    const std::pair<int, const char*> tabs[]
        = { { Tabs::today, "today" }, { Tabs::time, "time" }, { Tabs::money, "money" } };
    for (const auto& [tab, name] : tabs) {
        SCOPED_TRACE(name);
        row(name)->click();
        ASSERT_EQ(shell->currentTab(), tab);
        ScrollController* controller = shell->scrollController(tab);
        // area() is used just below, so a controller with no scroll area attached has to stop the
        // test here.
        ASSERT_TRUE(controller && controller->hasClients());
        // Makes sure the controller drives the page on show and not the scroll area of another
        // tab.
        EXPECT_TRUE(shell->wide()->currentPage()->isAncestorOf(controller->area()));
        QScrollBar* bar = tallScroll(controller->area());
        // Well inside the range of more than 2000 that tallScroll() waited for, so the bar does
        // not clamp it.
        bar->setValue(900);

        row(name)->click();
        // No event loop turn lies between the click and this check, so the jump has to be
        // immediate.
        EXPECT_EQ(bar->value(), 0);
    }
}

TEST_F(ShellTest, AnInsightOpensTheLifeScreenAboveToday)
{
    open();
    auto* home = shell->findChild<HomeScreen*>();
    ASSERT_TRUE(home && InsightCard::openLife());
    // openLife() returns the installed hook; the second pair of parentheses runs it with the home
    // page as its context.
    InsightCard::openLife()(home);
    settle();
    EXPECT_TRUE(qobject_cast<LifeScreen*>(shell->pageNavigator()->top()));
    EXPECT_EQ(shell->currentTab(), Tabs::today);
}

TEST_F(ShellTest, TheHomeWeekReviewOpensTheTimeScreenOnTheWeek)
{
    open();
    auto* home = shell->findChild<HomeScreen*>();
    ASSERT_TRUE(home && HomeScreen::routes().weekReview);
    HomeScreen::routes().weekReview(home);
    settle();
    auto* time = qobject_cast<TimeScreen*>(shell->pageNavigator()->top());
    ASSERT_TRUE(time);
    EXPECT_EQ(time->tab(), 7);
}

TEST_F(ShellTest, TheTimeTabGetsItsCalendarButtonFocusCardAndWeekCards)
{
    // The focus card reads its store: a folder of this test's own.
    TempHome folder;
    // Set before open(), so the shell and its cards find this folder from the start.
    setAppSupportDirForTesting(folder.path() + QStringLiteral("/support"));
    open();
    const TimeScreen::Hooks& hooks = TimeScreen::hooks();
    ASSERT_TRUE(hooks.planCalendar && hooks.focusCard && hooks.focusSync && hooks.weekDecisionCard && hooks.weekPlanCard
        && hooks.pastDecisions && hooks.weekAnswered && hooks.planEditButton);
    auto* home = shell->findChild<HomeScreen*>();
    ASSERT_TRUE(home);

    // The calendar button pushes the plan calendar above the page.
    hooks.planCalendar(home);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<PlanCalendar*>(shell->pageNavigator()->top()); }));
    shell->pageNavigator()->pop();
    settle();

    // The focus card and the two week cards are the real ones.
    auto* time = new TimeScreen({});
    std::unique_ptr<QWidget> focus(hooks.focusCard(time, [] {}));
    EXPECT_TRUE(qobject_cast<FocusCard*>(focus.get()));
    // The card goes before the screen it was made for. Were it a child of that screen, deleting
    // the screen first would leave the unique_ptr with a dangling pointer.
    focus.reset();
    delete time;
    const QJsonObject week { { "current", QJsonObject { { "week", "2026-W10" } } } };
    std::unique_ptr<QWidget> decision(hooks.weekDecisionCard(week, [](const QJsonObject&) {}));
    EXPECT_TRUE(qobject_cast<WeekDecisionCard*>(decision.get()));
    std::unique_ptr<QWidget> plan(hooks.weekPlanCard(
        week, [](const QJsonObject&) {}, [](std::optional<QString>) {}));
    EXPECT_TRUE(qobject_cast<WeekPlanCard*>(plan.get()));
    std::unique_ptr<QWidget> past(hooks.pastDecisions({}));
    EXPECT_TRUE(qobject_cast<PastDecisions*>(past.get()));

    // A plan row of the tab is edited in place: its editor offers no other date.
    const QJsonObject row { { "title", "Gym" },
        { "plan_edit", QJsonObject { { "day", "2025-03-04" }, { "index", 0 }, { "item_key", "k1" } } } };
    std::unique_ptr<QWidget> edit(hooks.planEditButton(home, row));
    auto* button = qobject_cast<QToolButton*>(edit.get());
    ASSERT_TRUE(button);
    // Puts the button inside the shell's window, where the editor is looked for after the click.
    // From here on both home and the unique_ptr would delete it.
    button->setParent(home);
    button->click();
    _TaskEditor* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = home->window()->findChild<_TaskEditor*>()) != nullptr; }));
    EXPECT_FALSE(editor->dateButton());
    editor->cancelButton()->click();
    // Has to come before the shell is destroyed: the button leaves its parent as it is deleted,
    // whereas the reverse order would delete it twice.
    edit.reset();
    // The shell and its cards go while the folder they read is still set and present.
    shell.reset();
    settle();
    setAppSupportDirForTesting({});
}

TEST_F(ShellTest, TheChatIsMadeAfterTheFirstFrameWhenNothingAsksForItBefore)
{
    shell = std::make_unique<Shell>(nullptr);
    TokensOf::install(shell.get(), &AppTokens::light);
    shell->resize(kNarrow);
    // Looks with findChild() because shell->chat() would make the very screen whose absence is
    // checked.
    EXPECT_EQ(shell->findChild<ChatScreen*>(), nullptr) << "the first frame does not wait for the chat";
    shell->show();
    // Its state (history, outbox, voice) runs without the chat tab ever being opened.
    ASSERT_TRUE(waitUntil([this] { return shell->findChild<ChatScreen*>() != nullptr; }));
    ChatScreen* chat = shell->findChild<ChatScreen*>();
    EXPECT_EQ(shell->chat(), chat) << "one chat screen";
    EXPECT_FALSE(chat->isVisible());
    EXPECT_EQ(shell->currentTab(), Tabs::today);

    // Asked for before the first frame, it is made at once and stays the one.
    shell = std::make_unique<Shell>(nullptr);
    ChatScreen* early = shell->chat();
    ASSERT_NE(early, nullptr);
    shell->resize(kWide);
    shell->show();
    shell->openChat(QStringLiteral("hello"));
    EXPECT_EQ(shell->chat(), early);
    EXPECT_EQ(early->composer()->toPlainText(), "hello");
    EXPECT_TRUE(waitUntil([early] { return early->isVisible(); }));
}

TEST_F(ShellTest, ReselectingTheChatScrollsToTheLatestMessage)
{
    open();
    row("chat")->click();
    // Attached after the first entry to the tab, so only the later clicks are counted.
    QSignalSpy toNewest(shell->chat()->state(), &ChatScreenState::scrollToNewest);
    row("today")->click();
    row("chat")->click();
    // A signal that must not come needs time to come; without this the zero below would prove
    // little.
    settle();
    EXPECT_EQ(toNewest.size(), 0) << "entering the chat tab leaves the conversation where it is";
    row("chat")->click();
    EXPECT_TRUE(waitUntil([&toNewest] { return toNewest.size() == 1; }));
}

TEST_F(ShellTest, AnyTabClosesPagesOpenedInsideThePageArea)
{
    open();
    PageNavigator* navigator = shell->pageNavigator();
    for (const char* name : { "lists", "today" }) {
        SCOPED_TRACE(name);
        navigator->push(new QWidget);
        ASSERT_TRUE(navigator->canPop());
        row(name)->click();
        EXPECT_FALSE(navigator->canPop());
    }
}

TEST_F(ShellTest, TabRequestClosesSettingsAndDialogsAndShowsTheTab)
{
    open();
    shell->findChild<QAbstractButton*>(QStringLiteral("profileButton"))->click();
    ASSERT_TRUE(shell->rootNavigator()->canPop());
    EXPECT_TRUE(qobject_cast<SettingsScreen*>(shell->rootNavigator()->currentWidget()));
    // The question stays pending in this task, so its answer can be read after the tab request has
    // closed it.
    auto question = confirm(shell.get(), QStringLiteral("OK"), QStringLiteral("Sure?"));

    // The shell reacts inside setValue(): the checks that follow run without a turn of the event
    // loop.
    tabRequest().setValue(Tabs::time);
    EXPECT_FALSE(tabRequest().value()) << "the request is taken";
    EXPECT_FALSE(shell->rootNavigator()->canPop());
    EXPECT_EQ(shell->rootNavigator()->currentWidget(), shell->wide());
    EXPECT_EQ(shell->currentTab(), Tabs::time);
    // A question closed from outside counts as declined.
    EXPECT_FALSE(await(std::move(question)));
}

TEST_F(ShellTest, TabRequestOfThePhoneShowsTodayUnderThePhoneTitle)
{
    open();
    row("lists")->click();
    tabRequest().setValue(Tabs::phone);
    EXPECT_EQ(shell->currentTab(), Tabs::phone);
    // The phone has a tab id of its own but shares the Today page; the toolbar title is what
    // differs.
    EXPECT_EQ(shell->wide()->currentPage()->objectName(), "homeScreen");
    EXPECT_EQ(shell->findChild<StyledText*>(QStringLiteral("toolbarTitle"))->text(), t()->navPhone());
}

TEST_F(ShellTest, RequestWithoutAShellWaitsInTheMailbox)
{
    tabRequest().setValue(Tabs::lists);
    EXPECT_EQ(tabRequest().value(), Tabs::lists);
    open();
    // A new shell does not act on a request made before it existed. The next change, with the
    // shell alive, is followed at once.
    EXPECT_EQ(shell->currentTab(), Tabs::today);
    tabRequest().setValue(Tabs::study);
    EXPECT_EQ(shell->currentTab(), Tabs::study);
}

struct DesktopCase {
    const char* name;
    QString method;
    QVariant argument;
    int tab;
    bool composerFocused;
    bool listening;
};

TEST_F(ShellTest, DesktopChannelActsOnlyOnSayAndOpenChat)
{
    // The first four rows must leave everything as it was. The last two differ in what follows the
    // switch: "open chat" puts the focus in the composer without listening, "say" listens without
    // moving the focus.
    const DesktopCase cases[] = {
        { "open x", "open", QStringLiteral("x"), Tabs::today, false, false },
        { "open without target", "open", QVariant(), Tabs::today, false, false },
        { "open a number", "open", 2, Tabs::today, false, false },
        { "unknown method", "show", QStringLiteral("chat"), Tabs::today, false, false },
        { "open chat", "open", QStringLiteral("chat"), Tabs::chat, true, false },
        { "say", "say", QVariant(), Tabs::chat, false, true },
    };
    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        const kit::MethodReply reply = await(desktop->call(c.method, c.argument));
        EXPECT_TRUE(reply.ok());
        EXPECT_FALSE(reply.value.isValid()) << "the reply is always empty";
        // The reply may come before the shell has acted, so the queued action has to run before
        // the state is read.
        settle();
        EXPECT_EQ(shell->currentTab(), c.tab);
        EXPECT_EQ(composerFocused(), c.composerFocused);
        EXPECT_EQ(shell->chat()->listening(), c.listening);
        shell.reset();
    }
}

TEST_F(ShellTest, TakeOpenAtStartActsOnAPendingChatTarget)
{
    const std::tuple<const char*, QVariant, int, bool> cases[] = {
        { "chat", QStringLiteral("chat"), Tabs::chat, true },
        { "other target", QStringLiteral("tasks"), Tabs::today, false },
        { "none", QVariant(), Tabs::today, false },
    };
    for (const auto& [name, target, tab, focusedComposer] : cases) {
        SCOPED_TRACE(name);
        // Set before open() because the shell asks the host once, at its start.
        pendingTarget = target;
        open();
        EXPECT_EQ(hostCalls.count("takeOpen"), 1);
        EXPECT_EQ(shell->currentTab(), tab);
        EXPECT_EQ(composerFocused(), focusedComposer);
        shell.reset();
    }
}

TEST_F(ShellTest, ShellGoneBeforeTakeOpenAnswersIsLeftAlone)
{
    holdTakeOpen = true;
    // Made without open(), which would let the shell start fully; here it must be destroyed while
    // its question is still unanswered.
    shell = std::make_unique<Shell>(nullptr);
    ASSERT_TRUE(waitUntil([this] { return bool(heldTakeOpen); }));
    shell.reset();
    heldTakeOpen->success(QStringLiteral("chat"));
    settle();
    // Shows that the late answer was given. The real check is that settle() got through it without
    // touching the destroyed shell.
    EXPECT_TRUE(heldTakeOpen->answered());
}

// One key press and the state expected after it. For a combination the shell must ignore, tab
// stays Progress and traced stays empty.
struct ShortcutCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int tab; // from Progress
    QString traced; // what reached the services
    bool composerFocused = false;
    bool listening = false;
};

TEST_F(ShellTest, ShortcutsSwitchAsTheTableSays)
{
    const ShortcutCase cases[] = {
        { "Control+1", Qt::Key_1, Qt::ControlModifier, Tabs::today, {} },
        { "Control+2", Qt::Key_2, Qt::ControlModifier, Tabs::time, {} },
        { "Control+3", Qt::Key_3, Qt::ControlModifier, Tabs::chat, {} },
        { "Control+4", Qt::Key_4, Qt::ControlModifier, Tabs::growth, {} },
        { "Control+,", Qt::Key_Comma, Qt::ControlModifier, Tabs::settings, {} },
        { "Control+K", Qt::Key_K, Qt::ControlModifier, Tabs::progress, "search" },
        { "Control+J", Qt::Key_J, Qt::ControlModifier, Tabs::chat, {}, true },
        { "Control+Shift+Space", Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier, Tabs::chat, {}, false, true },
        // Only the exact modifiers count.
        { "Control+Alt+1", Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, Tabs::progress, {} },
        { "Control+Shift+2", Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier, Tabs::progress, {} },
        { "1 alone", Qt::Key_1, Qt::NoModifier, Tabs::progress, {} },
        { "Control+Space", Qt::Key_Space, Qt::ControlModifier, Tabs::progress, {} },
    };
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // No shortcut in the table leads to Progress, so staying there shows that a key did
        // nothing.
        shell->_tapTab(Tabs::progress);
        // Selecting the tab may have called services too; only the calls made by the key should
        // count.
        trace.clear();
        ASSERT_TRUE(focused());
        // Sent to the focused widget, as a typed key would be, so that the shortcut has to be
        // found from there.
        QTest::keyClick(focused(), c.key, c.modifiers);
        settle();
        EXPECT_EQ(shell->currentTab(), c.tab);
        EXPECT_EQ(trace.join(","), c.traced);
        EXPECT_EQ(composerFocused(), c.composerFocused);
        EXPECT_EQ(shell->chat()->listening(), c.listening);
        shell.reset();
    }
}

TEST_F(ShellTest, ShortcutsWinOverTheComposersOwnKeys)
{
    open();
    shell->_focusComposer();
    ASSERT_TRUE(waitUntil([this] { return composerFocused(); }));
    QPlainTextEdit* composer = shell->chat()->composer();
    composer->setPlainText(QStringLiteral("keep this"));
    // With the cursor at the start, a delete to the end of the line would remove the whole text;
    // at the end it would remove nothing and go unnoticed.
    composer->moveCursor(QTextCursor::Start);
    // As on desktops where Control+K deletes to the end of the line: the editor claims the key.
    ClaimsEveryKey claim;
    composer->installEventFilter(&claim);

    QTest::keyClick(composer, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(trace, QStringList { "search" });
    EXPECT_EQ(composer->toPlainText(), "keep this");

    // The search's pick selects a tab.
    ASSERT_TRUE(searchPick);
    // Plays the search's part: the callback the shell passed in has to select the tab it is given.
    searchPick(Tabs::notes);
    EXPECT_EQ(shell->currentTab(), Tabs::notes);
}

TEST_F(ShellTest, TheFocusOfAPageThatGoesStaysInTheWorkspace)
{
    // Something focusable before the workspace in the window, as the offline strip is.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* strip = new QPushButton(QStringLiteral("offline"), &window);
    column->addWidget(strip);
    // A local shell inside a larger window. The fixture's own shell stays null, so helpers that
    // read it, such as row() and composerFocused(), cannot be used in this test.
    auto* workspace = new Shell(&window);
    column->addWidget(workspace, 1);
    TokensOf::install(&window, &AppTokens::light);
    window.resize(kNarrow);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    const auto inWorkspace = [workspace] {
        QWidget* focused = QApplication::focusWidget();
        return focused && workspace->isAncestorOf(focused);
    };

    // A tab switch while a row of the page has the focus.
    workspace->_tapTab(Tabs::sections);
    settle();
    QAbstractButton* pageRow = nullptr;
    // Settles on the last visible button that takes the focus by Tab. Hidden ones are left out,
    // since they cannot hold the focus.
    for (auto* button : workspace->wide()->currentPage()->findChildren<QAbstractButton*>())
        if (button->isVisible() && (button->focusPolicy() & Qt::TabFocus))
            pageRow = button;
    ASSERT_NE(pageRow, nullptr);
    pageRow->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pageRow->hasFocus());
    // The switch hides the page that holds the focus. Qt then passes the focus on along the tab
    // chain, where the strip outside the workspace could get it.
    QTest::keyClick(pageRow, Qt::Key_2, Qt::ControlModifier);
    settle();
    ASSERT_EQ(workspace->currentTab(), Tabs::time);
    EXPECT_FALSE(strip->hasFocus());
    ASSERT_TRUE(inWorkspace());
    // Pressed on whatever has the focus now: the shortcut works only if that widget still lies
    // within the shell's reach.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(workspace->currentTab(), Tabs::today) << "the workspace's keys still work";

    // A page opened inside the page area and closed from the keyboard.
    auto* opened = new SubPage({ .title = QStringLiteral("Opened") });
    workspace->pageNavigator()->push(opened);
    settle();
    auto* back = opened->findChild<QToolButton*>(QStringLiteral("back"));
    ASSERT_TRUE(back && back->isVisible());
    back->setFocus(Qt::TabFocusReason);
    // Space presses the focused back button, so the page closes while one of its own widgets has
    // the focus.
    QTest::keyClick(back, Qt::Key_Space);
    settle();
    EXPECT_FALSE(workspace->pageNavigator()->canPop());
    EXPECT_FALSE(strip->hasFocus());
    EXPECT_TRUE(inWorkspace());
}

TEST_F(ShellTest, OpenChatDocksTheChatInAWideWindow)
{
    open(kWide);
    // Docking needs a tab other than the chat, which would show the chat in the page area instead.
    shell->_tapTab(Tabs::progress);
    shell->openChat(QStringLiteral("hello"));
    EXPECT_EQ(shell->currentTab(), Tabs::progress);
    EXPECT_TRUE(shell->docked());
    EXPECT_TRUE(shell->wide()->sidePanel()->isAncestorOf(shell->chat()));
    EXPECT_TRUE(shell->chat()->isVisible());
    EXPECT_EQ(shell->chat()->composer()->toPlainText(), "hello");

    // Hidden by its own button, back with Control+J.
    ASSERT_TRUE(shell->chat()->hideButton()->isVisible());
    shell->chat()->hideButton()->click();
    EXPECT_FALSE(shell->chatBeside());
    EXPECT_FALSE(shell->chat()->isVisible());
    QTest::keyClick(focused(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([this] { return composerFocused(); }));
    EXPECT_TRUE(shell->docked());

    // On the chat tab the chat fills the page area and only takes the text.
    shell->_tapTab(Tabs::chat);
    EXPECT_FALSE(shell->docked());
    shell->openChat(QStringLiteral("again"));
    EXPECT_EQ(shell->currentTab(), Tabs::chat);
    EXPECT_EQ(shell->chat()->composer()->toPlainText(), "again");

    // A narrow window never docks it, whatever the flag.
    shell->_tapTab(Tabs::progress);
    // One pixel below the split width. docked() tells what is on show and turns false, while
    // chatBeside() keeps the user's choice and stays true.
    shell->resize(QSize(WideShell::kSplitWidth - 1, 700));
    EXPECT_TRUE(waitUntil([this] { return !shell->docked(); }));
    EXPECT_TRUE(shell->chatBeside());
    EXPECT_FALSE(shell->chat()->isVisible());
}

TEST_F(ShellTest, MoneyTileCountsAsSeenWhenTheTabBecomesCurrent)
{
    open();
    row("money")->click();
    // A second click on the current tab is not a new visit, so the count stays at one until
    // another tab has been current in between.
    row("money")->click();
    EXPECT_EQ(trace.count("seen:money"), 1);
    row("today")->click();
    row("money")->click();
    EXPECT_EQ(trace.count("seen:money"), 2);
}

// One series of application states, with the services expected to be called, in order, and the
// number of API retries it should cause.
struct LifecycleCase {
    const char* name;
    QList<Qt::ApplicationState> states; // a gap longer than the grace follows each
    bool offline;
    QStringList trace;
    int retries;
};

TEST_F(ShellTest, ReturnToTheForegroundRefreshesAndRetriesWhenOffline)
{
    const LifecycleCase cases[] = {
        { "back after a while", { Qt::ApplicationInactive, Qt::ApplicationActive }, false,
            { "background", "foreground", "deviceZone", "loadPrefs" }, 0 },
        { "back while offline", { Qt::ApplicationInactive, Qt::ApplicationActive }, true,
            { "background", "foreground", "deviceZone", "loadPrefs" }, 1 },
        { "back from hidden", { Qt::ApplicationHidden, Qt::ApplicationActive }, true,
            { "background", "foreground", "deviceZone", "loadPrefs" }, 1 },
        { "leaving only", { Qt::ApplicationInactive }, true, { "background" }, 0 },
    };
    for (const LifecycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // Done after open(), because an answer to one of the shell's first requests would end the
        // offline state again.
        if (c.offline)
            Api::instance()._markOffline(std::nullopt);
        // The counter may already have moved during the start, so the case is judged by the
        // difference.
        const int retries = Api::instance().retries();
        for (const Qt::ApplicationState state : c.states) {
            AppLifecycle::instance().applicationStateChanged(state);
            QTest::qWait(int(kGrace.count()) * 3);
        }
        // Compares the whole list, so both an extra call and a changed order fail. "leaving only"
        // must stop at "background", with no retry although the API is offline.
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(Api::instance().retries() - retries, c.retries);
        shell.reset();
        // SetUp runs once for the test and not for each case, so the shared objects are reset by
        // hand, and the short grace is set again after the reset.
        Api::instance().resetForTesting();
        AppLifecycle::instance().resetForTesting(Qt::ApplicationActive);
        AppLifecycle::instance().setGrace(kGrace);
    }
}

TEST_F(ShellTest, FocusMovingBetweenOwnWindowsIsNoReturn)
{
    open();
    Api::instance()._markOffline(std::nullopt);
    const int retries = Api::instance().retries();

    // Qt reports the app inactive for the moment between two of its windows.
    AppLifecycle::instance().applicationStateChanged(Qt::ApplicationInactive);
    // Follows with no turn of the event loop in between, so the grace timer cannot fire between
    // the two.
    AppLifecycle::instance().applicationStateChanged(Qt::ApplicationActive);
    // And a real switch between two windows, as the platform delivers it.
    QWidget other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
    // Waits past the grace, so that a report that was merely delayed would still show in trace.
    QTest::qWait(int(kGrace.count()) * 3);

    EXPECT_TRUE(trace.isEmpty()) << trace.join(",").toStdString();
    EXPECT_EQ(Api::instance().retries(), retries);
    EXPECT_TRUE(AppLifecycle::instance().resumed());
}

// states and waits run in step and must have the same length; heard lists the reports expected by
// the end.
struct MappingCase {
    const char* name;
    QList<Qt::ApplicationState> states; // "wait" marks: a gap longer than the grace follows
    QList<bool> waits;
    QList<AppLifecycle::State> heard;
};

TEST(AppLifecycleTest, MapsQtStatesWithAGraceForMomentaryFocusLoss)
{
    using S = AppLifecycle::State;
    // The grace covers only the loss of focus from the active state. Inactive followed at once by
    // hidden reports hidden alone, since the pending report is dropped. After hidden, inactive is
    // reported without delay, so hidden, inactive, active gives three reports with no waiting.
    const MappingCase cases[] = {
        { "focus hops between windows", { Qt::ApplicationInactive, Qt::ApplicationActive }, { false, false }, {} },
        { "focus lost for good", { Qt::ApplicationInactive }, { true }, { S::inactive } },
        { "lost, then back", { Qt::ApplicationInactive, Qt::ApplicationActive }, { true, false },
            { S::inactive, S::resumed } },
        { "hidden at once", { Qt::ApplicationHidden }, { false }, { S::hidden } },
        { "suspended at once", { Qt::ApplicationSuspended }, { false }, { S::paused } },
        { "inactive then hidden", { Qt::ApplicationInactive, Qt::ApplicationHidden }, { false, true }, { S::hidden } },
        { "hidden, shown unfocused, focused", { Qt::ApplicationHidden, Qt::ApplicationInactive, Qt::ApplicationActive },
            { false, false, false }, { S::hidden, S::inactive, S::resumed } },
        { "active again while active", { Qt::ApplicationActive }, { false }, {} },
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An object of its own for each case, not the shared instance, so no state carries over.
        AppLifecycle lifecycle(Qt::ApplicationActive);
        lifecycle.setGrace(kGrace);
        QList<S> heard;
        QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [&heard](S state) { heard << state; });
        for (int i = 0; i < c.states.size(); ++i) {
            lifecycle.applicationStateChanged(c.states[i]);
            // Without a wait the next state arrives inside the grace; with one, 120 ms pass and a
            // pending report has been made.
            if (c.waits[i])
                QTest::qWait(int(kGrace.count()) * 3);
        }
        // Gives a report still pending after the last state its time, so an unexpected one is
        // caught too.
        QTest::qWait(int(kGrace.count()) * 3);
        EXPECT_EQ(heard, c.heard);
    }
}

// With the root view around the shell: the session is verified once per return, the API retried
// once while offline.
class RootShellTest : public ShellTest {
protected:
    void SetUp() override
    {
        // Runs first because the lines below replace parts of it: the messenger becomes the
        // vault's, and the desktop channel moves to the vault's host side.
        ShellTest::SetUp();
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        server.on("GET", "/_native/session").reply(Reply::json(QJsonObject { { "ok", true } }));
        // The sidebar's sections and the chat's reads stay unanswered: any answer would end the
        // offline state made below.
        server.on("GET", "/api/sections").reply(Reply::hold());
        server.on("GET", "/api/history").reply(Reply::hold());
        server.on("GET", "/api/settings").reply(Reply::hold());
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(vault.app);
        serveDesktop(vault.host);
        // Must be in place before restore(), which makes the session active from it.
        vault.record = FakeVault::sessionRecord(QStringLiteral("tok-1"));
        await(SovelSession::instance().restore());
        ASSERT_TRUE(SovelSession::instance().active());

        StartupServices::reset();
        StartupServices& s = StartupServices::current();
        s.pushNativeTexts = [this] { trace << "pushNativeTexts"; };
        // Everything not under test does nothing. retryApi is among them, so a retry counted in
        // these tests does not come through this service.
        for (auto* call : { &s.refreshPersona, &s.resetPersona, &s.loadPrefs, &s.reconnectFocus, &s.resetPush,
                 &s.registerPush, &s.retryApi })
            *call = [] {};
        s.addBackOnlineCallback = [](std::function<void()>) {};
        // Builds the real shell, which still uses the recording services of ShellTest.
        s.makeShell = [this](QWidget* parent) { return new Shell(parent); };
    }
    void TearDown() override
    {
        // The view goes first, while the server, the session and the services it uses still exist;
        // the base class clears its own part last.
        root.reset();
        StartupServices::reset();
        SovelSession::instance().resetForTesting();
        setAppSupportDirForTesting({});
        qunsetenv("DORVO_ORIGIN");
        ShellTest::TearDown();
    }

    static void qtState(Qt::ApplicationState state)
    {
        // Raises the application's own signal by name, so the state travels through the app's real
        // connection instead of a direct call to AppLifecycle. The direct connection has the
        // listeners run before this returns.
        QMetaObject::invokeMethod(
            qApp, "applicationStateChanged", Qt::DirectConnection, Q_ARG(Qt::ApplicationState, state));
    }

    TempHome home;
    FixtureServer server;
    FakeVault vault { &owner };
    std::unique_ptr<BriskoApp> root;
};

TEST_F(RootShellTest, ReturnVerifiesTheSessionOnceAndRetriesWhileOffline)
{
    root = std::make_unique<BriskoApp>();
    ASSERT_TRUE(root->findChild<Shell*>());
    ASSERT_TRUE(waitUntil([this] { return hostCalls.contains("takeOpen"); }));
    // The Today tab's first read must be over before the client is taken offline: any answer ends that.
    if (auto* today = root->findChild<HomeScreen*>())
        ASSERT_TRUE(waitUntil([today] { return today->error() || today->home(); }));
    // So must the reads the Today page starts after it (tiles, cards): wait until no new one comes.
    qsizetype seen = -1;
    ASSERT_TRUE(waitUntil(
        [this, &seen] {
            QTest::qWait(150);
            const qsizetype now = server.requests().size();
            // Stores the new count and compares it with the one before. With counts of 5, 7 and 7
            // the rounds compare -1 with 5, 5 with 7 and 7 with 7, and the third ends the wait.
            return std::exchange(seen, now) == now;
        },
        10000));
    Api::instance()._markOffline(std::nullopt);
    const int retries = Api::instance().retries();
    trace.clear();

    qtState(Qt::ApplicationInactive);
    // Past the grace, so the app counts as having really left and the next state is a return.
    QTest::qWait(int(kGrace.count()) * 3);
    qtState(Qt::ApplicationActive);

    EXPECT_TRUE(waitUntil([this] { return server.requests("/_native/session").size() == 1; }));
    settle();
    // Checked again after the queued work has run, to catch a second request. The count covers the
    // server's whole life, so a verification at the start would fail it too.
    EXPECT_EQ(server.requests("/_native/session").size(), 1);
    EXPECT_EQ(Api::instance().retries() - retries, 1);
    EXPECT_EQ(trace.count("loadPrefs"), 1);
}

TEST_F(RootShellTest, APersonaChangeSendsTheHostItsTextsAgain)
{
    root = std::make_unique<BriskoApp>();
    // Making the root view sends the texts once already; the change below has to add exactly one
    // more.
    EXPECT_EQ(trace.count("pushNativeTexts"), 1);
    const PersonaDocument before = Persona::instance().data();
    PersonaDocument changed = before;
    changed.insert("lang", "de");
    Persona::instance()._publish(changed);
    EXPECT_EQ(trace.count("pushNativeTexts"), 2);
    // Persona is shared by the whole process and TearDown does not reset it, so the old document
    // is put back here.
    Persona::instance()._publish(before);
}

TEST_F(RootShellTest, EndingTheSessionTakesEveryOverlayOfTheShellAway)
{
    root = std::make_unique<BriskoApp>();
    root->resize(kWide);
    root->show();
    auto* shell = root->findChild<Shell*>();
    ASSERT_TRUE(shell);
    const QString picture = home.path() + QStringLiteral("/picture.png");
    QImage(16, 16, QImage::Format_RGB32).save(picture);

    // One of each kind, the sheet with a control that calls back into the shell's page.
    QPointer<QWidget> page = shell->wide()->currentPage();
    int pageCalls = 0;
    QPointer<QPushButton> sheetButton;
    detach(showAppSheet(page, [&](AppSheet*) -> QWidget* {
        auto* button = new QPushButton(QStringLiteral("Mark"));
        QObject::connect(button, &QPushButton::clicked, [&pageCalls, page] {
            if (page)
                ++pageCalls;
        });
        sheetButton = button;
        return button;
    }));
    detach(confirm(page, QStringLiteral("Yes"), QStringLiteral("Sure?")));
    detach(openImageViewer(page, picture));
    detach(addListTask(page, {}));
    toast(page, QStringLiteral("Saved"), { .action = ToastAction { QStringLiteral("Undo"), [] {} } });
    // Counts ModalOverlay objects only; the image viewer is looked up by its own type just below.
    ASSERT_TRUE(waitUntil([&] { return root->findChildren<ModalOverlay*>().size() == 3; }));
    ASSERT_TRUE(root->findChild<_ImageViewer*>());
    ASSERT_TRUE(sheetButton);

    // The token is the one SetUp put in the vault, so rejecting it ends the running session.
    SovelSession::instance().reject(QStringLiteral("tok-1"));
    ASSERT_FALSE(SovelSession::instance().active());
    // Nothing of the old view answers a tap from here on, before or after the deletions run.
    for (ModalOverlay* overlay : root->findChildren<ModalOverlay*>())
        EXPECT_FALSE(overlay->isVisible() && overlay->isEnabled());
    // Null if the sheet is gone already; otherwise the click must not reach the page, which
    // pageCalls shows.
    if (sheetButton)
        QTest::mouseClick(sheetButton, Qt::LeftButton);
    settle();
    // processEvents() does not carry out deleteLater(), so the deletions are sent explicitly
    // before the tree is searched.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pageCalls, 0);
    EXPECT_FALSE(root->findChild<Shell*>());
    EXPECT_TRUE(root->findChildren<ModalOverlay*>().isEmpty());
    EXPECT_FALSE(root->findChild<_ImageViewer*>());
    EXPECT_FALSE(root->findChild<Toast*>());
    // The sign-in view is known by its "sessionActive" property being false. A widget without that
    // property gives an invalid QVariant, which does not equal false.
    bool signInShown = false;
    for (QWidget* child : root->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        signInShown |= child->property("sessionActive") == QVariant(false) && child->isVisible();
    EXPECT_TRUE(signInShown);
}

} // namespace
