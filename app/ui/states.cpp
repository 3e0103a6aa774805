/*
 * Draws the waiting, empty, failed and hint states of a page from shared parts. `ErrorBox` is an
 * `EmptyState` with a retry button as its action, and `EmptyState` is a card around the column
 * from `buildEmpty`; `Note` fills a tinted panel in a similar way. Content is built without a
 * parent and gets one when the card or panel adds it to its layout, so `ErrorBox` looks up its
 * button only after its base is built.
 */
#include "ui/states.h"

#include "base/error_reading.h"
#include "l10n/l10n.h"
#include "ui/assistant_name.h"
#include "ui/styled_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <cmath>

// ---- ProgressRing

ProgressRing::ProgressRing(int size, qreal stroke, ColorRef color, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_stroke(stroke)
    , m_color(color)
    , m_anim(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One loop takes 1400 ms and -1 repeats it without end; each step stores the phase and asks
    // for a repaint.
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(1400);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
}

// The theme's progress colour is `ink`.
QColor ProgressRing::color() const
{
    return m_color.resolve(this, &AppTokens::ink);
}

// The ring animates only between show and hide; showing it again starts a new loop from phase 0.
void ProgressRing::showEvent(QShowEvent*)
{
    m_anim->start();
}
void ProgressRing::hideEvent(QHideEvent*)
{
    m_anim->stop();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color(), m_stroke);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    // A pen is centred on its path, so half the stroke would fall outside the widget: a stroke of
    // 4 moves the arc in by 2.
    const qreal inset = m_stroke / 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The arc grows and shrinks while the whole turns.
    const qreal span = 20 + 250 * (0.5 + 0.5 * std::cos(m_phase * 2 * M_PI));
    // One loop makes two full turns, so phase 1 ends at the angle of phase 0 and the repeat does
    // not jump. Meanwhile `span` goes from 270 degrees at phase 0 to 20 at 0.5 and back. `drawArc`
    // counts sixteenths of a degree and negative values run clockwise, so 270 becomes -4320.
    const qreal start = -m_phase * 720;
    p.drawArc(r, int(start * 16), int(-span * 16));
}

// ---- Loading

Loading::Loading(QWidget* parent)
    : Loading(Args {}, parent)
{
}

Loading::Loading(Args args, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(args.inset);
    m_ring = new ProgressRing(36, 4, {}, this);
    layout->addWidget(m_ring, 0, Qt::AlignCenter);
}

// ---- Spinner

Spinner::Spinner(Args args, QWidget* parent)
    : ProgressRing(args.size, strokeFor(args.size), args.color, parent)
{
}

// ---- EmptyState

namespace {

struct EmptyParts {
    QWidget* content;
    StyledText* title;
    StyledText* text;
};

// `content` has no parent yet and owns what is made here. `action` may be null; when given, it
// moves under `content` too. The returned label pointers are valid only as long as `content`
// lives.
EmptyParts buildEmpty(const AppIcon& icon, const QString& title, const QString& text, QWidget* action)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* iconView = new IconView(icon, 36, &AppTokens::muted, content);
    iconView->setObjectName(QStringLiteral("icon"));
    column->addWidget(iconView, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* titleText = new StyledText(title, textStyle(17, QFont::Medium, 17 * 1.375), content);
    titleText->setObjectName(QStringLiteral("title"));
    titleText->setAlignment(Qt::AlignHCenter);
    column->addWidget(titleText);
    column->addSpacing(6);
    auto* bodyText = new StyledText(text, textStyle(14, QFont::Normal, 14 * 1.4), content);
    bodyText->setObjectName(QStringLiteral("text"));
    bodyText->setAlignment(Qt::AlignHCenter);
    bodyText->setColor(&AppTokens::muted);
    column->addWidget(bodyText);
    if (action) {
        column->addSpacing(16);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    return { content, titleText, bodyText };
}

} // namespace

EmptyState::EmptyState(Args args, QWidget* parent)
    : GlassCard({ .inset = QMargins(24, 24, 24, 24) }, parent)
{
    const EmptyParts parts = buildEmpty(args.icon, args.title, args.text, args.action);
    m_title = parts.title;
    m_text = parts.text;
    setChild(parts.content);
}

// ---- EmptyLine

EmptyLine::EmptyLine(Args args, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    m_text = new StyledText(args.text, textStyle(13.5, QFont::Normal, 13.5 * 18 / 13), this);
    m_text->setColor(&AppTokens::muted);
    m_text->setAlignment(args.centred ? Qt::AlignHCenter : Qt::AlignLeft);
    layout->addWidget(m_text);
}

// ---- ErrorBox

namespace {

// A tonal filled button, as the theme styles it.
QPushButton* makeRetryButton(std::function<void()> onRetry)
{
    auto* button = new QPushButton(t()->widgetsRetry());
    button->setObjectName(QStringLiteral("retry"));
    button->setProperty("variant", QStringLiteral("tonal"));
    button->setCursor(Qt::PointingHandCursor);
    // The button is also the connection's context, so the callback goes away with the button. With
    // an empty callback a click does nothing.
    QObject::connect(button, &QPushButton::clicked, button, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    return button;
}

} // namespace

// Static because the constructor calls it to fill the base's arguments, before the object exists.
// Null selects the offline text.
QString ErrorBox::titleFor(const ApiError* error)
{
    if (error)
        return t()->widgetsUnreachableTitle(assistantNameIn(QStringLiteral("gen")));
    return t()->widgetsOfflineTitle();
}

QString ErrorBox::textFor(const ApiError* error)
{
    if (error)
        return error->text();
    return t()->widgetsOfflineText();
}

ErrorBox::ErrorBox(const std::optional<ApiError>& error, std::function<void()> onRetry, QWidget* parent)
    : EmptyState({ .icon = MaterialIcons::cloud_off_rounded,
                     .title = titleFor(error ? &*error : nullptr),
                     .text = textFor(error ? &*error : nullptr),
                     .action = makeRetryButton(std::move(onRetry)) },
        parent)
{
    // The base has already moved the button into the card, so the recursive search by name finds
    // it.
    m_retry = findChild<QPushButton*>(QStringLiteral("retry"));
}

// Wrapping the error in an optional selects the private constructor; passing `error` on as it is
// would name this one again.
ErrorBox::ErrorBox(const ApiError& error, std::function<void()> onRetry, QWidget* parent)
    : ErrorBox(std::optional<ApiError>(error), std::move(onRetry), parent)
{
}

ErrorBox::ErrorBox(std::exception_ptr error, std::function<void()> onRetry, QWidget* parent)
    : ErrorBox(apiErrorOf(error), std::move(onRetry), parent)
{
}

// ---- Note

namespace {

QWidget* noteContent(const QString& text, const AppIcon& icon)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Without an icon its 8 px gap is left out too, so the text starts at the left edge.
    if (!icon.isNull()) {
        auto* iconView = new IconView(icon, 18, Hue::amber, content);
        row->addWidget(iconView, 0, Qt::AlignTop);
        row->addSpacing(8);
    }
    auto* label = new StyledText(text, textStyle(13, QFont::Normal, 18), content);
    label->setObjectName(QStringLiteral("text"));
    label->setColor(Hue::amber);
    row->addWidget(label, 1, Qt::AlignTop);
    return content;
}

} // namespace

Note::Note(Args args, QWidget* parent)
    : Panel(
        { .child = noteContent(args.text, args.icon), .tint = Hue::amber, .inset = QMargins(12, 10, 12, 10) }, parent)
{
}
