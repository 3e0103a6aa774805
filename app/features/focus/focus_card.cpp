/*
 * Shows the focus session as a card with one of three views, chosen by the status of the shared
 * session value: idle, running or paused, and the question after the end. A change of the session
 * or of the server's reply goes through _changed(), which starts or stops the ticker and has
 * render() build a new view; between those changes a tick only updates the clock. The buttons do
 * not alter the view themselves: they call the controller, and the new state comes back through
 * the notifiers. The check marks live in the card, not in the view, because each render throws the
 * old widgets away.
 */
#include "features/focus/focus_card.h"

#include "base/async.h"
#include "base/bidi_controls.h"
#include "base/json.h"

#include "base/lifecycle.h"
#include "features/focus/focus.h"
#include "features/focus/focus_start.h"
#include "format.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "theme.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFocusCard, "dorvo.focus.card")

namespace {

constexpr MaterialIcon kFocusIcon { 0xe425 }; // timer
std::chrono::milliseconds g_tick { 1000 };

// A missing number reads as 0, so a session without "endAt" shows 00:00.
qint64 whole(const QJsonObject& object, const QString& key)
{
    return integerOf(object.value(key)).value_or(0);
}

// Gives detach() a task without a result. The settled session is not needed here, since it arrives
// through the state notifier.
QCoro::Task<void> settleNow()
{
    co_await FocusCtl::refresh();
}

QPushButton* button(const QString& text, const char* variant, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // The name is more than a label: render() uses it to find the same control in the new view, so
    // it must be unique within a view.
    b->setObjectName(name);
    b->setProperty("variant", QString::fromLatin1(variant));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

StyledText* mutedLine(const QString& text, const QString& name, QWidget* parent)
{
    auto* line = new StyledText(text, AppType(tokens(parent)).secondary(), parent);
    line->setObjectName(name);
    line->setColor(&AppTokens::muted);
    return line;
}

// The first control of a view in the order Tab walks it.
QWidget* firstControl(QWidget* view)
{
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // the view, and controls outside the view have to be passed over.
    for (QWidget* w = view->nextInFocusChain(); w && w != view; w = w->nextInFocusChain()) {
        // Visibility is asked relative to the view, because a view just built may not be on screen
        // yet and isVisible() would then reject all its controls.
        if (view->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(view))
            return w;
    }
    return nullptr;
}

} // namespace

// The remaining time in digits of equal width, so the numbers do not shift every second.
class FocusClock : public QWidget {
public:
    explicit FocusClock(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusTime"));
        m_font = appFont(40, QFont::DemiBold);
    }
    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        // The digits are painted by hand, so assistive tools learn the text only from this name.
        setAccessibleName(text);
        // The text can change its length, for example from "100:00" to "99:59", and the layout
        // must then ask for the size again.
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }
    void setColor(ColorRef color)
    {
        m_color = color;
        update();
    }
    // Must add up the same widths as paintEvent(), or the last digit would be cut off. "10:00"
    // takes four digit cells and one colon; fractions are rounded up.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(m_font);
        qreal width = 0;
        for (const QChar c : m_text)
            width += c.isDigit() ? cell() : metrics.horizontalAdvance(c);
        return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_font);
        // Resolved at each paint and not stored as a fixed color, so a repaint picks up the color
        // then in force.
        p.setPen(m_color.resolve(this));
        // Digits each in a cell of the widest digit; the colon at its own width.
        const QFontMetricsF metrics(m_font);
        qreal x = 0;
        for (const QChar c : m_text) {
            const qreal w = c.isDigit() ? cell() : metrics.horizontalAdvance(c);
            p.drawText(QRectF(x, 0, w, height()), Qt::AlignCenter, QString(c));
            x += w;
        }
    }

private:
    // The widest of the ten digits in this font. A narrow 1 gets as much room as an 8, which keeps
    // the digits after it in place.
    qreal cell() const
    {
        const QFontMetricsF metrics(m_font);
        qreal widest = 0;
        for (char d = '0'; d <= '9'; ++d)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
        return widest;
    }

    QFont m_font;
    QString m_text;
    ColorRef m_color = &AppTokens::ink;
};

