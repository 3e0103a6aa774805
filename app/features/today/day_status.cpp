/*
 * Draws the current day's status: schedule, remaining tasks, evening row and closing notes, in two
 * columns from 600 px on, else, or with large text, in one. values() reduces the brief and the
 * clock to what is to be shown, and render() rebuilds the content from that on minute ticks, clock
 * or settings changes, new args and a change of column count. The widgets handed in through Args
 * and the tickable rows in m_rows outlive a redraw, so detachParts() must move them out before the
 * old content is deleted. m_placed records which kept rows the new drawing has claimed.
 */
#include "features/today/day_status.h"

#include "calendar.h"
#include "calendar_projection.h"
#include "features/today/brief_task_row.h"
#include "features/today/day_brief.h"
#include "format.h"
#include "l10n/l10n.h"
#include "ui/desktop_settings.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/scroll_memory.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The limits for the schedule and the take list are hard cuts with no count of the rest; the one
// for tasks gives way once the list is expanded.
constexpr int kScheduleRows = 4;
constexpr int kOpenTasks = 3;
constexpr int kTakeItems = 6;

// 14 px text as the desktop's text size makes it; past 21 px the status draws for large text.
bool largeText()
{
    // The limit itself still counts as normal: a scale of 1.5 gives exactly 21, and only more than
    // that is large.
    return 14 * DesktopSettings::instance().textScale() > 21;
}

// Zero-padded, so values() can compare it as text with the rows' start and end.
QString hhmm(const QDateTime& at)
{
    return at.toString(QStringLiteral("HH:mm"));
}

StyledText* secondary(const QString& text, QWidget* parent = nullptr)
{
    auto* line = new StyledText(text, textStyle(13, QFont::Normal, 18), parent);
    line->setColor(&AppTokens::muted);
    return line;
}

// The heading of a block of the status, with an optional view at its end.
QWidget* dayHeading(const QString& title, QWidget* trailing, bool large)
{
    auto* heading = new QWidget;
    heading->setObjectName(QStringLiteral("dayHeading"));
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 4);
    auto* text = new StyledText(
        title, large ? textStyle(17, QFont::DemiBold, 22, -0.2) : textStyle(14, QFont::DemiBold, 19), heading);
    text->setHeading(true);
    row->addWidget(text, 1, Qt::AlignVCenter);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    return heading;
}

// A hairline in the line colour, across or down.
QWidget* hairline(Qt::Orientation orientation)
{
    auto* line = new Panel({ .tint = {} });
    line->setObjectName(QStringLiteral("hairline"));
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

} // namespace

DayStatus::DayStatus(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_timer(new QTimer(this))
    , m_day(calendarDate(CalendarClock::instance().now()))
{
    setObjectName(QStringLiteral("dayStatus"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Each timeout measures the distance to the next minute anew, so the ticks cannot drift away
    // from the clock.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        refresh();
        schedule();
    });
    connect(&CalendarClock::instance(), &CalendarClock::changesChanged, this, [this] { refresh(); });
    // Larger desktop text needs one column and a calendar button without words.
    connect(&DesktopSettings::instance(), &DesktopSettings::changed, this, [this] { render(); });
    // Minutes may have passed while the timer stood still, so coming to the front redraws before
    // arming it again. A window that is merely inactive keeps its ticks.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            refresh();
            schedule();
        } else if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden) {
            m_timer->stop();
        }
    });
    schedule();
    render();
}

DayStatus::~DayStatus() = default;

// Takes charge of the three part widgets: they are reparented here and deleted once a later call
// leaves them out. Each old part is compared with all new ones, so a part may change its slot and
// survive.
void DayStatus::setArgs(Args args)
{
    // The parts of the previous configuration go unless they come again.
    for (QWidget* old : { m_args.morningStep, m_args.eveningRow, m_args.weekRow })
        if (old && old != args.morningStep && old != args.eveningRow && old != args.weekRow)
            old->deleteLater();
    // Replaced before render(), so detachParts() rescues only the new parts; a dropped one that
    // was on show stays in the old content and is hidden with it.
    m_args = std::move(args);
    render();
}

// Ranges from 1000 to 60000: second 45 gives 15000, second 0 a full minute. Milliseconds are
// ignored, so a tick may come up to a second after the minute turns, but not before it on that
// account.
int DayStatus::msToNextMinute()
{
    return (60 - CalendarClock::instance().now().time().second()) * 1000;
}

