/*
 * Draws the pill box of a week and turns clicks and keys on it into callbacks. PillBox computes
 * one layout for its width and hands each day to a Compartment child, shifted into that child's
 * own coordinates. Compartment and PillIcon both draw through paintDose, so a dose looks alike in
 * either place. State flows down through setArgs and requests go up through onDay and onDose: a
 * click changes no dose here, the new look comes with the next arguments. Each setArgs compares
 * old and new state to decide what to animate.
 */
#include "features/health/pill_box.h"

#include "ui/desktop_settings.h"
#include "ui/tokens.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QToolTip>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

QColor towardsWhite(const QColor& color, qreal share)
{
    return QColor::fromRgbF(float(color.redF() + (1 - color.redF()) * share),
        float(color.greenF() + (1 - color.greenF()) * share), float(color.blueF() + (1 - color.blueF()) * share),
        color.alphaF());
}

// Blends all four channels linearly, alpha included. The factor is not clamped, so callers keep it
// within 0 to 1.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t),
        float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The animation always runs from 0 to 1, and the callback maps that to its own direction. The
// owner is both parent and connection context, so a callback that captures it is not called after
// its destruction.
QVariantAnimation* progressAnimation(QObject* owner, std::function<void(qreal)> onValue)
{
    auto* anim = new QVariantAnimation(owner);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(anim, &QVariantAnimation::valueChanged, owner,
        [onValue = std::move(onValue)](const QVariant& v) { onValue(v.toReal()); });
    return anim;
}

// Runs `anim` over `d`, or jumps to its end when motion is reduced.
void run(QVariantAnimation* anim, std::chrono::milliseconds d)
{
    // Starting an animation that is already running does nothing in Qt, so it is stopped first to
    // begin again from 0.
    anim->stop();
    if (d.count() <= 0) {
        anim->setDuration(1);
        anim->setCurrentTime(1);
        return;
    }
    anim->setDuration(int(d.count()));
    anim->start();
}

void paintDose(QPainter& p, const AppTokens& set, const QList<PillSlot>& pills, const QJsonObject& med, bool taken,
    bool dimmed, qreal size, qreal glow)
{
    const QColor color = pillColor(set, med.value(u"color"));
    const PillKind kind = pillKind(med.value(u"kind"));
    // All glows go down before the first pill, otherwise the glow of one pill would tint the body
    // of its neighbour in the same row.
    if (glow > 0)
        for (const PillSlot& slot : pills)
            PillPainter::paintGlow(p, slot.rect, color, size, glow);
    for (const PillSlot& slot : pills)
        PillPainter(color, kind, slot.partial, taken, dimmed).paint(p, slot.rect);
}

} // namespace

// ---- PillPainter

PillPainter::PillPainter(QColor color, PillKind kind, bool partial, bool taken, bool dimmed)
    : color(color)
    , kind(kind)
    , partial(partial)
    , taken(taken)
    , dimmed(dimmed)
{
}

bool PillPainter::shouldRepaint(const PillPainter& old) const
{
    return !(*this == old);
}

