/*
 * Lays out and paints plain text at a set line height: wrapped, cut with an ellipsis or shrunk to
 * fit. The text first passes through `shownLine`, and that result is what gets measured, drawn and
 * announced. Setters that affect the size call `relayout`, which empties the caches and has the
 * parent layout measure again; size queries refill them on demand, and painting reuses the layout
 * kept for the current width. The natural widths of all texts share one table without a lock, so
 * this belongs on the GUI thread.
 */
#include "ui/styled_text.h"

#include "base/bidi_controls.h"

#include <QtCore/QHash>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAccessibleWidget>
#include <cmath>

namespace {

class StyledTextAccessible : public QAccessibleWidget {
public:
    // The role is read once, at creation, so `setHeading` has to be called before assistive
    // technology first asks for this widget.
    explicit StyledTextAccessible(StyledText* w)
        : QAccessibleWidget(w, w->isHeading() ? QAccessible::Heading : QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<StyledText*>(widget())->shownText();
        return QAccessibleWidget::text(t);
    }
};

// Qt also asks with the names of base classes, so a class derived from `StyledText` gets this
// interface as well.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("StyledText") && object && object->isWidgetType())
        return new StyledTextAccessible(static_cast<StyledText*>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Newlines would end an elided tail early; show them as spaces there.
QString flatten(QString s)
{
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// The natural width of each text, measured once until its text or text style changes: measuring
// shapes the whole text, and a text that fits on one line then needs no further shaping to be laid
// out. The widget's own font and style play no part, so a move under another parent keeps it.
QHash<const StyledText*, qreal>& naturalWidths()
{
    static QHash<const StyledText*, qreal> table;
    return table;
}

qint64 g_layouts = 0;

// Widths asked for between two changes of the text: a few in any real layout pass.
constexpr int kWidthsKept = 16;

void remember(QHash<int, int>& linesAt, int width, int lines)
{
    // At 16 widths the table starts over, which bounds it while a window is being resized; a
    // dropped width only costs another layout.
    if (linesAt.size() >= kWidthsKept)
        linesAt.clear();
    linesAt.insert(width, lines);
}

} // namespace

QString shownLine(const QString& text, qsizetype limit)
{
    // Counts UTF-16 units. Two letters and an emoji make 4 units; a limit of 3 would keep half of
    // the emoji, so `end` drops to 2.
    qsizetype end = qMin(text.size(), limit);
    if (end < text.size() && end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    QString out = withoutDirectionControls(QStringView(text).first(end));
    if (end < text.size())
        out.append(QChar(0x2026));
    return out;
}

StyledText::StyledText(const QString& text, const TextStyle& style, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_shown(shownLine(text, kMaxShownChars))
    , m_style(style)
{
    installAccessibleFactory();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    relayout();
}

StyledText::~StyledText()
{
    // Nothing else drops the entry of a destroyed text, so without this the table would keep
    // growing.
    naturalWidths().remove(this);
}

void StyledText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_shown = shownLine(text, kMaxShownChars);
    relayout();
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

void StyledText::setTextStyle(const TextStyle& style)
{
    m_style = style;
    relayout();
}

void StyledText::setColor(ColorRef color)
{
    // The layout holds no colour, which comes from the painter's pen, so a repaint is enough.
    m_color = color;
    update();
}

QColor StyledText::color() const
{
    if (m_color.isSet())
        return m_color.resolve(this);
    if (m_style.color)
        return *m_style.color;
    return palette().color(QPalette::WindowText);
}

void StyledText::setMaxLines(int lines)
{
    m_maxLines = qMax(0, lines);
    relayout();
}

void StyledText::setWrap(bool wrap)
{
    m_wrap = wrap;
    relayout();
}

void StyledText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    // The layout carries the alignment; the line counts stay.
    m_layout.reset();
    m_layoutWidth = -1;
    update();
}

void StyledText::setScaleDown(bool on)
{
    // Scaling down outranks wrapping: while it is on, `m_wrap` keeps its value but has no effect.
    m_scaleDown = on;
    relayout();
}

void StyledText::setHeading(bool on)
{
    m_heading = on;
}

qint64 StyledText::layoutCount()
{
    return g_layouts;
}

void StyledText::relayout()
{
    // The caches go before `updateGeometry`, since the parent layout responds to it by asking for
    // sizes. Wrapping text reports a height for each width; in the other modes the height is
    // fixed.
    naturalWidths().remove(this);
    m_linesAt.clear();
    m_layout.reset();
    m_layoutWidth = -1;
    const bool hfw = m_wrap && !m_scaleDown;
    QSizePolicy sp(QSizePolicy::Preferred, hfw ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    sp.setHeightForWidth(hfw);
    setSizePolicy(sp);
    updateGeometry();
    update();
}

qreal StyledText::lineHeight() const
{
    if (m_style.lineHeight > 0)
        return m_style.lineHeight;
    return QFontMetricsF(m_style.font).lineSpacing();
}

qreal StyledText::naturalWidth() const
{
    if (const auto known = naturalWidths().constFind(this); known != naturalWidths().cend())
        return *known;
    // Measured the way it is laid out, so a text given its natural width never wraps.
    qreal w = 0;
    // The widest paragraph counts. A line width of 1e6 leaves the text unconstrained, so
    // `naturalTextWidth` gives what it needs.
    for (const QString& part : m_shown.split(QLatin1Char('\n'))) {
        QTextLayout layout(part, m_style.font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(1e6);
            w = qMax(w, line.naturalTextWidth());
        }
        layout.endLayout();
    }
    naturalWidths().insert(this, w);
    return w;
}

// The result can be one above the limit: with `m_maxLines` at 2 the loop stops at 3, which tells
// the callers that text was cut. They cap the number themselves.
int StyledText::naturalLines(QTextLayout& layout, qreal width) const
{
    QTextOption option(m_alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(m_wrap && !m_scaleDown ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFont(m_style.font);
    ++g_layouts;
    layout.beginLayout();
    int n = 0;
    // Past the line limit one more line is enough to know the text was cut.
    while (m_maxLines == 0 || n <= m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A hair of slack against rounding between measuring and laying out.
        line.setLineWidth(qMax<qreal>(1, width + 0.5));
        ++n;
    }
    layout.endLayout();
    return n;
}

// The reference holds only until the width changes or a setter drops the layout. `m_layoutLines`
// describes this same layout, so read it after the call.
QTextLayout& StyledText::layoutAt(int width) const
{
    if (!m_layout || m_layoutWidth != width) {
        m_layout = std::make_unique<QTextLayout>(m_shown);
        m_layoutLines = naturalLines(*m_layout, width);
        m_layoutWidth = width;
        remember(m_linesAt, width, m_layoutLines);
    }
    return *m_layout;
}

int StyledText::lineCountFor(int width) const
{
    if (m_shown.isEmpty())
        return 0;
    if (!m_wrap || m_scaleDown)
        return m_maxLines == 0 ? int(m_shown.count(QLatin1Char('\n')) + 1) : qMin(m_maxLines, 1);
    // One paragraph within its natural width: one line, with the same slack as the layout below.
    if (!m_shown.contains(QLatin1Char('\n')) && naturalWidth() <= qMax<qreal>(1, width + 0.5))
        return 1;
    int n = 0;
    if (const auto known = m_linesAt.constFind(width); known != m_linesAt.cend()) {
        n = *known;
    } else if (width == this->width()) {
        // The width it is drawn at: the layout is kept for painting.
        layoutAt(width);
        n = m_layoutLines;
    } else {
        // Other widths use a temporary layout, so the one kept for painting is not displaced.
        QTextLayout layout(m_shown);
        n = naturalLines(layout, width);
        remember(m_linesAt, width, n);
    }
    return m_maxLines > 0 ? qMin(n, m_maxLines) : n;
}

qreal StyledText::drawScale() const
{
    if (!m_scaleDown)
        return 1.0;
    const qreal natural = naturalWidth();
    return (natural > width() && natural > 0) ? width() / natural : 1.0;
}

QSize StyledText::sizeHint() const
{
    // Wrapping text hints at a single line here and gets its real height from `heightForWidth`. In
    // the other modes `lineCountFor` returns before it looks at the width, so the 0 has no effect.
    // Empty text still takes the height of one line.
    const int lines = qMax(1, m_wrap && !m_scaleDown ? 1 : lineCountFor(0));
    return QSize(int(std::ceil(naturalWidth())), int(std::ceil(lineHeight() * lines)));
}

QSize StyledText::minimumSizeHint() const
{
    // Text that can wrap, shrink or be elided may narrow to about three average characters, or to
    // its own width if that is less.
    if (m_wrap || m_scaleDown || m_maxLines > 0)
        return QSize(qMin(sizeHint().width(), int(std::ceil(QFontMetricsF(m_style.font).averageCharWidth() * 3))),
            int(std::ceil(lineHeight())));
    return sizeHint();
}

bool StyledText::hasHeightForWidth() const
{
    return m_wrap && !m_scaleDown;
}

int StyledText::heightForWidth(int width) const
{
    // Rounded up so the last line has its full height: 3 lines of 19.6 make 58.8 and get 59.
    return int(std::ceil(lineHeight() * qMax(1, lineCountFor(width))));
}

void StyledText::paintEvent(QPaintEvent*)
{
    if (m_shown.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor c = color();
    if (!isEnabled())
        c.setAlphaF(c.alphaF() * 0.38f);
    p.setPen(c);
    p.setFont(m_style.font);

    // With a line height of 24 and glyphs of 18 from ascent to descent, `lead` is 3, and the
    // baseline lies at 3 plus the ascent. A line height below the glyph height makes `lead`
    // negative, and the text stays centred.
    const QFontMetricsF fm(m_style.font);
    const qreal lh = lineHeight();
    // Centre the glyph box in the line box, as a line-height factor does.
    const qreal lead = (lh - (fm.ascent() + fm.descent())) / 2;
    const Qt::Alignment h = m_alignment & Qt::AlignHorizontal_Mask;

    if (!m_wrap || m_scaleDown) {
        const QString shown = flatten(m_shown);
        const qreal s = drawScale();
        qreal textWidth = fm.horizontalAdvance(shown) * s;
        QString drawn = shown;
        if (!m_scaleDown && textWidth > width()) {
            drawn = fm.elidedText(shown, Qt::ElideRight, width());
            textWidth = fm.horizontalAdvance(drawn);
        }
        qreal x = 0;
        if (h & Qt::AlignHCenter)
            x = (width() - textWidth) / 2;
        else if (h & Qt::AlignRight)
            x = width() - textWidth;
        const qreal y = (height() - lh * s) / 2;
        // Moving before scaling keeps `x` and `y` in widget pixels. With a height of 28, a line
        // height of 20 and a scale of 0.75, the line takes 15 and starts at 6.5.
        p.translate(x, y);
        p.scale(s, s);
        p.drawText(QPointF(0, lead + fm.ascent()), drawn);
        return;
    }

    QTextLayout& layout = layoutAt(width());
    const int total = m_layoutLines;
    const int shown = m_maxLines > 0 ? qMin(total, m_maxLines) : total;
    for (int i = 0; i < shown; ++i) {
        QTextLine line = layout.lineAt(i);
        const qreal top = i * lh + lead;
        // The last visible line of a cut text does not come from the layout: all text from its
        // start on is joined and elided, which produces the ellipsis. Its alignment therefore has
        // to be worked out here.
        if (i == shown - 1 && shown < total) {
            const QString rest = flatten(m_shown.mid(line.textStart()));
            const QString tail = fm.elidedText(rest, Qt::ElideRight, width());
            const qreal tw = fm.horizontalAdvance(tail);
            qreal x = 0;
            if (h & Qt::AlignHCenter)
                x = (width() - tw) / 2;
            else if (h & Qt::AlignRight)
                x = width() - tw;
            p.drawText(QPointF(x, top + fm.ascent()), tail);
        } else {
            line.setPosition(QPointF(0, top));
            line.draw(&p, QPointF(0, 0));
        }
    }
}