void DayStatus::schedule()
{
    m_timer->stop();
    m_timer->start(msToNextMinute());
}

// On a new day the lists fold back. m_day must be set before render(), because rest() builds the
// fold's storage key from it, and onReload comes last, when the new day's view is already in
// place.
void DayStatus::refresh()
{
    const QString day = calendarDate(CalendarClock::instance().now());
    const bool changed = day != m_day;
    m_day = day;
    if (changed) {
        m_expanded = false;
        m_foldOpen = false;
    }
    render();
    if (changed && m_args.onReload)
        m_args.onReload();
}

// Gives the time after which an unprojected row is over. A row from 23:00 to 01:00 yields "24:00",
// which sorts after every "HH:mm" of the day, so the row stays until the day ends. Without an end,
// a row is over once its start has passed.
QString DayStatus::endsAt(const QJsonObject& row)
{
    const QString start = str(row.value(u"start"));
    const QString end = str(row.value(u"end"));
    if (end.isEmpty())
        return start;
    if (end < start)
        return QStringLiteral("24:00");
    return end;
}

// Uses no member, only the args and time passed in; render() hands the result on to the block
// builders.
DayStatus::Values DayStatus::values(const Args& args, const QDateTime& now)
{
    Values v;
    CivilTimes civilTimes;
    const QString nowText = hhmm(now);
    v.projected = projectBrief(args.brief, now);
    v.isProjected = v.projected.value(u"projected") == QJsonValue(true);
    QHash<QString, QJsonObject> sections;
    for (const QJsonObject& section : mapsOf(v.projected.value(u"sections")))
        sections.insert(str(section.value(u"id")), section);

    // A projected brief keeps all its rows. Otherwise a row goes once its end lies before now: at
    // 10:30 one ending 10:30 stays and one ending 10:29 goes.
    for (const QJsonObject& row : mapsOf(sections.value(QStringLiteral("timeline")).value(u"rows")))
        if (v.isProjected || !(endsAt(row) < nowText))
            v.rows << row;
    v.started.reserve(v.rows.size());
    for (const QJsonObject& row : v.rows) {
        bool started;
        if (v.isProjected) {
            // Projected rows carry real instants and come in the order of their starts: once one has not
            // started, none after it has, and a day of thousands of rows reads no more of them.
            if (!v.started.isEmpty() && !v.started.last()) {
                // Fills up with false so that `started` keeps one entry per row; scheduleBlock()
                // reads both lists with the same index.
                v.started.resize(v.rows.size(), false);
                break;
            }
            // A row without a readable start counts as not started.
            const std::optional<QDateTime> start = calendarStart(row);
            started = start && !(*start > now);
        } else {
            started = !(str(row.value(u"start")) > nowText);
        }
        v.started << started;
    }
    const auto firstStarted = std::find(v.started.begin(), v.started.end(), true);
    // The first started row is current. If none has started it is row 0, the next one up, so
    // current does not imply started; -1 means there are no rows.
    v.current = firstStarted != v.started.end() ? int(firstStarted - v.started.begin()) : (v.rows.isEmpty() ? -1 : 0);

    QList<QJsonObject> plans;
    for (const QJsonObject& item : mapsOf(sections.value(QStringLiteral("tasks")).value(u"items"))) {
        // An item under the morning key is neither listed nor counted among the remaining tasks.
        if (args.morningKey && str(item.value(u"item_key")) == *args.morningKey)
            continue;
        (str(item.value(u"kind")) == u"plan" ? plans : v.tasks) << item;
    }
    // Plans go after all other kinds, and each group keeps the brief's order: plan A, task B, plan
    // C becomes B, A, C.
    v.tasks << plans;
    v.take = mapsOf(sections.value(QStringLiteral("take")).value(u"items"));
    v.tomorrow = mapsOf(v.projected.value(u"tomorrow"));
    // A headline that is set but empty still replaces the phrase, and below() then shows no
    // sentence.
    v.sentence = (args.headline ? *args.headline : str(v.projected.value(u"phrase"))).trimmed();

    const QString date = v.projected.contains(u"date") ? str(v.projected.value(u"date")) : calendarDate(now);
    // Evening data must name the date being shown; without a day it counts only for an unprojected
    // brief. Otherwise the close of one day would mark another as closed.
    const bool eveningOfDay = (args.evening.contains(u"day") && str(args.evening.value(u"day")) == date)
        || (!v.isProjected && !args.evening.contains(u"day"));
    const QJsonObject evening = eveningOfDay ? args.evening : QJsonObject {};
    v.closed = asMap(evening.value(u"closed"));
    // The brief's own flag can close the day without a closing map; below() then has no closing
    // time to print.
    v.dayClosed = !v.closed.isEmpty() || v.projected.value(u"closed") == QJsonValue(true);
    // Needs an explicit false: a brief without "in_window", or with any row or task left, is not
    // reported as lacking data.
    v.noCalendarData = v.projected.value(u"in_window") == QJsonValue(false) && v.rows.isEmpty() && v.tasks.isEmpty();
    return v;
}

