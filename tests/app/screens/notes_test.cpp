// The notes screen and the workspace note against the fixture server: reviews and their headings, the
// topics, reloads on section changes, and the editor's save with its revision and conflicts.
#include "screens/notes.h"
#include "screens/workspace_note.h"
#include "theme.h"

#include "app/screens/workspace_fixture.h"
#include "ui/markdown.h"
#include "ui/markdown_column.h"
#include "ui/states.h"
#include "ui/text_selection.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <memory>

using namespace testsupport;

namespace {

// Selectable text: a right click offers Copy, enabled once something is selected, and Select All.
void expectSelectableAndCopied(ChatMarkdown* text, const QString& plain)
{
    // A fatal assertion ends only this helper, not the test that called it, so the caller runs on
    // after a failure here.
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->selection());
    // The caller owns the menu that contextMenu() returns. Nothing is selected yet, so Copy must
    // start out disabled.
    std::unique_ptr<QMenu> menu(text->contextMenu());
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->findChild<QAction*>("copy")->isEnabled());
    menu->findChild<QAction*>("selectAll")->trigger();
    // Select All has run, so a second menu is asked for and its Copy must now be enabled. The
    // reset also deletes the first menu, so no action found in it may be used past this point.
    menu.reset(text->contextMenu());
    ASSERT_TRUE(menu->findChild<QAction*>("copy")->isEnabled());
    menu->findChild<QAction*>("copy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), plain);
}

// Wraps a list the way the list endpoints answer: listOf("notes", {}) gives an object whose
// "notes" is an empty array.
QJsonObject listOf(const char* key, QJsonArray items)
{
    return { { key, items } };
}

QJsonObject review(const QString& id, const QString& text)
{
    return { { "id", id }, { "text", text } };
}

// Adds the three list endpoints to the workspace fixture. A test calls serve() first and
// showScreen() second, because mounting the screen already starts its first load.
class NotesTest : public WorkspaceTest {
protected:
    // Leaving out sections serves an empty list, while std::nullopt makes that one endpoint answer
    // 500. The two cases differ only in the reply, so a test can fail the sections without
    // touching reviews or notes.
    void serve(QJsonArray reviews, QJsonArray notes, std::optional<QJsonArray> sections = QJsonArray {})
    {
        server.on("GET", "/api/reviews").reply(Reply::json(listOf("reviews", reviews)));
        server.on("GET", "/api/notes").reply(Reply::json(listOf("notes", notes)));
        if (sections)
            server.on("GET", "/api/sections").reply(Reply::json(listOf("sections", *sections)));
        else
            server.on("GET", "/api/sections").reply(Reply::json(QJsonObject {}, 500));
    }
    // Returns once the first load has delivered its reviews and the layout has settled. The check
    // is an EXPECT because a fatal assertion cannot be used in a function that returns a value;
    // after a timeout the test goes on with an unloaded screen. The pointer is good only as long
    // as the window, which takes the screen down with it.
    NotesScreen* showScreen()
    {
        auto* screen = mount(new NotesScreen);
        EXPECT_TRUE(waitUntil([screen] { return screen->reviews().has_value(); }));
        settle();
        return screen;
    }
};

// One input text with the title and body expected from it. A title of "r1" in the table means that
// no heading was taken and the review's id stands in.
struct ReviewCase {
    const char* name;
    QString text;
    QString title;
    QString body;
};

// Only a "# " at the very first character makes a title. Then the heading line is cut off and both
// parts are trimmed: "#   Spaced out   \n  Body" gives "Spaced out" and "Body". Otherwise the id
// becomes the title and the text stays whole, even its leading line break, as in "\n# Week
// 12\nBody".
TEST(ReviewView, FirstLevelHeadingAtTheStartIsTheTitle)
{
    const ReviewCase cases[] = {
        { "heading, blank line, paragraph", "# Week 12\n\nGood week.\nMore.", "Week 12", "Good week.\nMore." },
        { "heading with trailing spaces", "#   Spaced out   \n  Body", "Spaced out", "Body" },
        { "second-level heading", "## Week 12\n\nBody", "r1", "## Week 12\n\nBody" },
        { "blank line before the heading", "\n# Week 12\nBody", "r1", "\n# Week 12\nBody" },
        { "no space after the mark", "#Week\nBody", "r1", "#Week\nBody" },
        { "only a heading", "# Just a title", "Just a title", "" },
        { "plain text", "Body only", "r1", "Body only" },
    };
    for (const ReviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReviewView view = reviewView("r1", c.text);
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.body, c.body);
    }
}

