// The sections screen against the fixture server: what the lists show for a reply, the catalog,
// hiding and restoring with a conflict, and a section's page.
#include "screens/sections.h"

#include "app/screens/workspace_fixture.h"
#include "nav.h"

#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// All fields follow from the id: "a" gives "Title a", "note-a" and "list-a". The revision is a
// QJsonValue and not an int so that a test can send one that isn't a number.
QJsonObject section(const QString& id, bool hidden = false, QJsonValue revision = 1)
{
    return { { "id", id }, { "title", "Title " + id }, { "hidden", hidden }, { "revision", revision },
        { "note_id", "note-" + id }, { "list_id", "list-" + id } };
}

// A template counts as installed when a section carries its id, so with this default list the
// sections "defense", "project" and "study-week" together leave nothing to offer.
QJsonObject reply(QJsonArray sections, QJsonArray templates = { "defense", "project", "study-week" })
{
    return { { "sections", sections }, { "templates", templates } };
}

class SectionsTest : public WorkspaceTest {
protected:
    // For tests that script a single list reply. A test that needs another answer for the reload
    // chains its replies itself and calls showScreen.
    SectionsScreen* open(const QJsonObject& first)
    {
        server.on("GET", "/api/sections").reply(Reply::json(first));
        return showScreen();
    }
    // Returns once the first load has given a reply, so the GET has to be scripted before. The
    // callback notes the tab numbers in opened instead of switching tabs.
    SectionsScreen* showScreen()
    {
        auto* screen = mount(new SectionsScreen([this](int tab) { opened << tab; }));
        EXPECT_TRUE(waitUntil([screen] { return screen->reply().has_value(); }));
        return screen;
    }
    static QPushButton* templatesButton(SectionsScreen* screen)
    {
        return screen->findChild<QPushButton*>(QStringLiteral("sectionsTemplates"));
    }
    // The button at the end of a section's row, which hides or restores it depending on the row's
    // state. Null when no such row is shown; the callers click without a check, so the id has to
    // be in the scripted reply.
    static QPushButton* trailing(SectionsScreen* screen, const QString& id)
    {
        for (NavRow* row : shown<NavRow>(screen, QStringLiteral("section")))
            if (row->property("sectionId").toString() == id)
                return row->findChild<QPushButton*>();
        return nullptr;
    }
    // Looks the row up anew on each call, because a reload can replace the rows. The null result
    // lets a wait condition run while the row isn't there.
    static NavRow* row(SectionsScreen* screen, const QString& id)
    {
        for (NavRow* row : shown<NavRow>(screen, QStringLiteral("section")))
            if (row->property("sectionId").toString() == id)
                return row;
        return nullptr;
    }
    // Filled by the screen's callback in the order of the taps.
    QList<int> opened;
};

// One reply and what the screen has to show for it. The two lists hold row labels from top to
// bottom, so order is checked along with content.
struct ListCase {
    const char* name;
    QJsonObject reply;
    bool empty; // the "choose a template" text
    QStringList visible;
    QStringList hidden; // none: no hidden caption
    bool templates; // the "Templates" button
};

TEST_F(SectionsTest, ListsFollowTheReply)
{
    // The "choose a template" text depends on visible sections, so two hidden ones still count as
    // empty. The string "true" doesn't hide a section. A hidden "project" is still installed,
    // which leaves no template and no button. The 7 among the sections gives no row, and a reply
    // without "templates" has no button either.
    const ListCase cases[] = {
        { "none installed", reply({}), true, {}, {}, true },
        { "all hidden", reply({ section("a", true), section("b", true) }), true, {}, { "Title a", "Title b" }, true },
        { "hidden only when exactly true",
            reply({ section("a"), QJsonObject { { "id", "b" }, { "title", "Title b" }, { "hidden", "true" } } }), false,
            { "Title a", "Title b" }, {}, true },
        { "every template installed, one hidden",
            reply({ section("defense"), section("project", true), section("study-week") }), false,
            { "Title defense", "Title study-week" }, { "Title project" }, false },
        { "no template list", QJsonObject { { "sections", QJsonArray { section("a"), 7 } } }, false, { "Title a" }, {},
            false },
    };
    const auto texts = t();
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        SectionsScreen* screen = open(c.reply);
        settle();
        const QStringList shownTexts = textsIn(screen);
        const qsizetype mine = shownTexts.indexOf(texts->sectionsMine());
        const qsizetype tools = shownTexts.indexOf(texts->workspaceTools());
        // indexOf gives -1 for a missing text, so once the first caption is known to be there, the
        // greater-than check below proves both that the second exists and that it comes later.
        ASSERT_GE(mine, 0);
        EXPECT_GT(tools, mine);
        EXPECT_EQ(shownTexts.contains(texts->sectionsEmpty()), c.empty);
        EXPECT_EQ(shownTexts.contains(texts->workspaceHiddenSections()), !c.hidden.isEmpty());
        QStringList visible;
        QStringList hidden;
        // The row's own property decides which of the two lists gets its label, so a row in the
        // wrong state lands in the wrong list and both comparisons fail.
        for (NavRow* r : shown<NavRow>(screen, QStringLiteral("section")))
            (r->property("hiddenSection").toBool() ? hidden : visible) << r->labelText()->text();
        EXPECT_EQ(visible, c.visible);
        EXPECT_EQ(hidden, c.hidden);
        // isVisibleTo asks about the button's own state relative to the screen, whether or not the
        // window itself is on display.
        EXPECT_EQ(templatesButton(screen)->isVisibleTo(screen), c.templates);
        // The built-in sections always follow, in the table's order.
        QList<int> tabs;
        for (NavRow* r : shown<NavRow>(screen, QStringLiteral("builtIn")))
            tabs << r->property("tab").toInt();
        EXPECT_EQ(tabs, (QList<int> { Tabs::time, Tabs::growth, Tabs::health, Tabs::study, Tabs::money }));
        // The next case mounts its own window, so this one and its rows go first.
        window.reset();
    }
}

