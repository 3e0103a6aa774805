// The wide workspace: its breakpoints and sizes, the sidebar's highlight and installed sections, the
// pages of the page area across tab switches and resizes, and the destination search.
#include "api.h"
#include "base/app_paths.h"
#include "features/chat/chat.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "persona.h"
#include "platform/host_channel.h"
#include "screens/usage_screen.h"
#include "screens/workspace_note.h"
#include "shell/section_search.h"
#include "shell/shell.h"
#include "shell/shell_pages.h"
#include "shell/shell_services.h"
#include "shell/shell_wide.h"
#include "shell/sidebar.h"
#include "sovel_session.h"
#include "ui/layout.h"
#include "ui/page_navigator.h"
#include "ui/placeholder_page.h"
#include "ui/tokens.h"

#include "support/await.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Runs a real shell against a local fixture server and a fake vault, and checks it through
// resizes, tab switches, section loads and key presses. The main fixture resets process-wide state
// and restores a session; a test that needs the window then calls open(), and the accessors work
// only after that. The search dialog and the sidebar are also driven alone, without a server. Much
// of the work finishes later in the event loop, so tests wait for a condition or send pending
// events by hand before they read sizes, rows or deleted widgets.
const QSize kWide { 1400, 800 };

QJsonObject section(const QString& id, const QString& title)
{
    return { { "id", id }, { "title", title }, { "revision", 1 } };
}

Reply sectionsReply(const QJsonArray& sections)
{
    return Reply::json(QJsonObject { { "sections", sections }, { "templates", QJsonArray {} } });
}

// Pages and dialogs leave with deleteLater, which a test's own event processing does not run.
bool gone(const QPointer<QWidget>& widget)
{
    // This carries out the pending deletions of all objects in the thread, not just of this
    // widget, so polling with it may end other pages too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return widget.isNull();
}

// Layout requests go first and the rest of the queue after them, so that sizes and visibility are
// settled when the caller reads them. It is one pass, not a wait: work that depends on the server
// still needs waitUntil.
void layoutNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

class WideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTextLanguage(QStringLiteral("en"));
        AppMotion::setReducedOverride(true);
        // These objects live as long as the process, so they are reset here and again in TearDown.
        // A test then neither inherits a tab request or a page factory nor leaves one behind.
        Api::instance().resetForTesting();
        tabRequest().setValue(std::nullopt);
        ShellPages::reset();
        ShellServices::reset();
        ShellServices& s = ShellServices::current();
        s.setForeground = [](bool) {};
        s.refreshDeviceZone = [] {};
        s.loadPrefs = [] {};
        s.openTileSeen = [](const QString&) {};

        desktop = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/desktop"), vault.host);
        // The test plays the host's end of this channel. Every call gets an empty success, so code
        // that waits for an answer can go on.
        desktop->setMethodCallHandler([](const kit::MethodCall&, kit::MethodResultPtr result) { result->success(); });

        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(vault.app);
        vault.record = FakeVault::sessionRecord(QStringLiteral("tok-1"));
        // The restore comes after the origin, the support directory, the messenger and the vault's
        // record are in place. The assertion after it stops a test whose session did not come up,
        // before any request is judged.
        await(SovelSession::instance().restore());
        ASSERT_TRUE(SovelSession::instance().active());
        // An empty list for tests that do not care about sections. A test that wants others sets
        // the same route again, before open() if the first load should get them.
        server.on("GET", "/api/sections").reply(sectionsReply({}));
    }

    void TearDown() override
    {
        // The shell goes first, while the services, the session and the messenger it was built
        // with are still there.
        shell.reset();
        ShellPages::reset();
        ShellServices::reset();
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        setAppSupportDirForTesting({});
        qunsetenv("DORVO_ORIGIN");
        AppMotion::setReducedOverride(std::nullopt);
        Api::instance().resetForTesting();
        tabRequest().setValue(std::nullopt);
    }

    Shell* open(QSize size = kWide)
    {
        shell = std::make_unique<Shell>(nullptr);
        TokensOf::install(shell.get(), &AppTokens::light);
        shell->resize(size);
        shell->show();
        shell->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(shell.get()));
        // This waits until the server has seen the request for the sections, not until the sidebar
        // shows the answer. Tests that need the rows wait for them on their own.
        EXPECT_TRUE(waitUntil([this] { return !server.requests("/api/sections").isEmpty(); }));
        layoutNow();
        return shell.get();
    }

    void resizeTo(int width)
    {
        shell->resize(width, 800);
        // The inner widget takes its new width after the window does, so both are waited for. A
        // failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([this, width] { return shell->width() == width && wide()->width() == width; }));
        layoutNow();
    }

    // This and the accessors below go through the shell without a null check, so they may be used
    // only between open() and the shell's reset.
    WideShell* wide() const { return shell->wide(); }
    KevaSidebar* sidebar() const { return wide()->sidebar(); }
    SidebarRow* row(int tab) const { return sidebar()->row(tab); }

    QStringList sectionTitles() const
    {
        QStringList titles;
        for (SidebarRow* r : sidebar()->sectionRows())
            titles << r->label();
        return titles;
    }
    // Rows are told apart by the id kept in a property, since titles may change. An unknown id
    // gives null, so callers first wait until the list has arrived.
    SidebarRow* sectionRow(const QString& id) const
    {
        for (SidebarRow* r : sidebar()->sectionRows())
            if (r->property("sectionId").toString() == id)
                return r;
        return nullptr;
    }
    // The destination rows lit now, by tab.
    QList<int> litRows() const
    {
        QList<int> lit;
        for (const TabEntry& entry : tabTable())
            if (SidebarRow* r = row(entry.tab); r && r->isSelected())
                lit << entry.tab;
        return lit;
    }

    // Members are destroyed from the last to the first. The owner stands above the vault that
    // takes its address, and the shell stands last, so it goes before the server and the vault
    // even if TearDown did not run.
    QObject owner;
    std::unique_ptr<kit::MethodChannel> desktop;
    TempHome home;
    FixtureServer server;
    FakeVault vault { &owner };
    std::unique_ptr<Shell> shell;
};