void PillPainter::paint(QPainter& p, const QRectF& canvas) const
{
    // Dimming reaches only the colours of a pill that is not taken: its outline drops from 0.75 to
    // 0.4125 opacity, while a taken pill looks the same either way.
    const qreal a = dimmed ? 0.55 : 1.0;
    const PillShape shape = pillShape(kind, partial, taken, canvas.size());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is computed from the canvas size alone, so its coordinates start at 0,0 and the
    // painter is moved to the canvas corner.
    p.translate(canvas.topLeft());
    const qreal w = canvas.width();
    const qreal h = canvas.height();

    QLinearGradient fill(QPointF(0, 0), QPointF(w, h));
    if (taken) {
        fill.setColorAt(0, towardsWhite(color, 0.25));
        fill.setColorAt(1, color);
    } else {
        fill.setColorAt(0, withOpacity(color, 0.16 * a));
        fill.setColorAt(1, withOpacity(color, 0.08 * a));
    }
    const QColor outline = taken ? towardsWhite(color, 0.35) : withOpacity(color, 0.75 * a);

    QPainterPath body;
    if (shape.ellipse)
        body.addEllipse(shape.body);
    else
        body.addRoundedRect(shape.body, shape.radius, shape.radius);
    // The path itself is cut instead of clipping the painter, so the stroke below also runs along
    // the cut edge.
    if (shape.clip) {
        QPainterPath half;
        half.addRect(*shape.clip);
        body = body.intersected(half);
    }
    p.fillPath(body, fill);
    p.strokePath(body, QPen(outline, shape.stroke));

    // Seam, score line and highlight come after the body, in this order, as each is painted over
    // what is already there.
    if (shape.seam) {
        p.setPen(QPen(outline, shape.seamWidth, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(*shape.seam);
    }
    if (shape.score) {
        const QColor score = taken ? withOpacity(Qt::white, 0.45) : withOpacity(color, 0.35 * a);
        p.setPen(QPen(score, shape.scoreWidth, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(*shape.score);
    }
    if (shape.highlight) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Qt::white, 0.35));
        p.drawEllipse(*shape.highlight);
    }
    p.restore();
}

void PillPainter::paintGlow(QPainter& p, const QRectF& pill, const QColor& color, qreal size, qreal strength)
{
    // A box shadow has no spread in Qt's effects: the glow is a radial gradient that stays solid to the
    // pill's edge pulled in by one (spread −1) and fades over the blur radius.
    const qreal inner = std::max<qreal>(0, (pill.width() + pill.height()) / 4 - 1);
    // For a 20 by 20 pill with size 20, inner is 40 / 4 - 1 = 9 and outer 9 + 11 = 20, so edge is
    // 0.45 and the colour stops fall at 0, 0.30, 0.45, 0.67 and 1.
    const qreal outer = inner + 0.55 * size;
    // Besides skipping invisible glows, this keeps the division for edge from meeting a zero
    // radius.
    if (outer <= 0 || strength <= 0)
        return;
    QRadialGradient glow(pill.center(), outer);
    const qreal alpha = 0.45 * std::clamp(strength, 0.0, 1.0);
    const qreal edge = inner / outer;
    // Roughly a Gaussian blur's falloff: half strength at the edge, a faint tail at the blur radius.
    glow.setColorAt(0, withOpacity(color, alpha));
    // A tiny pill can have an edge below 0.15; the lower bound keeps the stop inside the 0 to 1
    // range a gradient accepts.
    glow.setColorAt(std::max<qreal>(0, edge - 0.15), withOpacity(color, alpha));
    glow.setColorAt(edge, withOpacity(color, alpha * 0.5));
    glow.setColorAt(edge + (1 - edge) * 0.4, withOpacity(color, alpha * 0.15));
    glow.setColorAt(1, withOpacity(color, 0));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(pill.center(), outer, outer);
    p.restore();
}

// ---- PillIcon

PillIcon::PillIcon(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_glow(m_args.taken ? 1 : 0)
{
    // Clicks pass through to the widget underneath, so the icon can sit on a clickable row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim = new QVariantAnimation(this);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_glow = v.toReal();
        update();
    });
}

