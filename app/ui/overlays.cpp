/*
 * Draws and manages what floats over a window's page: queued toasts, confirmation dialogs and
 * bottom sheets. An OverlayHost, found or made as a child of the window, shows one toast at a
 * time, lifts it clear of text fields and marked controls, and places and stacks the open modals.
 * A modal registers with the host when constructed, is animated by a progress from 0 to 1, and
 * settles a shared outcome on its first finish; coroutines such as confirm() and showAppSheet()
 * wait on that outcome, which outlives the widget. Toasts and modals delete themselves through the
 * event loop, so the host holds them by QPointer and checks before use.
 */
#include "ui/overlays.h"

#include "base/one_shot.h"
#include "l10n/l10n.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/ui_log.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int kToastMaxWidth = 600;
constexpr int kToastMinHeight = 48;
// A toast's own inset (QMargins), the `kToastInset` of overlays_extra.h.
constexpr char kInsetProperty[] = "toastInset";
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogWindowInset = 40;
constexpr int kSheetMaxWidth = 640;
// The scrim under a modal: black at 54 %, whatever the theme.
constexpr qreal kScrimOpacity = 0.54;
// How far a drag must go before it takes a toast away.
constexpr int kSwipeSideways = 48;
constexpr int kSwipeDown = 24;

// Factor on a toast's display time and fades, applied by scaled(). The motions of modals do not go
// through it.
qreal g_timeScale = 1.0;
// Marks the controls a toast stands above (`keepClearOfToasts` of overlays_extra.h).
constexpr char kKeepClearProperty[] = "keepClearOfToasts";
// The gap between a toast and what it stands above.
constexpr int kToastLiftGap = AppSpace::sm;

// Read-only fields do not count: nobody types there, so a toast may cover them.
bool isTextField(const QWidget* w)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    return false;
}

// May return null when no context is given and no window of the application is active; the callers
// check for that before they create anything.
QWidget* windowOf(QWidget* context)
{
    if (context)
        return context->window();
    return QApplication::activeWindow();
}

// Set by markViewGone() on the root of a view and looked for up the parent chain, so marking the
// root covers the whole tree below it.
constexpr char kGoneProperty[] = "viewGone";

// A view that is gone (the tree of an ended session, waiting for its deletion) has nothing to tell:
// its toast would stand over whatever replaced it.
bool fromGoneView(QWidget* context)
{
    for (QWidget* w = context; w; w = w->parentWidget())
        if (w->property(kGoneProperty).toBool()) {
            qCDebug(lcUi) << "a toast of a view that is gone is not shown";
            return true;
        }
    return false;
}

// Rounds to whole milliseconds but gives at least 1: 150 ms at a scale of 0.001 would be 0.15,
// rounded to 0, and becomes 1 ms.
std::chrono::milliseconds scaled(std::chrono::milliseconds d)
{
    return std::chrono::milliseconds(qMax<qint64>(1, std::llround(double(d.count()) * g_timeScale)));
}

// The `raised` panel of a modal with its own corner radii.
class PanelSurface : public QWidget {
public:
    // `top` and `bottom` are the radii of the two upper and the two lower corners. A radius of 0
    // leaves square corners, as a sheet has at the window's bottom edge.
    PanelSurface(qreal top, qreal bottom, QWidget* parent)
        : QWidget(parent)
        , m_top(top)
        , m_bottom(bottom)
    {
        setObjectName(QStringLiteral("panel"));
        // A click on an empty spot of the panel moves the focus to it, out of a field in the same
        // panel.
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        QPainterPath path;
        // Runs clockwise from below the upper left corner. Qt counts angles counter-clockwise, so
        // each corner is a sweep of -90 degrees, and each arc's box is twice the radius wide and
        // high.
        path.moveTo(r.left(), r.top() + m_top);
        path.arcTo(QRectF(r.left(), r.top(), 2 * m_top, 2 * m_top), 180, -90);
        path.lineTo(r.right() - m_top, r.top());
        path.arcTo(QRectF(r.right() - 2 * m_top, r.top(), 2 * m_top, 2 * m_top), 90, -90);
        path.lineTo(r.right(), r.bottom() - m_bottom);
        path.arcTo(QRectF(r.right() - 2 * m_bottom, r.bottom() - 2 * m_bottom, 2 * m_bottom, 2 * m_bottom), 0, -90);
        path.lineTo(r.left() + m_bottom, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * m_bottom, 2 * m_bottom, 2 * m_bottom), 270, -90);
        path.closeSubpath();
        p.fillPath(path, tokens(this).raised);
    }

private:
    qreal m_top;
    qreal m_bottom;
};

