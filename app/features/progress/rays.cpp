/*
 * Turns sphere levels into nine rays around a hub and handles taps and keys on them. The card
 * builds the view; each change of the animation value makes the view build a painter and compare
 * it with the last one painted, repainting only on a difference. The painter eases the raw value
 * once and asks the geometry for every ray, so the lines, dots, labels and focus ring come from
 * the same numbers. A tap goes the other way, from a point back to a ray index, and the sphere
 * order turns that index into the id the callback receives.
 */
#include "features/progress/rays.h"

#include "l10n/l10n.h"
#include "levels.h"
#include "theme.h"
#include "ui/styled_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <cmath>
#include <numbers>

namespace {

constexpr qreal kMaxSide = 360;
constexpr qreal kRayWidth = 6;
constexpr qreal kDotRadius = 5.5;
constexpr qreal kLabelGap = 16;
// Compared with the eased value, which passes 0.98 when the raw one is near 0.73, so the stubs
// appear before the animation ends.
constexpr double kStubAfter = 0.98;
constexpr double kTwoPi = 2 * std::numbers::pi;

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

QFont labelFont()
{
    return appFont(11, QFont::Medium);
}

QFont numberFont()
{
    return appFont(13, QFont::Bold);
}

// Fast at first and slow at the end: 0.5 gives 1 - 0.5³ = 0.875. The clamp keeps the result within
// 0 and 1.
double easeOutCubic(double v)
{
    const double u = 1 - std::clamp(v, 0.0, 1.0);
    return 1 - u * u * u;
}

} // namespace

double animationValue(const QVariantAnimation* animation)
{
    if (!animation)
        return 1;
    // An animation with no current value yet counts as 0, the rays' starting position, while a
    // missing animation above counts as 1 and shows them settled.
    const QVariant value = animation->currentValue();
    return value.isValid() ? std::clamp(value.toDouble(), 0.0, 1.0) : 0.0;
}

// ---- geometry

RaysGeometry::RaysGeometry(qreal width)
    : m_width(width)
{
}

double RaysGeometry::fraction(qint64 level)
{
    // Level 1 gives 0.34, level 2 gives 0.472 and level 3 about 0.578. The sum approaches 1 but
    // stays below it at ordinary levels, so a high level still fits in the span.
    return (1 - std::pow(0.8, double(level - 1))) * 0.66 + 0.34;
}

QList<qreal> RaysGeometry::guideRadii() const
{
    // Uses the same formula as the ray tips, so a settled level 6 ray ends exactly on the middle
    // circle.
    return { radiusOf(3), radiusOf(6), radiusOf(11) };
}

RayShape RaysGeometry::ray(int index, const SphereMap& spheres, const LevelMap& seen, double t, double v) const
{
    RayShape out;
    out.id = levels::sphereOrder().value(index);
    // A sphere without an entry gives an empty object here, and so level 1 with no progress
    // instead of a missing ray.
    const QJsonObject entry = spheres.value(out.id);
    out.level = levelOr1(entry.value(u"level"));
    const QJsonValue frac = entry.value(u"frac");
    out.frac = frac.isDouble() ? std::clamp(frac.toDouble(), 0.0, 1.0) : 0.0;
    out.hue = Cat::sphere(out.id).hue;
    // The rays stand 40 degrees apart. Subtracting a quarter turn puts index 0 straight up, and
    // since y grows downwards the indices run clockwise; `hit` relies on both.
    out.angle = index * kTwoPi / 9 - std::numbers::pi / 2;
    const QPointF dir(std::cos(out.angle), std::sin(out.angle));
    const std::optional<qint64> seenLevel = seen.value(out.id);
    // A ray never shrinks: a seen level above the current one starts it at its target.
    out.start = seenLevel ? fraction(std::min(*seenLevel, out.level)) : 0.0;
    // At width 360 the hub radius is 43.2 and the span 96.8. A sphere seen at level 2 and now at 3
    // moves its tip from about 88.9 to 99.1 from the centre; one never seen starts at the hub's
    // edge.
    out.target = fraction(out.level);
    const qreal a = hubRadius();
    const qreal r = span();
    out.distance = (out.start + (out.target - out.start) * t) * r + a;
    out.hub = centre() + a * dir;
    out.tip = centre() + out.distance * dir;
    if (out.frac > 0 && t > kStubAfter) {
        // The step from level 1 to 2 is 0.132 and later steps are smaller, so from level 1 on the
        // 0.16 minimum sets the stub's scale.
        const double m = std::max(fraction(out.level + 1) - out.target, 0.16);
        // Measured from the target, not the moving tip. At width 360, half the progress ends the
        // stub 12 + 0.16 * 96.8 * 0.5, about 19.7, beyond the settled tip; the fixed 12 keeps
        // slight progress visible past the dot.
        out.stubEnd = centre() + (out.target * r + a + 12 + m * r * out.frac) * dir;
    }
    // Swells from 10 to 16 at the middle of the raw animation and returns to 10 at its end.
    out.glowRadius = 10 + 6 * std::sin(std::numbers::pi * v);
    return out;
}

