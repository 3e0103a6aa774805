/*
 * Gives the app its press surfaces, on/off rows, radio rows, selectable tiles and round chips.
 * Apart from the switch, the widgets extend `TapSurface` and pass it a tap callback. The two row
 * types keep their arguments in `m_args`, and after a change `apply` pushes that whole state into
 * the child widgets again. The switch and the tile instead animate a fraction from 0 to 1, which
 * their paint code reads to blend colours and sizes.
 */
#include "ui/controls.h"

#include "ui/icons.h"
#include "ui/styled_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

using namespace std::chrono_literals;

namespace {

// Interpolates each channel on its own, alpha included, so a blend between an opaque and a
// translucent colour also fades. `t` is not clamped: 0 gives `a`, 1 gives `b`.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    auto ch = [t](float x, float y) { return x + (y - x) * float(t); };
    QColor c;
    c.setRgbF(ch(a.redF(), b.redF()), ch(a.greenF(), b.greenF()), ch(a.blueF(), b.blueF()), ch(a.alphaF(), b.alphaF()));
    return c;
}

// Runs `anim` from its current value to `target` over `d` (already passed through AppMotion).
void runTo(QVariantAnimation* anim, qreal from, qreal target, std::chrono::milliseconds d)
{
    // Stopped before its keys change, so a run in progress does not go on with a mix of old and
    // new values. Callers pass the fraction drawn now as `from`: a change reversed at 0.6 goes
    // back from 0.6 without a jump, though it still takes the full `d`.
    anim->stop();
    if (d.count() <= 0) {
        anim->setStartValue(target);
        anim->setEndValue(target);
        anim->setDuration(0);
    } else {
        anim->setStartValue(from);
        anim->setEndValue(target);
        anim->setDuration(int(d.count()));
    }
    anim->start();
}

// An absent string and an empty one count the same, so neither leaves a blank subtitle line in a
// row.
bool present(const std::optional<QString>& s)
{
    return s && !s->isEmpty();
}

} // namespace

// ---- KevaPress

void styleAsSegments(const QList<QPushButton*>& buttons)
{
    // The position in the list decides the `edge` property: three buttons get first, middle, last,
    // and a lone button gets `only`. Call it again for the whole list when a button is added or
    // removed, since the neighbours' edges change too.
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton* button = buttons[i];
        button->setProperty("variant", QStringLiteral("segment"));
        const bool first = i == 0;
        const bool last = i == buttons.size() - 1;
        button->setProperty("edge",
            first && last ? QStringLiteral("only")
                : first   ? QStringLiteral("first")
                : last    ? QStringLiteral("last")
                          : QStringLiteral("middle"));
        // Properties read by the style sheet: polished again so a shown button picks them up.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

KevaPress::KevaPress(Args args, QWidget* parent)
    : TapSurface(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setFeedbackShape(AppRadii::sm);
    setFeedbackOpacity(0.035, 0.06);
    setFocusRing(true);
    setArgs(std::move(args));
}

// The surface owns its child: the previous one is deleted at once, so pointers to it are dead
// after this call. The early return matters, because passing the same child again would otherwise
// delete it and then add it to the layout. Null just empties the surface.
void KevaPress::setChild(QWidget* child)
{
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

void KevaPress::setArgs(Args args)
{
    // Arguments that repeat the present child keep it; arguments without a child delete it.
    setChild(args.child);
    setPressScale(args.scale);
    setOnTap(std::move(args.onTap));
}

// ---- ToggleSwitch

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QWidget(parent)
    , m_anim(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks pass through to the widget beneath, so the row holding the switch handles the tap and
    // the switch only displays state.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_position = v.toReal();
        update();
    });
}