// The strip above a sheet's content with the drag handle, `faint` 28 by 3, in its middle.
class HandleArea : public QWidget {
public:
    // Draws the handle and nothing more: AppSheet filters this widget's mouse events and does the
    // dragging.
    explicit HandleArea(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("handle"));
        setFixedHeight(AppSheet::kHandleArea);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tokens(this).faint);
        const QRectF bar((width() - 28) / 2.0, (height() - 3) / 2.0, 28, 3);
        p.drawRoundedRect(bar, 1.5, 1.5);
    }
};

} // namespace

// The overlays of one window: the toast queue and the open modals, kept above the page and placed
// whenever the window changes size.
class OverlayHost : public QObject {
public:
    // The way to reach a window's host, which is created on first use. The constructor is private
    // so that a window does not get a second one with its own queue. The cast is a dynamic_cast
    // because the class has no Q_OBJECT, which qobject_cast would need.
    static OverlayHost* of(QWidget* window)
    {
        for (QObject* child : window->children())
            if (auto* host = dynamic_cast<OverlayHost*>(child))
                return host;
        return new OverlayHost(window);
    }

    // Shows the toast at once when none is up, otherwise it waits its turn. Its gone() signal is
    // what brings up the next one, so a toast must emit it when it leaves.
    void enqueue(Toast* toast)
    {
        m_waiting.append(toast);
        QObject::connect(toast, &Toast::gone, this, [this, toast] { onGone(toast); });
        if (!m_current)
            next();
    }

    Toast* current() const { return m_current; }

    // Layers deleted since the last call have become null pointers and are dropped here, so the
    // list does not grow with them.
    void addLayer(QWidget* layer)
    {
        m_layers.removeAll(nullptr);
        m_layers.append(layer);
    }

    void closeAll()
    {
        // Each list is taken out of its member before it is walked: finish() emits a signal, and a
        // slot that opens another modal then changes the member, not the list in this loop.
        const QList<QPointer<QWidget>> modals = std::exchange(m_modals, {});
        for (const QPointer<QWidget>& entry : modals)
            if (ModalOverlay* modal = live(entry)) {
                // Dismissed, and gone at once rather than after its closing motion: no click or key
                // reaches it meanwhile.
                modal->finish();
                modal->setEnabled(false);
                modal->hide();
                modal->deleteLater();
            }
        const QList<QPointer<QWidget>> layers = std::exchange(m_layers, {});
        for (const QPointer<QWidget>& layer : layers)
            if (layer) {
                layer->hide();
                layer->deleteLater();
            }
        QList<QPointer<Toast>> toasts = std::exchange(m_waiting, {});
        toasts.append(std::exchange(m_current, nullptr));
        for (const QPointer<Toast>& toast : std::as_const(toasts))
            if (toast) {
                // Cuts the link to onGone(), so a toast whose timer or fade still ends before its
                // deletion does not touch the queue.
                toast->disconnect(this);
                toast->hide();
                toast->deleteLater();
            }
    }

    void addModal(ModalOverlay* modal)
    {
        m_modals.removeAll(nullptr);
        m_modals.append(modal);
    }

    // Searches from the newest down and passes over modals that have finished but are still
    // playing their closing motion, so the one below is in charge as soon as the upper one is
    // answered.
    ModalOverlay* topModal() const
    {
        for (auto it = m_modals.crbegin(); it != m_modals.crend(); ++it)
            if (ModalOverlay* modal = live(*it); modal && !modal->isFinished())
                return modal;
        return nullptr;
    }

    // A modal while it is still whole: one on its way out (its children going, focus moving) is none.
    static ModalOverlay* live(const QPointer<QWidget>& modal) { return qobject_cast<ModalOverlay*>(modal.data()); }

    // Modals in the order they opened, then the toast: above whatever the page added since.
    void restack()
    {
        m_restackQueued = false;
        for (const QPointer<QWidget>& entry : std::as_const(m_modals))
            if (ModalOverlay* modal = live(entry); modal && modal->isVisible())
                modal->raise();
        if (m_current)
            m_current->raise();
    }

    // Places the toast anew after finding what it must stand above.
    void fitToast(Toast* toast)
    {
        // Two passes: the first, without lift, gives the size and usual place that liftOver()
        // needs. The drag is taken off again before measuring, so that a toast held by the mouse
        // is lifted as if it stood at rest.
        m_lift = 0;
        placeToast(toast);
        m_lift = liftOver(toast->geometry().translated(-toast->m_drag));
        placeToast(toast);
    }

