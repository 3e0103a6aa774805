/*
 * Markdown text is read by md4c and shown as a column of Qt widgets, or reduced to plain text. For
 * display, `ChatMarkdown::rebuild` has `TreeBuilder` turn the parser's callbacks into a tree of
 * `Block`s, and `addBlocks` and `blockWidget` walk that tree, calling each other for nested quotes
 * and lists. Text blocks and table cells end in `fillRuns`, which writes their runs into a
 * `QTextDocument` with the colours of the current tokens. Widgets share ownership of the blocks
 * they draw, so the tree's root can go once the widgets exist. `PlainWriter` listens to the same
 * parser with the same flags, but appends to a string and builds no tree.
 */
#include "ui/markdown.h"

#include "base/bidi_controls.h"
#include "platform/links.h"
#include "ui/text_selection.h"

#include <md4c.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <cmath>

namespace markdown {

// Bits that combine in `Run::flags`: bold text inside emphasis carries 1 | 2 = 3.
enum Flag { kStrong = 1, kEm = 2, kDel = 4, kCode = 8 };

// A stretch of text with one set of flags and one link state. `addText` extends the last run while
// both stay equal, so a new run marks a change of style or address.
struct Run {
    QString text;
    int flags = 0;
    // Inside a link: its address, empty for a link without one.
    std::optional<QString> href;
};

// An `item` is drawn by its list and a `document` by the caller that walks its children, so
// `blockWidget` has no widget for either.
enum class Kind { document, paragraph, heading, code, quote, list, item, rule, table };

// One node type serves all kinds, and the kind decides which fields count: `runs` for paragraphs
// and headings, `code` for code, `rows` for tables, `children` for the document, quotes, lists and
// items.
struct Block {
    Kind kind = Kind::paragraph;
    int level = 0;
    QList<Run> runs;
    QString code;
    QList<std::shared_ptr<Block>> children;
    bool ordered = false;
    // The number of the first item, read only when `ordered` is set; later items count up from it
    // whatever the source says.
    unsigned start = 1;
    QChar delimiter = QLatin1Char('.');
    bool task = false;
    bool checked = false;
    // Cells hold their text in a block of their own, which is reached through the row and never
    // through `children`.
    QList<QList<MarkdownTable::Cell>> rows;
};

} // namespace markdown

using markdown::Block;
using markdown::Kind;
using markdown::Run;

namespace {

// GitHub's dialect; raw HTML stays text so nothing a server writes can become markup.
constexpr unsigned kParserFlags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;

constexpr qreal kBodySize = 16;
// Heights are factors of the font size: 16 px text gets lines of 16 * 1.625 = 26 px.
constexpr qreal kBodyHeight = 1.625;
constexpr qreal kHeadingHeight = 1.3;
constexpr qreal kCodeHeight = 1.45;
constexpr int kBlockSpacing = ChatMarkdown::kBlockSpacing;
constexpr int kListIndent = 20;
constexpr int kItemSpacing = 4;
constexpr qreal kCellBorder = 0.8;
constexpr qreal kCellInsetX = 8;
constexpr qreal kCellInsetY = 6;
// Blank strip under a table. `heightForWidth` adds it, so it belongs to the table widget and comes
// on top of the layout's spacing.
constexpr qreal kBelowTable = 8;

// md4c reports an entity as it was written and leaves the decoding to its user. A name that is not
// in the table comes back unchanged, so the reader sees the source text.
QString decodeEntity(const QString& entity)
{
    static const QHash<QString, QString> named {
        { QStringLiteral("amp"), QStringLiteral("&") },
        { QStringLiteral("lt"), QStringLiteral("<") },
        { QStringLiteral("gt"), QStringLiteral(">") },
        { QStringLiteral("quot"), QStringLiteral("\"") },
        { QStringLiteral("apos"), QStringLiteral("'") },
        { QStringLiteral("nbsp"), QString(QChar(0x00A0)) },
        { QStringLiteral("copy"), QString(QChar(0x00A9)) },
        { QStringLiteral("reg"), QString(QChar(0x00AE)) },
        { QStringLiteral("trade"), QString(QChar(0x2122)) },
        { QStringLiteral("hellip"), QString(QChar(0x2026)) },
        { QStringLiteral("mdash"), QString(QChar(0x2014)) },
        { QStringLiteral("ndash"), QString(QChar(0x2013)) },
        { QStringLiteral("laquo"), QString(QChar(0x00AB)) },
        { QStringLiteral("raquo"), QString(QChar(0x00BB)) },
        { QStringLiteral("lsquo"), QString(QChar(0x2018)) },
        { QStringLiteral("rsquo"), QString(QChar(0x2019)) },
        { QStringLiteral("ldquo"), QString(QChar(0x201C)) },
        { QStringLiteral("rdquo"), QString(QChar(0x201D)) },
        { QStringLiteral("bull"), QString(QChar(0x2022)) },
        { QStringLiteral("middot"), QString(QChar(0x00B7)) },
        { QStringLiteral("times"), QString(QChar(0x00D7)) },
        { QStringLiteral("divide"), QString(QChar(0x00F7)) },
        { QStringLiteral("deg"), QString(QChar(0x00B0)) },
        { QStringLiteral("euro"), QString(QChar(0x20AC)) },
        { QStringLiteral("minus"), QString(QChar(0x2212)) },
    };
    // The shortest entity has one character between `&` and `;`, hence three in all.
    if (entity.size() < 3 || !entity.startsWith(QLatin1Char('&')) || !entity.endsWith(QLatin1Char(';')))
        return entity;
    const QString body = entity.mid(1, entity.size() - 2);
    if (body.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X'));
        // `&#x41;` has the body `#x41`, which is read from its third character in base 16 and
        // gives 65; `&#65;` is read from the second in base 10 and gives the same letter.
        const uint code = hex ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok, 10);
        // Missing digits, overflow, zero, surrogates and values beyond Unicode's last code point
        // name no character, so they show as the replacement mark.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar::ReplacementCharacter);
        // Going through UTF-32 lets code points above 0xFFFF become a surrogate pair, which a
        // single `QChar` cannot hold.
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    return named.value(body, entity);
}

// The text of one piece of a text callback.
QString textOf(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size)
{
    switch (type) {
    case MD_TEXT_NULLCHAR:
        return QString(QChar::ReplacementCharacter);
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
        // Soft line breaks of the source stay line breaks.
        return QStringLiteral("\n");
    case MD_TEXT_ENTITY:
        return decodeEntity(QString::fromUtf8(text, size));
    // Normal and code text is literal by the time it arrives here, so it needs only the conversion
    // from UTF-8.
    default:
        return QString::fromUtf8(text, size);
    }
}

// An attribute such as a link address comes in pieces, because it may contain entities. For
// `a&amp;b` the offsets are 0, 1, 6, 7: three pieces are decoded to `a&b`, and the loop stops at
// 7, the size. The entry after the last piece is what makes reading `i + 1` valid.
QString attributeText(const MD_ATTRIBUTE& attribute)
{
    QString out;
    if (!attribute.substr_offsets)
        return QString::fromUtf8(attribute.text, attribute.size);
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET from = attribute.substr_offsets[i];
        const MD_OFFSET to = attribute.substr_offsets[i + 1];
        out += textOf(attribute.substr_types[i], attribute.text + from, to - from);
    }
    return out;
}

