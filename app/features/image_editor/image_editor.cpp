#include "features/image_editor/image_editor.h"

#include "base/attachment.h"
#include "features/image_editor/jpeg_output.h"
#include "l10n/l10n.h"
#include "ui/overlays.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cmath>

namespace {
// The view draws from a smaller copy of the photo; the crop is kept in fractions, so the saved picture
// is the same edit at full size.
constexpr int kPreviewMaxSide = 1600;
constexpr int kHandle = 18;

const char* kStyle = R"(
QWidget#imageEditor QPushButton { color: white; background: transparent; border: none; padding: 8px 14px;
  font-size: 15px; border-radius: 8px; }
QWidget#imageEditor QPushButton:hover, QWidget#imageEditor QPushButton:focus { background: rgba(255,255,255,0.14); }
QWidget#imageEditor QPushButton:disabled { color: rgba(255,255,255,0.35); }
QWidget#imageEditor QPushButton:checked { color: #8ab4ff; }
QWidget#imageEditor QPushButton#editDone { color: #8ab4ff; font-weight: 600; }
QWidget#imageEditor QLabel { color: white; font-size: 14px; }
QWidget#imageEditor QComboBox { color: white; background: rgba(255,255,255,0.10); border: none; border-radius: 8px;
  padding: 6px 10px; min-width: 90px; }
)";

QPushButton* barButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

