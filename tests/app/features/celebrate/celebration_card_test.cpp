/*
 * Checks the celebration's drawing maths and the dialog that shows it. The first two tests compute
 * dots and easing values from a time between 0 and 1 and need no widgets. The others put a real
 * CelebrationDialog on a window, with motion switched on, and look at its geometry, its ways of
 * closing and the card's fade. A dialog covers its window and holds the card, whose controller
 * runs the animation, and closed() gives a handle that reports the end.
 */
#include "features/celebrate/celebration_card.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/tokens.h"

#include "support/temp_dir.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

CelebrationCard::Args args(QStringList lines = { "Sleep: new level — 4" })
{
    return { .lines = std::move(lines), .color = QColor(0x33, 0x66, 0xcc), .emoji = {}, .icon = {}, .onThanks = {} };
}

// ---- The sparks ----

TEST(SparksTest, BurstStartsLateRepeatsExactlyAndStaysInBounds)
{
    const QColor card(0x33, 0x66, 0xcc);
    const QColor amber(0xf5, 0x9e, 0x0b);
    // The burst has nothing to draw up to and including 0.2, which is why the sweep further down
    // starts at 0.21.
    for (qreal t : { 0.0, 0.1, 0.2 })
        EXPECT_TRUE((Sparks { t, card, amber }.dots().isEmpty())) << t;

    // Two separate objects with the same time must agree exactly, so that repainting a frame does
    // not make the sparks jump.
    const QList<Sparks::Dot> once = Sparks { 0.5, card, amber }.dots();
    const QList<Sparks::Dot> twice = Sparks { 0.5, card, amber }.dots();
    ASSERT_FALSE(once.isEmpty());
    ASSERT_EQ(once.size(), twice.size());
    for (qsizetype i = 0; i < once.size(); ++i) {
        EXPECT_EQ(once[i].index, twice[i].index);
        EXPECT_EQ(once[i].centre, twice[i].centre);
        EXPECT_EQ(once[i].radius, twice[i].radius);
    }

    // The centre of the burst: distances are measured from here, and a dot must lie 40 to 100
    // away. The 1e-9 allows for rounding in hypot().
    const QPointF middle(90, 65);
    bool sawEven = false, sawOdd = false;
    for (qreal t = 0.21; t <= 1.0; t += 0.03) {
        for (const Sparks::Dot& dot : Sparks { t, card, amber }.dots()) {
            EXPECT_GE(dot.radius, 0.8) << t;
            EXPECT_LE(dot.radius, 3.4) << t;
            EXPECT_GT(dot.opacity, 0) << t;
            EXPECT_LE(dot.opacity, 0.85) << t;
            const QPointF away = dot.centre - middle;
            const qreal distance = std::hypot(away.x(), away.y());
            EXPECT_GE(distance, 40 - 1e-9) << t;
            EXPECT_LE(distance, 100 + 1e-9) << t;
            EXPECT_EQ(dot.color, dot.index % 2 == 0 ? card : amber) << dot.index;
            (dot.index % 2 == 0 ? sawEven : sawOdd) = true;
        }
    }
    // Also guards the sweep itself: had dots() returned nothing, the loop above would have checked
    // nothing and passed.
    EXPECT_TRUE(sawEven && sawOdd);
}

TEST(SparksTest, EasingsHoldTheirEndsAndTheBadgeOvershoots)
{
    EXPECT_EQ(easeOutBackIn(0, 0, 0.55), 0);
    // Times outside the interval are held at its ends: 0.7 lies past 0.55 and gives exactly 1.
    EXPECT_EQ(easeOutBackIn(0.7, 0, 0.55), 1);
    qreal peak = 0;
    for (qreal t = 0; t <= 0.55; t += 0.01)
        peak = std::max(peak, easeOutBackIn(t, 0, 0.55));
    // Going above 1 is the overshoot; a plain ease-out would stay at or below it.
    EXPECT_GT(peak, 1.0);
    EXPECT_EQ(easeOutIn(0.3, 0.35, 0.8), 0);
    EXPECT_EQ(easeOutIn(0.9, 0.35, 0.8), 1);
    // Linear progress here would be 0.15 / 0.45, about 0.33.
    EXPECT_GT(easeOutIn(0.5, 0.35, 0.8), (0.5 - 0.35) / 0.45); // eased out: ahead of linear
}

// ---- The card and its dialog ----

class CelebrationDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTextLanguage(QStringLiteral("en"));
        // Forces motion on, so the controller is running and the fade has yet to finish when a
        // test looks. TearDown drops the override because it outlives the fixture.
        AppMotion::setReducedOverride(false);
    }
    void TearDown() override { AppMotion::setReducedOverride(std::nullopt); }
};

