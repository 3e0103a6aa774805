// The message views: tile sizes and taps, queued status lines, bubble widths, folded-run labels, the
// typing indicator's dots and selecting a bubble's text.
#include "features/chat/view/bubbles.h"

#include "app/features/chat/view/fake_model.h"
#include "base/app_paths.h"
#include "l10n/l10n.h"
#include "support/await.h"
#include "support/temp_dir.h"
#include "ui/layout.h"
#include "ui/markdown.h"
#include "ui/rich_text.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"

#include <QtCore/QDir>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

// Fills in the record only and writes no file. Used alone it stands for a photo whose copy is
// missing, while storedPhoto() writes the picture first and then returns the same record.
Attachment photo(const QString& id)
{
    return { id, QStringLiteral("photo.png"), QStringLiteral("image"), true };
}

// No test here writes a file under this id, so what is expected of a PDF's tile has to come from
// the record alone.
Attachment pdf()
{
    return { QStringLiteral("ffffffffffffffffffffffffffffffff.pdf"), QStringLiteral("report.pdf"),
        QStringLiteral("file"), true };
}

class Tiles : public ::testing::Test {
protected:
    // Pictures go to a folder of the test's own: a shared one lets another run rewrite a picture
    // while this one decodes it.
    void SetUp() override { setAppSupportDirForTesting(home.path() + QStringLiteral("/support")); }
    // Runs before the fixture's members are destroyed, so the app stops pointing at `home` while
    // that object still exists.
    void TearDown() override { setAppSupportDirForTesting({}); }

    // A picture in the attachments folder under `id`.
    static Attachment storedPhoto(const QString& id)
    {
        const QString dir = testsupport::await(attachmentsDir());
        QImage image(900, 600, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + id, "PNG"));
        return photo(id);
    }
    // Waits up to five seconds for each tile in turn. Call it before reading sizes or pictures,
    // which may still change until a tile has settled. An ASSERT that fails in here leaves only
    // this helper, not the test that called it.
    static void settle(ChatBubble& bubble)
    {
        for (AttachmentTile* tile : bubble.tiles())
            ASSERT_TRUE(waitUntil([tile] { return tile->isSettled(); }, 5000));
    }

    testsupport::TempHome home;
};

// Each case gets a fresh bubble with no text, so the attachments alone decide the sizes.
TEST_F(Tiles, SizeFollowsTheMessagesAttachments)
{
    const Attachment a = storedPhoto(QStringLiteral("0123456789abcdef0123456789abcdef.png"));
    const Attachment b = storedPhoto(QStringLiteral("1123456789abcdef0123456789abcdef.png"));
    const Attachment missing = photo(QStringLiteral("9923456789abcdef0123456789abcdef.png"));
    struct Case {
        const char* name;
        QList<Attachment> att;
        QList<QSize> sizes;
    };
    // A photo alone gets 200 px, and any second attachment brings both tiles down to 88. A missing
    // photo alone takes the wide box that placeholderSize(200) gives, 180 by 64, while a PDF is 88
    // even when it is alone.
    const QList<Case> cases {
        { "one photo", { a }, { QSize(200, 200) } },
        { "two photos", { a, b }, { QSize(88, 88), QSize(88, 88) } },
        { "photo and pdf", { a, pdf() }, { QSize(88, 88), QSize(88, 88) } },
        { "missing photo", { missing }, { QSize(180, 64) } },
        { "one pdf", { pdf() }, { QSize(88, 88) } },
    };
    for (const Case& c : cases) {
        ChatMessage m = msg(QStringLiteral("user"), QString());
        m.att = c.att;
        ChatBubble bubble({ .message = m });
        // No layout holds the bubble, so the test gives it a size itself, asking for the height
        // that goes with the width.
        bubble.resize(600, bubble.heightForWidth(600));
        bubble.show();
        settle(bubble);
        QList<QSize> sizes;
        for (AttachmentTile* tile : bubble.tiles())
            sizes.append(tile->size());
        // Comparing whole lists checks the number of tiles and their order along with the sizes.
        EXPECT_EQ(sizes, c.sizes) << c.name;
    }
}