    void placeToast(Toast* toast) const
    {
        const QVariant chosen = toast->property(kInsetProperty);
        const QMargins inset = chosen.isValid() ? chosen.value<QMargins>()
                                                : QMargins(AppSpace::lg, AppSpace::lg, AppSpace::lg, AppSpace::lg);
        // Centred in the width the inset leaves, and measured up from the bottom. In a window of
        // 800 by 600 with an inset of 20 all round, the room is 760 and the width 600, so x is 20
        // + 80 = 100; at a height of 48 without lift or drag, y is 600 - 20 - 48 = 532.
        const int room = m_window->width() - inset.left() - inset.right();
        const int w = qMax(0, qMin(room, kToastMaxWidth));
        const int h
            = qMax(kToastMinHeight, toast->hasHeightForWidth() ? toast->heightForWidth(w) : toast->sizeHint().height());
        const int x = inset.left() + (room - w) / 2 + toast->m_drag.x();
        const int y = m_window->height() - inset.bottom() - h - m_lift + toast->m_drag.y();
        toast->setGeometry(x, y, w, h);
    }

protected:
    // Filters the window itself and the widgets that liftOver() watches. It just observes: the
    // event goes on to its receiver in either case.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window) {
            // Something the toast stands above moved, grew or came and went.
            const QEvent::Type type = event->type();
            if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)
                refitSoon();
        } else {
            if (event->type() == QEvent::Resize) {
                if (m_current)
                    fitToast(m_current);
                for (const QPointer<QWidget>& entry : std::as_const(m_modals))
                    if (ModalOverlay* modal = live(entry))
                        modal->place();
            } else if (event->type() == QEvent::ChildAdded && !m_restackQueued) {
                // A view added to the window later would cover the overlays.
                m_restackQueued = true;
                // Waits for the event loop because ChildAdded arrives while the child may still be
                // under construction. The flag makes many children added in one go cost a single
                // restack.
                QTimer::singleShot(0, this, [this] { restack(); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit OverlayHost(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        // The filter tells the host of resizes and new children; without it overlays would keep
        // their old places and could be covered.
        window->installEventFilter(this);
        // Keyboard focus stays inside the topmost modal (a toast may take it too).
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // The toast stands above the field that now has the focus.
            if (m_current)
                refitSoon();
            ModalOverlay* top = topModal();
            // Nothing to hold back when no modal is open, when the focus went nowhere or to
            // another window, or when it is already inside the top modal.
            if (!top || !now || now->window() != m_window || top->isAncestorOf(now))
                return;
            for (QWidget* w = now; w; w = w->parentWidget())
                if (qobject_cast<Toast*>(w))
                    return;
            QPointer<ModalOverlay> guard(top);
            // The focus is moved back after the current change has run its course. By then the
            // modal may be deleted or answered, hence the guard and the second check.
            QTimer::singleShot(0, this, [guard] {
                if (guard && !guard->isFinished())
                    guard->panel()->setFocus(Qt::OtherFocusReason);
            });
        });
    }

    void next()
    {
        // Toasts deleted while they waited are skipped. The chosen one is placed before it is
        // shown, so it does not appear at a wrong spot first.
        while (!m_waiting.isEmpty()) {
            QPointer<Toast> toast = m_waiting.takeFirst();
            if (!toast)
                continue;
            m_current = toast;
            fitToast(toast);
            toast->present();
            return;
        }
    }

    void onGone(Toast* toast)
    {
        // A toast dismissed while still waiting just leaves the queue; only the end of the current
        // one frees the slot. The watched widgets are released first, as the next toast finds its
        // own.
        m_waiting.removeAll(toast);
        if (m_current == toast) {
            m_current = nullptr;
            unwatch();
            next();
        }
    }

    // How far `at` (a toast's usual place) must rise to cover no text field and none of the controls
    // kept clear of toasts; none when they leave no room above. Of a modal, only its own count.
    int liftOver(const QRect& at)
    {
        // Starts from an empty watch list, so repeated fits neither pile up entries nor leave the
        // filter on widgets that no longer matter.
        unwatch();
        ModalOverlay* top = topModal();
        QWidget* root = top ? static_cast<QWidget*>(top) : m_window;
        QList<QRect> blocks;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            const bool marked = w->property(kKeepClearProperty).toBool();
            if ((!marked && !isTextField(w)) || !w->isVisible())
                continue;
            // Counts just the part that can be seen: a field scrolled out of its area has an empty
            // region and blocks nothing, and one scrolled out by half blocks with its other half.
            const QRect shown = w->visibleRegion().boundingRect();
            if (shown.isEmpty())
                continue;
            blocks.append(QRect(w->mapTo(m_window, shown.topLeft()), shown.size()));
            // What may grow or move while the toast shows: the controls and the field being typed in.
            if (marked || w->hasFocus()) {
                w->installEventFilter(this);
                m_watched.append(w);
            }
        }
        QRect r = at;
        // Goes round again after a move, since the new place may hit a block that was checked
        // before. Every move goes strictly upwards, so the loop ends. With a gap of 8, a toast on
        // rows 500 to 547 and a field starting at 520, the bottom goes to 511 and the top to 464,
        // a lift of 36.
        for (bool moved = true; moved && r.top() >= 0;) {
            moved = false;
            for (const QRect& b : std::as_const(blocks))
                if (r.intersects(b)) {
                    r.moveBottom(b.top() - kToastLiftGap - 1);
                    moved = true;
                }
        }
        // With too little room above, the answer is 0: the toast stays at its usual place,
        // covering what is there, rather than leaving the window.
        return r.top() >= AppSpace::lg ? at.top() - r.top() : 0;
    }

    void unwatch()
    {
        for (const QPointer<QWidget>& w : std::as_const(m_watched))
            if (w)
                w->removeEventFilter(this);
        m_watched.clear();
    }

    void refitSoon()
    {
        // One layout pass can send many move and resize events; they share a single refit, done
        // once the event loop runs again and the geometry has settled.
        if (m_refitQueued)
            return;
        m_refitQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_refitQueued = false;
            if (m_current)
                fitToast(m_current);
        });
    }

    QWidget* m_window;
    QList<QPointer<Toast>> m_waiting;
    QPointer<Toast> m_current;
    // Held as widgets: a modal is read only through live(), never cast while it is being destroyed.
    QList<QPointer<QWidget>> m_modals;
    // Widgets handed over through addWindowLayer(). The host neither places nor raises them;
    // closeAll() hides and deletes them.
    QList<QPointer<QWidget>> m_layers;
    bool m_restackQueued = false;
    // How far the current toast stands above its usual place, and what it stands above.
    int m_lift = 0;
    QList<QPointer<QWidget>> m_watched;
    bool m_refitQueued = false;
};

