/*
 * Implements the controls around the composer: a round icon button that tells a tap from a long
 * press, a text field that sets its own height, and a frame that fades its border. The field
 * recomputes its height whenever its text, hint, width or font changes. Field and frame don't know
 * each other: the field reports focus through `focusChanged`, and the frame takes it through
 * `setFocused`.
 */
#include "features/chat/view/view_controls.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QMenu>

#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr int kHoldMs = 500;
}

// ---- RoundButton

RoundButton::RoundButton(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_args(std::move(args))
    , m_hold(new QTimer(this))
{
    setFeedbackShape(m_args.size / 2.0, m_args.size / 2.0);
    setFocusRing(true);
    setToolTip(m_args.tooltip);
    setAccessibleName(m_args.tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    m_hold->setSingleShot(true);
    m_hold->setInterval(kHoldMs);
    // Still down after 500 ms: the press becomes a long press, and `m_held` makes the tap handler
    // swallow the release.
    connect(m_hold, &QTimer::timeout, this, [this] {
        if (isDown()) {
            m_held = true;
            longPress();
        }
    });
    // Each press starts with a clear flag, so a long press that ended without a tap can't swallow
    // the next one. Without a long-press handler the timer never starts, and a press of any length
    // stays a tap.
    connect(this, &QAbstractButton::pressed, this, [this] {
        m_held = false;
        if (m_onLongPress)
            m_hold->start();
    });
    connect(this, &QAbstractButton::released, m_hold, &QTimer::stop);
    // The callback moves into the lambda below; `m_args.onTap` is not to be used after this.
    auto tap = std::move(m_args.onTap);
    setOnTap([this, tap] {
        // A held press was the long press; its release is no tap.
        if (std::exchange(m_held, false))
            return;
        if (tap)
            tap();
    });
}

// A filled button ignores `color`; its icon colour follows the enabled state in `paintEvent`.
void RoundButton::setIcon(AppIcon icon, ColorRef color)
{
    m_args.icon = icon;
    m_args.color = color;
    update();
}

void RoundButton::setLongPress(std::function<void()> onLongPress)
{
    m_onLongPress = std::move(onLongPress);
}

void RoundButton::longPress()
{
    // Checked here as well, since this can be called directly and the button may be disabled.
    if (m_onLongPress && isEnabled())
        m_onLongPress();
}

void RoundButton::paintSurface(QPainter& p)
{
    if (!m_args.filled)
        return;
    const AppTokens& set = tokens(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? set.accentColor : set.surfaceHigh);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void RoundButton::paintEvent(QPaintEvent* e)
{
    // The base paints first, so the icon lies on top of the surface.
    TapSurface::paintEvent(e);
    if (m_args.icon.isNull())
        return;
    const AppTokens& set = tokens(this);
    QColor color
        = m_args.filled ? (isEnabled() ? set.onAccent : set.muted) : m_args.color.resolve(set, &AppTokens::muted);
    // A filled button already shows that it is disabled through its disc and muted icon; a plain
    // one has only its icon to fade.
    if (!isEnabled() && !m_args.filled)
        color = withOpacity(color, 0.4);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_args.icon.paint(p, QRectF(rect()), m_args.iconSize, color);
}

void RoundButton::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange)
        update();
    TapSurface::changeEvent(e);
}

// ---- ComposerField

ComposerField::ComposerField(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("composer"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0px; margin: 0px; }"));
    document()->setDocumentMargin(4);
    // The height is fixed because `fitHeight` alone decides it; a layout may only stretch the
    // width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, &ComposerField::fitHeight);
    fitHeight();
}

void ComposerField::setExtraMenu(std::function<void(QMenu*)> extra)
{
    m_extra = std::move(extra);
}

int ComposerField::lineCount() const
{
    // Visual lines: wrapped lines count, not only paragraphs.
    int lines = 0;
    // A block with no layout yet counts as one line. Three paragraphs, one of them wrapped onto
    // two lines, give 4.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += qMax(1, b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1);
    return qMax(1, lines);
}

void ComposerField::setHint(const QString& hint)
{
    if (hint == placeholderText())
        return;
    setPlaceholderText(hint);
    fitHeight();
}

// Gives 0 once there is text or when no hint is set, so that `lineCount` alone decides the height.
int ComposerField::hintLines() const
{
    if (placeholderText().isEmpty() || !document()->isEmpty())
        return 0;
    // Wrapped the way the placeholder is painted: at word boundaries, inside the document margin.
    const qreal width = viewport()->width() - 2 * document()->documentMargin();
    // Before the field has a usable width nothing can be wrapped; one line is assumed until a
    // resize measures again.
    if (width <= 0)
        return 1;
    QTextLayout layout(placeholderText(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Takes the larger of text and hint lines, held between 1 and `kMaxLines`: an empty field with a
// two-line hint gets 2, a text of seven lines gets 5 and scrolls. With a line spacing of 20, a
// document margin of 4 and no other margins, two lines make 40 + 8 + 2 = 50 px.
void ComposerField::fitHeight()
{
    const int lines = qBound(1, qMax(lineCount(), hintLines()), kMaxLines);
    const int line = fontMetrics().lineSpacing();
    const int h = lines * line + 2 * int(document()->documentMargin()) + 2 * frameWidth() + contentsMargins().top()
        + contentsMargins().bottom() + viewportMargins().top() + viewportMargins().bottom() + 2;
    // The minimum is compared too: the height may match by chance before it has been fixed. An
    // unchanged height is left alone to spare the layout a pass.
    if (h != height() || minimumHeight() != h)
        setFixedHeight(h);
}

void ComposerField::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    if (m_extra)
        m_extra(menu);
    // `popup` returns at once, so the menu can't be deleted here; it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void ComposerField::focusInEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusInEvent(e);
    Q_EMIT focusChanged(true);
}

void ComposerField::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    Q_EMIT focusChanged(false);
}

void ComposerField::resizeEvent(QResizeEvent* e)
{
    // The base goes first so that the viewport and the wrapping have the new width when the lines
    // are counted.
    QPlainTextEdit::resizeEvent(e);
    // Wrapping depends on the width; only the height is set here, so this settles at once.
    if (e->oldSize().width() != e->size().width())
        fitHeight();
}

void ComposerField::changeEvent(QEvent* e)
{
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        fitHeight();
}

// ---- ComposerFrame

ComposerFrame::ComposerFrame(QWidget* parent)
    : QWidget(parent)
    , m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("composerFrame"));
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    // `m_t` is the only state the border depends on; each step of the animation stores it and
    // repaints.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toReal();
        update();
    });
}

// The fade starts from the current `m_t`, so a change of focus halfway doesn't jump: losing focus
// at 0.4 runs from 0.4 back to 0. A duration of zero sets the end value directly.
void ComposerFrame::setFocused(bool focused)
{
    const qreal target = focused ? 1 : 0;
    m_anim->stop();
    const auto d = AppMotion::forChange(this, 120ms);
    if (d.count() <= 0) {
        m_t = target;
        update();
        return;
    }
    m_anim->setStartValue(m_t);
    m_anim->setEndValue(target);
    m_anim->setDuration(int(d.count()));
    m_anim->start();
}

// Mixes each channel in a straight line: 0.2 at rest and 0.6 focused give 0.4 at `m_t` 0.5. Alpha
// is not carried over, so the result is opaque.
QColor ComposerFrame::borderColor() const
{
    const AppTokens& set = tokens(this);
    const QColor a = set.faint;
    const QColor b = set.focus;
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * m_t, a.greenF() + (b.greenF() - a.greenF()) * m_t,
        a.blueF() + (b.blueF() - a.blueF()) * m_t);
}

void ComposerFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(tokens(this).background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
}
