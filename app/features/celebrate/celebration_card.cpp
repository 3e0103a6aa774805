/*
 * Runs and paints a celebration: one value going from 0 to 1 moves the sparks, the badge and the
 * fading text, while a dimmed layer over the window holds the card. The controller calls
 * setProgress, which stores the value, sets the text's opacity and repaints the stage; the stage
 * reads colour and progress back from the card as it paints. The dialog sizes the card through
 * fit, again whenever the window resizes or the card's layout changes. The button, Enter and
 * Escape all end in close, which wakes whoever waits, as the destructor does.
 */
#include "features/celebrate/celebration_card.h"

#include "l10n/l10n.h"
#include "ui/overlays_extra.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {

constexpr qreal kBadge = 86;
constexpr qreal kGlow = 24;
constexpr int kSparkCount = 16;

QEasingCurve cubic(QPointF a, QPointF b)
{
    // A Bézier spline starts at (0, 0), so the two inner points and the end at (1, 1) describe the
    // whole curve.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(a, b, QPointF(1, 1));
    return curve;
}

const QEasingCurve& easeOut()
{
    static const QEasingCurve curve = cubic({ 0.25, 0.1 }, { 0.25, 1.0 });
    return curve;
}

const QEasingCurve& easeOutBack()
{
    // The second point's 1.275 lies above 1, which makes the value pass 1 before it settles back.
    static const QEasingCurve curve = cubic({ 0.175, 0.885 }, { 0.32, 1.275 });
    return curve;
}

qreal interval(qreal t, qreal begin, qreal end, const QEasingCurve& curve)
{
    // For t = 0.575 between 0.35 and 0.8, x is 0.225 / 0.45 = 0.5. The two bounds must differ, or
    // this divides by zero.
    const qreal x = std::clamp((t - begin) / (end - begin), 0.0, 1.0);
    // The ends skip the curve, so callers get exactly 0 and 1 there and not a value solved to
    // nearly that.
    if (x == 0 || x == 1)
        return x;
    return curve.valueForProgress(x);
}

// A 32-bit xorshift: small, and the same numbers on every platform.
class Xorshift {
public:
    // The seed must not be 0: shifting and XORing 0 gives 0 again, and each number drawn would be
    // 0.
    explicit Xorshift(quint32 seed)
        : m_state(seed)
    {
    }
    qreal next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // The state is at most 2^32 - 1, so dividing by 2^32 keeps the result below 1.
        return m_state / 4294967296.0;
    }

private:
    quint32 m_state;
};

// Blends each channel in a straight line, `from` at 0 and `to` at 1. The result is opaque whatever
// the alpha of the two colours.
QColor mix(const QColor& from, const QColor& to, qreal amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
        float(from.greenF() + (to.greenF() - from.greenF()) * amount),
        float(from.blueF() + (to.blueF() - from.blueF()) * amount), 1.0F);
}

} // namespace

qreal easeOutBackIn(qreal t, qreal begin, qreal end)
{
    return interval(t, begin, end, easeOutBack());
}

qreal easeOutIn(qreal t, qreal begin, qreal end)
{
    return interval(t, begin, end, easeOut());
}

QList<Sparks::Dot> Sparks::dots() const
{
    QList<Dot> out;
    const QPointF c(kArea.width() / 2, kArea.height() / 2);
    Xorshift random(7);
    for (int i = 0; i < kSparkCount; ++i) {
        const qreal delay = random.next() * 0.25;
        // No spark starts before progress 0.2. With a delay of 0.1, progress 0.65 gives p = 0.35 /
        // 0.7 = 0.5.
        const qreal p = std::clamp((progress - 0.2 - delay) / 0.7, 0.0, 1.0);
        if (p == 0 || p == 1)
            continue;
        // The even steps are 2π / 16, about 0.39 radians, so a shift below 0.3 cannot carry a
        // spark past its neighbour's step.
        const qreal angle = i * 2 * std::numbers::pi / kSparkCount + random.next() * 0.3;
        // Flight begins 40 to 50 from the middle, around the rim of the badge (radius 43), and
        // goes 50 further out, fast at first. Meanwhile the radius shrinks from 3.4 towards 0.8
        // and the opacity falls from 0.85 towards 0.
        const qreal distance = easeOut().valueForProgress(p) * 50 + 40 + random.next() * 10;
        out.append({ i, c + QPointF(std::cos(angle), std::sin(angle)) * distance, (1 - p) * 2.6 + 0.8, (1 - p) * 0.85,
            i % 2 == 0 ? color : second });
    }
    return out;
}

