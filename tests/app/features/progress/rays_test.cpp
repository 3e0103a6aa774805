// The hero card's rays: where every ray, stub, glow and label stands, what a tap opens and how it looks.
#include "features/progress/rays.h"

#include "l10n/l10n.h"
#include "theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Checks the ray geometry as plain numbers on a 360 px square, then the same rules through clicks,
// keys, painted pixels and a hand-moved animation. spheres and seenOf turn literals into the
// current levels and the levels already seen. RaysGeometry::ray combines both with the progress
// into a distance, tip, stub and glow. RaysPainter takes the same maps with a raw progress v and
// derives the eased t from it, so v = 0.5 gives t = 0.875. HeroCard holds the RaysView that shows
// the result.
SphereMap spheres(std::initializer_list<std::pair<const char*, QJsonObject>> items)
{
    SphereMap out;
    for (const auto& [id, entry] : items)
        out.insert(QString::fromLatin1(id), entry);
    return out;
}

// An id left out of the list is not set at all, which the ray tests use as "never seen".
LevelMap seenOf(std::initializer_list<std::pair<const char*, qint64>> items)
{
    LevelMap out;
    for (const auto& [id, level] : items)
        out.set(QString::fromLatin1(id), level);
    return out;
}

qreal distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Positions in the sphere order. They serve as the ray index here and must follow that order if it
// changes.
constexpr int kStudy = 0;
constexpr int kMoney = 3;

TEST(Rays, CardSquareAndGuides)
{
    HeroCard card({ .hero = { { "level", 7 } } });
    card.resize(500, 600);
    card.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.rays()->side(), 360) << "the square is at most 360 wide";
    EXPECT_EQ(card.heroLevel(), 7);

    const RaysGeometry geo(360);
    // The hub is 0.12 of the side: 0.12 * 360 = 43.2. The span is what remains of the half side
    // after 40 px and the hub: 180 - 40 - 43.2 = 96.8.
    EXPECT_NEAR(geo.hubRadius(), 43.2, 1e-9);
    EXPECT_NEAR(geo.span(), 96.8, 1e-9);
    // Level 1 sits at 0.34 of the span: 0.34 * 96.8 + 43.2 = 76.112.
    EXPECT_NEAR(geo.radiusOf(1), 76.11, 0.005);
    const QList<qreal> guides = geo.guideRadii();
    ASSERT_EQ(guides.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const int level = std::array { 3, 6, 11 }[i];
        // Each level adds 0.8 times the step before it. For level 3: (1 - 0.64) * 0.66 + 0.34 =
        // 0.5776, which puts the guide at about 99.11 px.
        const double f = (1 - std::pow(0.8, level - 1)) * 0.66 + 0.34;
        EXPECT_NEAR(guides[i], f * 96.8 + 43.2, 1e-9) << level;
    }
    // The power of 0.8 shrinks towards 0, so the fraction approaches 1 and the radius 96.8 + 43.2
    // = 140.
    EXPECT_LT(geo.radiusOf(1000), 360 / 2 - 40 + 1e-9) << "no level reaches beyond the span";
}

TEST(Rays, WhereARayStartsAndEnds)
{
    const RaysGeometry geo(360);
    const qreal a = geo.hubRadius();
    const SphereMap doc = spheres({ { "money", { { "level", 5 } } } });
    // A ray grows from the level last seen to the current one, or from the hub if that sphere was
    // not seen. A seen level above the current one is capped: 6 seen against 5 now starts and ends
    // at 5, so the ray does not shrink.
    const struct {
        const char* name;
        LevelMap seen;
        qreal from;
        qreal to;
    } cases[] = {
        { "nothing seen", {}, a, geo.radiusOf(5) },
        { "seen 3", seenOf({ { "money", 3 } }), geo.radiusOf(3), geo.radiusOf(5) },
        { "seen 6", seenOf({ { "money", 6 } }), geo.radiusOf(5), geo.radiusOf(5) },
        { "seen elsewhere only", seenOf({ { "hero", 9 } }), a, geo.radiusOf(5) },
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(geo.ray(kMoney, doc, c.seen, 0, 0).distance, c.from, 1e-9) << c.name;
        EXPECT_NEAR(geo.ray(kMoney, doc, c.seen, 1, 1).distance, c.to, 1e-9) << c.name;
        // Half the progress must give the plain mean of start and end. Easing is applied before
        // the value reaches ray, not inside it.
        const qreal half = geo.ray(kMoney, doc, c.seen, 0.5, 0.5).distance;
        EXPECT_NEAR(half, (c.from + c.to) / 2, 1e-9) << c.name;
    }
    // A missing sphere stands at level 1 without a stub.
    const RayShape missing = geo.ray(kStudy, doc, {}, 1, 1);
    EXPECT_EQ(missing.level, 1);
    EXPECT_NEAR(missing.distance, geo.radiusOf(1), 1e-9);
    EXPECT_FALSE(missing.stubEnd);
    // "study" points straight up, the rest clockwise 40° apart.
    EXPECT_NEAR(missing.tip.x(), 180, 1e-9);
    // Screen y grows downwards, so a smaller y is above the centre.
    EXPECT_LT(missing.tip.y(), 180);
    // Three steps of 40° from straight up give 120 - 90 = 30°, which points right and downwards.
    EXPECT_NEAR(geo.ray(kMoney, doc, {}, 1, 1).angle, 3 * 2 * M_PI / 9 - M_PI / 2, 1e-12);
}

