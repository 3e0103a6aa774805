// The camera's photo dialog, part of the module "libAppMedia.so".
#include "media/media_parts.h"
#include "platform/camera_photo.h"
#include "ui/overlays.h"
#include "ui/page_parts.h"
#include "ui/tokens.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QImageCapture>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcCamera, "dorvo.camera")

constexpr int kPreviewWidth = 512;

// The live picture, filling a rounded 4:3 frame.
class Preview : public QWidget {
public:
    explicit Preview(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("cameraPreview"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Makes the layout ask heightForWidth, which keeps the frame 4:3 at whatever width it
        // gets.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setFrame(const QImage& frame)
    {
        m_frame = frame;
        update();
    }
    QSize sizeHint() const override { return { kPreviewWidth, heightForWidth(kPreviewWidth) }; }
    bool hasHeightForWidth() const override { return true; }
    // A width of 512 gives a height of 384.
    int heightForWidth(int width) const override { return width * 3 / 4; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(rect()), AppRadii::card, AppRadii::card);
        painter.setClipPath(frame);
        painter.fillRect(rect(), tokens(this).surfaceHigh);
        // Until the first frame arrives only the rounded background shows.
        if (m_frame.isNull())
            return;
        // Expanding fills the frame and lets the surplus hang over: a 1280x720 picture in 512x384
        // becomes 682x384 and starts at x = -85, so both sides are cut equally by the clip path.
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, m_frame);
    }

private:
    QImage m_frame;
};

// The dialog: closes with the photo's path, or with nothing when cancelled; `failed` tells a camera
// that could not be used from a cancel.
class CameraDialog : public ModalOverlay {
public:
    // Builds the panel, then wires camera, capture and preview sink through one capture session.
    // The failed flag is shared with the waiting caller, which can read it whatever has become of
    // the dialog.
    CameraDialog(QWidget* window, CameraPhotoOptions options, std::shared_ptr<bool> failed)
        : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
        , m_options(std::move(options))
        , m_failed(std::move(failed))
    {
        setObjectName(QStringLiteral("cameraDialog"));
        auto* column = new QVBoxLayout(panel());
        column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
        column->setSpacing(AppSpace::lg);
        m_preview = new Preview(panel());
        column->addWidget(m_preview);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(AppSpace::sm);
        buttons->addStretch(1);
        auto* cancel = new QPushButton(m_options.cancel, panel());
        cancel->setObjectName(QStringLiteral("cancel"));
        setVariant(cancel, "text");
        m_shutter = new QPushButton(m_options.shutter, panel());
        m_shutter->setObjectName(QStringLiteral("shutter"));
        setVariant(m_shutter, "filled");
        // Stays off until the capture object reports that it is ready.
        m_shutter->setEnabled(false);
        buttons->addWidget(cancel);
        buttons->addWidget(m_shutter);
        column->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, [this] { finish(); });

        // The session does not own the parts set on it; the dialog is the parent of all four
        // objects and deletes them.
        m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        m_capture = new QImageCapture(this);
        m_sink = new QVideoSink(this);
        m_session = new QMediaCaptureSession(this);
        m_session->setCamera(m_camera);
        m_session->setImageCapture(m_capture);
        m_session->setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) { m_preview->setFrame(frame.toImage()); });
        connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) { fail(text); });
        connect(m_capture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString& text) { fail(text); });
        // Readiness can change while a photo is being taken, so m_taking keeps the button off even
        // when the capture reports ready again.
        connect(m_capture, &QImageCapture::readyForCaptureChanged, this,
            [this](bool ready) { m_shutter->setEnabled(ready && !m_taking); });
        connect(m_shutter, &QPushButton::clicked, this, [this] {
            if (!m_capture->isReadyForCapture() || m_taking)
                return;
            m_taking = true;
            m_shutter->setEnabled(false);
            // A negative id means the request was not accepted. If errorOccurred reports the same
            // problem too, fail ignores the second call.
            if (m_capture->capture() < 0)
                fail(m_capture->errorString());
        });
        // The photo is saved before the dialog closes, so the path it answers with names a file
        // already written. A failed save ends the dialog like a camera error.
        connect(m_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage& image) {
            const std::optional<QString> path
                = saveCameraJpeg(image, m_options.folder, m_options.maxSide, m_options.quality);
            if (!path) {
                fail(QStringLiteral("the photo could not be saved"));
                return;
            }
            finish(*path);
        });
        // The camera goes off as soon as the dialog closes, not when it is finally deleted.
        connect(this, &ModalOverlay::finished, m_camera, &QCamera::stop);
        // Started last, so that errors and frames find their handlers connected.
        m_camera->start();
    }

protected:
    QRect panelRect(const QSize& window) const override
    {
        // Wide enough for the full preview plus the panel's side margins, or less when the window
        // is narrow.
        const int w = qMin(window.width() - 2 * AppSpace::lg, kPreviewWidth + 2 * AppSpace::xl);
        // The preview's height follows its width, so the height must be asked for the width just
        // chosen; the plain size hint would assume another one.
        const int wanted = panel()->hasHeightForWidth() ? panel()->heightForWidth(w) : panel()->sizeHint().height();
        const int h = qMin(window.height() - 2 * AppSpace::lg, wanted);
        return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
    }

private:
    // Ends the dialog as a failure. Once it has finished, later errors are dropped, so they cannot
    // turn a photo or a cancel into a failure. The flag is set before finish, because the caller
    // reads it as soon as the outcome arrives.
    void fail(const QString& text)
    {
        if (isFinished())
            return;
        qCWarning(lcCamera) << "camera failed:" << text;
        *m_failed = true;
        finish();
    }

    CameraPhotoOptions m_options;
    std::shared_ptr<bool> m_failed;
    Preview* m_preview;
    QPushButton* m_shutter;
    QCamera* m_camera;
    QImageCapture* m_capture;
    QVideoSink* m_sink;
    QMediaCaptureSession* m_session;
    // Set by the first accepted press and not cleared again, so one dialog takes at most one
    // photo.
    bool m_taking = false;
};

} // namespace

bool mediaCameraAvailable()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

// Shows the dialog over the context's window and waits for it to close. Gives the path of the
// saved photo, or no value after a cancel or without a window; throws CameraFailure when there is
// no camera or it failed.
QCoro::Task<std::optional<QString>> mediaTakeCameraPhoto(QWidget* context, CameraPhotoOptions options)
{
    if (!mediaCameraAvailable())
        throw CameraFailure("no camera");
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto failed = std::make_shared<bool>(false);
    auto* dialog = new CameraDialog(window, std::move(options), failed);
    dialog->open();
    const QVariant answer = co_await dialog->outcome();
    // Checked before the answer, since a failure and a cancel both close the dialog without a
    // path.
    if (*failed)
        throw CameraFailure("the camera failed");
    if (answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.toString();
}
