// The edit of a photo: crop ratios, turns, mirroring, tilt, reset, undo and redo, and the output's
// size and encoding.
#include "features/image_editor/edit_document.h"
#include "features/image_editor/jpeg_output.h"

#include "app/features/image_editor/jpeg_probe.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Left half red, right half blue, a green band at the top: every turn and mirror shows.
QImage marked(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    // The right half takes whatever is left of the width, so an odd width leaves no unpainted
    // column.
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    // Painted last, so the band covers both halves and the top centre reads green.
    p.fillRect(0, 0, w, h / 10, Qt::green);
    // Ends the painting before the image is handed out, as a QImage should not be copied while a
    // painter is active on it.
    p.end();
    return image;
}

// The dominant colour at a fraction of the picture: 'r', 'g', 'b' or '?'.
char colourAt(const QImage& image, qreal fx, qreal fy)
{
    // Fractions are scaled to the last pixel index, so 1.0 is still inside the picture.
    const QColor c = image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
    // The wide limits accept pixels slightly mixed by scaling or smoothing, while an even blend of
    // two colours ends up as '?'.
    if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
        return 'r';
    if (c.green() > 200 && c.red() < 60 && c.blue() < 60)
        return 'g';
    if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
        return 'b';
    return '?';
}

TEST(EditDocument, CropToolStepsGiveTheExpectedPicture)
{
    struct Case {
        const char* what;
        std::function<void(EditDocument&)> steps;
        QSize size;
        // Colours a little below the middle at the left and right edge, and at the top centre.
        const char* colours;
    };
    // The crops are the largest of their ratio that fit in 1200 × 800: 16*9 keeps the width and
    // gets 1200 × 9 / 16 = 675, while 9*16 keeps the height and gets 800 × 9 / 16 = 450.
    const QList<Case> cases {
        { "untouched", [](EditDocument&) {}, { 1200, 800 }, "rbg" },
        { "1*1 keeps the middle square", [](EditDocument& d) { d.setRatio(QStringLiteral("1*1")); }, { 800, 800 },
            "rbg" },
        { "16*9 on a landscape photo", [](EditDocument& d) { d.setRatio(QStringLiteral("16*9")); }, { 1200, 675 },
            "rbg" },
        { "9*16 on a landscape photo", [](EditDocument& d) { d.setRatio(QStringLiteral("9*16")); }, { 450, 800 },
            "rbg" },
        // A quarter turn clockwise: the top band goes to the right, the left (red) half to the top.
        { "one turn", [](EditDocument& d) { d.rotate(); }, { 800, 1200 }, "bgr" },
        { "four turns",
            [](EditDocument& d) {
                for (int i = 0; i < 4; ++i)
                    d.rotate();
            },
            { 1200, 800 }, "rbg" },
        { "flip swaps the sides", [](EditDocument& d) { d.flip(); }, { 1200, 800 }, "brg" },
        { "turned square keeps its size",
            [](EditDocument& d) {
                // The order matters: the ratio is chosen first, so the turn has to carry an
                // existing crop along with the picture.
                d.setRatio(QStringLiteral("1*1"));
                d.rotate();
            },
            { 800, 800 }, "bgr" },
        { "reset after everything",
            [](EditDocument& d) {
                // Every kind of crop step is used once before the reset. Full size and the
                // original colours show that none of them is left over.
                d.setRatio(QStringLiteral("4*3"));
                d.rotate();
                d.flip();
                d.setTilt(10);
                d.reset();
            },
            { 1200, 800 }, "rbg" },
        { "Original after a turn follows the turned photo",
            [](EditDocument& d) {
                // The ratio is set after the turn, so "Original" must mean the turned 2:3 and not
                // the photo's own 3:2, which would cut the height.
                d.rotate();
                d.setRatio(QStringLiteral("Original"));
            },
            { 800, 1200 }, "bgr" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditDocument doc(marked(1200, 800));
        c.steps(doc);
        const QImage out = doc.render(0);
        EXPECT_EQ(out.size(), c.size);
        // Left, right and top, in the order of the expected letters. The side samples sit at 0.6
        // of the height, clear of the green band.
        const std::string got { colourAt(out, 0.02, 0.6), colourAt(out, 0.98, 0.6), colourAt(out, 0.5, 0.02) };
        EXPECT_EQ(got, c.colours);
    }
}

TEST(EditDocument, UndoAndRedoWalkTheSteps)
{
    EditDocument doc(marked(1200, 800));
    EXPECT_FALSE(doc.canUndo());
    doc.setRatio(QStringLiteral("1*1"));
    // Whole states are kept for comparison, so undo and redo have to restore everything in them
    // and not just the visible crop.
    const EditState first = doc.state();
    doc.rotate();
    const EditState second = doc.state();

    doc.undo();
    EXPECT_EQ(doc.state(), first);
    EXPECT_EQ(doc.render(0).size(), QSize(800, 800));
    // The green band tells the two states apart: at the top before the turn, on the right after
    // it. The size cannot, because a square stays 800 × 800.
    EXPECT_EQ(colourAt(doc.render(0), 0.5, 0.02), 'g');
    doc.redo();
    EXPECT_EQ(doc.state(), second);
    EXPECT_EQ(colourAt(doc.render(0), 0.98, 0.5), 'g');
    EXPECT_FALSE(doc.canRedo());

    // A new step after an undo drops what could be redone.
    doc.undo();
    doc.flip();
    EXPECT_FALSE(doc.canRedo());
    // The history now holds the ratio and the flip, the turn having been dropped. Two undos
    // therefore reach the untouched photo.
    doc.undo();
    doc.undo();
    EXPECT_FALSE(doc.changed());
    EXPECT_FALSE(doc.canUndo());
}

TEST(EditDocument, OneHistoryForCropPaintAndText)
{
    // The strokes differ only in their height, which is enough to tell which of them survived an
    // undo.
    const auto stroke = [](qreal y) {
        PaintLayer l;
        l.points = { { 10, y }, { 200, y } };
        return l;
    };
    EditDocument doc(marked(1200, 800));
    doc.addPaint(stroke(100));
    doc.addPaint(stroke(200));
    doc.addPaint(stroke(300));
    doc.undo();
    doc.undo();
    ASSERT_EQ(doc.state().paints.size(), 1);
    EXPECT_EQ(doc.state().paints[0], stroke(100));
    EXPECT_TRUE(doc.canRedo());
    // Two strokes were waiting to be redone. This one drops them and leaves the strokes at 100 and
    // 400.
    doc.addPaint(stroke(400));
    EXPECT_FALSE(doc.canRedo());
    EXPECT_EQ(doc.state().paints.size(), 2);

    // Turns, paint and text are steps of the same history.
    doc.rotate();
    TextLayer hi;
    hi.text = QStringLiteral("Hi");
    doc.addText(hi);
    // Takes back the text but not the turn before it, so the picture stays 800 × 1200. The next
    // undo takes back the turn and leaves both strokes.
    doc.undo();
    EXPECT_TRUE(doc.state().texts.isEmpty());
    EXPECT_EQ(doc.render(0).size(), QSize(800, 1200));
    doc.undo();
    EXPECT_EQ(doc.render(0).size(), QSize(1200, 800));
    EXPECT_EQ(doc.state().paints.size(), 2);
    // A layer with nothing in it is no step.
    doc.addPaint(PaintLayer {});
    // The turn and the text can still be redone here. Had the empty layer counted as a step, it
    // would have dropped them.
    EXPECT_TRUE(doc.canRedo());
}

TEST(EditDocument, PaintScalesWithThePhotoIntoTheJpeg)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::white);
    EditDocument doc(photo);
    PaintLayer stroke;
    stroke.mode = PaintMode::line;
    stroke.color = Qt::black;
    stroke.width = 8;
    // Points and width are in photo pixels. The output is half the size, so the line at x = 2000
    // should land at 1000 and its width of 8 become 4.
    stroke.points = { { 2000, 500 }, { 2000, 2500 } };
    doc.addPaint(stroke);
    // Without an argument render() applies the output limit of 2000, unlike render(0) in the tests
    // above.
    const QImage out = QImage::fromData(encodeJpeg444(doc.render(), 100), "JPG");
    ASSERT_EQ(out.size(), QSize(2000, 1500));
    // The middle of the dark columns of a row through the stroke.
    double sum = 0;
    int dark = 0;
    for (int x = 0; x < out.width(); ++x)
        if (qGray(out.pixel(x, 750)) < 128)
            sum += x, ++dark;
    ASSERT_GT(dark, 0);
    // The half turns pixel indexes into positions: dark columns 998 to 1001 average 999.5, and
    // their middle is at 1000.
    EXPECT_NEAR(sum / dark + 0.5, 1000, 1);
    // Allows one column more than the scaled width of 4, for smoothed edges.
    EXPECT_LE(dark, 5);
    EXPECT_GT(qGray(out.pixel(1010, 750)), 240);
}