void keepClearOfToasts(QWidget* controls)
{
    // Takes effect the next time a toast is fitted; setting the property does not itself move a
    // toast that is already up.
    controls->setProperty(kKeepClearProperty, true);
}

// ---- Toast

Toast::Toast(const QString& text, ToastOptions options, QWidget* window)
    : QWidget(window)
    , m_options(std::move(options))
    , m_timer(new QTimer(this))
    , m_fade(new QGraphicsOpacityEffect(this))
    , m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("toast"));
    // An explicit hide keeps a toast that waits in the queue from being shown along with its
    // window, as Qt does with children not hidden on purpose.
    hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AppSpace::lg, 14, m_options.action ? AppSpace::sm : AppSpace::lg, 14);
    row->setSpacing(AppSpace::sm);
    // Plain text: what a server says is never read as markup.
    m_text = new StyledText(text, textStyle(13, QFont::Normal, 18), this);
    m_text->setObjectName(QStringLiteral("toastText"));
    m_text->setColor(&AppTokens::onInverse);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    if (m_options.action) {
        m_action = new TextLink({ .label = m_options.action->label,
                                    .onTap =
                                        [this] {
                                            // The action may destroy the toast, for example by
                                            // closing its window, so `this` is touched again only
                                            // if the pointer still holds.
                                            QPointer<Toast> self(this);
                                            if (m_options.action->onPressed)
                                                m_options.action->onPressed();
                                            if (self)
                                                self->dismiss();
                                        },
                                    .color = &AppTokens::inverseAccent,
                                    .size = 14 },
            this);
        m_action->setObjectName(QStringLiteral("toastAction"));
        row->addWidget(m_action, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(kToastMinHeight);

    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Toast::dismiss);
    m_fade->setOpacity(0);
    setGraphicsEffect(m_fade);
    connect(
        m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { m_fade->setOpacity(v.toReal()); });
}

Toast::~Toast() = default;

void Toast::setTimeScale(qreal scale)
{
    // Zero and negative values fall back to 1. Timers and fades already running keep the durations
    // they started with.
    g_timeScale = scale > 0 ? scale : 1.0;
}

// Called by the host once the toast has its geometry. The display timer starts together with the
// fade-in, so the fade is part of the time shown.
void Toast::present()
{
    m_showing = true;
    show();
    raise();
    const auto fade = AppMotion::duration(this, 150ms);
    // A duration of zero means no motion: the toast is opaque at once, without the animation.
    if (fade.count() == 0) {
        m_fade->setOpacity(1);
    } else {
        m_anim->stop();
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
        m_anim->setDuration(int(scaled(fade).count()));
        m_anim->start();
    }
    // A toast with an action waits for the user, whatever its duration.
    if (!isPersistent())
        m_timer->start(scaled(m_options.duration));
}

void Toast::dismiss()
{
    // The timer, the action and a swipe can each end up here, so only the first call counts;
    // otherwise gone() could be emitted twice.
    if (m_leaving)
        return;
    m_leaving = true;
    m_timer->stop();
    const auto fade = AppMotion::duration(this, 150ms);
    // A toast that was not shown yet has nothing to fade and leaves immediately.
    if (!m_showing || fade.count() == 0) {
        finishLeaving();
        return;
    }
    m_anim->stop();
    // Starts from the opacity reached so far, so that a toast dismissed halfway through its
    // fade-in does not flash to full strength.
    m_anim->setStartValue(m_fade->opacity());
    m_anim->setEndValue(0.0);
    m_anim->setDuration(int(scaled(fade).count()));
    // Connected here and not in the constructor, because the fade-in uses the same animation and
    // its end must not take the toast away.
    connect(m_anim, &QVariantAnimation::finished, this, &Toast::finishLeaving, Qt::SingleShotConnection);
    m_anim->start();
}