TEST_F(NotesTest, ReviewsAndNotesListed)
{
    // r3 holds nothing but white space and n2 has no title, the two odd entries whose rows are
    // checked below.
    serve({ review("r1", "# Title\n\nBody"), review("r2", "## Sub\n\nText"), review("r3", "  \n "),
              review("r4", "# Only heading") },
        { QJsonObject { { "id", "n1" }, { "title", "Plan" } }, QJsonObject { { "id", "n2" } } });
    NotesScreen* screen = showScreen();
    // A note without a title keeps its row, with an empty label.
    EXPECT_EQ(rowLabels(screen, "note"), (QStringList { "Plan", "" }));
    // Four reviews give three rows, since the blank r3 is left out. r2 has only a second-level
    // heading and so goes by its id.
    EXPECT_EQ(rowLabels(screen, "review"), (QStringList { "Title", "r2", "Only heading" }));
    EXPECT_TRUE(textsIn(screen).contains(t()->workspaceReviews()));
    EXPECT_FALSE(textsIn(screen).contains(t()->workspaceNotesEmpty()));

    // The row counts the review rows on screen, not the served list: with r3 left out, row 2 is
    // r4.
    struct Opened {
        int row;
        QString title;
        QString body;
    };
    for (const Opened& o :
        { Opened { 0, "Title", "Body" }, Opened { 1, "r2", "## Sub\n\nText" }, Opened { 2, "Only heading", "" } }) {
        SCOPED_TRACE(o.title.toStdString());
        shown<NavRow>(screen, "review").at(o.row)->click();
        // Two pages mean the list and the one just opened. The pop at the end of each turn brings
        // the count back to one; without it this wait could not tell the next page from the last.
        ASSERT_TRUE(waitUntil([&] { return navigator->count() == 2; }));
        auto* page = qobject_cast<SubPage*>(navigator->top());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->header()->titleText()->text(), o.title);
        // The column's text() is the Markdown source, so the "##" of the second review is still in
        // it.
        EXPECT_EQ(page->findChild<MarkdownColumn*>("reviewBody")->text(), o.body);
        // Only this body is used for copying: it has no marks, so the source and the copied text
        // are both "Body", and the third review has no body to select.
        if (o.row == 0)
            expectSelectableAndCopied(
                page->findChild<MarkdownColumn*>("reviewBody")->findChild<ChatMarkdown*>(), "Body");
        navigator->pop();
        settle();
    }
}

