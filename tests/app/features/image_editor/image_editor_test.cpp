// The editor page: what editImage gives for Done, for leaving, for a missing file and for a view that
// went away; the close warning; the crop, paint and text tools' controls; the JPEG that comes out.
// Set DORVO_SHOT_DIR to keep pictures of the paint and text tools in both themes.
#include "features/image_editor/image_editor.h"

#include "features/image_editor/edit_canvas.h"
#include "theme.h"
#include "ui/tokens.h"

#include "app/features/image_editor/jpeg_probe.h"
#include "base/attachment.h"
#include "l10n/l10n.h"
#include "support/await.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <gtest/gtest.h>

#include <cmath>

using testsupport::await;
using testsupport::waitUntil;

namespace {

// Gives each test its own visible window and temporary folder. A test starts editImage, keeps the
// result, drives the page through the helpers here and awaits the result last. The helpers find
// widgets by object name, inside the page that is visible at that moment.
class EditorTest : public ::testing::Test {
protected:
    // The window must be shown before a test calls editImage: with a hidden one the call ends with
    // nothing and no page appears.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
    }

    // The file format follows the extension of the name. With PNG the flat colour survives
    // exactly, which a later check on the output relies on. A second call with the same name
    // overwrites the first file.
    QString photo(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const QString path = dir.path() + '/' + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Waits for a visible page, because it does not have to be there right after editImage is
    // called. Returns null if none turns up in time, so callers assert on it before use.
    ImageEditorPage* page() const
    {
        ImageEditorPage* found = nullptr;
        waitUntil([&] {
            // Cleared on each poll, so a page seen earlier and since hidden is not returned.
            found = nullptr;
            // Goes through all pages, since one that was closed may still be a child of the window
            // while the next is already open. Hidden ones are skipped.
            for (ImageEditorPage* p : window->findChildren<ImageEditorPage*>())
                if (p->isVisible())
                    found = p;
            return found != nullptr;
        });
        return found;
    }

    // Unlike page(), this looks once and does not wait, so it can also tell that no page is there.
    // To wait for a page to go, wrap it in waitUntil.
    bool shown() const
    {
        for (ImageEditorPage* p : window->findChildren<ImageEditorPage*>())
            if (p->isVisible())
                return true;
        return false;
    }

    // Waits for the page through page(), then searches only inside it. Null means either no page
    // or no button of that name.
    QPushButton* button(const char* name) const
    {
        ImageEditorPage* p = page();
        return p ? p->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }

    ConfirmDialog* warning() const
    {
        ConfirmDialog* found = nullptr;
        waitUntil([&] {
            // Finding the dialog is not enough: one that was already answered can still be a child
            // of the window, so it must also be unfinished.
            found = window->findChild<ConfirmDialog*>();
            return found && !found->isFinished();
        });
        return found;
    }

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first and the page is gone before the folder with its
    // photo is removed. A test may also reset it early.
    std::unique_ptr<QWidget> window;
};

TEST_F(EditorTest, DoneWithoutEditsGivesAJpegOfAtMostTwoThousand)
{
    // The first pair is halved to bring the longer side from 4000 to 2000. The second already fits
    // and must not be enlarged.
    for (const auto& [in, out] :
        QList<std::pair<QSize, QSize>> { { { 4000, 3000 }, { 2000, 1500 } }, { { 800, 600 }, { 800, 600 } } }) {
        SCOPED_TRACE(in.width());
        auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), in));
        QPushButton* done = button("editDone");
        ASSERT_TRUE(done);
        QTest::mouseClick(done, Qt::LeftButton);
        // The result is moved into await, so each edit can be awaited only once.
        const std::optional<QByteArray> bytes = await(std::move(edit));
        ASSERT_TRUE(bytes);
        const jpegprobe::Probe p = jpegprobe::probe(*bytes);
        EXPECT_EQ(QSize(p.width, p.height), out);
        ASSERT_EQ(p.components.size(), 3);
        // Sampling factors of 1 by 1 on all three components mean that colour is stored at full
        // resolution, as 4:4:4 requires.
        for (const jpegprobe::Component& c : p.components)
            EXPECT_EQ(std::pair(c.h, c.v), std::pair(1, 1));
        // A quantiser of 1 is the finest step baseline JPEG allows. ASSERT stops at the first
        // wrong entry rather than reporting the whole table.
        for (int q : p.quantisers)
            ASSERT_EQ(q, 1);
        // The old page has to go before the next round, or page() could pick it up instead of the
        // new one.
        EXPECT_TRUE(waitUntil([&] { return !shown(); }));
    }
}