void ToggleSwitch::setOn(bool on)
{
    // An unchanged state leaves a running animation alone, which lets `ToggleRow::apply` call this
    // on every refresh.
    if (on == m_on)
        return;
    m_on = on;
    const auto d = AppMotion::forChange(this, 200ms);
    if (d.count() <= 0) {
        // Without motion the position is written directly; the animation is stopped first so that
        // it cannot overwrite it later.
        m_anim->stop();
        m_position = on ? 1.0 : 0.0;
        update();
        return;
    }
    runTo(m_anim, m_position, on ? 1.0 : 0.0, d);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    const AppTokens& t = tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.38);
    // The track keeps its 52 by 32 size and is centred in whatever size the widget has.
    const QRectF track = QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);
    const qreal k = m_position;
    // Track: `ink` when on, `surfaceHigh` with a `faint` outline when off.
    p.setPen(Qt::NoPen);
    p.setBrush(mix(t.surfaceHigh, t.ink, k));
    p.drawRoundedRect(track, 16, 16);
    // The outline fades out as the switch turns on and is skipped at 1. Its 2 px pen is inset by 1
    // px, so the stroke stays inside the track.
    if (k < 1) {
        p.setPen(QPen(withOpacity(t.faint, 1 - k), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);
    }
    // Thumb: `muted` and small when off, `background` and larger when on.
    const qreal d = 16 + 8 * k;
    // The thumb's centre travels 20 px, from 16 to 36 px off the track's left edge, while its
    // diameter grows from 16 to 24. Halfway, at `k` = 0.5, it is 20 px wide and centred at 26.
    const qreal cx = track.left() + 16 + (track.width() - 32) * k;
    p.setPen(Qt::NoPen);
    p.setBrush(mix(t.muted, t.background, k));
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
}

// ---- ToggleRow

