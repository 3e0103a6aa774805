// The draft cards under the main chat: the stack's shape, send and drop with a result, the show-all
// sheet, the editor, the reloads and a card destroyed mid-request.
#include "features/chat/draft_cards.h"
#include "features/chat/view/bubbles.h"

#include "base/async.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "push.h"
#include "theme.h"
#include "ui/desktop_settings.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

// Runs the strip of draft cards against a scripted server and checks both the widgets and the
// requests they send. The fixture serves a list of drafts, and shown() mounts the cards and waits
// for their first read; then a test clicks, types, scrolls or resizes. Actions are posted to the
// path the list is read from, and the reply may bring a new list that replaces the cards. Held
// replies let a test look at the cards, or delete them, while a request is under way. Rebuilt
// widgets go with deferred deletes, so settle() runs before checks on what exists.
QJsonObject draft(const QString& id, const QJsonValue& revision, const QString& text, const QString& file = {})
{
    // The revision is any JSON value, because the cards have to return it untouched whatever its
    // type. The size, one and a half kilobytes, shows on the card as "2 KB".
    QJsonObject d { { "id", id }, { "revision", revision }, { "label", "Anna" }, { "text", text } };
    if (!file.isEmpty()) {
        d.insert("file", file);
        d.insert("file_size", 1536);
    }
    return d;
}

// Language, motion, text scale, toast timing and preferences belong to the whole process, so what
// a test changes has to be set back in TearDown or it leaks into later tests.
class DraftCardsTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        setTextLanguage(QStringLiteral("en"));
        // With motion reduced, a test can read the page and the card positions right after a key
        // press or a drag.
        AppMotion::setReducedOverride(true);
        AppPrefs::instance().resetForTesting();
        Push::instance().resetForTesting();
        Toast::setTimeScale(0.05);
        // One revision each as a number, a string and an object, so that a card which converts
        // them is caught.
        drafts = QJsonArray { draft("d1", 3, "First", "report.pdf"), draft("d2", "r-2", "Second"),
            draft("d3", QJsonObject { { "v", 1 } }, "Third") };
        // Looks at the flag and the list at each read, so a test may replace the drafts before it
        // mounts the cards. Only reads are answered here; a test that acts on a draft sets up its
        // own reply.
        server.on("GET", "/api/drafts").handle([this](const Request&) {
            return readFails ? Reply::json(QJsonObject { { "error", "down" } }, 500)
                             : Reply::json(QJsonObject { { "drafts", drafts } });
        });
        window.resize(800, 700);
        column = new QVBoxLayout(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Answers whatever a test left on hold, one reply per round until none is left, while the
        // cards that wait for it still exist.
        while (server.release(Reply::json(QJsonObject {}))) { }
        // Does nothing when the test has already deleted the cards, because the QPointer is null
        // by then.
        delete cards;
        Toast::setTimeScale(1);
        DesktopSettings::instance().setTextScaleForTest(1);
        AppMotion::setReducedOverride(std::nullopt);
        AppPrefs::instance().resetForTesting();
        Push::instance().resetForTesting();
        setTextLanguage(QStringLiteral("ru"));
        SignedInTest::TearDown();
    }

    DraftCards& shown()
    {
        cards = new DraftCards;
        column->addWidget(cards);
        // Counted after mounting but before events run, so the wait ends with the read of these
        // cards and not with one from an earlier stack in the same test. It also waits for a draft
        // to arrive, so an empty list can't be mounted through here.
        const int reads = int(server.requests("/api/drafts").size());
        EXPECT_TRUE(waitUntil([&] {
            return server.requests("/api/drafts").size() > reads && !cards->drafts().isEmpty();
        })) << "the first read";
        settle();
        return *cards;
    }
    // Shows what was added and deletes what was let go of.
    static void settle()
    {
        // Events go first, since handling them can itself ask for deletions; the second call then
        // carries those out, which plain event processing would leave pending.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QList<QPushButton*> buttons(const QString& name) const { return cards->findChildren<QPushButton*>(name); }
    // Empty when no toast is up. Toasts appear some time after a reply, so callers poll this
    // instead of reading it once.
    QString toastText() const
    {
        Toast* toast = currentToast(const_cast<QWidget*>(&window));
        return toast ? toast->textView()->text() : QString();
    }
    // Counts all requests on the path, posted actions included, so a rise means a new read only
    // while the test sends no action.
    int reads() const { return int(server.requests("/api/drafts").size()); }

    QWidget window;
    QVBoxLayout* column = nullptr;
    // A QPointer because tests delete the cards themselves, some in the middle of a request.
    QPointer<DraftCards> cards;
    QJsonArray drafts;
    bool readFails = false;
};

