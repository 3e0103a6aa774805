/*
 * Turns QAbstractButton's press, hover and focus handling into visual feedback and a callback.
 * `setOnTap` decides whether a surface is live: hit testing, feedback, the press scale and the
 * accessible press action depend on `isTappable()`. The surface paints its own layer first, Qt
 * then paints the children, and a mouse-transparent overlay child paints the feedback last through
 * `paintFeedback`. Press and release also drive an animation whose values reach a graphics effect
 * through `setScale`. An application-wide event filter keeps the shared keyboard mode, which
 * decides whether focus is drawn.
 */
#include "ui/tap_surface.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>

using namespace std::chrono_literals;

// Draws the surface and its children scaled about the centre.
class ScaleEffect : public QGraphicsEffect {
public:
    explicit ScaleEffect(QObject* parent)
        : QGraphicsEffect(parent)
    {
    }
    void setScale(qreal s)
    {
        m_scale = s;
        update();
    }

protected:
    void draw(QPainter* painter) override
    {
        if (qFuzzyCompare(m_scale, 1.0)) {
            drawSource(painter);
            return;
        }
        // The source is rendered to a pixmap and drawn about its centre: at scale 0.96 a 200 px
        // wide surface has its left edge at 100 - 100 * 0.96 = 4. `offset` puts the pixmap back
        // where the source lay.
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(bounds.center());
        painter->scale(m_scale, m_scale);
        painter->translate(-bounds.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal m_scale = 1.0;
};

// Holds no state: it calls back into its owner, so a change to the feedback has to update this
// widget, not just the surface. It must let the mouse through, because it covers the content and
// would otherwise take the clicks.
class TapOverlay : public QWidget {
public:
    explicit TapOverlay(TapSurface* owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_owner->paintFeedback(p);
    }

private:
    TapSurface* m_owner;
};

namespace {

// A pressable surface as a button (or the role it names), with its checked state and a press action;
// only while it takes taps does it say it can be pressed.
class TapSurfaceAccessible : public QAccessibleWidget {
public:
    explicit TapSurfaceAccessible(TapSurface* w)
        : QAccessibleWidget(w, w->accessibleRole())
    {
    }
    TapSurface* surface() const { return static_cast<TapSurface*>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        // An explicit accessible name wins; the button's own text is the fallback.
        if (t == QAccessible::Name && s.isEmpty())
            s = surface()->text();
        return s;
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        if (surface()->isCheckable()) {
            st.checkable = true;
            st.checked = surface()->isChecked();
        }
        st.pressed = surface()->isDown();
        return st;
    }
    QStringList actionNames() const override
    {
        return surface()->isTappable() && surface()->isEnabled() ? QStringList { pressAction() } : QStringList();
    }
    void doAction(const QString& name) override
    {
        // Checked again here, since a client may ask for an action it was offered before the
        // surface became inert or disabled.
        if (name == pressAction() && surface()->isTappable() && surface()->isEnabled())
            surface()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Whether the user is working with the keyboard: a key press turns it on, a click or a touch off.
bool g_keyboardMode = false;

// Installed on the application, so it sees an event before the target widget does: Tab turns the
// mode on before focus moves, and the newly focused surface already paints with the right mode. It
// observes without consuming.
class HighlightMode : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            set(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            set(false);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void set(bool on)
    {
        if (g_keyboardMode == on)
            return;
        g_keyboardMode = on;
        // The mode affects only how focus is drawn, so the one focused surface is all that needs
        // repainting.
        if (auto* focused = qobject_cast<TapSurface*>(QApplication::focusWidget()))
            focused->refreshFeedback();
    }
};

QAccessibleInterface* tapSurfaceFactory(const QString& className, QObject* object)
{
    // Every subclass ends up here; QAbstractButton's own interface would come first otherwise.
    if (auto* surface = qobject_cast<TapSurface*>(object);
        surface && className == QString::fromLatin1(object->metaObject()->className()))
        return new TapSurfaceAccessible(surface);
    return nullptr;
}

} // namespace

TapSurface::TapSurface(QWidget* parent)
    : QAbstractButton(parent)
{
    // The static initialiser runs once, with the first surface, so later surfaces add no second
    // factory or event filter.
    static const bool factory = [] {
        QAccessible::installFactory(tapSurfaceFactory);
        if (qApp)
            qApp->installEventFilter(new HighlightMode(qApp));
        return true;
    }();
    Q_UNUSED(factory);
    // A container, not a push button: it grows to the height its content needs at its width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A surface starts without a callback and therefore inert; `setOnTap` grants focus later.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    m_overlay = new TapOverlay(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The callback may replace or delete this surface; call a copy.
        if (auto fn = m_onTap)
            fn();
    });
    connect(this, &QAbstractButton::pressed, this, [this] {
        animateScale(true);
        m_overlay->update();
    });
    connect(this, &QAbstractButton::released, this, [this] {
        animateScale(false);
        m_overlay->update();
    });
}

TapSurface::~TapSurface() = default;

void TapSurface::setOnTap(std::function<void()> onTap)
{
    // Compared before and after, so that swapping one callback for another keeps focus, cursor and
    // a running press animation as they are.
    const bool was = isTappable();
    m_onTap = std::move(onTap);
    if (isTappable() == was)
        return;
    if (isTappable()) {
        // Keyboard focus only: a click never leaves a ring behind.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    } else {
        // Back to rest, even in the middle of a press or while focused.
        setDown(false);
        if (hasFocus())
            clearFocus();
        setFocusPolicy(Qt::NoFocus);
        unsetCursor();
        // Stop first, or a later tick would shrink the surface again.
        if (m_scaleAnim)
            m_scaleAnim->stop();
        setScale(1.0);
    }
    m_overlay->update();
}

void TapSurface::setFeedbackShape(qreal radius, qreal circleRadius)
{
    m_radius = radius;
    m_circleRadius = circleRadius;
    // The surface repaints too, since subclasses can use `feedbackPath` for what they draw under
    // the content.
    update();
    m_overlay->update();
}

void TapSurface::setFeedbackOpacity(qreal hover, qreal press)
{
    m_hoverOpacity = hover;
    m_pressOpacity = press;
    m_overlay->update();
}

void TapSurface::setFocusRing(bool ring)
{
    m_focusRing = ring;
    m_overlay->update();
}

void TapSurface::setPressScale(qreal scale)
{
    m_pressScale = scale;
}

bool TapSurface::isFocusShown() const
{
    return isTappable() && isEnabled() && hasFocus() && g_keyboardMode;
}

void TapSurface::refreshFeedback()
{
    m_overlay->update();
}

void TapSurface::paintSurface(QPainter&) { }

QPainterPath TapSurface::feedbackPath() const
{
    QPainterPath path;
    const QRectF r = rect();
    if (m_circleRadius > 0) {
        // Both radii are capped at half the shorter side. On a 100 x 40 surface a radius of 30
        // becomes 20, which gives a capsule.
        const qreal radius = qMin(m_circleRadius, qMin(r.width(), r.height()) / 2);
        path.addEllipse(r.center(), radius, radius);
    } else {
        const qreal radius = qMin(m_radius, qMin(r.width(), r.height()) / 2);
        path.addRoundedRect(r, radius, radius);
    }
    return path;
}

void TapSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSurface(p);
}

void TapSurface::paintFeedback(QPainter& p)
{
    if (!isTappable() || !isEnabled())
        return;
    const AppTokens& t = tokens(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = feedbackPath();
    // Press takes precedence over hover; the two tints are never stacked.
    if (isDown())
        p.fillPath(path, withOpacity(t.ink, m_pressOpacity));
    else if (m_hovered)
        p.fillPath(path, withOpacity(t.ink, m_hoverOpacity));
    if (!isFocusShown())
        return;
    if (m_focusRing) {
        constexpr qreal kRing = 2;
        QPainterPath ring;
        // The pen straddles its path, so the path moves in by half the pen width. For a width of
        // 100 it runs from 1 to 99, and the 2 px stroke stays within 0 to 100 instead of being
        // clipped.
        const QRectF r = QRectF(rect()).adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2);
        if (m_circleRadius > 0) {
            const qreal radius = qMin(m_circleRadius, qMin(r.width(), r.height()) / 2);
            ring.addEllipse(r.center(), radius, radius);
        } else {
            const qreal radius = qMin(m_radius, qMin(r.width(), r.height()) / 2);
            ring.addRoundedRect(r, radius, radius);
        }
        p.setPen(QPen(t.focus, kRing));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ring);
    } else {
        p.fillPath(path, withOpacity(t.focus, 0.15));
    }
}

