/*
 * Paints cards, panels, badges, pills, dots and bars. Colours are kept as references and resolved
 * against the current theme tokens when painting; the glow of `Dot` holds a plain colour instead
 * and is refreshed when the palette changes. `GlassCard` blends its border from the old colour to
 * the new while `m_t` runs from 0 to 1. `StatCard` and `NoticeCard` build a content widget first
 * and then hand it to the card through `setChild`.
 */
#include "ui/surfaces.h"

#include "ui/flow_layout.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsEffect>
#include <cmath>

using namespace std::chrono_literals;

namespace {

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    // Linear in each channel, alpha included: from 0.2 to 0.6 at `t` 0.25 gives 0.3.
    auto ch = [t](float x, float y) { return x + (y - x) * float(t); };
    QColor c;
    c.setRgbF(ch(a.redF(), b.redF()), ch(a.greenF(), b.greenF()), ch(a.blueF(), b.blueF()), ch(a.alphaF(), b.alphaF()));
    return c;
}

constexpr QMargins kCardInset { 16, 16, 16, 16 };

} // namespace

// ---- GlassCard

GlassCard::GlassCard(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_tint(args.tint)
    , m_anim(new QVariantAnimation(this))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(args.inset.value_or(kCardInset));
    setFeedbackShape(AppRadii::card);
    m_anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toReal();
        update();
    });
    setChild(args.child);
    setOnTap(std::move(args.onTap));
}

void GlassCard::setChild(QWidget* child)
{
    // Passing the current child again must do nothing, or it would be deleted and then added. A
    // different child replaces the old one, which is deleted at once, so pointers into it end
    // here; null leaves the card empty.
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

void GlassCard::setTint(ColorRef tint)
{
    // Has to be read before `m_tint` changes. In the middle of a blend this is the mixed colour on
    // screen, so a second change continues from there without a jump.
    m_fromBorder = borderColor();
    m_tint = tint;
    const auto d = AppMotion::forChange(this, 200ms);
    m_anim->stop();
    // With no time to animate, progress goes straight to the end; the `stop` above keeps a running
    // blend from moving it back.
    if (d.count() <= 0) {
        m_t = 1;
        update();
        return;
    }
    m_t = 0;
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(int(d.count()));
    m_anim->start();
}

void GlassCard::setInset(QMargins inset)
{
    m_layout->setContentsMargins(inset);
}
QMargins GlassCard::inset() const
{
    return m_layout->contentsMargins();
}

QColor GlassCard::fillColor() const
{
    return tokens(this).surface;
}

QColor GlassCard::targetBorder() const
{
    const AppTokens& t = tokens(this);
    return m_tint.isSet() ? withOpacity(m_tint.resolve(t), 0.20) : t.line;
}

QColor GlassCard::borderColor() const
{
    const QColor target = targetBorder();
    // Without a valid starting colour there is nothing to blend from, so the target is used
    // directly.
    return (m_t >= 1 || !m_fromBorder.isValid()) ? target : mix(m_fromBorder, target, m_t);
}

void GlassCard::paintSurface(QPainter& p)
{
    // A 1 px pen is centred on its path; moving the path in by 0.5 puts the whole stroke inside
    // the widget, on its outermost pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(r, AppRadii::card, AppRadii::card);
}

// ---- Panel

Panel::Panel(Args args, QWidget* parent)
    : QWidget(parent)
    , m_tint(args.tint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(args.inset.value_or(QMargins()));
    if (args.child)
        layout->addWidget(args.child);
}

QColor Panel::fillColor() const
{
    const AppTokens& t = tokens(this);
    return m_tint.isSet() ? withOpacity(m_tint.resolve(t), 0.10) : t.surfaceHigh;
}

QColor Panel::borderColor() const
{
    // An invalid colour means no border; `paintEvent` tests for it and then fills the full
    // rectangle without a pen.
    return m_tint.isSet() ? withOpacity(m_tint.resolve(this), 0.30) : QColor();
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor border = borderColor();
    const QRectF r = border.isValid() ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
    p.setBrush(fillColor());
    p.drawRoundedRect(r, AppRadii::md, AppRadii::md);
}

// ---- IconBadge

IconBadge::IconBadge(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(args)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(m_args.size, m_args.size);
}

qreal IconBadge::cornerRadius() const
{
    // A size of 40 gives a radius of 20 as a circle and 12.8 otherwise.
    return m_args.circle ? m_args.size / 2.0 : 0.32 * m_args.size;
}

void IconBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = m_args.color.resolve(this);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c, 0.09));
    const qreal r = cornerRadius();
    p.drawRoundedRect(QRectF(rect()), r, r);
    m_args.icon.paint(p, rect(), iconSize(), c);
}

// ---- BrandAvatar

BrandAvatar::BrandAvatar(Args args, QWidget* parent)
    : QWidget(parent)
    , m_size(args.size)
{
    setFixedSize(m_size, m_size);
}

void BrandAvatar::paintEvent(QPaintEvent*)
{
    const AppTokens& t = tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.selection);
    p.drawEllipse(QRectF(rect()));
    AppIcon(KevaGlyph::brand).paint(p, rect(), 0.6 * m_size, t.onSelection);
}

// ---- Pill