void PillIcon::setArgs(Args args)
{
    // The old look and the size comparison must both be taken before the arguments are moved in,
    // as they read m_args.
    const QList<PillPainter> before = painters();
    const bool wasTaken = m_args.taken;
    const bool resized
        = !qFuzzyCompare(args.size, m_args.size) || pillSlots(args.med, args.size).size() != pillRow().size();
    m_args = std::move(args);
    if (resized)
        updateGeometry();
    if (wasTaken != m_args.taken) {
        m_anim->stop();
        // The fade starts from the present strength, so a mark undone at 0.6 sinks from 0.6
        // instead of jumping to 1 first.
        m_anim->setStartValue(m_glow);
        m_anim->setEndValue(m_args.taken ? 1.0 : 0.0);
        const auto d = AppMotion::duration(this, 300ms);
        // With no duration the glow is set to its end value directly and the animation stays
        // stopped.
        if (d.count() <= 0) {
            m_glow = m_args.taken ? 1 : 0;
        } else {
            m_anim->setDuration(int(d.count()));
            m_anim->start();
        }
    }
    // Compares the pills as they would be drawn, so new arguments with the same look cause no
    // repaint here.
    if (resized || before != painters())
        update();
}

QList<PillSlot> PillIcon::pillRow() const
{
    return pillSlots(m_args.med, m_args.size);
}

QList<PillPainter> PillIcon::painters() const
{
    QList<PillPainter> out;
    const QColor color = pillColor(tokens(this), m_args.med.value(u"color"));
    const PillKind kind = pillKind(m_args.med.value(u"kind"));
    for (const PillSlot& slot : pillRow())
        out << PillPainter(color, kind, slot.partial, m_args.taken, m_args.dimmed);
    return out;
}

QSize PillIcon::sizeHint() const
{
    // Room around the row for most of the glow.
    const int pad = int(std::ceil(0.45 * m_args.size));
    // The padding counts on both sides: size 24 gives ceil(10.8) = 11, so the hint is 22 larger
    // than the row in each direction.
    const QSizeF row = pillRowSize(pillRow());
    return { int(std::ceil(row.width())) + 2 * pad, int(std::ceil(row.height())) + 2 * pad };
}

void PillIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QList<PillSlot> pills = pillRow();
    const QSizeF row = pillRowSize(pills);
    // Slots are placed relative to the row, so they are shifted to centre the row in whatever size
    // the widget has.
    const QPointF origin((width() - row.width()) / 2, (height() - row.height()) / 2);
    for (PillSlot& slot : pills)
        slot.rect.translate(origin);
    paintDose(p, tokens(this), pills, m_args.med, m_args.taken, m_args.dimmed, m_args.size, m_glow);
}

void PillIcon::changeEvent(QEvent* event)
{
    // Colours are looked up while painting, so a repaint is enough to pick up a new theme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(event);
}

// ---- Compartment