TEST_F(NotesTest, ThousandsOfNotesShowTheFirstAtOnceAndTheScreenCanBeLeftWhileTheyFill)
{
    QJsonArray notes;
    for (int i = 0; i < 5000; ++i)
        notes.append(
            QJsonObject { { "id", QStringLiteral("n%1").arg(i) }, { "title", QStringLiteral("Note %1").arg(i) } });
    serve({ review("r1", "# Title\n\nBody") }, notes);
    NotesScreen* screen = showScreen();
    const QStringList first = rowLabels(screen, "note");
    // The list must be partly filled when showScreen() returns: at least ten rows, yet fewer than
    // 5000. Loading that waited for all rows would fail the second check.
    ASSERT_GE(first.size(), 10);
    EXPECT_LT(first.size(), 5000);
    // The rows that are there form an unbroken run from the start, so row 0 is "Note 0" and
    // filling goes in list order.
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(first.at(i), QStringLiteral("Note %1").arg(i));
    // The reviews below the notes are there at once too.
    EXPECT_EQ(rowLabels(screen, "review"), QStringList { "Title" });

    // Left while the rows fill: the page and every pending slice go with it.
    QPointer<NotesScreen> gone(screen);
    // Destroys the screen too, so the raw pointer dangles from here on and only the QPointer may
    // be asked.
    window.reset();
    settle();
    EXPECT_TRUE(gone.isNull());
    // Gives any slice still queued the chance to run. There is nothing to compare: a slice that
    // outlived its screen would touch freed memory here.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

TEST_F(NotesTest, EmptyTextsOfBothViews)
{
    // Reviews and notes load as empty lists, while the sections request fails with 500.
    serve({}, {}, std::nullopt);
    NotesScreen* screen = showScreen();
    EXPECT_TRUE(textsIn(screen).contains(t()->workspaceNotesEmpty()));
    EXPECT_FALSE(textsIn(screen).contains(t()->workspaceReviews()));
    // A failed sections request alone is no error: the topics are simply empty.
    screen->findChild<QPushButton*>("topics")->click();
    // The switch is set within the click itself; the new view's texts need the settle() below
    // before they can be read.
    EXPECT_TRUE(screen->topicsShown());
    settle();
    EXPECT_TRUE(textsIn(screen).contains(t()->workspaceTopicsEmpty()));
    EXPECT_TRUE(shown<ErrorBox>(screen, {}).isEmpty());
}

TEST_F(NotesTest, TheChosenViewIsTintedTheOtherIsNot)
{
    // Fixes the theme before the screen is built, so both samples are taken in the same colours
    // whatever an earlier test applied.
    applyTheme(buildTheme(AppTokens::light));
    serve({}, {});
    NotesScreen* screen = showScreen();
    auto* all = screen->findChild<QPushButton*>("allNotes");
    auto* topics = screen->findChild<QPushButton*>("topics");
    // Sampled inside each segment, clear of its label and outline.
    const auto fill = [](QPushButton* button) { return button->grab().toImage().pixelColor(3, button->height() / 2); };
    // The reference colour comes from the side not chosen. After the click the other side must
    // match it exactly, which shows that the tint moved and did not just spread.
    const QColor unchosen = fill(topics);
    EXPECT_NE(fill(all), unchosen) << "the chosen side stands out";
    topics->click();
    settle();
    EXPECT_EQ(fill(all), unchosen);
    EXPECT_NE(fill(topics), unchosen);
    // The picture is an extra for a person to look at; no check depends on it.
    if (const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR"); !dir.isEmpty())
        screen->grab().save(dir + "/notes-switch.png");
}

TEST_F(NotesTest, TopicsAreTheVisibleSections)
{
    // "Old" is marked hidden, so of the two sections only "Garden" may become a topic row.
    serve({ review("r1", "# A\nB") }, {},
        QJsonArray { QJsonObject { { "id", "s1" }, { "title", "Garden" } },
            QJsonObject { { "id", "s2" }, { "title", "Old" }, { "hidden", true } } });
    NotesScreen* screen = showScreen();
    screen->showTopics(true);
    settle();
    EXPECT_EQ(rowLabels(screen, "topic"), QStringList { "Garden" });
    // Counted after the first load, so any later growth comes from opening or closing the section.
    const qsizetype loads = server.requests("/api/reviews").size();
    shown<NavRow>(screen, "topic").at(0)->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 2; }));
    // Read as a property by name, so the test needs no knowledge of the page's class.
    EXPECT_EQ(navigator->top()->property("sectionId").toString(), "s1");
    navigator->pop();
    settle();
    // Closing a section's page reloads nothing.
    waitUntil([] { return false; }, 100);
    // The condition above never holds, so that wait runs its full time and a late reload would
    // have been counted by now.
    EXPECT_EQ(server.requests("/api/reviews").size(), loads);
}

TEST_F(NotesTest, FailedLoadShowsErrorAboveTheLastLists)
{
    serve({}, { QJsonObject { { "id", "n1" }, { "title", "Plan" } } });
    NotesScreen* screen = showScreen();
    // Replaces the good answer for the next load only; the reviews and sections still succeed. One
    // failed notes request is enough for the error, unlike a failed sections request.
    server.on("GET", "/api/notes").reply(Reply::json(QJsonObject {}, 503));
    await(screen->_load());
    settle();
    EXPECT_EQ(shown<ErrorBox>(screen, {}).size(), 1);
    // The row from the first load must survive the failed one.
    EXPECT_EQ(rowLabels(screen, "note"), QStringList { "Plan" });
}