void Toast::finishLeaving()
{
    hide();
    m_showing = false;
    // The host may show the next toast inside this signal, so this one is hidden before. Deletion
    // is left to the event loop, as the call can come from the toast's own mouse handler or from
    // its action.
    emit gone();
    deleteLater();
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tokens(this).inverse);
    p.drawRoundedRect(QRectF(rect()), AppRadii::md, AppRadii::md);
}

void Toast::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_dragStart = e->globalPosition();
    // Accepted for every button, so that a click on the toast does not go on to the window behind
    // it.
    e->accept();
}

void Toast::mouseMoveEvent(QMouseEvent* e)
{
    // A toast already fading out no longer follows the mouse.
    if (!m_dragStart || m_leaving)
        return;
    const QPointF d = e->globalPosition() - *m_dragStart;
    // Sideways either way, or down; never up into the page.
    m_drag = QPoint(int(d.x()), qMax(0, int(d.y())));
    // Placed with the lift found earlier: what the toast must stand above is not searched again on
    // each mouse move.
    if (auto* host = parentWidget() ? OverlayHost::of(parentWidget()) : nullptr)
        host->placeToast(this);
}

void Toast::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_dragStart)
        return;
    m_dragStart.reset();
    // The limits themselves are not enough: 48 px sideways or 24 px down springs back, 49 or 25
    // dismisses. On dismissal the drag is kept, so the toast fades where it was let go.
    if (std::abs(m_drag.x()) > kSwipeSideways || m_drag.y() > kSwipeDown) {
        dismiss();
        return;
    }
    m_drag = {};
    if (auto* host = parentWidget() ? OverlayHost::of(parentWidget()) : nullptr)
        host->placeToast(this);
}

// Null when there is no window or the view is gone. Otherwise the pointer turns null by itself
// once the toast has left and been deleted, so callers must test it before each later use.
QPointer<Toast> toast(QWidget* context, const QString& text, ToastOptions options)
{
    QWidget* window = windowOf(context);
    if (!window) {
        qCWarning(lcUi) << "a toast without a window is not shown";
        return nullptr;
    }
    if (fromGoneView(context))
        return nullptr;
    auto* t = new Toast(text, std::move(options), window);
    OverlayHost::of(window)->enqueue(t);
    return t;
}

// Declared in overlays_extra.h, which builds on this file.
QPointer<Toast> toast(QWidget* context, const QString& text, ToastOptions options, QMargins inset)
{
    QWidget* window = windowOf(context);
    if (!window) {
        qCWarning(lcUi) << "a toast without a window is not shown";
        return nullptr;
    }
    if (fromGoneView(context))
        return nullptr;
    auto* t = new Toast(text, std::move(options), window);
    // Set before queueing, because enqueue() may place the toast right away and placeToast() reads
    // the inset from this property.
    t->setProperty(kInsetProperty, QVariant::fromValue(inset));
    OverlayHost::of(window)->enqueue(t);
    return t;
}

Toast* currentToast(QWidget* window)
{
    if (!window)
        return nullptr;
    // Looks for a host without creating one, unlike OverlayHost::of(): a window that has none has
    // no toast either.
    for (QObject* child : window->children())
        if (auto* host = dynamic_cast<OverlayHost*>(child))
            return host->current();
    return nullptr;
}

// Declared in overlays_extra.h, as the inset toast above.
void addWindowLayer(QWidget* layer)
{
    // The layer's direct parent is taken as its window, so the layer must be a child of the window
    // itself. A layer without a parent is ignored.
    if (QWidget* window = layer ? layer->parentWidget() : nullptr)
        OverlayHost::of(window)->addLayer(layer);
}

void markViewGone(QWidget* view)
{
    // Holds back toasts requested from this tree from now on; those already queued are not
    // affected.
    if (view)
        view->setProperty(kGoneProperty, true);
}

void closeWindowOverlays(QWidget* window)
{
    if (!window)
        return;
    for (QObject* child : window->children())
        if (auto* host = dynamic_cast<OverlayHost*>(child))
            host->closeAll();
    // The toolkit's own dialogs (a file dialog) are windows of their own over it: rejected, as a
    // user's Cancel would, so whoever waits for them goes on.
    for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible())
            dialog->reject();
}

// ---- ModalOverlay