TEST_F(SectionsTest, BuiltInRowOpensItsTab)
{
    SectionsScreen* screen = open(reply({}));
    // The built-in rows start with time, growth, health, so index 2 is health.
    shown<NavRow>(screen, QStringLiteral("builtIn")).at(2)->click();
    EXPECT_EQ(opened, QList<int> { Tabs::health });
}

TEST_F(SectionsTest, CatalogOffersOnlyKnownTemplatesAndInstalls)
{
    server.on("POST", "/api/sections/install").reply(Reply::json(QJsonObject { { "ok", true } }));
    // Two answers in turn: the first for the opening load, the second for the reload after the
    // install, in which "project" has become a section.
    server.on("GET", "/api/sections")
        .reply(Reply::json(reply({ section("defense") }, { "garden", "defense", "project" })))
        .reply(Reply::json(reply({ section("defense"), section("project") }, { "garden", "defense", "project" })));
    SectionsScreen* screen = showScreen();
    // The counter belongs to a singleton and may have been raised by earlier tests, so its value
    // is kept and the check below asks for one more.
    const int changes = Api::instance().sectionsChanged();

    // An unknown id shows the button but gets no row; an installed one is not offered.
    EXPECT_EQ(screen->offeredTemplates(), (QStringList { "garden", "project" }));
    ASSERT_TRUE(templatesButton(screen)->isVisibleTo(screen));
    templatesButton(screen)->click();
    // The screen is the first page on the navigator and the catalog the second.
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 2; }));
    QWidget* catalog = navigator->top();
    EXPECT_EQ(catalog->objectName(), "sectionsCatalog");
    EXPECT_EQ(rowLabels(catalog, "template"), QStringList { t()->sectionsProject() });

    // Cancelling the preview keeps the catalog open and sends nothing.
    shown<NavRow>(catalog, "template").at(0)->click();
    ConfirmDialog* preview = dialog();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->titleText()->text(), t()->sectionsProject());
    EXPECT_TRUE(textsIn(preview).contains(t()->planCalendarTitle()));
    preview->cancelButton()->click();
    // The cancelled dialog has to be gone before the row is tapped again, or dialog() could return
    // the old one.
    ASSERT_TRUE(waitUntil([&] { return !window->findChild<ConfirmDialog*>(); }));
    EXPECT_EQ(navigator->count(), 2);

    shown<NavRow>(catalog, "template").at(0)->click();
    preview = dialog();
    ASSERT_TRUE(preview);
    preview->confirmButton()->click();
    // The opening load and the reload make two list requests. Waiting for the busy state to end as
    // well makes sure the second answer has been taken in.
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/sections").size() == 2 && !screen->isBusy(); }));
    // A successful install closes the catalog, unlike the cancelled preview above.
    EXPECT_EQ(navigator->count(), 1);
    const QJsonObject sent = server.requests("/api/sections/install").at(0).json();
    // The title sent is the template's name in the current language, the same text the row and the
    // preview show.
    EXPECT_EQ(sent, (QJsonObject { { "template", "project" }, { "title", t()->sectionsProject() } }));
    EXPECT_EQ(Api::instance().sectionsChanged(), changes + 1);
    // With "defense" and "project" now among the sections, "garden" is what remains of the three
    // templates.
    EXPECT_EQ(screen->offeredTemplates(), QStringList { "garden" });
}

