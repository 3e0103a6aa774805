// Paint and text layers as they come out of the renderer: shapes, lines and heads, blur and pixelate,
// the eraser, opacity, and text size, background, moving and removing.
#include "features/image_editor/edit_document.h"
#include "features/image_editor/edit_layers.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

QImage white(int w = 400, int h = 300)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Random grey levels in 8×8 blocks larger than nothing: strong pixel variance everywhere.
QImage noise(int w = 400, int h = 300)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run, so the variance limits below cannot pass
    // or fail by chance.
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = int(random.bounded(256));
            // Red and green move in opposite directions, so qGray stays between 107 and 127
            // although the channels span far more. Compare its variance with that of the photo,
            // not with a fixed number.
            image.setPixel(x, y, qRgb(v, 255 - v, v / 2));
        }
    return image;
}

// Paints in red at width 4, which the helper red() looks for and the sample points below are
// placed for.
PaintLayer layer(PaintMode mode, QList<QPointF> points, bool fill = false)
{
    PaintLayer l;
    l.mode = mode;
    l.points = std::move(points);
    l.color = Qt::red;
    l.width = 4;
    l.fill = fill;
    return l;
}

// Adds the layers through the document as an edit would, paints before texts and in list order,
// then renders at the photo's own size.
QImage drawn(const QImage& photo, const QList<PaintLayer>& paints, const QList<TextLayer>& texts = {})
{
    EditDocument doc(photo);
    for (const PaintLayer& p : paints)
        doc.addPaint(p);
    for (const TextLayer& t : texts)
        doc.addText(t);
    return doc.render(0);
}

bool red(const QImage& image, int x, int y)
{
    // Leaves some room for smoothed edges, whereas blank() wants exact white, so a faint trace of
    // paint fails that check.
    const QColor c = image.pixelColor(x, y);
    return c.red() > 200 && c.green() < 90 && c.blue() < 90;
}

bool blank(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y) == QColor(Qt::white);
}

// Runs of red and of anything else along row `y` from `x0` to `x1`: (is red, length).
QList<std::pair<bool, int>> runs(const QImage& image, int y, int x0, int x1)
{
    QList<std::pair<bool, int>> out;
    for (int x = x0; x <= x1; ++x) {
        const bool r = red(image, x, y);
        // A change of colour, or the very first pixel, opens a new run. The pixel is then counted
        // below, so no run has length 0, and neighbouring runs always differ in colour.
        if (out.isEmpty() || out.last().first != r)
            out.append({ r, 0 });
        ++out.last().second;
    }
    return out;
}

// Computed as the mean of the squares less the square of the mean, in one pass. The area must not
// be empty, as the sums are divided by its pixel count.
double variance(const QImage& image, const QRect& area)
{
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double v = qGray(image.pixel(x, y));
            sum += v;
            squares += v * v;
            ++n;
        }
    const double mean = sum / n;
    return squares / n - mean * mean;
}