TEST_F(Tiles, OnlyAnExistingPhotoOpens)
{
    const Attachment a = storedPhoto(QStringLiteral("2123456789abcdef0123456789abcdef.png"));
    QStringList opened;
    ChatMessage m = msg(QStringLiteral("user"), QStringLiteral("see"));
    // The order matters below: tile 0 is the stored photo, tile 1 the PDF and tile 2 the photo
    // that has no file.
    m.att = { a, pdf(), photo(QStringLiteral("8823456789abcdef0123456789abcdef.png")) };
    ChatBubble bubble({ .message = m, .onOpenImage = [&](const QString& f) { opened.append(f); } });
    bubble.resize(600, bubble.heightForWidth(600));
    bubble.show();
    settle(bubble);
    const QList<AttachmentTile*> tiles = bubble.tiles();
    // Must stop the test when it fails, since the lines below index the list up to 2.
    ASSERT_EQ(tiles.size(), 3);
    tiles[1]->click(); // the PDF
    tiles[2]->click(); // a photo whose copy is gone
    // Gives an opening that was only queued by the clicks the chance to arrive, so the empty list
    // really means that neither tile opened anything.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
    tiles[0]->click();
    // Opening may finish after click() has returned, so the result is waited for, not read at
    // once.
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // The callback gets a string that ends with the attachment's id, whatever folder comes before
    // it.
    EXPECT_TRUE(opened.first().endsWith(a.id));
    EXPECT_TRUE(tiles[0]->hasImage());
    EXPECT_FALSE(tiles[2]->hasImage());
}

TEST_F(Tiles, ATileGoneWhileItsPictureDecodesIsLeftAlone)
{
    const Attachment a = storedPhoto(QStringLiteral("3123456789abcdef0123456789abcdef.png"));
    // A size never decoded before, so the decode runs on a worker while the tile goes.
    auto* tile = new AttachmentTile({ a, 77 });
    delete tile;
    // Lets the worker finish with the tile already deleted, then delivers whatever it queued for
    // this thread. A result that still reached for the dead tile would show up here.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // The same picture at the same size again: an abandoned decode must not keep a later tile from
    // getting its image.
    AttachmentTile again({ a, 77 });
    ASSERT_TRUE(waitUntil([&] { return again.isSettled(); }, 5000));
    EXPECT_TRUE(again.hasImage());
}

TEST(TilePlaceholder, SquareUnder100ElseWideBox)
{
    EXPECT_EQ(AttachmentTile::placeholderSize(64), QSize(64, 64));
    EXPECT_EQ(AttachmentTile::placeholderSize(88), QSize(88, 88));
    EXPECT_EQ(AttachmentTile::placeholderSize(200), QSize(180, 64));
    // A file tile has no picture to wait for: it has its placeholder's size as soon as it is
    // built, and it doesn't take taps.
    AttachmentTile file({ pdf(), 64 });
    EXPECT_EQ(file.size(), QSize(64, 64));
    EXPECT_FALSE(file.isTappable());
}