TEST(DraftSize, KilobytesRoundUpAndMegabytesKeepOneDecimal)
{
    // Below a megabyte a started kilobyte counts in full: 1025 bytes are just over one and read "2
    // KB". From 1048576 bytes on it is megabytes with one decimal, so 1572864 gives 1.5. A value
    // that is no number counts as zero.
    const struct {
        QJsonValue bytes;
        const char* text;
    } cases[] = {
        { 0, "0 KB" },
        { 1, "1 KB" },
        { 1024, "1 KB" },
        { 1025, "2 KB" },
        { 1536, "2 KB" },
        { 1048576, "1.0 MB" },
        { 1572864, "1.5 MB" },
        { 10485760, "10.0 MB" },
        { "x", "0 KB" },
        { QJsonValue::Null, "0 KB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DraftStack::size(c.bytes), c.text) << c.text;
}

TEST_F(DraftCardsTest, TheStackTakesItsShapeFromTheDrafts)
{
    {
        SCOPED_TRACE("none");
        // Mounted by hand, because shown() waits for at least one draft. The first read is over
        // before the check, so the cards are hidden because the list is empty and not because it
        // hasn't come yet.
        drafts = {};
        cards = new DraftCards;
        column->addWidget(cards);
        ASSERT_TRUE(waitUntil([&] { return reads() == 1; }));
        settle();
        EXPECT_FALSE(cards->isVisible());
        delete cards;
    }
    {
        SCOPED_TRACE("one");
        // A single card takes the whole stack and shows no position. Without a file its text may
        // run to three lines.
        drafts = { draft("d2", 1,
            "Only one, and long enough to wrap over several lines of the card, so the "
            "text is cut after three of them with an ellipsis at the end of the third") };
        DraftStack* stack = shown().stack();
        EXPECT_EQ(stack->pageCount(), 1);
        EXPECT_FALSE(stack->findChild<StyledText*>("draftPosition"));
        EXPECT_EQ(stack->cardRect(0), stack->rect());
        EXPECT_EQ(stack->findChild<StyledText*>("draftText")->lineCountFor(200), 3);
        EXPECT_EQ(stack->height(), 168);
        delete cards;
    }
    // The first draft has a file, and its row takes room from the text, which now stops at two
    // lines instead of three.
    drafts = { draft("d1", 3, QString(400, 'a'), "report.pdf"), draft("d2", 1, "Second"), draft("d3", 1, "Third") };
    DraftStack* stack = shown().stack();
    ASSERT_EQ(stack->pageCount(), 3);
    EXPECT_EQ(stack->card(0)->findChild<StyledText*>("draftPosition")->text(), "1 / 3");
    EXPECT_EQ(stack->card(1)->findChild<StyledText*>("draftPosition")->text(), "2 / 3");
    // The next card shows at the right edge.
    EXPECT_LT(stack->cardRect(1).left(), stack->width());
    // The first card takes more than nine tenths of the width. In a stack 700 wide, the second
    // would begin somewhere between 630 and 700.
    EXPECT_GT(stack->cardRect(1).left(), stack->width() * 0.9);
    EXPECT_EQ(stack->card(0)->findChild<StyledText*>("draftText")->lineCountFor(100), 2);
    EXPECT_EQ(stack->card(0)->findChild<StyledText*>("draftFileSize")->text(), "2 KB");
    EXPECT_FALSE(stack->card(1)->findChild<QWidget*>("draftFile"));

    // Arrow keys, the wheel and a drag move the strip a page at a time.
    stack->setFocus();
    // The three inputs follow one another on the same strip: the key goes from page 0 to 1, a
    // sideways notch of the wheel to 2, and dragging the card to the right brings back page 1.
    QTest::keyClick(stack, Qt::Key_Right);
    EXPECT_EQ(stack->page(), 1);
    QWheelEvent wheel(QPointF(10, 10), stack->mapToGlobal(QPointF(10, 10)), {}, QPoint(-120, 0), Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(stack, &wheel);
    EXPECT_EQ(stack->page(), 2);
    QWidget* card = stack->card(2);
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseMove(card, QPoint(300, 20));
    QTest::mouseMove(card, QPoint(400, 20));
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(400, 20));
    EXPECT_EQ(stack->page(), 1);
    // After the drag the strip rests exactly on a page and not where the pointer let go.
    EXPECT_EQ(stack->cardRect(1).left(), 0);

    // Larger desktop text, a taller box, up to a limit.
    for (const auto& [scale, height] : { std::pair { 1.5, 192 }, std::pair { 3.0, 216 } }) {
        // The box is 168 high at normal size. Half as much again adds 24 and gives 192; growing on
        // at that pace would give 264 at three times the size, but the limit holds it at 216.
        DesktopSettings::instance().setTextScaleForTest(scale);
        EXPECT_EQ(DraftStack::boxHeight(), height) << scale;
    }
}

TEST_F(DraftCardsTest, AStackOfThousandsBuildsOnlyTheCardsNearThePageAndSaysTheCount)
{
    drafts = {};
    for (int i = 0; i < 5000; ++i)
        drafts.append(draft(QStringLiteral("d%1").arg(i), 1, QStringLiteral("Draft %1").arg(i)));
    DraftStack* stack = shown().stack();
    ASSERT_EQ(stack->pageCount(), 5000);
    // card() gives null for a page that has no widget, so this lists the pages that are built.
    const auto built = [stack] {
        QList<int> pages;
        for (int i = 0; i < stack->pageCount(); ++i)
            if (stack->card(i))
                pages.append(i);
        return pages;
    };
    // Two neighbours are kept on each side of the page. The first page has them only to its right
    // and the last only to its left, so both ends have three cards.
    EXPECT_EQ(built(), (QList<int> { 0, 1, 2 }));
    EXPECT_EQ(stack->card(0)->findChild<StyledText*>("draftPosition")->text(), "1 / 5000");

    stack->setPage(4999, false);
    // Lets the cards of the old pages be deleted before they are counted.
    settle();
    EXPECT_EQ(built(), (QList<int> { 4997, 4998, 4999 }));
    EXPECT_EQ(stack->card(4999)->findChild<StyledText*>("draftPosition")->text(), "5000 / 5000");
    EXPECT_EQ(stack->cardRect(4999).left(), 0);
    // Looks at the widgets themselves: card() could already give null for an old page while its
    // widgets were still in the stack.
    EXPECT_EQ(stack->findChildren<StyledText*>("draftPosition").size(), 3);
}

TEST_F(DraftCardsTest, ANewLanguageRewordsTheCardsOnTheSamePage)
{
    DraftStack* stack = shown().stack();
    ASSERT_EQ(stack->pageCount(), 3);
    stack->setPage(1, false);
    setTextLanguage(QStringLiteral("de"));
    // Changing the texts is one step and telling the widgets another. Qt passes the event from the
    // window down to its children, so the stack gets it without being addressed.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&window, &change);
    settle();
    const auto de = lookupAppLocalizations(u"de");
    ASSERT_EQ(stack->pageCount(), 3);
    EXPECT_EQ(stack->page(), 1);
    // Fetched after settling, since the cards may have been rebuilt and an earlier pointer might
    // be gone.
    QWidget* card = stack->card(1);
    EXPECT_EQ(card->findChild<StyledText*>("draftTitle")->text(), de->draftCardTitle("Anna"));
    EXPECT_EQ(card->findChild<QPushButton*>("draftDrop")->text(), de->draftDrop());
    EXPECT_EQ(card->findChild<QPushButton*>("draftSend")->text(), de->draftSend());
    // The server's words stay as they came.
    EXPECT_EQ(card->findChild<StyledText*>("draftText")->text(), "Second");
}

TEST_F(DraftCardsTest, CancelAndSendScaleDownInANarrowCardInsteadOfLosingTheirWords)
{
    setTextLanguage(QStringLiteral("ru"));
    DraftStack* stack = shown().stack();
    // The widths go down, so each round starts from buttons already fitted to a wider card and has
    // to shrink them further.
    for (const int width : { 800, 340, 300, 240 }) {
        SCOPED_TRACE(width);
        window.resize(width, 700);
        settle();
        QWidget* card = stack->card(0);
        ASSERT_TRUE(card);
        auto* drop = card->findChild<QPushButton*>("draftDrop");
        auto* send = card->findChild<QPushButton*>("draftSend");
        auto* edit = card->findChild<QWidget*>("draftEdit");
        ASSERT_TRUE(drop && send && edit);
        for (QPushButton* b : { drop, send }) {
            // Wide enough for its words in the font it now has, and inside the card.
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
            const QRect inCard(b->mapTo(card, QPoint(0, 0)), b->size());
            EXPECT_TRUE(card->rect().contains(inCard)) << b->objectName().toStdString();
        }
        // Cancel has to end before Send begins, while the edit control may touch Cancel but not
        // run under it.
        EXPECT_LT(drop->mapTo(card, QPoint(0, 0)).x() + drop->width(), send->mapTo(card, QPoint(0, 0)).x());
        EXPECT_LE(edit->mapTo(card, QPoint(0, 0)).x() + edit->width(), drop->mapTo(card, QPoint(0, 0)).x());
    }
    window.resize(800, 700);
    settle();
    // The smaller font must not stick: back at full width the button carries no style of its own.
    EXPECT_EQ(stack->card(0)->findChild<QPushButton*>("draftSend")->styleSheet(), QString());
}

TEST_F(DraftCardsTest, ASendInFlightHoldsEveryCardAndTheReplyRules)
{
    auto& c = shown();
    struct Case {
        const char* name;
        Reply reply;
        QString toast;
        int left;
    };
    // The cases build on each other in one stack. The first reply leaves one draft of three, the
    // error changes nothing, and a reply without a list leaves none.
    const Case cases[] = {
        { "sent", Reply::json(QJsonObject { { "result", "Sent to Anna." }, { "drafts", QJsonArray { drafts.at(1) } } }),
            "Sent to Anna.", 1 },
        { "refused", Reply::json(QJsonObject { { "error", "boom" } }, 500), t()->serverError(500), 1 },
        { "no list", Reply::json(QJsonObject { { "result", "Done." } }), "Done.", 0 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        server.on("POST", "/api/drafts").reply(Reply::hold());
        QList<QPushButton*> sends = buttons("draftSend");
        ASSERT_FALSE(sends.isEmpty());
        QTest::mouseClick(sends.first(), Qt::LeftButton);
        // Waits until the request has arrived, so that what follows sees the cards between the
        // click and the answer.
        ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
        settle();
        for (const char* name : { "draftSend", "draftDrop" })
            for (QPushButton* b : buttons(name))
                EXPECT_FALSE(b->isEnabled()) << name;
        for (auto* edit : c.findChildren<QWidget*>("draftEdit"))
            EXPECT_FALSE(edit->isEnabled());
        // Showing the full text sends nothing, so it stays available while the actions are
        // blocked.
        for (auto* all : c.findChildren<QWidget*>("draftShowAll"))
            EXPECT_TRUE(all->isEnabled());
        // Read before the release, while the draft that was sent is still first in the list and
        // its revision can be compared.
        const QJsonObject body = server.requests("/api/drafts").last().json();
        EXPECT_EQ(body.value("action"), "send");
        EXPECT_EQ(body.value("revision"), c.drafts().first().value("revision")); // as it came
        server.release(k.reply);
        ASSERT_TRUE(waitUntil([&] { return !c.busy(); }));
        settle();
        EXPECT_EQ(c.drafts().size(), k.left);
        EXPECT_TRUE(waitUntil([&] { return toastText() == k.toast; })) << toastText().toStdString();
        for (QPushButton* b : buttons("draftSend"))
            EXPECT_TRUE(b->isEnabled());
    }
}

TEST_F(DraftCardsTest, EveryRevisionGoesBackAsItCame)
{
    auto& c = shown();
    server.on("POST", "/api/drafts").reply(Reply::json(QJsonObject { { "result", "ok" }, { "drafts", drafts } }));
    // A copy, because each reply replaces the list inside the cards while the loop is still going
    // through it.
    const QList<QJsonObject> list = c.drafts();
    for (const QJsonObject& d : list) {
        await(c.act(d, "drop"));
        const QJsonObject body = server.requests("/api/drafts").last().json();
        // Compares the whole body, so an extra key fails the test just as a changed revision does.
        EXPECT_EQ(
            body, (QJsonObject { { "id", d.value("id") }, { "action", "drop" }, { "revision", d.value("revision") } }));
    }
}

TEST_F(DraftCardsTest, SendingFromTheSheetClosesItFirst)
{
    auto& c = shown();
    QPointer<AppSheet> open;
    std::optional<bool> closedAtRequest;
    server.on("POST", "/api/drafts").handle([&](const Request&) {
        // Noted at the moment the request comes in; looking later couldn't tell which came first.
        // A sheet already deleted counts as closed, and the optional stays empty if no request
        // ever arrives.
        closedAtRequest = !open || open->isFinished();
        return Reply::hold();
    });
    // Runs on its own because it lasts as long as the sheet; awaiting it here would block the
    // clicks that are to close it.
    detach(c.stack()->_showAll(c.drafts().first()), "test");
    AppSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<AppSheet*>()) != nullptr; }));
    EXPECT_EQ(sheet->heightFraction(), 0.8);
    EXPECT_FALSE(sheet->findChild<QWidget*>("draftShowAll"));
    auto* text = sheet->findChild<QPlainTextEdit*>("draftFullText");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isReadOnly());
    // Set before the click, or the handler would take the null pointer for a closed sheet.
    open = sheet;
    auto* send = sheet->findChild<QPushButton*>("draftSend");
    ASSERT_TRUE(send);
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    EXPECT_EQ(closedAtRequest, true);
}