// ---- Markdown to a block tree

class TreeBuilder {
public:
    // Fills the tree while md4c walks the text, with `this` handed through as its user pointer.
    // Only the root and the stack are set here; the other state relies on the initial values of a
    // fresh builder, so use one builder for one parse.
    std::shared_ptr<Block> parse(const QString& text)
    {
        m_root = std::make_shared<Block>();
        m_root->kind = Kind::document;
        // The root stays at the bottom of the stack throughout, so `add` can count on a parent.
        m_stack = { m_root.get() };
        // The callbacks receive pointers into this buffer, so it has to live until `md_parse`
        // returns.
        const QByteArray utf8 = withoutDirectionControls(text).toUtf8();
        MD_PARSER parser {};
        parser.flags = kParserFlags;
        // md4c takes plain C function pointers, so the lambdas capture nothing and get the builder
        // back from the user pointer. The handlers return 0 because any other value stops the
        // parse.
        parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
            return static_cast<TreeBuilder*>(self)->enterBlock(type, detail);
        };
        parser.leave_block
            = [](MD_BLOCKTYPE type, void*, void* self) { return static_cast<TreeBuilder*>(self)->leaveBlock(type); };
        parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
            return static_cast<TreeBuilder*>(self)->enterSpan(type, detail);
        };
        parser.leave_span
            = [](MD_SPANTYPE type, void*, void* self) { return static_cast<TreeBuilder*>(self)->leaveSpan(type); };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            return static_cast<TreeBuilder*>(self)->addText(type, text, size);
        };
        md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, this);
        return m_root;
    }