void DayStatus::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Redraws only when the column count would change: going from 580 to 610 px does so at normal
    // text size, going from 700 to 900 px does not. render() updates m_wide, so the next resize
    // compares with the new state.
    if ((width() >= 600 && !largeText()) != m_wide)
        render();
}

// Gets the reused widgets out of the old content, whose deletion would take its children along.
// They end up explicitly hidden, and a layout does not show such a widget by itself, so whoever
// places one again must also show it.
void DayStatus::detachParts()
{
    for (QWidget* part : { m_args.morningStep, m_args.eveningRow, m_args.weekRow })
        if (part) {
            part->hide();
            part->setParent(this);
        }
    // Entries can be null, as a QPointer clears itself when its row is deleted.
    for (const QPointer<QWidget>& row : std::as_const(m_rows))
        if (row) {
            row->hide();
            row->setParent(this);
        }
}

// Hands out each kept row at most once per drawing. If two items share an identity, the first gets
// the kept row and the second a fresh one that is not stored and goes with the content.
QWidget* DayStatus::taskRow(const QJsonObject& task)
{
    const QString identity = DayBrief::taskIdentity(task);
    if (!m_placed.contains(identity)) {
        if (QWidget* kept = m_rows.value(identity)) {
            m_placed.insert(identity);
            return kept;
        }
    }
    // onReload serves as the row's onChanged, so without it no row is tickable and none is kept.
    QWidget* row = DayBrief::taskRow(task, m_args.onReload);
    // Plain rows carry no identity property, so they are made anew in each drawing.
    if (row->property("identity").isValid() && !m_placed.contains(identity)) {
        m_rows.insert(identity, row);
        m_placed.insert(identity);
    }
    return row;
}

