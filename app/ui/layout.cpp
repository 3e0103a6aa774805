/*
 * Builds the page scaffolding: headings, the scrolling sub-page with its back bar and
 * pull-to-refresh, navigation rows, text links and sheet headers, plus two small helpers for
 * showing widgets and emptying layouts. Most of the classes only assemble child widgets in their
 * constructors. SubPage also carries state: its filter on the scroll viewport turns wheel and drag
 * events into a pull distance, setPull passes that to the badge, and a pull that reaches
 * kPullTrigger starts the refresh coroutine, which blocks further pulls until it ends.
 */
#include "ui/layout.h"

#include "ui/icons.h"
#include "ui/styled_text.h"
#include "ui/ui_log.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <cmath>

namespace {

// An empty string counts as absent, so no blank line is reserved for it.
bool present(const std::optional<QString>& s)
{
    return s && !s->isEmpty();
}

// Shared by the bar's fixed height and by placeOverlays, which starts the refresh badge below the
// bar.
constexpr int kBarHeight = 48;

} // namespace

// ---- PageHeader

TextStyle PageHeader::defaultStyle()
{
    return textStyle(26, QFont::DemiBold, 32, -0.45, 26);
}

PageHeader::PageHeader(Args args, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 16);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    m_title = new StyledText(args.title, args.style.value_or(defaultStyle()), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setHeading(true);
    column->addWidget(m_title);
    // m_subtitle is created only when a subtitle is given, so code that uses it has to allow for
    // its absence.
    if (args.subtitle) {
        column->addSpacing(4);
        m_subtitle = new StyledText(*args.subtitle, textStyle(13, QFont::Normal, 18), this);
        m_subtitle->setObjectName(QStringLiteral("subtitle"));
        m_subtitle->setColor(&AppTokens::muted);
        m_subtitle->setMaximumWidth(520);
        // In a row of its own, beside a stretch: its width limit doesn't narrow the whole header, and
        // the column measures its height at the width it gets, so a second line is never cut off.
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        line->addWidget(m_subtitle, 1);
        line->addStretch(0);
        column->addLayout(line);
    }
    // The text column takes all spare width, which pushes the trailing widget to the far edge.
    row->addLayout(column, 1);
    if (args.trailing)
        row->addWidget(args.trailing, 0, Qt::AlignTop);
}

// ---- SectionTitle

SectionTitle::SectionTitle(Args args, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 24, 0, 8);
    row->setSpacing(0);
    m_title = new StyledText(args.title, textStyle(14, QFont::DemiBold, 20), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setHeading(true);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    if (args.trailing)
        row->addWidget(args.trailing, 0, Qt::AlignVCenter);
}

// ---- SubPage

// The pull-to-refresh badge: an arc that grows with the pull, then turns while the refresh runs.
class RefreshIndicator : public QWidget {
public:
    explicit RefreshIndicator(QWidget* parent)
        : QWidget(parent)
        , m_spin(new QVariantAnimation(this))
    {
        // The badge floats over the list and must not take clicks meant for the rows beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(40, 40);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(1.0);
        m_spin->setDuration(1000);
        // Loops until setSpinning(false) stops it.
        m_spin->setLoopCount(-1);
        QObject::connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_turn = v.toReal();
            update();
        });
        hide();
    }
    // Takes the pull as a fraction of the trigger distance; values above 1 are allowed, as
    // paintEvent clamps them. It has no visible effect while the badge is spinning.
    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }
    void setSpinning(bool on)
    {
        if (on)
            m_spin->start();
        else
            m_spin->stop();
        m_spinning = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTokens& t = tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.line, 1));
        p.setBrush(t.raised);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QPen pen(t.ink, 2.5);
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        // Inset by 11 on each side, which leaves an 18 px arc box in the 40 px badge.
        const QRectF arc = QRectF(rect()).adjusted(11, 11, -11, -11);
        if (m_spinning) {
            // The arc's length swings between 260 degrees at turn 0 and 40 at turn 0.5, then back
            // to 260 at turn 1. The start angle makes two whole rounds per loop, so the end of one
            // loop meets the start of the next without a jump.
            const qreal span = 40 + 220 * (0.5 + 0.5 * std::cos(m_turn * 2 * M_PI));
            p.drawArc(arc, int(-m_turn * 720 * 16), int(-span * 16));
        } else {
            // Qt counts arcs in sixteenths of a degree, from three o'clock, with negative spans
            // running clockwise. This one starts at the top: a progress of 0.5 draws 150 degrees,
            // a full pull 300.
            p.drawArc(arc, 90 * 16, int(-std::clamp(m_progress, 0.0, 1.0) * 300 * 16));
        }
    }