TEST(TilePlaceholder, ALongNameShowsThreeLinesInASquareAndTwoInTheWideBox)
{
    Attachment file = pdf();
    file.name = QStringLiteral("Minutes of the quarterly planning meeting with the whole team, final version.pdf");
    // Pairs of tile size and the lines expected. The wide box made for 200 is only 64 px high, and
    // the name gets two lines there against three in either square.
    for (const auto& [size, lines] : QList<std::pair<int, int>> { { 64, 3 }, { 88, 3 }, { 200, 2 } }) {
        SCOPED_TRACE(size);
        AttachmentTile tile({ file, size });
        tile.show();
        // Applies the pending layout at once. Without it the name's width and height could be read
        // before they are set.
        tile.layout()->activate();
        auto* name = tile.findChild<StyledText*>();
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->lineCountFor(name->width()), lines);
        // Every line has its room inside the tile, none cut off at the bottom.
        EXPECT_GE(name->height(), int(lines * name->lineHeight()));
        EXPECT_TRUE(tile.rect().contains(name->geometry()));
        // The name needs more: the last line ends in an ellipsis.
        const StyledText whole(file.name, name->textStyle());
        // `whole` has the same text and style but none of the tile's line limit. If it needs more
        // lines at the same width, the tile really did shorten the name, and the line counts above
        // were not met just because the name fits.
        EXPECT_GT(whole.lineCountFor(name->width()), lines);
    }
}

TEST(QueuedStatus, TextAndRetryFollowTheLastAttempt)
{
    // The expected strings come from the same text table the bubble uses, so the test checks which
    // text is chosen and not how it is worded.
    const auto texts = t();
    struct Case {
        std::optional<int> status;
        QString text;
        bool retry;
    };
    // No status means the message is still waiting: there is nothing to retry. 401 and 403 read as
    // a refusal and the other failures as a server error, and every status listed here offers a
    // retry.
    const QList<Case> cases {
        { std::nullopt, texts->chatQueued(), false },
        { 401, texts->serverRefused(401), true },
        { 403, texts->serverRefused(403), true },
        { 500, texts->serverError(500), true },
        { 429, texts->serverError(429), true },
    };
    for (const Case& c : cases) {
        ChatMessage m = msg(QStringLiteral("queued"), QStringLiteral("later"));
        m.sendStatus = c.status;
        int retried = 0;
        ChatBubble bubble({ .message = m, .onRetry = [&] { ++retried; } });
        ASSERT_NE(bubble.statusText(), nullptr);
        EXPECT_EQ(bubble.statusText()->text(), c.text) << c.status.value_or(0);
        EXPECT_EQ(bubble.retryButton() != nullptr, c.retry) << c.status.value_or(0);
        // The cast gives null for a null button, so the waiting case skips the click. Whether a
        // button should be there at all is checked just above.
        if (auto* retry = qobject_cast<QAbstractButton*>(bubble.retryButton())) {
            retry->click();
            EXPECT_EQ(retried, 1);
        }
    }
    // A message that is not queued has no status line at all, not an empty one.
    EXPECT_EQ(ChatBubble({ .message = msg(QStringLiteral("user"), QStringLiteral("x")) }).statusText(), nullptr);
}