TEST_F(EditorTest, LeavingGivesNothingAndAsksOnlyWhenSomethingWouldBeLost)
{
    const QString path = photo(QStringLiteral("in.png"), { 1200, 800 });

    // Untouched: Cancel closes at once.
    auto plain = editImage(window.get(), path);
    // Nothing was edited and no tool is open, so this ends the edit itself and no dialog has to be
    // answered.
    QTest::mouseClick(button("editCancel"), Qt::LeftButton);
    EXPECT_FALSE(await(std::move(plain)));

    // Changed: the warning; its Cancel keeps the editor and the edit, Close leaves with nothing.
    auto changed = editImage(window.get(), path);
    ImageEditorPage* editor = page();
    ASSERT_TRUE(editor);
    // Edits the document directly, which is enough to make changed() true without going through
    // the crop tool.
    editor->document().rotate();
    // Escape takes the same way out as the Cancel button, including the warning.
    QTest::keyClick(editor, Qt::Key_Escape);
    ConfirmDialog* ask = warning();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->titleText()->text(), t()->editCloseTitle());
    EXPECT_EQ(ask->messageText()->text(), t()->editCloseBody());
    EXPECT_EQ(ask->confirmButton()->text(), t()->editClose());
    EXPECT_EQ(ask->cancelButton()->text(), t()->actionCancel());
    // The dialog may be deleted once it is answered. QPointer turns null then, so the wait below
    // never reads a dead object and accepts either outcome.
    QPointer<ConfirmDialog> asked(ask);
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !asked || asked->isFinished(); }));
    // The same page must still be open, not a new one, with the rotation still in its document.
    EXPECT_EQ(page(), editor);
    EXPECT_TRUE(editor->document().changed());

    // The answer reaches the editor on the next turn of the event loop: press Cancel until it asks again.
    ConfirmDialog* again = nullptr;
    // Each poll looks for an open dialog first and presses Cancel only if there is none, so a
    // warning that has come up isn't clicked past. It goes through all dialogs because the
    // answered one may still be a child of the window.
    ASSERT_TRUE(waitUntil([&] {
        for (ConfirmDialog* d : window->findChildren<ConfirmDialog*>())
            if (!d->isFinished())
                again = d;
        if (!again)
            QTest::mouseClick(button("editCancel"), Qt::LeftButton);
        return again != nullptr;
    }));
    QTest::mouseClick(again->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(await(std::move(changed)));
    EXPECT_TRUE(waitUntil([&] { return !shown(); }));
}

