/*
 * Shows one image over a whole window and lets the mouse, the wheel, a pinch and Escape drive it.
 * The input handlers feed dragUpdate, dragEnd and zoomBy, which change the scale, the pan and the
 * close drag; pictureRect combines those three when the page is painted. The image is decoded on a
 * pool thread and handed back to the interface thread. Closing goes one way: closePage sets
 * m_closed, the fade runs to 0, and finishClose then announces it and closes the widget, which
 * ends the wait in openImageViewer.
 */
#include "features/chat/image_viewer.h"

#include "base/async.h"
#include "base/one_shot.h"
#include "l10n/l10n.h"
#include "ui/icons.h"
#include "ui/overlays_extra.h"
#include "ui/tokens.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractButton>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

namespace {
// Mouse-wheel zoom: one notch (120) is 100 px of scroll, and 200 px of scroll scales by e.
constexpr qreal kWheelScaleFactor = 200;

class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(48, 48);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The page's painter opacity does not reach its child widgets, so the button reads the
        // fade itself to come and go with the page.
        if (const auto* page = qobject_cast<const _ImageViewer*>(parentWidget()))
            p.setOpacity(page->fade());
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 40));
            p.drawEllipse(rect().adjusted(4, 4, -4, -4));
        }
        paintGlyph(p, KevaGlyph::close, QRectF(rect()).adjusted(12, 12, -12, -12), Qt::white);
    }
};
// Runs on a pool thread, so it must not touch a widget. A file that cannot be read gives a null
// image.
QImage decodeFile(const QString& file)
{
    QImageReader reader(file);
    // Applies the orientation stored in the file; without it a photo taken with the camera turned
    // would lie on its side.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

_ImageViewer::_ImageViewer(const QString& file, QWidget* window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("imageViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    detach(decode(file), "image viewer decode");
    m_close = new CloseButton(this);
    m_close->setObjectName(QStringLiteral("imageViewerClose"));
    m_close->setToolTip(t()->actionCancel());
    m_close->setAccessibleName(t()->actionCancel());
    m_close->move(8, 8);
    connect(m_close, &QAbstractButton::clicked, this, &_ImageViewer::closePage);
    m_fadeAnim = new QVariantAnimation(this);
    m_fadeAnim->setObjectName(QStringLiteral("imageViewerFade"));
    connect(m_fadeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fade = v.toReal();
        update();
    });
    // The fade-in ends here too, so m_closed tells whether the page may go.
    connect(m_fadeAnim, &QVariantAnimation::finished, this, [this] {
        if (m_closed)
            finishClose();
    });
    // A child widget is not resized with its parent, so the page watches the window's resize
    // events to keep covering it.
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
}

QCoro::Task<void> _ImageViewer::decode(QString file)
{
    // The viewer can be deleted while the decoding runs; the guard is checked before any member is
    // touched again.
    QPointer<_ImageViewer> self(this);
    // A large photo takes most of a second to decode, more when it must be turned: never on the
    // interface thread. The black page and its close button are there meanwhile.
    QFuture<QImage> decoding = QtConcurrent::run(decodeFile, std::move(file));
    QImage image = co_await decoding;
    if (!self || m_closed)
        co_return;
    m_image = std::move(image);
    clampPan();
    update();
    Q_EMIT pictureShown();
}

// A drag of 100 px either way gives 0.75; from 280 px on it stays at 0.3.
qreal _ImageViewer::backgroundOpacity(qreal dragOffset)
{
    return std::clamp(1.0 - std::abs(dragOffset) / 400.0, 0.3, 1.0);
}

// The largest centred rectangle with the picture's proportions, small pictures enlarged too:
// 800×400 on a 1000×1000 page gives 1000×500 at (0, 250). Without a picture or a page area it is
// empty, which also makes clampPan hold the pan at zero.
QRectF _ImageViewer::fitted() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    QSizeF size = m_image.size();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    return { QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size };
}

// With that 1000×500 picture at scale 2 and no pan or drag, the corner (0, 250) moves to (-500, 0)
// and the size becomes 2000×1000.
QRectF _ImageViewer::pictureRect() const
{
    const QRectF base = fitted();
    const QPointF c = QRectF(rect()).center();
    // Zoom about the page's centre, then the pan, then the close drag.
    const QRectF zoomed(c + (base.topLeft() - c) * m_scale, base.size() * m_scale);
    return zoomed.translated(m_pan + QPointF(0, m_drag));
}

void _ImageViewer::clampPan()
{
    // The picture never leaves a gap it could cover: pan at most to its own edges.
    const QRectF base = fitted();
    // Half of what sticks out of the page: 2000 px of picture on a 1000 px page may pan 500 px
    // either way. A picture narrower than the page gives 0, which keeps it centred and the clamp's
    // bounds in order.
    const qreal maxX = std::max(0.0, (base.width() * m_scale - width()) / 2);
    const qreal maxY = std::max(0.0, (base.height() * m_scale - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -maxX, maxX));
    m_pan.setY(std::clamp(m_pan.y(), -maxY, maxY));
}

void _ImageViewer::gestureEnded()
{
    // Decides what the next drag does: pan when zoomed, else pull towards closing. The margin
    // above 1 keeps a barely changed scale from blocking the close drag.
    m_zoomed = m_scale > 1.01;
}

void _ImageViewer::dragUpdate(QPointF delta)
{
    if (m_closed)
        return;
    if (m_zoomed) {
        m_pan += delta;
        clampPan();
    } else {
        m_drag += delta.y();
    }
    update();
}

