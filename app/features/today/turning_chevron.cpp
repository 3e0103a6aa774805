/*
 * Paints a chevron that turns between 0 degrees when closed and 180 when open. turnTo() runs the
 * animation, whose values set the angle that paintEvent() draws.
 */
#include "features/today/turning_chevron.h"

#include "ui/icons.h"
#include "ui/tokens.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <chrono>

namespace {
constexpr MaterialIcon kExpandMore { 0xe5cf };
constexpr std::chrono::milliseconds kTurn { 180 };
} // namespace

TurningChevron::TurningChevron(bool open, QWidget* parent)
    : QWidget(parent)
    , m_angle(open ? 180 : 0)
    , m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("overviewChevron"));
    setFixedSize(22, 22);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void TurningChevron::turnTo(bool open)
{
    const qreal target = open ? 180 : 0;
    m_anim->stop();
    const auto duration = AppMotion::duration(this, kTurn);
    if (duration.count() == 0 || m_angle == target) {
        m_angle = target;
        update();
        return;
    }
    // Starts from the angle now shown, so a reversal does not jump: turned back at 120, it runs
    // from 120 to 0 in the full duration.
    m_anim->setStartValue(m_angle);
    m_anim->setEndValue(target);
    m_anim->setDuration(int(duration.count()));
    m_anim->start();
}

void TurningChevron::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the centre, the point rotate() turns about; the icon's rectangle then
    // runs from -11 to 11.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    AppIcon(kExpandMore)
        .paint(painter, QRectF(-width() / 2.0, -height() / 2.0, width(), height()), 22, tokens(this).muted);
}