TEST(EditDocument, ACropNeverLeavesThePhotoAndKeepsItsRatio)
{
    EditDocument doc(marked(1200, 800));
    // This crop sticks out on the left and at the bottom. It is moved rather than shrunk: x goes
    // from −300 to 0 and y from 700 to 800 − 500 = 300.
    doc.setCrop(QRectF(-300, 700, 500, 500));
    EXPECT_EQ(doc.cropRect(), QRectF(0, 300, 500, 500));

    doc.setRatio(QStringLiteral("4*3"));
    // Asks for 3:1 while 4*3 is set. The ratio has to win, and the exact size is left open as long
    // as it stays inside the photo.
    doc.setCrop(QRectF(100, 100, 900, 300));
    const QRectF crop = doc.cropRect();
    EXPECT_NEAR(crop.width() / crop.height(), 4.0 / 3.0, 1e-6);
    EXPECT_TRUE(QRectF(0, 0, 1200, 800).contains(crop));
}

TEST(EditDocument, TiltLeavesNoEmptyCorner)
{
    EditDocument doc(marked(1200, 800));
    // The tilts are set one after another on the same document, each replacing the last. Whatever
    // is asked for, the kept tilt may not exceed kMaxTilt in either direction.
    for (const qreal tilt : { 45.0, -20.0, 60.0 }) {
        SCOPED_TRACE(tilt);
        doc.setTilt(tilt);
        EXPECT_LE(std::abs(doc.state().tilt), EditDocument::kMaxTilt);
        const QImage out = doc.render(0);
        EXPECT_EQ(out.size(), QSize(1200, 800));
        // The marked photo has no white in it, so white near a corner would be background showing
        // through. The samples sit 2 pixels in from the edges.
        for (const QPointF& corner : { QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(1, 1) })
            EXPECT_NE(out.pixelColor(2 + int(corner.x() * 1195), 2 + int(corner.y() * 795)), QColor(Qt::white));
    }
}