TEST_F(CelebrationDialogTest, CardRunsItsControllerAndFitsTheWindow)
{
    const struct {
        // The wide window gives the full 320; the one 300 wide leaves 252, which is 48 less than
        // the window.
        QSize window;
        int width;
    } cases[] = { { { 1440, 900 }, 320 }, { { 300, 700 }, 252 } };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(c.window);
        window.show();
        auto* dialog = new CelebrationDialog(&window, args({ "one", "two", "three" }));
        EXPECT_EQ(dialog->geometry(), window.rect());
        EXPECT_EQ(dialog->card()->width(), c.width);
        EXPECT_EQ(dialog->card()->geometry().center().x(), window.rect().center().x());
        EXPECT_EQ(dialog->card()->controller()->duration(), 1700);
        EXPECT_EQ(dialog->card()->controller()->state(), QAbstractAnimation::Running);
        // No events have been processed since construction, so the fade cannot have finished yet.
        EXPECT_LT(dialog->fade(), 1);
        // The dialog must follow its window, or a strip of the page would be left uncovered after
        // a resize.
        window.resize(c.window + QSize(100, 100));
        EXPECT_EQ(dialog->geometry(), window.rect());
    }
}

TEST_F(CelebrationDialogTest, ALongLineScrollsAndThanksStaysInTheWindow)
{
    // 45 characters repeated 80 times, 3600 in all, far more than fits any of these windows
    // without scrolling.
    const QString longLine = QStringLiteral("Reading: a chapter called the long way round ").repeated(80);
    const struct {
        QSize window;
        QStringList lines;
    } cases[] = {
        { { 480, 600 }, { longLine } },
        { { 480, 600 }, { "one", longLine, "three" } },
        { { 300, 220 }, { longLine } }, // lower than the badge and the button together
        { { 1440, 900 }, { "one" } },
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(c.window);
        window.show();
        auto* dialog = new CelebrationDialog(&window, args(c.lines));
        // Lets pending layout work finish before anything is measured.
        QApplication::processEvents();
        const QRect card = dialog->card()->geometry();
        EXPECT_LE(card.height(), c.window.height()) << c.window.height();
        EXPECT_TRUE(window.rect().contains(card)) << c.window.height();
        QPushButton* thanks = dialog->card()->thanksButton();
        // The button is nested inside the card, so its position is mapped to the window before the
        // two are compared.
        const QRect button(thanks->mapTo(&window, QPoint(0, 0)), thanks->size());
        EXPECT_TRUE(thanks->isVisible()) << c.window.height();
        EXPECT_TRUE(window.rect().contains(button)) << c.window.height();
        EXPECT_GE(button.height(), 40) << c.window.height();
    }
}

TEST_F(CelebrationDialogTest, OnlyThanksEnterOrEscapeCloseIt)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto* dialog = new CelebrationDialog(&window, args());
    // Becomes null when the dialog is deleted, which lets the test see the deletion without
    // touching a dead object.
    QPointer<CelebrationDialog> alive(dialog);
    const auto closed = dialog->closed();
    EXPECT_EQ(dialog->accessibleName(), QStringLiteral("Thanks"));
    EXPECT_EQ(dialog->card()->thanksButton()->text(), QStringLiteral("Thanks"));

    // The card is centred and at most 320 wide in this window of 800, so (5, 5) hits the dialog
    // outside it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_FALSE(closed.fired());
    EXPECT_TRUE(dialog->isVisible());

    dialog->card()->thanksButton()->click();
    EXPECT_TRUE(closed.fired());
    // Deletion is deferred, so the pending event is delivered by hand before the pointer is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());

    auto* second = new CelebrationDialog(&window, args());
    const auto secondClosed = second->closed();
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_TRUE(secondClosed.fired());

    // Enter on the focused button answers it, as a dialog's default button.
    auto* third = new CelebrationDialog(&window, args());
    const auto thirdClosed = third->closed();
    QTest::keyClick(third->card()->thanksButton(), Qt::Key_Return);
    EXPECT_TRUE(thirdClosed.fired());
}

TEST_F(CelebrationDialogTest, TextFadesInAfterTheBadge)
{
    QWidget window;
    window.resize(800, 600);
    auto* dialog = new CelebrationDialog(&window, args());
    CelebrationCard* card = dialog->card();
    // Stops the animation, so that only the setProgress() calls below decide the opacity.
    card->controller()->stop();
    // The effect sits on the button's parent widget, so everything in that widget fades together.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(card->thanksButton()->parentWidget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    const struct {
        qreal t;
        qreal opacity;
    } cases[] = { { 0, 0 }, { 0.35, 0 }, { 0.8, 1 }, { 1, 1 } };
    for (const auto& c : cases) {
        card->setProgress(c.t);
        EXPECT_DOUBLE_EQ(fade->opacity(), c.opacity) << c.t;
    }
}

} // namespace