TEST_F(DraftCardsTest, TheSheetShowsTheTextAsWrittenAndAMegabyteWithoutLayingItAllOut)
{
    // Built in a loop until it passes 1024 × 1024 characters, far beyond what the sheet lays out
    // at first.
    QString huge = QStringLiteral("Dear Anna, ");
    while (huge.size() < 1024 * 1024)
        huge += QStringLiteral("here is one more line of the long report.\n");
    const struct {
        const char* name;
        QString text;
        QString reads;
    } cases[] = {
        // An override would make the sheet read "Pay to NOT EVIL now." where the card reads otherwise.
        { "override", QStringLiteral("Pay to \u202ELIVE TON\u202C now."), QStringLiteral("Pay to LIVE TON now.") },
        { "isolate", QStringLiteral("Call \u2067Anna\u2069 back"), QStringLiteral("Call Anna back") },
        { "a megabyte", huge, huge },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drafts = { draft("d1", 1, c.text) };
        auto& opened = shown();
        detach(opened.stack()->_showAll(opened.drafts().first()), "test");
        AppSheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<AppSheet*>()) != nullptr; }));
        auto* text = sheet->findChild<QPlainTextEdit*>("draftFullText");
        ASSERT_TRUE(text);
        // Only the beginning is there at first; the rest is built off the interface thread.
        EXPECT_LE(text->document()->characterCount(), ChatBubble::kShownChars + 100);
        // The property turns true once the rest of the text is in; a megabyte gets up to twenty
        // seconds for that.
        ASSERT_TRUE(waitUntil([&] { return text->property("whole").toBool(); }, 20000));
        // Line breaks are taken out on both sides, so the comparison is about the words and their
        // order and not about how the text was split into blocks.
        const QString plain = text->toPlainText().remove(QChar::LineSeparator).remove(QLatin1Char('\n'));
        EXPECT_EQ(plain, QString(c.reads).remove(QLatin1Char('\n')));
        QPointer<AppSheet> closing(sheet);
        sheet->finish();
        // The sheet has to be deleted and not just finished, or the next round's findChild could
        // return this one and check the wrong text.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !closing;
        }));
        delete cards;
    }
}

