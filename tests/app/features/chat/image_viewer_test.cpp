// The picture viewer: how far or fast a drag closes it, the background fading with the drag, zoom
// limits, panning while zoomed, the close button, and its fading in and out.
#include "features/chat/image_viewer.h"

#include "l10n/l10n.h"
#include "support/await.h"
#include "ui/tokens.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <gtest/gtest.h>

using testsupport::await;
using testsupport::waitUntil;

namespace {

// Each test opens the viewer over a 1000 by 700 window on a PNG that SetUp saves to a temporary
// folder. The task from openImageViewer() stays in opened while the page is up, and closed()
// awaits and clears it, so a test that opens the viewer several times has to finish one round
// before the next. Tests then work the page through its gesture methods, real Qt events or its
// animation.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gestures close at once; the fade has a test of its own.
        AppMotion::setReducedOverride(true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        // A 4:3 picture in a 1000 by 700 window is bound by height: 1600 by 1200 shrinks to about
        // 933 by 700, leaving some 33 px of bare background on either side. The pixel checks at x
        // = 2 rely on that band.
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        file = dir.path() + QStringLiteral("/photo.png");
        ASSERT_TRUE(image.save(file));
    }
    // The override is static, so it is dropped here to keep it from reaching later tests in the
    // same process.
    void TearDown() override { AppMotion::setReducedOverride(std::nullopt); }

    // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
    // Callers have to check for null themselves.
    _ImageViewer* open()
    {
        opened.emplace(openImageViewer(window.get(), file));
        _ImageViewer* viewer = shown();
        EXPECT_TRUE(viewer);
        if (viewer)
            EXPECT_TRUE(waitUntil([viewer] { return viewer->hasPicture(); }, 5000));
        return viewer;
    }

    // The viewer on screen; a closed one may linger hidden until it is deleted.
    _ImageViewer* shown() const
    {
        for (_ImageViewer* viewer : window->findChildren<_ImageViewer*>())
            if (viewer->isVisible())
                return viewer;
        return nullptr;
    }

    // False without a pending task; otherwise true once the wait is over and no viewer is visible
    // any more.
    bool closed()
    {
        if (!opened)
            return false;
        await(std::move(*opened), 2000);
        opened.reset();
        return !shown();
    }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<QWidget> window;
    // Declared last, so it is destroyed first, before the window and the folder with the picture.
    std::optional<QCoro::Task<void>> opened;
};