TEST_F(SectionsTest, ConflictReloadsBeforeItsToast)
{
    server.on("POST", "/api/sections/visibility").reply(Reply::json(QJsonObject { { "error", "conflict" } }, 409));
    // The second GET is held, which stops the screen between the conflict and the fresh list; that
    // is the moment at which no toast may be up yet.
    server.on("GET", "/api/sections").reply(Reply::json(reply({ section("a", false, 3) }))).reply(Reply::hold());
    SectionsScreen* screen = showScreen();
    trailing(screen, "a")->click();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    // The body carries the revision from the loaded list, 3, and the opposite of the current
    // hidden state.
    EXPECT_EQ(server.requests("/api/sections/visibility").at(0).json(),
        (QJsonObject { { "id", "a" }, { "revision", 3 }, { "hidden", true } }));
    EXPECT_TRUE(screen->isBusy());
    EXPECT_EQ(toastText(), QString());

    // The fresh list has the section hidden at revision 4, so a hidden row on screen can only come
    // from this reload.
    server.release(Reply::json(reply({ section("a", true, 4) })));
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), t()->notSavedError(t()->serverError(409)));
    // The server's state was already on screen when the message came.
    ASSERT_TRUE(row(screen, "a"));
    EXPECT_TRUE(row(screen, "a")->property("hiddenSection").toBool());
    EXPECT_FALSE(screen->isBusy());
}

TEST_F(SectionsTest, FailedChangeWithoutConflictDoesNotReload)
{
    server.on("POST", "/api/sections/visibility").reply(Reply::json(QJsonObject {}, 500));
    // Section "b" has the text "x" as its revision and "a" a proper number, so one screen covers a
    // failure before the request and one after it.
    SectionsScreen* screen = open(reply({ section("a"), section("b", false, QJsonValue("x")) }));

    // A revision that is not a number fails before any request, and is no conflict: nothing reloads.
    const qsizetype loads = server.requests("/api/sections").size();
    trailing(screen, "b")->click();
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(server.requests("/api/sections/visibility").size(), 0);
    // The failure is worded as a 502 although no request went out, so the number in this toast
    // doesn't come from the server.
    EXPECT_EQ(toastText(), t()->notSavedError(t()->serverError(502)));
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(server.requests("/api/sections").size(), loads);
    // The first toast is cleared away, since the next wait just looks for a toast text that isn't
    // empty and would accept the old one.
    currentToast(window.get())->dismiss();
    ASSERT_TRUE(waitUntil([&] { return toastText().isEmpty(); }));

    // This change does reach the server and gets a 500. The load count is still the one taken at
    // the start: a failure other than a conflict keeps the list as it is.
    trailing(screen, "a")->click();
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), t()->notSavedError(t()->serverError(500)));
    EXPECT_EQ(server.requests("/api/sections").size(), loads);
}

TEST_F(SectionsTest, OneChangeAtATime)
{
    server.on("POST", "/api/sections/visibility").reply(Reply::hold());
    SectionsScreen* screen = open(reply({ section("a"), section("b") }));
    // Both buttons are taken before the change starts, so that hideB can stand for a tap on a
    // button from the earlier drawing.
    QPushButton* hideA = trailing(screen, "a");
    QPushButton* hideB = trailing(screen, "b");
    hideA->click();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    EXPECT_FALSE(trailing(screen, "b")->isEnabled());
    EXPECT_FALSE(templatesButton(screen)->isEnabled());
    // A tap that reaches the old button anyway changes nothing.
    hideB->click();
    // Goes past the buttons straight to the method that runs changes: while one is under way it
    // returns without running the body it was given, so the server still has a single request.
    await(screen->_change([]() -> QCoro::Task<void> { co_await Api::instance().setSectionHidden("b", 1, true); }));
    EXPECT_EQ(server.requests("/api/sections/visibility").size(), 1);
    server.release(Reply::json(QJsonObject {}));
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
}

TEST_F(SectionsTest, HiddenSectionOpensNothingUntilRestored)
{
    server.on("POST", "/api/sections/visibility").reply(Reply::json(QJsonObject { { "ok", true } }));
    server.on("GET", "/api/sections")
        .reply(Reply::json(reply({ section("a", true, 2) })))
        .reply(Reply::json(reply({ section("a", false, 3) })));
    SectionsScreen* screen = showScreen();
    row(screen, "a")->click();
    // One round of events gives a page that was wrongly opened the chance to appear before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->count(), 1);

    EXPECT_EQ(trailing(screen, "a")->text(), t()->sectionsRestore());
    trailing(screen, "a")->click();
    // The row is fetched afresh on each try, and the null check comes first, because the reload
    // may have taken the old row away before the new one is there.
    ASSERT_TRUE(waitUntil([&] { return row(screen, "a") && !row(screen, "a")->property("hiddenSection").toBool(); }));
    // Restoring sends the revision of the hidden section as loaded, 2; the 3 belongs to the answer
    // that follows.
    EXPECT_EQ(server.requests("/api/sections/visibility").at(0).json(),
        (QJsonObject { { "id", "a" }, { "revision", 2 }, { "hidden", false } }));
    EXPECT_FALSE(textsIn(screen).contains(t()->workspaceHiddenSections()));

    row(screen, "a")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 2; }));
    EXPECT_EQ(navigator->top()->objectName(), "sectionPage");
    EXPECT_EQ(navigator->top()->property("sectionId").toString(), "a");
}