// Shows the edit. Outside the crop tool: the finished picture. In it: the whole turned photo with the
// crop frame on top, whose edges, corners and inside can be dragged.
class EditCanvas : public QWidget {
public:
    EditCanvas(EditDocument* doc, QWidget* parent)
        : QWidget(parent)
        , m_doc(doc)
    {
        const QImage& photo = doc->photo();
        m_preview = photo.width() > kPreviewMaxSide || photo.height() > kPreviewMaxSide
            ? photo.scaled(kPreviewMaxSide, kPreviewMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : photo;
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void setCropping(bool on)
    {
        m_cropping = on;
        m_dragging = false;
        update();
    }

protected:
    // Where the picture of `size` sits, fitted with a margin.
    QRectF frameFor(QSizeF size) const
    {
        const QRectF area = QRectF(rect()).adjusted(24, 16, -24, -16);
        if (size.isEmpty() || area.isEmpty())
            return {};
        size.scale(area.size(), Qt::KeepAspectRatio);
        return { area.center() - QPointF(size.width() / 2, size.height() / 2), size };
    }

    QRectF cropOnScreen(const QRectF& frame) const
    {
        const QRectF& c = m_dragging ? m_dragCrop : m_doc->state().crop;
        return { frame.x() + c.x() * frame.width(), frame.y() + c.y() * frame.height(), c.width() * frame.width(),
            c.height() * frame.height() };
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_cropping) {
            const QImage shown = EditDocument::render(m_preview, m_doc->state(), 0);
            p.drawImage(frameFor(shown.size()), shown);
            return;
        }
        EditState whole = m_doc->state();
        whole.crop = QRectF(0, 0, 1, 1);
        const QImage shown = EditDocument::render(m_preview, whole, 0);
        const QRectF frame = frameFor(shown.size());
        p.drawImage(frame, shown);
        const QRectF crop = cropOnScreen(frame);
        QPainterPath outside;
        outside.addRect(frame);
        outside.addRect(crop);
        p.fillPath(outside, QColor(0, 0, 0, 150));
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        for (int i = 1; i < 3; ++i) {
            const qreal x = crop.left() + crop.width() * i / 3, y = crop.top() + crop.height() * i / 3;
            p.drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
            p.drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
        }
        p.setPen(QPen(Qt::white, 2));
        p.drawRect(crop);
        p.setPen(QPen(Qt::white, 4));
        const qreal l = 16;
        for (const QPointF& c : { crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight() }) {
            const qreal dx = c.x() == crop.left() ? l : -l, dy = c.y() == crop.top() ? l : -l;
            p.drawLine(c, c + QPointF(dx, 0));
            p.drawLine(c, c + QPointF(0, dy));
        }
    }

    QRectF wholeFrame() const { return frameFor(m_doc->orientedSize()); }

    // Which edges a press at `pos` takes: bit 1 left, 2 right, 4 top, 8 bottom; 16 the inside.
    int grip(QPointF pos) const
    {
        const QRectF crop = cropOnScreen(wholeFrame());
        int edges = 0;
        const bool inY = pos.y() > crop.top() - kHandle && pos.y() < crop.bottom() + kHandle;
        const bool inX = pos.x() > crop.left() - kHandle && pos.x() < crop.right() + kHandle;
        if (inY && std::abs(pos.x() - crop.left()) < kHandle)
            edges |= 1;
        else if (inY && std::abs(pos.x() - crop.right()) < kHandle)
            edges |= 2;
        if (inX && std::abs(pos.y() - crop.top()) < kHandle)
            edges |= 4;
        else if (inX && std::abs(pos.y() - crop.bottom()) < kHandle)
            edges |= 8;
        if (!edges && crop.contains(pos))
            edges = 16;
        return edges;
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (!m_cropping || e->button() != Qt::LeftButton)
            return;
        m_grip = grip(e->position());
        if (!m_grip)
            return;
        m_dragging = true;
        m_pressAt = e->position();
        m_dragCrop = m_doc->state().crop;
        m_startCrop = m_dragCrop;
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!m_cropping)
            return;
        if (!m_dragging) {
            const int g = grip(e->position());
            setCursor(g == 16             ? Qt::SizeAllCursor
                    : (g & 3) && (g & 12) ? ((g == 5 || g == 10) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                    : (g & 3)             ? Qt::SizeHorCursor
                    : (g & 12)            ? Qt::SizeVerCursor
                                          : Qt::ArrowCursor);
            return;
        }
        const QRectF frame = wholeFrame();
        if (frame.isEmpty())
            return;
        const QPointF d(
            (e->position().x() - m_pressAt.x()) / frame.width(), (e->position().y() - m_pressAt.y()) / frame.height());
        QRectF r = m_startCrop;
        if (m_grip == 16) {
            r.translate(d);
            r.moveLeft(std::clamp(r.left(), 0.0, 1.0 - r.width()));
            r.moveTop(std::clamp(r.top(), 0.0, 1.0 - r.height()));
        } else {
            if (m_grip & 1)
                r.setLeft(std::clamp(r.left() + d.x(), 0.0, r.right() - 0.02));
            if (m_grip & 2)
                r.setRight(std::clamp(r.right() + d.x(), r.left() + 0.02, 1.0));
            if (m_grip & 4)
                r.setTop(std::clamp(r.top() + d.y(), 0.0, r.bottom() - 0.02));
            if (m_grip & 8)
                r.setBottom(std::clamp(r.bottom() + d.y(), r.top() + 0.02, 1.0));
        }
        m_dragCrop = r;
        update();
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!m_dragging || e->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        const QSizeF size = m_doc->orientedSize();
        m_doc->setCrop({ m_dragCrop.x() * size.width(), m_dragCrop.y() * size.height(),
            m_dragCrop.width() * size.width(), m_dragCrop.height() * size.height() });
        update();
        if (onCropped)
            onCropped();
    }

public:
    std::function<void()> onCropped;

private:
    EditDocument* m_doc;
    QImage m_preview;
    bool m_cropping = false;
    bool m_dragging = false;
    int m_grip = 0;
    QPointF m_pressAt;
    QRectF m_startCrop;
    QRectF m_dragCrop;
};

ImageEditorPage::ImageEditorPage(QImage photo, std::function<void(QByteArray)> onDone, QWidget* window)
    : QWidget(window)
    , m_doc(std::move(photo))
    , m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("imageEditor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QLatin1String(kStyle));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 12);
    column->setSpacing(8);

    auto* bar = new QHBoxLayout;
    m_cancel = barButton(t()->actionCancel(), QStringLiteral("editCancel"), this);
    m_undo = barButton(t()->editUndo(), QStringLiteral("editUndo"), this);
    m_redo = barButton(t()->editRedo(), QStringLiteral("editRedo"), this);
    m_done = barButton(t()->editDone(), QStringLiteral("editDone"), this);
    bar->addWidget(m_cancel);
    bar->addStretch();
    bar->addWidget(m_undo);
    bar->addWidget(m_redo);
    bar->addStretch();
    bar->addWidget(m_done);
    column->addLayout(bar);

    m_canvas = new EditCanvas(&m_doc, this);
    m_canvas->onCropped = [this] { refresh(); };
    column->addWidget(m_canvas, 1);

    // Main tools, in their order: crop, draw, text. Drawing and text come with their own tools later.
    m_mainTools = new QWidget(this);
    auto* tools = new QHBoxLayout(m_mainTools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->addStretch();
    auto* crop = barButton(t()->editCrop(), QStringLiteral("toolCrop"), m_mainTools);
    auto* paint = barButton(t()->editPaint(), QStringLiteral("toolPaint"), m_mainTools);
    auto* text = barButton(t()->editText(), QStringLiteral("toolText"), m_mainTools);
    paint->setEnabled(false);
    text->setEnabled(false);
    for (QPushButton* b : { crop, paint, text })
        tools->addWidget(b);
    tools->addStretch();
    column->addWidget(m_mainTools);

    m_cropTools = new QWidget(this);
    auto* cropRow = new QHBoxLayout(m_cropTools);
    cropRow->setContentsMargins(0, 0, 0, 0);
    cropRow->addStretch();
    auto* rotate = barButton(t()->editRotate(), QStringLiteral("cropRotate"), m_cropTools);
    auto* flip = barButton(t()->editFlip(), QStringLiteral("cropFlip"), m_cropTools);
    auto* tiltLabel = new QLabel(QStringLiteral("Tilt"), m_cropTools);
    m_tilt = new QSlider(Qt::Horizontal, m_cropTools);
    m_tilt->setObjectName(QStringLiteral("cropTilt"));
    m_tilt->setRange(-int(EditDocument::kMaxTilt), int(EditDocument::kMaxTilt));
    m_tilt->setFixedWidth(180);
    m_tilt->setAccessibleName(QStringLiteral("Tilt"));
    tiltLabel->setBuddy(m_tilt);
    auto* ratioLabel = new QLabel(t()->editRatio(), m_cropTools);
    m_ratio = new QComboBox(m_cropTools);
    m_ratio->setObjectName(QStringLiteral("cropRatio"));
    m_ratio->addItems(EditDocument::ratios());
    m_ratio->setAccessibleName(t()->editRatio());
    ratioLabel->setBuddy(m_ratio);
    auto* reset = barButton(t()->editReset(), QStringLiteral("cropReset"), m_cropTools);
    cropRow->addWidget(rotate);
    cropRow->addWidget(flip);
    cropRow->addSpacing(12);
    cropRow->addWidget(tiltLabel);
    cropRow->addWidget(m_tilt);
    cropRow->addSpacing(12);
    cropRow->addWidget(ratioLabel);
    cropRow->addWidget(m_ratio);
    cropRow->addSpacing(12);
    cropRow->addWidget(reset);
    cropRow->addStretch();
    column->addWidget(m_cropTools);
    m_cropTools->hide();

    m_wait = new QLabel(t()->editWait(), this);
    m_wait->setObjectName(QStringLiteral("editWait"));
    m_wait->setAlignment(Qt::AlignCenter);
    m_wait->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.6); font-size: 17px;"));
    m_wait->hide();

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_cropping)
            closeCrop(false);
        else
            (void)leave();
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_cropping)
            closeCrop(true);
        else
            (void)finish();
    });
    connect(m_undo, &QPushButton::clicked, this, [this] {
        m_doc.undo();
        refresh();
    });
    connect(m_redo, &QPushButton::clicked, this, [this] {
        m_doc.redo();
        refresh();
    });
    connect(crop, &QPushButton::clicked, this, &ImageEditorPage::openCrop);
    connect(rotate, &QPushButton::clicked, this, [this] {
        m_doc.rotate();
        refresh();
    });
    connect(flip, &QPushButton::clicked, this, [this] {
        m_doc.flip();
        refresh();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        m_doc.reset();
        refresh();
    });
    // One history step per tilt gesture: the picture follows when the handle is let go.
    connect(m_tilt, &QSlider::valueChanged, this, [this](int value) {
        if (m_tilt->isSliderDown() || value == int(std::lround(m_doc.state().tilt)))
            return;
        m_doc.setTilt(value);
        refresh();
    });
    connect(m_tilt, &QSlider::sliderReleased, this, [this] {
        m_doc.setTilt(m_tilt->value());
        refresh();
    });
    connect(m_ratio, &QComboBox::activated, this, [this](int index) {
        m_doc.setRatio(EditDocument::ratios().value(index));
        refresh();
    });

    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    refresh();
}