TEST(PaintLayers, ShapesOnAWhitePhoto)
{
    // Samples the middle of the left, top, right and bottom edges, then the inside and a point
    // beyond the right edge.
    const QImage rect = drawn(white(), { layer(PaintMode::rectangle, { { 10, 10 }, { 110, 60 } }) });
    EXPECT_TRUE(red(rect, 10, 35));
    EXPECT_TRUE(red(rect, 60, 10));
    EXPECT_TRUE(red(rect, 110, 35));
    EXPECT_TRUE(red(rect, 60, 60));
    EXPECT_TRUE(blank(rect, 60, 35));
    EXPECT_TRUE(blank(rect, 130, 35));
    const QImage filled = drawn(white(), { layer(PaintMode::rectangle, { { 10, 10 }, { 110, 60 } }, true) });
    EXPECT_TRUE(red(filled, 60, 35));
    EXPECT_TRUE(blank(filled, 130, 35));

    const QImage circle = drawn(white(), { layer(PaintMode::circle, { { 100, 50 }, { 200, 150 } }) });
    // The circle has its centre at (150, 100) and a radius of 50. The last point is on the
    // diagonal, where 50 / √2 is about 35.
    for (const QPoint& onRadius :
        { QPoint(200, 100), QPoint(100, 100), QPoint(150, 50), QPoint(150, 150), QPoint(150 + 35, 100 + 35) })
        EXPECT_TRUE(red(circle, onRadius.x(), onRadius.y())) << onRadius.x() << "," << onRadius.y();
    EXPECT_TRUE(blank(circle, 150, 100));
    // Not the square around it.
    EXPECT_TRUE(blank(circle, 102, 52));

    const QImage hexagon = drawn(white(), { layer(PaintMode::hexagon, { { 100, 50 }, { 300, 250 } }) });
    // The upper and lower corners lie a quarter of the width in from the sides: 200 / 4 = 50 gives
    // x = 150 and 250. The lower ones are sampled at 249, just inside the edge at 250.
    const QList<QPoint> corners { { 100, 150 }, { 150, 50 }, { 250, 50 }, { 300, 150 }, { 250, 249 }, { 150, 249 } };
    for (const QPoint& c : corners)
        EXPECT_TRUE(red(hexagon, c.x(), c.y())) << c.x() << "," << c.y();
    EXPECT_TRUE(blank(hexagon, 200, 150));
    // The rectangle's corners are outside it.
    EXPECT_TRUE(blank(hexagon, 104, 54));

    // Three points give three edges, the last of them implied. Its middle, between (100, 150) and
    // (50, 50), is the point (75, 100) tested first.
    const QImage polygon = drawn(white(), { layer(PaintMode::polygon, { { 50, 50 }, { 150, 50 }, { 100, 150 } }) });
    // The edge back from the last point to the first.
    EXPECT_TRUE(red(polygon, 75, 100));
    EXPECT_TRUE(red(polygon, 100, 50));
    EXPECT_TRUE(blank(polygon, 100, 80));
}

TEST(PaintLayers, DashesAndArrowHeads)
{
    const QImage dashed = drawn(white(), { layer(PaintMode::dashLine, { { 20, 100 }, { 380, 100 } }) });
    // The scan stops at 300, well before the line ends at 380, so the white beyond the end is not
    // mistaken for a gap.
    const auto dashRuns = runs(dashed, 100, 20, 300);
    int coloured = 0, gaps = 0;
    for (const auto& [isRed, length] : dashRuns)
        (isRed ? coloured : gaps) += 1;
    EXPECT_GE(coloured, 5);
    EXPECT_GE(gaps, 5);

    const QImage dashDot = drawn(white(), { layer(PaintMode::dashDotLine, { { 20, 100 }, { 380, 100 } }) });
    // A set keeps the distinct lengths, so a line with dashes and dots gives at least two and an
    // evenly dashed one may give just one.
    QSet<int> lengths;
    // Leave out the first and last run, which the scan may cut.
    const auto dotRuns = runs(dashDot, 100, 20, 300);
    for (qsizetype i = 1; i + 1 < dotRuns.size(); ++i)
        if (dotRuns[i].first)
            lengths.insert(dotRuns[i].second);
    // This has to stop the test, because the next line reads the largest and smallest element and
    // an empty set has neither.
    ASSERT_GE(lengths.size(), 2);
    EXPECT_GE(*std::max_element(lengths.begin(), lengths.end()), 2 * *std::min_element(lengths.begin(), lengths.end()));

    // Beside the line, just behind its end: the head is there, a plain line leaves it white.
    struct Case {
        PaintMode mode;
        bool headAtStart;
        bool headAtEnd;
    };
    // A freehand mode gets a point every 10 pixels, the others just the two ends. Both run from
    // (50, 150) to (300, 150), so the same sample points fit all modes.
    QList<QPointF> path;
    for (int x = 50; x <= 300; x += 10)
        path << QPointF(x, 150);
    for (const Case& c : { Case { PaintMode::line, false, false }, Case { PaintMode::arrow, false, true },
             Case { PaintMode::freestyle, false, false }, Case { PaintMode::freestyleArrowStart, true, false },
             Case { PaintMode::freestyleArrowEnd, false, true },
             Case { PaintMode::freestyleArrowStartEnd, true, true } }) {
        SCOPED_TRACE(paintModeLabel(c.mode).toStdString());
        const QImage out = drawn(
            white(), { layer(c.mode, isFreehand(c.mode) ? path : QList<QPointF> { { 50, 150 }, { 300, 150 } }) });
        EXPECT_TRUE(red(out, 175, 150));
        // The line is 4 wide and covers about 148 to 152, so 5 pixels off its middle there is
        // paint only if a head spreads there. The samples lie 15 behind the tip, on both sides at
        // the end.
        EXPECT_EQ(red(out, 300 - 15, 155), c.headAtEnd);
        EXPECT_EQ(red(out, 300 - 15, 145), c.headAtEnd);
        EXPECT_EQ(red(out, 50 + 15, 155), c.headAtStart);
        // Nothing past the tip.
        EXPECT_TRUE(blank(out, 310, 150));
    }
}

