#pragma once
// The picture in the editor and what the pointer does on it. Outside the tools: the finished picture,
// whose text layers can be picked, moved, turned and scaled. In the crop tool: the whole turned photo
// under the crop frame. In the paint tool: strokes and shapes, with the picture moved and zoomed.
#include "features/image_editor/edit_document.h"

#include <QtWidgets/QWidget>

#include <functional>

class EditCanvas : public QWidget {
    Q_OBJECT
public:
    enum class Phase { view, crop, paint, text };

    EditCanvas(EditDocument* doc, QWidget* parent);

    void setPhase(Phase phase);
    Phase phase() const { return m_phase; }

    // The paint tool's settings, the width in pixels of the screen.
    PaintLayer brush;

    // The text layer picked outside the tools, -1 for none.
    int selected() const { return m_selected; }
    void select(int index);
    // A text layer left out of the picture while the text tool edits it.
    void setHiddenText(int index);

    // Zoom of the paint tool, 1 to 6, about `anchor` (a point of the widget).
    qreal zoom() const { return m_zoom; }
    void zoomBy(qreal factor, QPointF anchor);
    void resetView();

    // From the photo's pixels to the widget's, as the picture is shown now.
    QTransform photoToScreen() const;
    // Where the picture is shown.
    QRectF pictureRect() const;
    // A polygon being drawn: its vertices so far; `finishPolygon` adds it, `dropPolygon` forgets it.
    bool drawingPolygon() const { return m_drawing && brush.mode == PaintMode::polygon; }
    void finishPolygon();
    void dropPolygon();

    std::function<void()> onChanged;
    std::function<void(int)> onSelected;
    std::function<void(int)> onEditText;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool event(QEvent* e) override;

private:
    // The state the picture shows: the document's, with a layer being dragged or left out.
    EditState shownState() const;
    const QImage& shown() const;
    QRectF frameFor(QSizeF size) const;
    QRectF cropOnScreen(const QRectF& frame) const;
    QRectF wholeFrame() const { return frameFor(m_doc->orientedSize()); }
    int grip(QPointF pos) const;
    QPointF toPhoto(QPointF screen) const;
    int textAt(QPointF screen) const;
    // The rotate-and-scale handle of the picked layer, in widget pixels.
    QPointF handleAt() const;
    bool onHandle(QPointF screen) const;
    void paintCrop(QPainter& p);
    void commitStroke();

    EditDocument* m_doc;
    QImage m_preview;
    Phase m_phase = Phase::view;

    // Crop.
    bool m_dragging = false;
    int m_grip = 0;
    QPointF m_pressAt;
    QRectF m_startCrop;
    QRectF m_dragCrop;

    // Paint.
    qreal m_zoom = 1;
    QPointF m_pan;
    bool m_panning = false;
    bool m_drawing = false;
    QPointF m_hover;
    PaintLayer m_stroke;

    // Text layers.
    int m_selected = -1;
    int m_hidden = -1;
    enum class TextDrag { none, move, turn } m_textDrag = TextDrag::none;
    TextLayer m_dragText;
    TextLayer m_startText;

    // The last picture rendered, and what it showed.
    mutable QImage m_cache;
    mutable EditState m_cacheState;
    mutable bool m_cacheValid = false;
};