TEST_F(EditorTest, AMissingFileFailsBeforeAnyPage)
{
    bool failed = false;
    QString text;
    // The failure arrives as an exception out of await. It is caught here so that its message can
    // be checked too: it must not be empty.
    try {
        (void)await(editImage(window.get(), dir.path() + QStringLiteral("/gone.png")));
    } catch (const AttachmentError& e) {
        failed = true;
        text = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(shown());
}

TEST_F(EditorTest, AViewNoLongerShownGetsNothing)
{
    // Hiding the window comes before editImage, so the view is already out of sight when the call
    // is made. The file itself is valid, so the empty result comes from the hidden view.
    window->hide();
    EXPECT_FALSE(await(editImage(window.get(), photo(QStringLiteral("in.png"), { 100, 100 }))));
    EXPECT_FALSE(shown());
}

TEST_F(EditorTest, TheCropToolsCancelRestoresAndItsDoneKeeps)
{
    auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), { 1200, 800 }));
    ImageEditorPage* editor = page();
    ASSERT_TRUE(editor);
    // The tools in their order.
    QStringList order;
    for (const char* name : { "toolCrop", "toolPaint", "toolText" }) {
        QPushButton* tool = button(name);
        ASSERT_TRUE(tool);
        order << tool->text();
    }
    EXPECT_EQ(order, (QStringList { t()->editCrop(), t()->editPaint(), t()->editText() }));
    // The buttons are looked up by name, which says nothing about their place, so their positions
    // are compared as well.
    EXPECT_LT(button("toolCrop")->x(), button("toolPaint")->x());
    EXPECT_LT(button("toolPaint")->x(), button("toolText")->x());

    QTest::mouseClick(button("toolCrop"), Qt::LeftButton);
    ASSERT_TRUE(editor->cropping());
    QTest::mouseClick(button("cropRotate"), Qt::LeftButton);
    // The rotation reaches the document at once, before the tool's Done: 1200×800 becomes
    // 800×1200.
    EXPECT_EQ(editor->document().render(0).size(), QSize(800, 1200));
    // While a tool is open, Cancel belongs to the tool. It restores the document from before the
    // tool was opened and leaves the page up.
    QTest::mouseClick(button("editCancel"), Qt::LeftButton);
    EXPECT_FALSE(editor->cropping());
    EXPECT_FALSE(editor->document().changed());

    QTest::mouseClick(button("toolCrop"), Qt::LeftButton);
    auto* ratio = editor->findChild<QComboBox*>(QStringLiteral("cropRatio"));
    ASSERT_TRUE(ratio);
    EXPECT_EQ(ratio->count(), 7);
    // Emits the signal by hand, since QComboBox sends activated only for a user's choice and not
    // when the index is set from code.
    ratio->activated(ratio->findText(QStringLiteral("1*1")));
    QTest::mouseClick(button("cropFlip"), Qt::LeftButton);
    // Undo takes back just the latest step, the flip, so the ratio chosen before it must still be
    // there.
    QTest::mouseClick(button("editUndo"), Qt::LeftButton);
    EXPECT_EQ(editor->document().state().ratio, QStringLiteral("1*1"));
    // The first Done closes the crop tool and keeps its changes; the second one, below, finishes
    // the edit.
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    EXPECT_FALSE(editor->cropping());
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    const std::optional<QByteArray> bytes = await(std::move(edit));
    ASSERT_TRUE(bytes);
    // The largest square in a 1200×800 photo has a side of 800, which is under the limit and so is
    // not scaled.
    EXPECT_EQ(QImage::fromData(*bytes).size(), QSize(800, 800));
}

TEST_F(EditorTest, ClosingTheWindowWhileRenderingIsHarmless)
{
    auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), { 3000, 2000 }));
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    // Destroys the page together with the window right after Done was pressed. The edit must still
    // end, with no bytes, rather than wait forever or touch the deleted page. From here on the
    // fixture's helpers can't be used, as window is null.
    window.reset();
    EXPECT_FALSE(await(std::move(edit)));
}

// Drags on the canvas from `from` to `to` in a few steps, as a hand would.
void drag(QWidget* canvas, QPoint from, QPoint to)
{
    // Mouse moves count as a drag only between press and release. The steps are quarters of the
    // way: for a distance of 200,40 each is 50,10, and the fourth lands exactly on the end point.
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(canvas, from + (to - from) * i / 4);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
}