QPointF RaysGeometry::labelCorner(qreal distance, double angle, const QSizeF& size) const
{
    const qreal c = std::cos(angle);
    const qreal s = std::sin(angle);
    // The label's centre moves out by its half extents weighted by direction, so wide text clears
    // a sideways ray and tall text an upright one. Straight up, only half the height and the gap
    // are added.
    const qreal d = distance + std::abs(c) * size.width() / 2 + kLabelGap + std::abs(s) * size.height() / 2;
    return centre() + d * QPointF(c, s) - QPointF(size.width() / 2, size.height() / 2);
}

std::optional<int> RaysGeometry::hit(const QPointF& point, qreal side)
{
    const QPointF d = point - QPointF(side / 2, side / 2);
    // The same 0.12 as `hubRadius`; change both together, or the tappable area no longer matches
    // the drawn hub.
    if (std::hypot(d.x(), d.y()) < 0.12 * side)
        return std::nullopt;
    double alpha = std::fmod(std::atan2(d.y(), d.x()) + std::numbers::pi / 2, kTwoPi);
    if (alpha < 0)
        alpha += kTwoPi;
    // Adding a half centres each 40 degree sector on its ray. A point straight to the right is at
    // 90 degrees: 2.25 + 0.5 floors to 2. At 350 degrees the floor is 9, which the remainder folds
    // back to ray 0.
    return int(std::floor(alpha / (kTwoPi / 9) + 0.5)) % 9;
}

// ---- painter

RaysPainter::RaysPainter(const AppTokens* tokens, SphereMap spheres, LevelMap seen, double v)
    : m_tokens(tokens)
    , m_spheres(std::move(spheres))
    , m_seen(std::move(seen))
    , m_t(easeOutCubic(v))
    , m_v(v)
{
}

bool RaysPainter::shouldRepaint(const RaysPainter& old) const
{
    // Tokens are compared by value through both pointers, so the tokens of the older painter must
    // still exist when this is called.
    return *m_tokens != *old.m_tokens || m_t != old.m_t || m_spheres != old.m_spheres || m_v != old.m_v;
}

QSizeF RaysPainter::labelSize(const QString& id, qint64 level) const
{
    const QFontMetricsF top(labelFont());
    const QFontMetricsF bottom(numberFont());
    const qreal w
        = std::max(top.horizontalAdvance(levels::sphereShort(id)), bottom.horizontalAdvance(QString::number(level)));
    // Rounded up so that the text rectangles are never narrower than the measured text.
    return { std::ceil(w), std::ceil(top.height() + bottom.height()) };
}