Pill::Pill(Args args, QWidget* parent)
    : QWidget(parent)
    , m_color(args.color)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 3, 9, 3);
    m_label = new StyledText(args.label, textStyle(12, QFont::Medium, 16), this);
    // The limit of 1 matters even without wrapping: `StyledText::minimumSizeHint` lets a limited
    // text narrow and be elided, while an unlimited one holds its full width.
    m_label->setWrap(false);
    m_label->setMaxLines(1);
    m_label->setColor(m_color);
    layout->addWidget(m_label);
    // Maximum keeps the pill from growing beyond its label when the layout has room to spare.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void Pill::setLabel(const QString& label)
{
    m_label->setText(label);
    updateGeometry();
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(m_color.resolve(this), 0.09));
    const qreal r = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), r, r);
}

// ---- Dot

Dot::Dot(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(args)
{
    setFixedSize(m_args.size, m_args.size);
    updateGlow();
}

void Dot::updateGlow()
{
    if (!m_args.glow) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    // The widget owns the effect, so it is made once and only recoloured on later calls. With no
    // offset, the blur spreads evenly around the dot.
    if (!glow) {
        glow = new QGraphicsDropShadowEffect(this);
        glow->setOffset(0, 0);
        glow->setBlurRadius(8);
        setGraphicsEffect(glow);
    }
    glow->setColor(withOpacity(m_args.color.resolve(this), 0.60));
}

void Dot::changeEvent(QEvent* e)
{
    // A new palette means a new token set may be in force.
    if (e->type() == QEvent::PaletteChange)
        updateGlow();
    QWidget::changeEvent(e);
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_args.color.resolve(this));
    p.drawEllipse(QRectF(rect()));
}

// ---- Bar

Bar::Bar(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(args)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_args.height);
}

void Bar::setValue(qreal value)
{
    m_args.value = value;
    update();
}

qreal Bar::fillFraction() const
{
    // `clamp` would return NaN unchanged, as its comparisons are false for it, so NaN counts as
    // empty here. Other values are stored as given and limited only on reading: 1.3 fills the
    // whole bar.
    if (std::isnan(m_args.value))
        return 0;
    return std::clamp(m_args.value, 0.0, 1.0);
}

QRectF Bar::fillRect() const
{
    const qreal w = width() * fillFraction();
    // In a right-to-left layout the fill grows from the right: a quarter of 200 px covers 150 to
    // 200.
    if (layoutDirection() == Qt::RightToLeft)
        return QRectF(width() - w, 0, w, height());
    return QRectF(0, 0, w, height());
}

void Bar::paintEvent(QPaintEvent*)
{
    const AppTokens& t = tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The ends of the track are half circles: a height of 6 gives a radius of 3.
    const qreal r = qMin<qreal>(m_args.height, height() / 2.0);
    p.setBrush(t.line);
    p.drawRoundedRect(QRectF(rect()), r, r);
    const QRectF fill = fillRect();
    if (fill.width() <= 0)
        return;
    // Clip to the track so a short fill keeps the track's rounded start.
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), r, r);
    p.setClipPath(track);
    p.setBrush(m_args.color.resolve(t));
    // The horizontal radius is at most half the fill, so a fill of 4 px is rounded by 2 even where
    // `r` is 3.
    p.drawRoundedRect(fill, qMin(r, fill.width() / 2), r);
}

// ---- StatCard

StatCard::StatCard(Args args, QWidget* parent)
    : GlassCard({ .tint = args.color }, parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_label = new StyledText(args.label, textStyle(12, QFont::DemiBold, 16), content);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setMaxLines(2);
    m_label->setColor(args.color);
    m_value = new StyledText(args.value, textStyle(22, QFont::DemiBold, 22 * 1.25), content);
    m_value->setObjectName(QStringLiteral("value"));
    // A long value shrinks to the card's width instead of losing digits to an ellipsis.
    m_value->setScaleDown(true);
    column->addWidget(m_label);
    column->addSpacing(8);
    column->addWidget(m_value);
    setChild(content);
}

// ---- NoticeCard

NoticeCard::NoticeCard(Args args, QWidget* parent)
    : GlassCard({ .inset = QMargins(16, 16, 12, args.actions.isEmpty() ? 16 : 4), .tint = args.color }, parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header has no parent yet; its widgets, `trailing` among them, come under `content` when
    // `addLayout` joins it to the column.
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* icon = new IconView(args.icon, 22, args.iconColor.isSet() ? args.iconColor : args.color, content);
    icon->setObjectName(QStringLiteral("icon"));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addSpacing(10);
    m_title = new StyledText(args.title, textStyle(16, QFont::Medium, 22), content);
    m_title->setObjectName(QStringLiteral("title"));
    // The stretch gives the title the spare width, which pushes `trailing` to the far edge.
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    if (args.trailing) {
        header->addSpacing(8);
        header->addWidget(args.trailing, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);
    if (args.body) {
        column->addSpacing(8);
        column->addWidget(args.body);
    }
    // The same test chose the card's bottom inset above, 4 with actions and 16 without, so the two
    // have to stay in step.
    if (!args.actions.isEmpty()) {
        auto* actions = new QWidget(content);
        actions->setObjectName(QStringLiteral("actions"));
        auto* flow = new FlowLayout(actions, 4, Qt::AlignRight);
        for (QWidget* a : args.actions)
            flow->addWidget(a);
        column->addWidget(actions);
    }
    setChild(content);
}