FocusCard::FocusCard(std::function<void()> onDelivered, QWidget* parent)
    : QWidget(parent)
    , m_onDelivered(std::move(onDelivered))
    , m_card(new GlassCard({}, this))
    , m_holder(new QWidget)
{
    setObjectName(QStringLiteral("focusCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_card);
    // Views are swapped inside a holder of our own: the old one may still be in the middle of a click.
    auto* holderColumn = new QVBoxLayout(m_holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    m_card->setChild(m_holder);

    // Connected before the sync below is started, so its result redraws the card.
    connect(&FocusCtl::state(), &FocusValue::changed, this, &FocusCard::_changed);
    connect(&FocusCtl::server(), &FocusValue::changed, this, &FocusCard::_changed);
    connect(&FocusCtl::_delivered(), &FocusValue::changed, this, [this] {
        if (m_onDelivered)
            m_onDelivered();
    });
    // The session may have been started or finished elsewhere while the app was in the background,
    // so the server is asked again on return.
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [](AppLifecycle::State state) {
        if (state == AppLifecycle::State::resumed)
            FocusCtl::startSync();
    });
    FocusCtl::startSync();
    // Draws what is known now, without waiting for the sync.
    _changed();
}

FocusCard::~FocusCard() = default;

void FocusCard::setTickInterval(std::chrono::milliseconds interval)
{
    // Read when a ticker is started; one already running keeps its interval until it is stopped
    // and started again.
    g_tick = interval;
}

bool FocusCard::ticking() const
{
    // The ticker is made with the first running session, so there may be none yet.
    return m_ticker && m_ticker->isActive();
}

void FocusCard::_changed()
{
    const QJsonObject session = FocusCtl::state().object();
    const QString id = str(session.value(QStringLiteral("id")));
    // The marks belong to one session. A server reply or a pause keeps the id and with it the
    // marks; a new session, or none, clears them.
    if (id != m_lastId) {
        m_lastId = id;
        m_closed = false;
        m_chosenRefs.clear();
    }
    if (session.value(QStringLiteral("status")).toString() == QLatin1String("running")) {
        // A ticker already running is not started again, as that would put off its next tick with
        // each change that arrives.
        if (!ticking()) {
            if (!m_ticker) {
                m_ticker = new QTimer(this);
                connect(m_ticker, &QTimer::timeout, this, &FocusCard::_tick);
            }
            m_ticker->start(g_tick);
        }
    } else if (m_ticker) {
        // A paused or ended session has nothing to count, and the text drawn by render() stays as
        // it is.
        m_ticker->stop();
    }
    render();
}

void FocusCard::_tick()
{
    const QJsonObject session = FocusCtl::state().object();
    // The store has its own end timer; this asks as well once the clock shows the end. Asking
    // repeatedly does no harm, since settling acts only on a running session whose time is up.
    if (whole(session, QStringLiteral("endAt")) - FocusCtl::_browser().now() <= 0)
        detach(settleNow(), "focus card");
    // Only the clock changes between ticks: the rest stays, and so does the keyboard focus.
    if (m_clock)
        m_clock->setText(remainingText(session));
}

QString FocusCard::remainingText(const QJsonObject& session) const
{
    const bool paused = session.value(QStringLiteral("status")).toString() == QLatin1String("paused");
    // While paused the time is measured from the moment of pausing, so the text stands still
    // however long the pause lasts.
    const qint64 reference = paused ? whole(session, QStringLiteral("pausedAt")) : FocusCtl::_browser().now();
    const qint64 left = std::max<qint64>(whole(session, QStringLiteral("endAt")) - reference, 0);
    // Part seconds are dropped: 1499999 ms gives 1499 seconds, shown as 24:59. Minutes do not turn
    // into hours, so an hour and a half reads 90:00.
    const qint64 seconds = left / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void FocusCard::render()
{
    // The control that had the keyboard gets it back in the new view, or, where the new view has no
    // such control (Finish leads to the question), its first one: the keyboard stays in the card.
    QString focused;
    bool hadFocus = false;
    // Looked up before the views are swapped, because the old control leaves the tree further
    // down. Focus outside the card is left where it is.
    if (QWidget* f = QApplication::focusWidget(); f && m_content && m_content->isAncestorOf(f)) {
        focused = f->objectName();
        hadFocus = true;
    }

    const QJsonObject session = FocusCtl::state().object();
    const QString status = session.value(QStringLiteral("status")).toString();
    QWidget* view = nullptr;
    std::optional<Hue> tint;
    if (status == QLatin1String("running") || status == QLatin1String("paused")) {
        view = runningView(session);
        tint = Cat::sphere(str(session.value(QStringLiteral("sphere")))).hue;
    } else if (status == QLatin1String("ended")) {
        view = askView(session);
        tint = Hue::violet;
    } else {
        view = idleView();
    }
    // The second test covers the first render: an idle card has no tint, which could equal the
    // starting value, and the card would then not be given one at all.
    if (tint != m_tint || !m_content) {
        m_tint = tint;
        m_card->setTint(tint ? ColorRef(*tint) : ColorRef());
    }
    if (m_content) {
        // Out of the tree at once, gone once its click (if any) has returned.
        m_content->hide();
        // Leaving the parent also takes the view out of the holder's layout, so the new view is
        // the only one there.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = view;
    // Added before the focus is set below, so the new controls are already part of the window.
    m_holder->layout()->addWidget(view);
    if (hadFocus) {
        // A redraw of the same view finds the same name, such as "focusFinish". After a click on
        // Pause there is no "focusPause" any more, as the button is now "focusResume", and
        // firstControl() decides.
        QWidget* again = focused.isEmpty() ? nullptr : view->findChild<QWidget*>(focused);
        if (!again)
            again = firstControl(view);
        if (again)
            again->setFocus(Qt::OtherFocusReason);
    }
}

namespace {

// The icon badge, the title and an optional control at the end; lines below are indented to the title.
QHBoxLayout* header(QWidget* view, ColorRef color, const QString& title, QWidget* trailing)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(AppSpace::md);
    auto* badge = new IconBadge({ .icon = kFocusIcon, .color = color, .size = 36 }, view);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* text = new StyledText(title, textStyle(16, QFont::DemiBold, 22), view);
    text->setObjectName(QStringLiteral("focusHeader"));
    text->setMaxLines(2);
    text->setHeading(true);
    row->addWidget(text, 1, Qt::AlignVCenter);
    // Only the idle view's start button and the paused label come here; the other headers end with
    // the title.
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QVBoxLayout* body(QWidget* view)
{
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    return column;
}

QVBoxLayout* indented(QVBoxLayout* column)
{
    auto* lines = new QVBoxLayout;
    // The badge's width plus the spacing of the header row, so the lines start under the title. A
    // change of the badge size or the spacing in header() has to be made here too.
    lines->setContentsMargins(36 + AppSpace::md, 0, 0, 0);
    lines->setSpacing(AppSpace::xs);
    column->addLayout(lines);
    return lines;
}

} // namespace

QWidget* FocusCard::idleView()
{
    const auto texts = t();
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("focusIdle"));
    QVBoxLayout* column = body(view);
    auto* start = button(texts->focusStart(), "tonal", QStringLiteral("focusStart"), view);
    connect(start, &QPushButton::clicked, this, [this] { detach(_openStart(), "focus card"); });
    column->addLayout(header(view, Hue::violet, texts->focusTitle(), start));
    QVBoxLayout* lines = indented(column);
    auto* idle = mutedLine(texts->focusIdleText(), QStringLiteral("focusIdleText"), view);
    lines->addWidget(idle);

    QStringList items;
    // Taken from the server's last reply, so the line is missing until one has arrived and follows
    // each new one through _changed().
    for (const QJsonObject& item : mapsOf(FocusCtl::server().object().value(QStringLiteral("today")))) {
        // Sessions answered with "no" are not listed, while "partial" ones are: of a "yes" with 25
        // minutes and a "no" with 10, only the first appears.
        if (str(item.value(QStringLiteral("outcome"))) == QLatin1String("no"))
            continue;
        items.append(_focusTitle(item) + QStringLiteral(" · ") + fmtMinutes(whole(item, QStringLiteral("minutes"))));
    }
    if (!items.isEmpty()) {
        auto* today = new StyledText(texts->focusToday() + QStringLiteral(": ") + items.join(QStringLiteral(", ")),
            AppType(tokens(view)).secondary(), view);
        today->setObjectName(QStringLiteral("focusTodayLine"));
        today->setColor(&AppTokens::ink);
        lines->addWidget(today);
    }
    return view;
}

QWidget* FocusCard::runningView(const QJsonObject& session)
{
    const auto texts = t();
    const bool paused = session.value(QStringLiteral("status")).toString() == QLatin1String("paused");
    auto* view = new QWidget;
    // The two states have separate names although they share this code, so they can be told apart
    // from outside.
    view->setObjectName(paused ? QStringLiteral("focusPausedView") : QStringLiteral("focusRunning"));
    QVBoxLayout* column = body(view);
    QWidget* pill = nullptr;
    if (paused) {
        pill = new Pill({ .label = texts->focusPausedLabel(), .color = &AppTokens::muted }, view);
        pill->setObjectName(QStringLiteral("focusPausedPill"));
    }
    const ColorRef sphere = Cat::sphere(str(session.value(QStringLiteral("sphere")))).hue;
    column->addLayout(header(view, sphere, str(session.value(QStringLiteral("task"))), pill));
    QVBoxLayout* lines = indented(column);
    // The title above shows the session's own task; this line adds the others, without repeating
    // it.
    const QStringList others = _otherTasks(session);
    if (!others.isEmpty())
        lines->addWidget(new StyledText(others.join(QStringLiteral(" · ")), AppType(tokens(view)).secondary(), view));
    QStringList spheres;
    for (const QJsonValue& key : session.value(QStringLiteral("spheres")).toArray()) {
        // The list comes from the stored session, so entries that are not strings are passed over.
        if (key.isString())
            spheres.append(_sphereName(key.toString()));
    }
    if (!spheres.isEmpty())
        lines->addWidget(mutedLine(spheres.join(QStringLiteral(" · ")), QStringLiteral("focusSpheres"), view));

    auto* clock = new FocusClock(view);
    // Filled in at once instead of at the first tick. For a paused session it is the only time the
    // text is set, as no ticker runs.
    clock->setText(remainingText(session));
    clock->setColor(paused ? ColorRef(&AppTokens::muted) : ColorRef(&AppTokens::ink));
    lines->addWidget(clock);
    // _tick() writes to this clock, so it must be the one in the view just built.
    m_clock = clock;

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The method is fixed when the view is built. A click that comes too late is harmless, because
    // the store pauses only a running session and resumes only a paused one.
    const QString method = paused ? QStringLiteral("resume") : QStringLiteral("pause");
    auto* toggle = button(paused ? texts->focusResume() : texts->focusPause(), "text",
        paused ? QStringLiteral("focusResume") : QStringLiteral("focusPause"), view);
    connect(toggle, &QPushButton::clicked, this, [this, method] { detach(_call(method), "focus card"); });
    auto* finish = button(texts->focusFinish(), "tonal", QStringLiteral("focusFinish"), view);
    // Only ends the session. Its result is asked for in the next view, which appears once the
    // status has become "ended".
    connect(finish, &QPushButton::clicked, this, [this] { detach(_call(QStringLiteral("end")), "focus card"); });
    buttons->addWidget(toggle);
    buttons->addWidget(finish);
    column->addLayout(buttons);
    return view;
}

QWidget* FocusCard::askView(const QJsonObject& session)
{
    const auto texts = t();
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("focusAsk"));
    QVBoxLayout* column = body(view);
    column->addLayout(header(view, Hue::violet, texts->focusAsk(), nullptr));
    QVBoxLayout* lines = indented(column);
    lines->addWidget(mutedLine(texts->focusAskText(_focusTitle(session), fmtMinutes(whole(session, "actual"))),
        QStringLiteral("focusAskText"), view));

    // Tasks that can be ticked off: those from the list with a text reference. If there is at
    // least one, each gets its own box and the choice goes into m_chosenRefs; otherwise the
    // session's own reference may get a single box, kept in m_closed.
    QList<QJsonObject> closable;
    for (const QJsonObject& task : mapsOf(session.value(QStringLiteral("tasks")))) {
        if (str(task.value(QStringLiteral("source"))) == QLatin1String("list") && task.value("ref").isString())
            closable.append(task);
    }
    if (!closable.isEmpty()) {
        lines->addWidget(mutedLine(texts->focusMarkDone(), QStringLiteral("focusMarkDone"), view));
        for (const QJsonObject& task : std::as_const(closable)) {
            const QString ref = task.value(QStringLiteral("ref")).toString();
            // Task titles are the user's own text: the check box shows them as plain text.
            auto* box = new QCheckBox(withoutDirectionControls(str(task.value(QStringLiteral("task")))), view);
            // With the reference in its name, a box that had the keyboard is found again after a
            // redraw.
            box->setObjectName(QStringLiteral("focusTask-") + ref);
            // Restores the mark after a redraw. It is set before the signal is connected, so this
            // does not count as a click.
            box->setChecked(m_chosenRefs.contains(ref));
            connect(box, &QCheckBox::toggled, this, [this, ref](bool on) {
                // Removed first in both cases, so a reference is in the list at most once.
                m_chosenRefs.removeAll(ref);
                if (on)
                    m_chosenRefs.append(ref);
            });
            lines->addWidget(box);
        }
    } else if (str(session.value(QStringLiteral("source"))) == QLatin1String("list")
        && !session.value(QStringLiteral("ref")).isNull() && !session.value(QStringLiteral("ref")).isUndefined()) {
        auto* box = new QCheckBox(texts->focusClosed(), view);
        box->setObjectName(QStringLiteral("focusClosed"));
        box->setChecked(m_closed);
        connect(box, &QCheckBox::toggled, this, [this](bool on) { m_closed = on; });
        lines->addWidget(box);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The first text is what the finish record carries, the same in all languages; the second is
    // the translated label.
    const std::pair<QString, QString> answers[] = {
        { QStringLiteral("yes"), texts->focusYes() },
        { QStringLiteral("partial"), texts->focusPartial() },
        { QStringLiteral("no"), texts->focusNo() },
    };
    for (const auto& [outcome, label] : answers) {
        const char* variant = outcome == QLatin1String("no") ? "outlined" : "tonal";
        auto* b = button(label, variant, QStringLiteral("focusAnswer-") + outcome, view);
        // The outcome is copied into the handler, since the array it comes from is gone once the
        // view has been built.
        connect(b, &QPushButton::clicked, this, [this, outcome = outcome] { detach(_answer(outcome), "focus card"); });
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    auto* discardRow = new QHBoxLayout;
    discardRow->addStretch(1);
    auto* discard = button(texts->focusDiscard(), "text", QStringLiteral("focusDiscard"), view);
    // Discarding queues a cancel in place of a finish, so the server gets the id but no minutes
    // and no outcome.
    connect(discard, &QPushButton::clicked, this, [this] { detach(_call(QStringLiteral("cancel")), "focus card"); });
    discardRow->addWidget(discard);
    column->addLayout(discardRow);
    return view;
}

QCoro::Task<void> FocusCard::_call(QString method)
{
    // A named value, because GCC 12 destroys temporary arguments of a coroutine call inside
    // co_await twice.
    const QJsonValue unused;
    // A failure of the store is not caught here and ends in the detached task.
    co_await FocusCtl::call(method, unused);
}

QCoro::Task<void> FocusCard::_openStart()
{
    co_await showFocusStart(this);
}

QCoro::Task<void> FocusCard::_answer(QString outcome)
{
    const bool no = outcome == QLatin1String("no");
    // With "no" the marks are dropped, even if boxes were ticked: a session that did not succeed
    // closes no task.
    const bool closed = no ? false : m_closed;
    const QStringList refs = no ? QStringList() : m_chosenRefs;
    // Read before waiting, because answering removes the session and the state is then idle,
    // without an id.
    const QString id = str(FocusCtl::state().object().value(QStringLiteral("id")));
    // The card may be destroyed while the answer is stored and sent; the check after the wait
    // depends on this.
    QPointer<FocusCard> self(this);
    try {
        co_await FocusCtl::answer(outcome, closed, refs);
    } catch (...) {
        // When the store could not be changed the session is still ended, so the question stays on
        // the card and can be answered again.
        qCDebug(lcFocusCard) << "answering the focus session failed";
        co_return;
    }
    // After a "no" there is nothing to confirm, so no message follows.
    if (!self || no)
        co_return;
    // A finish not sent yet says nothing now; it is delivered later.
    if (FocusCtl::_delivered().ids().contains(id))
        toast(this, t()->focusSaved());
}