void DayStatus::render()
{
    // Hiding a focused widget would hand the focus on and scroll the page to it: let go of the focus
    // first, and put it and the page's scroll position back once the redraw is in place.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused))
        focused = nullptr;
    const QString focusedName = focused ? focused->objectName() : QString();
    if (focused)
        focused->clearFocus();
    // Every scroll area around the status is remembered, not just the nearest, since the redraw
    // may shift any of them.
    QList<std::pair<QPointer<QScrollBar>, int>> scrolls;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up))
            scrolls.append({ area->verticalScrollBar(), area->verticalScrollBar()->value() });

    // Cleared here and not at the end, because a SlicedColumn may still ask taskRow() for rows
    // after this drawing has returned.
    m_placed.clear();
    detachParts();
    // The old content lives on until the event loop deletes it, so it is hidden and taken out of
    // the layout now; otherwise it would share the space with the new one.
    if (m_content) {
        m_content->hide();
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    // Built hidden and shown once at the end: a part shown inside a shown widget lays the whole
    // window out again, once per part.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("statusContent"));
    m_content->hide();
    m_layout->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const Values v = values(m_args, CalendarClock::instance().now());
    m_wide = width() >= 600 && !largeText();
    if (m_wide) {
        auto* columns = new QHBoxLayout;
        columns->setSpacing(24);
        auto* left = new QVBoxLayout;
        left->setSpacing(0);
        if (m_args.morningStep) {
            left->addWidget(m_args.morningStep);
            left->addSpacing(16);
        }
        left->addWidget(rest(v, false));
        left->addSpacing(12);
        left->addWidget(closeDay());
        left->addStretch(1);
        auto* right = new QHBoxLayout;
        right->setSpacing(16);
        right->addWidget(hairline(Qt::Vertical));
        auto* inner = new QVBoxLayout;
        inner->setSpacing(0);
        inner->addWidget(scheduleBlock(v));
        // The week row is placed only in the wide form; in one column it stays hidden where
        // detachParts() put it.
        if (m_args.weekRow) {
            inner->addSpacing(12);
            inner->addWidget(m_args.weekRow);
            reveal(m_args.weekRow);
        }
        inner->addStretch(1);
        right->addLayout(inner, 1);
        columns->addLayout(left, 6);
        columns->addLayout(right, 4);
        column->addLayout(columns);
    } else {
        if (m_args.morningStep) {
            column->addWidget(m_args.morningStep);
            column->addSpacing(24);
        }
        column->addWidget(scheduleBlock(v));
        // In one column the block is left out when there are no tasks, while the wide form keeps
        // it and says that there are none.
        if (!v.tasks.isEmpty()) {
            column->addSpacing(8);
            column->addWidget(rest(v, true));
        }
        column->addSpacing(12);
        column->addWidget(closeDay());
    }
    if (m_args.morningStep)
        reveal(m_args.morningStep);
    column->addWidget(below(v));

    // Rows no longer listed go, unless their tick is still on its way: it must still end in its notice.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        auto* row = qobject_cast<BriefTaskRow*>(it.value().data());
        // A dead entry goes at once, and so does a live row that is neither placed nor busy. A
        // busy row without a place stays in m_rows, hidden under this widget, so a later drawing
        // can take it up again.
        if (!it.value() || (!m_placed.contains(it.key()) && !(row && row->isBusy()))) {
            if (it.value())
                it.value()->deleteLater();
            // erase() already returns the next entry, so only the other branch advances.
            it = m_rows.erase(it);
        } else {
            if (m_placed.contains(it.key()))
                reveal(it.value());
            ++it;
        }
    }

    // Shown now rather than on the next turn of the event loop, so the focus can go back at once.
    m_content->show();
    // True for a kept part or row that was placed again. A widget left in the old content fails
    // the test, as that was hidden above, even though it may not be deleted yet.
    if (focused && focused->isVisibleTo(window())) {
        focused->setFocus(Qt::OtherFocusReason);
    } else if (!focusedName.isEmpty()) {
        // A control made anew (the calendar button, the evening row): the one of the same name.
        const QList<QWidget*> same = m_content->findChildren<QWidget*>(focusedName);
        // With several widgets of that name, such as task rows, it is open which one was meant, so
        // the focus stays cleared.
        if (same.size() == 1 && same.first()->focusPolicy() != Qt::NoFocus)
            same.first()->setFocus(Qt::OtherFocusReason);
    }
    for (const auto& [bar, value] : scrolls) {
        if (!bar || value == 0)
            continue;
        // A scroll bar clamps to its present range: restoring 800 while the maximum is still 500
        // lands on 500, and the deferred call below then tries 800 again.
        bar->setValue(value);
        // Again once the page has laid itself out anew, only where the redraw left it short: a place
        // set meanwhile (the shell bringing the page back where it was) stands.
        QTimer::singleShot(0, bar, [bar = bar, value = value] {
            if (bar && bar->value() < value)
                bar->setValue(value);
        });
    }
}

QWidget* DayStatus::scheduleBlock(const Values& v)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("schedule"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* calendar = nullptr;
    if (m_args.onCalendar && largeText()) {
        QToolButton* button = glyphButton(
            { .glyph = KevaGlyph::calendar, .color = &AppTokens::ink, .size = 20 }, t()->planCalendarTitle(), 40);
        connect(button, &QToolButton::clicked, this, [onCalendar = m_args.onCalendar] { onCalendar(); });
        calendar = button;
    } else if (m_args.onCalendar) {
        calendar = new TextLink({ .label = t()->planCalendarTitle(), .onTap = m_args.onCalendar });
    }
    if (calendar)
        calendar->setObjectName(QStringLiteral("calendarButton"));
    column->addWidget(dayHeading(t()->workspaceTodaySchedule(), calendar, true));
    // Checked first because the rows are empty in this case too, and the last branch would present
    // the day as free.
    if (v.noCalendarData) {
        column->addWidget(secondary(t()->calendarDataUnavailable()));
    } else if (!v.rows.isEmpty()) {
        for (int i = 0; i < std::min<int>(kScheduleRows, v.rows.size()); ++i)
            column->addWidget(scheduleRow(v.rows[i], i == v.current, v.started[i]));
    } else {
        column->addWidget(secondary(t()->statusNoSchedule()));
    }
    return block;
}