void RaysPainter::paint(QPainter& p, const QSizeF& size) const
{
    const RaysGeometry geo(size.width());
    const QPointF c = geo.centre();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(QPen(m_tokens->line, 1));
    p.setBrush(Qt::NoBrush);
    for (qreal r : geo.guideRadii())
        p.drawEllipse(c, r, r);

    const QFontMetricsF topMetrics(labelFont());
    for (int i = 0; i < 9; ++i) {
        const RayShape ray = geo.ray(i, m_spheres, m_seen, m_t, m_v);
        const QColor color = m_tokens->hue(ray.hue);
        // The stub goes down before the ray and the dot, which then cover the end where it meets
        // the tip.
        if (ray.stubEnd) {
            p.setPen(QPen(withAlpha(color, 0.24), kRayWidth, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(ray.tip, *ray.stubEnd);
        }
        const QRectF span = QRectF(ray.hub, ray.tip).normalized();
        // An upright ray spans no width, and a gradient over no width has no colour: paint it plain.
        if (span.width() < 1) {
            p.setPen(QPen(color, kRayWidth, Qt::SolidLine, Qt::RoundCap));
        } else {
            // The gradient follows the screen from the left edge of the ray's box to the right,
            // whichever way the ray points. Its fixed y is harmless because the colour changes
            // only along x.
            QLinearGradient gradient(span.left(), span.center().y(), span.right(), span.center().y());
            gradient.setColorAt(0, withAlpha(color, 0.15));
            gradient.setColorAt(1, color);
            p.setPen(QPen(QBrush(gradient), kRayWidth, Qt::SolidLine, Qt::RoundCap));
        }
        p.drawLine(ray.hub, ray.tip);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(color, 0.18));
        p.drawEllipse(ray.tip, ray.glowRadius, ray.glowRadius);
        p.setBrush(color);
        p.drawEllipse(ray.tip, kDotRadius, kDotRadius);

        const QString label = levels::sphereShort(ray.id);
        const QString number = QString::number(ray.level);
        const QSizeF box = labelSize(ray.id, ray.level);
        const QPointF corner = geo.labelCorner(ray.distance, ray.angle, box);
        p.setFont(labelFont());
        p.setPen(m_tokens->muted);
        p.drawText(QRectF(corner, QSizeF(box.width(), topMetrics.height())), Qt::AlignHCenter | Qt::AlignTop, label);
        p.setFont(numberFont());
        p.setPen(color);
        p.drawText(
            QRectF(corner + QPointF(0, topMetrics.height()), QSizeF(box.width(), box.height() - topMetrics.height())),
            Qt::AlignHCenter | Qt::AlignTop, number);
    }

    // Painted after the rays so that the hub lies over their round inner caps, which reach 3
    // pixels inside its radius.
    const qreal a = geo.hubRadius();
    const QRectF hub(c - QPointF(a, a), QSizeF(2 * a, 2 * a));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(m_tokens->gradient.brush(hub)), 2));
    p.drawEllipse(c, a, a);
    p.setPen(Qt::NoPen);
    p.setBrush(m_tokens->surface);
    p.drawEllipse(c, a - 2, a - 2);
    p.restore();
}

// ---- the square

