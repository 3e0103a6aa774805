// A month's story page: the month key in its read, writing in progress, asking the assistant, and the
// editor with a failed save that keeps the text, each save sending the version of the latest read.
#include "features/progress/story_page.h"
#include "features/progress/while_writing.h"

#include "base/async.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "theme.h"
#include "ui/markdown_column.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class StoryPageTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
        WhileWriting::setInterval(60ms);
        AppMotion::setReducedOverride(true);
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WhileWriting::setInterval(20000ms);
        AppMotion::setReducedOverride(std::nullopt);
        Toast::setTimeScale(1);
        setTextLanguage(m_language);
        SignedInTest::TearDown();
    }

    // The page for a month above a first page, loaded with `answer`.
    StoryPageScreen* open(const QString& month, const QJsonObject& answer)
    {
        server.on("GET", "/api/story/month").reply(Reply::json(answer));
        navigator = std::make_unique<PageNavigator>(new QWidget);
        navigator->resize(700, 900);
        navigator->show();
        auto* page = new StoryPageScreen(month);
        navigator->push(page);
        EXPECT_TRUE(waitUntil([page] { return page->answer() || page->error(); }));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page;
    }

    qsizetype reads() const { return server.requests("/api/story/month").size(); }

    QString toastText() const
    {
        Toast* toast = navigator ? currentToast(navigator->window()) : nullptr;
        return toast ? toast->textView()->text() : QString();
    }

    // Types into the ask dialog once it shows, then presses Ask (or Cancel).
    void answerAsk(const QString& text, bool ask = true)
    {
        StoryAskDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (StoryAskDialog* d : navigator->window()->findChildren<StoryAskDialog*>())
                if (!d->isFinished())
                    dialog = d;
            return dialog != nullptr;
        }));
        EXPECT_TRUE(dialog->field()->hasFocus() || !QApplication::activeWindow());
        dialog->field()->setPlainText(text);
        (ask ? dialog->askButton() : dialog->cancelButton())->click();
    }

    // The editor once it is on top; its field's text.
    StoryEditor* editor()
    {
        StoryEditor* found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = qobject_cast<StoryEditor*>(navigator->top())) != nullptr; }));
        return found;
    }

    // A closed page goes on the next turn of the loop, which the tests' waits do not run.
    static void closed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<PageNavigator> navigator;

private:
    QString m_language;
};

TEST_F(StoryPageTest, TheMonthKeyIsEncodedAndCachedUnderItsPath)
{
    const struct {
        QString month;
        QString query;
    } cases[] = {
        { "2025-03", "m=2025-03" },
        { "2025-03&x=1#", "m=2025-03%26x%3D1%23" },
    };
    for (const auto& c : cases) {
        const QString path = StoryPageScreen::path(c.month);
        EXPECT_EQ(path, "/api/story/month?" + c.query);
        const QJsonObject answer { { "text", c.month } };
        StoryPageScreen* page = open(c.month, answer);
        ASSERT_EQ(page->answer(), answer);
        EXPECT_EQ(server.requests().last().query, c.query);
        EXPECT_EQ(server.requests().last().queryValue("m"), c.month) << "one value, nothing more";
        EXPECT_FALSE(server.requests().last().hasQueryItem("x"));
        const std::optional<CacheEntry> cached = await(DiskCache::read(path));
        ASSERT_TRUE(cached) << path.toStdString();
        EXPECT_EQ(cached->data, answer);
    }
}