TEST(Rays, StubAndGlow)
{
    const RaysGeometry geo(360);
    const qreal a = geo.hubRadius();
    const qreal r = geo.span();
    const auto doc = [](double frac) { return spheres({ { "money", { { "level", 4 }, { "frac", frac } } } }); };
    EXPECT_FALSE(geo.ray(kMoney, doc(0), {}, 1, 1).stubEnd) << "frac 0";
    const RayShape full = geo.ray(kMoney, doc(1), {}, 1, 1);
    ASSERT_TRUE(full.stubEnd);
    // On the guides' curve the step from level 4 to 5 is 0.66 * (0.512 - 0.4096), about 0.068, so
    // the 0.16 floor decides here. A full stub is then 0.16 * 96.8, about 15.5 px, after a 12 px
    // gap beyond the ray's tip.
    const double m = std::max(RaysGeometry::fraction(5) - RaysGeometry::fraction(4), 0.16);
    EXPECT_NEAR(distance(*full.stubEnd, geo.centre()), RaysGeometry::fraction(4) * r + a + 12 + m * r, 1e-9);
    // Beyond 1 is clamped.
    EXPECT_NEAR(distance(*geo.ray(kMoney, doc(3), {}, 1, 1).stubEnd, geo.centre()),
        distance(*full.stubEnd, geo.centre()), 1e-9);
    // A small step uses the 0.16 floor.
    const SphereMap high = spheres({ { "money", { { "level", 20 }, { "frac", 0.5 } } } });
    // Half of the floor step is 0.16 * 96.8 * 0.5, about 7.7 px beyond the gap.
    EXPECT_NEAR(distance(*geo.ray(kMoney, high, {}, 1, 1).stubEnd, geo.centre()),
        RaysGeometry::fraction(20) * r + a + 12 + 0.16 * r * 0.5, 1e-9);
    // The stub depends on the fourth argument and appears from 0.99 on. The fifth stays at 0.9 in
    // both calls and does not hold it back.
    EXPECT_FALSE(geo.ray(kMoney, doc(1), {}, 0.98, 0.9).stubEnd) << "before the rays settle";
    EXPECT_TRUE(geo.ray(kMoney, doc(1), {}, 0.99, 0.9).stubEnd);

    EXPECT_NEAR(geo.ray(kMoney, doc(0), {}, 0, 0).glowRadius, 10, 1e-9);
    // The glow swells from 10 to 16 in the middle of the movement and returns to 10 at the end.
    EXPECT_NEAR(geo.ray(kMoney, doc(0), {}, 0.5, 0.5).glowRadius, 16, 1e-9);
    EXPECT_NEAR(geo.ray(kMoney, doc(0), {}, 1, 1).glowRadius, 10, 1e-9);

    // The eased value the rays follow.
    EXPECT_DOUBLE_EQ(RaysPainter(&AppTokens::dark, {}, {}, 0.5).t(), 1 - 0.125);
}

TEST(Rays, LabelCorner)
{
    const RaysGeometry geo(360);
    // labelCorner returns the top left corner of the label, so the expectations subtract half of
    // this size on the centred axis.
    const QSizeF label(40, 30);
    // Straight right: the label's left edge 16 beyond the tip, centred vertically.
    const QPointF right = geo.labelCorner(100, 0, label);
    EXPECT_NEAR(right.x(), 180 + 100 + 16, 1e-9);
    EXPECT_NEAR(right.y(), 180 - 15, 1e-9);
    // Straight up: the label's bottom 16 above the tip.
    const QPointF up = geo.labelCorner(100, -M_PI / 2, label);
    EXPECT_NEAR(up.x(), 180 - 20, 1e-9);
    EXPECT_NEAR(up.y() + label.height(), 180 - 100 - 16, 1e-9);
}