RaysView::RaysView(SphereMap spheres, LevelMap seen, qint64 heroLevel, QVariantAnimation* animation,
    std::function<void(const QString&)> onSphere, QWidget* parent)
    : QWidget(parent)
    , m_spheres(std::move(spheres))
    , m_seen(std::move(seen))
    , m_heroLevel(heroLevel)
    , m_animation(animation)
    , m_onSphere(std::move(onSphere))
{
    setObjectName(QStringLiteral("rays"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The view holds the animation through a `QPointer`: if the animation is destroyed first,
    // `animationValue` gets null and the rays are drawn settled.
    if (animation)
        connect(animation, &QVariantAnimation::valueChanged, this, &RaysView::frame);
}

qreal RaysView::side() const
{
    return std::min<qreal>(width(), kMaxSide);
}

QRectF RaysView::square() const
{
    const qreal s = side();
    return { (width() - s) / 2, 0, s, s };
}

int RaysView::heightForWidth(int width) const
{
    return int(std::min<qreal>(width, kMaxSide));
}

RaysPainter RaysView::painter() const
{
    // Cheap enough for every frame, because the maps share their data until one is changed.
    return RaysPainter(&tokens(this), m_spheres, m_seen, animationValue(m_animation));
}

void RaysView::frame()
{
    // Before the first paint there is nothing to compare with, so an update is always requested.
    const RaysPainter next = painter();
    if (!m_last || next.shouldRepaint(*m_last))
        update();
}

void RaysView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF sq = square();
    // Set before the painter saves its state, so it still holds afterwards for the focus ring and
    // the hub text, which use the square's coordinates too.
    p.translate(sq.topLeft());
    m_last = painter();
    m_last->paint(p, sq.size());

    const AppTokens& set = tokens(this);
    const RaysGeometry geo(sq.width());
    if (hasFocus() && m_keyIndex >= 0) {
        const RayShape ray = geo.ray(m_keyIndex, m_spheres, m_seen, m_last->t(), m_last->v());
        // `RaysPainter::paint` restored the painter on leaving, which dropped its antialiasing.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(set.focus, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ray.tip, 14, 14);
    }
    // The overall level over the hub.
    const QFont big = appFont(28, QFont::Bold);
    const QFont small = appFont(11, QFont::Medium);
    const qreal bigH = QFontMetricsF(big).height();
    const qreal smallH = QFontMetricsF(small).height();
    const QPointF c = geo.centre();
    const qreal top = c.y() - (bigH + smallH) / 2;
    p.setPen(set.ink);
    p.setFont(big);
    p.drawText(QRectF(0, top, sq.width(), bigH), Qt::AlignHCenter | Qt::AlignVCenter, QString::number(m_heroLevel));
    p.setPen(set.muted);
    p.setFont(small);
    p.drawText(QRectF(0, top + bigH, sq.width(), smallH), Qt::AlignHCenter | Qt::AlignTop, t()->progressLevel());
}

void RaysView::mousePressEvent(QMouseEvent* event)
{
    // Taken, so the release comes here rather than to the card.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void RaysView::mouseReleaseEvent(QMouseEvent* event)
{
    // The sphere is taken from where the button is let go, not where it was pressed; a release
    // outside the square or over the hub reports nothing.
    const QRectF sq = square();
    if (event->button() == Qt::LeftButton && sq.contains(event->position())) {
        if (const std::optional<int> index = RaysGeometry::hit(event->position() - sq.topLeft(), sq.width()))
            if (m_onSphere)
                m_onSphere(levels::sphereOrder().value(*index));
    }
    QWidget::mouseReleaseEvent(event);
}

void RaysView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Adding 8 modulo 9 steps back by one, so 0 goes to 8. With nothing chosen, the first
        // arrow key in either direction picks ray 0.
        m_keyIndex = m_keyIndex < 0 ? 0 : (m_keyIndex + 8) % 9;
        update();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        m_keyIndex = (m_keyIndex + 1) % 9;
        update();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_keyIndex >= 0 && m_onSphere)
            m_onSphere(levels::sphereOrder().value(m_keyIndex));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void RaysView::focusOutEvent(QFocusEvent* event)
{
    // Removes the focus ring. The index is kept, so the ring comes back on the same ray when focus
    // returns.
    update();
    QWidget::focusOutEvent(event);
}

// ---- the card

HeroCard::HeroCard(Args args, QWidget* parent)
    : GlassCard({}, parent)
    , m_level(levelOr1(args.hero.value(u"level")))
{
    setObjectName(QStringLiteral("heroCard"));
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    // Passes on the level already read from `args.hero`, so the hub and `heroLevel()` show the
    // same number.
    m_rays = new RaysView(
        std::move(args.spheres), std::move(args.seen), m_level, args.animation, std::move(args.onSphere));
    column->addWidget(m_rays);
    auto* hint = new StyledText(t()->progressTapRay(), textStyle(12, QFont::Normal, 0));
    hint->setObjectName(QStringLiteral("tapRay"));
    hint->setColor(&AppTokens::muted);
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    setChild(box);
}
