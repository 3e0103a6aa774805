/*
 * Draws the paint and text layers of an edit and does the pixel work behind blur and pixelate.
 * PaintLayer::draw sends those two effects to drawEffect, which reworks a piece of the photo, and
 * strokes the other modes as a path, with fill or arrow heads where they apply. Text is laid out
 * around its own centre by glyphs and box, then placement carries it to its spot. Layers are in
 * pixels of a photo of size `space`, so the painter must arrive with its transform to the output
 * set. The eraser clears its target, so paint needs a sheet apart from the picture.
 */
#include "features/image_editor/edit_layers.h"

#include "l10n/l10n.h"
#include "ui/tokens.h"

#include <QtCore/QLineF>
#include <QtCore/QtMath>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Text is laid out once at this size and scaled, so a layer's size is exactly proportional to its scale.
constexpr qreal kTextReference = 100;

// The fixed 8 keeps the heads of thin strokes visible: width 1 gives 11, width 4 gives 20.
qreal headLength(qreal width)
{
    return width * 3 + 8;
}

// A filled head whose tip is at `tip`, pointing away from `from`.
QPolygonF arrowHead(QPointF tip, QPointF from, qreal width)
{
    QLineF back(tip, from);
    if (back.length() < 1e-6)
        return {};
    const qreal l = headLength(width);
    back.setLength(l);
    const QPointF base = back.p2();
    // For width 4, a tip at (100, 0) coming from (0, 0) has its base at (80, 0) and its back
    // corners at (80, 10) and (80, -10).
    const QPointF dir = (tip - base) / l;
    const QPointF normal(-dir.y(), dir.x());
    return QPolygonF { tip, base + normal * (l / 2), base - normal * (l / 2) };
}

// The point a head's length back along a free path from its end (or its start), for the head's direction.
QPointF pointBack(const QList<QPointF>& points, bool fromEnd, qreal length)
{
    // Distance is measured straight from the tip, passing over close points whose jitter would
    // swing the head. A stroke that never gets that far gives its other end. The list must not be
    // empty.
    const qsizetype n = points.size();
    const QPointF tip = fromEnd ? points.last() : points.first();
    for (qsizetype k = 1; k < n; ++k) {
        const QPointF q = points[fromEnd ? n - 1 - k : k];
        if (QLineF(tip, q).length() >= length)
            return q;
    }
    return fromEnd ? points.first() : points.last();
}

QPolygonF hexagon(const QRectF& r)
{
    const qreal q = r.width() / 4;
    return QPolygonF { QPointF(r.left(), r.center().y()), QPointF(r.left() + q, r.top()),
        QPointF(r.right() - q, r.top()), QPointF(r.right(), r.center().y()), QPointF(r.right() - q, r.bottom()),
        QPointF(r.left() + q, r.bottom()) };
}

QRectF corners(const QList<QPointF>& points)
{
    if (points.isEmpty())
        return {};
    return QRectF(points.first(), points.last()).normalized();
}

// The photo under `area` (photo coordinates) processed by `effect`, drawn back over the area.
void drawEffect(QPainter& p, const QImage& source, QSizeF space, const QRectF& area, PaintMode mode)
{
    if (source.isNull() || space.isEmpty() || area.isEmpty())
        return;
    // The source may be a scaled copy. With a space of 4000×3000 and a source 1000 wide, the unit
    // of 80 becomes 20, so the effect looks equally strong at both sizes.
    const qreal sx = source.width() / space.width(), sy = source.height() / space.height();
    const QRectF inSource(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy);
    const int unit = std::max(1, int(std::lround(PaintLayer::effectUnit(space) * sx)));
    // Blur reads a margin around the area, so its edge blends with what lies beyond.
    const int margin = mode == PaintMode::blur ? unit * 3 : 0;
    const QRect take = inSource.toAlignedRect().adjusted(-margin, -margin, margin, margin) & source.rect();
    if (take.isEmpty())
        return;
    QImage patch = source.copy(take).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (mode == PaintMode::blur) {
        boxBlur(patch, unit);
    } else {
        // The cells start at the area's corner.
        const QPoint corner = inSource.topLeft().toPoint() - take.topLeft();
        // The corner is negative when the area starts left of or above the photo, where `take` was
        // cut; the cells then start at the photo's edge.
        const QPoint shift(std::max(0, corner.x()), std::max(0, corner.y()));
        QImage cells = patch.copy(QRect(shift, patch.size() - QSize(shift.x(), shift.y())));
        pixelateImage(cells, unit);
        QPainter cp(&patch);
        // Replaces the pixels outright; blending would let the sharp ones show through cells that
        // are partly transparent.
        cp.setCompositionMode(QPainter::CompositionMode_Source);
        cp.drawImage(shift, cells);
    }
    p.save();
    p.scale(1 / sx, 1 / sy);
    // `take` can be larger than the area, by the margin and the rounding, so the clip trims it to
    // the exact area. Smoothing is off to keep the cells' edges hard.
    p.setClipRect(inSource, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(take.topLeft(), patch);
    p.restore();
}

QColor onColour(const QColor& c)
{
    return c.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}
} // namespace