TEST_F(SectionsTest, SectionPageHandsItsIdsOn)
{
    // No "hidden", "note_id" or "list_id": the section counts as visible, so its row opens, and
    // the missing ids have to travel on as empty strings.
    const QJsonObject noList { { "id", "s1" }, { "title", "Garden" }, { "revision", 1 } };
    SectionsScreen* screen = open(reply({ noList }));
    row(screen, "s1")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 2; }));
    QWidget* page = navigator->top();
    EXPECT_EQ(qobject_cast<SubPage*>(page)->header()->titleText()->text(), "Garden");
    // Each lookup takes one kind of row and the results are joined, so this proves that there is
    // exactly one of each, not how they are ordered on the page.
    EXPECT_EQ(
        rowLabels(page, "sectionNote") + rowLabels(page, "sectionTasksRow") + rowLabels(page, "sectionCalendarRow"),
        (QStringList { t()->sectionsText(), t()->sectionsTasks(), t()->planCalendarTitle() }));

    page->findChild<NavRow*>("sectionTasksRow")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 3; }));
    EXPECT_EQ(navigator->top()->objectName(), "sectionTasks");
    // The property has to be set and hold an empty string; a property that was never set gives an
    // invalid QVariant, which is not equal to this one.
    EXPECT_EQ(navigator->top()->property("listId"), QVariant(QString()));
    navigator->pop();
    // The popped page is given time to go, so the next wait for three pages counts the calendar
    // and not what is left of the tasks page.
    settle();

    page->findChild<NavRow*>("sectionCalendarRow")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 3; }));
    EXPECT_EQ(navigator->top()->property("sectionId").toString(), "s1");
    EXPECT_EQ(navigator->top()->property("listId"), QVariant(QString()));
    navigator->pop();
    settle();

    // The note of a section without "note_id" is asked for with an empty id.
    server.on("GET", "/api/notes").reply(Reply::json(QJsonObject { { "error", "not_found" } }, 404));
    page->findChild<NavRow*>("sectionNote")->click();
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/notes").size() == 1; }));
    EXPECT_EQ(server.requests("/api/notes").at(0).query, "id=");
    ASSERT_TRUE(waitUntil([&] { return !shown<ErrorBox>(navigator->top(), {}).isEmpty(); }));
}

TEST_F(SectionsTest, OpeningCompletesWhenThePageCloses)
{
    SectionsScreen* screen = open(reply({}));
    bool done = false;
    // The context and the flag are parameters and not captures, as a coroutine keeps its
    // parameters in its own frame while captures stay in the lambda object. The flag is a
    // reference, so done has to outlive the task.
    auto run = [](QWidget* context, bool& flag) -> QCoro::Task<void> {
        co_await openWorkspaceSection(context, section("z"));
        flag = true;
    };
    auto task = run(screen, done);
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 2; }));
    // The page is on the navigator by now, so the coroutine is waiting for it to close and not
    // just for it to open.
    EXPECT_FALSE(done);
    navigator->pop();
    settle();
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(SectionsTest, ErrorShowsAboveTheLastListsAndRetries)
{
    // Three answers in turn: the opening load, the failing one called by hand, and the one the
    // retry button gets.
    server.on("GET", "/api/sections")
        .reply(Reply::json(reply({ section("a") })))
        .reply(Reply::json(QJsonObject {}, 500))
        .reply(Reply::json(reply({ section("a"), section("b") })));
    SectionsScreen* screen = showScreen();
    await(screen->_load());
    settle();
    ASSERT_EQ(shown<ErrorBox>(screen, {}).size(), 1);
    // The failed load puts up its error box and leaves the rows of the last good reply in place.
    EXPECT_EQ(rowLabels(screen, "section"), QStringList { "Title a" });

    shown<ErrorBox>(screen, {}).at(0)->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return rowLabels(screen, "section").size() == 2; }));
    EXPECT_TRUE(shown<ErrorBox>(screen, {}).isEmpty());
}

TEST_F(SectionsTest, LateReplyAfterTheScreenWentIsDropped)
{
    server.on("GET", "/api/sections").reply(Reply::hold());
    mount(new SectionsScreen({}));
    // The request must have reached the server before the window goes, otherwise there would be no
    // reply to come late.
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    window.reset();
    server.release(Reply::json(reply({ section("a") })));
    EXPECT_EQ(server.held(), 0);
    // Long enough for the late reply to come back and be dropped.
    waitUntil([] { return false; }, 200);
}

} // namespace
