// Light inline Markdown, the full Markdown view, Markdown as plain text, and which links reach the host.
#include "platform/links.h"
#include "support/await.h"
#include "support/temp_dir.h"
#include "support/written_order.h"
#include "ui/markdown.h"
#include "ui/markdown_column.h"
#include "ui/rich_text.h"
#include "ui/sliced_column.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace {

// The host's end of "brisko/links": records every call and answers as told.
struct LinksHost {
    // Declared before the channel, so it is destroyed after it. createPair gets it as its
    // argument, and both ends are used for as long as the struct lives.
    QObject owner;
    kit::BinaryMessenger* host;
    std::unique_ptr<kit::MethodChannel> channel;
    QList<kit::MethodCall> calls;
    // Runs inside the channel handler, after the call has been recorded. A test that wants another
    // outcome has to replace it before it opens a link.
    std::function<void(kit::MethodResultPtr)> answer = [](kit::MethodResultPtr r) { r->success(); };

    // Keeps one end of a fresh messenger pair and hands the other to the links code through a
    // process-wide setter. Two of these alive at once would replace each other's end, so tests
    // create one at a time.
    LinksHost()
    {
        auto [hostEnd, appEnd] = kit::BinaryMessenger::createPair(&owner);
        host = hostEnd;
        channel = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/links"), host);
        // The handler captures this, so the struct has to stay at its address. Recording comes
        // before answering, so a call is already in the list when the awaiting side resumes, even
        // if the answer is an error.
        channel->setMethodCallHandler([this](const kit::MethodCall& call, kit::MethodResultPtr result) {
            calls.append(call);
            answer(result);
        });
        setLinksMessenger(appEnd);
    }
    // Takes the app end back out of the links code before the members are destroyed, so the next
    // test does not start with the end of a finished pair.
    ~LinksHost() { setLinksMessenger(nullptr); }
    QStringList urls() const
    {
        QStringList out;
        for (const auto& call : calls)
            out << call.method + QLatin1Char(' ') + call.arguments.toMap().value(QStringLiteral("url")).toString();
        return out;
    }
};

// ---- openLink

