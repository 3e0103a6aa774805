/*
 * Draws a completion mark that cross-fades between looks and lays a task text with an optional
 * action beside it. On the mark, setArgs() stores the configuration, look() reduces it to what can
 * be seen, and a changed look starts an animation whose m_fade drives both the painted glyphs and
 * the spinner's opacity. The row keeps one mark for its whole life but replaces its content in
 * build() for a new configuration, so pointers to the text or the action must not be kept across
 * setArgs().
 */
#include "features/today/aligned_task_row.h"

#include "base/bidi_controls.h"
#include "ui/controls.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>

using namespace std::chrono_literals;

namespace {
constexpr int kGlyphSize = 21;
constexpr int kSpinnerSize = 20;
} // namespace

_TaskCompletion::_TaskCompletion(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_anim(new QVariantAnimation(this))
    , m_spinner(new Spinner({ .size = kSpinnerSize, .color = &AppTokens::accentColor }, this))
    , m_spinnerFade(new QGraphicsOpacityEffect(m_spinner))
{
    setObjectName(QStringLiteral("completion"));
    setFixedSize(48, 48);
    setCheckable(true);
    setFeedbackShape(24, 24);
    m_spinner->setGraphicsEffect(m_spinnerFade);
    // The spinner is a child lying over the mark, so it has to let taps through. It sits at (48 -
    // 20) / 2 = 14 from the left and the top.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->setGeometry((48 - kSpinnerSize) / 2, (48 - kSpinnerSize) / 2, kSpinnerSize, kSpinnerSize);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fade = v.toReal();
        // Going busy, the spinner fades in with m_fade; leaving busy, it fades out against it: at
        // m_fade 0.25 its opacity is 0.25 or 0.75.
        m_spinnerFade->setOpacity(m_shown.busy ? m_fade : 1 - m_fade);
        update();
    });
    connect(m_anim, &QVariantAnimation::finished, this, [this] { m_spinner->setVisible(m_shown.busy); });
    m_args = std::move(args);
    // Look has no default values, so both looks are seeded before setArgs() compares with them.
    // The equal look also makes that first call return before it animates.
    m_shown = m_previous = look();
    m_spinner->setVisible(m_shown.busy);
    setArgs(m_args);
}

_TaskCompletion::Look _TaskCompletion::look() const
{
    // Locked wins over checked for the glyph, while the accent follows checked alone: a locked,
    // unchecked mark is the done glyph in the faint color.
    const KevaGlyph glyph = m_args.locked ? KevaGlyph::done : m_args.checked ? KevaGlyph::checked : KevaGlyph::ring;
    return { glyph, m_args.checked, m_args.busy };
}

KevaGlyph _TaskCompletion::glyph() const
{
    return m_shown.glyph;
}

void _TaskCompletion::setArgs(Args args)
{
    m_args = std::move(args);
    setChecked(m_args.checked);
    setToolTip(withoutDirectionControls(m_args.label));
    setAccessibleName(m_args.label);
    setOnTap(m_args.onTap);
    setEnabled(bool(m_args.onTap));
    // Label, tap and checked state are applied above in any case, because they can change while
    // the look stays the same.
    const Look next = look();
    if (next == m_shown)
        return;
    m_previous = m_shown;
    m_shown = next;
    const auto d = AppMotion::duration(this, 110ms);
    // stop() does not emit finished(), so an interrupted fade leaves the spinner's final
    // visibility to the one started next.
    m_anim->stop();
    // Without an animation neither handler runs, so their end state is set by hand.
    if (d.count() == 0) {
        m_fade = 1;
        m_spinnerFade->setOpacity(1);
        m_spinner->setVisible(m_shown.busy);
        update();
        return;
    }
    m_spinner->setVisible(true);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(int(d.count()));
    m_anim->start();
}

void _TaskCompletion::paintLook(QPainter& painter, const Look& look, qreal opacity)
{
    // A busy look paints no glyph; the spinner stands in its place.
    if (look.busy || opacity <= 0)
        return;
    const AppTokens& set = tokens(this);
    painter.setOpacity(opacity);
    // 21 in 48 leaves 13.5 on both sides; dividing by 2.0 keeps the half that integer division
    // would drop.
    const QRectF box((width() - kGlyphSize) / 2.0, (height() - kGlyphSize) / 2.0, kGlyphSize, kGlyphSize);
    const QColor color = look.accent ? set.accentColor : set.faint;
    // The open mark is the empty circle of the list rows, not the design system's bell.
    if (look.glyph == KevaGlyph::ring)
        AppIcon(MaterialIcons::radio_button_off_rounded).paint(painter, box, kGlyphSize, color);
    else
        paintGlyph(painter, look.glyph, box, color);
    painter.setOpacity(1);
}

void _TaskCompletion::paintSurface(QPainter& painter)
{
    if (m_fade < 1)
        paintLook(painter, m_previous, 1 - m_fade);
    paintLook(painter, m_shown, m_fade);
}

_AlignedTaskRow::_AlignedTaskRow(Args args, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("alignedTaskRow"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_completion = new _TaskCompletion(args.completion, this);
    m_row->addWidget(m_completion, 0, Qt::AlignVCenter);
    build(std::move(args));
}

void _AlignedTaskRow::setArgs(Args args)
{
    // The mark stays, so its glyph cross-fades; the content beside it is made anew.
    m_completion->setArgs(args.completion);
    // deleteLater() lets a tap handler of the old content that is still running finish; hiding it
    // first keeps old and new from showing together until then.
    if (m_content) {
        m_row->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    // build() sets this only when there is an action label, so the old pointer would otherwise
    // dangle.
    m_action = nullptr;
    build(std::move(args));
}

void _AlignedTaskRow::build(Args args)
{
    setMinimumHeight(args.minHeight);
    m_text = new StyledText(args.text, args.style);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setWrap(true);
    if (args.color.isSet())
        m_text->setColor(args.color);
    if (!args.actionLabel) {
        m_content = new QWidget(this);
        auto* column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, 8, 0, 8);
        m_text->setParent(m_content);
        column->addWidget(m_text);
        m_row->addWidget(m_content, 1, Qt::AlignVCenter);
        // A widget made under an already visible parent starts hidden. During construction the row
        // is not visible yet and will show its children with itself.
        if (isVisible())
            m_content->show();
        return;
    }
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Text and icon cell let the mouse through, so a press on them reaches the action around them.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(m_text, 1, Qt::AlignVCenter);
    auto* cell = new QWidget;
    cell->setFixedWidth(48);
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->addWidget(
        new KevaIcon({ .glyph = args.glyph, .color = &AppTokens::muted, .size = 19 }), 0, Qt::AlignCenter);
    line->addWidget(cell);
    m_action = new KevaPress({ .child = content, .onTap = args.onTap, .scale = 0.98 }, this);
    m_action->setObjectName(QStringLiteral("action"));
    m_action->setMinimumHeight(48);
    m_action->setToolTip(*args.actionLabel);
    m_action->setAccessibleName(*args.actionLabel + QStringLiteral(". ") + args.text);
    // With a label but no tap the action stays in view, disabled.
    m_action->setEnabled(bool(args.onTap));
    m_content = m_action;
    m_row->addWidget(m_action, 1);
    if (isVisible())
        m_action->show();
}