TEST_F(DraftCardsTest, TheEditorKeepsWhatWasTypedUntilTheServerTakesIt)
{
    auto& c = shown();
    // The first save is refused and the second taken, so one editor goes through both outcomes.
    server.on("POST", "/api/drafts")
        .reply(Reply::json(QJsonObject { { "error", "draft_changed" } }, 409))
        .reply(Reply::json(QJsonObject {
            { "result", "Draft updated." }, { "drafts", QJsonArray { draft("d1", 4, "Rewritten"), drafts.at(1) } } }));
    detach(c.stack()->_edit(c.drafts().first()), "test");
    DraftEditor* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = window.findChild<DraftEditor*>()) != nullptr; }));
    QPointer<AppSheet> sheet(AppSheet::of(editor));
    ASSERT_TRUE(waitUntil([&] { return editor->field()->hasFocus(); }));
    EXPECT_EQ(editor->field()->objectName(), "draft-edit");
    EXPECT_EQ(editor->fileButton()->text(), t()->draftFileRemove());
    // Only marks the file: the button now offers to keep it and the line is dimmed. Nothing is
    // sent until the save, which carries the choice as drop_file.
    QTest::mouseClick(editor->fileButton(), Qt::LeftButton);
    EXPECT_EQ(editor->fileButton()->text(), t()->draftFileKeep());
    auto* dim = static_cast<QGraphicsOpacityEffect*>(
        editor->fileRow()->findChild<QWidget*>("draftFileLine")->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.4);
    // The two spaces at the end show that the text is neither trimmed in the field nor on its way
    // to the server.
    editor->field()->setPlainText("Rewritten  ");

    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return editor->errorText()->isVisible(); }));
    EXPECT_EQ(editor->errorText()->text(), "draft_changed");
    EXPECT_EQ(editor->field()->toPlainText(), "Rewritten  ");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->discardButton()->isEnabled());
    // A refused save leaves the sheet open, since closing it would lose the text.
    ASSERT_TRUE(sheet && !sheet->isFinished());
    EXPECT_EQ(server.requests("/api/drafts").last().json(),
        (QJsonObject { { "id", "d1" }, { "action", "edit" }, { "revision", 3 }, { "text", "Rewritten  " },
            { "drop_file", true } }));

    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet || sheet->isFinished(); }));
    // The card shows the server's version from the reply, without the spaces that were typed.
    EXPECT_EQ(c.drafts().first().value("text"), "Rewritten");
    EXPECT_TRUE(waitUntil([&] { return toastText() == "Draft updated."; }));
}