TEST(OpenLink, OnlyWebAddressesWithAHostReachTheHost)
{
    struct Case {
        const char* address;
        const char* sent; // nullptr: nothing is sent
    };
    const Case cases[] = {
        { "https://example.com/path?q=1", "https://example.com/path?q=1" },
        { "http://example.com", "http://example.com" },
        { "HTTPS://Example.COM/a", "https://example.com/a" },
        { "https://example.com/a b", "https://example.com/a%20b" },
        { "mailto:someone@example.com", nullptr },
        { "https:", nullptr },
        { "https:///path-without-host", nullptr },
        { "http:example.com", nullptr },
        { "file:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "dorvo://open/chat", nullptr },
        { "ftp://example.com/file", nullptr },
        { "example.com", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        // A new host for each row starts with an empty call list, so a call from one address
        // cannot satisfy or spoil the check of the next.
        LinksHost host;
        // Waiting for openLink to finish before looking at the list makes an empty list mean that
        // nothing was sent, not that the call is still on its way.
        testsupport::await(openLink(QString::fromUtf8(c.address)));
        if (c.sent)
            EXPECT_EQ(host.urls(), QStringList { QStringLiteral("open ") + QString::fromUtf8(c.sent) }) << c.address;
        else
            EXPECT_TRUE(host.calls.isEmpty()) << c.address;
    }
}

TEST(OpenLink, SwallowsEveryFailureOfTheChannel)
{
    struct Case {
        const char* name;
        std::function<void(kit::MethodResultPtr)> answer;
    };
    const Case cases[] = {
        { "error", [](kit::MethodResultPtr r) { r->error(QStringLiteral("failed"), QStringLiteral("no browser")); } },
        { "not implemented", [](kit::MethodResultPtr r) { r->notImplemented(); } },
    };
    for (const Case& c : cases) {
        LinksHost host;
        host.answer = c.answer;
        EXPECT_NO_THROW(testsupport::await(openLink(QStringLiteral("https://example.com")))) << c.name;
        // Exactly one call shows that the request did reach the host before it failed, and that a
        // failure leads to no second attempt.
        EXPECT_EQ(host.calls.size(), 1) << c.name;
    }
    // No host at all.
    QObject owner;
    // The pair exists but no channel or handler is set on the host end, so the request goes out
    // with nobody to answer it. The await must still finish without an exception.
    auto [hostEnd, appEnd] = kit::BinaryMessenger::createPair(&owner);
    setLinksMessenger(appEnd);
    EXPECT_NO_THROW(testsupport::await(openLink(QStringLiteral("https://example.com"))));
    // Cleared while owner is still alive, because the setting outlives this function and the pair
    // made with owner does not.
    setLinksMessenger(nullptr);
}

// ---- richText

struct Piece {
    QString text;
    QString kind; // plain, bold, italic, code, or "link <address>"
    bool operator==(const Piece&) const = default;
};

// Lets the test library print readable pieces when a comparison of lists fails.
std::ostream& operator<<(std::ostream& os, const Piece& p)
{
    return os << '(' << p.kind.toStdString() << " \"" << p.text.toStdString() << "\")";
}

// Looks at the direct children of the root only, which is enough because spans do not nest. The
// tests run in order and the first match names the kind: a link is reported as a link whatever its
// weight, and bold text as bold even if it is also italic.
QList<Piece> pieces(const TextSpan& root)
{
    QList<Piece> out;
    for (const TextSpan& s : root.children) {
        QString kind = QStringLiteral("plain");
        if (!s.link.isEmpty())
            kind = QStringLiteral("link ") + s.link;
        else if (s.style.fontWeight() == QFont::Bold)
            kind = QStringLiteral("bold");
        else if (s.style.fontItalic())
            kind = QStringLiteral("italic");
        else if (s.style.fontFamilies().toStringList().contains(QStringLiteral("monospace")))
            kind = QStringLiteral("code");
        out.append({ s.text, kind });
    }
    return out;
}

TEST(RichText, SplitsTextIntoStyledSpans)
{
    struct Case {
        QString text;
        QList<Piece> expected;
    };
    const QString plain = QStringLiteral("plain");
    // The full stop after a bare address and the bracket around one stay outside the link, while a
    // query such as ?x=1 stays inside. Text between two marks becomes a plain span of its own, so
    // "**bold** and *italic*" gives three pieces. Empty text gives no children at all, not one
    // empty span.
    const Case cases[] = {
        { QStringLiteral("Read more at https://example.com/docs."),
            { { QStringLiteral("Read more at "), plain },
                { QStringLiteral("https://example.com/docs"), QStringLiteral("link https://example.com/docs") },
                { QStringLiteral("."), plain } } },
        { QStringLiteral("Ask (https://a.example/q?x=1) now!"),
            { { QStringLiteral("Ask ("), plain },
                { QStringLiteral("https://a.example/q?x=1"), QStringLiteral("link https://a.example/q?x=1") },
                { QStringLiteral(") now!"), plain } } },
        { QStringLiteral("**bold** and *italic* and _also_ and `code`"),
            { { QStringLiteral("bold"), QStringLiteral("bold") }, { QStringLiteral(" and "), plain },
                { QStringLiteral("italic"), QStringLiteral("italic") }, { QStringLiteral(" and "), plain },
                { QStringLiteral("also"), QStringLiteral("italic") }, { QStringLiteral(" and "), plain },
                { QStringLiteral("code"), QStringLiteral("code") } } },
        { QStringLiteral("See [the guide](https://example.com/g) first"),
            { { QStringLiteral("See "), plain },
                { QStringLiteral("the guide"), QStringLiteral("link https://example.com/g") },
                { QStringLiteral(" first"), plain } } },
        // Stars and underscores touching word characters are no marks.
        { QStringLiteral("2*3*4"), { { QStringLiteral("2*3*4"), plain } } },
        { QStringLiteral("snake_case_name"), { { QStringLiteral("snake_case_name"), plain } } },
        { QStringLiteral("* not italic *"), { { QStringLiteral("• not italic *"), plain } } },
        // Spans do not nest: marks inside a match stay literal.
        { QStringLiteral("**[x](https://a.example)**"),
            { { QStringLiteral("[x](https://a.example)"), QStringLiteral("bold") } } },
        // Line tidying: bullets and up to four heading marks.
        { QStringLiteral("* first\n- second\n  • third"),
            { { QStringLiteral("• first\n• second\n  • third"), plain } } },
        { QStringLiteral("### Heading"), { { QStringLiteral("Heading"), plain } } },
        { QStringLiteral("##### Deep"), { { QStringLiteral("##### Deep"), plain } } },
        { QStringLiteral("#no space"), { { QStringLiteral("#no space"), plain } } },
        { QString(), {} },
    };
    for (const Case& c : cases) {
        // The base has normal weight, so a piece reported as bold can only have got its weight
        // from the marks in the text.
        const TextSpan root = richText(c.text, textStyle(15, QFont::Normal, 21), AppTokens::light);
        EXPECT_EQ(pieces(root), c.expected) << c.text.toStdString();
    }
}

TEST(RichText, StylesLinksAndCodeFromTheTokens)
{
    // Running both token sets shows that the colours come from the set passed in. A colour fixed
    // in the code would match one set at best.
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const TextSpan root
            = richText(QStringLiteral("https://example.com `x`"), textStyle(15, QFont::Normal, 21), *set);
        // The three children are the link, the single space and the code, which is why the styles
        // below are read at 0 and 2. The count is asserted first because those indexes would
        // otherwise run past the end.
        ASSERT_EQ(root.children.size(), 3);
        const QTextCharFormat& link = root.children[0].style;
        EXPECT_EQ(link.foreground().color(), set->accentColor);
        EXPECT_TRUE(link.fontUnderline());
        EXPECT_EQ(link.underlineColor(), set->accentColor);
        const QTextCharFormat& code = root.children[2].style;
        EXPECT_EQ(code.background().color(), set->line);
        EXPECT_EQ(code.intProperty(QTextFormat::FontPixelSize), 14) << "one px under the base";
    }
    // The root carries the base style.
    TextStyle base = textStyle(13, QFont::Normal, 18);
    base.color = AppTokens::light.muted;
    const TextSpan root = richText(QStringLiteral("hi"), base, AppTokens::light);
    EXPECT_EQ(root.style.intProperty(QTextFormat::FontPixelSize), 13);
    EXPECT_EQ(root.style.foreground().color(), AppTokens::light.muted);
    EXPECT_EQ(root.toPlainText(), QStringLiteral("hi"));
}

// Needs a real, exposed window: linkAt and the clicks work on positions, which mean something only
// once the view has its size and its text is laid out.
TEST(RichText, ViewOpensTheTappedLinkThroughTheHost)
{
    LinksHost host;
    QWidget window;
    TokensOf::install(&window, &AppTokens::light);
    auto* layout = new QVBoxLayout(&window);
    auto* view = new RichTextView(QStringLiteral("https://example.com/x and more"), textStyle(15, QFont::Normal, 21));
    layout->addWidget(view);
    layout->addStretch(1);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A point a few pixels into the first line, where the address starts. The other point lies 4
    // px from the right edge, beyond the end of the short text in a 400 px window.
    const QPoint onLink(6, 10);
    EXPECT_EQ(view->linkAt(onLink), QStringLiteral("https://example.com/x"));
    const QPoint offLink(view->width() - 4, 10);
    EXPECT_TRUE(view->linkAt(offLink).isEmpty());
    // The click beside the link comes first. If it opened anything, the list compared at the end
    // would hold two entries instead of one.
    QTest::mouseClick(view, Qt::LeftButton, {}, offLink);
    QTest::mouseClick(view, Qt::LeftButton, {}, onLink);
    // The click only starts the request, and the host records it once messages are delivered, so
    // the test waits for the list to fill before comparing it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !host.calls.isEmpty(); }));
    EXPECT_EQ(host.urls(), QStringList { QStringLiteral("open https://example.com/x") });
}

// ---- markdownToPlain

TEST(MarkdownToPlain, FlattensBlocksTablesAndLists)
{
    struct Case {
        QString markdown;
        QString plain;
    };
    // Cells are joined by " · " and the delimiter row disappears. Numbered and nested items both
    // become flat "• " lines. A heading and its paragraph end up one line break apart, but a blank
    // line stays between a table and a list. Three blank lines inside code shrink to one. An image
    // vanishes with its description, a named link keeps only its name, HTML tags stay as text and
    // entities are decoded: "&#8470;" becomes "№".
    const Case cases[] = {
        { QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |"), QStringLiteral("a · b\n1 · 2\n3 · 4") },
        { QStringLiteral("- one\n- two"), QStringLiteral("• one\n• two") },
        { QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n- one\n- two"),
            QStringLiteral("a · b\n1 · 2\n\n• one\n• two") },
        { QStringLiteral("1. first\n2. second"), QStringLiteral("• first\n• second") },
        { QStringLiteral("- a\n  - b"), QStringLiteral("• a\n• b") },
        { QStringLiteral("# Title\r\n\r\nSome **bold** and ~~gone~~ text.\r\n\r\n\r\n\r\nAfter"),
            QStringLiteral("Title\nSome bold and gone text.\nAfter") },
        { QStringLiteral("line one\nline two  \nline three"), QStringLiteral("line one\nline two\nline three") },
        { QStringLiteral("```\nlet x = 1;\n\n\n\nlet y = 2;\n```"), QStringLiteral("let x = 1;\n\nlet y = 2;") },
        { QStringLiteral("> quoted\n\n---\n\nafter the rule"), QStringLiteral("quoted\n\nafter the rule") },
        { QStringLiteral("<b>hi</b> &amp; &#8470; bye"), QStringLiteral("<b>hi</b> & № bye") },
        { QStringLiteral("![a chart](https://example.com/c.png) caption"), QStringLiteral("caption") },
        { QStringLiteral("[site](https://example.com) and https://bare.example"),
            QStringLiteral("site and https://bare.example") },
        { QStringLiteral("   \n\n  "), QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(markdownToPlain(c.markdown), c.plain) << c.markdown.toStdString();
}

// ---- ChatMarkdown

TEST(ChatMarkdown, FourOrMoreCellsInARowMeanNaturalColumnWidths)
{
    struct Case {
        const char* text;
        bool natural;
    };
    // The text is judged row by row, and one row with enough cells decides for the whole text: the
    // fifth case is true because of its last line, although its first row has three cells. Spaces
    // around a row do not matter, but a row without outer bars does not count, even with four
    // cells.
    const Case cases[] = {
        { "| a | b | c | d |", true },
        { "  | a | b | c | d | e |  ", true },
        { "| a | b | c |\n|---|---|---|", false },
        { "a | b | c | d\n---|---|---|---", false },
        { "| a | b | c |\ntext\n| 1 | 2 | 3 | 4 |", true },
        { "no table at all", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(naturalTableColumns(QString::fromUtf8(c.text)), c.natural) << c.text;
}

// A shown window holding one ChatMarkdown across its whole width. The window takes ownership of
// the view through its layout, so the raw pointer is valid exactly as long as this struct.
struct Shown {
    QWidget window;
    ChatMarkdown* view;
    explicit Shown(const QString& text, int width = 600, ChatMarkdown::Args args = {})
    {
        // Installed before the view is created and shown, so the first styling already finds the
        // light set that the tests compare colours against.
        TokensOf::install(&window, &AppTokens::light);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the view is as wide as the window, so tests can calculate with the width
        // they pass in, such as 420 / 3 for a column.
        layout->setContentsMargins(0, 0, 0, 0);
        // The text parameter replaces any text already in args, so callers fill args only for
        // size, line height and colour.
        args.text = text;
        view = new ChatMarkdown(std::move(args));
        layout->addWidget(view);
        // The stretch takes the spare height of the 900 px window and leaves the view at the top
        // at its own height.
        layout->addStretch(1);
        window.resize(width, 900);
        window.show();
        // A fatal assertion returns from the function it is in, which a constructor does not
        // allow, so a window that fails to appear is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(ChatMarkdown, FourColumnsTakeTheirNaturalWidthsAndScrollSideways)
{
    Shown shown(QStringLiteral("| Name | Qty | A much longer description of the item | Note |\n"
                               "|---|---|---|---|\n"
                               "| tea | 2 | green, loose leaf | ok |"),
        300);
    ASSERT_EQ(shown.view->tables().size(), 1);
    MarkdownTable* table = shown.view->tables().first();
    EXPECT_TRUE(table->naturalColumns());
    EXPECT_EQ(table->width(), 300);
    const QList<qreal> widths = table->columnWidths();
    ASSERT_EQ(widths.size(), 4);
    EXPECT_GT(widths[2], widths[0]);
    EXPECT_GT(widths[2], widths[1]);
    EXPECT_GT(widths[2], 2 * widths[3]);
    // Natural widths do not depend on the view: the table is wider than it and scrolls.
    EXPECT_EQ(table->columnWidths(2000), widths);
    // More than 360 px of table in a 300 px view leaves over 60 px to scroll, so the scroll to 60
    // below is not cut short by the limit.
    EXPECT_GT(table->tableWidth(300), 360);
    table->scrollTo(60);
    EXPECT_EQ(table->scrollOffset(), 60);
    // Far past the end, to reach the limit: the table width rounded up, less the view. A table of
    // 412.3 px would stop at 413 - 300 = 113.
    table->scrollTo(100000);
    EXPECT_EQ(table->scrollOffset(), int(std::ceil(table->tableWidth(300))) - 300);
    // Only the horizontal angle is set, two ordinary wheel notches of 120. A positive value moves
    // back towards the start, so the test sends it while the table stands at its far end, where
    // the offset has room to shrink.
    QWheelEvent wheel(QPointF(10, 10), table->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(240, 0), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table, &wheel);
    EXPECT_LT(table->scrollOffset(), int(std::ceil(table->tableWidth(300))) - 300);
    // Row 0 is the header and the delimiter row is not counted, so row 1 is the first line of the
    // body.
    EXPECT_EQ(table->cellText(1, 2), QStringLiteral("green, loose leaf"));
}

TEST(ChatMarkdown, ThreeColumnsShareTheWidthEqually)
{
    Shown shown(QStringLiteral("| Name | Qty | A much longer description of the item that has to wrap |\n"
                               "|---|:-:|---|\n"
                               "| tea | 2 | ok |"),
        420);
    ASSERT_EQ(shown.view->tables().size(), 1);
    MarkdownTable* table = shown.view->tables().first();
    EXPECT_FALSE(table->naturalColumns());
    // 420 px over three columns is 140 px each, whatever the cells hold. The widths add up to the
    // view exactly, which is why the scroll at the end of the test stays at 0.
    const QList<qreal> widths = table->columnWidths();
    ASSERT_EQ(widths.size(), 3);
    for (qreal w : widths)
        EXPECT_DOUBLE_EQ(w, 140.0);
    EXPECT_DOUBLE_EQ(table->tableWidth(420), 420.0);
    // The long header wraps inside its share, so the header row is taller than the body row.
    const int oneLine = table->heightForWidth(2000);
    EXPECT_GT(table->heightForWidth(420), oneLine);
    table->scrollTo(50);
    EXPECT_EQ(table->scrollOffset(), 0) << "nothing to scroll";
}

// Searches the whole tree under the view, so texts nested in quotes and lists are found as well as
// those at the top level.
QList<DocumentView*> texts(const ChatMarkdown* view)
{
    return view->findChildren<DocumentView*>();
}

// The bar between texts keeps a search from matching across two of them: a phrase is found only if
// a single document holds all of it.
QString allText(const ChatMarkdown* view)
{
    QStringList out;
    for (DocumentView* t : texts(view))
        out << t->document()->toPlainText();
    return out.join(QLatin1Char('|'));
}

TEST(ChatMarkdown, HtmlShowsAsText)
{
    Shown shown(QStringLiteral("Hello <b>world</b> <img src=x onerror=alert(1)>\n\n<div>\nblock\n</div>"));
    const QString shownText = allText(shown.view);
    EXPECT_TRUE(shownText.contains(QStringLiteral("<b>world</b>"))) << shownText.toStdString();
    EXPECT_TRUE(shownText.contains(QStringLiteral("<img src=x onerror=alert(1)>")));
    EXPECT_TRUE(shownText.contains(QStringLiteral("<div>")));
    // Finding the tags in the text does not prove that they had no effect, so every fragment of
    // every block is checked for bold, which a working <b> would have set.
    for (DocumentView* t : texts(shown.view))
        for (QTextBlock b = t->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                EXPECT_NE(it.fragment().charFormat().fontWeight(), QFont::Bold) << "no markup took effect";
}

TEST(ChatMarkdown, StylesBlocksFromTheBodySize)
{
    struct Case {
        const char* text;
        const char* objectName;
        int pixelSize;
        int weight;
    };
    // Headings one to four step up from the body size; five and six keep the body size.
    const Case cases[] = {
        { "# One", "heading", 19, QFont::DemiBold },
        { "## Two", "heading", 18, QFont::DemiBold },
        { "### Three", "heading", 17, QFont::DemiBold },
        { "#### Four", "heading", 16, QFont::DemiBold },
        { "##### Five", "heading", 16, QFont::DemiBold },
        { "Body text", "text", 16, QFont::Normal },
    };
    for (const Case& c : cases) {
        Shown shown(QString::fromUtf8(c.text));
        DocumentView* t = shown.view->findChild<DocumentView*>(QString::fromLatin1(c.objectName));
        ASSERT_NE(t, nullptr) << c.text;
        // The first fragment of the first block stands for the whole text, since each case is a
        // single run without inline marks.
        const QTextCharFormat f = t->document()->begin().begin().fragment().charFormat();
        EXPECT_EQ(f.font().pixelSize(), c.pixelSize) << c.text;
        EXPECT_EQ(f.fontWeight(), c.weight) << c.text;
        EXPECT_EQ(f.foreground().color(), AppTokens::light.ink) << c.text;
    }
    // Size, line height and colour replace the body's.
    Shown custom(QStringLiteral("Body"), 600, { .size = 14, .height = 1.45, .color = &AppTokens::muted });
    EXPECT_DOUBLE_EQ(custom.view->bodyLineHeight(), 14 * 1.45);
    DocumentView* body = custom.view->findChild<DocumentView*>(QStringLiteral("text"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->document()->begin().begin().fragment().charFormat().foreground().color(), AppTokens::light.muted);
    // 14 × 1.45 is 20.3 px for the single line, and the widget height is rounded up to 21 so the
    // last fraction of a pixel is not cut off.
    EXPECT_EQ(body->heightForWidth(600), int(std::ceil(14 * 1.45)));
    // Default body: 16 px at 26 px a line; a soft break stays a line break.
    Shown soft(QStringLiteral("first\nsecond"));
    DocumentView* two = soft.view->findChild<DocumentView*>(QStringLiteral("text"));
    ASSERT_NE(two, nullptr);
    // Two lines of 26 px. Had the soft break become a space, the short text would fit on one line
    // and the height would be 26.
    EXPECT_EQ(two->heightForWidth(600), 52);
}

TEST(ChatMarkdown, RendersTheGitHubBlocks)
{
    Shown shown(QStringLiteral("Intro with ~~old~~ and `code`.\n\n"
                               "- [x] done\n- [ ] open\n\n"
                               "3. third\n4. fourth\n\n"
                               "> quoted\n\n"
                               "```\nfn main() {}\n```\n\n"
                               "---\n\n"
                               "[nowhere]()"));
    const QString text = allText(shown.view);
    EXPECT_TRUE(text.contains(QStringLiteral("Intro with old and code.")));
    QStringList bullets;
    for (DocumentView* b : shown.view->findChildren<DocumentView*>(QStringLiteral("bullet")))
        bullets << b->document()->toPlainText();
    // Task items show a ticked or empty box in place of a bullet, and the ordered list counts on
    // from its written start, 3, instead of from 1. The comparison also fixes the order of the
    // bullets in the widget tree.
    EXPECT_EQ(bullets,
        (QStringList { QStringLiteral("☑"), QStringLiteral("☐"), QStringLiteral("3."), QStringLiteral("4.") }));
    // Asserted before the next line calls through the same lookup, which would crash on null.
    ASSERT_NE(shown.view->findChild<QWidget*>(QStringLiteral("quote")), nullptr);
    DocumentView* quoted = shown.view->findChild<QWidget*>(QStringLiteral("quote"))->findChild<DocumentView*>();
    EXPECT_EQ(quoted->document()->begin().begin().fragment().charFormat().foreground().color(), AppTokens::light.muted);
    DocumentView* code = shown.view->findChild<DocumentView*>(QStringLiteral("code"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->document()->toPlainText(), QStringLiteral("fn main() {}"));
    EXPECT_TRUE(code->document()->begin().begin().fragment().charFormat().fontFamilies().toStringList().contains(
        QStringLiteral("monospace")));
    // Strikethrough and a link without an address: styled, but nothing to open.
    bool struck = false;
    for (DocumentView* t : texts(shown.view))
        for (QTextBlock b = t->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text() == QStringLiteral("old"))
                    struck = it.fragment().charFormat().fontStrikeOut();
                if (it.fragment().text() == QStringLiteral("nowhere")) {
                    EXPECT_EQ(it.fragment().charFormat().foreground().color(), AppTokens::light.accentColor);
                    EXPECT_FALSE(it.fragment().charFormat().isAnchor());
                }
            }
    EXPECT_TRUE(struck);
}

TEST(ChatMarkdown, TappedLinkOpensThroughTheHost)
{
    // Declared before the view, so it is destroyed after it and the links code keeps its messenger
    // while the widget exists.
    LinksHost host;
    Shown shown(QStringLiteral("[the site](https://example.com/page) and more words here"));
    DocumentView* text = shown.view->findChild<DocumentView*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(8, 10));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !host.calls.isEmpty(); }));
    EXPECT_EQ(host.urls(), QStringList { QStringLiteral("open https://example.com/page") });
}

TEST(ChatMarkdown, FollowsAChangeOfTheTokenSet)
{
    Shown shown(QStringLiteral("plain words"));
    DocumentView* text = shown.view->findChild<DocumentView*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->document()->begin().begin().fragment().charFormat().foreground().color(), AppTokens::light.ink);
    // Installing a second set on the same window has to restyle the existing document at once: the
    // text pointer is from before the change, and no event loop runs before the colour is read
    // again.
    TokensOf::install(&shown.window, &AppTokens::dark);
    EXPECT_EQ(text->document()->begin().begin().fragment().charFormat().foreground().color(), AppTokens::dark.ink);
}

} // namespace

namespace {

// Whether every laid-out line of a document is drawn in the order it is written: each caret position
// lies at or to the right of the one before.
bool drawnInWrittenOrder(QTextDocument* document)
{
    document->documentLayout(); // lays the blocks out
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        for (int l = 0; l < layout->lineCount(); ++l)
            if (!testsupport::inWrittenOrder(layout->lineAt(l)))
                return false;
    }
    return true;
}

} // namespace

TEST(ChatMarkdown, DirectionControlsNeverTurnALineAround)
{
    // With the override kept, "EVIL TON" would read "NOT LIVE".
    const QString line = QStringLiteral("Pay to \u202EEVIL TON\u202C now.");
    const QString clean = QStringLiteral("Pay to EVIL TON now.");
    // A control for the checker: Qt's own document keeps the override and must fail. Without this,
    // a checker that accepted everything would let the checks below pass for nothing.
    QTextDocument raw(line);
    ASSERT_FALSE(drawnInWrittenOrder(&raw)) << "the fixture must show the fault";
    // A paragraph, a heading, a list item and a quote, so that each kind of block is seen to drop
    // the controls.
    for (const QString& prefix : { QString(), QStringLiteral("# "), QStringLiteral("- "), QStringLiteral("> ") }) {
        SCOPED_TRACE(prefix.toStdString());
        // Adds an isolate and an embedding to the override already in the line. The text
        // comparison covers only the first sentence, while the order check below covers the added
        // words too.
        Shown shown(prefix + line + QStringLiteral(" \u2067isolated\u2069 \u202Bembedded\u202C"));
        EXPECT_TRUE(allText(shown.view).contains(clean)) << allText(shown.view).toStdString();
        for (DocumentView* t : texts(shown.view))
            EXPECT_TRUE(drawnInWrittenOrder(t->document())) << t->document()->toPlainText().toStdString();
    }
    // Table cells, plain text and the light inline view are checked one by one, because each is
    // reached through a different call and a clean block view says nothing about them.
    Shown table(QStringLiteral("| who | what |\n|---|---|\n| ") + line + QStringLiteral(" | x |"));
    ASSERT_EQ(table.view->tables().size(), 1);
    EXPECT_EQ(table.view->tables().first()->cellText(1, 0), clean);
    EXPECT_EQ(markdownToPlain(line), clean);
    RichTextView rich(line, textStyle(15, QFont::Normal, 20));
    EXPECT_EQ(rich.document()->toPlainText(), clean);
}

// ---- MarkdownColumn

TEST(MarkdownPieces, CutNearBlockEndsAndKeepEachBlockWhole)
{
    // Short texts stay as they are.
    EXPECT_EQ(
        markdownPieces(QStringLiteral("# Title\n\nwords"), 100), QStringList { QStringLiteral("# Title\n\nwords") });

    // Sixty lines of about 45 characters make some 2800 characters in one fence, several times the
    // 400 asked for, so the block has to be cut inside.
    QStringList code { QStringLiteral("```cpp") };
    for (int i = 0; i < 60; ++i)
        code << QStringLiteral("int line%1 = %1; // some words to make it long").arg(i);
    code << QStringLiteral("```");
    QStringList table { QStringLiteral("| a | b |"), QStringLiteral("|---|---|") };
    for (int i = 0; i < 60; ++i)
        table << QStringLiteral("| row %1 | some cell text here |").arg(i);
    QStringList paragraphs;
    for (int i = 0; i < 60; ++i)
        paragraphs << QStringLiteral("Paragraph %1 with a few words in it.").arg(i) << QString();

    for (const QStringList& lines : { code, table, paragraphs }) {
        const QString text = lines.join(QLatin1Char('\n'));
        SCOPED_TRACE(lines.first().toStdString());
        const QStringList pieces = markdownPieces(text, 400);
        ASSERT_GE(pieces.size(), 3);
        QString plain;
        for (const QString& piece : pieces) {
            // The size is a target, not a limit: a piece may run on to a good place to cut, but
            // not beyond three times the target, here 1200.
            EXPECT_LE(piece.size(), 3 * 400);
            // Each piece of a cut code block or table must open with the same fence or header row,
            // or it would not parse as code or table by itself. Paragraphs need no such repeat, so
            // there only the first piece may start with the first line.
            EXPECT_EQ(piece.startsWith(lines.first()), lines != paragraphs || piece == pieces.first())
                << piece.toStdString();
            // Converting piece by piece shows that every piece is complete Markdown on its own.
            // The repeated header rows also land in this text, but they hold none of the marks
            // searched for below.
            plain += markdownToPlain(piece) + QLatin1Char('\n');
        }
        // Nothing lost, nothing doubled: each line (or row) shows once, in order.
        qsizetype at = 0;
        for (int i = 0; i < 60; ++i) {
            // The space at the end of a mark keeps "row 1 " from matching inside "row 10 ".
            const QString mark = lines == code ? QStringLiteral("line%1 ").arg(i)
                : lines == table               ? QStringLiteral("row %1 ").arg(i)
                                               : QStringLiteral("Paragraph %1 ").arg(i);
            // The search starts at the previous hit, so a mark that comes too early is not found
            // and fails the test. The search after it catches a line that two pieces both contain.
            const qsizetype found = plain.indexOf(mark, at);
            ASSERT_GE(found, at) << mark.toStdString();
            EXPECT_EQ(plain.indexOf(mark, found + 1), -1) << mark.toStdString();
            at = found;
        }
    }
}

TEST(MarkdownPieces, ALineFarTooLongIsCutAtSpacesOrAnywhereButInsideAPair)
{
    const QString words = QStringLiteral("word ").repeated(1000);
    // Odd, so that a cut at a round count would fall inside a pair.
    const QString emoji = QStringLiteral("a") + QStringLiteral("\U0001F600").repeated(3000);
    for (const QString& line : { words, emoji }) {
        const QStringList pieces = markdownPieces(line, 500);
        ASSERT_GT(pieces.size(), 3);
        QString joined;
        for (const QString& piece : pieces) {
            EXPECT_LE(piece.size(), 3 * 500);
            // Each piece gets a line break that the long line never had. It is removed before
            // joining, so the final comparison shows that the cuts themselves added, dropped and
            // repeated nothing.
            ASSERT_TRUE(piece.endsWith(QLatin1Char('\n')));
            const QString body = piece.chopped(1);
            EXPECT_FALSE(body.back().isHighSurrogate());
            if (line == words && piece != pieces.last()) {
                EXPECT_TRUE(body.endsWith(QLatin1Char(' '))) << "cut at a space";
            }
            joined += body;
        }
        EXPECT_EQ(joined, line);
    }
}

// A column in a scrolled page of the usual size.
struct Scrolled {
    // Declared before the scroll area, whose initializer already uses its address as parent.
    // Members are initialized in the order they are declared.
    QWidget window;
    QScrollArea* scroll = new QScrollArea(&window);
    MarkdownColumn* view;
    explicit Scrolled(const QString& text)
        : view(new MarkdownColumn({ .text = text }))
    {
        TokensOf::install(&window, &AppTokens::light);
        // Makes the content follow the width of the viewport and grow in height with the column,
        // so that building more pieces extends the scroll range.
        scroll->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(view);
        layout->addStretch(1);
        scroll->setWidget(content);
        (new QVBoxLayout(&window))->addWidget(scroll);
        window.resize(600, 800);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A bounded number of turns lets the layout work posted by showing the window run before a
        // test measures what has been laid out.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
};

TEST(MarkdownColumn, AMegabyteOpensWithoutLayingOutTheWhole)
{
    // 54 characters 20000 times make 1,080,000. The second text is one line of 1,048,576
    // characters without a single space, so neither block ends nor spaces offer a place to cut.
    const QString words = QStringLiteral("Some words of a long weekly review, again and again.\n\n").repeated(20000);
    const QString unbroken(1 << 20, QLatin1Char('x'));
    for (const QString& text : { words, unbroken }) {
        Scrolled shown(text);
        EXPECT_GT(shown.view->pieceCount(), 200);
        EXPECT_GT(shown.view->laidOutChars(), 0);
        // The test counts characters laid out instead of measuring time, so its result does not
        // depend on the speed of the machine. For the first text the bound is 270,000.
        EXPECT_LT(shown.view->laidOutChars(), text.size() / 4);
    }
}

TEST(MarkdownColumn, ScrollingToTheEndLaysTheRestOut)
{
    // Long paragraphs: a dozen pieces of few blocks each.
    const QString paragraph = QStringLiteral("Some words of a long weekly review, again and again. ").repeated(20);
    const QString text = (paragraph + QStringLiteral("\n\n")).repeated(40);
    Scrolled shown(text + QStringLiteral("THE END"));
    ASSERT_GT(shown.view->pieceCount(), 5);
    EXPECT_LT(shown.view->laidOutChars(), text.size());
    // Counted in turns of the event loop, not in time: each turn at the end builds what is missing
    // below, however slowly the machine runs.
    QScrollBar* bar = shown.scroll->verticalScrollBar();
    const qsizetype turns = 4 * shown.view->pieceCount();
    // text leaves out the seven characters of the ending, so the count has to go past its size,
    // not just reach it. The turn limit grows with the number of pieces and ends the loop if
    // building stalls.
    for (qsizetype turn = 0; turn < turns && shown.view->laidOutChars() <= text.size(); ++turn) {
        // Set again on every turn, because each piece built below can raise the maximum and leave
        // the bar short of the new end.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    ASSERT_GT(shown.view->laidOutChars(), text.size());
    EXPECT_TRUE(allText(shown.view->findChildren<ChatMarkdown*>().constLast()).contains(QStringLiteral("THE END")));
}

TEST(MarkdownColumn, AMegabyteReadToItsEndKeepsOnlyThePiecesNearTheView)
{
    const QString text = QStringLiteral("The start of a long story.\n\n")
        + QStringLiteral("Some words of a long monthly story, again and again.\n\n").repeated(19000)
        + QStringLiteral("THE END");
    ASSERT_GT(text.size(), 1000000);
    Scrolled shown(text);
    const qsizetype pieces = shown.view->pieceCount();
    ASSERT_GT(pieces, 200);
    QScrollBar* bar = shown.scroll->verticalScrollBar();
    const int view = shown.scroll->viewport()->height();
    const auto laidOut = [&] { return shown.view->findChildren<ChatMarkdown*>(); };
    // Both conditions are needed: the last piece can exist while the bar is not yet at the bottom,
    // and the bar can be at the bottom of a range that is still growing. The empty check comes
    // first because constLast needs an element.
    const auto showsEnd = [&] {
        const QList<ChatMarkdown*> live = laidOut();
        return !live.isEmpty() && allText(live.constLast()).contains(QStringLiteral("THE END"))
            && bar->value() == bar->maximum();
    };
    // The peak is kept over all turns. A count taken only at the end would miss pieces that pile
    // up during the scroll and are dropped later.
    qsizetype most = 0;
    for (qsizetype turn = 0; turn < 8 * pieces && !showsEnd(); ++turn) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        most = qMax(most, laidOut().size());
    }
    ASSERT_TRUE(showsEnd());
    most = qMax(most, laidOut().size());
    // A handful of pieces, each within a few screens of the view, never the whole text.
    EXPECT_LE(most, 20);
    // Positions are relative to the top of the viewport, and one screen of slack is allowed on
    // either side. If two screens were kept and the view were 700 px high, a piece would have to
    // end below -2100 and start above 2800.
    for (const ChatMarkdown* piece : laidOut()) {
        const QRect at(piece->mapTo(shown.scroll->viewport(), QPoint()), piece->size());
        EXPECT_GT(at.bottom(), -(SlicedColumn::kScreensKept + 1) * view);
        EXPECT_LT(at.top(), (SlicedColumn::kScreensKept + 2) * view);
    }
    // Back at the top, the start is laid out again.
    bar->setValue(0);
    // The first pieces were dropped on the way down and have to be built again, which takes turns
    // of the event loop. The top left corner must also lie inside the viewport, so a piece built
    // at the wrong place does not count.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const ChatMarkdown* piece : laidOut())
            if (allText(piece).startsWith(QStringLiteral("The start")))
                return shown.scroll->viewport()->rect().contains(piece->mapTo(shown.scroll->viewport(), QPoint()));
        return false;
    }));
    // The jump back must also let go of the pieces around the end, or the two neighbourhoods would
    // add up.
    EXPECT_LE(laidOut().size(), 20);
}