struct ModalOverlay::Outcome {
    // Stays invalid when the modal was dismissed without an answer. It is written before `closed`
    // fires and not changed afterwards, so whoever wakes up reads the final value.
    QVariant value;
    OneShot closed;

    // The first close wins; whoever waits resumes from the event loop, not inside the caller.
    void complete(const QVariant& with)
    {
        if (closed.fired())
            return;
        value = with;
        closed.fire();
    }
};

ModalOverlay::ModalOverlay(QWidget* window, qreal top, qreal bottom)
    : QWidget(window)
    , m_panel(new PanelSurface(top, bottom, this))
    , m_outcome(std::make_shared<Outcome>())
    , m_anim(new QVariantAnimation(this))
{
    // Hidden on purpose, so the modal does not come up with its window before open() is called.
    hide();
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toReal()); });
    OverlayHost::of(window)->addModal(this);
}

ModalOverlay::~ModalOverlay()
{
    // Gone with its window: whoever waits gets "dismissed" rather than waiting forever.
    m_outcome->complete({});
}

bool ModalOverlay::isFinished() const
{
    // True from the first finish() on, that is also while the closing motion still plays and the
    // widget is visible.
    return m_outcome->closed.fired();
}

QCoro::Task<QVariant> ModalOverlay::outcome() const
{
    // Taken before the wait: the overlay goes once it has closed.
    const std::shared_ptr<Outcome> outcome = m_outcome;
    const OneShot::Wait closed = outcome->closed.wait();
    co_await closed;
    co_return outcome->value;
}

QRect ModalOverlay::panelRectAt(const QSize& window, qreal) const
{
    // The progress is ignored here: such a panel stands still while the scrim fades. AppSheet
    // overrides this to slide.
    return panelRect(window);
}

void ModalOverlay::open()
{
    QWidget* window = parentWidget();
    // Remembered only when the focus is in this window, so that closing does not pull the focus
    // over from another one.
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window)
        m_previousFocus = focus;
    setGeometry(window->rect());
    show();
    raise();
    // raise() has just put the modal above everything, the current toast included; restacking
    // brings the toast back on top.
    OverlayHost::of(window)->restack();
    // With the focus on the panel, keys it does not use travel up to this overlay, which is how
    // Escape and Enter arrive here.
    m_panel->setFocus(Qt::OtherFocusReason);
    const auto d = AppMotion::duration(this, 200ms);
    if (d.count() == 0) {
        setProgress(1);
        return;
    }
    setProgress(0);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(int(d.count()));
    m_anim->start();
}

void ModalOverlay::place()
{
    // Works from the current progress, so it may be called at any moment, also during a motion: on
    // a window resize, a change of content or a drag.
    if (QWidget* window = parentWidget())
        setGeometry(window->rect());
    m_panel->setGeometry(panelRectAt(size(), m_progress));
}

void ModalOverlay::setProgress(qreal progress)
{
    m_progress = progress;
    m_panel->setGeometry(panelRectAt(size(), progress));
    update();
}

void ModalOverlay::finish(const QVariant& value)
{
    // Further calls, such as a second click during the closing motion, do nothing.
    if (m_outcome->closed.fired())
        return;
    // The outcome is settled before the signal, so slots already see isFinished() as true. It also
    // has to precede the return of focus below: the host would otherwise still take this modal for
    // the top one and pull the focus back into it.
    m_outcome->complete(value);
    emit finished(value);
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    const auto d = AppMotion::duration(this, 150ms);
    // A modal that was never opened, such as a sheet finished by its own builder, has no motion to
    // play and goes at once.
    if (d.count() == 0 || !isVisible()) {
        hide();
        deleteLater();
        return;
    }
    m_anim->stop();
    // Closing in the middle of the opening motion runs back from the point reached, not from fully
    // open.
    m_anim->setStartValue(m_progress);
    m_anim->setEndValue(0.0);
    m_anim->setDuration(int(d.count()));
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    m_anim->start();
}

void ModalOverlay::paintEvent(QPaintEvent*)
{
    // The scrim deepens with the progress: halfway through the motion its opacity is 0.54 * 0.5 =
    // 0.27.
    QPainter(this).fillRect(rect(), withOpacity(Qt::black, kScrimOpacity * m_progress));
}