TEST_F(NotesTest, SectionChangesElsewhereReload)
{
    serve({}, {});
    NotesScreen* screen = showScreen();
    server.on("POST", "/api/sections/visibility").reply(Reply::json(QJsonObject { { "ok", true } }));
    // The new answer has to be in place before the change is made, because the reload follows from
    // that change.
    server.on("GET", "/api/sections")
        .reply(Reply::json(listOf("sections", { QJsonObject { { "id", "s1" }, { "title", "New" } } })));
    await(Api::instance().setSectionHidden("s0", 1, true));
    ASSERT_TRUE(waitUntil([&] { return screen->topics().size() == 1; }));
    // One load from mounting and one from the change: a single change must not reload twice.
    EXPECT_EQ(screen->loadCounter(), 2);

    // Gone: it follows no more.
    window.reset();
    settle();
    const qsizetype loads = server.requests("/api/reviews").size();
    // Announces a change through the Api instance, which outlives the screen. A connection left
    // behind would show up as one more reviews request.
    Api::instance().bumpSectionsChanged();
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.requests("/api/reviews").size(), loads);
}

TEST_F(NotesTest, OnlyTheNewestLoadLands)
{
    server.on("GET", "/api/reviews").reply(Reply::json(listOf("reviews", {})));
    server.on("GET", "/api/sections").reply(Reply::json(listOf("sections", {})));
    // Replies are used in order: the first notes request is held open, the second gets "New". The
    // screen is mounted directly below because showScreen() would wait for a load that has to stay
    // open here.
    server.on("GET", "/api/notes")
        .reply(Reply::hold())
        .reply(Reply::json(listOf("notes", { QJsonObject { { "id", "new" }, { "title", "New" } } })));
    auto* screen = mount(new NotesScreen);
    // The first load must have taken the held reply before the second starts, or the two loads
    // could swap their answers.
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    await(screen->_load());
    EXPECT_EQ(screen->notes().at(0).value("id").toString(), "new");
    // The older load gets its answer last. Had it been stored, "old" would replace "new" after the
    // wait below.
    server.release(Reply::json(listOf("notes", { QJsonObject { { "id", "old" }, { "title", "Old" } } })));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(screen->notes().at(0).value("id").toString(), "new");
}

// Works on a single note page, always for the id "n1". Most tests mount it directly; the one that
// goes through the list serves its own endpoints.
class NoteEditorTest : public NotesTest {
protected:
    // Serves the note and returns its page once loaded. Its revision is the one a later save must
    // send back.
    WorkspaceNote* openNote(const QJsonObject& note)
    {
        server.on("GET", "/api/notes?id=n1").reply(Reply::json(note));
        auto* page = mount(new WorkspaceNote("n1"));
        EXPECT_TRUE(waitUntil([page] { return page->note().has_value(); }));
        return page;
    }
    // The editor's widgets exist only while editing, so this returns null before _edit() and after
    // Cancel. A test must enter edit mode before it uses the result; the same goes for the other
    // editor lookups.
    static QLineEdit* titleField(WorkspaceNote* page) { return page->findChild<QLineEdit*>("noteTitle"); }
    static QPlainTextEdit* markdownField(WorkspaceNote* page)
    {
        return page->findChild<QPlainTextEdit*>("noteMarkdown");
    }
    static QPushButton* saveButton(WorkspaceNote* page) { return page->findChild<QPushButton*>("saveNote"); }
};

TEST_F(NoteEditorTest, ShowsTheNoteAndItsEmptyText)
{
    WorkspaceNote* page = openNote({ { "title", "Plan" }, { "markdown", "" }, { "revision", 4 } });
    EXPECT_EQ(page->header()->titleText()->text(), "Plan");
    EXPECT_TRUE(textsIn(page).contains(t()->sectionsNoteEmpty()));
    // isVisibleTo() asks about the button relative to the page, so the answer does not hang on the
    // window being on screen.
    EXPECT_TRUE(page->findChild<QToolButton*>("editNote")->isVisibleTo(page));
}

