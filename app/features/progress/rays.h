#pragma once
// The hero card: nine rays, one per life sphere, whose lengths are the sphere levels, with the overall
// level in the hub. Every distance is computed by `RaysGeometry` from the width alone, so the painter
// and the tests read the same numbers.
#include "features/progress/seen.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>

#include <functional>
#include <optional>

class QPainter;
class QVariantAnimation;
class StyledText;

using SphereMap = QHash<QString, QJsonObject>;

// The value of the page animation; 1 when there is none.
double animationValue(const QVariantAnimation* animation);

// One ray at one moment of the animation.
struct RayShape {
    QString id;
    double angle = 0;
    qint64 level = 1;
    double frac = 0;
    Hue hue = Hue::grey;
    // Length fractions of the span: where the ray started and where it ends.
    double start = 0;
    double target = 0;
    // Distance of the tip from the centre.
    qreal distance = 0;
    QPointF hub;
    QPointF tip;
    // Where the stub toward the next level ends; none before the rays settle or without progress.
    std::optional<QPointF> stubEnd;
    qreal glowRadius = 10;
};

class RaysGeometry {
public:
    // The square's side.
    explicit RaysGeometry(qreal width);

    qreal width() const { return m_width; }
    QPointF centre() const { return { m_width / 2, m_width / 2 }; }
    // The hub's radius and the span the levels share beyond it.
    qreal hubRadius() const { return 0.12 * m_width; }
    qreal span() const { return m_width / 2 - 40 - hubRadius(); }
    // The length fraction of a level: 0.34 at level 1, each level adding 80 % of the previous step.
    static double fraction(qint64 level);
    qreal radiusOf(qint64 level) const { return fraction(level) * span() + hubRadius(); }
    // Around the centre, at the radii of levels 3, 6 and 11.
    QList<qreal> guideRadii() const;
    // Ray `index` of the fixed sphere order; `t` is the eased animation value and `v` the raw one.
    RayShape ray(int index, const SphereMap& spheres, const LevelMap& seen, double t, double v) const;
    // The top-left corner of a label of `size` beyond a tip at `distance` along `angle`.
    QPointF labelCorner(qreal distance, double angle, const QSizeF& size) const;
    // The sphere index a tap at `point` of a square of side `side` belongs to; none inside the hub.
    static std::optional<int> hit(const QPointF& point, qreal side);

private:
    qreal m_width;
};

class RaysPainter {
public:
    RaysPainter(const AppTokens* tokens, SphereMap spheres, LevelMap seen, double v);

    // The eased value the rays grow by, and the raw one the glows pulse with.
    double t() const { return m_t; }
    double v() const { return m_v; }
    void paint(QPainter& painter, const QSizeF& size) const;
    // The seen map is left out: it changes only with a new load, which moves the animation anyway.
    bool shouldRepaint(const RaysPainter& old) const;
    // The two-line label's text layout size for a sphere id and level.
    QSizeF labelSize(const QString& id, qint64 level) const;

private:
    const AppTokens* m_tokens;
    SphereMap m_spheres;
    LevelMap m_seen;
    double m_t;
    double m_v;
};

// The square the rays are painted in; a tap on a ray, or Enter on the ray chosen with the arrow keys,
// reports its sphere.
class RaysView : public QWidget {
    Q_OBJECT
public:
    RaysView(SphereMap spheres, LevelMap seen, qint64 heroLevel, QVariantAnimation* animation,
        std::function<void(const QString&)> onSphere, QWidget* parent = nullptr);

    // The square's side and where it stands in the widget.
    qreal side() const;
    QRectF square() const;
    RaysPainter painter() const;
    // The ray chosen from the keyboard; -1 when none.
    int keyIndex() const { return m_keyIndex; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return { 360, 360 }; }
    QSize minimumSizeHint() const override { return { 120, 120 }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void frame();

    SphereMap m_spheres;
    LevelMap m_seen;
    qint64 m_heroLevel;
    QPointer<QVariantAnimation> m_animation;
    std::function<void(const QString&)> m_onSphere;
    std::optional<RaysPainter> m_last;
    int m_keyIndex = -1;
};

class HeroCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        QJsonObject hero;
        SphereMap spheres;
        LevelMap seen;
        QVariantAnimation* animation = nullptr;
        std::function<void(const QString&)> onSphere;
    };
    explicit HeroCard(Args args, QWidget* parent = nullptr);
    RaysView* rays() const { return m_rays; }
    qint64 heroLevel() const { return m_level; }

private:
    RaysView* m_rays;
    qint64 m_level;
};
