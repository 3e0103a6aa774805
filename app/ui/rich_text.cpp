/*
 * Turns lightly marked text into a tree of spans, writes that tree into a text document and draws
 * the document in a widget. `richText` tidies the lines and splits them at inline marks, and
 * `appendSpans` walks the tree with each span's format laid over its parent's. `DocumentView`
 * builds its document on first use and shares that one layout between measuring, hit tests and
 * painting, so each of these sets the width it needs first. `RichTextView` supplies the content
 * and calls `invalidate` when text or colour changes.
 */
#include "ui/rich_text.h"

#include "base/bidi_controls.h"
#include "platform/links.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <cmath>

namespace {

// A list mark ("-", "*" or "•" and one space) at the start of a line, after optional white space.
const QRegularExpression kBullet(QStringLiteral("^(\\s*)[-*•] (.*)$"));
// One to four hash marks and a space at the very start of a line; deeper headings stay as written.
const QRegularExpression kHeading(QStringLiteral("^#{1,4} "));
// Groups: 1 link label, 2 its address, 3 bare address (never ending in punctuation), 4 bold, 5 italic
// between stars, 6 italic between underscores, 7 inline code. Stars and underscores touching a word
// character are not marks, so "2*3*4" stays as it is.
const QRegularExpression kInline(QStringLiteral("\\[([^\\]\\n]+)\\]\\((https?://[^\\s)]+)\\)"
                                                "|(https?://[^\\s<>()\\[\\]]+[^\\s<>()\\[\\].,;:!?»\"])"
                                                "|\\*\\*(.+?)\\*\\*"
                                                "|(?<![\\w*])\\*(?!\\s)([^*\\n]+?)(?<!\\s)\\*(?![\\w*])"
                                                "|(?<![\\w_])_(?!\\s)([^_\\n]+?)(?<!\\s)_(?![\\w_])"
                                                "|`([^`\\n]+)`"),
    QRegularExpression::DotMatchesEverythingOption);

qreal screenDpi()
{
    return qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->logicalDotsPerInchY() : 96.0;
}

QString tidyLines(const QString& text)
{
    // "  - milk" becomes "  • milk" with its indent kept, and "## Plan" becomes "Plan". A bullet
    // line skips the heading test, so hash marks after a bullet stay.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const QRegularExpressionMatch bullet = kBullet.match(line);
        if (bullet.hasMatch()) {
            line = bullet.captured(1) + QStringLiteral("• ") + bullet.captured(2);
            continue;
        }
        const QRegularExpressionMatch heading = kHeading.match(line);
        if (heading.hasMatch())
            line.remove(0, heading.capturedLength());
    }
    return lines.join(QLatin1Char('\n'));
}

QTextCharFormat linkStyle(const AppTokens& tokens)
{
    QTextCharFormat f;
    f.setForeground(tokens.accentColor);
    f.setFontUnderline(true);
    f.setUnderlineColor(tokens.accentColor);
    return f;
}

// Layers a span's own format over its parent's; an own size replaces the parent's in either unit.
QTextCharFormat layered(const QTextCharFormat& parent, const QTextCharFormat& own)
{
    QTextCharFormat f = parent;
    const bool ownPixel = own.hasProperty(QTextFormat::FontPixelSize);
    const bool ownPoint = own.hasProperty(QTextFormat::FontPointSize);
    // A plain merge could leave both units set, say 15 px from the parent beside 10 pt from the
    // span, so both are cleared before the span's own size goes in.
    if (ownPixel || ownPoint) {
        f.clearProperty(QTextFormat::FontPixelSize);
        f.clearProperty(QTextFormat::FontPointSize);
    }
    f.merge(own);
    return f;
}

void appendSpan(QTextCursor& cursor, const TextSpan& span, const QTextCharFormat& inherited)
{
    QTextCharFormat f = layered(inherited, span.style);
    // The anchor is part of the format handed down, so children of a link belong to it too.
    if (!span.link.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(span.link);
    }
    if (!span.text.isEmpty()) {
        QString text = span.text;
        // One paragraph: line ends become line breaks inside it.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        cursor.insertText(text, f);
    }
    for (const TextSpan& child : span.children)
        appendSpan(cursor, child, f);
}

} // namespace

QString TextSpan::toPlainText() const
{
    QString out = text;
    for (const TextSpan& child : children)
        out += child.toPlainText();
    return out;
}

qreal fontPx(const QFont& font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    // A point is 1/72 inch: 12 pt at 96 dpi gives 16 px.
    if (font.pointSizeF() > 0)
        return font.pointSizeF() * screenDpi() / 72.0;
    return 0;
}