TEST_F(EditorTest, ThePaintToolDrawsInPhotoPixelsAndItsCancelTakesItBack)
{
    auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), { 2400, 1600 }));
    ImageEditorPage* editor = page();
    ASSERT_TRUE(editor);
    EditCanvas* canvas = editor->canvas();
    QTest::mouseClick(button("toolPaint"), Qt::LeftButton);
    ASSERT_EQ(editor->tool(), ImageEditorPage::Tool::paint);
    EXPECT_EQ(canvas->brush.mode, PaintMode::freestyle);
    EXPECT_TRUE(button("paintMode-1")->isChecked());

    const QRectF shown = canvas->pictureRect();
    // Photo pixels per screen pixel. The checks below use it, so they hold for whatever size the
    // layout gives the canvas: a picture shown 800 wide would give 3.
    const qreal perPixel = 2400 / shown.width();
    drag(canvas, shown.center().toPoint() - QPoint(100, 0), shown.center().toPoint() + QPoint(100, 40));
    ASSERT_EQ(editor->document().state().paints.size(), 1);
    const PaintLayer stroke = editor->document().state().paints[0];
    EXPECT_EQ(stroke.mode, PaintMode::freestyle);
    EXPECT_GE(stroke.points.size(), 4);
    // The brush is 6 wide on the screen, but the layer stores it in photo pixels. At 3 photo
    // pixels per screen pixel that is 18.
    EXPECT_NEAR(stroke.width, 6 * perPixel, 0.01);
    // The drag starts 100 screen pixels left of the centre, which is x = 1200 in the photo. Two
    // screen pixels of slack cover the rounding to whole mouse positions.
    EXPECT_NEAR(stroke.points.first().x(), 1200 - 100 * perPixel, 2 * perPixel);
    QTest::mouseClick(button("editCancel"), Qt::LeftButton);
    EXPECT_EQ(editor->tool(), ImageEditorPage::Tool::none);
    EXPECT_TRUE(editor->document().state().paints.isEmpty());

    // A rectangle, in half opacity, kept with the tool's Done; undo takes it away.
    QTest::mouseClick(button("toolPaint"), Qt::LeftButton);
    // Button 7 is the rectangle, as the layer's mode confirms below. Mode, opacity and fill must
    // be set before the drag, since the layer takes them from the brush. The slider counts in
    // percent, so 50 is stored as 0.5.
    QTest::mouseClick(button("paintMode-7"), Qt::LeftButton);
    editor->findChild<QSlider*>(QStringLiteral("paintOpacity"))->setValue(50);
    QTest::mouseClick(button("paintFill"), Qt::LeftButton);
    drag(canvas, shown.center().toPoint(), shown.center().toPoint() + QPoint(80, 60));
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    ASSERT_EQ(editor->document().state().paints.size(), 1);
    const PaintLayer rect = editor->document().state().paints[0];
    EXPECT_EQ(rect.mode, PaintMode::rectangle);
    EXPECT_DOUBLE_EQ(rect.opacity, 0.5);
    EXPECT_TRUE(rect.fill);
    QTest::mouseClick(button("editUndo"), Qt::LeftButton);
    EXPECT_TRUE(editor->document().state().paints.isEmpty());
    // Redo brings the rectangle back. The polygon below then becomes the second layer, and the
    // pixel check at the end needs the rectangle in the output.
    QTest::mouseClick(button("editRedo"), Qt::LeftButton);
    EXPECT_EQ(editor->document().state().paints.size(), 1);

    // A polygon from the More menu: three clicks, then Enter closes it.
    QTest::mouseClick(button("toolPaint"), Qt::LeftButton);
    // Sets the mode on the page directly, so no popup menu has to be opened. The More button then
    // stands for the chosen mode: it shows its label and is checked in place of the freestyle
    // button.
    editor->setPaintMode(PaintMode::polygon);
    EXPECT_EQ(button("paintMore")->text(), QStringLiteral("Polygon ▾"));
    EXPECT_TRUE(button("paintMore")->isChecked());
    EXPECT_FALSE(button("paintMode-1")->isChecked());
    const QPoint c = shown.center().toPoint();
    for (const QPoint& at : { c, c + QPoint(100, 0), c + QPoint(50, 80) })
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    // Clicks only add corners, so the polygon is still open after the third. Enter ends it, and
    // the layer holds just the three clicked points, without a repeated first one.
    EXPECT_TRUE(canvas->drawingPolygon());
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(editor->document().state().paints.size(), 2);
    EXPECT_EQ(editor->document().state().paints[1].points.size(), 3);

    // Move and zoom: the wheel zooms, a drag pans, and nothing is drawn.
    QTest::mouseClick(button("paintMode-0"), Qt::LeftButton);
    // An angle delta of 240 is two notches of a common wheel, at 120 each. The position is the
    // centre of the picture, where the drag below starts too.
    QWheelEvent wheel(
        QPointF(c), canvas->mapToGlobal(QPointF(c)), {}, { 0, 240 }, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    EXPECT_GT(canvas->zoom(), 1.4);
    const QRectF zoomed = canvas->pictureRect();
    drag(canvas, c, c + QPoint(40, 0));
    // Panning follows the hand: 40 screen pixels of drag move the picture by 40, whatever the
    // zoom. The starting place is read after zooming, as the wheel changes it.
    EXPECT_NEAR(canvas->pictureRect().x(), zoomed.x() + 40, 1);
    EXPECT_EQ(editor->document().state().paints.size(), 2);
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    // Leaving the tool puts the zoom back to 1, so the view doesn't stay enlarged on the main bar.
    EXPECT_EQ(canvas->zoom(), 1);

    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    const std::optional<QByteArray> bytes = await(std::move(edit));
    ASSERT_TRUE(bytes);
    const QImage out = QImage::fromData(*bytes);
    // The longer side goes from 2400 to 2000, and 1600 × 2000 / 2400 = 1333.3 becomes 1333.
    EXPECT_EQ(out.size(), QSize(2000, 1333));
    // The filled half-opaque rectangle lies over the blue photo.
    const QPointF inside = QPointF(1200 + 40 * perPixel, 800 + 30 * perPixel) * (2000.0 / 2400);
    EXPECT_NE(out.pixelColor(inside.toPoint()), QColor(40, 120, 200));
}