private:
    QVariantAnimation* m_spin;
    qreal m_progress = 0;
    qreal m_turn = 0;
    bool m_spinning = false;
};

SubPage::SubPage(Args args, QWidget* parent)
    : QWidget(parent)
    , m_onRefresh(std::move(args.onRefresh))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("appBar"));
    m_bar->setFixedHeight(kBarHeight);
    auto* barRow = new QHBoxLayout(m_bar);
    barRow->setContentsMargins(4, 0, 4, 0);
    m_back = new QToolButton(m_bar);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setFixedSize(48, 48);
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto* backIcon = new IconView(MaterialIcon { 0xe5c4 }, 24, {}, m_back); // arrow_back
    auto* backLayout = new QHBoxLayout(m_back);
    backLayout->setContentsMargins(0, 0, 0, 0);
    backLayout->addWidget(backIcon, 0, Qt::AlignCenter);
    m_back->hide();
    // The bar holds nothing but the back button: a page without one starts with its heading, at the
    // height of every other page's.
    m_bar->hide();
    // Calls a copy, because the callback may replace m_onBack or delete the page while it runs.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (auto fn = m_onBack)
            fn();
    });
    barRow->addWidget(m_back, 0, Qt::AlignVCenter);
    barRow->addStretch(1);
    column->addWidget(m_bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list goes into the area before it is filled: given a filled one, the area measures all of
    // it at once, before the page has a size.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("listContent"));
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(AppSpace::screen);
    m_list->setSpacing(0);
    m_scroll->setWidget(content);
    m_header = new PageHeader({ .title = args.title, .subtitle = args.subtitle, .trailing = args.action }, content);
    m_list->addWidget(m_header);
    // Null entries are skipped, so callers can list optional children directly.
    for (QWidget* child : args.children)
        if (child)
            m_list->addWidget(child);
    // Keeps a short list at the top. It must stay the last item, because addChild inserts just
    // before it.
    m_list->addStretch(1);
    column->addWidget(m_scroll, 1);

    m_indicator = new RefreshIndicator(this);
    // Stands in for the release that a mouse wheel never reports: each wheel step restarts it, and
    // 250 ms without one counts as letting go.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(250);
    connect(m_settle, &QTimer::timeout, this, [this] { pullReleased(); });
    // Wheel and mouse events for the list arrive at the viewport, so the filter belongs there and
    // not on the scroll area. It is installed after the indicator and the timer exist, since the
    // handlers use both.
    m_scroll->viewport()->installEventFilter(this);
    // Without a refresh callback there are no shortcuts, and canPull() stays false.
    if (m_onRefresh) {
        // The keyboard's pull: F5 or Ctrl+R while this page is the one shown in its window.
        for (const QKeySequence& keys : { QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R) }) {
            auto* shortcut = new QShortcut(keys, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] {
                // refresh() has no guard of its own against a second run, so each caller has to
                // check.
                if (!m_refreshing)
                    refresh();
            });
        }
    }

    if (args.floatingButton) {
        m_fab = args.floatingButton;
        m_fab->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        m_fab->show();
        m_fab->raise();
    }
}

SubPage::~SubPage() = default;

// An empty function hides both the button and the whole bar, and the page then starts with its
// heading.
void SubPage::setOnBack(std::function<void()> onBack)
{
    m_onBack = std::move(onBack);
    m_back->setVisible(bool(m_onBack));
    m_bar->setVisible(bool(m_onBack));
}

void SubPage::addChild(QWidget* child)
{
    // Before the closing stretch.
    m_list->insertWidget(m_list->count() - 1, child);
}

// A pull can start only when a refresh callback exists, none is running and the list is scrolled
// to its top; otherwise the gesture belongs to ordinary scrolling.
bool SubPage::canPull() const
{
    return m_onRefresh && !m_refreshing
        && m_scroll->verticalScrollBar()->value() <= m_scroll->verticalScrollBar()->minimum();
}