void ImageEditorPage::refresh()
{
    m_undo->setEnabled(m_doc.canUndo());
    m_redo->setEnabled(m_doc.canRedo());
    const EditState& s = m_doc.state();
    {
        const QSignalBlocker block(m_tilt);
        m_tilt->setValue(int(std::lround(s.tilt)));
    }
    m_ratio->setCurrentIndex(std::max(0, int(EditDocument::ratios().indexOf(s.ratio))));
    m_canvas->update();
}

void ImageEditorPage::openCrop()
{
    if (m_cropping || m_rendering)
        return;
    m_cropping = true;
    m_cropStart = m_doc.state();
    m_mainTools->hide();
    m_cropTools->show();
    m_canvas->setCropping(true);
    refresh();
}

void ImageEditorPage::closeCrop(bool keep)
{
    if (!m_cropping)
        return;
    m_cropping = false;
    if (!keep)
        m_doc.apply(m_cropStart);
    m_cropTools->hide();
    m_mainTools->show();
    m_canvas->setCropping(false);
    refresh();
}

QCoro::Task<void> ImageEditorPage::leave()
{
    if (m_closed || m_rendering || m_asking)
        co_return;
    if (!m_doc.changed()) {
        closePage();
        co_return;
    }
    QPointer<ImageEditorPage> self(this);
    m_asking = true;
    const QString confirmLabel = t()->editClose();
    const QString body = t()->editCloseBody();
    ConfirmOptions options { .cancel = t()->actionCancel(), .destructive = true, .title = t()->editCloseTitle() };
    const bool close = co_await confirm(this, confirmLabel, body, options);
    if (!self)
        co_return;
    m_asking = false;
    if (close)
        closePage();
    else
        setFocus();
}