TEST_F(EditorTest, TheTextToolAddsALayerThatMovesEditsAndGoes)
{
    auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), { 1200, 800 }));
    ImageEditorPage* editor = page();
    ASSERT_TRUE(editor);
    EditCanvas* canvas = editor->canvas();
    QTest::mouseClick(button("toolText"), Qt::LeftButton);
    ASSERT_EQ(editor->tool(), ImageEditorPage::Tool::text);
    QPlainTextEdit* input = editor->textInput();
    ASSERT_TRUE(input->isVisible());
    // Focus may arrive only after the event loop has run, so it is waited for. Typing into the
    // field comes afterwards.
    EXPECT_TRUE(waitUntil([input] { return input->hasFocus(); }));
    EXPECT_EQ(input->placeholderText(), QStringLiteral("Enter text"));
    // The page's own undo is hidden while text is being typed.
    EXPECT_FALSE(button("editUndo")->isVisible());
    QTest::keyClicks(input, QStringLiteral("Hi"));
    QTest::mouseClick(button("textBackground"), Qt::LeftButton);
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    ASSERT_EQ(editor->document().state().texts.size(), 1);
    TextLayer hi = editor->document().state().texts[0];
    EXPECT_EQ(hi.text, QStringLiteral("Hi"));
    EXPECT_EQ(hi.background, TextBackground::filled);
    // New text is placed in the middle of the photo: 600,400 for 1200×800.
    EXPECT_NEAR(hi.center.x(), 600, 1);
    EXPECT_NEAR(hi.center.y(), 400, 1);

    // Picked, it is dragged by 50,20 on the screen; in the photo that is 50,20 over the view's scale.
    const QTransform toScreen = canvas->photoToScreen();
    const QPoint on = toScreen.map(hi.center).toPoint();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, on);
    // A click selects the layer under it, given by its index in the texts, and that is what brings
    // up the Remove button.
    EXPECT_EQ(canvas->selected(), 0);
    EXPECT_TRUE(button("editRemove")->isVisible());
    drag(canvas, on, on + QPoint(50, 20));
    const qreal perPixel = 1200 / canvas->pictureRect().width();
    // hi is a copy, so it has to be read again to see the move. If the picture were shown 600
    // wide, the scale would be 2 and the new centre 700,440.
    hi = editor->document().state().texts[0];
    EXPECT_NEAR(hi.center.x(), 600 + 50 * perPixel, 0.5);
    EXPECT_NEAR(hi.center.y(), 400 + 20 * perPixel, 0.5);

    // A double click edits it; what is typed replaces it as one step.
    const QPoint moved = canvas->photoToScreen().map(hi.center).toPoint();
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, moved);
    ASSERT_EQ(editor->tool(), ImageEditorPage::Tool::text);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("Hi"));
    // The keys are typed after the existing text, so the cursor must stand at its end when the
    // tool opens on a layer.
    QTest::keyClicks(input, QStringLiteral(" there"));
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    ASSERT_EQ(editor->document().state().texts.size(), 1);
    EXPECT_EQ(editor->document().state().texts[0].text, QStringLiteral("Hi there"));
    // The centre is compared exactly: editing the words replaces the layer in its place and must
    // not shift it.
    EXPECT_EQ(editor->document().state().texts[0].center, hi.center);

    // The text tool's back leaves the layer as it was.
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, moved);
    // Selecting everything makes the typed word replace the text, so a leak past Cancel would show
    // up as a different string.
    input->selectAll();
    QTest::keyClicks(input, QStringLiteral("gone"));
    QTest::mouseClick(button("editCancel"), Qt::LeftButton);
    EXPECT_EQ(editor->document().state().texts[0].text, QStringLiteral("Hi there"));

    // Remove on the main bar.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, moved);
    ASSERT_EQ(canvas->selected(), 0);
    QTest::mouseClick(button("editRemove"), Qt::LeftButton);
    EXPECT_TRUE(editor->document().state().texts.isEmpty());
    // With the layer gone nothing is selected any more, so the button has to disappear with it.
    EXPECT_FALSE(button("editRemove")->isVisible());
    QTest::mouseClick(button("editUndo"), Qt::LeftButton);
    EXPECT_EQ(editor->document().state().texts.size(), 1);

    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    EXPECT_TRUE(await(std::move(edit)));
}