// The one place that turns a pull distance into what is shown. Negative distances become 0, and
// the badge stays visible at 0 while a refresh is running.
void SubPage::setPull(qreal pull)
{
    m_pull = std::max<qreal>(0, pull);
    m_indicator->setVisible(m_pull > 0 || m_refreshing);
    m_indicator->setProgress(m_pull / kPullTrigger);
    placeOverlays();
}

// Ends a pull: at or past the trigger it refreshes, short of it the badge goes back. While a
// refresh runs it does nothing, as refresh() then controls the badge.
void SubPage::pullReleased()
{
    if (m_refreshing)
        return;
    if (m_pull >= kPullTrigger) {
        refresh();
        return;
    }
    setPull(0);
}

// Needs m_onRefresh to be set and no refresh to be running. The body runs at once up to the
// co_await, so m_refreshing is already true when a caller that drops the task carries on.
QCoro::Task<void> SubPage::refresh()
{
    m_settle->stop();
    m_refreshing = true;
    // Forgets a drag in progress, so later mouse moves can't shift the badge while it spins.
    m_dragStart.reset();
    m_pull = kPullTrigger;
    m_indicator->setSpinning(true);
    setPull(kPullTrigger);
    // The page may be deleted during the await. This guard lives in the coroutine's frame, so it
    // can be checked afterwards without touching the page.
    QPointer<SubPage> self(this);
    try {
        co_await m_onRefresh();
    } catch (...) {
        // The page shows its own failure; the indicator only has to stop.
        qCDebug(lcUi) << "refresh failed";
    }
    if (!self)
        co_return;
    // Cleared before setPull(0), which would otherwise keep the badge visible.
    m_refreshing = false;
    m_indicator->setSpinning(false);
    setPull(0);
}

// Returning true keeps the event from the scroll area, so the list doesn't scroll while it is
// being pulled. Events that aren't part of a pull go on to the base class.
bool SubPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_scroll->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        if (!m_onRefresh || m_refreshing)
            break;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Touchpads report pixels; a mouse wheel notch counts as 40 px.
        const qreal dy = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 3.0;
        // Only an upward scroll at the top starts a pull, but once started it takes both
        // directions: scrolling back shrinks the pull to 0 before the list moves again.
        if (m_pull > 0 || (dy > 0 && canPull())) {
            setPull(m_pull + dy);
            if (m_pull >= kPullTrigger) {
                // Fires as soon as the trigger is reached, without waiting for the gesture to end;
                // a mouse drag refreshes only on release.
                refresh();
            } else if (wheel->phase() == Qt::ScrollEnd) {
                pullReleased();
            } else {
                m_settle->start();
            }
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && canPull()) {
            m_dragStart = mouse->position().y();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        // Set only by a press that canPull() accepted, so other moves and releases pass through
        // untouched.
        if (!m_dragStart)
            break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Some resistance, as a pull has.
        setPull((mouse->position().y() - *m_dragStart) * 0.6);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_dragStart)
            break;
        // Cleared first, so the drag is over whichever way pullReleased() decides.
        m_dragStart.reset();
        pullReleased();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SubPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A page pushed over a wide window keeps the column of the shell's pages instead of stretching.
    const int side = std::max(0, (width() - kPageMaxWidth) / 2);
    const QMargins margins = AppSpace::screen + QMargins(side, 0, side, 0);
    if (m_list->contentsMargins() != margins)
        m_list->setContentsMargins(margins);
    placeOverlays();
}

// Places the badge and the floating button by hand, since neither is in a layout; it therefore has
// to run after each resize and each change of the pull.
void SubPage::placeOverlays()
{
    // The badge stops at the trigger distance even if the pull goes further.
    const qreal shown = std::min(m_pull, kPullTrigger);
    // isHidden() reads the bar's own flag, so the answer is right even before the page itself is
    // shown.
    const int top = m_bar->isHidden() ? 0 : kBarHeight;
    // With no pull the 40 px badge sits at 32 px above `top`; a pull of 50 brings it to 18 px
    // below.
    m_indicator->move((width() - m_indicator->width()) / 2, top + int(shown) - m_indicator->height() + 8);
    m_indicator->raise();
    if (m_fab) {
        const QSize s = m_fab->sizeHint();
        m_fab->setGeometry(width() - s.width() - 16, height() - s.height() - 16, s.width(), s.height());
        m_fab->raise();
    }
}

// ---- NavRow