TEST_F(StoryPageTest, WritingThisMonthDisablesBothAndPolls)
{
    const struct {
        const char* name;
        QJsonObject answer;
        bool writing;
        bool edit;
        bool ask;
    } cases[] = {
        { "this month", { { "text", "Story" }, { "busy", "2026-11" } }, true, false, false },
        { "another month", { { "text", "Story" }, { "busy", "2026-10" } }, false, true, true },
        { "an empty busy", { { "text", "Story" }, { "busy", "" } }, false, true, true },
        { "no text yet", { { "busy", QJsonValue::Null } }, false, false, true },
    };
    for (const auto& c : cases) {
        // A poll armed while the server writes stays armed while the test looks, however slow the machine.
        WhileWriting::setInterval(1h);
        StoryPageScreen* page = open("2026-11", c.answer);
        EXPECT_EQ(page->isWriting(), c.writing) << c.name;
        EXPECT_EQ(bool(page->findChild<QWidget*>("storyWriting")), c.writing) << c.name;
        ASSERT_TRUE(page->editButton() && page->askButton()) << c.name;
        EXPECT_EQ(page->editButton()->isEnabled(), c.edit) << c.name;
        EXPECT_EQ(page->askButton()->isEnabled(), c.ask) << c.name;
        EXPECT_EQ(page->writing()->isArmed(), c.writing) << c.name;
        // Read again with a short poll: while written, it goes on reading by itself.
        WhileWriting::setInterval(60ms);
        const qsizetype before = reads();
        await(page->load());
        if (c.writing) {
            EXPECT_TRUE(waitUntil([&] { return reads() >= before + 2; })) << c.name << ": reads again while written";
        } else {
            QTest::qWait(200);
            EXPECT_EQ(reads(), before + 1) << c.name;
        }
        auto* text = page->findChild<MarkdownColumn*>("storyText");
        EXPECT_EQ(text ? text->text() : QString(), c.answer.value("text").toString()) << c.name;
    }
    // Ending the page ends its poll.
    open("2026-11", { { "busy", "2026-11" } });
    navigator.reset();
    const qsizetype after = reads();
    QTest::qWait(200);
    EXPECT_EQ(reads(), after);
}

TEST_F(StoryPageTest, Asking)
{
    StoryPageScreen* page = open("2026-11", { { "text", "Story" } });
    server.on("POST", "/api/story/write")
        .reply(Reply::json(QJsonObject {}))
        .reply(Reply::json(QJsonObject { { "error", "busy" }, { "message", "Try later" } }, 503));

    // Only blanks: nothing sent, nothing read.
    qsizetype before = reads();
    auto task = page->ask();
    answerAsk("   \n ");
    await(std::move(task));
    EXPECT_TRUE(server.requests("/api/story/write").isEmpty());
    EXPECT_EQ(reads(), before);

    // A request: sent with the month, the promise told, the page read again.
    task = page->ask();
    answerAsk("  add the trip  ");
    await(std::move(task));
    ASSERT_EQ(server.requests("/api/story/write").size(), 1);
    EXPECT_EQ(server.requests("/api/story/write")[0].json(),
        (QJsonObject { { "month", "2026-11" }, { "ask", "add the trip" } }));
    EXPECT_EQ(toastText(), "Dorvo will add it — look in a couple of minutes");
    EXPECT_EQ(reads(), before + 1);

    // A failure is told, and the page is read again all the same.
    task = page->ask();
    answerAsk("more");
    await(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return toastText() == "Not saved: " + t()->serverError(503); }))
        << toastText().toStdString();
    EXPECT_EQ(reads(), before + 2);
}

TEST_F(StoryPageTest, TheEditorFieldIsBorderless)
{
    applyTheme(buildTheme(AppTokens::light));
    StoryPageScreen* page = open("2026-11", { { "text", "Old story" }, { "version", 7 } });
    auto task = page->edit();
    StoryEditor* opened = editor();
    ASSERT_TRUE(opened);
    QPlainTextEdit* field = opened->field();
    field->setFocus();
    field->ensurePolished();
    // The theme's outline and padding of text fields do not reach the page-wide field.
    EXPECT_EQ(field->frameWidth(), 0);
    EXPECT_EQ(field->contentsRect(), field->rect());
    navigator->pop();
    closed();
    await(std::move(task));
    qApp->setStyleSheet(QString());
}

