// What helped: the line under each entry, the quote, the edit dialog's limit and its three answers, the
// destructive question, and the writes with their failure.
#include "features/progress/helped.h"

#include "base/async.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

struct English {
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

TEST(Helped, SituationLine)
{
    English english;
    // A date is added only when it can be read, and its time is dropped. "last week" disappears
    // together with its separator. An unknown situation, a number in its place and an empty entry
    // all fall back to "hard moment".
    const struct {
        QJsonObject entry;
        QString line;
    } cases[] = {
        { { { "situation", "plan_broke" }, { "date", "2025-03-05" } }, "plan fell apart · 5 March" },
        { { { "situation", "anxiety" }, { "date", "2025-03-05T10:00:00Z" } }, "anxiety · 5 March" },
        { { { "situation", "tired" } }, "tiredness" },
        { { { "situation", "conflict" } }, "hard talk" },
        { { { "situation", "low" } }, "sadness" },
        { { { "situation", "lonely" }, { "date", "last week" } }, "hard moment" },
        { { { "situation", 3 } }, "hard moment" },
        { {}, "hard moment" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpedScreen::situationLine(c.entry), c.line) << c.line.toStdString();
}

// Opens the helped screen against the test server and finds the dialogs that its act task puts up.
// A test starts the task, presses buttons in those dialogs, then awaits the task before it looks
// at the requests.
class HelpedTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        AppMotion::setReducedOverride(true);
        // The toast time scale is static like the motion override, so TearDown sets it back to 1
        // for the tests that follow.
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        // Screens and dialogs waiting for deletion go before the settings change and before the
        // base class takes down what they may still use.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppMotion::setReducedOverride(std::nullopt);
        Toast::setTimeScale(1);
        SignedInTest::TearDown();
    }

    // Registers the list as the server's answer, then returns a screen that has finished loading
    // and belongs to the caller. The wait also ends on an error, so a failed load is not mistaken
    // for a slow one. EXPECT is used because a gtest ASSERT cannot stand in a function that
    // returns a value.
    std::unique_ptr<HelpedScreen> open(const QJsonArray& items)
    {
        server.on("GET", "/api/helped").reply(Reply::json(QJsonObject { { "items", items } }));
        auto screen = std::make_unique<HelpedScreen>();
        screen->resize(700, 900);
        screen->show();
        EXPECT_TRUE(waitUntil([&] { return screen->entries() || screen->error(); }));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen;
    }

    // Waits for an edit dialog that is still open, since act may show it only after a turn of the
    // event loop. The search starts at the window, so it also finds a dialog that is not a child
    // of the screen. Finished dialogs are skipped because an earlier one can linger until its
    // deletion. After a timeout the result is null.
    HelpedEditDialog* dialog(QWidget* screen)
    {
        HelpedEditDialog* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (HelpedEditDialog* d : screen->window()->findChildren<HelpedEditDialog*>())
                if (!d->isFinished())
                    found = d;
            return found != nullptr;
        }));
        return found;
    }

    // Does for the confirmation what dialog() does for the editor. It can succeed only after the
    // delete button was pressed.
    ConfirmDialog* question(QWidget* screen)
    {
        ConfirmDialog* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (ConfirmDialog* d : screen->window()->findChildren<ConfirmDialog*>())
                if (!d->isFinished())
                    found = d;
            return found != nullptr;
        }));
        return found;
    }

    // Gives an empty string while no toast is up, so it can be polled inside waitUntil.
    QString toastText(QWidget* screen) const
    {
        Toast* toast = currentToast(screen->window());
        return toast ? toast->textView()->text() : QString();
    }

    // A running total for the test, which is why the expected values go 0, 1, 2 and are not
    // counted per step.
    qsizetype writes() const { return server.requests("/api/helped/edit").size(); }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so the screens
    // live wholly in English.
    English english;
};

// Mixes a numeric id with string ids, and a filled quote with an empty and a missing one. The bare
// string at index 2 must be skipped, so the third row on screen is index 3 of this array.
const QJsonArray kEntries {
    QJsonObject { { "id", 1 }, { "text", "Breathing" }, { "situation", "anxiety" }, { "quote", "It worked" } },
    QJsonObject { { "id", "h2" }, { "text", "A walk" }, { "quote", "" } },
    "not an entry",
    QJsonObject { { "id", "h3" }, { "text", "Calling Anna" } },
};

TEST_F(HelpedTest, RowsAndTheirQuotes)
{
    auto screen = open(kEntries);
    QStringList texts;
    QStringList quotes;
    for (KevaPress* row : screen->findChildren<KevaPress*>("helpedRow")) {
        texts.append(row->findChild<StyledText*>("helpedText")->text());
        auto* quote = row->findChild<StyledText*>("helpedQuote");
        // The dash stands for a missing quote view. An empty quote must create no view at all,
        // which an empty text in this list would reveal.
        quotes.append(quote ? quote->text() : QString("-"));
        EXPECT_GE(row->minimumHeight(), 48);
    }
    EXPECT_EQ(texts, (QStringList { "Breathing", "A walk", "Calling Anna" }));
    EXPECT_EQ(quotes, (QStringList { "«It worked»", "-", "-" }));

    auto empty = open({});
    EXPECT_TRUE(empty->findChild<QWidget*>("helpedEmpty"));
}