private:
    // Appends a block to the innermost open container, which owns it. The returned raw pointer
    // stays valid while the list grows, since only the shared pointers move and not the blocks.
    Block* add(Kind kind)
    {
        auto block = std::make_shared<Block>();
        block->kind = kind;
        // Read before the move below, which leaves `block` empty.
        Block* raw = block.get();
        m_stack.back()->children.append(std::move(block));
        return raw;
    }

    // Containers go on the stack and collect children. Headings, paragraphs, code and tables are
    // only remembered in a pointer, because their content arrives as text or cells and not as
    // child blocks.
    int enterBlock(MD_BLOCKTYPE type, void* detail)
    {
        // Each new block ends the unwrapped text of a tight item. In an item `a` with a nested
        // list, the text `a` is complete before the list is added after it.
        m_implicit = nullptr;
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            m_stack.append(add(Kind::quote));
            break;
        case MD_BLOCK_UL:
            m_stack.append(add(Kind::list));
            break;
        case MD_BLOCK_OL: {
            Block* list = add(Kind::list);
            const auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
            list->ordered = true;
            list->start = d->start;
            list->delimiter = QLatin1Char(d->mark_delimiter);
            m_stack.append(list);
            break;
        }
        case MD_BLOCK_LI: {
            Block* item = add(Kind::item);
            const auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            item->task = d->is_task;
            // `task_mark` has a meaning only for task items, so `is_task` is tested first.
            item->checked = d->is_task && (d->task_mark == 'x' || d->task_mark == 'X');
            m_stack.append(item);
            break;
        }
        case MD_BLOCK_HR:
            add(Kind::rule);
            break;
        case MD_BLOCK_H:
            m_inline = add(Kind::heading);
            m_inline->level = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_CODE:
            m_code = add(Kind::code);
            break;
        // An HTML block, should the parser report one, is kept as a paragraph, so its source shows
        // as ordinary text.
        case MD_BLOCK_HTML:
        case MD_BLOCK_P:
            m_inline = add(Kind::paragraph);
            break;
        case MD_BLOCK_TABLE:
            m_table = add(Kind::table);
            break;
        // Remembered for the cells that follow, which `MD_BLOCK_TD` alone would not mark as header
        // cells.
        case MD_BLOCK_THEAD:
            m_header = true;
            break;
        case MD_BLOCK_TBODY:
            m_header = false;
            break;
        case MD_BLOCK_TR:
            if (m_table)
                m_table->rows.append(QList<MarkdownTable::Cell>());
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            if (m_table && !m_table->rows.isEmpty()) {
                MarkdownTable::Cell cell;
                cell.content = std::make_shared<Block>();
                // md4c's order is default 0, left 1, centre 2, right 3; `ensureDocuments` compares
                // against these numbers.
                cell.align = int(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
                cell.header = type == MD_BLOCK_TH || m_header;
                // Points at the heap block, not at `cell`, so it survives the move into the row on
                // the next line.
                m_inline = cell.content.get();
                m_table->rows.back().append(std::move(cell));
            }
            break;
        }
        return 0;
    }

    // Undoes `enterBlock`. The kinds that pop here must be exactly those pushed there; a mismatch
    // would hang later blocks under the wrong parent.
    int leaveBlock(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_QUOTE:
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
        case MD_BLOCK_LI:
            if (m_stack.size() > 1)
                m_stack.removeLast();
            // Text that follows a closed container must start a new paragraph and not continue one
            // inside it.
            m_implicit = nullptr;
            break;
        case MD_BLOCK_H:
        case MD_BLOCK_P:
        case MD_BLOCK_HTML:
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            m_inline = nullptr;
            break;
        case MD_BLOCK_CODE:
            m_code = nullptr;
            break;
        case MD_BLOCK_TABLE:
            m_table = nullptr;
            break;
        default:
            break;
        }
        return 0;
    }

    // Styles are counted and not switched, because emphasis may nest: with a boolean, the end of
    // an inner span would also end the outer one.
    int enterSpan(MD_SPANTYPE type, void* detail)
    {
        switch (type) {
        case MD_SPAN_EM:
            ++m_em;
            break;
        case MD_SPAN_STRONG:
            ++m_strong;
            break;
        case MD_SPAN_DEL:
            ++m_del;
            break;
        case MD_SPAN_CODE:
            ++m_codeSpan;
            break;
        case MD_SPAN_A:
            // Pushed even when the address is empty, so that the text still counts as being inside
            // a link.
            m_links.append(attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
            break;
        default:
            // Images show their description as text; nothing is fetched.
            break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type)
    {
        switch (type) {
        case MD_SPAN_EM:
            --m_em;
            break;
        case MD_SPAN_STRONG:
            --m_strong;
            break;
        case MD_SPAN_DEL:
            --m_del;
            break;
        case MD_SPAN_CODE:
            --m_codeSpan;
            break;
        case MD_SPAN_A:
            if (!m_links.isEmpty())
                m_links.removeLast();
            break;
        default:
            break;
        }
        return 0;
    }

    // Text goes to the open code block, else to the open paragraph, heading or cell, else to an
    // implicit paragraph. `a **b** c` gives three runs: `a `, a bold `b` and ` c`.
    int addText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size)
    {
        const QString piece = textOf(type, text, size);
        // Code blocks carry no spans, so their lines are simply joined, line breaks included.
        if (m_code) {
            m_code->code += piece;
            return 0;
        }
        Block* target = m_inline;
        if (!target) {
            // A tight list item holds its text without a paragraph of its own.
            if (!m_implicit)
                m_implicit = add(Kind::paragraph);
            target = m_implicit;
        }
        Run run;
        run.text = piece;
        run.flags = (m_strong > 0 ? markdown::kStrong : 0) | (m_em > 0 ? markdown::kEm : 0)
            | (m_del > 0 ? markdown::kDel : 0) | (m_codeSpan > 0 ? markdown::kCode : 0);
        if (!m_links.isEmpty())
            run.href = m_links.back();
        // md4c splits text at entities and line breaks. Joining equal neighbours turns the pieces
        // `a`, `\n`, `b` back into one run.
        if (!target->runs.isEmpty() && target->runs.back().flags == run.flags && target->runs.back().href == run.href)
            target->runs.back().text += run.text;
        else
            target->runs.append(std::move(run));
        return 0;
    }

    std::shared_ptr<Block> m_root;
    // Open containers, innermost last. The pointers do not own; the blocks belong to the tree
    // under `m_root`.
    QList<Block*> m_stack;
    // The paragraph, heading or table cell now receiving runs, null between them.
    Block* m_inline = nullptr;
    // The paragraph made for text that came without one. It is dropped whenever a block opens or a
    // container closes.
    Block* m_implicit = nullptr;
    Block* m_code = nullptr;
    // Set while inside a table. Rows are appended to it directly, so the table never goes on the
    // stack.
    Block* m_table = nullptr;
    bool m_header = false;
    int m_em = 0;
    int m_strong = 0;
    int m_del = 0;
    int m_codeSpan = 0;
    // Addresses of the open links; a run takes the last one.
    QList<QString> m_links;
};

// ---- Plain text

class PlainWriter {
public:
    // Writes the text while parsing and tidies the line breaks afterwards. `m_out` is not cleared
    // first, so a writer serves for one text.
    QString write(const QString& text)
    {
        QString source = withoutDirectionControls(text);
        source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QByteArray utf8 = source.toUtf8();
        MD_PARSER parser {};
        parser.flags = kParserFlags;
        parser.enter_block = [](MD_BLOCKTYPE type, void*, void* self) {
            static_cast<PlainWriter*>(self)->enterBlock(type);
            return 0;
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
            static_cast<PlainWriter*>(self)->leaveBlock(type);
            return 0;
        };
        parser.enter_span = [](MD_SPANTYPE type, void*, void* self) {
            if (type == MD_SPAN_IMG)
                ++static_cast<PlainWriter*>(self)->m_image;
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
            if (type == MD_SPAN_IMG)
                --static_cast<PlainWriter*>(self)->m_image;
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            auto* writer = static_cast<PlainWriter*>(self);
            // An image has no text of its own in plain form.
            if (writer->m_image == 0)
                writer->m_out += textOf(type, text, size);
            return 0;
        };
        md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, this);