ToggleRow::ToggleRow(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_args(std::move(args))
{
    setFeedbackShape(AppRadii::sm);
    setMinimumHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    m_title = new StyledText(QString(), textStyle(15, QFont::Medium, 22), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle = new StyledText(QString(), textStyle(13, QFont::Normal, 18), this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setColor(&AppTokens::muted);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
    m_switch = new ToggleSwitch(this);
    m_switch->setObjectName(QStringLiteral("switch"));
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    apply();
}

void ToggleRow::setArgs(Args args)
{
    m_args = std::move(args);
    apply();
}

void ToggleRow::setValue(std::optional<bool> value)
{
    m_args.value = value;
    apply();
}

void ToggleRow::apply()
{
    m_title->setText(m_args.title);
    m_subtitle->setText(m_args.subtitle.value_or(QString()));
    m_subtitle->setVisible(present(m_args.subtitle));
    // An unknown value is drawn as off; disabling the row below also disables the switch, which
    // then paints dimmed.
    m_switch->setOn(m_args.value.value_or(false));
    // No value, or nobody to tell: the row shows its state and takes no input.
    const bool live = m_args.value.has_value() && bool(m_args.onChanged);
    setEnabled(live);
    if (live) {
        // A tap only reports the wanted value. With `true` shown it calls `onChanged(false)`, and
        // the switch stays on until the owner calls `setValue` or `setArgs`.
        const bool next = !*m_args.value;
        setOnTap([this, next] {
            // Calls a copy, since the callback may itself call `setArgs` and replace the stored
            // one while it runs.
            if (auto fn = m_args.onChanged)
                fn(next);
        });
    } else {
        setOnTap(nullptr);
    }
    setAccessibleName(m_args.title);
}

// ---- RadioRow

RadioRow::RadioRow(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_args(std::move(args))
{
    setFeedbackShape(AppRadii::md);
    setMinimumHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(0);
    m_mark = new IconView(MaterialIcons::radio_button_off_rounded, 24, {}, this);
    m_mark->setObjectName(QStringLiteral("mark"));
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    m_title = new StyledText(QString(), textStyle(15, QFont::Normal, 15 * 1.3), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle = new StyledText(QString(), textStyle(13, QFont::Normal, 18), this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setColor(&AppTokens::muted);
    // Centred on the mark: without a subtitle the title would sit at the top of the row.
    column->addStretch(1);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    column->addStretch(1);
    row->addLayout(column, 1);
    // Placed once, here: `apply` does not touch the trailing widget.
    if (m_args.trailing) {
        row->addSpacing(8);
        row->addWidget(m_args.trailing, 0, Qt::AlignVCenter);
    }
    apply();
}

void RadioRow::setSelected(bool selected)
{
    m_args.selected = selected;
    apply();
}

void RadioRow::apply()
{
    const bool sub = present(m_args.subtitle);
    m_title->setText(m_args.title);
    // The title is semibold only when a subtitle stands below it.
    m_title->setTextStyle(textStyle(15, sub ? QFont::DemiBold : QFont::Normal, 15 * 1.3));
    m_subtitle->setText(m_args.subtitle.value_or(QString()));
    m_subtitle->setVisible(sub);
    m_mark->setIcon(
        m_args.selected ? MaterialIcons::radio_button_checked_rounded : MaterialIcons::radio_button_off_rounded);
    m_mark->setColor(m_args.selected ? &AppTokens::ink : &AppTokens::faint);
    setCheckable(true);
    setChecked(m_args.selected);
    setOnTap(m_args.onTap);
    setAccessibleName(m_args.title);
}

// ---- OptionTile

OptionTile::OptionTile(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_args(std::move(args))
    , m_anim(new QVariantAnimation(this))
{
    setFeedbackShape(AppRadii::card);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    if (m_args.child)
        layout->addWidget(m_args.child);
    // Starts at its final value, so a tile created as selected appears that way without animating.
    m_t = m_args.selected ? 1 : 0;
    m_anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toReal();
        update();
    });
    setOnTap(m_args.onTap);
}

void OptionTile::setSelected(bool selected)
{
    if (selected == m_args.selected)
        return;
    m_args.selected = selected;
    runTo(m_anim, m_t, selected ? 1.0 : 0.0, AppMotion::duration(this, 200ms));
}

QColor OptionTile::fillColor() const
{
    const AppTokens& t = tokens(this);
    // The fill goes from `surfaceHigh` to the tile's colour at 0.09 opacity, so what lies behind a
    // selected tile shows through.
    return mix(t.surfaceHigh, withOpacity(m_args.color.resolve(t), 0.09), m_t);
}

QColor OptionTile::borderColor() const
{
    const AppTokens& t = tokens(this);
    return mix(t.line, m_args.color.resolve(t), m_t);
}

qreal OptionTile::borderWidth() const
{
    // Grows from 1.0 to 1.4 px. The border is painted rather than laid out, so the child does not
    // shift.
    return 1.0 + 0.4 * m_t;
}

void OptionTile::paintSurface(QPainter& p)
{
    const qreal w = borderWidth();
    // Inset by half the pen width, which keeps the whole stroke inside the widget: 0.7 px at a
    // width of 1.4.
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setPen(QPen(borderColor(), w));
    p.setBrush(fillColor());
    p.drawRoundedRect(r, AppRadii::card, AppRadii::card);
}

// ---- DayChip

DayChip::DayChip(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_args(std::move(args))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFeedbackShape(0, 24);
    setCheckable(true);
    setChecked(m_args.selected);
    setText(m_args.label);
    setAccessibleName(m_args.label);
    setOnTap(m_args.onTap);
}

void DayChip::setSelected(bool selected)
{
    m_args.selected = selected;
    setChecked(selected);
    update();
}

void DayChip::paintSurface(QPainter& p)
{
    const AppTokens& t = tokens(this);
    // 2 px margin, then the 40 px circle.
    const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
    const qreal d = qMin(outer.width(), outer.height());
    // The smaller side sets the diameter, so the shape stays round in any rectangle. The half
    // pixel makes room for the 1 px pen: in a 44 px square, `d` is 40 and the path runs from 2.5
    // to 41.5, so the stroke covers exactly 2 to 42.
    const QRectF circle(outer.center().x() - d / 2 + 0.5, outer.center().y() - d / 2 + 0.5, d - 1, d - 1);
    p.setPen(QPen(m_args.selected ? t.ink : t.faint, 1));
    p.setBrush(m_args.selected ? QBrush(t.selection) : QBrush(Qt::NoBrush));
    p.drawEllipse(circle);
    p.setFont(appFont(13, QFont::DemiBold));
    p.setPen(m_args.selected ? t.ink : t.muted);
    p.drawText(circle.adjusted(4, 4, -4, -4), Qt::AlignCenter, m_args.label);
}