TEST_F(HelpedTest, EditingAndDeleting)
{
    auto screen = open(kEntries);
    const QJsonArray after { QJsonObject { { "id", "h3" }, { "text", "Only this" } } };
    // The replies are used in order: the first write gets the shortened list, the second a 404. A
    // cancelled step that sent a request anyway would use up the first one.
    server.on("POST", "/api/helped/edit")
        .reply(Reply::json(QJsonObject { { "items", after } }))
        .reply(Reply::json(QJsonObject { { "error", "gone" }, { "message", "Entry is gone" } }, 404));

    // Delete, then cancel the question: nothing goes out.
    auto task = screen->act(kEntries[0].toObject());
    HelpedEditDialog* edit = dialog(screen.get());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->field()->toPlainText(), "Breathing");
    edit->deleteButton()->click();
    ConfirmDialog* ask = question(screen.get());
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->messageText()->text(), "Delete this entry?");
    EXPECT_EQ(ask->confirmButton()->text(), "Delete");
    // Cancelling the question ends the whole act. The await below returns without another click in
    // the edit dialog.
    ask->cancelButton()->click();
    await(std::move(task));
    EXPECT_EQ(writes(), 0);

    // Cancel, and a field of blanks: nothing either.
    task = screen->act(kEntries[1].toObject());
    dialog(screen.get())->cancelButton()->click();
    await(std::move(task));
    task = screen->act(kEntries[1].toObject());
    edit = dialog(screen.get());
    // Three blanks count as no text, so saving closes the dialog without a request.
    edit->field()->setPlainText("   ");
    edit->saveButton()->click();
    await(std::move(task));
    EXPECT_EQ(writes(), 0);

    // An unchanged text is sent as an edit; the answer replaces the list.
    task = screen->act(kEntries[0].toObject());
    dialog(screen.get())->saveButton()->click();
    await(std::move(task));
    ASSERT_EQ(writes(), 1);
    // The entry's id is the number 1, but it is sent as the string "1", in the same form as the
    // other ids.
    EXPECT_EQ(server.requests("/api/helped/edit")[0].json(),
        (QJsonObject { { "id", "1" }, { "action", "edit" }, { "text", "Breathing" } }));
    ASSERT_TRUE(screen->entries());
    // The list shrinks from three entries to the one in the answer, although only a single entry
    // was edited.
    EXPECT_EQ(screen->entries()->size(), 1);

    // A confirmed delete; refused, it is told and the list stays.
    task = screen->act(after[0].toObject());
    // Acts on h3, the one entry left after the previous answer.
    dialog(screen.get())->deleteButton()->click();
    question(screen.get())->confirmButton()->click();
    await(std::move(task));
    ASSERT_EQ(writes(), 2);
    EXPECT_EQ(server.requests("/api/helped/edit")[1].json(), (QJsonObject { { "id", "h3" }, { "action", "delete" } }));
    // The toast's wording comes from the status 404 and not from the message in the answer. It may
    // appear after the task has ended, so it is polled for.
    EXPECT_TRUE(waitUntil([&] { return toastText(screen.get()) == "Not saved: " + t()->serverError(404); }));
    EXPECT_EQ(screen->entries()->size(), 1);
}

TEST_F(HelpedTest, TheFieldStopsAtTwoHundred)
{
    auto screen = open(kEntries);
    auto task = screen->act(kEntries[3].toObject());
    HelpedEditDialog* edit = dialog(screen.get());
    ASSERT_TRUE(edit);
    // "Calling Anna" has 12 characters, the space included.
    EXPECT_EQ(edit->counter()->text(), "12/200");
    // Setting the text from code involves no key presses, so the limit must also cut text that is
    // already in the field: 250 becomes 200.
    edit->field()->setPlainText(QString(250, QChar(u'a')));
    EXPECT_EQ(edit->field()->toPlainText().size(), 200);
    EXPECT_EQ(edit->counter()->text(), "200/200");
    // The cursor goes to the end so that the two keys would lengthen the text to 202 if typing
    // were not limited.
    edit->field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit->field(), "bc");
    EXPECT_EQ(edit->field()->toPlainText().size(), 200);
    // The task waits for the dialog, so without this click the await below could not finish.
    edit->cancelButton()->click();
    await(std::move(task));
}

TEST_F(HelpedTest, ClosedWhileReadingOrWriting)
{
    // The held reply keeps the read open while the screen is destroyed. Waiting for held() to
    // reach 1 proves that the request has arrived, and that reading starts without show().
    server.on("GET", "/api/helped").reply(Reply::hold());
    auto screen = std::make_unique<HelpedScreen>();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    screen.reset();
    server.release(Reply::json(QJsonObject { { "items", kEntries } }));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    // Gives the late answer a chance to be handled. There is nothing to compare here; the test
    // passes if the code after the read does not touch the destroyed screen.
    QCoreApplication::processEvents();

    screen = open(kEntries);
    server.on("POST", "/api/helped/edit").reply(Reply::hold());
    // The act is detached and not awaited because its screen is destroyed while the write is still
    // open.
    detach(screen->act(kEntries[1].toObject()), "test edit");
    dialog(screen.get())->saveButton()->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    screen.reset();
    // This time the late answer is a failure, so the error path has to cope with a missing screen
    // as well.
    server.release(Reply::status(500));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QCoreApplication::processEvents();
}

} // namespace