void ModalOverlay::mousePressEvent(QMouseEvent* e)
{
    // Clicks inside the panel that no control took end here too; only the scrim dismisses.
    if (!m_panel->geometry().contains(e->position().toPoint()))
        finish();
    // Accepted in both cases, so no press goes through the scrim to the page.
    e->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // Finishes without a value, as a click on the scrim does; confirm() reads that as a no.
        finish();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- ConfirmDialog

ConfirmDialog::ConfirmDialog(
    QWidget* window, const QString& confirmLabel, const QString& message, ConfirmOptions options)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
    , m_enterConfirms(options.enterConfirms)
{
    setObjectName(QStringLiteral("confirm"));
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    column->setSpacing(0);
    if (options.title) {
        m_title = new StyledText(*options.title, textStyle(20, QFont::DemiBold, 20 * 1.3, -0.25, 20), panel());
        m_title->setObjectName(QStringLiteral("title"));
        m_title->setHeading(true);
        column->addWidget(m_title);
        column->addSpacing(AppSpace::lg);
    }
    // Under a title the message is secondary; alone it is the dialog's content.
    m_message = new StyledText(message, textStyle(15, QFont::Normal, options.title ? 15 * 1.4 : 22), panel());
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setColor(options.title ? &AppTokens::muted : &AppTokens::ink);
    column->addWidget(m_message);
    column->addSpacing(AppSpace::xl);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    buttons->addStretch(1);
    m_cancel = new QPushButton(options.cancel ? *options.cancel : t()->actionCancel(), panel());
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_confirm = new QPushButton(confirmLabel, panel());
    m_confirm->setObjectName(QStringLiteral("confirm"));
    // keyPressEvent() recognises a destructive dialog by this same property value, so the string
    // must stay equal in both places.
    if (options.destructive)
        m_confirm->setProperty("variant", QStringLiteral("danger"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // The answers are real bools, which confirm() checks by type; a dismissal carries none.
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { finish(true); });
}

QRect ConfirmDialog::panelRect(const QSize& window) const
{
    // The outer maximum keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A window 800 wide allows 560; one 300 wide would allow 300 - 80 = 220, raised to
    // 280; one 250 wide then cuts the panel to 250.
    const int widest = qMax(kDialogMinWidth, qMin(kDialogMaxWidth, window.width() - 2 * kDialogWindowInset));
    const int w = qMin(window.width(), std::clamp(panel()->sizeHint().width(), kDialogMinWidth, widest));
    const int wanted = panel()->hasHeightForWidth() ? panel()->heightForWidth(w) : panel()->sizeHint().height();
    // Leaves a margin of at least `xl` above and below; a message that needs more height than that
    // does not make the panel grow further.
    const int h = qMin(wanted, window.height() - 2 * AppSpace::xl);
    return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
}

void ConfirmDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // A focused button answers; otherwise the confirmation, unless it destroys something: then
        // an Enter pressed out of habit keeps what the user has.
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        const bool destructive = m_confirm->property("variant") == QVariant(QStringLiteral("danger"));
        // Focus on a button other than these two counts as no focused button. If Enter is not
        // meant to confirm, there is then no answer and the key is swallowed, leaving the dialog
        // open.
        QPushButton* answer = focused == m_cancel || focused == m_confirm ? focused
            : !m_enterConfirms                                            ? nullptr
            : destructive                                                 ? m_cancel
                                                                          : m_confirm;
        if (answer)
            answer->click();
        e->accept();
        return;
    }
    ModalOverlay::keyPressEvent(e);
}

