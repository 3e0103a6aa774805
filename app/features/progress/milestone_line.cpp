/*
 * Draws one milestone as a row of date, icon, text, marks and experience, and holds the helpers
 * that turn JSON values into those parts. Whether the row reacts to input depends on the
 * long-press callback: with one, the constructor creates a timer and accepts Tab focus. The
 * callback then runs after a held left button, or at once on a right click, the Menu key or
 * Shift+F10. The event handlers share the timer, which a left press starts and a release or leave
 * stops.
 */
#include "features/progress/milestone_line.h"

#include "base/json.h"
#include "date_format.h"
#include "l10n/l10n.h"
#include "ui/styled_text.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>

namespace {

using Template = QString (AppLocalizations::*)(const QString&) const;

// Pairs a kind with the phrase that wraps its title. The method pointer is resolved at each call,
// so the phrase comes in the current language.
struct Kind {
    const char16_t* kind;
    Template text;
};

constexpr Kind kKinds[] = {
    { u"achievement", &AppLocalizations::progressStoryAchievement },
    { u"goal", &AppLocalizations::progressStoryGoal },
    { u"week", &AppLocalizations::progressStoryWeek },
    { u"chapter", &AppLocalizations::progressStoryChapter },
    { u"step", &AppLocalizations::progressStoryStep },
    { u"quest", &AppLocalizations::progressStoryQuest },
    { u"focus", &AppLocalizations::progressStoryFocus },
};

struct KindIcon {
    const char16_t* kind;
    MaterialIcon icon;
};

// This table has more kinds than the one above: moment, rhythm and return have an icon but no
// phrase, so storyText() gives their title unchanged.
constexpr KindIcon kIcons[] = {
    { u"achievement", { 0xea23 } }, // emoji_events
    { u"goal", { 0xe153 } }, // flag
    { u"step", { 0xe5ca } }, // check
    { u"moment", { 0xe430 } }, // wb_sunny
    { u"week", { 0xe614 } }, // event_available
    { u"rhythm", { 0xe01d } }, // equalizer
    { u"return", { 0xeba1 } }, // u_turn_left
    { u"chapter", { 0xea19 } }, // menu_book
    { u"quest", { 0xe87a } }, // explore
    { u"focus", { 0xe3b4 } }, // center_focus_strong
};
// Stands in for a kind the table does not know, so kindIcon() always has an icon to return.
constexpr MaterialIcon kSparkles { 0xe65f };

} // namespace

QString storyText(const QJsonObject& milestone)
{
    const QString kind = str(milestone.value(u"kind"));
    const QString title = str(milestone.value(u"title"));
    for (const Kind& k : kKinds)
        if (kind == QStringView(k.kind))
            return ((*t()).*k.text)(title);
    return title;
}

MaterialIcon kindIcon(const QString& kind)
{
    for (const KindIcon& k : kIcons)
        if (kind == QStringView(k.kind))
            return k.icon;
    return kSparkles;
}

QString lineDate(const QJsonValue& value)
{
    const QString text = str(value).trimmed();
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        QString iso = text;
        // Position 10 is right after a ten-character date. The size test keeps the access in
        // range, and a space found there becomes the T that ISO date-times use.
        if (iso.size() > 10 && iso[10] == u' ')
            iso[10] = u'T';
        // The form with milliseconds is tried first, then the one without.
        QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (!at.isValid())
            at = QDateTime::fromString(iso, Qt::ISODate);
        // The day as written: the server's date-times carry the day they belong to.
        date = at.isValid() ? QDate::fromString(iso.left(10), Qt::ISODate) : QDate();
    }
    // Text that cannot be read gives an empty string; a valid 5 March gives 05.03.
    return date.isValid() ? formatDate(date, QStringLiteral("dd.MM")) : QString();
}

// The callback is moved out of args before the body runs, so from here on the code must test
// m_onLongPress and not args.onLongPress. The other fields of args are still intact.
MilestoneLine::MilestoneLine(Args args, QWidget* parent)
    : QWidget(parent)
    , m_onLongPress(std::move(args.onLongPress))
{
    setObjectName(QStringLiteral("line"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    // The flag decides, not the text: a row whose date could not be read keeps an empty column of
    // the same width, and its icon stays in line with its neighbours.
    if (args.hasDate) {
        m_date = new StyledText(args.date, textStyle(12, QFont::Normal, 0));
        m_date->setColor(&AppTokens::muted);
        m_date->setMaxLines(2);
        m_date->setFixedWidth(args.dateWidth);
        row->addWidget(m_date, 0, Qt::AlignTop);
    }
    row->addWidget(new IconView(args.icon, 18, args.color), 0, Qt::AlignTop);
    auto* middle = new QWidget;
    auto* column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xxs);
    m_text = new StyledText(args.text, textStyle(14, QFont::Normal, 0));
    column->addWidget(m_text);
    // The reason is appended to the marks and has no line of its own, so a milestone without marks
    // does not show its why.
    if (args.marks) {
        QString second = *args.marks;
        if (!args.why.isEmpty())
            second += QStringLiteral(" · ") + args.why;
        m_marks = new StyledText(second, textStyle(12, QFont::Medium, 0));
        m_marks->setColor(args.color);
        column->addWidget(m_marks);
    }
    row->addWidget(middle, 1);
    // Missing, zero and negative experience leave the label out; 25 is shown as +25.
    if (args.xp && *args.xp > 0) {
        m_xp = new StyledText(QStringLiteral("+") + QString::number(*args.xp), textStyle(12, QFont::DemiBold, 0));
        m_xp->setColor(&AppTokens::muted);
        m_xp->setWrap(false);
        row->addWidget(m_xp, 0, Qt::AlignTop);
    }
    // The timer exists only for rows with a callback, which is why the release and leave handlers
    // test m_hold first. As a child of the row it is destroyed with it, so it cannot fire for a
    // row that is gone.
    if (m_onLongPress) {
        setFocusPolicy(Qt::TabFocus);
        m_hold = new QTimer(this);
        m_hold->setSingleShot(true);
        m_hold->setInterval(kHoldMs);
        connect(m_hold, &QTimer::timeout, this, [this] { m_onLongPress(); });
    }
}

void MilestoneLine::mousePressEvent(QMouseEvent* event)
{
    if (!m_onLongPress) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A right click needs no holding: the callback runs straight from the press and the timer is
    // not started.
    if (event->button() == Qt::RightButton) {
        event->accept();
        m_onLongPress();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // The callback runs if the button stays down for kHoldMs; a shorter press ends in
        // mouseReleaseEvent(), which stops the timer.
        m_hold->start();
    }
}

void MilestoneLine::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_hold)
        m_hold->stop();
    QWidget::mouseReleaseEvent(event);
}

void MilestoneLine::leaveEvent(QEvent* event)
{
    // Moving off the row cancels a running hold. Stopping a timer that has already fired or was
    // not started has no effect.
    if (m_hold)
        m_hold->stop();
    QWidget::leaveEvent(event);
}

void MilestoneLine::keyPressEvent(QKeyEvent* event)
{
    // The keyboard route to the same action, using the usual context menu keys. Other keys, and
    // rows without a callback, go on to QWidget.
    if (m_onLongPress
        && (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier))) {
        m_onLongPress();
        return;
    }
    QWidget::keyPressEvent(event);
}