TEST_F(EditorTest, ToolLabelsFollowTheLanguageAndTheFixedOnesStayEnglish)
{
    // The language is shared by the whole program, so it is remembered here and put back after the
    // loop for the tests that follow.
    const QString before = textLanguage();
    struct Case {
        const char* language;
        const char* paint;
        const char* width;
        const char* eraser;
    };
    for (const Case& c : { Case { "de", "Zeichnen", "Stärke", "Radierer" },
             Case { "ru", "Рисовать", "Толщина", "Ластик" }, Case { "en", "Draw", "Width", "Eraser" } }) {
        SCOPED_TRACE(c.language);
        // Set before the editor opens, so the page is built with its labels in this language.
        // Language codes are plain ASCII, while the labels hold other letters and are read as
        // UTF-8.
        setTextLanguage(QString::fromLatin1(c.language));
        auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), { 300, 200 }));
        ImageEditorPage* editor = page();
        ASSERT_TRUE(editor);
        EXPECT_EQ(button("toolPaint")->text(), QString::fromUtf8(c.paint));
        EXPECT_EQ(button("toolText")->text(), t()->editText());
        EXPECT_EQ(button("editRemove")->text(), t()->editRemove());
        QTest::mouseClick(button("toolPaint"), Qt::LeftButton);
        EXPECT_EQ(button("paintMode-15")->text(), QString::fromUtf8(c.eraser));
        QStringList labels;
        // These labels are checked by their text, so all of them are gathered first and their
        // order does not matter.
        for (QLabel* label : editor->findChildren<QLabel*>())
            labels << label->text();
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.width)));
        EXPECT_TRUE(labels.contains(t()->editColor()));
        EXPECT_TRUE(labels.contains(QStringLiteral("Opacity")));
        EXPECT_EQ(button("paintMode-1")->text(), QStringLiteral("Freestyle"));
        EXPECT_EQ(button("paintMode-5")->text(), QStringLiteral("Arrow"));
        EXPECT_EQ(button("paintMore")->text(), QStringLiteral("More"));
        EXPECT_EQ(button("paintFill")->text(), QStringLiteral("Fill"));
        EXPECT_EQ(button("paintFill")->toolTip(), QStringLiteral("Toggle fill"));
        EXPECT_EQ(editor->findChild<QSlider*>(QStringLiteral("paintWidth"))->toolTip(), QStringLiteral("Stroke Width"));
        EXPECT_EQ(
            editor->findChild<QSlider*>(QStringLiteral("paintOpacity"))->toolTip(), QStringLiteral("Change opacity"));
        // The modes offered in the menu have no button to look at, so their names are asked from
        // paintModeLabel. They stay English in all three languages.
        for (const auto& [mode, label] :
            QList<std::pair<PaintMode, const char*>> { { PaintMode::freestyleArrowStart, "Freestyle arrow start" },
                { PaintMode::freestyleArrowEnd, "Freestyle arrow end" },
                { PaintMode::freestyleArrowStartEnd, "Freestyle arrow start-end" }, { PaintMode::line, "Line" },
                { PaintMode::rectangle, "Rectangle" }, { PaintMode::circle, "Circle" },
                { PaintMode::dashLine, "Dash line" }, { PaintMode::dashDotLine, "Dash-dot line" },
                { PaintMode::hexagon, "Hexagon" }, { PaintMode::polygon, "Polygon" }, { PaintMode::blur, "Blur" },
                { PaintMode::pixelate, "Pixelate" } })
            EXPECT_EQ(paintModeLabel(mode), QString::fromLatin1(label));
        QTest::mouseClick(button("editCancel"), Qt::LeftButton);
        QTest::mouseClick(button("toolText"), Qt::LeftButton);
        EXPECT_EQ(button("textAlign")->toolTip(), QStringLiteral("Align text"));
        EXPECT_EQ(button("textBackground")->toolTip(), QStringLiteral("Background mode"));
        // The list still holds the paint tool's labels and must be emptied, or an old entry could
        // satisfy the check.
        labels.clear();
        for (QLabel* label : editor->findChildren<QLabel*>())
            labels << label->text();
        EXPECT_TRUE(labels.contains(QStringLiteral("Font scale")));
        // The first Cancel closes the text tool and the second the page. Nothing was drawn or
        // typed, so no warning comes between them and the edit ends empty.
        QTest::mouseClick(button("editCancel"), Qt::LeftButton);
        QTest::mouseClick(button("editCancel"), Qt::LeftButton);
        EXPECT_FALSE(await(std::move(edit)));
    }
    setTextLanguage(before);
}