        // Blocks that close together each add a line break: the end of a list nested in another
        // adds four. Three or more shrink to two, which is one blank line, and this also applies
        // to blank lines inside code.
        static const QRegularExpression kManyBreaks(QStringLiteral("\n{3,}"));
        m_out.replace(kManyBreaks, QStringLiteral("\n\n"));
        return m_out.trimmed();
    }

private:
    // Blocks that stand on lines of their own. Table cells are left out because a row is written
    // as one line.
    static bool endsLine(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_LI:
        case MD_BLOCK_P:
        case MD_BLOCK_H:
        case MD_BLOCK_CODE:
        case MD_BLOCK_QUOTE:
        case MD_BLOCK_TR:
        case MD_BLOCK_HR:
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
        case MD_BLOCK_TABLE:
            return true;
        default:
            return false;
        }
    }

    // For an item `a` with a nested item `b`, entering the inner list adds the break after `• a`,
    // and then `• b` follows. The test for a trailing mark keeps the paragraph of a loose item on
    // the same line as its bullet.
    void enterBlock(MD_BLOCKTYPE type)
    {
        // A list nested in a tight item would otherwise run into the item's text.
        if (type != MD_BLOCK_LI && endsLine(type) && type != MD_BLOCK_TR && !m_out.isEmpty()
            && !m_out.endsWith(QLatin1Char('\n')) && !m_out.endsWith(QStringLiteral("• ")))
            m_out += QLatin1Char('\n');
        switch (type) {
        // Numbered and task items get the same mark as bulleted ones.
        case MD_BLOCK_LI:
            m_out += QStringLiteral("• ");
            break;
        case MD_BLOCK_TR:
            m_cells.append(0);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            // The count is tested before it goes up, so the first cell gets no separator and a row
            // reads `a · b · c`.
            if (!m_cells.isEmpty() && m_cells.back()++ > 0)
                m_out += QStringLiteral(" · ");
            break;
        default:
            break;
        }
    }

    void leaveBlock(MD_BLOCKTYPE type)
    {
        if (type == MD_BLOCK_TR && !m_cells.isEmpty())
            m_cells.removeLast();
        if (endsLine(type))
            m_out += QLatin1Char('\n');
    }

    QString m_out;
    // Cells seen so far in each open row, innermost last.
    QList<int> m_cells;
    // Depth of open images. Text is dropped while it is above zero, which also covers an image
    // inside another's description.
    int m_image = 0;
};

// ---- Styling

struct BodyStyle {
    qreal size = kBodySize;
    // Pixels, not a factor, unlike the constant it is worked out from.
    qreal lineHeight = kBodySize * kBodyHeight;
    // Stays unresolved until a document is built, so the tokens in force at that time decide the
    // colour.
    ColorRef color;
};

// Pixel sizes in `QFont` are whole numbers, while code may ask for 14.5 px. The probe shows
// whether `setFormatPx` stored pixels or points, and the font then takes its size in the same
// unit.
QFont monospaceFont(qreal px)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({ QStringLiteral("monospace") });
    QTextCharFormat probe;
    setFormatPx(probe, px);
    if (probe.hasProperty(QTextFormat::FontPixelSize))
        font.setPixelSize(probe.intProperty(QTextFormat::FontPixelSize));
    else
        font.setPointSizeF(probe.fontPointSize());
    return font;
}

// The size is set after the font, because `setFont` with all properties writes a size too and
// would replace it.
QTextCharFormat baseFormat(const QFont& font, const QColor& color)
{
    QTextCharFormat f;
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    setFormatPx(f, fontPx(font));
    f.setForeground(color);
    return f;
}

// Turns flags into formatting. Only what differs from the surrounding text is set, and the rest is
// left to the base style that `fillRuns` puts on the root span.
TextSpan spanOfRun(const Run& run, qreal bodySize, const AppTokens& tokens)
{
    TextSpan span;
    span.text = run.text;
    if (run.flags & markdown::kStrong)
        span.style.setFontWeight(QFont::Bold);
    if (run.flags & markdown::kEm)
        span.style.setFontItalic(true);
    if (run.flags & markdown::kDel)
        span.style.setFontStrikeOut(true);
    if (run.flags & markdown::kCode) {
        span.style.setFontFamilies(QStringList { QStringLiteral("monospace") });
        span.style.setFontStyleHint(QFont::Monospace);
        // Taken from the body size and not from the surrounding text: with 16 px body text, inline
        // code is 14.5 px even in a larger heading.
        setFormatPx(span.style, bodySize - 1.5);
        span.style.setForeground(tokens.ink);
        span.style.setBackground(tokens.line);
    }
    // Comes after the code branch, so code inside a link takes the accent colour but keeps its
    // background.
    if (run.href) {
        span.style.setForeground(tokens.accentColor);
        span.style.setFontUnderline(true);
        span.style.setUnderlineColor(tokens.accentColor);
        // A link without an address looks like one but does nothing.
        span.link = *run.href;
    }
    return span;
}

// `bodySize` only sets the size of inline code, while the text itself takes its size from `base`.
// The two differ in headings, code blocks and tables.
void fillRuns(QTextDocument& document, const QList<Run>& runs, const QTextCharFormat& base, qreal lineHeight,
    qreal bodySize, const AppTokens& tokens)
{
    TextSpan root;
    root.style = base;
    for (const Run& run : runs)
        root.children.append(spanOfRun(run, bodySize, tokens));
    document.setDefaultFont(base.font());
    appendSpans(document, root, lineHeight);
}