QCoro::Task<void> ImageEditorPage::finish()
{
    if (m_closed || m_rendering)
        co_return;
    m_rendering = true;
    m_wait->setGeometry(rect());
    m_wait->show();
    m_wait->raise();
    QPointer<ImageEditorPage> self(this);
    const QImage photo = m_doc.photo();
    const EditState state = m_doc.state();
    QFuture<QByteArray> future = QtConcurrent::run([photo, state] {
        return encodeJpeg444(EditDocument::render(photo, state, EditDocument::kOutputMaxSide), 100);
    });
    const QByteArray bytes = co_await future;
    if (!self)
        co_return;
    m_rendering = false;
    if (m_onDone)
        m_onDone(bytes);
    closePage();
}

void ImageEditorPage::closePage()
{
    if (m_closed)
        return;
    m_closed = true;
    hide();
    Q_EMIT closed();
    close();
}

bool ImageEditorPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (m_wait->isVisible())
            m_wait->setGeometry(rect());
    }
    return QWidget::eventFilter(watched, event);
}

void ImageEditorPage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        m_cancel->click();
        return;
    }
    if (e->matches(QKeySequence::Undo)) {
        m_undo->click();
        return;
    }
    if (e->matches(QKeySequence::Redo)) {
        m_redo->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ImageEditorPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x12, 0x12, 0x14));
}

QCoro::Task<std::optional<QByteArray>> editImage(QWidget* context, QString file)
{
    QPointer<QWidget> view(context);
    QByteArray bytes;
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw AttachmentError(f.errorString());
        bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw AttachmentError(f.errorString());
    }
    if (!view || !view->isVisible() || !view->window())
        co_return std::nullopt;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage photo = reader.read();
    if (photo.isNull())
        throw AttachmentError(reader.errorString());

    auto result = std::make_shared<std::optional<QByteArray>>();
    QPointer<ImageEditorPage> page = new ImageEditorPage(
        std::move(photo), [result](QByteArray out) { *result = std::move(out); }, view->window());
    page->show();
    page->raise();
    page->setFocus();
    // Gone either way: closed by the user, or with its window. The wait listens on a relay of its own,
    // since a signal awaited on the page itself is dropped once the page is deleted.
    QTimer relay;
    relay.setSingleShot(true);
    QObject::connect(page.data(), &ImageEditorPage::closed, &relay, [&relay] { relay.start(0); });
    QObject::connect(page.data(), &QObject::destroyed, &relay, [&relay] { relay.start(0); });
    co_await qCoro(&relay, &QTimer::timeout);
    if (*result && (*result)->isEmpty())
        co_return std::nullopt;
    co_return *result;
}