// A believable photo: sky, sun, hills and a lake.
QImage landscape(QSize size)
{
    // Sizes and places are fractions of the picture, so it looks the same at any size. The order
    // matters: each shape covers what was painted before it, and the lake comes last to hide the
    // foot of the hills from 82 % of the height down.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x6A, 0x9F, 0xD8));
    sky.setColorAt(0.6, QColor(0xF4, 0xC9, 0x8F));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(size.width() * 0.7, size.height() * 0.35, size.height() * 0.12);
    sun.setColorAt(0, QColor(0xFF, 0xF3, 0xC4));
    // The outer stop is fully transparent and a gradient continues its last colour beyond the
    // radius. Filling the whole picture therefore adds only the sun's disc and leaves the sky
    // around it alone.
    sun.setColorAt(1, QColor(0xFF, 0xD0, 0x80, 0));
    p.fillRect(image.rect(), sun);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3E, 0x6B, 0x4A));
    // The ellipse is wider than the space beside its centre, so the image edge cuts it off and it
    // reads as a hill.
    p.drawEllipse(QPointF(size.width() * 0.25, size.height() * 0.9), size.width() * 0.5, size.height() * 0.35);
    p.setBrush(QColor(0x2F, 0x55, 0x3B));
    p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.95), size.width() * 0.45, size.height() * 0.3);
    p.setBrush(QColor(0x4A, 0x7F, 0xB0));
    p.drawRect(QRectF(0, size.height() * 0.82, size.width(), size.height() * 0.18));
    p.end();
    return image;
}