struct WidthCase {
    int width;
    int sidebar;
    bool docked;
    int panel; // when docked
};

TEST_F(WideTest, SidebarAndChatPanelFollowTheWindowWidth)
{
    open();
    shell->_tapTab(Tabs::progress);
    shell->openChat();
    // chatBeside() is the wish to have the chat beside the page, docked() is whether it stands
    // there now. The wish is set once here and holds through all the widths below, while docked()
    // changes with them.
    ASSERT_TRUE(shell->chatBeside());
    // The pairs sit on either side of a limit: the sidebar widens between 999 and 1000, the chat
    // docks between 1039 and 1040. The panel's growth levels off: 360 more pixels of window, from
    // 1040 to 1400, give it 56, and the next 600 give it only 4.
    const WidthCase cases[] = {
        { 999, KevaSidebar::kNarrowWidth, false, 0 },
        { 1000, KevaSidebar::kWideWidth, false, 0 },
        { 1039, KevaSidebar::kWideWidth, false, 0 },
        { 1040, KevaSidebar::kWideWidth, true, 308 },
        { 1400, KevaSidebar::kWideWidth, true, 364 },
        { 2000, KevaSidebar::kWideWidth, true, 368 },
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.width);
        resizeTo(c.width);
        EXPECT_EQ(sidebar()->width(), c.sidebar);
        // The shell, the workspace and the chat each report the docked state, and this checks that
        // the three agree at every width.
        EXPECT_EQ(shell->docked(), c.docked);
        EXPECT_EQ(wide()->docked(), c.docked);
        EXPECT_EQ(shell->chat()->docked(), c.docked);
        EXPECT_EQ(wide()->sidePanel()->isVisible(), c.docked);
        EXPECT_EQ(shell->chat()->isVisible(), c.docked) << "outside the panel the chat waits for its tab";
        if (c.docked) {
            EXPECT_TRUE(wide()->sidePanel()->isAncestorOf(shell->chat()));
            EXPECT_EQ(wide()->sidePanel()->width(), c.panel);
        }
        EXPECT_FALSE(sidebar()->chatButton()->isVisible()) << "the chat is meant to be beside already";
    }

    // The chat tab never docks: the chat fills the page area.
    resizeTo(1040);
    shell->_tapTab(Tabs::chat);
    layoutNow();
    EXPECT_FALSE(shell->docked());
    EXPECT_FALSE(wide()->sidePanel()->isVisible());
    EXPECT_TRUE(shell->chat()->isVisible());
    EXPECT_FALSE(wide()->navigator()->isVisible());
    EXPECT_LE(shell->chat()->width(), WideShell::kPageMaxWidth);

    // With the flag off, the sidebar offers the chat only where it could dock.
    shell->_tapTab(Tabs::today);
    // Hiding the chat clears the wish that openChat() set. The window is still 1040 wide, so the
    // sidebar's button appears; it goes at 1039, and a click on it at 1040 sets the wish again and
    // docks the chat at once.
    shell->chat()->hideButton()->click();
    ASSERT_FALSE(shell->chatBeside());
    EXPECT_TRUE(sidebar()->chatButton()->isVisible());
    resizeTo(1039);
    EXPECT_FALSE(sidebar()->chatButton()->isVisible());
    resizeTo(1040);
    sidebar()->chatButton()->click();
    EXPECT_TRUE(shell->chatBeside());
    EXPECT_TRUE(shell->docked());
}