Compartment::Compartment(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_today(m_args.cell.today ? 1 : 0)
{
    // Without tracking, move events would arrive only with a button held and the hand cursor could
    // not follow the pointer.
    setMouseTracking(true);
    // The direction comes from the current arguments: 0 to 1 when the day became today, 1 to 0
    // when it stopped being so. Hence setArgs stores the new arguments before it starts this run.
    m_todayAnim = progressAnimation(this, [this](qreal v) {
        m_today = m_args.cell.today ? v : 1 - v;
        update();
    });
    m_glowAnim = progressAnimation(this, [this](qreal v) {
        m_glowT = v;
        update();
    });
    for (const PillBoxDose& placed : m_args.cell.doses)
        m_glowTo << (placed.dose.taken ? 1.0 : 0.0);
    // Start and target are equal at first, so doses already taken appear with their full glow and
    // do not fade in.
    m_glowFrom = m_glowTo;
    updateAccessibility();
}

void Compartment::setArgs(Args args)
{
    const bool wasToday = m_args.cell.today;
    // The old marks are saved before the arguments are replaced, since animateGlows needs both
    // sides to tell which doses changed.
    QList<bool> before;
    for (const PillBoxDose& placed : m_args.cell.doses)
        before << placed.dose.taken;
    m_args = std::move(args);
    if (wasToday != m_args.cell.today)
        run(m_todayAnim, AppMotion::duration(this, 250ms));
    animateGlows(before);
    updateAccessibility();
    update();
}

// Restarts the shared progress without a visible jump. Doses are matched by position, not by id. A
// glow halfway from 0 to 1 stands at 0.5: if its dose is now unmarked it goes from 0.5 to 0, and
// if it is unchanged it goes on from 0.5 to 1. A dose at a new position starts at its target and
// does not animate.
void Compartment::animateGlows(const QList<bool>& before)
{
    // Where each glow stands now, then where it is going.
    QList<qreal> current;
    for (qsizetype i = 0; i < m_glowTo.size(); ++i)
        current << m_glowFrom.value(i) + (m_glowTo[i] - m_glowFrom.value(i)) * m_glowT;
    m_glowFrom.clear();
    m_glowTo.clear();
    bool changed = false;
    for (qsizetype i = 0; i < m_args.cell.doses.size(); ++i) {
        const bool taken = m_args.cell.doses[i].dose.taken;
        const bool same = i < before.size() && before[i] == taken;
        m_glowFrom << (same ? current.value(i, taken ? 1 : 0)
                            : (i < before.size() ? current.value(i) : (taken ? 1 : 0)));
        m_glowTo << (taken ? 1.0 : 0.0);
        // qFuzzyCompare is relative and unfit for values near 0, so both sides are raised by 1.
        changed = changed || !qFuzzyCompare(1 + m_glowFrom.last(), 1 + m_glowTo.last());
    }
    if (changed)
        run(m_glowAnim, AppMotion::duration(this, 300ms));
    else
        m_glowT = 1;
}

void Compartment::updateAccessibility()
{
    QStringList names;
    for (const PillBoxDose& placed : m_args.cell.doses)
        if (placed.dose.historical)
            names << placed.dose.med.value(u"name").toString();
    setAccessibleName(
        m_args.cell.weekday.isEmpty() ? m_args.cell.date : m_args.cell.weekday + QLatin1Char(' ') + m_args.cell.number);
    setAccessibleDescription(names.join(QStringLiteral(", ")));
    // The keyboard can only open the day, so the compartment takes part in tabbing just when there
    // is a day callback. Tab focus alone also means that a click does not move the focus here.
    setFocusPolicy(m_args.onDay ? Qt::TabFocus : Qt::NoFocus);
}

// Finds what a click at this point would do. Doses are tried before the day, the first hit in list
// order winning, and a dose that does not react falls through to the day. The last field is the
// state being asked for, the opposite of the present one.
PillBoxTap Compartment::tapAt(const QPointF& point) const
{
    if (!rect().contains(point.toPoint()))
        return {};
    for (const PillBoxDose& placed : m_args.cell.doses)
        if (placed.reacts && m_args.onDose && placed.hit.contains(point))
            return { PillBoxTap::Kind::dose, -1, m_args.cell.date, placed.dose.id, !placed.dose.taken };
    if (m_args.onDay)
        return { PillBoxTap::Kind::day, -1, m_args.cell.date, {}, false };
    return {};
}

void Compartment::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTokens& set = tokens(this);
    const qreal t = m_today;
    const qreal radius = m_args.compact ? AppRadii::sm : AppRadii::md;
    const qreal border = 1 + 0.5 * t;
    // A pen is centred on its path, so the frame is pulled in by half the border: 0.5 normally,
    // 0.75 for today with its 1.5 wide line.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setPen(QPen(mix(set.line, set.teal, t), border));
    p.setBrush(mix(withOpacity(set.surface, 0.6), withOpacity(set.teal, 0.10), t));
    p.drawRoundedRect(frame, radius, radius);

    // A text scale below 1 is treated as 1, so the labels never get smaller than their base size.
    const qreal scale = std::max(m_args.textScale, 1.0);
    const PillBoxDay& cell = m_args.cell;
    // A glow reaches past its pill by about its blur radius.
    const qreal glowRoom = PillBoxMetrics::kPillSize;
    p.setPen(mix(set.muted, set.teal, t));
    p.setFont(appFont((m_args.compact ? 10 : 11) * scale, QFont::DemiBold));
    p.drawText(cell.weekdayRect, Qt::AlignCenter, cell.weekday);
    p.setPen(mix(set.muted, set.ink, t));
    p.setFont(appFont((m_args.compact ? 13 : 15) * scale, QFont::DemiBold));
    p.drawText(cell.numberRect, Qt::AlignCenter, cell.number);

    // Only the doses in the part being painted: a day may hold thousands.
    const QRectF dirty = QRectF(event->rect()).adjusted(-glowRoom, -glowRoom, glowRoom, glowRoom);
    for (qsizetype i = 0; i < cell.doses.size(); ++i) {
        const PillBoxDose& placed = cell.doses[i];
        if (!placed.hit.intersects(dirty))
            continue;
        // Interpolates between start and target by the shared progress; value() gives 0 where a
        // list has no such position.
        const qreal glow = m_glowFrom.value(i) + (m_glowTo.value(i) - m_glowFrom.value(i)) * m_glowT;
        paintDose(p, set, placed.pills, placed.dose.med, placed.dose.taken, cell.future, placed.pillSize, glow);
    }
    if (hasFocus() && m_keyboardFocus) {
        p.setPen(QPen(set.focus, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}

void Compartment::mousePressEvent(QMouseEvent* event)
{
    // Remembers what was pressed, so that the release can be checked against it. Buttons other
    // than the left one count as nothing.
    m_pressed = event->button() == Qt::LeftButton ? tapAt(event->position()) : PillBoxTap {};
    if (m_pressed.kind == PillBoxTap::Kind::none) {
        // Not ours: the box and the view around it get the click.
        event->ignore();
        return;
    }
    event->accept();
}

void Compartment::mouseReleaseEvent(QMouseEvent* event)
{
    const PillBoxTap pressed = m_pressed;
    // Cleared before any callback runs, so that no press is left over for a later release.
    m_pressed = {};
    if (pressed.kind == PillBoxTap::Kind::none) {
        event->ignore();
        return;
    }
    event->accept();
    // The release must resolve to the same action as the press; sliding off before letting go
    // cancels the click.
    if (!(tapAt(event->position()) == pressed))
        return;
    // Copies: the callback may hand this compartment new arguments while it runs.
    if (pressed.kind == PillBoxTap::Kind::dose && m_args.onDose) {
        const auto onDose = m_args.onDose;
        onDose(pressed.date, pressed.id, pressed.taken);
    } else if (pressed.kind == PillBoxTap::Kind::day && m_args.onDay) {
        const auto onDay = m_args.onDay;
        onDay();
    }
}

void Compartment::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (m_args.onDay && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        // Copied before the call, as on mouse release: the callback may replace the arguments that
        // hold it.
        const auto onDay = m_args.onDay;
        onDay();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Compartment::event(QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // The hand shows only where a click would do something, by the same test the press uses.
        const bool live = tapAt(move->position()).kind != PillBoxTap::Kind::none;
        if (live)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    } else if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const PillBoxDose& placed : m_args.cell.doses) {
            // The name is shown for every dose under the pointer, including those that do not
            // react to clicks.
            if (placed.hit.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), placed.dose.med.value(u"name").toString(), this);
                return true;
            }
        }
        QToolTip::hideText();
        // An ignored help event goes on to the parent widget, which may then show a tip of its
        // own.
        event->ignore();
        return true;
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // The ring shows for keyboard use only.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        m_keyboardFocus = event->type() == QEvent::FocusIn
            && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason);
        update();
    }
    // Moves and focus changes are only observed above, so QWidget still gets them for its usual
    // handling.
    return QWidget::event(event);
}