void shoot(QWidget& window, const QString& name)
{
    // Pending layout requests are delivered before the grab, so the picture shows widgets in their
    // final places.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    // The window is grabbed even when no pictures are wanted, so the drawing code runs in each
    // test run. A file is written only if the variable names a folder.
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    if (const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR"); !dir.isEmpty())
        shot.save(dir + '/' + name + ".png");
}

TEST_F(EditorTest, PaintAndTextToolsAsAUserSeesThem)
{
    setTextLanguage(QStringLiteral("en"));
    window->resize(1440, 900);
    const QString path = dir.path() + QStringLiteral("/lake.jpg");
    ASSERT_TRUE(landscape({ 3000, 2000 }).save(path));
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        // The theme is applied before the page is opened, so the page starts out in it. The loop
        // goes over pointers, which lets the line below tell the themes apart by address.
        applyTheme(buildTheme(*set));
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        auto edit = editImage(window.get(), path);
        ImageEditorPage* editor = page();
        ASSERT_TRUE(editor);
        EditCanvas* canvas = editor->canvas();
        QTest::mouseClick(button("toolPaint"), Qt::LeftButton);
        // Taken with the paint tool open, as its controls may leave the canvas a different room.
        // The lambda turns fractions of the picture into canvas points: in a picture 900×600,
        // 0.2,0.2 lies 180,120 from its corner.
        const QRectF r = canvas->pictureRect();
        const auto at
            = [&r](qreal fx, qreal fy) { return QPoint(int(r.x() + fx * r.width()), int(r.y() + fy * r.height())); };
        QTest::mouseClick(button("paintColour-e53935"), Qt::LeftButton);
        QTest::mouseClick(button("paintMode-5"), Qt::LeftButton);
        drag(canvas, at(0.2, 0.2), at(0.6, 0.33));
        QTest::mouseClick(button("paintMode-8"), Qt::LeftButton);
        QTest::mouseClick(button("paintColour-fdd835"), Qt::LeftButton);
        drag(canvas, at(0.62, 0.2), at(0.78, 0.5));
        editor->setPaintMode(PaintMode::pixelate);
        drag(canvas, at(0.08, 0.4), at(0.3, 0.7));
        editor->setPaintMode(PaintMode::dashLine);
        QTest::mouseClick(button("paintColour-ffffff"), Qt::LeftButton);
        drag(canvas, at(0.3, 0.9), at(0.9, 0.7));
        QTest::mouseClick(button("paintMode-1"), Qt::LeftButton);
        QTest::mouseClick(button("paintColour-43a047"), Qt::LeftButton);
        editor->findChild<QSlider*>(QStringLiteral("paintWidth"))->setValue(12);
        // Pressed and moved by hand because drag() only makes straight lines. The 31 moves go from
        // 0.35 to 0.65 of the width along a sine; its argument reaches 10, about one and a half
        // waves.
        QTest::mousePress(canvas, Qt::LeftButton, {}, at(0.35, 0.5));
        for (int i = 0; i <= 30; ++i)
            QTest::mouseMove(canvas, at(0.35 + i * 0.01, 0.5 + 0.08 * std::sin(i / 3.0)));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(0.65, 0.5));
        // One layer for each of the five drags above. They are in the document already, before the
        // tool's Done.
        ASSERT_EQ(editor->document().state().paints.size(), 5);
        shoot(*window, QStringLiteral("image-editor-paint-") + theme);
        QTest::mouseClick(button("editDone"), Qt::LeftButton);

        QTest::mouseClick(button("toolText"), Qt::LeftButton);
        QTest::keyClicks(editor->textInput(), QStringLiteral("Lake day"));
        QTest::mouseClick(button("textBackground"), Qt::LeftButton);
        QTest::mouseClick(button("textColour-1e88e5"), Qt::LeftButton);
        shoot(*window, QStringLiteral("image-editor-text-") + theme);
        QTest::mouseClick(button("editDone"), Qt::LeftButton);
        ASSERT_EQ(editor->document().state().texts.size(), 1);
        // A click on the text's centre selects it, so the last picture shows the layer in its
        // selected state.
        QTest::mouseClick(canvas, Qt::LeftButton, {},
            canvas->photoToScreen().map(editor->document().state().texts[0].center).toPoint());
        shoot(*window, QStringLiteral("image-editor-layer-") + theme);

        // Leaves without pressing Cancel. The document holds layers by now, yet the edit ends with
        // nothing and no warning has to be answered.
        editor->closePage();
        EXPECT_FALSE(await(std::move(edit)));
    }
    // The theme is shared by the whole program too, so the light one is put back after the dark
    // round.
    applyTheme(buildTheme(AppTokens::light));
}

} // namespace