TEST(PaintLayers, PixelateAndBlurActOnlyInsideTheirArea)
{
    const QImage photo = noise();
    const QRect area(100, 100, 80, 80);
    const QList<QPointF> corners { { 100, 100 }, { 180, 180 } };
    const int cell = int(PaintLayer::effectUnit(photo.size()));
    // The area must split into whole cells. With a remainder, the loops below would compare pixels
    // beyond its edge.
    ASSERT_EQ(80 % cell, 0);

    const QImage pixelated = drawn(photo, { layer(PaintMode::pixelate, corners) });
    for (int top = area.top(); top < area.bottom(); top += cell)
        for (int left = area.left(); left < area.right(); left += cell) {
            // A pixelated cell has one flat colour, so its first pixel stands for all the others.
            const QRgb first = pixelated.pixel(left, top);
            for (int y = top; y < top + cell; ++y)
                for (int x = left; x < left + cell; ++x)
                    ASSERT_EQ(pixelated.pixel(x, y), first) << "cell " << left << "," << top;
        }

    const QImage blurred = drawn(photo, { layer(PaintMode::blur, corners) });
    // Blurring averages neighbours, which pulls the grey values together. The limit is a third of
    // the photo's own variance over the same area.
    EXPECT_LT(variance(blurred, area), variance(photo, area) / 3);

    // Outside the area the pixels must match exactly, so neither effect may bleed over its edge or
    // change the photo by resampling it.
    for (const QImage& out : { pixelated, blurred }) {
        ASSERT_EQ(out.size(), photo.size());
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                if (!area.contains(x, y))
                    ASSERT_EQ(out.pixel(x, y), photo.pixel(x, y)) << x << "," << y;
    }
}

TEST(PaintLayers, TheEraserTakesPaintNotThePhotoAndOpacityBlends)
{
    QImage photo(400, 300, QImage::Format_RGB32);
    // The photo is neither white nor red, so an eraser that painted white or cut into the photo
    // would show.
    photo.fill(QColor(30, 90, 200));
    // The eraser comes after the stroke and crosses it at (200, 100). At 20 wide it covers x from
    // 190 to 210, and the check stays inside that, from 195 to 205.
    PaintLayer eraser = layer(PaintMode::eraser, { { 200, 50 }, { 200, 100 }, { 200, 150 } });
    eraser.width = 20;
    const QImage out = drawn(photo, { layer(PaintMode::freestyle, { { 50, 100 }, { 350, 100 } }), eraser });
    EXPECT_TRUE(red(out, 100, 100));
    EXPECT_TRUE(red(out, 300, 100));
    for (int x = 195; x <= 205; ++x)
        EXPECT_EQ(out.pixelColor(x, 100), QColor(30, 90, 200)) << x;

    PaintLayer half = layer(PaintMode::freestyle, { { 50, 100 }, { 350, 100 } });
    half.color = Qt::black;
    half.opacity = 0.5;
    half.width = 10;
    const QColor grey = drawn(white(), { half }).pixelColor(200, 100);
    // Black at half opacity over white gives 255 × 0.5 = 127.5. The tolerance of 2 covers
    // rounding, and equal channels show that no tint is added.
    EXPECT_NEAR(grey.red(), 128, 2);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
}