TEST(Rays, HitTest)
{
    const qreal s = 360;
    // The angle is measured clockwise from straight up and rounded to the nearest 40° step.
    // Straight right is 90 / 40 = 2.25, ray 2; straight down is 4.5 and goes up to 5. Just left of
    // straight up rounds to 9, which must wrap to 0. Points within 43.2 px of the centre belong to
    // the hub and give no ray.
    const struct {
        QPointF at;
        std::optional<int> index;
    } cases[] = {
        { { 180, 180 }, std::nullopt },
        { { 180 + 0.12 * s - 0.1, 180 }, std::nullopt },
        { { 300, 180 }, 2 },
        { { 180, 300 }, 5 },
        { { 179, 20 }, 0 },
        { { 181, 20 }, 0 },
        { { 60, 181 }, 7 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RaysGeometry::hit(c.at, s), c.index) << c.at.x() << "," << c.at.y();

    QStringList opened;
    HeroCard card({ .hero = {}, .onSphere = [&](const QString& id) { opened.append(id); } });
    card.resize(392, 500);
    card.show();
    QCoreApplication::processEvents();
    RaysView* rays = card.rays();
    const QPointF corner = rays->square().topLeft();
    // The points are relative to the square, which need not start at the widget's corner, so its
    // top left is added. The first click lands on the hub and opens nothing: four clicks, three
    // ids.
    for (const QPointF p : { QPointF(180, 180), QPointF(300, 180), QPointF(180, 300), QPointF(179, 20) })
        QTest::mouseClick(rays, Qt::LeftButton, {}, (p + corner).toPoint());
    EXPECT_EQ(opened, (QStringList { "growth", "sleep", "study" }));
    // From the keyboard: an arrow chooses a ray, Enter opens it.
    opened.clear();
    rays->setFocus();
    QTest::keyClick(rays, Qt::Key_Right);
    QTest::keyClick(rays, Qt::Key_Right);
    QTest::keyClick(rays, Qt::Key_Return);
    // The arrows only move the choice. A single id after three keys shows that Return alone opens.
    EXPECT_EQ(opened, QStringList { "work" });
}

TEST(Rays, RepaintRuleAndPicture)
{
    const SphereMap doc = spheres({ { "study", { { "level", 4 } } }, { "money", { { "level", 2 } } } });
    const RaysPainter base(&AppTokens::light, doc, {}, 0.3);
    EXPECT_FALSE(RaysPainter(&AppTokens::light, doc, seenOf({ { "money", 1 } }), 0.3).shouldRepaint(base))
        << "the seen map is not compared";
    // Each of these painters differs from base in one argument: the progress, the theme, then the
    // spheres.
    EXPECT_TRUE(RaysPainter(&AppTokens::light, doc, {}, 0.31).shouldRepaint(base));
    EXPECT_TRUE(RaysPainter(&AppTokens::dark, doc, {}, 0.3).shouldRepaint(base));
    EXPECT_TRUE(RaysPainter(&AppTokens::light, {}, {}, 0.3).shouldRepaint(base));

    // The upright ray has no width for a gradient: it is painted in its full colour all along.
    QImage image(360, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(AppTokens::light.background);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        RaysPainter(&AppTokens::light, doc, {}, 1).paint(p, image.size());
    }
    const RaysGeometry geo(360);
    const RayShape study = geo.ray(kStudy, doc, {}, 1, 1);
    const QColor sky = AppTokens::light.hue(Cat::sphere(u"study").hue);
    // Halfway between hub and tip lies on the ray itself. Three units per channel are allowed for
    // blending.
    const QColor mid = image.pixelColor(QPointF((study.hub + study.tip) / 2).toPoint());
    EXPECT_NEAR(mid.red(), sky.red(), 3);
    EXPECT_NEAR(mid.green(), sky.green(), 3);
    EXPECT_NEAR(mid.blue(), sky.blue(), 3);
    // The hub is filled with the surface colour.
    EXPECT_EQ(image.pixelColor(180, 180 + 30), AppTokens::light.surface);
    // The picture is saved only if the variable names a folder, so an ordinary run writes no file.
    if (!qEnvironmentVariableIsEmpty("DORVO_SHOTS"))
        image.save(qEnvironmentVariable("DORVO_SHOTS") + QStringLiteral("/rays.png"));
}

TEST(Rays, FollowsTheAnimation)
{
    // Moved by hand and never started, so no waiting is needed. It is declared before the card
    // that keeps a pointer to it and therefore outlives it.
    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    animation.setDuration(1800);
    animation.setCurrentTime(0);
    HeroCard card({ .hero = { { "level", 3 } },
        .spheres = spheres({ { "money", { { "level", 5 } } } }),
        .animation = &animation });
    EXPECT_EQ(card.rays()->painter().v(), 0);
    animation.setCurrentTime(900);
    EXPECT_NEAR(card.rays()->painter().v(), 0.5, 1e-9);
    animation.setCurrentTime(1800);
    EXPECT_EQ(card.rays()->painter().t(), 1);
    EXPECT_EQ(animationValue(nullptr), 1) << "without an animation the rays stand at their targets";
}

} // namespace