TEST_F(StoryPageTest, AFailedSaveKeepsTheTextAndEachSaveSendsTheLatestVersion)
{
    StoryPageScreen* page = open("2026-11", { { "text", "Old story" }, { "version", 7 } });
    server.on("POST", "/api/story/save").reply(Reply::status(500));

    // Back from the editor sends nothing.
    auto task = page->edit();
    StoryEditor* first = editor();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->field()->toPlainText(), "Old story");
    navigator->pop();
    closed();
    await(std::move(task));
    EXPECT_TRUE(server.requests("/api/story/save").isEmpty());

    // Saved as typed, untrimmed, with the version as text; the failure keeps the text.
    const QString typed = "  New story\n";
    task = page->edit();
    editor()->field()->setPlainText(typed);
    editor()->saveButton()->click();
    closed();
    await(std::move(task));
    ASSERT_EQ(server.requests("/api/story/save").size(), 1);
    EXPECT_EQ(server.requests("/api/story/save")[0].json(),
        (QJsonObject { { "month", "2026-11" }, { "text", typed }, { "version", "7" } }));
    ASSERT_TRUE(page->pendingEdit());
    EXPECT_EQ(page->pendingEdit()->text, typed);
    EXPECT_TRUE(waitUntil([&] { return toastText().startsWith("Not saved: "); }));

    // A refresh brings the assistant's newer version; the kept text goes with it.
    server.on("GET", "/api/story/month")
        .reply(Reply::json(QJsonObject { { "text", "Old story, more" }, { "version", 8 } }));
    await(page->load());
    ASSERT_TRUE(page->pendingEdit()) << "a reload keeps it";
    server.on("POST", "/api/story/save").reply(Reply::json(QJsonObject { { "error", "conflict" } }, 409));
    task = page->edit();
    EXPECT_EQ(editor()->field()->toPlainText(), typed);
    editor()->saveButton()->click();
    closed();
    await(std::move(task));
    ASSERT_EQ(server.requests("/api/story/save").size(), 2);
    EXPECT_EQ(server.requests("/api/story/save")[1].json().value("version"), "8");
    ASSERT_TRUE(page->pendingEdit()) << "refused again, still kept";
    EXPECT_EQ(page->pendingEdit()->text, typed);

    // A save that goes through clears it and shows the answer.
    const QJsonObject saved { { "text", "Mine" }, { "version", 9 } };
    server.on("POST", "/api/story/save").reply(Reply::json(saved));
    task = page->edit();
    editor()->field()->setPlainText("Mine");
    editor()->saveButton()->click();
    closed();
    await(std::move(task));
    EXPECT_FALSE(page->pendingEdit());
    EXPECT_EQ(page->answer(), saved);
    EXPECT_EQ(server.requests("/api/story/save")[2].json().value("version"), "8");

    // A field of blanks saves nothing.
    task = page->edit();
    editor()->field()->setPlainText("  \n ");
    editor()->saveButton()->click();
    closed();
    await(std::move(task));
    EXPECT_EQ(server.requests("/api/story/save").size(), 3);
}

TEST_F(StoryPageTest, ClosedWhileReadingOrSaving)
{
    server.on("GET", "/api/story/month").reply(Reply::hold());
    auto page = std::make_unique<StoryPageScreen>("2026-11");
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    page.reset();
    server.release(Reply::json(QJsonObject { { "busy", "2026-11" } }));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QTest::qWait(150);
    EXPECT_EQ(reads(), 1);

    StoryPageScreen* shownPage = open("2026-11", { { "text", "Story" }, { "version", 1 } });
    server.on("POST", "/api/story/save").reply(Reply::hold());
    detach(shownPage->edit(), "test edit");
    editor()->saveButton()->click();
    closed();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    navigator.reset();
    server.release(Reply::status(500));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QCoreApplication::processEvents();
}

} // namespace