TEST_F(NoteEditorTest, SavesTheTitleAsTypedWithTheLoadedRevision)
{
    WorkspaceNote* page = openNote({ { "title", "Plan" }, { "markdown", "**bold**" }, { "revision", 4 } });
    page->findChild<QToolButton*>("editNote")->click();
    ASSERT_TRUE(page->isEditing());
    EXPECT_FALSE(page->findChild<QToolButton*>("editNote")->isVisibleTo(page));
    EXPECT_EQ(titleField(page)->text(), "Plan");
    EXPECT_EQ(markdownField(page)->toPlainText(), "**bold**");

    // A title of nothing but spaces counts as empty, although spaces around a real title are kept
    // further down.
    titleField(page)->setText("   ");
    EXPECT_FALSE(saveButton(page)->isEnabled());
    // Calls the save past its disabled button: _save() itself must refuse a blank title, not rely
    // on the button alone.
    await(page->_save());
    EXPECT_TRUE(server.requests("/api/notes/edit").isEmpty());

    server.on("POST", "/api/notes/edit")
        .reply(Reply::json(QJsonObject { { "title", "  Plan B  " }, { "markdown", "Text" }, { "revision", 5 } }));
    titleField(page)->setText("  Plan B  ");
    markdownField(page)->setPlainText("Text");
    ASSERT_TRUE(saveButton(page)->isEnabled());
    saveButton(page)->click();
    ASSERT_TRUE(waitUntil([&] { return !page->isEditing(); }));
    // Compares the whole object, so an extra or missing field fails too. The revision is 4, as
    // loaded, not the 5 that comes back in the reply. Index 0 is this save because the blank one
    // sent nothing.
    EXPECT_EQ(server.requests("/api/notes/edit").at(0).json(),
        (QJsonObject { { "id", "n1" }, { "revision", 4 }, { "title", "  Plan B  " }, { "markdown", "Text" } }));
    EXPECT_EQ(page->header()->titleText()->text(), "  Plan B  ");
    settle();
    EXPECT_EQ(page->findChild<MarkdownColumn*>("noteText")->text(), "Text");
    expectSelectableAndCopied(page->findChild<MarkdownColumn*>("noteText")->findChild<ChatMarkdown*>(), "Text");
}

TEST_F(NoteEditorTest, ConflictKeepsTheEditorAndTheTypedText)
{
    WorkspaceNote* page = openNote({ { "title", "Plan" }, { "markdown", "old" }, { "revision", 4 } });
    server.on("POST", "/api/notes/edit").reply(Reply::json(QJsonObject { { "error", "conflict" } }, 409));
    page->_edit();
    titleField(page)->setText("Mine");
    markdownField(page)->setPlainText("typed text");
    saveButton(page)->click();
    // Both halves are needed: the request can arrive while its reply is still on the way, and
    // isSaving() alone could be false before the save has begun.
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/notes/edit").size() == 1 && !page->isSaving(); }));
    settle();

    EXPECT_TRUE(page->isEditing());
    const QList<StyledText*> errors = shown<StyledText>(page, "saveError");
    ASSERT_EQ(errors.size(), 1);
    // A 409 has a text of its own, unlike the 500 below, which is wrapped in the general "not
    // saved" text.
    EXPECT_EQ(errors.at(0)->text(), t()->listsChanged());
    EXPECT_EQ(errors.at(0)->color(), tokens(page).danger);
    // Above the editor.
    EXPECT_LT(errors.at(0)->mapTo(page, QPoint()).y(), titleField(page)->mapTo(page, QPoint()).y());
    EXPECT_EQ(titleField(page)->text(), "Mine");
    EXPECT_EQ(markdownField(page)->toPlainText(), "typed text");
    EXPECT_TRUE(titleField(page)->isEnabled());

    // Another failure reads "Not saved" with its text; the same revision goes again.
    server.on("POST", "/api/notes/edit").reply(Reply::json(QJsonObject {}, 500));
    saveButton(page)->click();
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/notes/edit").size() == 2 && !page->isSaving(); }));
    settle();
    EXPECT_EQ(shown<StyledText>(page, "saveError").at(0)->text(), t()->notSavedError(t()->serverError(500)));
    // Neither failure may move the revision on; a save that sent another number would no longer be
    // checked against the text the user started from.
    EXPECT_EQ(server.requests("/api/notes/edit").at(1).json().value("revision").toInt(), 4);

    // Cancel drops the typed text and loads the server's version.
    server.on("GET", "/api/notes?id=n1")
        .reply(Reply::json(QJsonObject { { "title", "Theirs" }, { "markdown", "server" }, { "revision", 9 } }));
    page->findChild<QPushButton*>("cancelNote")->click();
    // The header changes only when the fresh load arrives, so the new title is the sign that
    // Cancel has finished.
    ASSERT_TRUE(waitUntil([&] { return page->header()->titleText()->text() == "Theirs"; }));
    EXPECT_FALSE(page->isEditing());
    settle();
    EXPECT_TRUE(shown<StyledText>(page, "saveError").isEmpty());
    EXPECT_EQ(titleField(page), nullptr);
}