// A paragraph, heading, code text or list mark.
class MarkdownText : public DocumentView {
public:
    MarkdownText(std::shared_ptr<Block> block, BodyStyle style, QWidget* parent = nullptr)
        : DocumentView(parent)
        , m_block(std::move(block))
        , m_style(std::move(style))
    {
        // List marks are made from a plain paragraph and so start as `text`; `blockWidget` renames
        // them to `bullet`.
        setObjectName(m_block->kind == Kind::heading ? QStringLiteral("heading")
                : m_block->kind == Kind::code        ? QStringLiteral("code")
                                                     : QStringLiteral("text"));
    }

protected:
    void build(QTextDocument& document, const AppTokens& tokens) const override
    {
        const qreal b = m_style.size;
        const QColor body = m_style.color.resolve(tokens, &AppTokens::ink);
        if (m_block->kind == Kind::code) {
            const qreal px = b - 1.5;
            QString code = m_block->code;
            // The code's last line ends in a break that would show as an empty line. Only one is
            // cut, so blank lines written at the end stay.
            if (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            // At 14.5 px a line is 21.025 px high, rounded to 21. The colour is `ink` and not
            // `body`, so code keeps it inside a quote, where other text is muted.
            fillRuns(document, { Run { code, 0, {} } }, baseFormat(monospaceFont(px), tokens.ink),
                std::round(px * kCodeHeight), b, tokens);
            return;
        }
        if (m_block->kind == Kind::heading) {
            const int level = m_block->level;
            // With 16 px body text, levels 1 to 4 are 19, 18, 17 and 16 px with tighter lines.
            // Levels 5 and 6 keep the body's size and line height and differ from it only in
            // weight.
            if (level >= 1 && level <= 4) {
                const qreal px = b + (4 - level);
                fillRuns(document, m_block->runs, baseFormat(appFont(px, QFont::DemiBold), body), px * kHeadingHeight,
                    b, tokens);
            } else {
                fillRuns(document, m_block->runs, baseFormat(appFont(b, QFont::DemiBold), body), m_style.lineHeight, b,
                    tokens);
            }
            return;
        }
        fillRuns(document, m_block->runs, baseFormat(appFont(b), body), m_style.lineHeight, b, tokens);
    }

private:
    std::shared_ptr<Block> m_block;
    BodyStyle m_style;
};

// A block quote: a 2 px `faint` bar on the start side.
class QuoteBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The bar lies in the 2 px that `blockWidget` adds to the quote's left margin; change both
        // together.
        p.fillRect(QRect(rtl ? width() - 2 : 0, 0, 2, height()), tokens(this).faint);
    }
};

// A fenced or indented code block: `surfaceHigh`, radius 8.
class CodeBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tokens(this).surfaceHigh);
        p.drawRoundedRect(QRectF(rect()), AppRadii::sm, AppRadii::sm);
    }
};

// A horizontal rule: 1 px of `line`.
class RuleLine : public QWidget {
public:
    explicit RuleLine(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tokens(this).line); }
};

// Returns the widget and hands its layout out through `layoutOut`. The widget owns the layout, so
// the caller frees neither separately.
QWidget* column(int spacing, QVBoxLayout** layoutOut, QWidget* parent = nullptr)
{
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    *layoutOut = layout;
    return w;
}

// Wraps a list mark as a paragraph, so that it is drawn with the same font and line height as the
// item's text beside it.
std::shared_ptr<Block> textBlock(const QString& text)
{
    auto block = std::make_shared<Block>();
    block->runs.append(Run { text, 0, {} });
    return block;
}

// Declared ahead because `blockWidget` needs it for quotes and list items, and it calls
// `blockWidget` in turn.
void addBlocks(QVBoxLayout* layout, const QList<std::shared_ptr<Block>>& blocks, const BodyStyle& style, bool natural);

// The widget comes back without a parent; adding it to a layout gives it one. `natural` is only
// passed down to reach tables at any depth.
QWidget* blockWidget(const std::shared_ptr<Block>& block, const BodyStyle& style, bool natural)
{
    switch (block->kind) {
    case Kind::paragraph:
    case Kind::heading:
        return new MarkdownText(block, style);
    case Kind::code: {
        auto* box = new CodeBox;
        box->setObjectName(QStringLiteral("codeBlock"));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(AppSpace::md, AppSpace::md, AppSpace::md, AppSpace::md);
        layout->addWidget(new MarkdownText(block, style));
        return box;
    }
    case Kind::quote: {
        auto* box = new QuoteBox;
        box->setObjectName(QStringLiteral("quote"));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(2 + AppSpace::md, AppSpace::xxs, 0, AppSpace::xxs);
        layout->setSpacing(kBlockSpacing);
        // A copy, so the muted colour reaches everything nested in the quote but not the blocks
        // after it.
        BodyStyle quoted = style;
        quoted.color = &AppTokens::muted;
        addBlocks(layout, block->children, quoted, natural);
        return box;
    }
    case Kind::list: {
        QVBoxLayout* items = nullptr;
        QWidget* list = column(kItemSpacing, &items);
        list->setObjectName(QStringLiteral("list"));
        unsigned number = block->start;
        for (const auto& item : block->children) {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            QString mark = QStringLiteral("•");
            // The check box wins over the number: a task item in an ordered list shows no number,
            // though it still counts as one.
            if (item->task)
                mark = item->checked ? QStringLiteral("☑") : QStringLiteral("☐");
            else if (block->ordered)
                mark = QString::number(number) + block->delimiter;
            ++number;
            auto* bullet = new MarkdownText(textBlock(mark), style);
            bullet->setObjectName(QStringLiteral("bullet"));
            // At least 20 px, and more for a long mark such as `100.`, which would not fit. Each
            // row measures only its own mark.
            bullet->setFixedWidth(qMax(kListIndent, int(std::ceil(bullet->naturalWidth())) + AppSpace::xs + 2));
            h->addWidget(bullet, 0, Qt::AlignTop);
            QVBoxLayout* content = nullptr;
            QWidget* body = column(kBlockSpacing, &content);
            addBlocks(content, item->children, style, natural);
            // The stretch gives the text all the width that the mark leaves.
            h->addWidget(body, 1);
            items->addWidget(row);
        }
        return list;
    }
    case Kind::rule:
        return new RuleLine;
    case Kind::table: {
        // Table text is 1 px smaller at the same line ratio: 16 px with 26 px lines becomes 15 px
        // with 15 * (26 / 16) = 24.375 px lines.
        const MarkdownTable::Style cells { style.size - 1, (style.size - 1) * (style.lineHeight / style.size),
            style.color };
        return new MarkdownTable(block->rows, natural, cells);
    }
    case Kind::item:
    case Kind::document:
        break;
    }
    return nullptr;
}