TEST_F(WideTest, PageAreaIsCentredAndAtMostAPageWide)
{
    open(QSize(2000, 800));
    const QRect page = wide()->navigator()->geometry();
    EXPECT_EQ(page.width(), WideShell::kPageMaxWidth);
    // The page's geometry is relative to its parent, so the parent's width is the one to centre
    // in, not the window's. The division drops a half pixel: with 101 to spare the page would
    // start at 50.
    const int area = wide()->navigator()->parentWidget()->width();
    EXPECT_EQ(page.left(), (area - WideShell::kPageMaxWidth) / 2);
}

struct HighlightCase {
    int tab;
    QList<int> lit;
    QString title;
};

TEST_F(WideTest, SidebarLightsTheDestinationAndToolbarNamesIt)
{
    open();
    const auto texts = t();
    // Progress, goals and life light Growth while the toolbar shows the title for sections, so the
    // lit row and the title are separate answers. Phone lights no row and still has a title.
    const HighlightCase cases[] = {
        { Tabs::progress, { Tabs::growth }, texts->sectionsTitle() },
        { Tabs::goals, { Tabs::growth }, texts->sectionsTitle() },
        { Tabs::life, { Tabs::growth }, texts->sectionsTitle() },
        { Tabs::growth, { Tabs::growth }, texts->navGrowth() },
        { Tabs::today, { Tabs::today }, texts->workspacePlanTab() },
        { Tabs::lists, { Tabs::lists }, texts->sectionsTasks() },
        { Tabs::phone, {}, texts->navPhone() },
    };
    for (const HighlightCase& c : cases) {
        SCOPED_TRACE(c.tab);
        shell->_tapTab(c.tab);
        EXPECT_EQ(litRows(), c.lit);
        EXPECT_EQ(wide()->toolbar()->title(), c.title);
    }
    // The other direction: a click in the sidebar must come back to the shell as its current tab.
    row(Tabs::study)->click();
    EXPECT_EQ(shell->currentTab(), Tabs::study);
    sidebar()->brand()->click();
    EXPECT_EQ(shell->currentTab(), Tabs::today);
}

TEST_F(WideTest, PageKeepsItsStateBehindTheChatAndItsPlaceAcrossOtherTabs)
{
    int made = 0;
    QWidget* bornIn = nullptr;
    // This factory stands in for the real pages. It counts its calls, which tells a page that was
    // kept from one built again, and it notes the parent it was given.
    ShellPages::current().page = [&made, &bornIn](int tab, QWidget* parent) -> QWidget* {
        ++made;
        bornIn = parent;
        return new TabPlaceholder(
            tab, [tab] { return tabTitle(tab); }, nullptr, parent);
    };
    open();
    row(Tabs::lists)->click();
    auto* lists = qobject_cast<TabPlaceholder*>(wide()->currentPage());
    ASSERT_TRUE(lists);
    // Made inside the parent it stays in: a tree moved under another parent is styled again.
    EXPECT_TRUE(bornIn);
    EXPECT_EQ(lists->parentWidget(), bornIn);
    EXPECT_EQ(lists->tab(), Tabs::lists);
    // Content 6000 high in a window of 800 gives the bar room for the 900 set below. The range
    // grows only with the next layout, hence the wait: a value set earlier would be cut to the old
    // maximum.
    lists->scrollArea()->widget()->setMinimumHeight(6000);
    QScrollBar* bar = lists->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([bar] { return bar->maximum() > 2000; }));
    bar->setValue(900);
    // The property belongs to this one widget, so a page built again for the same tab would not
    // have it.
    lists->setProperty("draft", QStringLiteral("half-typed"));
    QPointer<QWidget> opened = new QWidget;
    wide()->navigator()->push(opened);

    // To the chat and back: the very same page, pages opened inside it closed.
    row(Tabs::chat)->click();
    EXPECT_FALSE(wide()->navigator()->isVisible());
    EXPECT_TRUE(shell->chat()->isVisible());
    row(Tabs::lists)->click();
    EXPECT_EQ(wide()->currentPage(), lists);
    EXPECT_EQ(lists->property("draft").toString(), "half-typed");
    EXPECT_EQ(bar->value(), 900);
    EXPECT_FALSE(wide()->navigator()->canPop());
    EXPECT_TRUE(waitUntil([&opened] { return gone(opened); }));

    // To another tab and back: a new page, which goes back to where the old one stood once its list
    // is long enough again.
    const int before = made;
    // From here on the page may be deleted, and its scroll bar with it. Only this guarded pointer
    // may still be asked, since it turns null when the page goes.
    QPointer<QWidget> old(lists);
    row(Tabs::health)->click();
    EXPECT_TRUE(waitUntil([&old] { return gone(old); }));
    row(Tabs::lists)->click();
    auto* again = qobject_cast<TabPlaceholder*>(wide()->currentPage());
    ASSERT_TRUE(again);
    // Two pages were made: the one for health and the second one for lists.
    EXPECT_EQ(made - before, 2);
    EXPECT_FALSE(again->property("draft").isValid());
    QScrollBar* newBar = again->scrollArea()->verticalScrollBar();
    // A bar cuts its value to its range, so the new page cannot stand at 900 before its content
    // has grown.
    again->scrollArea()->widget()->setMinimumHeight(6000);
    EXPECT_TRUE(waitUntil([newBar] { return newBar->value() == 900; }));
}