TEST_F(ViewerTest, ADragClosesWhenFarOrFastElseSpringsBack)
{
    struct Case {
        const char* what;
        qreal drag;
        qreal speed;
        bool closes;
    };
    // Distance counts only past 120 px, in either direction. The speed limit lies above 900 and at
    // or below 1000 px/s, and a fast fling closes even after 40 px.
    const QList<Case> cases {
        { "100 px, slow", 100, 50, false },
        { "120 px is not past the line", -120, 0, false },
        { "121 px", 121, 0, true },
        { "121 px upwards", -121, 0, true },
        { "40 px at 1000 px/s", 40, 1000, true },
        { "40 px flung upwards", -40, -1000, true },
        { "40 px at 900 px/s", 40, 900, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _ImageViewer* viewer = open();
        ASSERT_TRUE(viewer);
        QPointer<_ImageViewer> alive(viewer);
        // The drag comes in two halves to show that updates add up: 60.5 and 60.5 make 121.
        viewer->dragUpdate({ 0, c.drag / 2 });
        viewer->dragUpdate({ 0, c.drag / 2 });
        EXPECT_EQ(viewer->dragOffset(), c.drag);
        viewer->dragEnd({ 0, c.speed });
        if (c.closes) {
            EXPECT_TRUE(closed());
        } else {
            // Checked first, because the viewer would be a dangling pointer if the drag had closed
            // and deleted it.
            ASSERT_TRUE(alive);
            // With motion reduced the page is back at zero at once, so there is no animation to
            // wait for.
            EXPECT_EQ(viewer->dragOffset(), 0);
            EXPECT_TRUE(viewer->isVisible());
            viewer->closePage();
            EXPECT_TRUE(closed());
        }
    }
}

TEST_F(ViewerTest, TheBackgroundFadesWithTheDrag)
{
    // The values fit 1 - |drag| / 400 with a floor of 0.3: 200 gives 0.5, 280 lands on 0.3
    // exactly, and 400 would give 0 but stays at 0.3.
    for (const auto& [drag, opacity] :
        QList<std::pair<qreal, qreal>> { { 0, 1.0 }, { 200, 0.5 }, { -200, 0.5 }, { 280, 0.3 }, { 400, 0.3 } }) {
        SCOPED_TRACE(drag);
        EXPECT_DOUBLE_EQ(_ImageViewer::backgroundOpacity(drag), opacity);
    }
    // And the page draws it: at 200 px the window's white shows half through.
    QPalette white = window->palette();
    white.setColor(QPalette::Window, Qt::white);
    window->setPalette(white);
    window->setAutoFillBackground(true);
    _ImageViewer* viewer = open();
    viewer->dragUpdate({ 0, 200 });
    const QImage shot = window->grab().toImage();
    // Sampled in the bottom left corner, beside the picture. Black at half opacity over white 255
    // comes to about 128.
    EXPECT_NEAR(shot.pixelColor(2, shot.height() - 2).lightness(), 128, 3);
    viewer->closePage();
    EXPECT_TRUE(closed());
}

TEST_F(ViewerTest, ZoomedDragsPanAndAtOneTheyCloseAgain)
{
    _ImageViewer* viewer = open();
    ASSERT_TRUE(viewer);
    const QPointF centre(500, 350);
    // At 1.5 the 700 px high picture becomes 1050 px, so around the centre its top sits at 350 -
    // 525 = -175.
    viewer->zoomBy(1.5, centre);
    EXPECT_TRUE(viewer->zoomed());
    const QRectF before = viewer->pictureRect();
    // Moving -175 down by 200 would put the top at 25, so this drag also runs into the edge limit.
    // At scale one, its length or the speed below would close the page.
    viewer->dragUpdate({ 0, 200 });
    viewer->dragEnd({ 0, 2000 });
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->dragOffset(), 0);
    EXPECT_NE(viewer->pictureRect().top(), before.top());
    // The picture never pans past its own edge.
    EXPECT_LE(viewer->pictureRect().top(), 0);

    viewer->zoomBy(1 / 1.5, centre);
    EXPECT_FALSE(viewer->zoomed());
    // Back at scale one, 150 px is past the 120 px line and closes the page without any speed.
    viewer->dragUpdate({ 0, 150 });
    viewer->dragEnd({});
    EXPECT_TRUE(closed());
}

TEST_F(ViewerTest, WheelStepsKeepTheZoomWithinOneToSix)
{
    _ImageViewer* viewer = open();
    ASSERT_TRUE(viewer);
    const QPoint at(500, 350);
    // Qt reports one wheel notch as 120. Thirty notches up and then thirty down push against both
    // limits, and the scale has to end exactly on each.
    for (const int notch : { 120, -120 }) {
        for (int i = 0; i < 30; ++i) {
            QWheelEvent wheel(
                at, window->mapToGlobal(at), {}, { 0, notch }, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewer, &wheel);
            EXPECT_GE(viewer->scale(), 1.0);
            EXPECT_LE(viewer->scale(), 6.0);
        }
        EXPECT_DOUBLE_EQ(viewer->scale(), notch > 0 ? 6.0 : 1.0);
    }
    // At scale one there is nothing left to pan, so zooming out must also have undone any shift
    // made on the way.
    EXPECT_EQ(viewer->pan(), QPointF());
    viewer->closePage();
    EXPECT_TRUE(closed());
}

TEST_F(ViewerTest, TheCloseButtonAndEscapeClose)
{
    _ImageViewer* viewer = open();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->closeButton()->toolTip(), t()->actionCancel());
    EXPECT_LT(viewer->closeButton()->x(), 40);
    EXPECT_LT(viewer->closeButton()->y(), 40);
    QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(closed());

    viewer = open();
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(closed());
}

TEST_F(ViewerTest, AMouseDragOfTheRealEventsCloses)
{
    _ImageViewer* viewer = open();
    ASSERT_TRUE(viewer);
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(500, 300));
    // Eight moves from 300 to 460 make 160 px, enough to close on distance alone, whatever speed
    // is measured from the events.
    for (int y = 320; y <= 460; y += 20)
        QTest::mouseMove(viewer, QPoint(500, y), 20);
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(500, 460), 200);
    EXPECT_TRUE(closed());
}

