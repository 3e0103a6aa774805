#pragma once
// The full-window picture of a chat image: black behind it, zoom 1–6× with the wheel or a pinch, pan
// while zoomed, and a vertical drag that closes it once it went far or fast enough. It fades in and
// out as a page does.
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>

class QAbstractButton;
class QVariantAnimation;

class _ImageViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinScale = 1.0;
    static constexpr qreal kMaxScale = 6.0;
    static constexpr qreal kCloseDistance = 120;
    static constexpr qreal kCloseSpeed = 900;
    // A page's coming and going.
    static constexpr std::chrono::milliseconds kFade { 300 };

    // Covers `window` and follows its size.
    _ImageViewer(const QString& file, QWidget* window);

    // clamp(1 − |drag| / 400, 0.3, 1).
    static qreal backgroundOpacity(qreal dragOffset);

    qreal dragOffset() const { return m_drag; }
    bool zoomed() const { return m_zoomed; }
    qreal scale() const { return m_scale; }
    QPointF pan() const { return m_pan; }
    // Closing or closed: it takes no more gestures, though it may still be fading out.
    bool isClosed() const { return m_closed; }
    // How far it has faded in: 0 gone … 1 fully there.
    qreal fade() const { return m_fade; }
    // The picture is decoded and drawn (it decodes in the background).
    bool hasPicture() const { return !m_image.isNull(); }
    QAbstractButton* closeButton() const { return m_close; }
    // Where the fitted picture sits now (drag, zoom and pan applied).
    QRectF pictureRect() const;

    // The gesture steps the mouse, wheel and pinch feed in; public so tests drive them without timing.
    void dragUpdate(QPointF delta);
    // `velocity` in px/s.
    void dragEnd(QPointF velocity);
    void zoomBy(qreal factor, QPointF at);
    // Fades in once it is on screen (at once when motion is reduced).
    void fadeIn();
    // Fades out, then hides, says `closed` and goes.
    void closePage();

Q_SIGNALS:
    void closed();
    void pictureShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QCoro::Task<void> decode(QString file);
    QRectF fitted() const;
    void clampPan();
    void gestureEnded();
    void fadeTo(qreal target);
    void finishClose();

    QImage m_image;
    QAbstractButton* m_close = nullptr;
    qreal m_drag = 0;
    qreal m_scale = 1;
    QPointF m_pan;
    bool m_zoomed = false;
    bool m_closed = false;
    qreal m_fade = 1;
    QVariantAnimation* m_fadeAnim = nullptr;
    // Mouse drag bookkeeping: where it was, and the last move for the fling speed.
    bool m_pressed = false;
    QPointF m_last;
    QPointF m_velocity;
    quint64 m_lastTime = 0;
};

// Shows the picture in `file` over the window of `context` and completes when the viewer closes.
QCoro::Task<void> openImageViewer(QWidget* context, QString file);