TEST_F(WideTest, ResizingKeepsThePageAndTheChat)
{
    int made = 0;
    ShellPages::current().page = [&made](int tab, QWidget* parent) -> QWidget* {
        ++made;
        auto* page = new TabPlaceholder(
            tab, [tab] { return tabTitle(tab); }, nullptr, parent);
        page->scrollArea()->widget()->setMinimumHeight(6000);
        return page;
    };
    open();
    row(Tabs::lists)->click();
    shell->openChat(QStringLiteral("keep me"));
    ASSERT_TRUE(shell->docked());
    QPointer<QWidget> page = wide()->currentPage();
    QScrollBar* bar = static_cast<TabPlaceholder*>(page.data())->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([bar] { return bar->maximum() > 2000; }));
    bar->setValue(700);
    ChatScreen* chat = shell->chat();

    // Starting from 1400, the widths cross both limits in both directions: 1039 takes the chat out
    // of the panel, 999 also narrows the sidebar, 1600 brings both back, and 1040 is the narrowest
    // width that still docks.
    for (const int width : { 1039, 999, 1600, 1040, 1400 }) {
        SCOPED_TRACE(width);
        resizeTo(width);
        EXPECT_EQ(wide()->currentPage(), page);
        EXPECT_EQ(bar->value(), 700);
        EXPECT_EQ(shell->chat(), chat);
        EXPECT_EQ(chat->composer()->toPlainText(), "keep me");
    }
    // The factory ran once in the whole test, so no resize built a page and threw it away.
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(wide()->sidePanel()->isAncestorOf(chat));
}

TEST_F(WideTest, BackClosesThePageOnTopExceptOverTheChat)
{
    open();
    PageNavigator* navigator = wide()->navigator();
    navigator->push(new QWidget);
    QTest::mouseClick(wide(), Qt::BackButton, {}, QPoint(wide()->width() - 5, wide()->height() - 5));
    EXPECT_FALSE(navigator->canPop());

    navigator->push(new QWidget);
    shell->_tapTab(Tabs::chat);
    // This page is pushed with the chat already in front, so canPop() is true just before the
    // click and must still be true after it.
    navigator->push(new QWidget);
    QTest::mouseClick(wide(), Qt::BackButton, {}, QPoint(wide()->width() - 5, wide()->height() - 5));
    EXPECT_TRUE(navigator->canPop());
}