// Kinds without a widget are skipped.
void addBlocks(QVBoxLayout* layout, const QList<std::shared_ptr<Block>>& blocks, const BodyStyle& style, bool natural)
{
    for (const auto& block : blocks)
        if (QWidget* w = blockWidget(block, style, natural))
            layout->addWidget(w);
}

} // namespace

// ---- Free functions

QString markdownToPlain(const QString& text)
{
    return PlainWriter().write(text);
}

// Tells whether some line looks like a table row with four or more columns. `| a | b | c | d |`
// has three bars between the outer two, so it counts as four. The answer holds for the whole text:
// one wide row gives every table natural widths.
bool naturalTableColumns(const QString& text)
{
    // Only rows with a bar at both ends match, and the greedy group reaches to the last one.
    static const QRegularExpression kRow(QStringLiteral("^\\s*\\|(.*)\\|\\s*$"));
    qsizetype most = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = kRow.match(line);
        if (m.hasMatch())
            most = qMax(most, m.captured(1).count(QLatin1Char('|')) + 1);
    }
    return most >= 4;
}

// ---- ChatMarkdown

ChatMarkdown::ChatMarkdown(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kBlockSpacing);
    rebuild();
}

ChatMarkdown::~ChatMarkdown() = default;

qreal ChatMarkdown::bodySize() const
{
    return m_args.size.value_or(kBodySize);
}

qreal ChatMarkdown::bodyLineHeight() const
{
    return bodySize() * m_args.height.value_or(kBodyHeight);
}

// The same text returns early, which keeps the views and the user's selection; any other text
// replaces both.
void ChatMarkdown::setText(const QString& text)
{
    if (text == m_args.text)
        return;
    m_args.text = text;
    rebuild();
}

// Searches at every depth, so tables inside quotes and list items are found too.
QList<MarkdownTable*> ChatMarkdown::tables() const
{
    return findChildren<MarkdownTable*>();
}

