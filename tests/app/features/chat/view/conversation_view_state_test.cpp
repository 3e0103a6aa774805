// The view on the chat's real state, fed by a scripted server: the to-latest button and its badge
// follow the scroll, and a hidden-messages row goes once hidden messages are shown.
#include "features/chat/view/conversation_view.h"

#include "api.h"
#include "base/app_paths.h"
#include "features/chat/chat_state.h"
#include "features/chat/view/bubbles.h"
#include "features/chat/view/conversation_list.h"
#include "offline.h"
#include "sovel_session.h"
#include "ui/controls.h"
#include "ui/markdown.h"
#include "ui/overlays.h"
#include "ui/rich_text.h"
#include "ui/styled_text.h"

#include "support/memory.h"
#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtWidgets/QPlainTextEdit>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QJsonObject page(int count, bool hidden)
{
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(QJsonObject { { "role", i % 2 ? "assistant" : "user" },
            { "text", QStringLiteral("Message %1 with a little more text to take a line or two. ").repeated(4).arg(i) },
            { "pos", QString::number(100 + i) } });
    return { { "messages", messages }, { "hidden", hidden }, { "pending", false } };
}

class StateView : public SignedInTest {
protected:
    void TearDown() override
    {
        view.reset();
        state.reset();
        SignedInTest::TearDown();
    }
    void open()
    {
        state = std::make_unique<ChatScreenState>();
        view = std::make_unique<ChatConversationView>(ChatConversationView::Args { .model = state.get() });
        view->resize(600, 700);
        view->show();
        await(state->load());
        QCoreApplication::processEvents();
        view->list()->layoutNow();
    }

    std::unique_ptr<ChatScreenState> state;
    std::unique_ptr<ChatConversationView> view;
};

TEST_F(StateView, ToLatestButtonAndBadgeFollowTheScroll)
{
    server.on("GET", "/api/history").reply(Reply::json(page(20, false)));
    open();
    ConversationList* list = view->list();
    ASSERT_EQ(list->count(), 20);
    ASSERT_GT(list->maxOffset(), 600);
    EXPECT_FALSE(view->toLatestButton()->isVisible());

    list->setOffset(450);
    EXPECT_TRUE(state->away());
    EXPECT_TRUE(view->toLatestButton()->isVisible());
    EXPECT_FALSE(view->unreadBadge()->isVisible());
    state->_gotReply();
    EXPECT_TRUE(view->unreadBadge()->isVisible());
    EXPECT_EQ(view->unreadBadge()->text(), QStringLiteral("1"));

    list->setOffset(400);
    EXPECT_FALSE(view->toLatestButton()->isVisible());
    EXPECT_FALSE(view->unreadBadge()->isVisible());
    EXPECT_EQ(state->unread(), 0);
}

TEST_F(StateView, HiddenRowGoesOnceHiddenMessagesAreShown)
{
    server.on("GET", "/api/history").reply(Reply::json(page(4, true))).reply(Reply::json(page(6, false)));
    open();
    ConversationList* list = view->list();
    ASSERT_EQ(list->count(), 5);
    auto* show = list->rowWidget(4)->findChild<KevaPress*>(QStringLiteral("showHidden"));
    ASSERT_NE(show, nullptr);
    show->click();
    ASSERT_TRUE(waitUntil([&] { return state->messages().size() == 6; }));
    list->layoutNow();
    EXPECT_EQ(list->count(), 6);
    EXPECT_TRUE(server.requests(QStringLiteral("/api/history")).last().hasQueryItem(QStringLiteral("all")));
}

// The characters a bubble lays out when it is built: what opening a chat costs the interface thread.
qsizetype laidOutChars(const ChatBubble* bubble)
{
    const QWidget* text = bubble->findChild<QWidget*>(QStringLiteral("bubbleText"));
    if (const auto* markdown = qobject_cast<const ChatMarkdown*>(text))
        return markdown->text().size();
    if (const auto* rich = qobject_cast<const RichTextView*>(text))
        return rich->text().size();
    return -1;
}