TEST_F(Tiles, AFileTileCentresItsNameSoTheBubbleShowsNoGap)
{
    ChatMessage m = msg(QStringLiteral("user"), QStringLiteral("See the report"));
    m.att = { pdf() };
    ChatBubble bubble({ .message = m });
    bubble.resize(600, bubble.heightForWidth(600));
    bubble.show();
    settle(bubble);
    // Lets layout work left over from settling run before positions are read.
    QCoreApplication::processEvents();
    AttachmentTile* tile = bubble.tiles().value(0);
    ASSERT_NE(tile, nullptr);
    auto* name = tile->findChild<StyledText*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("report.pdf"));
    // Starts as a null rectangle, and uniting with a null one gives the other unchanged, so the
    // result covers just the children. Only direct children count, because geometry() is relative
    // to the parent and deeper ones would be in other coordinates.
    QRect content;
    for (QWidget* child : tile->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        content |= child->geometry();
    // Four pixels leave room for rounding. In an 88 px tile the centre is at 43, so content
    // reaching from 20 to 65, with its centre at 42, passes.
    EXPECT_NEAR(content.center().y(), tile->rect().center().y(), 4) << "icon and name stand in the middle";
    EXPECT_NEAR(content.center().x(), tile->rect().center().x(), 4);
    // Saves a picture for a person to look at, only when the variable names a folder. No check
    // depends on it.
    if (const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR"); !dir.isEmpty())
        bubble.grab().save(dir + QStringLiteral("/file-bubble.png"));
}

TEST(BubbleFrame, WidthsBySide)
{
    const QString longText = QString(QStringLiteral("word ")).repeated(200);
    ChatBubble assistant({ .message = msg(QStringLiteral("assistant"), longText) });
    // An assistant's box stops growing at a fixed width and takes all the room when there is less
    // than that.
    EXPECT_EQ(assistant.boxWidth(1200), ChatBubble::kAssistantWidth);
    EXPECT_EQ(assistant.boxWidth(500), 500);
    EXPECT_FALSE(assistant.isMine());

    ChatBubble mine({ .message = msg(QStringLiteral("user"), longText) });
    // The user's long messages take 84% of the width, not a fixed cap: 0.84 × 1200 is 1008 and
    // 0.84 × 500 is 420.
    EXPECT_EQ(mine.boxWidth(1200), 1008);
    EXPECT_EQ(mine.boxWidth(500), 420);
    ChatBubble queued({ .message = msg(QStringLiteral("queued"), longText) });
    EXPECT_TRUE(queued.isMine());
    // The share is an upper limit: a short text shrinks the box to fit.
    ChatBubble shortMine({ .message = msg(QStringLiteral("user"), QStringLiteral("ok")) });
    EXPECT_LT(shortMine.boxWidth(1200), 100);

    ChatBubble error({ .message = msg(QStringLiteral("error"), longText) });
    EXPECT_TRUE(error.isError());
    EXPECT_EQ(error.boxWidth(1200), ChatBubble::kAssistantWidth);

    // The user's own sit at the right edge, the others at the left.
    mine.resize(1200, mine.heightForWidth(1200));
    mine.show();
    assistant.show();
    // QRect::right() is x + width - 1, so the last pixel column of a 1200 px bubble is 1199.
    EXPECT_EQ(mine.box()->geometry().right(), 1199);
    assistant.resize(1200, assistant.heightForWidth(1200));
    EXPECT_EQ(assistant.box()->x(), 0);
    // A long answer grows in height as the width shrinks.
    EXPECT_GT(assistant.heightForWidth(300), assistant.heightForWidth(640));
}

TEST(BubbleText, SelectAllCopiesEveryBlock)
{
    ChatBubble mine({ .message = msg(QStringLiteral("user"), QStringLiteral("hello **there**")) });
    mine.selectAll();
    // The selection holds the rendered text, so the asterisks are gone.
    EXPECT_EQ(mine.selectedText(), QStringLiteral("hello there"));
    ChatBubble answer({ .message = msg(QStringLiteral("assistant"), QStringLiteral("First.\n\nSecond.")) });
    EXPECT_TRUE(answer.selectedText().isEmpty());
    answer.selectAll();
    // Blocks are joined by a single newline, although the source has an empty line between them.
    EXPECT_EQ(answer.selectedText(), QStringLiteral("First.\nSecond."));
}

TEST(BubbleText, DragSelectsAcrossParagraphs)
{
    ChatBubble answer({ .message = msg(QStringLiteral("assistant"), QStringLiteral("First line.\n\nSecond line.")) });
    answer.resize(500, answer.heightForWidth(500));
    answer.show();
    const QList<DocumentView*> views = answer.findChildren<DocumentView*>();
    // Each paragraph has a view of its own, which is why a selection across them needs code above
    // the single view.
    ASSERT_EQ(views.size(), 2);
    // Starts one pixel inside the left edge so the selection takes in the first letter. The drag
    // ends just inside the right edge of the second paragraph for the same reason.
    QTest::mousePress(views[0], Qt::LeftButton, {}, QPoint(1, views[0]->height() / 2));
    // During a drag Qt keeps sending the mouse to the widget that was pressed. The end point is
    // therefore converted to the first view's coordinates, where it falls below that view's own
    // area.
    const QPoint end
        = views[0]->mapFromGlobal(views[1]->mapToGlobal(QPoint(views[1]->width() - 2, views[1]->height() / 2)));
    // Built by hand so that it carries the left button as held. A move has no button of its own,
    // hence NoButton before it.
    QMouseEvent move(QEvent::MouseMove, end, views[0]->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(views[0], &move);
    QTest::mouseRelease(views[0], Qt::LeftButton, {}, end);
    EXPECT_EQ(answer.selectedText(), QStringLiteral("First line.\nSecond line."));
}

// An answer as long as a full day's plan: a numbered list of 63 items with bold and code, 5.8 KB.
QString planAnswer(int items)
{
    QString text = QStringLiteral("Here is the whole plan for the move, step by step:\n\n");
    for (int i = 1; i <= items; ++i)
        text += QStringLiteral(
            "%1. **Box %1** — pack the `shelf %1` books, label its side and note the box in the list, please.\n")
                    .arg(i);
    return text + QStringLiteral("\nThat is all: the van comes at nine.");
}

TEST(BubbleText, ARealisticLongAnswerShowsEveryItem)
{
    const QString text = planAnswer(63);
    // Keeps the sample at its real size if someone shortens the wording. It counts UTF-8 bytes, in
    // which the dash of each item takes three.
    ASSERT_GT(text.toUtf8().size(), 5800);
    ChatBubble answer({ .message = msg(QStringLiteral("assistant"), text) });
    // An answer of this length must still be shown whole in the bubble, without the link that a
    // longer one gets.
    EXPECT_FALSE(answer.showWholeLink());
    EXPECT_EQ(answer.findChildren<QWidget*>(QStringLiteral("bullet")).size(), 63);
    answer.selectAll();
    const QString shown = answer.selectedText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Box 63 — pack the shelf 63 books")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("the van comes at nine.")));
}

TEST(BubbleText, ShowAllOfAHugeAnswerRendersItsMarkdownAsItIsScrolledTo)
{
    const QString text = planAnswer(600);
    QWidget window;
    window.resize(800, 900);
    // The window owns the bubble and deletes it. It is also where the view opened by showWhole()
    // is looked up below.
    auto* answer = new ChatBubble({ .message = msg(QStringLiteral("assistant"), text) }, &window);
    window.show();
    ASSERT_TRUE(answer->showWholeLink());
    // The bubble ends at a whole item.
    EXPECT_TRUE(ChatBubble::shownPart(text).endsWith(QStringLiteral("note the box in the list, please.")));

    answer->showWhole();
    QScrollArea* whole = nullptr;
    // The assignment inside the condition is intended: each try looks the area up again and stops
    // once it is found.
    ASSERT_TRUE(waitUntil([&] { return (whole = window.findChild<QScrollArea*>(QStringLiteral("wholeMarkdown"))); }));
    auto* column = whole->findChild<SlicedColumn*>();
    ASSERT_TRUE(column);
    // A few rounds of events let the pieces near the view get built, so that the count below is
    // taken after that work and not before it.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Rendered, not the source; and only what is near the view is laid out.
    auto* first = whole->findChild<ChatMarkdown*>();
    ASSERT_TRUE(first && first->findChild<QWidget*>(QStringLiteral("list")));
    EXPECT_FALSE(first->findChild<QWidget*>(QStringLiteral("bullet")) == nullptr);
    // A column of 40 pieces, for example, may have built at most 9 by now.
    EXPECT_LT(column->built(), column->count() / 4);
    // Scrolled to the end, the last item and the closing line are there.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The maximum is read again on each try, since the content's height can change as more
            // pieces are built.
            whole->verticalScrollBar()->setValue(whole->verticalScrollBar()->maximum());
            return column->isFilled();
        },
        20000));
    // Needs isFilled() to have come true: until the last piece is in the layout, itemAt() may give
    // null for this index.
    auto* last = column->column()->itemAt(column->count() - 1)->widget()->findChild<ChatMarkdown*>();
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->text().endsWith(QStringLiteral("the van comes at nine.")));
    // text() is the Markdown source, so the asterisks are expected here, unlike in selectedText().
    EXPECT_TRUE(last->text().contains(QStringLiteral("600. **Box 600**")));
}