void Sparks::paint(QPainter& painter) const
{
    // The stage draws the badge with the same painter next, so the opacity, pen and brush changed
    // here have to be put back.
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const Dot& dot : dots()) {
        painter.setOpacity(dot.opacity);
        painter.setBrush(dot.color);
        painter.drawEllipse(dot.centre, dot.radius, dot.radius);
    }
    painter.restore();
}

// The sparks with the badge over them.
class CelebrationStage : public QWidget {
public:
    explicit CelebrationStage(CelebrationCard* card)
        : QWidget(card)
        , m_card(card)
    {
        setFixedSize(Sparks::kArea.toSize());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const AppTokens& set = tokens(this);
        const QColor color = m_card->m_args.color;
        const qreal t = m_card->m_t;
        Sparks { t, color, set.amber }.paint(painter);

        // b rises above 1 on its way. Only the opacity is clamped; position and scale follow the
        // overshoot, so the badge swells a little past full size and above the centre, then
        // settles.
        const qreal b = easeOutBackIn(t, 0, 0.55);
        painter.setOpacity(std::clamp(b, 0.0, 1.0));
        // At b = 0 the badge sits 50 below the centre at 0.6 of its size; at b = 1 it is centred
        // at full size. Moving the origin before scaling lets it grow around its own middle.
        painter.translate(width() / 2.0, height() / 2.0 + (1 - b) * 50);
        painter.scale(0.6 + 0.4 * b, 0.6 + 0.4 * b);
        const qreal r = kBadge / 2;
        QRadialGradient glow(QPointF(0, 0), r + kGlow);
        // Stops are fractions of the glow's radius, 43 + 24 = 67. The strongest tint sits at 43 /
        // 67 * 0.9, about 0.58, just inside the rim, where the disc drawn next covers it; what
        // shows outside fades to nothing.
        glow.setColorAt(r / (r + kGlow) * 0.9, withOpacity(color, 0.35));
        glow.setColorAt(1, withOpacity(color, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(0, 0), r + kGlow, r + kGlow);
        painter.setBrush(set.raised);
        painter.setPen(QPen(withOpacity(color, 0.6), 2));
        painter.drawEllipse(QPointF(0, 0), r, r);
        const QRectF box(-r, -r, kBadge, kBadge);
        if (!m_card->m_args.emoji.isEmpty()) {
            QFont font = painter.font();
            font.setPixelSize(46);
            painter.setFont(font);
            painter.setPen(set.ink);
            painter.drawText(box, Qt::AlignCenter, m_card->m_args.emoji);
        } else {
            m_card->m_args.icon.paint(painter, box, 44, color);
        }
    }

private:
    CelebrationCard* m_card;
};

CelebrationCard::CelebrationCard(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_controller(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("celebrationCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(AppSpace::xl, AppSpace::lg, AppSpace::xl, AppSpace::xl);
    column->setSpacing(0);
    m_stage = new CelebrationStage(this);
    column->addWidget(m_stage, 0, Qt::AlignHCenter);

    m_text = new QWidget(this);
    auto* text = new QVBoxLayout(m_text);
    text->setContentsMargins(0, AppSpace::sm, 0, 0);
    text->setSpacing(AppSpace::md);
    // The title and the lines scroll when they are taller than the window allows; the button never does.
    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(AppSpace::sm);
    auto* title = new StyledText(t()->celebrateTitle(), textStyle(26, QFont::ExtraBold, 26 * 1.2), m_body);
    title->setObjectName(QStringLiteral("celebrateTitle"));
    title->setHeading(true);
    title->setAlignment(Qt::AlignHCenter);
    body->addWidget(title);
    for (const QString& line : m_args.lines) {
        auto* view = new StyledText(line, textStyle(15.5, QFont::Normal, 15.5 * 1.4), m_body);
        view->setObjectName(QStringLiteral("celebrateLine"));
        view->setAlignment(Qt::AlignHCenter);
        body->addWidget(view);
    }
    m_scroll = new QScrollArea(m_text);
    m_scroll->setObjectName(QStringLiteral("celebrateScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body follows the viewport's width, so long lines wrap; with the horizontal bar off there
    // would be no way to scroll to them sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    m_scroll->setWidget(m_body);
    text->addWidget(m_scroll);
    m_thanks = new QPushButton(t()->celebrateThanks(), m_text);
    m_thanks->setObjectName(QStringLiteral("celebrateThanks"));
    m_thanks->setMinimumHeight(40);
    connect(m_thanks, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, and a card made without the dialog may have no
        // handler.
        if (m_args.onThanks)
            m_args.onThanks();
    });
    text->addWidget(m_thanks);
    column->addWidget(m_text);
    // One effect on the common parent fades the title, the lines and the button together. The
    // widget takes ownership of it.
    m_textFade = new QGraphicsOpacityEffect(m_text);
    m_text->setGraphicsEffect(m_textFade);

    // Connected only now because setProgress uses both the stage and the fade, which must exist by
    // then.
    connect(
        m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toReal()); });
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    const auto duration = AppMotion::duration(this, std::chrono::milliseconds(kDurationMs));
    // A duration of 0 means no motion: the card goes straight to its last frame and the controller
    // is not started.
    if (duration.count() == 0) {
        setProgress(1);
    } else {
        setProgress(0);
        m_controller->setDuration(int(duration.count()));
        m_controller->start();
    }
}

// Measures the card with its text at full height, works out what everything else needs, then gives
// the text what remains of `most`. It can be called again at each new size, because it starts from
// the full text height every time.
void CelebrationCard::fit(int width, int most)
{
    setFixedWidth(width);
    const QMargins outer = layout()->contentsMargins();
    const int inner = std::max(0, width - outer.left() - outer.right());
    const int body = m_body->hasHeightForWidth() ? m_body->heightForWidth(inner) : m_body->sizeHint().height();
    // Opened to the full text height so that the natural height below includes all of it. The
    // inner layout is invalidated before the outer one, which would otherwise answer from cached
    // sizes.
    m_scroll->setFixedHeight(std::max(0, body));
    m_text->layout()->invalidate();
    layout()->invalidate();
    const int natural = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
    // Everything but the text, with and without the badge (the column has no spacing).
    const int badge = m_stage->height();
    // A hidden badge takes no room in the layout, so its height comes off only while it is shown.
    // That way rest is the same in both states and the badge can return when the window grows.
    const int rest = natural - std::max(0, body) - (m_stage->isHidden() ? 0 : badge);
    // Only the text gives way; in a window too low even for the badge and the button, the badge goes too.
    const bool withBadge = rest + badge <= most;
    if (m_stage->isHidden() == withBadge)
        m_stage->setVisible(withBadge);
    const int others = rest + (withBadge ? badge : 0);
    // With rest 100, badge 130 and body 200, a `most` of 400 leaves 170 for the text. A `most` of
    // 200 is below 230, so the badge goes and the text gets 100.
    const int text = std::clamp(most - others, 0, std::max(0, body));
    m_scroll->setFixedHeight(text);
    // When margins and button alone exceed `most`, the text gets 0 and the card keeps the height
    // they need.
    setFixedHeight(std::min(others + text, std::max(most, others)));
}

void CelebrationCard::setProgress(qreal t)
{
    m_t = t;
    // In a full run of 1700 ms the text appears between 595 and 1360 ms, starting while the badge
    // is still landing (until 935 ms).
    m_textFade->setOpacity(easeOutIn(t, 0.35, 0.8));
    m_stage->update();
}

void CelebrationCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTokens& set = tokens(this);
    // A pen of width 1 is centred on its path; half a pixel inwards keeps the whole border inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, mix(set.surface, m_args.color, 0.22));
    fill.setColorAt(1, set.surface);
    painter.setBrush(fill);
    painter.setPen(QPen(withOpacity(m_args.color, 0.35), 1));
    painter.drawRoundedRect(box, 18, 18);
}

CelebrationDialog::CelebrationDialog(QWidget* window, CelebrationCard::Args card)
    : QWidget(window)
    , m_fadeIn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("celebration"));
    setAccessibleName(t()->celebrateThanks());
    // Replaces any handler the caller put in the arguments. The card is a child of this dialog, so
    // the captured pointer holds while the button exists.
    card.onThanks = [this] { close(); };
    m_card = new CelebrationCard(std::move(card), this);
    window->installEventFilter(this);
    // Fonts and styles settle after the first placement; the card's height follows its content.
    m_card->installEventFilter(this);
    place();
    // It goes with the window's other overlays when the view under it does (a session that ended).
    addWindowLayer(this);
    show();
    raise();
    // Keys the button does not handle travel up through its parents to this dialog, where Enter
    // and Escape are answered.
    m_card->thanksButton()->setFocus(Qt::OtherFocusReason);
    connect(m_fadeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fade = v.toReal();
        update();
    });
    const auto duration = AppMotion::duration(this, 200ms);
    if (duration.count() == 0) {
        m_fade = 1;
    } else {
        m_fadeIn->setStartValue(0.0);
        m_fadeIn->setEndValue(1.0);
        m_fadeIn->setDuration(int(duration.count()));
        m_fadeIn->start();
    }
}