// ---- PillBox

PillBox::PillBox(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("pillBox"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The layout depends on the text scale, so a change in the desktop settings needs new geometry
    // and not just a repaint.
    connect(&DesktopSettings::instance(), &DesktopSettings::changed, this, [this] { relayout(); });
    relayout();
}

void PillBox::setArgs(Args args)
{
    m_args = std::move(args);
    relayout();
}

PillBoxInput PillBox::input() const
{
    // The layout gets only whether each callback is set, not the callback itself.
    return { m_args.days, m_args.meds, m_args.today, m_args.compact, bool(m_args.onDay), bool(m_args.onDose),
        DesktopSettings::instance().textScale() };
}

QSize PillBox::sizeHint() const
{
    // Prefers 64 per day, 448 in all, against a minimum of 168. The height is that of the latest
    // layout and so belongs to the current width.
    return { 7 * 64, int(std::ceil(m_layout.height)) };
}

QSize PillBox::minimumSizeHint() const
{
    return { 7 * 24, int(std::ceil(m_layout.height)) };
}

// Recomputes everything from the arguments and the width, and is the one place where compartments
// are created, updated or dropped. With an unchanged number of days the widgets are reused, so
// running animations, focus and a held press survive new data.
void PillBox::relayout()
{
    const qreal textScale = DesktopSettings::instance().textScale();
    m_layout = PillBoxLayout::of(input(), std::max(width(), 1));
    // A new height can bring a resize event and with it a nested pass; that pass has the same
    // width and arguments, so it settles on the same height.
    setFixedHeight(int(std::ceil(m_layout.height)));
    if (m_cells.size() != m_layout.days.size()) {
        // Later: a click handler of one of them may be what brought the new days.
        for (Compartment* cell : std::as_const(m_cells)) {
            // Hidden at once, because deletion waits for the event loop and the old compartments
            // would stay visible over the new ones until then.
            cell->hide();
            cell->deleteLater();
        }
        m_cells.clear();
    }
    for (qsizetype i = 0; i < m_layout.days.size(); ++i) {
        PillBoxDay cell = m_layout.days[i];
        // Widgets need whole pixels, so the frame is the enclosing integer rectangle. Shifting by
        // its corner keeps the fractions: with a frame at 64, a label at 70.4 in the box lands at
        // 6.4 in the compartment.
        const QRect frame = cell.rect.toAlignedRect();
        const QPointF shift = -QPointF(frame.topLeft());
        cell.weekdayRect.translate(shift);
        cell.numberRect.translate(shift);
        for (PillBoxDose& placed : cell.doses) {
            placed.hit.translate(shift);
            for (PillSlot& slot : placed.pills)
                slot.rect.translate(shift);
        }
        Compartment::Args args { .cell = cell, .compact = m_args.compact, .textScale = textScale };
        // Binds a copy of this day to the callback, so the compartment can call it without
        // arguments. It is set only if the box has one, since compartments test it to decide
        // whether they react.
        if (m_args.onDay)
            args.onDay = [onDay = m_args.onDay, day = cell.day] { onDay(day); };
        if (m_args.onDose)
            args.onDose = m_args.onDose;
        if (i < m_cells.size()) {
            m_cells[i]->setArgs(std::move(args));
        } else {
            auto* compartment = new Compartment(std::move(args), this);
            compartment->setObjectName(QStringLiteral("compartment%1").arg(i));
            // Children added to a parent that is already visible stay hidden until shown
            // explicitly.
            compartment->show();
            m_cells << compartment;
        }
        m_cells[i]->setGeometry(frame);
    }
    update();
}

void PillBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The day geometry follows the width, so each resize lays the compartments out again.
    relayout();
}

void PillBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTokens& set = tokens(this);
    const qreal radius = m_args.compact ? AppRadii::md : AppRadii::lg;
    p.setPen(QPen(set.line, 1));
    p.setBrush(set.surfaceHigh);
    // Only the box behind the compartments is drawn here, as they are child widgets and paint
    // themselves on top. The half pixel inset keeps the 1 wide outline inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