TEST_F(StateView, HugeMessagesOpenAsFastAsAnyAndShowWhole)
{
    QString words;
    while (words.size() < 5 * 1024 * 1024)
        words += QStringLiteral("Line %1 of a very long message, with **some** words.\n").arg(words.size());
    const QString token(250 * 1024, QLatin1Char('x'));
    const QJsonObject huge { { "messages",
                                 QJsonArray { QJsonObject { { "role", "user" }, { "text", words }, { "pos", "1" } },
                                     QJsonObject { { "role", "assistant" }, { "text", token }, { "pos", "2" } },
                                     QJsonObject { { "role", "assistant" }, { "text", "short" }, { "pos", "3" } } } },
        { "pending", false } };

    // From the server, and from the disk copy when the server fails.
    for (const bool fromCopy : { false, true }) {
        SCOPED_TRACE(fromCopy ? "disk copy" : "server");
        TearDown();
        SetUp();
        if (fromCopy) {
            await(DiskCache::write(QStringLiteral("/api/history"), huge));
            server.on("GET", "/api/history").reply(Reply::status(500));
        } else {
            server.on("GET", "/api/history").reply(Reply::json(huge));
        }
        open();
        QCoreApplication::processEvents();
        view->list()->layoutNow();
        ASSERT_EQ(state->messages().size(), 3);

        // A huge message costs what a usual long answer does: a bubble lays out its beginning only
        // (and the ellipsis after it).
        const QList<ChatBubble*> bubbles = view->findChildren<ChatBubble*>();
        ASSERT_FALSE(bubbles.isEmpty());
        for (ChatBubble* b : bubbles) {
            EXPECT_EQ(bool(b->showWholeLink()), b->message().content.size() > ChatBubble::kShownChars);
            EXPECT_GT(laidOutChars(b), 0);
            EXPECT_LE(laidOutChars(b), ChatBubble::kShownChars + 1);
        }

        // The whole text: its beginning at once, the rest without holding the interface.
        for (const ChatMessage& m : state->messages()) {
            if (m.content.size() <= ChatBubble::kShownChars)
                continue;
            auto* bubble = new ChatBubble({ .message = m }, view.get());
            ASSERT_TRUE(bubble->showWholeLink());
            EXPECT_LE(laidOutChars(bubble), ChatBubble::kShownChars + 1);
            bubble->showWhole();
            QPlainTextEdit* whole = view->findChild<QPlainTextEdit*>(QStringLiteral("wholeText"));
            ASSERT_TRUE(whole);
            // The interface thread builds only the beginning; the megabytes are built elsewhere and
            // handed over when done, which on a busy machine may already be before the sheet is up.
            EXPECT_GT(whole->document()->characterCount(), 1);
            if (!whole->property("whole").toBool())
                EXPECT_LE(whole->document()->characterCount(), ChatBubble::kShownChars + 1);
            ASSERT_TRUE(waitUntil([&] { return whole->property("whole").toBool(); }, 20000));
            const QString shown = whole->toPlainText().remove(QLatin1Char('\n')).remove(QChar::LineSeparator);
            EXPECT_EQ(shown, QString(m.content).remove(QLatin1Char('\n')));
            AppSheet* sheet = AppSheet::of(whole);
            ASSERT_TRUE(sheet);
            sheet->finish();
            ASSERT_TRUE(waitUntil([&] { return !view->findChild<QPlainTextEdit*>(QStringLiteral("wholeText")); }));
            delete bubble;
        }
    }
}

TEST(BubbleText, ShownPartKeepsTheBeginningWithinTheLimits)
{
    EXPECT_EQ(ChatBubble::shownPart(QStringLiteral("short")), QStringLiteral("short"));
    const QString lines = QStringLiteral("a\n").repeated(1000);
    EXPECT_EQ(ChatBubble::shownPart(lines), QStringLiteral("a\n").repeated(ChatBubble::kShownLines - 1) + "a");
    const QString words = QStringLiteral("word ").repeated(ChatBubble::kShownChars);
    EXPECT_EQ(ChatBubble::shownPart(words).size(), ChatBubble::kShownChars);
    // A cut inside a line ends at the line before.
    const QString lines100 = (QStringLiteral("word ").repeated(20) + QLatin1Char('\n')).repeated(100);
    const QString paragraphs = lines100 + QStringLiteral("word ").repeated(ChatBubble::kShownChars);
    EXPECT_EQ(ChatBubble::shownPart(paragraphs), lines100.chopped(1));
    // A stretch without a space is cut sooner; a pair across the cut stays whole.
    const QString unbroken(ChatBubble::kShownChars, QLatin1Char('w'));
    EXPECT_EQ(ChatBubble::shownPart(unbroken).size(), ChatBubble::kShownRun);
    const QString pairAtCut = QString(ChatBubble::kShownRun - 1, QLatin1Char('w')) + QStringLiteral("\U0001F600tail");
    EXPECT_EQ(ChatBubble::shownPart(pairAtCut).size(), ChatBubble::kShownRun - 1);
    // Lines share a paragraph until it is full; a long line is broken.
    EXPECT_EQ(ChatBubble::inChunks(QStringLiteral("abcdefg\nab"), 3), QStringLiteral("abc\ndef\ng\u2028ab"));
    EXPECT_EQ(ChatBubble::inChunks(QStringLiteral("a\nb\nc\nd\ne"), 3), QStringLiteral("a\u2028b\nc\u2028d\ne"));
    EXPECT_EQ(ChatBubble::inChunks(QStringLiteral("ab\U0001F600c"), 3), QStringLiteral("ab\U0001F600\nc"));
}

} // namespace