// Escape and the system's back close a pushed page also after the widget that held the focus went:
// a note's editor after its save, the usage page's first content when its data arrives.
TEST_F(WideTest, EscapeAndBackClosePagesWhoseFocusedWidgetWent)
{
    server.on("GET", "/api/notes?id=n1")
        .reply(Reply::json(QJsonObject { { "title", "Plan" }, { "markdown", "" }, { "revision", 1 } }));
    server.on("POST", "/api/notes/edit")
        .reply(Reply::json(QJsonObject { { "title", "Plan B" }, { "markdown", "" }, { "revision", 2 } }));
    server.on("GET", "/api/usage/analytics?days=28")
        .reply(Reply::json(QJsonObject { { "week", QJsonObject { { "used", 10 }, { "resets_at", 1.7e9 } } } }));
    // 1280 is above the 1040 needed for docking, so openChat() puts the chat beside the page and
    // its composer is another place where the focus could end up.
    open({ 1280, 820 });
    shell->_tapTab(Tabs::notes);
    shell->openChat();
    layoutNow();
    PageNavigator* navigator = wide()->navigator();
    struct Page {
        const char* name;
        // Pushes the page the way a person reaches it and does what takes its focused widget away.
        std::function<void()> openAndAct;
    };
    const Page pages[] = {
        { "note saved",
            [navigator] {
                auto* note = new WorkspaceNote(QStringLiteral("n1"));
                navigator->push(note);
                ASSERT_TRUE(waitUntil([note] { return note->note().has_value(); }));
                QTest::mouseClick(note->findChild<QToolButton*>("editNote"), Qt::LeftButton);
                auto* title = note->findChild<QLineEdit*>("noteTitle");
                QTest::mouseClick(title, Qt::LeftButton);
                QTest::keyClicks(title, " B");
                QTest::mouseClick(note->findChild<QPushButton*>("saveNote"), Qt::LeftButton);
                // Editing ends when the save has been answered. Waiting for that means the key is
                // pressed after the editor has gone and not while it still handles keys.
                ASSERT_TRUE(waitUntil([note] { return !note->isEditing(); }));
            } },
        { "usage loaded",
            [navigator] {
                // Opened from a button of the page below, which held the focus.
                auto* opener = new QPushButton(QStringLiteral("Open"));
                navigator->push(new SubPage({ .title = QStringLiteral("Settings"), .children = { opener } }));
                layoutNow();
                QTest::mouseClick(opener, Qt::LeftButton);
                auto* usage = new UsageScreen;
                navigator->push(usage);
                ASSERT_TRUE(waitUntil([usage] { return usage->data().has_value(); }));
            } },
    };
    struct Way {
        const char* name;
        QKeyCombination keys;
    };
    // The platform decides which keys mean Back, so they are looked up. value(0) takes the first
    // binding, and back[0] below is the first stroke of it.
    const QKeySequence back = QKeySequence::keyBindings(QKeySequence::Back).value(0);
    const Way ways[] = { { "escape", QKeyCombination(Qt::Key_Escape) }, { "back", back[0] } };
    for (const Page& page : pages)
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(page.name) + ", " + way.name);
            // All four runs share one navigator, so each starts again from the tab's own page.
            navigator->popToFirst();
            layoutNow();
            page.openAndAct();
            layoutNow();
            // The note pushes one page and the usage case two, so the depth is read after the
            // pages are open. One press must close one page: from a depth of 3 it leaves 2.
            const int depth = navigator->count();
            // Pressed where a person presses keys: into the window, which hands them to its focus.
            QTest::keyClick(shell->windowHandle(), way.keys.key(), way.keys.keyboardModifiers());
            EXPECT_EQ(navigator->count(), depth - 1);
        }
}

TEST_F(WideTest, SidebarListsOnlyVisibleWellFormedSectionsAndFollowsChanges)
{
    QJsonObject hidden = section("b", "Hidden");
    hidden.insert("hidden", true);
    QJsonObject numericId { { "id", 7 }, { "title", "Numeric" } };
    QJsonObject untitled { { "id", "c" } };
    QJsonObject notQuiteHidden = section("d", "Shown");
    // Only a real true hides a section, text does not. Of the six entries sent first, the hidden
    // one, the one with a number as its id, the one without a title and the bare string drop out,
    // which leaves Thesis and Shown.
    notQuiteHidden.insert("hidden", "true");
    // The replies are used up in order, one for each load: the opening, the two change signals and
    // the direct call below. The load after retry() is checked only by its request.
    server.on("GET", "/api/sections")
        .reply(sectionsReply({ section("a", "Thesis"), hidden, numericId, untitled, "junk", notQuiteHidden }))
        .reply(sectionsReply({ section("e", "Trip") }))
        .reply(Reply::json(QJsonObject { { "error", "boom" } }, 500))
        .reply(sectionsReply({ section("e", "Trip"), section("f", "Garden") }));
    open();
    EXPECT_TRUE(waitUntil([this] {
        return sectionTitles() == QStringList { "Thesis", "Shown" };
    })) << sectionTitles().join(",").toStdString();
    EXPECT_TRUE(sidebar()->findChild<QWidget*>(QStringLiteral("sidebarSections"))->isVisible());

    Api::instance().bumpSectionsChanged();
    EXPECT_TRUE(waitUntil([this] { return sectionTitles() == QStringList { "Trip" }; }));

    // A failed load leaves the list as it was.
    Api::instance().bumpSectionsChanged();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/sections").size() == 3; }));
    // The direct call returns a task that can be awaited, so when it ends the fourth reply is
    // already in the list and no polling is needed.
    await(wide()->_loadSections());
    EXPECT_EQ(server.requests("/api/sections").size(), 4);
    EXPECT_EQ(sectionTitles(), QStringList({ "Trip", "Garden" }));

    // Besides the change signal, a retry also makes the sidebar load its sections again.
    Api::instance().retry();
    EXPECT_TRUE(waitUntil([this] { return server.requests("/api/sections").size() == 5; }));
}