void setFormatPx(QTextCharFormat& format, qreal px)
{
    format.clearProperty(QTextFormat::FontPixelSize);
    format.clearProperty(QTextFormat::FontPointSize);
    // 15 is stored as whole pixels, while 14.5 at 96 dpi becomes 10.875 pt, because the pixel size
    // property holds an int. Both properties were cleared above, so just one unit remains.
    if (std::abs(px - std::round(px)) < 0.01)
        format.setProperty(QTextFormat::FontPixelSize, int(std::lround(px)));
    else
        format.setFontPointSize(px * 72.0 / screenDpi());
}

TextSpan richText(const QString& text, const TextStyle& base, const AppTokens& tokens)
{
    TextSpan root;
    root.style.setFont(base.font, QTextCharFormat::FontPropertiesAll);
    const qreal basePx = fontPx(base.font);
    if (basePx > 0)
        setFormatPx(root.style, basePx);
    if (base.color)
        root.style.setForeground(*base.color);

    // The offsets below count in the tidied text, which can be shorter than `text`.
    const QString tidy = tidyLines(withoutDirectionControls(text));
    qsizetype at = 0;
    auto plain = [&root, &tidy](qsizetype from, qsizetype to) {
        if (to > from)
            root.children.append(TextSpan { tidy.mid(from, to - from), {}, {}, {} });
    };
    QRegularExpressionMatchIterator it = kInline.globalMatch(tidy);
    // Text between matches goes in as plain spans. For "a **b** c" the match covers 2 to 7, which
    // gives "a ", a bold "b" and, from the call after the loop, " c".
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        plain(at, m.capturedStart());
        at = m.capturedEnd();
        // A group that took no part in the match has start -1; exactly one alternative matched, so
        // the order of tests follows the groups.
        auto has = [&m](int group) { return m.capturedStart(group) >= 0; };
        TextSpan span;
        if (has(1)) {
            span.text = m.captured(1);
            span.style = linkStyle(tokens);
            span.link = m.captured(2);
        } else if (has(3)) {
            span.text = m.captured(3);
            span.style = linkStyle(tokens);
            span.link = m.captured(3);
        } else if (has(4)) {
            // The inside of a mark is not searched again: "**a _b_ c**" shows "a _b_ c" in bold,
            // underscores included.
            span.text = m.captured(4);
            span.style.setFontWeight(QFont::Bold);
        } else if (has(5) || has(6)) {
            span.text = has(5) ? m.captured(5) : m.captured(6);
            span.style.setFontItalic(true);
        } else {
            span.text = m.captured(7);
            span.style.setFontFamilies(QStringList { QStringLiteral("monospace") });
            span.style.setFontStyleHint(QFont::Monospace);
            // Code is one pixel smaller than the text around it: 14 for a base of 15, which is
            // also assumed when the base font has no size.
            setFormatPx(span.style, (basePx > 0 ? basePx : 15) - 1);
            span.style.setBackground(tokens.line);
        }
        root.children.append(std::move(span));
    }
    plain(at, tidy.size());
    return root;
}

void appendSpans(QTextDocument& document, const TextSpan& root, qreal lineHeight)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat block = cursor.blockFormat();
    if (lineHeight > 0)
        block.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(block);
    // Gives the block itself the root's format as well, so a paragraph without text still has the
    // right font.
    cursor.setBlockCharFormat(root.style);
    appendSpan(cursor, root, {});
}

// ---- DocumentView

DocumentView::DocumentView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defined here because the header only declares QTextDocument, and the unique_ptr needs the
// complete type to delete it.
DocumentView::~DocumentView() = default;

namespace {

// Setting a document's width lays it all out again, even when the width is the same: paints, moves of
// the mouse and measures at an unchanged width reuse the layout.
void layOutAt(QTextDocument* document, qreal width)
{
    if (document->textWidth() != width)
        document->setTextWidth(width);
}

} // namespace

void DocumentView::ensureBuilt() const
{
    const AppTokens& set = tokens(this);
    if (m_document && m_builtFor && *m_builtFor == set)
        return;
    // The new document is filled before it replaces the old one. The cached width and heights were
    // measured on the old one, so they go with it; a pointer from `document` does not outlast a
    // rebuild either.
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    QTextOption option = document->defaultTextOption();
    // Long addresses and words break rather than run out of the view.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    build(*document, set);
    m_document = std::move(document);
    m_natural.reset();
    m_heights.clear();
    m_builtFor = set;
}

QTextDocument* DocumentView::document() const
{
    ensureBuilt();
    return m_document.get();
}

void DocumentView::invalidate()
{
    // Only marks the document as stale; the next measure, paint or hit test builds it again.
    m_builtFor.reset();
    updateGeometry();
    update();
}

