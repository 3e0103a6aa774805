/*
 * Shows an EditDocument and turns mouse, wheel and menu input into edits of it, as the current
 * phase allows: dragging the crop, painting strokes, or picking, moving and turning texts. A drag
 * works on copies held in the widget, drawn over or in place of the document's state. The document
 * is written on release or when a polygon is finished, and onChanged then tells the owner. Paint
 * and text positions pass through photoToScreen() or its inverse, which follow the rendered
 * picture, the zoom and the pan.
 */
#include "features/image_editor/edit_canvas.h"

#include <QtCore/QLineF>
#include <QtCore/QtMath>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <cmath>

namespace {
// The view draws from a smaller copy of the photo; every edit is kept in the photo's own pixels, so the
// saved picture is the same edit at full size.
constexpr int kPreviewMaxSide = 1600;
constexpr int kHandle = 18;
constexpr qreal kMaxZoom = 6;
// How close to its first vertex a click closes a polygon, in widget pixels.
constexpr qreal kCloseDistance = 12;

// How much `t` enlarges a length when it scales both axes alike: a scale of 0.5 has determinant
// 0.25 and gives 0.5. A mirrored photo has a negative determinant, hence the abs().
qreal scaleOf(const QTransform& t)
{
    return std::sqrt(std::abs(t.determinant()));
}
} // namespace