// The texts are taken by value because the coroutine may outlive the caller's own strings.
// `context` is used before the wait and not after it, so it may be deleted meanwhile.
QCoro::Task<bool> confirm(QWidget* context, QString confirmLabel, QString message, ConfirmOptions options)
{
    QWidget* window = windowOf(context);
    if (!window)
        co_return false;
    auto* dialog = new ConfirmDialog(window, confirmLabel, message, std::move(options));
    dialog->open();
    const QVariant answer = co_await dialog->outcome();
    // Only an answer of exactly true is a yes.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

// ---- AppSheet

AppSheet::AppSheet(QWidget* window, SheetOptions options)
    : ModalOverlay(window, AppRadii::sheet, 0)
    , m_options(options)
    , m_scroll(new QScrollArea(panel()))
    , m_fraction(options.initialHeight)
{
    // `m_fraction` decides how the sheet gets its height: when set, it is a share of the window
    // that the handle changes; when empty, the height follows the content.
    setObjectName(QStringLiteral("sheet"));
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* handle = new HandleArea(panel());
    handle->installEventFilter(this);
    column->addWidget(handle);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
}

void AppSheet::setContent(QWidget* content)
{
    m_content = content;
    if (content) {
        // The scroll area takes ownership of the content, so it goes when the sheet does.
        m_scroll->setWidget(content);
        // The sheet follows its content's height as that changes: the content's own layout asks itself,
        // a change of the content's size hint asks the view around it.
        content->installEventFilter(this);
        m_scroll->viewport()->installEventFilter(this);
    }
    // Callable before or after open(): the panel is placed at the present progress either way.
    place();
}

int AppSheet::maxSheetHeight(int windowHeight) const
{
    if (m_fraction)
        return qMin(windowHeight, int(std::floor(windowHeight * m_options.maxHeight + 1e-6)));
    // Here the limit applies to the content and the handle strip comes on top, whereas a sheet
    // with a fraction counts the strip in. The small addition stops floor() from losing a pixel to
    // rounding: 100 * 0.29 is 28.999999999999996 in floating point and should give 29.
    const qreal limit = windowHeight * m_options.maxHeight + kHandleArea;
    return qMin(windowHeight, int(std::floor(limit + 1e-6)));
}

int AppSheet::contentHeight(int width) const
{
    if (!m_content)
        return 0;
    const int wanted
        = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    // The largest of the three, since the scroll area does not shrink its content below its
    // minimum; a smaller panel would scroll for no reason.
    return std::max({ wanted, m_content->minimumHeight(), m_content->minimumSizeHint().height() });
}

QRect AppSheet::panelRect(const QSize& window) const
{
    const int w = qMin(window.width(), kSheetMaxWidth);
    if (m_fraction) {
        // The sheet stands on the bottom edge: in a window 900 high, a fraction of 0.5 gives a
        // height of 450 and a top at 450.
        const int h = qMin(window.height(), int(std::lround(window.height() * *m_fraction)));
        return QRect((window.width() - w) / 2, window.height() - h, w, h);
    }
    const int h = qMin(kHandleArea + contentHeight(w), maxSheetHeight(window.height()));
    return QRect((window.width() - w) / 2, window.height() - h, w, h);
}

QRect AppSheet::panelRectAt(const QSize& window, qreal progress) const
{
    // For a panel 400 high, a progress of 0.25 moves it down by 0.75 * 400 = 300 px, and the drag
    // is added to that.
    QRect r = panelRect(window);
    // Slides up from below the window; a drag on the handle pulls it down.
    r.translate(0, int(std::lround((1 - progress) * r.height())) + m_drag);
    return r;
}

bool AppSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Once finished, the sheet ignores drags and content changes, so they cannot disturb the
    // closing motion.
    if (isFinished())
        return ModalOverlay::eventFilter(watched, event);
    if (watched == m_content || watched == m_scroll->viewport()) {
        if (event->type() == QEvent::LayoutRequest)
            place();
        return ModalOverlay::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            m_dragStart = e->globalPosition();
            // Each move is reckoned from the fraction at the press and the whole distance since,
            // so rounding does not add up over a long drag.
            m_fractionAtPress = m_fraction.value_or(0);
        }
        return true;
    }
    case QEvent::MouseMove:
        if (m_dragStart) {
            auto* e = static_cast<QMouseEvent*>(event);
            const int dy = int(e->globalPosition().y() - m_dragStart->y());
            if (m_fraction && parentWidget() && parentWidget()->height() > 0) {
                // Up and down within the limits; what goes below the least slides the sheet away.
                const qreal windowHeight = parentWidget()->height();
                // Example: a window 1000 high, a fraction of 0.5 at the press, a least height of
                // 0.3 and a drag of 250 px down. `wanted` is 0.25, the fraction stops at 0.3, and
                // the missing 0.05 becomes a drag of 50 px.
                const qreal wanted = m_fractionAtPress - dy / windowHeight;
                m_fraction = std::clamp(wanted, m_options.minHeight, m_options.maxHeight);
                m_drag = qMax(0, int(std::lround((m_options.minHeight - wanted) * windowHeight)));
            } else {
                m_drag = qMax(0, dy);
            }
            place();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragStart) {
            m_dragStart.reset();
            // Pulled down by a third of its height: the user is putting it away.
            if (m_drag > panel()->height() / 3) {
                // A panel 300 high must be pulled more than 100 px. `m_drag` is kept, so the
                // closing motion goes on from where the sheet was released.
                finish();
            } else {
                // Only the pull below the least height is undone; a height chosen by dragging
                // stays.
                m_drag = 0;
                place();
            }
            return true;
        }
        break;
    default:
        break;
    }
    return ModalOverlay::eventFilter(watched, event);
}

// Lets a widget in the content find the sheet around it, for example to finish it; null outside
// any sheet.
AppSheet* AppSheet::of(QWidget* inside)
{
    for (QWidget* w = inside; w; w = w->parentWidget())
        if (auto* sheet = qobject_cast<AppSheet*>(w))
            return sheet;
    return nullptr;
}

QCoro::Task<QVariant> showAppSheet(QWidget* context, SheetBuilder builder, SheetOptions options)
{
    QWidget* window = windowOf(context);
    if (!window)
        co_return QVariant();
    auto* sheet = new AppSheet(window, options);
    if (builder)
        sheet->setContent(builder(sheet));
    // The builder gets the sheet before it is shown and may already finish it; opening it then
    // would show a sheet that is about to be deleted.
    if (!sheet->isFinished())
        sheet->open();
    // Also right for a sheet finished early: its deletion waits for the event loop, so it still
    // exists here, and outcome() takes its own hold on the result before waiting.
    co_return co_await sheet->outcome();
}