TEST_F(WideTest, OnlyTheNewestSectionLoadPublishesAndALateOneIsHarmless)
{
    open();
    // The first request is kept without an answer and the second is answered at once, so two loads
    // overlap and finish in the reverse of their order.
    server.on("GET", "/api/sections").reply(Reply::hold()).reply(sectionsReply({ section("n", "New") }));
    auto older = wide()->_loadSections();
    // The second load may start only once the first is held by the server; otherwise the two could
    // swap replies.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    await(wide()->_loadSections());
    EXPECT_EQ(sectionTitles(), QStringList { "New" });
    // The older answer is a valid list and arrives last. It must still be dropped, because a newer
    // load has begun since.
    server.release(sectionsReply({ section("o", "Old") }));
    await(std::move(older));
    EXPECT_EQ(sectionTitles(), QStringList { "New" });

    // The shell goes while a load is under way.
    server.on("GET", "/api/sections").reply(Reply::hold());
    auto late = wide()->_loadSections();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // The task lives on in the test while the shell it was started from is destroyed. The reply
    // then resumes it, and it has to end without touching the shell.
    shell.reset();
    server.release(sectionsReply({ section("x", "Late") }));
    await(std::move(late));
}

TEST_F(WideTest, OneInstalledSectionIsOpenAtATime)
{
    server.on("GET", "/api/sections").reply(sectionsReply({ section("a", "Thesis"), section("b", "Trip") }));
    open();
    ASSERT_TRUE(waitUntil([this] { return sectionTitles().size() == 2; }));
    PageNavigator* navigator = wide()->navigator();
    // With only the tab's own page left there is no section page to ask, so this gives an empty
    // value.
    auto openSection
        = [navigator] { return navigator->canPop() ? navigator->top()->property("sectionId") : QVariant(); };

    // Starting from an unrelated tab shows that a click on a section row also moves the shell to
    // the Sections tab.
    shell->_tapTab(Tabs::money);
    sectionRow("a")->click();
    EXPECT_EQ(shell->currentTab(), Tabs::sections);
    EXPECT_EQ(openSection(), "a");
    QPointer<QWidget> first = navigator->top();
    sectionRow("b")->click();
    EXPECT_EQ(openSection(), "b");
    // The tab's own page and one section page: the second section took the place of the first and
    // was not stacked on it.
    EXPECT_EQ(navigator->count(), 2);
    // The first page is deleted after the second section has been selected, so the selection is
    // checked once that deletion is done. Clean-up for the old page must not clear the newer
    // selection.
    EXPECT_TRUE(waitUntil([&first] { return gone(first); }));
    EXPECT_EQ(wide()->selectedSection(), "b") << "the first page's end leaves the second selected";
    EXPECT_TRUE(sectionRow("b")->isSelected());
    EXPECT_FALSE(sectionRow("a")->isSelected());
    EXPECT_EQ(litRows(), QList<int> {});

    // Closing it comes back to the sections page, with Sections lit.
    QPointer<QWidget> second = navigator->top();
    navigator->pop();
    // The selection is cleared as the page ends, which may be after pop() returns, so both are
    // waited for together.
    EXPECT_TRUE(waitUntil([this, &second] { return gone(second) && !wide()->selectedSection(); }));
    EXPECT_EQ(litRows(), QList<int> { Tabs::sections });
    EXPECT_FALSE(sectionRow("b")->isSelected());
    EXPECT_EQ(wide()->currentPage()->property("shellTab"), Tabs::sections);

    // Another destination closes it too; so does the shell going.
    sectionRow("a")->click();
    row(Tabs::time)->click();
    EXPECT_FALSE(navigator->canPop());
    EXPECT_FALSE(wide()->selectedSection());
    EXPECT_EQ(litRows(), QList<int> { Tabs::time });
    // Opened again so that the shell is destroyed with a section page still on top and its row
    // selected.
    sectionRow("b")->click();
    shell.reset();
}

struct QueryCase {
    QString query;
    QList<int> tabs; // -1: the installed section
};

TEST_F(WideTest, SearchFindsDestinationsByAnyOfTheirNames)
{
    // The chat is found by the persona's name, so a name is published for the query to match.
    Persona::instance()._publish(QJsonObject {
        { "persona",
            QJsonObject { { "name",
                              QJsonObject { { "nom", "Mira" }, { "gen", "Mira" }, { "dat", "Mira" }, { "acc", "Mira" },
                                  { "ins", "Mira" }, { "pre", "Mira" } } },
                { "gender", "f" }, { "lang", "en" } } },
    });
    // One tab can answer to several names: "lists" and "tasks" both find Lists, "today" and "plan"
    // both find Today. Part of a name is enough, as "heal" shows. An empty query gives all eleven
    // destinations, and their order is compared too.
    const QueryCase cases[] = {
        { "lists", { Tabs::lists } },
        { "tasks", { Tabs::lists } },
        { "today", { Tabs::today } },
        { "plan", { Tabs::today } },
        { "mira", { Tabs::chat } },
        { "heal", { Tabs::health } },
        { "zzz", {} },
        { "",
            { Tabs::today, Tabs::lists, Tabs::chat, Tabs::notes, Tabs::sections, Tabs::time, Tabs::growth, Tabs::health,
                Tabs::study, Tabs::money, Tabs::settings } },
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        QList<int> found;
        for (const SearchCandidate& m : searchMatches(c.query))
            found << m.tab;
        EXPECT_EQ(found, c.tabs);
    }
    // The fixture's TearDown does not reset the persona, so the published name is taken back here
    // and the language set again.
    Persona::instance().resetForTesting();
    setTextLanguage(QStringLiteral("en"));
}