// `doc` is kept as a bare pointer and read on every paint, so it must outlive the canvas. A photo
// of 4000 by 3000 is previewed at 1600 by 1200; one within 1600 on both sides is used as it is.
EditCanvas::EditCanvas(EditDocument* doc, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
{
    const QImage& photo = doc->photo();
    m_preview = photo.width() > kPreviewMaxSide || photo.height() > kPreviewMaxSide
        ? photo.scaled(kPreviewMaxSide, kPreviewMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : photo;
    brush.width = 6;
    // Moves must arrive with no button held too: they set the hover cursors and carry the loose
    // line of an open polygon.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Drops a drag or stroke in progress without writing it to the document. Zoom and pan last only
// within the paint phase, a selection only within the view phase. onSelected can run from here, by
// then with the new phase set.
void EditCanvas::setPhase(Phase phase)
{
    m_phase = phase;
    m_dragging = false;
    m_drawing = false;
    m_panning = false;
    m_textDrag = TextDrag::none;
    if (phase != Phase::paint)
        resetView();
    if (phase != Phase::view)
        select(-1);
    unsetCursor();
    update();
}

// An index past the last text clears the selection. Choosing the selected index again does not
// call onSelected.
void EditCanvas::select(int index)
{
    if (index >= int(m_doc->state().texts.size()))
        index = -1;
    if (index == m_selected)
        return;
    m_selected = index;
    update();
    if (onSelected)
        onSelected(index);
}

void EditCanvas::setHiddenText(int index)
{
    m_hidden = index;
    update();
}

void EditCanvas::resetView()
{
    m_zoom = 1;
    m_pan = {};
    update();
}

void EditCanvas::zoomBy(qreal factor, QPointF anchor)
{
    const QRectF before = pictureRect();
    const qreal next = std::clamp(m_zoom * factor, 1.0, kMaxZoom);
    if (before.isEmpty() || next == m_zoom)
        return;
    // Keep the point under the anchor where it is.
    const QPointF at((anchor.x() - before.x()) / before.width(), (anchor.y() - before.y()) / before.height());
    m_zoom = next;
    // The pan is worked out afresh from the unpanned picture. With a frame from 0 to 800 and the
    // anchor at 600, `at` is 0.75; at zoom 2 the plain picture starts at -400 and puts that point
    // at 800, so the pan becomes -200.
    m_pan = {};
    const QRectF plain = pictureRect();
    m_pan = anchor - QPointF(plain.x() + at.x() * plain.width(), plain.y() + at.y() * plain.height());
    // Back at zoom 1 the picture returns to its centred place.
    if (m_zoom == 1)
        m_pan = {};
    update();
}

// The document's state as the picture should show it now. The dragged text is put in before the
// hidden one is taken out, since a removal shifts the indexes after it. While cropping, the crop
// is the whole picture, so the parts cut off stay in sight.
EditState EditCanvas::shownState() const
{
    EditState s = m_doc->state();
    if (m_textDrag != TextDrag::none && m_selected >= 0 && m_selected < s.texts.size())
        s.texts[m_selected] = m_dragText;
    if (m_hidden >= 0 && m_hidden < s.texts.size())
        s.texts.removeAt(m_hidden);
    if (m_phase == Phase::crop)
        s.crop = QRectF(0, 0, 1, 1);
    return s;
}

// Renders again only when the state to show differs from the cached one. Dragging a text changes
// that state as it moves; dragging the crop does not, because shownState() fixes the crop in that
// phase. The reference is to the cache, which a later call may overwrite.
const QImage& EditCanvas::shown() const
{
    const EditState s = shownState();
    if (!m_cacheValid || !(s == m_cacheState)) {
        m_cache = EditDocument::render(m_preview, s, 0, m_doc->photo().size());
        m_cacheState = s;
        m_cacheValid = true;
    }
    return m_cache;
}

// Fits `size` into the widget less its margins, enlarging small pictures too. A widget of 848 by
// 632 leaves 800 by 600, so a picture of 1600 by 1000 becomes 800 by 500 at (24, 66).
QRectF EditCanvas::frameFor(QSizeF size) const
{
    const QRectF area = QRectF(rect()).adjusted(24, 16, -24, -16);
    if (size.isEmpty() || area.isEmpty())
        return {};
    size.scale(area.size(), Qt::KeepAspectRatio);
    return { area.center() - QPointF(size.width() / 2, size.height() / 2), size };
}

// Zoom grows the frame about its centre; the pan, in widget pixels, then shifts it.
QRectF EditCanvas::pictureRect() const
{
    const QRectF frame = frameFor(shown().size());
    if (m_zoom == 1 && m_pan.isNull())
        return frame;
    const QSizeF size = frame.size() * m_zoom;
    return { frame.center() - QPointF(size.width() / 2, size.height() / 2) + m_pan, size };
}

// QTransform applies the left factor first: photo pixels to pixels of the rendered image, then to
// the size on screen, then to the place there. With nothing to show, the result is the identity.
QTransform EditCanvas::photoToScreen() const
{
    const QImage& image = shown();
    const QRectF r = pictureRect();
    if (image.isNull() || r.isEmpty())
        return {};
    return EditDocument::outputTransform(m_doc->photo().size(), shownState(), image.size())
        * QTransform::fromScale(r.width() / image.width(), r.height() / image.height())
        * QTransform::fromTranslate(r.x(), r.y());
}

QPointF EditCanvas::toPhoto(QPointF screen) const
{
    return photoToScreen().inverted().map(screen);
}

// The crop is held as fractions of the uncropped picture: a left of 0.25 and width of 0.5 on a
// frame 800 wide at x 24 give 224 and 400. During a drag the widget's copy counts, not the
// document's.
QRectF EditCanvas::cropOnScreen(const QRectF& frame) const
{
    const QRectF& c = m_dragging ? m_dragCrop : m_doc->state().crop;
    return { frame.x() + c.x() * frame.width(), frame.y() + c.y() * frame.height(), c.width() * frame.width(),
        c.height() * frame.height() };
}

int EditCanvas::textAt(QPointF screen) const
{
    const QPointF at = toPhoto(screen);
    const QList<TextLayer>& texts = m_doc->state().texts;
    // Runs from the last text to the first, so where texts overlap the later one is found.
    for (qsizetype i = texts.size() - 1; i >= 0; --i)
        if (texts[i].contains(at, m_doc->photo().size()))
            return int(i);
    return -1;
}

QPointF EditCanvas::handleAt() const
{
    const QList<TextLayer>& texts = m_doc->state().texts;
    if (m_selected < 0 || m_selected >= texts.size())
        return {};
    const TextLayer& layer = m_textDrag != TextDrag::none ? m_dragText : texts[m_selected];
    // placement() takes the text's box into the photo and photoToScreen() takes it on to the
    // widget, so the handle stays on the same corner of the text however either is turned.
    return (layer.placement() * photoToScreen()).map(layer.box(m_doc->photo().size()).bottomRight());
}

bool EditCanvas::onHandle(QPointF screen) const
{
    return m_selected >= 0 && QLineF(screen, handleAt()).length() <= kHandle;
}

void EditCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_phase == Phase::crop) {
        paintCrop(p);
        return;
    }
    p.setClipRect(rect());
    p.drawImage(pictureRect(), shown());
    p.setRenderHint(QPainter::Antialiasing);

    if (m_phase == Phase::paint && m_drawing) {
        const QTransform toScreen = photoToScreen();
        if (m_stroke.mode == PaintMode::blur || m_stroke.mode == PaintMode::pixelate) {
            // The area shows as a frame while it is dragged; the effect follows on release.
            p.setPen(QPen(Qt::white, 1.5, Qt::DashLine));
            p.setBrush(QColor(255, 255, 255, 40));
            p.drawPath(toScreen.map(m_stroke.path()));
        } else if (m_stroke.mode == PaintMode::eraser) {
            p.setPen(QPen(QColor(255, 255, 255, 140), m_stroke.width * scaleOf(toScreen), Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(toScreen.map(m_stroke.path()));
        } else {
            p.save();
            // Points and width are in photo pixels, so the painter takes on the transform. The
            // growing stroke is drawn on top and needs no new render of the picture.
            p.setTransform(toScreen, true);
            m_stroke.draw(p, m_preview, m_doc->photo().size());
            p.restore();
            if (m_stroke.mode == PaintMode::polygon) {
                p.setPen(QPen(m_stroke.color, 1.5, Qt::DashLine));
                p.drawLine(toScreen.map(m_stroke.points.last()), m_hover);
            }
        }
    }

    if (m_phase == Phase::view && m_selected >= 0 && m_selected < m_doc->state().texts.size()) {
        const TextLayer& layer = m_textDrag != TextDrag::none ? m_dragText : m_doc->state().texts[m_selected];
        const QPolygonF box = (layer.placement() * photoToScreen()).map(QPolygonF(layer.box(m_doc->photo().size())));
        p.setBrush(Qt::NoBrush);
        // A dark line beneath the white dashes keeps the box visible on light and dark pictures
        // alike.
        p.setPen(QPen(QColor(0, 0, 0, 120), 3));
        p.drawPolygon(box);
        p.setPen(QPen(Qt::white, 1.5, Qt::DashLine));
        p.drawPolygon(box);
        p.setPen(QPen(QColor(0, 0, 0, 120), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(handleAt(), 8, 8);
    }
}

void EditCanvas::paintCrop(QPainter& p)
{
    const QImage& image = shown();
    const QRectF frame = frameFor(image.size());
    p.drawImage(frame, image);
    const QRectF crop = cropOnScreen(frame);
    // The path's default odd-even fill leaves out the area covered twice, so only what lies
    // outside the crop is darkened.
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

// Which edges a press at `pos` takes: bit 1 left, 2 right, 4 top, 8 bottom; 16 the inside.
int EditCanvas::grip(QPointF pos) const
{
    // Left is tried before right and top before bottom, so opposite edges are not taken together
    // even on a small crop. A press near the top left corner gives 1 + 4 = 5.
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

void EditCanvas::mousePressEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    if (e->button() != Qt::LeftButton)
        return;
    switch (m_phase) {
    case Phase::crop:
        m_grip = grip(pos);
        if (!m_grip)
            return;
        m_dragging = true;
        m_pressAt = pos;
        m_dragCrop = m_doc->state().crop;
        m_startCrop = m_dragCrop;
        return;
    case Phase::paint: {
        m_pressAt = pos;
        if (brush.mode == PaintMode::moveAndZoom) {
            m_panning = true;
            setCursor(Qt::ClosedHandCursor);
            return;
        }
        const QPointF at = toPhoto(pos);
        if (brush.mode == PaintMode::polygon && m_drawing) {
            const QTransform toScreen = photoToScreen();
            // A polygon can close once it has three vertices; before that, a click near the first
            // one adds another. The distance is measured on the screen, so it is the same at any
            // zoom.
            if (m_stroke.points.size() > 2
                && QLineF(toScreen.map(m_stroke.points.first()), pos).length() <= kCloseDistance) {
                finishPolygon();
                return;
            }
            m_stroke.points.append(at);
            update();
            return;
        }
        // A copy, so changing the brush midway does not alter this stroke. With the photo shown at
        // a fifth of its size, a brush of 6 becomes 30 photo pixels; the 1e-6 below prevents a
        // division by zero.
        m_stroke = brush;
        // The width was chosen on the screen; kept in the photo's pixels it looks the same at any zoom.
        m_stroke.width = brush.width / std::max(1e-6, scaleOf(photoToScreen()));
        m_stroke.points = { at };
        m_drawing = true;
        m_hover = pos;
        update();
        return;
    }
    case Phase::view: {
        // The handle is tried first: it sits on the text's corner, where a press could otherwise
        // start a move or select another text.
        if (onHandle(pos)) {
            m_textDrag = TextDrag::turn;
        } else {
            const int hit = textAt(pos);
            // A miss is -1, which clears the selection. After a hit, m_selected is the index used
            // below.
            select(hit);
            if (hit < 0)
                return;
            m_textDrag = TextDrag::move;
        }
        m_pressAt = pos;
        m_startText = m_doc->state().texts[m_selected];
        m_dragText = m_startText;
        return;
    }
    case Phase::text:
        return;
    }
}

void EditCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    switch (m_phase) {
    case Phase::crop: {
        if (!m_dragging) {
            const int g = grip(pos);
            // 5 is left with top and 10 right with bottom, the corners of the falling diagonal; 6
            // and 9 are the other two.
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
        // The offset runs from the press and is applied to the crop as it was then, so moving past
        // a limit and back loses nothing. 80 pixels on a frame 800 wide move an edge by 0.1.
        const QPointF d((pos.x() - m_pressAt.x()) / frame.width(), (pos.y() - m_pressAt.y()) / frame.height());
        QRectF r = m_startCrop;
        if (m_grip == 16) {
            r.translate(d);
            r.moveLeft(std::clamp(r.left(), 0.0, 1.0 - r.width()));
            r.moveTop(std::clamp(r.top(), 0.0, 1.0 - r.height()));
        } else {
            // The moving edge stops 0.02 short of the opposite one, which stays put. std::clamp
            // needs its bounds in order, which holds while the starting crop lies within 0..1 and
            // is at least 0.02 wide and high.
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
        return;
    }
    case Phase::paint: {
        if (m_panning) {
            // Unlike the other drags this one adds up step by step, so m_pressAt has to follow the
            // pointer.
            m_pan += pos - m_pressAt;
            m_pressAt = pos;
            update();
            return;
        }
        setCursor(brush.mode == PaintMode::moveAndZoom ? Qt::OpenHandCursor : Qt::CrossCursor);
        m_hover = pos;
        if (!m_drawing)
            return;
        const QPointF at = toPhoto(pos);
        if (m_stroke.mode == PaintMode::polygon) {
            update();
            return;
        }
        // Freehand strokes gain a point only after a whole screen pixel of movement; other shapes
        // keep just the press and the current point.
        if (isFreehand(m_stroke.mode)) {
            if (QLineF(photoToScreen().map(m_stroke.points.last()), pos).length() >= 1)
                m_stroke.points.append(at);
        } else {
            m_stroke.points = { m_stroke.points.first(), at };
        }
        update();
        return;
    }
    case Phase::view: {
        if (m_textDrag == TextDrag::none) {
            setCursor(onHandle(pos) ? Qt::SizeFDiagCursor : textAt(pos) >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
            return;
        }
        const QTransform toPhotoT = photoToScreen().inverted();
        if (m_textDrag == TextDrag::move) {
            // Both points go through the inverse, so the text follows the pointer on a turned or
            // mirrored photo too. With a photo 4000 wide shown at 800, 10 screen pixels become 50.
            m_dragText.center = m_startText.center + (toPhotoT.map(pos) - toPhotoT.map(m_pressAt));
        } else {
            // Turn and scale about the centre, following the handle.
            const QPointF c = (photoToScreen()).map(m_startText.center);
            const QLineF from(c, m_pressAt), to(c, pos);
            // A press almost on the centre gives no usable direction, and its length is the
            // divisor for the scale below.
            if (from.length() < 1)
                return;
            // The screen's clockwise turn, which is the other way round on a mirrored photo.
            qreal turn = -from.angleTo(to);
            if (photoToScreen().determinant() < 0)
                turn = -turn;
            // angleTo() counts anticlockwise. Dragging from 100 right of the centre to 150 below
            // it gives 270, so `turn` is -270 and a rotation of 0 becomes 90; the font scale grows
            // by 1.5. remainder() keeps the angle within -180..180.
            m_dragText.rotation = std::remainder(m_startText.rotation + turn, 360.0);
            m_dragText.fontScale = std::clamp(
                m_startText.fontScale * to.length() / from.length(), TextLayer::kMinScale, TextLayer::kMaxScale);
        }
        update();
        return;
    }
    case Phase::text:
        return;
    }
}

void EditCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    switch (m_phase) {
    case Phase::crop: {
        if (!m_dragging)
            return;
        m_dragging = false;
        const QSizeF size = m_doc->orientedSize();
        // setCrop() takes pixels of the oriented photo, not fractions: (0.25, 0, 0.5, 1) of 4000
        // by 3000 becomes (1000, 0, 2000, 3000).
        m_doc->setCrop({ m_dragCrop.x() * size.width(), m_dragCrop.y() * size.height(),
            m_dragCrop.width() * size.width(), m_dragCrop.height() * size.height() });
        update();
        if (onChanged)
            onChanged();
        return;
    }
    case Phase::paint:
        if (m_panning) {
            m_panning = false;
            setCursor(Qt::OpenHandCursor);
            return;
        }
        // A polygon goes on over several clicks, so a release does not end it.
        if (m_drawing && m_stroke.mode != PaintMode::polygon)
            commitStroke();
        return;
    case Phase::view: {
        if (m_textDrag == TextDrag::none)
            return;
        const TextLayer moved = m_dragText;
        // The drag ends before the document is written, so when onChanged runs the canvas already
        // shows the document's text and not the copy. A click without a move writes nothing.
        m_textDrag = TextDrag::none;
        if (!(moved == m_startText)) {
            m_doc->setText(m_selected, moved);
            if (onChanged)
                onChanged();
        }
        update();
        return;
    }
    case Phase::text:
        return;
    }
}

void EditCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (m_phase == Phase::paint && drawingPolygon()) {
        finishPolygon();
        return;
    }
    if (m_phase == Phase::view && e->button() == Qt::LeftButton) {
        const int hit = textAt(e->position());
        if (hit >= 0 && onEditText)
            onEditText(hit);
        return;
    }
    // The base class treats a double click as another press, so quick clicks while painting or
    // cropping still count.
    QWidget::mouseDoubleClickEvent(e);
}

void EditCanvas::wheelEvent(QWheelEvent* e)
{
    if (m_phase != Phase::paint)
        return;
    // One wheel notch is 120, so two notches zoom by 1.25 * 1.25 = 1.5625. Finer devices send
    // parts of a notch and zoom by less.
    const qreal steps = e->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.25, steps), e->position());
}

void EditCanvas::contextMenuEvent(QContextMenuEvent* e)
{
    if (m_phase != Phase::view)
        return;
    const int hit = textAt(e->pos());
    if (hit < 0)
        return;
    select(hit);
    QMenu menu(this);
    QAction* edit = menu.addAction(QStringLiteral("Edit"));
    QAction* remove = menu.addAction(QStringLiteral("Remove"));
    // exec() waits until the menu closes and returns null when nothing was chosen, which matches
    // neither action.
    QAction* chosen = menu.exec(e->globalPos());
    if (chosen == edit && onEditText) {
        onEditText(hit);
    } else if (chosen == remove) {
        // Deselected before the removal, after which the same index would name the next text or
        // none.
        select(-1);
        m_doc->removeText(hit);
        if (onChanged)
            onChanged();
    }
}

bool EditCanvas::event(QEvent* e)
{
    // The tip belongs to the handle alone, not to the whole widget, so it is decided here by
    // position.
    if (e->type() == QEvent::ToolTip && m_phase == Phase::view) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (onHandle(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Rotate and Scale"), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void EditCanvas::commitStroke()
{
    // The widget lets go of the stroke before the document gets it, so the next paint shows it
    // through the render only.
    m_drawing = false;
    PaintLayer done = m_stroke;
    m_stroke = {};
    // A shape needs two corners: a click without a drag leaves nothing.
    if (isFreehand(done.mode) || done.points.size() > 1)
        m_doc->addPaint(done);
    update();
    if (onChanged)
        onChanged();
}

void EditCanvas::finishPolygon()
{
    if (!drawingPolygon())
        return;
    // Fewer than three vertices enclose no area; the polygon is dropped and onChanged is not
    // called.
    if (m_stroke.points.size() < 3) {
        dropPolygon();
        return;
    }
    commitStroke();
}

void EditCanvas::dropPolygon()
{
    m_drawing = false;
    m_stroke = {};
    update();
}