// Drops all views and makes new ones from `m_args`. The order matters: old views go first, then
// the new blocks, then the stretch, and last the selection, which needs the new views to exist.
void ChatMarkdown::rebuild()
{
    // `takeAt` hands over the layout item, which is deleted here; its widget is a separate object.
    // The stretch at the end has no widget.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // Later, not now: a new text may arrive from inside one of these views' own events.
        if (QWidget* w = item->widget()) {
            w->hide();
            // Detached at once, so `tables()` does not find old tables that are still waiting to
            // be deleted.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const BodyStyle style { bodySize(), bodyLineHeight(), m_args.color };
    const std::shared_ptr<Block> root = TreeBuilder().parse(m_args.text);
    addBlocks(m_layout, root->children, style, naturalTableColumns(m_args.text));
    // Spare height goes below the content, never between blocks.
    m_layout->addStretch(1);
    if (m_args.selectable) {
        // The selection knows the views it was made over: the new blocks get a new one.
        if (m_selection)
            m_selection->deleteLater();
        m_selection = new TextSelection(this);
    }
    updateGeometry();
}

// Null when the text is not selectable. The menu is a child of this widget, and a caller who wants
// it gone sooner has to delete it.
QMenu* ChatMarkdown::contextMenu()
{
    if (!m_selection)
        return nullptr;
    // Qt's own words, in the app's language.
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
    copy->setObjectName(QStringLiteral("copy"));
    copy->setShortcut(QKeySequence::Copy);
    // Decided when the menu is made; a later change of the selection does not update it.
    copy->setEnabled(m_selection->hasSelection());
    // The selection is the receiver, so if a rebuild deletes it while the menu is open, the
    // connection goes with it.
    connect(copy, &QAction::triggered, m_selection, &TextSelection::copy);
    menu->addSeparator();
    QAction* all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
    all->setObjectName(QStringLiteral("selectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    connect(all, &QAction::triggered, m_selection, &TextSelection::selectAll);
    return menu;
}

void ChatMarkdown::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenu();
    if (!menu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // `popup` returns at once while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- MarkdownTable

MarkdownTable::MarkdownTable(QList<QList<Cell>> rows, bool natural, Style style, QWidget* parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
    , m_natural(natural)
    , m_style(std::move(style))
{
    setObjectName(QStringLiteral("table"));
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // over a link.
    setMouseTracking(true);
    // The longest row sets the number of columns; shorter rows are filled up with empty cells.
    for (const auto& row : m_rows)
        m_columnCount = qMax(m_columnCount, int(row.size()));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MarkdownTable::~MarkdownTable() = default;

// Builds one document per cell, again only when the tokens have changed. Whatever reads `m_docs`
// has to come through here first, directly or through `layoutFor`.
void MarkdownTable::ensureDocuments() const
{
    const AppTokens& set = tokens(this);
    if (m_builtFor && *m_builtFor == set)
        return;
    m_docs.clear();
    // Cached sizes were measured on the old documents, so they go too.
    m_layouts.clear();
    const QColor body = m_style.color.resolve(set, &AppTokens::ink);
    for (const auto& row : m_rows) {
        QList<std::shared_ptr<QTextDocument>> docs;
        // Runs over all columns and not just the row's own cells, so `m_docs[r][c]` exists for
        // every row and column.
        for (int c = 0; c < m_columnCount; ++c) {
            auto doc = std::make_shared<QTextDocument>();
            doc->setDocumentMargin(0);
            doc->setUndoRedoEnabled(false);
            QTextOption option = doc->defaultTextOption();
            // Allows a break inside a word that is wider than its column.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            if (c < row.size()) {
                const int align = row[c].align;
                option.setAlignment(align == 2 ? Qt::AlignHCenter : align == 3 ? Qt::AlignRight : Qt::AlignLeft);
            }
            doc->setDefaultTextOption(option);
            if (c < row.size() && row[c].content) {
                const QFont font = appFont(m_style.size, row[c].header ? QFont::DemiBold : QFont::Normal);
                // The added 1 undoes the 1 px that `blockWidget` took off, so inline code has the
                // same size in a cell as in the text around the table.
                fillRuns(*doc, row[c].content->runs, baseFormat(font, body), m_style.lineHeight, m_style.size + 1, set);
            } else {
                doc->setDefaultFont(appFont(m_style.size));
            }
            docs.append(std::move(doc));
        }
        m_docs.append(std::move(docs));
    }
    m_builtFor = set;
}

MarkdownTable::Layout MarkdownTable::layoutFor(qreal viewWidth) const
{
    return layoutFor(viewWidth, m_natural);
}

// Works out column widths, row heights and totals, and caches them by view width, with -1 as the
// key for natural widths. A cached answer leaves the documents' text widths as they were, so code
// that draws or hit-tests sets them again.
MarkdownTable::Layout MarkdownTable::layoutFor(qreal viewWidth, bool natural) const
{
    ensureDocuments();
    // Natural widths do not depend on the view.
    const qreal key = natural ? -1 : viewWidth;
    if (const auto it = m_layouts.constFind(key); it != m_layouts.cend())
        return *it;
    Layout l;
    if (m_columnCount == 0)
        return l;
    if (natural) {
        // Every column as wide as its widest cell on one line.
        l.columns = QList<qreal>(m_columnCount, 0);
        for (const auto& row : m_docs)
            for (int c = 0; c < m_columnCount; ++c) {
                // A text width of -1 turns wrapping off. An ideal width of 50.3 is then rounded up
                // to 51 and gives a column of 51 + 16 = 67.
                row[c]->setTextWidth(-1);
                l.columns[c] = qMax(l.columns[c], std::ceil(row[c]->idealWidth()) + 2 * kCellInsetX);
            }
    } else {
        // Equal shares of the view: 300 px over three columns gives 100 each. The floor of 17 px
        // leaves at least 1 px for text, so a very narrow view can still get a table wider than
        // itself.
        l.columns = QList<qreal>(m_columnCount, qMax(2 * kCellInsetX + 1, viewWidth / m_columnCount));
    }
    for (qreal w : l.columns)
        l.width += w;
    for (const auto& row : m_docs) {
        qreal h = 0;
        for (int c = 0; c < m_columnCount; ++c) {
            // Set for natural widths too: centred and right-aligned text needs a width to align
            // within.
            row[c]->setTextWidth(l.columns[c] - 2 * kCellInsetX);
            h = qMax(h, row[c]->size().height());
        }
        l.rows.append(std::ceil(h + 2 * kCellInsetY));
    }
    for (qreal h : l.rows)
        l.height += h;
    // Only the last few widths asked for are kept.
    if (m_layouts.size() > 8)
        m_layouts.clear();
    m_layouts.insert(key, l);
    return l;
}

QList<qreal> MarkdownTable::columnWidths(qreal viewWidth) const
{
    return layoutFor(viewWidth).columns;
}

qreal MarkdownTable::tableWidth(qreal viewWidth) const
{
    return layoutFor(viewWidth).width;
}

// The offset runs from 0 to the part that does not fit: a 400 px table in a 300 px view allows 0
// to 100. Nothing is repainted when the clamped value is the current one.
void MarkdownTable::scrollTo(int offset)
{
    const int most = qMax(0, int(std::ceil(tableWidth(width()))) - width());
    const int clamped = std::clamp(offset, 0, most);
    if (clamped == m_offset)
        return;
    m_offset = clamped;
    update();
}

QSize MarkdownTable::sizeHint() const
{
    // The width the columns take at their natural widths.
    const int w = int(std::ceil(layoutFor(0, true).width));
    return { w, heightForWidth(w) };
}

// Lets the parent make the table narrower than its columns; what does not fit is reached by
// scrolling.
QSize MarkdownTable::minimumSizeHint() const
{
    return { 0, 0 };
}

int MarkdownTable::heightForWidth(int width) const
{
    return int(std::ceil(layoutFor(width).height + kBelowTable));
}

void MarkdownTable::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A wider view may leave the offset beyond the new end: a 400 px table at offset 100 goes back
    // to 50 when the view grows to 350.
    scrollTo(m_offset);
}

// Draws the cells first and the lines over them, all in table coordinates, which the translation
// by `-m_offset` maps to the widget.
void MarkdownTable::paintEvent(QPaintEvent*)
{
    const Layout l = layoutFor(width());
    const AppTokens& set = tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    p.translate(-m_offset, 0);
    qreal y = 0;
    for (int r = 0; r < m_docs.size(); ++r) {
        qreal x = 0;
        for (int c = 0; c < m_columnCount; ++c) {
            QTextDocument* doc = m_docs[r][c].get();
            // The same documents are also measured at other widths, for `sizeHint` among others,
            // so the width for this layout is set again before drawing.
            doc->setTextWidth(l.columns[c] - 2 * kCellInsetX);
            p.save();
            p.translate(x + kCellInsetX, y + kCellInsetY);
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette = palette();
            context.palette.setColor(QPalette::Text, set.ink);
            doc->documentLayout()->draw(&p, context);
            p.restore();
            x += l.columns[c];
        }
        y += l.rows[r];
    }
    // Hairlines around and between all cells, drawn inside the table's box.
    QPen pen(set.line, kCellBorder);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal half = kCellBorder / 2;
    // A pen is centred on its path. Moving the frame in by half of 0.8 px keeps the whole line
    // inside the box.
    p.drawRect(QRectF(half, half, l.width - kCellBorder, l.height - kCellBorder));
    qreal x = 0;
    // Stops before the last column, whose right edge the frame has already drawn.
    for (int c = 0; c + 1 < m_columnCount; ++c) {
        x += l.columns[c];
        p.drawLine(QPointF(x, 0), QPointF(x, l.height));
    }
    y = 0;
    for (int r = 0; r + 1 < l.rows.size(); ++r) {
        y += l.rows[r];
        p.drawLine(QPointF(0, y), QPointF(l.width, y));
    }
}

void MarkdownTable::wheelEvent(QWheelEvent* e)
{
    // Pixel deltas of a touchpad are used as they are. A wheel notch reports 120, which is halved
    // to 60 px.
    int dx = e->pixelDelta().x() != 0 ? e->pixelDelta().x() : e->angleDelta().x() / 2;
    if (dx == 0 && (e->modifiers() & Qt::ShiftModifier))
        dx = e->pixelDelta().y() != 0 ? e->pixelDelta().y() : e->angleDelta().y() / 2;
    // Compared afterwards, so a table already at its end counts as not scrolled, just like one
    // that fits.
    const int before = m_offset;
    if (dx != 0)
        scrollTo(m_offset - dx);
    // Nothing to scroll sideways: the page under the table takes the wheel.
    if (m_offset == before)
        e->ignore();
    else
        e->accept();
}

// Finds the row, then the column, then asks that cell's document. Ranges include their start and
// not their end, so a point on a border belongs to the later cell. The point is moved into the
// document's own coordinates, without the cell's inset. The result is empty where there is no
// link.
QString MarkdownTable::linkAtTable(const QPointF& tablePos) const
{
    const Layout l = layoutFor(width());
    qreal y = 0;
    for (int r = 0; r < l.rows.size(); ++r) {
        if (tablePos.y() >= y && tablePos.y() < y + l.rows[r]) {
            qreal x = 0;
            for (int c = 0; c < m_columnCount; ++c) {
                if (tablePos.x() >= x && tablePos.x() < x + l.columns[c]) {
                    QTextDocument* doc = m_docs[r][c].get();
                    doc->setTextWidth(l.columns[c] - 2 * kCellInsetX);
                    return doc->documentLayout()->anchorAt(tablePos - QPointF(x + kCellInsetX, y + kCellInsetY));
                }
                x += l.columns[c];
            }
            return {};
        }
        y += l.rows[r];
    }
    return {};
}

QString MarkdownTable::linkAt(const QPoint& pos) const
{
    // Adds the scroll offset, since the point is relative to the visible part and the search to
    // the whole table.
    return linkAtTable(QPointF(pos.x() + m_offset, pos.y()));
}

QString MarkdownTable::cellText(int row, int column) const
{
    // Comes before the range check, because `m_docs` is empty until the documents are built.
    ensureDocuments();
    if (row < 0 || row >= m_docs.size() || column < 0 || column >= m_columnCount)
        return {};
    return m_docs[row][column]->toPlainText();
}

void MarkdownTable::mousePressEvent(QMouseEvent* e)
{
    // Remembers the link under a left press for the release to compare. A press elsewhere goes to
    // the base class, which leaves it to the widgets below.
    m_pressedLink = e->button() == Qt::LeftButton ? linkAt(e->position().toPoint()) : QString();
    if (m_pressedLink.isEmpty())
        QWidget::mousePressEvent(e);
}

void MarkdownTable::mouseMoveEvent(QMouseEvent* e)
{
    if (linkAt(e->position().toPoint()).isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(e);
}

void MarkdownTable::mouseReleaseEvent(QMouseEvent* e)
{
    // Cleared before anything else, so each press opens a link at most once.
    const QString pressed = std::exchange(m_pressedLink, QString());
    // The release has to be over the same address as the press, so dragging off a link cancels it.
    if (!pressed.isEmpty() && e->button() == Qt::LeftButton && linkAt(e->position().toPoint()) == pressed) {
        openLink(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void MarkdownTable::leaveEvent(QEvent* e)
{
    unsetCursor();
    QWidget::leaveEvent(e);
}