TEST(MarkdownPieces, CutOnlyWhereATopLevelBlockStarts)
{
    const struct {
        const char* name;
        QString text;
        // How many lines a piece should reach before it may end, not a maximum: with 1, an item of
        // two lines and a fence of five still stay in one piece.
        int lines;
        // Only the newline at the cut is dropped, so joining the pieces with one newline gives the
        // text back. With 2 lines, "a", an empty line and "b" are cut before "b", which leaves
        // "a\n" as the first piece.
        QStringList pieces;
    } cases[] = {
        { "paragraphs", "a\n\nb\n\nc", 2, { "a\n", "b\n", "c" } },
        { "one-line items", "- a\n- b\n- c\n- d", 2, { "- a\n- b", "- c\n- d" } },
        { "numbered items", "1. a\n2. b", 1, { "1. a", "2. b" } },
        { "an item's own lines stay with it", "- a\n  more\n- b\n  more", 1, { "- a\n  more", "- b\n  more" } },
        { "nothing inside fenced code", "```\nx\n\n- y\n```\n\nafter", 1, { "```\nx\n\n- y\n```\n", "after" } },
        { "a number inside a paragraph", "text\n2. b", 1, { "text\n2. b" } },
        { "a table is one block", "| a | b |\n|---|---|\n| 1 | 2 |", 1, { "| a | b |\n|---|---|\n| 1 | 2 |" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatBubble::markdownPieces(c.text, c.lines), c.pieces);
    }
    // A piece that can't be cut and is too big to lay out: none, the plain view takes it.
    EXPECT_TRUE(ChatBubble::markdownPieces(QString(ChatBubble::kShownChars, QLatin1Char('x'))).isEmpty());
    // Here the size comes from a thousand short lines in one fence, above from a single unbroken
    // line. Both leave the line count at its default.
    EXPECT_TRUE(ChatBubble::markdownPieces(
        QStringLiteral("```\n") + QStringLiteral("x\n").repeated(1000) + QStringLiteral("```"))
                    .isEmpty());
}

TEST(BubbleMenu, LongPressCallsTheMenuWhenGiven)
{
    int menus = 0;
    ChatBubble with({ .message = msg(QStringLiteral("assistant"), QStringLiteral("a")), .onMenu = [&] { ++menus; } });
    with.longPress();
    EXPECT_EQ(menus, 1);
    ChatBubble without({ .message = msg(QStringLiteral("error"), QStringLiteral("a")) });
    EXPECT_FALSE(without.hasMenu());
    // Without a handler the press must do nothing, so the count stays at the 1 left by the first
    // bubble.
    without.longPress();
    EXPECT_EQ(menus, 1);
}

TEST(FoldedRunLabel, CountTimesAndPreview)
{
    // Labels show local time, so the expected hour is worked out in the machine's own zone:
    // 09:00:10Z becomes 11:00 at UTC+2. A fixed "09:00" would pass only where local time is UTC.
    const auto local = [](const char* at) {
        return QDateTime::fromString(QString::fromLatin1(at), Qt::ISODate)
            .toLocalTime()
            .toString(QStringLiteral("HH:mm"));
    };
    // The time is the raw string from the message and may be absent or not a date at all; the
    // cases below use both.
    const auto item = [](std::optional<QString> at, const QString& content) {
        ChatMessage m = msg(QStringLiteral("assistant"), content);
        m.at = std::move(at);
        return m;
    };
    const auto texts = t();
    const QString nine = local("2026-03-01T09:00:10Z");
    const QString half = local("2026-03-01T11:30:00Z");
    struct Case {
        const char* name;
        QList<ChatMessage> items;
        QString expected;
    };
    // The label joins the count, the first and last times, and the first line of the last message.
    // Messages in between only add to the count. Equal minutes give one time, and without a first
    // time the whole time part goes, even if the last one is readable. An unreadable last time
    // leaves the start and its dash, and empty content leaves nothing after the long dash.
    const QList<Case> cases {
        { "range",
            { item(QStringLiteral("2026-03-01T09:00:10Z"), QStringLiteral("a")),
                item(QStringLiteral("2026-03-01T10:00:00Z"), QStringLiteral("b")),
                item(QStringLiteral("2026-03-01T11:30:00Z"), QStringLiteral("Drink water\nsecond line")) },
            texts->chatFolded(3) + QStringLiteral(" · ") + nine + QChar(0x2013) + half
                + QStringLiteral(" — Drink water") },
        { "same minute",
            { item(QStringLiteral("2026-03-01T09:00:10Z"), QStringLiteral("a")),
                item(QStringLiteral("2026-03-01T09:00:50Z"), QStringLiteral("b")) },
            texts->chatFolded(2) + QStringLiteral(" · ") + nine + QStringLiteral(" — b") },
        { "no first time",
            { item(std::nullopt, QStringLiteral("a")),
                item(QStringLiteral("2026-03-01T09:00:10Z"), QStringLiteral("b")) },
            texts->chatFolded(2) + QStringLiteral(" — b") },
        { "unreadable last time",
            { item(QStringLiteral("2026-03-01T09:00:10Z"), QStringLiteral("a")),
                item(QStringLiteral("soon"), QString()) },
            texts->chatFolded(2) + QStringLiteral(" · ") + nine + QChar(0x2013) + QStringLiteral(" — ") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(foldedRunLabel(c.items), c.expected) << c.name;
}

TEST(FoldedRunView, TapExpandsAndWidthIsCapped)
{
    int opened = 0;
    QWidget window;
    window.resize(400, 300);
    // Each message is 400 characters long, so the preview would like far more room than the cap
    // allows.
    auto* run = new FoldedRun({ { msg(QStringLiteral("assistant"), QString(QStringLiteral("long ")).repeated(80)),
                                    msg(QStringLiteral("assistant"), QString(QStringLiteral("long ")).repeated(80)) },
                                  [&] { ++opened; } },
        &window);
    run->setGeometry(0, 0, 400, run->heightForWidth(400));
    window.show();
    // The cap is 82% of the width given: 328 px out of 400.
    EXPECT_LE(run->button()->width(), int(0.82 * 400));
    run->button()->click();
    EXPECT_EQ(opened, 1);
}

TEST(TypingDots, EachDotLitForOneThirdInTurn)
{
    struct Case {
        qreal t;
        std::array<qreal, 3> opacity;
    };
    // The cycle runs from 0 to 1, a third for each dot. At 0.4 the second third has begun, so dot
    // 1 is at full opacity and the others are at 0.3; at 0.99 it is still dot 2's turn.
    const QList<Case> cases {
        { 0.0, { 1.0, 0.3, 0.3 } },
        { 0.2, { 1.0, 0.3, 0.3 } },
        { 0.4, { 0.3, 1.0, 0.3 } },
        { 0.7, { 0.3, 0.3, 1.0 } },
        { 0.99, { 0.3, 0.3, 1.0 } },
    };
    for (const Case& c : cases)
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(Typing::dotOpacity(c.t, i), c.opacity[i]) << c.t << " dot " << i;
}

// The state is read straight after show() and hide() with no events processed between, so the
// animation has to start and stop within those calls.
TEST(TypingDots, AnimatesOnlyWhileShown)
{
    Typing typing;
    EXPECT_FALSE(typing.isAnimating());
    typing.show();
    EXPECT_TRUE(typing.isAnimating());
    typing.hide();
    EXPECT_FALSE(typing.isAnimating());
}

} // namespace