bool TapSurface::hitButton(const QPoint& pos) const
{
    // A miss makes the base class ignore the press, which lets it travel on to the parent when the
    // surface is inert.
    return isTappable() && rect().contains(pos);
}

void TapSurface::keyPressEvent(QKeyEvent* e)
{
    // Return and Enter activate at once through `click()`, which emits pressed, released and
    // clicked in turn. Other keys, Space among them, are left to the base class.
    if (isTappable() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void TapSurface::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    m_overlay->setGeometry(rect());
}

void TapSurface::childEvent(QChildEvent* e)
{
    QAbstractButton::childEvent(e);
    // Feedback lies over the content, so the overlay stays the topmost child.
    if (e->added() && m_overlay && e->child() != m_overlay)
        m_overlay->raise();
}

bool TapSurface::event(QEvent* e)
{
    switch (e->type()) {
    // Hover events arrive because the constructor sets `WA_Hover`. Each case only records or
    // repaints; the event still goes on to the base class.
    case QEvent::HoverEnter:
        m_hovered = true;
        m_overlay->update();
        break;
    case QEvent::HoverLeave:
        m_hovered = false;
        m_overlay->update();
        break;
    case QEvent::EnabledChange:
        m_overlay->update();
        break;
    default:
        break;
    }
    return QAbstractButton::event(e);
}

void TapSurface::focusInEvent(QFocusEvent* e)
{
    QAbstractButton::focusInEvent(e);
    m_overlay->update();
}

void TapSurface::focusOutEvent(QFocusEvent* e)
{
    QAbstractButton::focusOutEvent(e);
    m_overlay->update();
}

// Runs from the `pressed` and `released` signals. One animation is created on the first use and
// then reused for both directions, with 80 ms down and 120 ms up as the base lengths given to
// AppMotion.
void TapSurface::animateScale(bool down)
{
    // Reduced motion: the content doesn't shrink at all.
    if (qFuzzyCompare(m_pressScale, 1.0) || AppMotion::reduced(this) || !isTappable())
        return;
    const auto d = AppMotion::duration(this, down ? 80ms : 120ms);
    const qreal target = down ? m_pressScale : 1.0;
    if (!m_scaleAnim) {
        m_scaleAnim = new QVariantAnimation(this);
        m_scaleAnim->setEasingCurve(QEasingCurve::OutCubic);
        connect(
            m_scaleAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setScale(v.toReal()); });
    }
    m_scaleAnim->stop();
    // With no duration the target is applied directly, without starting the animation.
    if (d.count() <= 0) {
        setScale(target);
        return;
    }
    // Starts from the current scale, not from an end value, so a quick release doesn't jump: with
    // a press scale of 0.96, letting go at 0.98 runs from 0.98 back to 1.
    m_scaleAnim->setStartValue(m_scale);
    m_scaleAnim->setEndValue(target);
    m_scaleAnim->setDuration(int(d.count()));
    m_scaleAnim->start();
}

void TapSurface::setScale(qreal scale)
{
    m_scale = scale;
    // The effect exists only while the scale differs from 1, so a surface at rest is painted
    // without the detour through a pixmap. `m_effect` must be cleared along with it, or the next
    // press would use a deleted object.
    if (qFuzzyCompare(scale, 1.0)) {
        if (m_effect) {
            setGraphicsEffect(nullptr); // deletes it
            m_effect = nullptr;
        }
        return;
    }
    if (!m_effect) {
        m_effect = new ScaleEffect(this);
        setGraphicsEffect(m_effect);
    }
    m_effect->setScale(scale);
}