QString DocumentView::linkAt(const QPoint& pos) const
{
    QTextDocument* doc = document();
    // A measure may have left the layout at another width, and the point is meant for the text as
    // painted.
    layOutAt(doc, width());
    return doc->documentLayout()->anchorAt(pos);
}

qreal DocumentView::naturalWidth() const
{
    QTextDocument* doc = document();
    if (!m_natural) {
        // A width of -1 turns wrapping off, so the ideal width is that of the longest line. The
        // document stays unwrapped until the next user sets its width.
        layOutAt(doc, -1);
        m_natural = doc->idealWidth();
    }
    return *m_natural;
}

QSize DocumentView::sizeHint() const
{
    // Rounded up, since a width of 100 for a line of 100.2 would wrap it.
    const int w = int(std::ceil(naturalWidth()));
    return { w, heightForWidth(w) };
}

QSize DocumentView::minimumSizeHint() const
{
    return { 0, 0 };
}

int DocumentView::heightForWidth(int width) const
{
    QTextDocument* doc = document();
    // Kept at 1 or more, because a negative text width would mean no wrapping at all.
    width = qMax(1, width);
    auto it = m_heights.constFind(width);
    if (it == m_heights.cend()) {
        layOutAt(doc, width);
        it = m_heights.insert(width, int(std::ceil(doc->size().height())));
    }
    return *it;
}

void DocumentView::paintEvent(QPaintEvent*)
{
    QTextDocument* doc = document();
    layOutAt(doc, width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // Text without a colour of its own is drawn in the palette's text colour.
    context.palette.setColor(QPalette::Text, tokens(this).ink);
    context.clip = rect();
    // The count includes the closing paragraph mark: "abc" counts 4, so `end` is 3. A selection of
    // 2 to 10 is cut to 2 to 3, as a cursor cannot be set beyond that.
    const int end = doc->characterCount() - 1;
    if (m_selectedFrom < m_selectedTo && m_selectedFrom < end) {
        // Painted over the layout as it is: the text itself is never laid out again for a selection.
        QAbstractTextDocumentLayout::Selection selected;
        selected.cursor = QTextCursor(doc);
        selected.cursor.setPosition(m_selectedFrom);
        selected.cursor.setPosition(std::min(m_selectedTo, end), QTextCursor::KeepAnchor);
        selected.format.setBackground(tokens(this).selection);
        selected.format.setForeground(tokens(this).onSelection);
        context.selections.append(selected);
    }
    doc->documentLayout()->draw(&painter, context);
}

void DocumentView::setSelectedRange(int start, int end)
{
    // Puts the range in order: -3 to 5 becomes 0 to 5, and 4 to 2 becomes the empty 4 to 4. The
    // upper end is limited when painting, since the text may change later.
    start = std::max(0, start);
    end = std::max(start, end);
    if (start == m_selectedFrom && end == m_selectedTo)
        return;
    m_selectedFrom = start;
    m_selectedTo = end;
    update();
}

void DocumentView::mousePressEvent(QMouseEvent* e)
{
    m_pressedLink = e->button() == Qt::LeftButton ? linkAt(e->position().toPoint()) : QString();
    // A press on a link stays accepted here, so the release comes back to this view; the base
    // class ignores other presses, which lets them reach the parent.
    if (m_pressedLink.isEmpty())
        QWidget::mousePressEvent(e);
}

void DocumentView::mouseMoveEvent(QMouseEvent* e)
{
    if (linkAt(e->position().toPoint()).isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(e);
}

void DocumentView::mouseReleaseEvent(QMouseEvent* e)
{
    // Any release forgets the pressed link. It opens only if the left button is let go over the
    // same address, so dragging off a link cancels the click.
    const QString pressed = std::exchange(m_pressedLink, QString());
    if (!pressed.isEmpty() && e->button() == Qt::LeftButton && linkAt(e->position().toPoint()) == pressed) {
        openLink(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void DocumentView::leaveEvent(QEvent* e)
{
    unsetCursor();
    QWidget::leaveEvent(e);
}

// ---- RichTextView

RichTextView::RichTextView(const QString& text, const TextStyle& base, QWidget* parent)
    : DocumentView(parent)
    , m_text(text)
    , m_base(base)
{
}

void RichTextView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    invalidate();
}

void RichTextView::setColor(ColorRef color)
{
    m_color = color;
    invalidate();
}

void RichTextView::build(QTextDocument& document, const AppTokens& tokens) const
{
    TextStyle base = m_base;
    // The colour reference is resolved on each build, so it follows the token set in force.
    if (m_color.isSet())
        base.color = m_color.resolve(tokens);
    else if (!base.color)
        base.color = tokens.ink;
    document.setDefaultFont(base.font);
    appendSpans(document, richText(m_text, base, tokens), base.lineHeight);
}
