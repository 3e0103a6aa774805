#pragma once
// What is drawn and written over a photo: paint layers (strokes, shapes, blur and pixelate areas, the
// eraser) and text layers. Every coordinate and width is in pixels of the photo, so the picture that
// comes out scales them with the photo whatever its size.
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>

class QImage;
class QPainter;

enum class PaintMode {
    moveAndZoom,
    freestyle,
    freestyleArrowStart,
    freestyleArrowEnd,
    freestyleArrowStartEnd,
    arrow,
    line,
    rectangle,
    circle,
    dashLine,
    dashDotLine,
    hexagon,
    polygon,
    blur,
    pixelate,
    eraser,
};

// The label of a mode on the paint tool's bar: fixed English texts, the eraser's from the text table.
QString paintModeLabel(PaintMode mode);
// Modes whose points are a free path; the others take two corners, and the polygon its vertices.
bool isFreehand(PaintMode mode);
// Modes that fill when asked to: rectangle, circle, hexagon, polygon.
bool canFill(PaintMode mode);

struct PaintLayer {
    PaintMode mode = PaintMode::freestyle;
    QList<QPointF> points;
    QColor color = Qt::red;
    qreal width = 4;
    qreal opacity = 1;
    bool fill = false;

    bool operator==(const PaintLayer&) const = default;

    // The blur radius and the pixelate cell of a photo of `space`, in its pixels.
    static qreal effectUnit(QSizeF space);
    // The outline of the layer (its stroke's centre line and, for shapes, their closed edge).
    QPainterPath path() const;
    // Draws the layer with `p` already in photo coordinates. Blur and pixelate read `source` (the photo,
    // which may be a scaled copy of one of `space`) and need a painter on an image; the eraser clears.
    void draw(QPainter& p, const QImage& source, QSizeF space) const;
};

enum class TextBackground { none, filled, translucent };

struct TextLayer {
    QString text;
    // The centre of the text in the photo.
    QPointF center;
    qreal rotation = 0;
    qreal fontScale = 1;
    Qt::Alignment align = Qt::AlignHCenter;
    QColor color = Qt::white;
    TextBackground background = TextBackground::none;

    bool operator==(const TextLayer&) const = default;

    static constexpr qreal kMinScale = 0.3;
    static constexpr qreal kMaxScale = 6;

    // The font's size in photo pixels at font scale 1.
    static qreal baseSize(QSizeF space);
    // The glyphs and the box behind them, centred on the origin, before turning and placing.
    QPainterPath glyphs(QSizeF space) const;
    QRectF box(QSizeF space) const;
    // From the layer's own coordinates to the photo's.
    QTransform placement() const;
    // The rectangle in the photo that the turned box covers.
    QRectF bounds(QSizeF space) const;
    bool contains(QPointF photoPoint, QSizeF space) const;
    void draw(QPainter& p, QSizeF space) const;
};

// Blurs `image` in place: three passes of a box of radius `radius` each way.
void boxBlur(QImage& image, int radius);
// Fills every `cell`×`cell` square of `image` (counted from its top-left) with its average colour.
void pixelateImage(QImage& image, int cell);