NavRow::NavRow(Args args, QWidget* parent)
    : KevaPress({ .scale = 0.98 }, parent)
{
    auto* content = new QWidget;
    content->setMinimumHeight(52);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(args.inset.value_or(QMargins(0, 4, 0, 4)));
    row->setSpacing(0);
    if (args.leading) {
        row->addWidget(args.leading, 0, Qt::AlignVCenter);
        row->addSpacing(12);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    m_label = new StyledText(args.label, textStyle(15, QFont::Medium, 22), content);
    m_label->setObjectName(QStringLiteral("label"));
    column->addWidget(m_label);
    m_detail = new StyledText(args.detail.value_or(QString()), textStyle(13, QFont::Normal, 18), content);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setColor(&AppTokens::muted);
    // Always in the column, so a detail shown later sits under the label instead of over it; the
    // spacing only counts while it is shown.
    column->addWidget(m_detail);
    m_detail->setVisible(present(args.detail));
    auto* middle = new QWidget(content);
    middle->setLayout(column);
    column->setContentsMargins(0, 0, 0, 0);
    row->addWidget(middle, 1, Qt::AlignVCenter);
    // A trailing widget takes the chevron's place, even on a row that can be tapped.
    if (args.trailing) {
        row->addSpacing(8);
        row->addWidget(args.trailing, 0, Qt::AlignVCenter);
    } else if (args.onTap) {
        row->addSpacing(8);
        m_chevron = new KevaIcon({ .glyph = KevaGlyph::right, .color = &AppTokens::muted, .size = 17 }, content);
        m_chevron->setObjectName(QStringLiteral("chevron"));
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    setChild(content);
    // Moved only here, after the chevron test above has read it.
    setOnTap(std::move(args.onTap));
    setAccessibleName(args.label);
}

// ---- TextLink

TextLink::TextLink(Args args, QWidget* parent)
    : TapSurface(parent)
{
    setFeedbackShape(AppRadii::md);
    setMinimumSize(48, 40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    TextStyle style = textStyle(args.size, QFont::DemiBold, 0);
    style.font.setUnderline(args.underline);
    m_label = new StyledText(args.label, style, this);
    m_label->setWrap(false);
    m_label->setColor(args.color.isSet() ? args.color : ColorRef(&AppTokens::ink));
    row->addWidget(m_label, 0, Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setText(args.label);
    setAccessibleName(args.label);
    // Without a tap the link shows as disabled.
    setEnabled(bool(args.onTap));
    // Comes after setEnabled, because a function that has been moved from no longer tells whether
    // it was set.
    setOnTap(std::move(args.onTap));
}

// ---- SheetHeader

SheetHeader::SheetHeader(Args args, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    // One alignment serves all the lines, so they are centred or left-aligned together.
    const Qt::Alignment align = args.centred ? Qt::AlignHCenter : Qt::AlignLeft;
    if (args.leading) {
        auto* leading = new StyledText(*args.leading, textStyle(13, QFont::Normal, 18), this);
        leading->setObjectName(QStringLiteral("leading"));
        leading->setColor(&AppTokens::muted);
        leading->setAlignment(align);
        column->addWidget(leading);
        column->addSpacing(10);
    }
    m_title = new StyledText(args.title, textStyle(20, QFont::DemiBold, 20 * 1.3, -0.25, 20), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setHeading(true);
    m_title->setAlignment(align);
    column->addWidget(m_title);
    if (present(args.subtitle)) {
        column->addSpacing(4);
        m_subtitle = new StyledText(*args.subtitle, textStyle(13, QFont::Normal, 18), this);
        m_subtitle->setObjectName(QStringLiteral("subtitle"));
        m_subtitle->setColor(&AppTokens::muted);
        m_subtitle->setAlignment(align);
        column->addWidget(m_subtitle);
    }
}

// isHidden() is the widget's own state: one that is merely inside a hidden parent is left alone.
void reveal(QWidget* widget)
{
    if (widget->isHidden())
        widget->show();
}

// Empties the layout and deletes its widgets, but keeps the layout itself for refilling. takeAt(0)
// hands over ownership of each item, so every item has to be deleted here.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() acts only once control is back in the event loop, so the widget is
            // hidden now to keep it from showing beside its replacement. The delay also lets a
            // widget be cleared from its own signal handler.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // Widgets in a nested layout belong to the parent widget, not to that layout, so
            // deleting the layout alone would leave them on screen.
            clearLayout(inner);
        }
        // For a nested layout the item is the layout itself, which is why it is emptied first.
        delete item;
    }
}