QWidget* DayStatus::scheduleRow(const QJsonObject& row, bool current, bool started)
{
    auto* line = new QWidget;
    line->setObjectName(current ? QStringLiteral("scheduleRowCurrent") : QStringLiteral("scheduleRow"));
    line->setMinimumHeight(48);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    TextStyle timeStyle = textStyle(13, current ? QFont::DemiBold : QFont::Normal, 21);
    auto* time = new StyledText(str(row.value(u"start")), timeStyle, line);
    time->setObjectName(QStringLiteral("time"));
    time->setColor(current ? ColorRef(&AppTokens::accentColor) : ColorRef(&AppTokens::muted));
    // Wide enough for "HH:mm" at the desktop's text size, so the rows' texts stay aligned.
    time->setFixedWidth(int(std::lround(48 * DesktopSettings::instance().textScale())));
    layout->addWidget(time, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* text
        = new StyledText(str(row.value(u"text")), textStyle(15, current ? QFont::Medium : QFont::Normal, 21), line);
    text->setObjectName(QStringLiteral("label"));
    texts->addWidget(text);
    if (!str(row.value(u"end")).isEmpty()) {
        const QString endLabel = calendarTimeLabel(row, u"end_date", u"end");
        auto* until = secondary(
            DayBrief::crossesMidnight(row) ? t()->statusUntilTomorrow(endLabel) : t()->statusUntil(endLabel), line);
        until->setObjectName(QStringLiteral("until"));
        texts->addWidget(until);
    }
    const QString note = str(row.value(u"note"));
    if (!note.isEmpty())
        texts->addWidget(secondary(note, line));
    // The start in its zone is added only for a current row that has begun; arrival and travel
    // time do not depend on this flag.
    if (QWidget* source = DayBrief::calendarSource(row, current && started))
        texts->addWidget(source);
    layout->addLayout(texts, 1);
    if (m_args.planEditButton) {
        // The callback may return null for a row that has no edit button.
        if (QWidget* edit = m_args.planEditButton(line, row))
            layout->addWidget(edit, 0, Qt::AlignVCenter);
    }
    return line;
}

// With `fold` the tasks sit behind a toggle and are built only while it is open; without it the
// first few are shown under a heading, with a link to the rest.
QWidget* DayStatus::rest(const Values& v, bool fold)
{
    auto* block = new QWidget;
    block->setObjectName(fold ? QStringLiteral("restFolded") : QStringLiteral("rest"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (fold) {
        // Kept per day by the shell, so a visit to another tab leaves it as it was.
        const QString key = QStringLiteral("workspace-remaining-tasks-") + m_day;
        m_foldOpen = storedOpen(this, key, m_foldOpen);
        auto* toggle = new TapSurface(block);
        toggle->setObjectName(QStringLiteral("restToggle"));
        toggle->setMinimumHeight(44);
        toggle->setCheckable(true);
        toggle->setChecked(m_foldOpen);
        auto* row = new QHBoxLayout(toggle);
        row->setContentsMargins(0, 0, 0, 0);
        auto* title
            = new StyledText(t()->workspaceRemainingTasks(v.tasks.size()), textStyle(14, QFont::Medium, 19), toggle);
        // The title and the chevron let mouse events through, so a tap on either reaches the
        // toggle beneath.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(title, 1, Qt::AlignVCenter);
        auto* chevron
            = new IconView(MaterialIcon { char16_t(m_foldOpen ? 0xe5ce : 0xe5cf) }, 20, &AppTokens::muted, toggle);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        toggle->setOnTap([this, key] {
            m_foldOpen = !m_foldOpen;
            storeOpen(this, key, m_foldOpen);
            // Deferred until the tap has been handled, since render() discards the content this
            // toggle sits in.
            QTimer::singleShot(0, this, [this] { render(); });
        });
        column->addWidget(toggle);
        if (m_foldOpen)
            column->addWidget(taskList(v.tasks));
        return block;
    }
    column->addWidget(dayHeading(t()->workspaceMoreTasksHeading(), nullptr, true));
    if (v.tasks.isEmpty())
        column->addWidget(secondary(t()->workspaceNoOtherTasks()));
    // With 8 tasks, 3 are shown and the link offers the other 5. Once expanded, `shown` equals the
    // count and the link is gone.
    const int shown = m_expanded ? int(v.tasks.size()) : std::min<int>(kOpenTasks, v.tasks.size());
    if (m_expanded)
        column->addWidget(taskList(v.tasks));
    else
        for (int i = 0; i < shown; ++i)
            column->addWidget(taskRow(v.tasks[i]));
    if (shown < v.tasks.size()) {
        auto* more = new TextLink({ .label = t()->statusMoreTasks(v.tasks.size() - shown), .onTap = [this] {
                                       m_expanded = true;
                                       // Not from inside the link being torn down.
                                       QTimer::singleShot(0, this, [this] { render(); });
                                   } });
        more->setObjectName(QStringLiteral("moreTasks"));
        column->addWidget(more, 0, Qt::AlignLeft);
    }
    return block;
}

// The task list is copied into the builder, because rows may be asked for after render() has
// returned and its Values are gone.
QWidget* DayStatus::taskList(const QList<QJsonObject>& tasks)
{
    // Built as the page scrolls to them: a day may hold thousands of tasks.
    return new SlicedColumn(tasks.size(), [this, tasks](qsizetype i) -> QWidget* {
        QWidget* row = taskRow(tasks[i]);
        if (row->parentWidget() != this || !row->isHidden())
            return row;
        // A row kept from the last drawing, its tick still under way, was put away hidden; the column
        // leaves a row hidden on purpose as it is, so it comes back in a holder.
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row);
        // The row was hidden explicitly, so it must be shown explicitly; the holder is new and
        // carries no such mark.
        row->show();
        return holder;
    });
}

// The line is drawn even when there is no evening row to follow it.
QWidget* DayStatus::closeDay()
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("closeDay"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(hairline(Qt::Horizontal));
    if (m_args.eveningRow) {
        column->addWidget(m_args.eveningRow);
        reveal(m_args.eveningRow);
    }
    return block;
}

QWidget* DayStatus::below(const Values& v)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("statusBelow"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Each block adds its own gap in front, so a block left out leaves no empty space behind.
    auto gap = [&] { column->addSpacing(24); };
    if (v.dayClosed) {
        gap();
        column->addWidget(dayHeading(t()->statusClosed(), nullptr, false));
        // The rest text stands unless the brief lists something for tomorrow, of which only the
        // first entry is named.
        QString next = t()->statusRest();
        if (!v.tomorrow.isEmpty())
            next = t()->statusTomorrow(calendarTimeLabel(v.tomorrow.first()), str(v.tomorrow.first().value(u"text")));
        auto* line = new StyledText(next, textStyle(15, QFont::Normal, 21), block);
        line->setObjectName(QStringLiteral("tomorrow"));
        column->addWidget(line);
        const QString at = str(v.closed.value(u"at"));
        // Cuts the time out by position: in "YYYY-MM-DDT21:45" the five characters from index 11
        // are "21:45", and 16 characters are the least that hold them. The time is printed as
        // written, with no zone conversion; a shorter text shows none.
        if (at.size() >= 16) {
            auto* closedAt = secondary(t()->statusClosedAt(at.mid(11, 5)), block);
            closedAt->setObjectName(QStringLiteral("closedAt"));
            column->addWidget(closedAt);
        }
    }
    if (!v.take.isEmpty()) {
        gap();
        column->addWidget(dayHeading(t()->briefTake(), nullptr, false));
        auto* pills = new QWidget(block);
        pills->setObjectName(QStringLiteral("take"));
        auto* flow = new FlowLayout(pills, 8, Qt::AlignLeft);
        for (const QJsonObject& item : v.take.mid(0, kTakeItems))
            flow->addWidget(new Pill({ .label = str(item.value(u"text")), .color = ColorRef(Hue::amber) }, pills));
        column->addWidget(pills);
    }
    if (!v.sentence.isEmpty()) {
        gap();
        auto* sentence = secondary(v.sentence, block);
        sentence->setObjectName(QStringLiteral("sentence"));
        column->addWidget(sentence);
    }
    // Tests for presence, not size, so a total of 0 minutes still gets its line.
    if (m_args.totalMinutes) {
        gap();
        auto* phone = secondary(t()->homePhoneToday(fmtMinutes(*m_args.totalMinutes)), block);
        phone->setObjectName(QStringLiteral("phoneToday"));
        column->addWidget(phone);
    }
    return block;
}