TEST_F(DraftCardsTest, RetriesSettingsAndDraftPushesReload)
{
    auto& c = shown();
    struct Case {
        const char* name;
        std::function<void()> poke;
        bool reads;
    };
    const Case cases[] = {
        { "retry", [] { Api::instance().retry(); }, true },
        { "settings",
            [] {
                AppPrefs::instance().setState(QJsonObject { { "current", QJsonObject {} } });
            },
            true },
        { "push tagged draft",
            [] {
                Push::instance().setForeground(QVariantMap { { "data", QVariantMap { { "tag", "draft" } } } });
            },
            true },
        { "push tagged otherwise",
            [] {
                // A push about something else must not cause a read. That can only be shown by
                // waiting a while and seeing none, so this case costs its full 150 ms.
                Push::instance().setForeground(QVariantMap { { "data", QVariantMap { { "tag", "focus" } } } });
            },
            false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Taken just before the trigger, so reads caused by earlier cases don't count for this
        // one.
        const int before = reads();
        k.poke();
        if (k.reads)
            EXPECT_TRUE(waitUntil([&] { return reads() > before; }));
        else
            EXPECT_FALSE(waitUntil([&] { return reads() > before; }, 150));
    }
    readFails = true;
    const int before = reads();
    Api::instance().retry();
    ASSERT_TRUE(waitUntil([&] { return reads() > before; }));
    // The wait above ends when the request arrives; this gives the failed reply time to reach the
    // cards before they are counted.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(c.drafts().size(), 3); // a failed read keeps the cards
}

TEST_F(DraftCardsTest, CardsGoneMidRequestAreLeftAlone)
{
    auto& c = shown();
    server.on("POST", "/api/drafts").reply(Reply::hold());
    detach(c.act(c.drafts().first(), "send"), "test");
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    // Deleted directly while the action waits for its reply, so the code that goes on after the
    // reply must not touch the cards.
    delete cards;
    server.release(Reply::json(QJsonObject { { "result", "Sent." }, { "drafts", QJsonArray {} } }));
    // A condition that is never true makes this a plain pause in which events run, so the late
    // reply is handled within the test.
    waitUntil([] { return false; }, 100);

    server.on("GET", "/api/drafts").reply(Reply::hold());
    // The same for the first read. The cards are not put into the window: the read starts without
    // their being shown, and the reply comes after they are gone.
    cards = new DraftCards;
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    delete cards;
    server.release(Reply::json(QJsonObject { { "drafts", drafts } }));
    waitUntil([] { return false; }, 100);
}

} // namespace