// Runs the dialog in a plain window without a shell. The widget that asks for the search is a
// child of that window, so a test can delete it while the window and the dialog stay.
class SearchDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTextLanguage(QStringLiteral("en"));
        AppMotion::setReducedOverride(true);
        window.resize(1000, 700);
        TokensOf::install(&window, &AppTokens::light);
        context = new QWidget(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override { AppMotion::setReducedOverride(std::nullopt); }

    SectionSearchDialog* start()
    {
        SectionSearchArgs args;
        args.onPick = [this](int tab) { picked << tab; };
        // The task is held in the fixture because the search ends only when the dialog does. Tests
        // await it before they read what was picked.
        task.emplace(showSectionSearch(context, std::move(args)));
        for (SectionSearchDialog* dialog : window.findChildren<SectionSearchDialog*>())
            if (!dialog->isFinished())
                return dialog;
        return nullptr;
    }
    void type(SectionSearchDialog* dialog, const QString& text)
    {
        dialog->field()->clear();
        QTest::keyClicks(dialog->field(), text);
    }

    QWidget window;
    // The window owns this widget. The guarded pointer turns null when a test deletes it early,
    // and the window then no longer has it as a child to delete.
    QPointer<QWidget> context;
    std::optional<QCoro::Task<void>> task;
    QVariantList picked;
};

TEST_F(SearchDialogTest, EnterPicksOnlyASingleMatch)
{
    SectionSearchDialog* dialog = start();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QApplication::focusWidget(), dialog->field());
    EXPECT_EQ(dialog->rows().size(), 11);

    // Leading spaces and capitals do not count, so this searches for "st". Two names contain it,
    // and with two matches Enter picks nothing and leaves the dialog open.
    type(dialog, QStringLiteral("  ST"));
    ASSERT_EQ(dialog->matches().size(), 2) << "Lists and Study";
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isFinished());

    type(dialog, QStringLiteral("mone"));
    EXPECT_EQ(dialog->rows().size(), 1);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    await(std::move(*task));
    EXPECT_EQ(picked, QVariantList { Tabs::money });
}

TEST_F(SearchDialogTest, RowsPickTabsAndCancelPicksNothing)
{
    SectionSearchDialog* dialog = start();
    type(dialog, QStringLiteral("heal"));
    ASSERT_EQ(dialog->rows().size(), 1);
    dialog->rows().first()->click();
    await(std::move(*task));
    EXPECT_EQ(picked, QVariantList { Tabs::health });

    picked.clear();
    dialog = start();
    type(dialog, QStringLiteral("zzz"));
    EXPECT_TRUE(dialog->rows().isEmpty());
    EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("empty"))->isVisible());
    dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    await(std::move(*task));
    EXPECT_TRUE(picked.isEmpty());

    // The view that asked is gone by the pick.
    dialog = start();
    // The dialog belongs to the window and stays usable. The click still ends the task, but the
    // pick is not reported once the widget that asked has gone.
    delete context;
    dialog->rows().first()->click();
    await(std::move(*task));
    EXPECT_TRUE(picked.isEmpty());
}

TEST_F(WideTest, ShortcutSearchFindsTabsOnlySoOneTabMatchOpensIt)
{
    // A section named like a tab does not stand in the way of Enter on that tab.
    server.on("GET", "/api/sections").reply(sectionsReply({ section("a", "Notes of the thesis") }));
    open();
    ASSERT_TRUE(waitUntil([this] { return sectionTitles().size() == 1; }));
    auto search = [this](const QString& text) {
        // The shortcut is sent to whichever widget has the focus, so it has to work from there and
        // not only from the shell itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
        auto* dialog = shell->findChild<SectionSearchDialog*>();
        ASSERT_TRUE(dialog);
        const QPointer<QWidget> guard(dialog);
        QTest::keyClicks(dialog->field(), text);
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&guard] { return gone(guard); }));
    };
    // Both the tab and the section's title contain this word, and Enter acts only on a single
    // match. That the tab opens shows the section was not among the matches.
    search(QStringLiteral("notes"));
    EXPECT_TRUE(waitUntil([this] { return shell->currentTab() == Tabs::notes; }));
    EXPECT_FALSE(wide()->selectedSection());
}

