/*
 * Keeps each step of an edit as a whole EditState in a list and draws a state as a picture. An
 * editing step builds a changed state and hands it to push, which cuts off undone states and makes
 * the new one current; undo and redo only move the index. The crop is stored in fractions of the
 * turned photo, while layers stay in pixels of the unturned one. Drawing rests on outputTransform,
 * a single matrix that photo, paint and text share.
 */
#include "features/image_editor/edit_document.h"

#include <QtCore/QtMath>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {
// A rectangle in fractions of a w×h area, as it lies after the area is mapped by `t` (a quarter
// turn or a mirror).
QRectF mapFraction(const QRectF& r, const QTransform& t)
{
    // Map the unit square's corners, then normalise back into 0…1.
    const QRectF unit = t.mapRect(QRectF(0, 0, 1, 1));
    // A quarter turn sends (x, y) to (-y, x), so the unit square lands at x from -1 to 0 and
    // taking off its corner brings the result back: a crop at 0.1, 0.2 sized 0.3×0.4 becomes one
    // at 0.4, 0.1 sized 0.4×0.3.
    const QRectF mapped = t.mapRect(r);
    return { mapped.x() - unit.x(), mapped.y() - unit.y(), mapped.width(), mapped.height() };
}

QRectF clampInside(QRectF r, const QSizeF& bounds)
{
    // The size is cut first: otherwise the upper limits below could be negative, and std::clamp
    // needs its low bound no higher than its high one.
    r.setWidth(std::min(r.width(), bounds.width()));
    r.setHeight(std::min(r.height(), bounds.height()));
    r.moveLeft(std::clamp(r.left(), 0.0, bounds.width() - r.width()));
    r.moveTop(std::clamp(r.top(), 0.0, bounds.height() - r.height()));
    return r;
}

// The largest rectangle of width/height `ratio` inside `bounds`, centred on `centre` as far as it fits.
QRectF fitRatio(qreal ratio, const QSizeF& bounds, QPointF centre)
{
    QSizeF size = bounds.width() / bounds.height() > ratio ? QSizeF(bounds.height() * ratio, bounds.height())
                                                           : QSizeF(bounds.width(), bounds.width() / ratio);
    return clampInside(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), bounds);
}
} // namespace

EditDocument::EditDocument(QImage photo)
    : m_photo(std::move(photo))
{
    // The untouched state is the first entry, so state() has something to return and undo has a
    // place to stop.
    m_history.append(EditState {});
}

const QStringList& EditDocument::ratios()
{
    static const QStringList list { QStringLiteral("Free"), QStringLiteral("Original"), QStringLiteral("1*1"),
        QStringLiteral("4*3"), QStringLiteral("3*4"), QStringLiteral("16*9"), QStringLiteral("9*16") };
    return list;
}