CelebrationDialog::~CelebrationDialog()
{
    finish();
}

void CelebrationDialog::close()
{
    hide();
    // Deleted later because the call can come from inside the button's click or this dialog's own
    // key handler, which are still running.
    deleteLater();
    finish();
}

void CelebrationDialog::finish()
{
    // Reached twice when close came first, once from there and once from the destructor, so
    // whatever is added here must bear a second run.
    m_closed.fire();
}

void CelebrationDialog::place()
{
    QWidget* window = parentWidget();
    setGeometry(window->rect());
    // A window 300 wide gives a card of 252. Below 48 the result is negative, hence the lower
    // bound of 0 in the call to fit.
    const int width = std::min(320, window->width() - 48);
    // Never taller than the window: its thanks button must stay where it can be pressed.
    m_card->fit(std::max(width, 0), std::max(0, window->height() - 2 * AppSpace::lg));
    const int height = m_card->height();
    m_card->move((window->width() - m_card->width()) / 2, std::max(0, (window->height() - height) / 2));
}

void CelebrationDialog::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), withOpacity(Qt::black, 0.55 * m_fade));
}

void CelebrationDialog::mousePressEvent(QMouseEvent* e)
{
    // The backdrop does not close it: the user answers with the button.
    e->accept();
}

void CelebrationDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        e->accept();
        return;
    }
    // Its one button answers Enter as a dialog's default button would.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Goes through the clicked signal, so Enter takes the same path as the mouse.
        m_card->thanksButton()->click();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool CelebrationDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The window already has its new size when its resize event arrives, so place reads the right
    // rectangle. The event itself still goes on to its receiver.
    if ((watched == parentWidget() && event->type() == QEvent::Resize)
        || (watched == m_card && event->type() == QEvent::LayoutRequest))
        place();
    return QWidget::eventFilter(watched, event);
}