QString paintModeLabel(PaintMode mode)
{
    switch (mode) {
    case PaintMode::moveAndZoom:
        return QStringLiteral("Move and zoom");
    case PaintMode::freestyle:
        return QStringLiteral("Freestyle");
    case PaintMode::freestyleArrowStart:
        return QStringLiteral("Freestyle arrow start");
    case PaintMode::freestyleArrowEnd:
        return QStringLiteral("Freestyle arrow end");
    case PaintMode::freestyleArrowStartEnd:
        return QStringLiteral("Freestyle arrow start-end");
    case PaintMode::arrow:
        return QStringLiteral("Arrow");
    case PaintMode::line:
        return QStringLiteral("Line");
    case PaintMode::rectangle:
        return QStringLiteral("Rectangle");
    case PaintMode::circle:
        return QStringLiteral("Circle");
    case PaintMode::dashLine:
        return QStringLiteral("Dash line");
    case PaintMode::dashDotLine:
        return QStringLiteral("Dash-dot line");
    case PaintMode::hexagon:
        return QStringLiteral("Hexagon");
    case PaintMode::polygon:
        return QStringLiteral("Polygon");
    case PaintMode::blur:
        return QStringLiteral("Blur");
    case PaintMode::pixelate:
        return QStringLiteral("Pixelate");
    case PaintMode::eraser:
        return t()->editEraser();
    }
    return {};
}

bool isFreehand(PaintMode mode)
{
    return mode == PaintMode::freestyle || mode == PaintMode::freestyleArrowStart
        || mode == PaintMode::freestyleArrowEnd || mode == PaintMode::freestyleArrowStartEnd
        || mode == PaintMode::eraser;
}

bool canFill(PaintMode mode)
{
    // PaintLayer::draw checks this, so a fill setting left on for a line or a free stroke does
    // nothing; QPainter would otherwise fill the open path as if it were closed.
    return mode == PaintMode::rectangle || mode == PaintMode::circle || mode == PaintMode::hexagon
        || mode == PaintMode::polygon;
}

qreal PaintLayer::effectUnit(QSizeF space)
{
    // Serves as both blur radius and cell size: 80 for a photo 4000 long, and at least 2 for tiny
    // ones.
    return std::max(2.0, std::max(space.width(), space.height()) / 50);
}

QPainterPath PaintLayer::path() const
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    if (isFreehand(mode) || mode == PaintMode::polygon) {
        path.moveTo(points.first());
        for (qsizetype i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        if (mode == PaintMode::polygon && points.size() > 2)
            path.closeSubpath();
        return path;
    }
    const QRectF r = corners(points);
    switch (mode) {
    case PaintMode::rectangle:
    case PaintMode::blur:
    case PaintMode::pixelate:
        path.addRect(r);
        break;
    case PaintMode::circle:
        path.addEllipse(r);
        break;
    case PaintMode::hexagon:
        path.addPolygon(hexagon(r));
        path.closeSubpath();
        break;
    default:
        path.moveTo(points.first());
        path.lineTo(points.last());
        break;
    }
    return path;
}