std::optional<qreal> EditDocument::ratioValue(const QString& ratio) const
{
    if (ratio == QLatin1String("Original")) {
        const QSizeF size = orientedSize();
        if (size.isEmpty())
            return std::nullopt;
        return size.width() / size.height();
    }
    const QStringList parts = ratio.split(QLatin1Char('*'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okW = false, okH = false;
    const qreal w = parts[0].toDouble(&okW), h = parts[1].toDouble(&okH);
    if (!okW || !okH || w <= 0 || h <= 0)
        return std::nullopt;
    return w / h;
}

QSizeF EditDocument::orientedSize() const
{
    return state().orientation.mapRect(QRectF(QPointF(), QSizeF(m_photo.size()))).size();
}

QRectF EditDocument::cropRect() const
{
    const QSizeF size = orientedSize();
    const QRectF& c = state().crop;
    return { c.x() * size.width(), c.y() * size.height(), c.width() * size.width(), c.height() * size.height() };
}

void EditDocument::push(EditState next)
{
    // Equal states are turned away before the list is cut, so a step that changes nothing also
    // leaves redo available.
    if (next == state())
        return;
    m_history.resize(m_at + 1);
    m_history.append(std::move(next));
    m_at = m_history.size() - 1;
}

void EditDocument::rotate()
{
    EditState next = state();
    QTransform turn;
    turn.rotate(90);
    // The new turn goes on the right, so it acts after the turns and flips already there. The crop
    // is measured in the picture as it lies now and needs only this one turn.
    next.orientation = next.orientation * turn;
    next.crop = mapFraction(next.crop, turn);
    // "4*3" on its side is "3*4": the crop turns with the picture, so the ratio does too.
    if (const QStringList parts = next.ratio.split(QLatin1Char('*')); parts.size() == 2)
        next.ratio = parts[1] + QLatin1Char('*') + parts[0];
    push(std::move(next));
}

void EditDocument::flip()
{
    EditState next = state();
    const QTransform mirror = QTransform::fromScale(-1, 1);
    next.orientation = next.orientation * mirror;
    next.crop = mapFraction(next.crop, mirror);
    push(std::move(next));
}

void EditDocument::setTilt(qreal degrees)
{
    EditState next = state();
    next.tilt = std::clamp(degrees, -kMaxTilt, kMaxTilt);
    push(std::move(next));
}

void EditDocument::setRatio(const QString& ratio)
{
    if (!ratios().contains(ratio))
        return;
    EditState next = state();
    next.ratio = ratio;
    const QSizeF size = orientedSize();
    if (const std::optional<qreal> value = ratioValue(ratio); value && !size.isEmpty()) {
        // Fits the largest frame in the whole picture, not in the old crop, so trying one ratio
        // after another doesn't shrink it. "Free" has no value and leaves the crop alone.
        const QRectF px = fitRatio(*value, size, cropRect().center());
        next.crop
            = { px.x() / size.width(), px.y() / size.height(), px.width() / size.width(), px.height() / size.height() };
    }
    push(std::move(next));
}

void EditDocument::setCrop(const QRectF& crop)
{
    const QSizeF size = orientedSize();
    if (size.isEmpty())
        return;
    QRectF px = crop.normalized();
    // Never smaller than a few pixels, so the output is never empty.
    px.setWidth(std::max(px.width(), std::min(8.0, size.width())));
    px.setHeight(std::max(px.height(), std::min(8.0, size.height())));
    // Fits the ratio inside the dragged rectangle, working from its own corner: 400×300 at 1*1
    // becomes 300×300, starting 50 further right.
    if (const std::optional<qreal> value = ratioValue(state().ratio))
        px = fitRatio(*value, px.size(), px.center() - px.topLeft()).translated(px.topLeft());
    px = clampInside(px, size);
    EditState next = state();
    next.crop
        = { px.x() / size.width(), px.y() / size.height(), px.width() / size.width(), px.height() / size.height() };
    push(std::move(next));
}

void EditDocument::reset()
{
    push(EditState {});
}

void EditDocument::apply(const EditState& state)
{
    push(state);
}

void EditDocument::addPaint(const PaintLayer& layer)
{
    if (layer.points.isEmpty() || layer.mode == PaintMode::moveAndZoom)
        return;
    EditState next = state();
    // The order of the list is the order of drawing, so an eraser stroke acts only on paint added
    // before it.
    next.paints.append(layer);
    push(std::move(next));
}

int EditDocument::addText(const TextLayer& layer)
{
    if (layer.text.trimmed().isEmpty())
        return -1;
    EditState next = state();
    next.texts.append(layer);
    push(std::move(next));
    return int(state().texts.size() - 1);
}

void EditDocument::setText(int index, const TextLayer& layer)
{
    if (index < 0 || index >= state().texts.size())
        return;
    if (layer.text.trimmed().isEmpty()) {
        removeText(index);
        return;
    }
    EditState next = state();
    next.texts[index] = layer;
    next.texts[index].fontScale = std::clamp(layer.fontScale, TextLayer::kMinScale, TextLayer::kMaxScale);
    push(std::move(next));
}

void EditDocument::removeText(int index)
{
    if (index < 0 || index >= state().texts.size())
        return;
    EditState next = state();
    // Layers after this one move down by one, so an index held from before may now mean another
    // layer.
    next.texts.removeAt(index);
    push(std::move(next));
}

void EditDocument::undo()
{
    if (canUndo())
        --m_at;
}

void EditDocument::redo()
{
    if (canRedo())
        ++m_at;
}

QImage EditDocument::render(int maxSide) const
{
    return render(m_photo, state(), maxSide);
}

QSize EditDocument::renderSize(QSizeF crop, int maxSide)
{
    const qreal longer = std::max(crop.width(), crop.height());
    // A crop of 4000×3000 with a limit of 2000 gives 2000×1500. The floor of one pixel keeps a
    // very thin crop, such as 5000×1, from rounding to no height.
    const qreal f = maxSide > 0 && longer > maxSide ? maxSide / longer : 1.0;
    return { std::max(1, int(std::lround(crop.width() * f))), std::max(1, int(std::lround(crop.height() * f))) };
}

QTransform EditDocument::outputTransform(QSizeF space, const EditState& state, QSize out)
{
    const QSizeF oriented = state.orientation.mapRect(QRectF(QPointF(), space)).size();
    const QRectF crop(state.crop.x() * oriented.width(), state.crop.y() * oriented.height(),
        state.crop.width() * oriented.width(), state.crop.height() * oriented.height());
    const qreal W = oriented.width(), H = oriented.height();
    // Both directions of tilt need the same growth. 400×300 tilted by 10° needs about 1.115 across
    // and 1.216 down, so the larger is used.
    const qreal a = qDegreesToRadians(std::abs(state.tilt));
    // Grow the tilted picture until it covers the untilted frame again.
    const qreal cover = state.tilt == 0
        ? 1.0
        : std::max((W * std::cos(a) + H * std::sin(a)) / W, (W * std::sin(a) + H * std::cos(a)) / H);
    QTransform t;
    if (crop.isEmpty())
        return t;
    // QTransform applies a newly added step before the earlier ones, so read these lines from the
    // bottom up: centre the photo on the origin, turn or flip it, grow it, tilt it, move it to the
    // middle of the turned frame, take off the crop's corner, scale to the output.
    t.scale(out.width() / crop.width(), out.height() / crop.height());
    t.translate(-crop.x(), -crop.y());
    t.translate(W / 2, H / 2);
    t.rotate(state.tilt);
    t.scale(cover, cover);
    t = state.orientation * t;
    t.translate(-space.width() / 2, -space.height() / 2);
    return t;
}

QImage EditDocument::render(const QImage& photo, const EditState& state, int maxSide, QSizeF space)
{
    if (photo.isNull())
        return {};
    if (space.isEmpty())
        space = photo.size();
    // The output is measured on the photo passed in, so a small preview isn't drawn larger than
    // its own pixels, while the transform works in `space`. The two agree because the crop is a
    // fraction.
    const QSizeF oriented = state.orientation.mapRect(QRectF(QPointF(), QSizeF(photo.size()))).size();
    const QSize out
        = renderSize(QSizeF(state.crop.width() * oriented.width(), state.crop.height() * oriented.height()), maxSide);
    QImage image(out, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QTransform toOut = outputTransform(space, state, out);

    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing, state.tilt != 0);
    p.setTransform(toOut);
    p.drawImage(QRectF(QPointF(), space), photo);
    if (!state.paints.isEmpty()) {
        // Paint lies on a sheet of its own, so the eraser takes it away and never the photo.
        QImage sheet(out, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::transparent);
        QPainter s(&sheet);
        s.setTransform(toOut);
        for (const PaintLayer& layer : state.paints)
            layer.draw(s, photo, space);
        s.end();
        // The sheet is already in output pixels, so it goes on without the transform. Text needs
        // it again, and comes after the sheet so that the eraser can't reach it.
        p.resetTransform();
        p.drawImage(0, 0, sheet);
        p.setTransform(toOut);
    }
    for (const TextLayer& layer : state.texts)
        layer.draw(p, space);
    p.end();
    return image;
}