TEST(WideTabsTest, TileKeysLeadToTheirTabs)
{
    // Not every tab can be reached by a tile key: money is a tab, yet its key gives no tab, just
    // as an empty key does.
    const std::pair<const char*, std::optional<int>> cases[] = {
        { "progress", Tabs::progress },
        { "health", Tabs::health },
        { "study", Tabs::study },
        { "lists", Tabs::lists },
        { "goals", Tabs::goals },
        { "life", Tabs::life },
        { "money", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [key, tab] : cases)
        EXPECT_EQ(WideTabs::shortcut(QString::fromLatin1(key)), tab) << key;
}

// Thousands of sections: the sidebar builds the rows that show, a new list keeps the rows whose section
// is the same, a tab switch builds nothing, and the sidebar may go while its rows are still coming.
TEST(SidebarSectionsTest, BuildsWhatShowsAndKeepsRowsThatDidNotChange)
{
    QList<QJsonObject> many;
    for (int i = 0; i < 5000; ++i)
        many << section(QStringLiteral("s%1").arg(i), QStringLiteral("Section %1").arg(i));
    QJsonObject tapped;
    auto sidebar = std::make_unique<KevaSidebar>(
        KevaSidebar::Args { .onSection = [&tapped](const QJsonObject& s) { tapped = s; } });
    sidebar->resize(KevaSidebar::kWideWidth, 700);
    sidebar->show();
    sidebar->setSections(many);
    // Counted turns of the loop, each room for one slice: far more than the screens ahead need.
    const auto turns = [] {
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
    };
    turns();
    const QList<SidebarRow*> built = sidebar->sectionRows();
    ASSERT_FALSE(built.isEmpty());
    EXPECT_LT(built.size(), 500) << "only a few screens of rows";

    // The next list renames one section and adds one: every built row stays the same widget.
    QList<QJsonObject> next = many;
    // The id stays s1 and only the title changes. Rows are matched by id, so the same widget must
    // stay and take the new label.
    next[1] = section("s1", "Renamed");
    next << section("new", "New");
    sidebar->setSections(next);
    turns();
    const QList<SidebarRow*> after = sidebar->sectionRows();
    ASSERT_GE(after.size(), 2);
    // The two lists may have been filled to different lengths, so only the part they share is
    // compared.
    for (qsizetype i = 0; i < std::min(built.size(), after.size()); ++i)
        EXPECT_EQ(after[i], built[i]) << i;
    EXPECT_EQ(after[1]->label(), QStringLiteral("Renamed"));
    EXPECT_TRUE(after[0]->isVisible()) << "a kept row shows in its new place";
    // The click must hand over the section from the newer list, not the object the row was first
    // built with.
    after[1]->click();
    EXPECT_EQ(tapped.value("title"), QStringLiteral("Renamed"));

    // A shorter list lets the rows beyond it go.
    sidebar->setSections({ section("s0", "Section 0") });
    // No turns of the loop are run before this check: rows beyond a shorter list leave
    // sectionRows() at once, even if the widgets are deleted later.
    EXPECT_EQ(sidebar->sectionRows(), QList<SidebarRow*> { built[0] });

    // Switching tabs or selecting a section builds no row.
    sidebar->setSections(many);
    // The count is taken before the two calls and compared with no event handling in between, so a
    // row built inside either call would show.
    const qsizetype count = sidebar->sectionRows().size();
    sidebar->setIndex(Tabs::money);
    sidebar->setSelectedSection(QStringLiteral("s2"));
    EXPECT_EQ(sidebar->sectionRows().size(), count);
    EXPECT_TRUE(sidebar->sectionRows()[2]->isSelected());

    // Scrolled far, then a list that comes back scrolled to the top: the rows it has not placed yet
    // go with the list after it, so none is left over.
    QScrollBar* bar = sidebar->findChild<QScrollArea*>()->verticalScrollBar();
    // Rows are added as the view nears the end of those built, so the bottom can lie farther down
    // each time and one jump would not reach as deep as five.
    for (int i = 0; i < 5; ++i) {
        bar->setValue(bar->maximum());
        turns();
    }
    const qsizetype far = sidebar->sectionRows().size();
    sidebar->setSections(next);
    bar->setValue(0);
    turns();
    // Fewer rows are placed now than before the new list, so some old ones are still waiting to be
    // used again. The next list has to deal with them.
    ASSERT_LT(sidebar->sectionRows().size(), far);
    sidebar->setSections(many);
    turns();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The left side counts the row widgets that exist, the right side those in the list. Deferred
    // deletions are carried out first, so any difference would be a row that was dropped from the
    // list and never deleted.
    EXPECT_EQ(sidebar->findChildren<SidebarRow*>("sidebarSection").size(), sidebar->sectionRows().size());

    // Gone while filling: nothing pending outlives it.
    bar->setValue(bar->maximum());
    // The jump to the bottom asks for more rows, and the sidebar goes before any turn can build
    // them. The turns after it give whatever was still queued its chance to run without the
    // sidebar.
    sidebar.reset();
    turns();
}

} // namespace