TEST(TextLayers, ScaleBackgroundMoveAndRemove)
{
    // The size of the photo, in whose pixels the centre and the bounds are given.
    const QSizeF space(400, 300);
    TextLayer hi;
    hi.text = QStringLiteral("Hi");
    hi.center = { 200, 150 };
    hi.align = Qt::AlignHCenter;
    hi.color = QColor(20, 60, 220);
    const QRectF one = hi.bounds(space);
    TextLayer twice = hi;
    twice.fontScale = 2;
    const QRectF two = twice.bounds(space);
    // Doubling the scale doubles both sides around the same centre, so resizing a text does not
    // shift it.
    EXPECT_NEAR(two.width(), 2 * one.width(), 1e-6);
    EXPECT_NEAR(two.height(), 2 * one.height(), 1e-6);
    EXPECT_NEAR(two.center().x(), one.center().x(), 1e-6);
    EXPECT_FALSE(one.isEmpty());

    // The text shows, and a filled background colours its box.
    const QImage plain = drawn(white(), {}, { hi });
    EXPECT_NE(plain, white());
    // Without a background the corner of the bounds stays white, which makes the same box a fair
    // test for the fill.
    EXPECT_TRUE(blank(plain, int(one.left()) + 2, int(one.top()) + 2));
    TextLayer boxed = hi;
    boxed.background = TextBackground::filled;
    const QImage filled = drawn(white(), {}, { boxed });
    // The filled box takes the text's own colour. The sample is near the left edge, away from the
    // letters.
    EXPECT_EQ(filled.pixelColor(int(one.left()) + 3, int(one.center().y())), QColor(20, 60, 220));
    TextLayer seeThrough = boxed;
    seeThrough.background = TextBackground::translucent;
    const QColor tint = drawn(white(), {}, { seeThrough }).pixelColor(int(one.left()) + 3, int(one.center().y()));
    // White shines through and lifts red above its 20, while blue still leads and keeps the tint
    // recognisable.
    EXPECT_GT(tint.red(), 20);
    EXPECT_GT(tint.blue(), tint.red());

    // Moved by 50,20: the bounds follow; in a document, one step each.
    EditDocument doc(white());
    const int index = doc.addText(hi);
    ASSERT_EQ(index, 0);
    // A copy of the layer is changed and handed back through setText, so the move is recorded as a
    // step of its own.
    TextLayer moved = doc.state().texts[0];
    moved.center += QPointF(50, 20);
    doc.setText(index, moved);
    EXPECT_EQ(doc.state().texts[0].bounds(space), one.translated(50, 20));
    const QImage before = doc.render(0);
    // The letters must be gone from their old place, which shows that the move did not leave a
    // second copy behind.
    EXPECT_TRUE(blank(before, int(one.center().x()), int(one.center().y())));
    doc.removeText(index);
    EXPECT_TRUE(doc.state().texts.isEmpty());
    // Comparing the whole image shows that removing the text leaves no trace of it in the render.
    EXPECT_EQ(doc.render(0), white());
    // An empty text is no layer.
    TextLayer empty = hi;
    empty.text = QStringLiteral("  ");
    // Text of blanks alone counts as empty. The result is −1 instead of an index, and the list of
    // texts stays as it was.
    EXPECT_EQ(doc.addText(empty), -1);
    EXPECT_TRUE(doc.state().texts.isEmpty());
}

TEST(TextLayers, ATurnedLayerIsHitInsideItsTurnedBox)
{
    const QSizeF space(400, 300);
    TextLayer wide;
    wide.text = QStringLiteral("A long line");
    wide.center = { 200, 150 };
    const QRectF box = wide.box(space);
    // The box has to be much wider than tall, or a point near its end could still lie inside after
    // a quarter turn.
    ASSERT_GT(box.width(), box.height() * 2);
    // A point 4 pixels inside the right end. With a box of 100 × 30 it is (246, 150). Turned by 90
    // degrees, the box spans x from 185 to 215 and misses it, while (200, 196) is now inside.
    const QPointF alongEnd(200 + box.width() / 2 - 4, 150);
    EXPECT_TRUE(wide.contains(alongEnd, space));
    wide.rotation = 90;
    EXPECT_FALSE(wide.contains(alongEnd, space));
    EXPECT_TRUE(wide.contains(QPointF(200, 150 + box.width() / 2 - 4), space));
}

} // namespace