void _ImageViewer::dragEnd(QPointF velocity)
{
    if (m_closed)
        return;
    if (m_zoomed) {
        gestureEnded();
        return;
    }
    // Far or fast is enough, up or down: a slow 130 px closes, and so does 20 px released at 1000
    // px/s. The drag offset is kept, so the picture fades out where it was let go.
    if (std::abs(m_drag) > kCloseDistance || std::abs(velocity.y()) > kCloseSpeed) {
        closePage();
        return;
    }
    m_drag = 0;
    update();
}

void _ImageViewer::zoomBy(qreal factor, QPointF at)
{
    // Written as a negation so that NaN is turned away along with zero and negative factors.
    if (m_closed || !(factor > 0))
        return;
    const qreal next = std::clamp(m_scale * factor, kMinScale, kMaxScale);
    // Keep the point under the cursor in place.
    const QPointF c = QRectF(rect()).center();
    const QPointF rel = at - c - m_pan;
    // Uses the ratio really applied, since the clamp may cut the factor: from scale 5, a factor of
    // 2 stops at 6, a ratio of 1.2. Going from 1 to 2 with the cursor 100 px right of the centre
    // shifts the pan by -100, so that point stays put unless clampPan has to move it.
    m_pan -= rel * (next / m_scale - 1);
    m_scale = next;
    if (m_scale <= kMinScale)
        m_pan = {};
    clampPan();
    gestureEnded();
    update();
}

void _ImageViewer::fadeTo(qreal target)
{
    m_fadeAnim->stop();
    const auto d = AppMotion::forChange(this, kFade);
    // No animation runs in this case, so its finished signal will not come and a closing page must
    // be finished here.
    if (d.count() <= 0 || m_fade == target) {
        m_fade = target;
        update();
        if (m_closed)
            finishClose();
        return;
    }
    // Starts from the present value, so closing halfway through the fade-in does not jump.
    m_fadeAnim->setStartValue(m_fade);
    m_fadeAnim->setEndValue(target);
    m_fadeAnim->setDuration(int(d.count()));
    m_fadeAnim->start();
}

void _ImageViewer::fadeIn()
{
    if (m_closed)
        return;
    // The fade starts out as 1, and fadeTo(1) would return at once without this reset.
    m_fade = 0;
    fadeTo(1);
}

void _ImageViewer::closePage()
{
    if (m_closed)
        return;
    // Set before the fade, because fadeTo and the animation's end both read it to decide whether
    // to finish. It also makes a second Escape or click during the fade do nothing.
    m_closed = true;
    fadeTo(0);
}

void _ImageViewer::finishClose()
{
    hide();
    Q_EMIT closed();
    // Comes last, since WA_DeleteOnClose has the widget deleted after this.
    close();
}

bool _ImageViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // The room for panning depends on the page's size, so the old pan may now leave a gap.
        clampPan();
    }
    return QWidget::eventFilter(watched, event);
}

bool _ImageViewer::event(QEvent* e)
{
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a change, not a scale: 0.1 becomes a factor of 1.1.
            zoomBy(1 + g->value(), mapFromGlobal(g->globalPosition()));
            return true;
        }
    }
    return QWidget::event(e);
}

void _ImageViewer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(m_fade);
    // The painter's opacity multiplies this alpha: a 100 px drag gives 191 of 255, halved again at
    // a fade of 0.5.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * backgroundOpacity(m_drag)))));
    if (!m_image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(pictureRect(), m_image);
    }
}

void _ImageViewer::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_last = e->position();
    m_lastTime = e->timestamp();
    m_velocity = {};
}

void _ImageViewer::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed)
        return;
    const QPointF delta = e->position() - m_last;
    const quint64 dt = e->timestamp() - m_lastTime;
    // Timestamps are in milliseconds, so 9 px in 10 ms is 900 px/s. Two moves with the same
    // timestamp keep the earlier speed instead of dividing by zero.
    if (dt > 0)
        m_velocity = delta * (1000.0 / qreal(dt));
    m_last = e->position();
    m_lastTime = e->timestamp();
    dragUpdate(m_zoomed ? delta : QPointF(0, delta.y()));
}

void _ImageViewer::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pressed || e->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // A pause before letting go is no fling.
    if (e->timestamp() - m_lastTime > 100)
        m_velocity = {};
    dragEnd(m_velocity);
}

void _ImageViewer::wheelEvent(QWheelEvent* e)
{
    const qreal scroll = e->angleDelta().y() / 120.0 * 100.0;
    // One notch up zooms by exp(0.5), about 1.65, and one down by about 0.61; the two cancel out,
    // short of the scale limits.
    zoomBy(std::exp(scroll / kWheelScaleFactor), e->position());
}

void _ImageViewer::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        closePage();
        return;
    }
    QWidget::keyPressEvent(e);
}

QCoro::Task<void> openImageViewer(QWidget* context, QString file)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return;
    QPointer<_ImageViewer> viewer = new _ImageViewer(file, window);
    addWindowLayer(viewer);
    viewer->show();
    viewer->raise();
    viewer->setFocus();
    viewer->fadeIn();
    // Gone either way: closed by the user, or with its window. The wait listens on a moment of its own,
    // since a signal awaited on the viewer itself is dropped once the viewer is deleted.
    const OneShot gone;
    // An ordinary close reaches both connections, first closed and then destroyed, so fire is
    // called twice.
    QObject::connect(viewer.data(), &_ImageViewer::closed, [gone] { gone.fire(); });
    QObject::connect(viewer.data(), &QObject::destroyed, [gone] { gone.fire(); });
    const OneShot::Wait wait = gone.wait();
    co_await wait;
}