TEST_F(NoteEditorTest, TextsFollowALanguageChangeAndTheTypedTextStays)
{
    WorkspaceNote* page = openNote({ { "title", "" }, { "markdown", "" }, { "revision", 4 } });
    page->_edit();
    titleField(page)->setText("Mine");
    const QString before = textLanguage();
    // Always picks a language other than the current one: "de" becomes "es", anything else becomes
    // "de".
    setTextLanguage(before == QLatin1String("de") ? QStringLiteral("es") : QStringLiteral("de"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers at once, and widgets pass a language change on to their children, so
    // the checks below need no wait.
    QCoreApplication::sendEvent(page->window(), &change);

    // The saved title is empty, so the header shows a general text, which must be translated too.
    // The typed "Mine" is not saved and does not appear there.
    EXPECT_EQ(page->header()->titleText()->text(), t()->sectionsText());
    EXPECT_EQ(page->findChild<QToolButton*>("editNote")->toolTip(), t()->taskEdit());
    EXPECT_TRUE(textsIn(page).contains(t()->taskName()));
    EXPECT_EQ(saveButton(page)->text(), t()->actionSave());
    EXPECT_EQ(page->findChild<QPushButton*>("cancelNote")->text(), t()->actionCancel());
    EXPECT_TRUE(page->isEditing());
    EXPECT_EQ(titleField(page)->text(), "Mine");
    // The language is shared by the whole process. The checks above are all EXPECTs, so a failed
    // one cannot return early and leave the wrong language to later tests.
    setTextLanguage(before);
}

TEST_F(NoteEditorTest, NoteOpenedFromTheListReloadsTheListWhenClosed)
{
    // The list and the single note are separate routes, and this test needs both: the row comes
    // from the first, the opened page loads from the second.
    serve({}, { QJsonObject { { "id", "n1" }, { "title", "Plan" } } });
    server.on("GET", "/api/notes?id=n1")
        .reply(Reply::json(QJsonObject { { "title", "Plan" }, { "markdown", "x" }, { "revision", 1 } }));
    NotesScreen* screen = showScreen();
    const int loads = screen->loadCounter();
    shown<NavRow>(screen, "note").at(0)->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 2; }));
    auto* page = qobject_cast<WorkspaceNote*>(navigator->top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->noteId(), "n1");
    navigator->pop();
    settle();
    // Closing a note reloads the list, since its title may have changed, whereas closing a
    // section's page does not.
    EXPECT_TRUE(waitUntil([&] { return screen->loadCounter() == loads + 1; }));
}

TEST_F(NoteEditorTest, PageClosedMidSaveDropsTheReply)
{
    WorkspaceNote* page = openNote({ { "title", "Plan" }, { "markdown", "x" }, { "revision", 1 } });
    server.on("POST", "/api/notes/edit").reply(Reply::hold());
    page->_edit();
    saveButton(page)->click();
    // Only once the server holds the request is the save really under way when the page goes.
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    window.reset();
    server.release(Reply::json(QJsonObject { { "title", "Plan" }, { "revision", 2 } }));
    // Nothing is compared after this. The test passes if the late reply arrives without reaching
    // the destroyed page.
    waitUntil([] { return false; }, 200);
}

} // namespace