void PaintLayer::draw(QPainter& p, const QImage& source, QSizeF space) const
{
    if (points.isEmpty())
        return;
    if (mode == PaintMode::blur || mode == PaintMode::pixelate) {
        drawEffect(p, source, space, corners(points), mode);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (mode == PaintMode::eraser) {
        // Clear removes what the pen covers, whatever its colour. The layer's opacity is not
        // applied here, since a lower one would erase only in part.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        pen.setColor(Qt::black);
    } else {
        p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    }
    if (mode == PaintMode::dashLine || mode == PaintMode::dashDotLine) {
        // Dash lengths are in pen widths: at width 5 the long dashes are 20 and the gaps 15. Round
        // caps would add half a width to both ends and narrow the gaps to 10.
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern(mode == PaintMode::dashLine ? QList<qreal> { 4, 3 } : QList<qreal> { 4, 3, 1, 3 });
    }
    // A single point gives a path with nothing to stroke, and a free stroke under half a photo
    // pixel long is treated alike. The dot is as wide as the pen.
    if (points.size() == 1 || (isFreehand(mode) && path().length() < 0.5)) {
        // A tap leaves a dot.
        p.setPen(Qt::NoPen);
        p.setBrush(pen.color());
        p.drawEllipse(points.first(), width / 2, width / 2);
        p.restore();
        return;
    }
    const bool headAtEnd
        = mode == PaintMode::arrow || mode == PaintMode::freestyleArrowEnd || mode == PaintMode::freestyleArrowStartEnd;
    const bool headAtStart = mode == PaintMode::freestyleArrowStart || mode == PaintMode::freestyleArrowStartEnd;
    const qreal head = headLength(width);
    QPainterPath line = path();
    if (mode == PaintMode::arrow) {
        // The shaft stops inside the head, so its round end never shows past the tip.
        QLineF shaft(points.first(), points.last());
        // At width 4 the head is 20 long and the shaft ends 10 before the tip. An arrow no longer
        // than that keeps its full shaft, as there is nothing to take off.
        if (shaft.length() > head / 2)
            shaft.setLength(shaft.length() - head / 2);
        line = QPainterPath(shaft.p1());
        line.lineTo(shaft.p2());
    }
    p.setPen(pen);
    p.setBrush(fill && canFill(mode) ? QBrush(color) : Qt::NoBrush);
    p.drawPath(line);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    if (headAtEnd)
        p.drawPolygon(
            arrowHead(points.last(), mode == PaintMode::arrow ? points.first() : pointBack(points, true, head), width));
    if (headAtStart)
        p.drawPolygon(arrowHead(points.first(), pointBack(points, false, head), width));
    p.restore();
}

qreal TextLayer::baseSize(QSizeF space)
{
    // 6% of the longer side, so 240 for a photo 4000 long; fontScale multiplies it.
    return std::max(8.0, std::max(space.width(), space.height()) * 0.06);
}

QPainterPath TextLayer::glyphs(QSizeF space) const
{
    const QFont font = appFont(kTextReference, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    qreal widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const qreal lineHeight = metrics.lineSpacing();
    const qreal top = -lineHeight * lines.size() / 2;
    QPainterPath path;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qreal w = metrics.horizontalAdvance(lines[i]);
        // With the widest line at 200, a line of 80 starts at -100 when aligned left, at 20 when
        // aligned right and at -40 when centred.
        const qreal x = align & Qt::AlignLeft ? -widest / 2 : align & Qt::AlignRight ? widest / 2 - w : -w / 2;
        path.addText(QPointF(x, top + lineHeight * i + metrics.ascent()), font, lines[i]);
    }
    const qreal f = baseSize(space) * fontScale / kTextReference;
    return QTransform::fromScale(f, f).map(path);
}

QRectF TextLayer::box(QSizeF space) const
{
    // Measures the text the way glyphs does; the two must stay in step, or the background and the
    // hit area slip off the letters.
    const QFont font = appFont(kTextReference, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    qreal widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const qreal height = metrics.lineSpacing() * lines.size();
    const qreal padX = kTextReference * 0.3, padY = kTextReference * 0.12;
    const QRectF reference(-widest / 2 - padX, -height / 2 - padY, widest + 2 * padX, height + 2 * padY);
    const qreal f = baseSize(space) * fontScale / kTextReference;
    return QTransform::fromScale(f, f).mapRect(reference);
}

QTransform TextLayer::placement() const
{
    QTransform t;
    // The turn acts first and the shift second, so the layer turns about its own centre.
    t.translate(center.x(), center.y());
    t.rotate(rotation);
    return t;
}

QRectF TextLayer::bounds(QSizeF space) const
{
    // An upright rectangle around the turned box, so it can take in corners outside the layer;
    // contains tests the turned box itself.
    return placement().mapRect(box(space));
}

bool TextLayer::contains(QPointF photoPoint, QSizeF space) const
{
    // Brings the point into the layer's own upright frame. The inverse exists because placement
    // only turns and shifts.
    return box(space).contains(placement().inverted().map(photoPoint));
}

void TextLayer::draw(QPainter& p, QSizeF space) const
{
    if (text.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The second argument adds the placement to the painter's transform; without it the mapping
    // from photo to output would be lost.
    p.setTransform(placement(), true);
    QColor ink = color;
    if (background != TextBackground::none) {
        QColor behind = color;
        if (background == TextBackground::translucent)
            behind.setAlphaF(0.55);
        const QRectF r = box(space);
        const qreal radius = r.height() * 0.12;
        p.setPen(Qt::NoPen);
        p.setBrush(behind);
        p.drawRoundedRect(r, radius, radius);
        // With a background the chosen colour goes to the panel, and the letters turn black or
        // white to stand out from it.
        ink = onColour(color);
    }
    p.fillPath(glyphs(space), ink);
    p.restore();
}

void boxBlur(QImage& image, int radius)
{
    if (radius < 1 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<QRgb> line(size_t(std::max(w, h)));
    // One pass along `count` pixels starting at `first`, `step` apart, with a running sum.
    const auto pass = [&](QRgb* first, int count, qsizetype step) {
        // The copy is needed because pixels are overwritten while the window still reads their old
        // values.
        for (int i = 0; i < count; ++i)
            line[size_t(i)] = first[i * step];
        int sum[4] = { 0, 0, 0, 0 };
        const auto at = [&](int i) { return line[size_t(std::clamp(i, 0, count - 1))]; };
        for (int i = -radius; i <= radius; ++i) {
            const QRgb c = at(i);
            sum[0] += qAlpha(c), sum[1] += qRed(c), sum[2] += qGreen(c), sum[3] += qBlue(c);
        }
        const int n = 2 * radius + 1;
        // Each step drops one pixel and takes in another, so the cost doesn't grow with the
        // radius. Past the ends the edge pixel repeats: with radius 1, the values 0, 0, 90 become
        // 0, 30, 60.
        for (int i = 0; i < count; ++i) {
            first[i * step] = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
            const QRgb out = at(i - radius), in = at(i + radius + 1);
            sum[0] += qAlpha(in) - qAlpha(out);
            sum[1] += qRed(in) - qRed(out);
            sum[2] += qGreen(in) - qGreen(out);
            sum[3] += qBlue(in) - qBlue(out);
        }
    };
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    // Three box passes come close to a Gaussian blur. Together they reach three radii, which
    // matches the margin of three units that drawEffect takes.
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(bits + y * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(bits + x, h, stride);
    }
}

void pixelateImage(QImage& image, int cell)
{
    if (cell < 1 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int top = 0; top < image.height(); top += cell) {
        for (int left = 0; left < image.width(); left += cell) {
            // Cells at the right and bottom may be cut short: a width of 50 with cells of 20 gives
            // 20, 20 and 10. They average only the pixels they have.
            const int right = std::min(left + cell, image.width()), bottom = std::min(top + cell, image.height());
            // The sums are 64-bit, since a bright cell of more than about 8.4 million pixels would
            // overflow an int.
            qint64 sum[4] = { 0, 0, 0, 0 };
            for (int y = top; y < bottom; ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = left; x < right; ++x)
                    sum[0] += qAlpha(row[x]), sum[1] += qRed(row[x]), sum[2] += qGreen(row[x]), sum[3] += qBlue(row[x]);
            }
            const qint64 n = qint64(right - left) * (bottom - top);
            const QRgb c = qRgba(int(sum[1] / n), int(sum[2] / n), int(sum[3] / n), int(sum[0] / n));
            for (int y = top; y < bottom; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                std::fill(row + left, row + right, c);
            }
        }
    }
}