TEST(EditDocument, OutputFitsTwoThousandWithoutUpscaling)
{
    struct Case {
        QSize photo;
        QSize out;
    };
    // The longer side decides: 1000 × 5000 is scaled by 2000 / 5000 = 0.4 to 400 × 2000. For 2001
    // × 10 the height comes to 9.995 and must round to 10. Photos within the limit keep their
    // size.
    for (const Case& c : QList<Case> { { { 4000, 3000 }, { 2000, 1500 } }, { { 800, 600 }, { 800, 600 } },
             { { 1000, 5000 }, { 400, 2000 } }, { { 2000, 2000 }, { 2000, 2000 } }, { { 2001, 10 }, { 2000, 10 } } }) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.photo.width()).arg(c.photo.height()).toStdString());
        const QImage out = EditDocument(marked(c.photo.width(), c.photo.height())).render();
        EXPECT_EQ(out.size(), c.out);
    }
}

TEST(JpegOutput, FullColourResolutionAtTopQuality)
{
    // A fully transparent picture stands beside the opaque one, because JPEG has no alpha channel
    // and the encoder has to choose a colour for it.
    QImage clear(640, 480, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    for (const QImage& image : { marked(640, 480), clear }) {
        const QByteArray bytes = encodeJpeg444(image, 100);
        ASSERT_FALSE(bytes.isEmpty());
        const jpegprobe::Probe p = jpegprobe::probe(bytes);
        EXPECT_TRUE(p.baseline);
        EXPECT_EQ(QSize(p.width, p.height), QSize(640, 480));
        ASSERT_EQ(p.components.size(), 3);
        // Sampling factors of 1 × 1 for all three components mean that colour is stored at the
        // same resolution as brightness.
        for (const jpegprobe::Component& c : p.components)
            EXPECT_EQ(std::pair(c.h, c.v), std::pair(1, 1)) << "component " << c.id;
        ASSERT_FALSE(p.quantisers.isEmpty());
        // A divisor of 1 is the finest step a quantiser table can hold, so no table coarsens the
        // picture beyond rounding.
        for (int q : p.quantisers)
            ASSERT_EQ(q, 1);
        // Transparent parts come out white, not black.
        const QImage back = QImage::fromData(bytes, "JPG");
        if (image.hasAlphaChannel())
            EXPECT_GT(back.pixelColor(10, 10).lightness(), 245);
    }
    // An image without pixels gives empty bytes, which is how a caller can tell that nothing was
    // encoded.
    EXPECT_TRUE(encodeJpeg444(QImage()).isEmpty());
}

} // namespace