TEST_F(ViewerTest, ThePageOpensBeforeThePictureIsDecodedAndMayCloseMeanwhile)
{
    // The page is up at once with its close button; the picture follows from the background.
    opened.emplace(openImageViewer(window.get(), file));
    _ImageViewer* viewer = shown();
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->hasPicture());
    EXPECT_TRUE(viewer->closeButton()->isVisible());
    EXPECT_TRUE(waitUntil([viewer] { return viewer->hasPicture(); }, 5000));
    EXPECT_DOUBLE_EQ(viewer->pictureRect().height(), 700);
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(closed());

    // Closed, and its window gone, while the picture is still being decoded.
    opened.emplace(openImageViewer(window.get(), file));
    QPointer<_ImageViewer> early = shown();
    ASSERT_TRUE(early);
    // The viewer is a child of the window and is deleted with it. The task must still finish, and
    // the QPointer shows that nothing kept the page alive.
    window.reset();
    await(std::move(*opened), 2000);
    opened.reset();
    EXPECT_TRUE(waitUntil([&early] { return early.isNull(); }, 2000));
}

TEST_F(ViewerTest, FadesInAndOutOnScreenUnlessMotionIsReduced)
{
    // The window's white shows through while the page is half faded.
    QPalette white = window->palette();
    white.setColor(QPalette::Window, Qt::white);
    window->setPalette(white);
    window->setAutoFillBackground(true);
    struct Case {
        const char* what;
        bool reduced;
        bool onScreen;
        bool fades;
    };
    // The last case leaves motion on, so the hidden window alone is what rules out the fade.
    const QList<Case> cases {
        { "on screen", false, true, true },
        { "reduced motion", true, true, false },
        { "window not shown", false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppMotion::setReducedOverride(c.reduced);
        window->setVisible(c.onScreen);
        opened.emplace(openImageViewer(window.get(), file));
        QPointer<_ImageViewer> viewer;
        // shown() won't do here: in a hidden window no child is visible. Skipping closed viewers
        // avoids one left over from the case before.
        for (_ImageViewer* v : window->findChildren<_ImageViewer*>())
            if (!v->isClosed())
                viewer = v;
        ASSERT_TRUE(viewer);
        auto* fade = viewer->findChild<QVariantAnimation*>(QStringLiteral("imageViewerFade"));
        ASSERT_TRUE(fade);
        if (c.fades) {
            EXPECT_EQ(viewer->fade(), 0);
            EXPECT_EQ(fade->duration(), int(_ImageViewer::kFade.count()));
            // Moving the animation's clock by hand tests the middle of the fade without waiting
            // for it.
            fade->setCurrentTime(fade->duration() / 2);
            const int half = window->grab().toImage().pixelColor(2, window->height() - 2).lightness();
            // The bounds are wide, as the exact shade halfway depends on the easing; they only
            // rule out a page fully there or not there at all.
            EXPECT_GT(half, 40);
            EXPECT_LT(half, 215);
            fade->setCurrentTime(fade->duration());
        }
        EXPECT_EQ(viewer->fade(), 1);

        viewer->closePage();
        if (c.fades) {
            EXPECT_TRUE(viewer->isVisible()) << "still fading out";
            EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
            // Jumping to the end finishes the fade, which lets the page close and the task
            // complete.
            fade->setCurrentTime(fade->duration());
        }
        ASSERT_TRUE(opened);
        await(std::move(*opened), 2000);
        opened.reset();
        // isHidden() is used because in the unshown window isVisible() would be false even for a
        // page that was never closed.
        EXPECT_TRUE(!viewer || viewer->isHidden());
    }
}

TEST_F(ViewerTest, TheWindowGoingAwayEndsTheWait)
{
    open();
    // Nobody closes the page here; deleting the window under it has to be enough for the awaiting
    // caller to get its turn again.
    window.reset();
    ASSERT_TRUE(opened);
    await(std::move(*opened), 2000);
    opened.reset();
}

} // namespace
