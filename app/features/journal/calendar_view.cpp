/*
 * Shows the plans and tasks of one chosen day below a month grid or a week strip. A change of day
 * or mode goes through one selection step, which redraws at once and asks for new data only when
 * the visible period changed. A reply is kept whole for its period, so picking another day inside
 * it just filters again. Drawing rebuilds the content from the selected day, the mode, the last
 * reply and the last error, and the widgets in it report taps back through callbacks.
 */
#include "features/journal/calendar_view.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "date_format.h"
#include "features/tasks/list_task_edit.h"
#include "l10n/l10n.h"
#include "ui/desktop_settings.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>

namespace {

// The two ends bound the date picker, and the month arrows stop at the same months. The next arrow
// compares with a literal 1 December 2100, so a new kLastDay needs a change there too.
const QDate kFirstDay(1900, 1, 1);
const QDate kLastDay(2100, 12, 31);
constexpr int kMaxGridWidth = 450;
constexpr int kTileWidth = 48;
constexpr MaterialIcon kTodayIcon { 0xe8df }; // today
constexpr MaterialIcon kAddIcon { 0xe145 }; // add
constexpr MaterialIcon kLeftIcon { 0xe5cb }; // chevron_left
constexpr MaterialIcon kRightIcon { 0xe5cc }; // chevron_right

// A date in the persona's language by an ICU skeleton ("yMMMM", "yMMMMEEEEd").
QString skeletonDate(const QDate& date, const char16_t* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(textLanguage().toLatin1().constData());
    // createInstance hands over ownership, hence the unique_ptr.
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    // ICU calls do nothing once status holds a failure, so the single check below covers both the
    // pattern and the formatter. Either failure falls back to the ISO date.
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    // adoptTimeZone takes ownership, while getGMT returns an object that ICU keeps, so a clone is
    // passed. Formatting in GMT a moment built at noon UTC gives back the same calendar date
    // whatever the system's time zone.
    format.adoptTimeZone(icu::TimeZone::getGMT()->clone());
    const QDateTime utc(date, QTime(12, 0), Qt::UTC);
    icu::UnicodeString out;
    format.format(double(utc.toMSecsSinceEpoch()), out);
    // The ICU buffer need not end in a zero, so the length is passed along; QString copies the
    // characters before `out` goes away.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QDate displayToday()
{
    return CalendarClock::instance().now().date();
}

// The object name is more than a label: the page finds its "today" button again by it, because
// that button is built inside the base class arguments.
QToolButton* iconButton(const AppIcon& icon, const QString& tip, const char* name)
{
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setFixedSize(48, 48);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new IconView(icon, 22, {}, button), 0, Qt::AlignCenter);
    return button;
}

QPushButton* textButton(const QString& label, const char* name)
{
    auto* button = new QPushButton(label);
    button->setObjectName(QLatin1String(name));
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

TextStyle bodyMedium()
{
    return textStyle(15, QFont::Medium, 21);
}

// A task of the day: its check and its title; it has no action.
QWidget* taskRow(const QJsonObject& task)
{
    // Only a JSON true counts as done; a missing value, null or the number 1 shows the open ring.
    const bool done = task.value(QStringLiteral("done")) == QJsonValue(true);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("task"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(AppSpace::lg, AppSpace::sm, AppSpace::lg, AppSpace::sm);
    line->setSpacing(AppSpace::md);
    line->addWidget(new KevaIcon({ .glyph = done ? KevaGlyph::checked : KevaGlyph::ring,
        .color = done ? ColorRef(&AppTokens::accentColor) : ColorRef(&AppTokens::faint),
        .size = 20 }));
    auto* label = new StyledText(str(task.value(QStringLiteral("title"))), bodyMedium());
    label->setObjectName(QStringLiteral("title"));
    line->addWidget(label, 1);
    return row;
}

} // namespace

// ---- a day

_DayCell::_DayCell(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_args(std::move(args))
{
    // The cell is checkable so that its selected state is exposed as a checked state. Tapping does
    // not recolour it here: the callback selects the day and the page builds new cells.
    setObjectName(QStringLiteral("day"));
    setFixedSize(m_args.size);
    setCheckable(true);
    setChecked(m_args.selected);
    setPressScale(0.98);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(
        m_args.tile ? skeletonDate(m_args.day, u"MMMMEEEEd") : m_args.locale.toString(m_args.day, QLocale::LongFormat));
    // A tile's feedback has the same corner radius of 8 as its painted selection. For a grid cell,
    // (height - 8) / 2 is the radius of the circle in paintSurface: a height of 54 gives 23.
    // Change the two together.
    if (m_args.tile)
        setFeedbackShape(8);
    else
        setFeedbackShape(0, (m_args.size.height() - 8) / 2.0);
    setOnTap([this] {
        // The callback is copied to a local first, because selecting a day rebuilds the page's
        // content, this cell included, while the call is still running.
        if (auto select = m_args.onSelect)
            select(m_args.day);
    });
}

// Draws one of two looks. A tile has the short weekday above the day number, and its selection
// fills the whole box. A grid cell has only the number, inside a circle that is filled when
// selected and outlined for today; both can apply at once, the outline being drawn over the fill.
void _DayCell::paintSurface(QPainter& painter)
{
    const AppTokens& set = tokens(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const QColor text = m_args.selected ? set.onSelection : set.ink;
    if (m_args.tile) {
        if (m_args.selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(set.selection);
            painter.drawRoundedRect(box.adjusted(0, 0, 0, 0), 8, 8);
        }
        const TextStyle small = AppTokens::light.styles().secondary();
        painter.setFont(small.font);
        painter.setPen(m_args.selected ? set.onSelection : set.muted);
        // The weekday sits at the bottom of the upper half and the number at the top of the lower
        // half, so the two lines meet at the middle and 6 pixels stay free at either edge.
        const QRectF top(box.left(), box.top() + 6, box.width(), box.height() / 2 - 6);
        painter.drawText(top, Qt::AlignHCenter | Qt::AlignBottom, skeletonDate(m_args.day, u"E"));
        painter.setFont(bodyMedium().font);
        painter.setPen(text);
        const QRectF bottom(box.left(), box.center().y(), box.width(), box.height() / 2 - 6);
        painter.drawText(bottom, Qt::AlignHCenter | Qt::AlignTop, QString::number(m_args.day.day()));
        return;
    }
    const qreal diameter = box.height() - 8;
    const QRectF circle(box.center().x() - diameter / 2, box.center().y() - diameter / 2, diameter, diameter);
    if (m_args.selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(set.selection);
        painter.drawEllipse(circle);
    }
    if (m_args.today) {
        painter.setPen(QPen(set.accentColor, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen width of 1.5, which keeps the stroke within the circle's
        // bounds.
        painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    painter.setFont(bodyMedium().font);
    painter.setPen(text);
    painter.drawText(circle, Qt::AlignCenter, QString::number(m_args.day.day()));
}

// ---- the month grid

int _MonthGrid::cellHeight()
{
    // Grows with the text scale but keeps a minimum: scale 1 gives max(44, 23) + 10 = 54, scale 2
    // gives 46 + 10 = 56.
    return std::max(44, int(std::lround(DesktopSettings::instance().textScale() * 23))) + 10;
}

// Lays out one month: a header with its name and arrows, the weekday initials, then the day cells.
// The grid never changes after construction; another month or selection means a new grid.
_MonthGrid::_MonthGrid(Args args, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("monthGrid"));
    setMaximumWidth(kMaxGridWidth);
    const int height = cellHeight();
    const QDate first(args.periodStart.year(), args.periodStart.month(), 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_month = textButton(cap(skeletonDate(first, u"yMMMM")), "month");
    // The callbacks are copied into the lambdas because `args` ends with the constructor.
    connect(m_month, &QPushButton::clicked, this, [pick = args.onPick] {
        if (pick)
            pick();
    });
    header->addWidget(m_month);
    header->addStretch(1);
    // The toolkit's own words for the two buttons.
    m_previous
        = iconButton(kLeftIcon, QCoreApplication::translate("QCalendarWidget", "Previous Month"), "previousMonth");
    // `first` is the first of the shown month, so January 1900 is the last month this arrow can
    // reach.
    m_previous->setEnabled(first > kFirstDay);
    connect(m_previous, &QToolButton::clicked, this, [move = args.onMove] { move(-1); });
    m_next = iconButton(kRightIcon, QCoreApplication::translate("QCalendarWidget", "Next Month"), "nextMonth");
    m_next->setEnabled(first < QDate(2100, 12, 1));
    connect(m_next, &QToolButton::clicked, this, [move = args.onMove] { move(1); });
    header->addWidget(m_previous);
    header->addWidget(m_next);
    column->addLayout(header);

    const int firstWeekday = int(args.locale.firstDayOfWeek());
    auto* names = new QHBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    for (int i = 0; i < 7; ++i) {
        // Weekdays run from 1 for Monday to 7 for Sunday, and this wraps after 7. With a week
        // starting on Sunday, i = 0 gives (7 - 1 + 0) % 7 + 1 = 7 and i = 1 gives 1.
        const int weekday = (firstWeekday - 1 + i) % 7 + 1;
        const QString name = args.locale.dayName(weekday, QLocale::NarrowFormat);
        m_weekdays << name;
        auto* label = secondaryText(name);
        label->setAlignment(Qt::AlignHCenter);
        names->addWidget(label, 1);
    }
    column->addLayout(names);
    column->addSpacing(4);

    // Empty places before the 1st; adding 7 keeps the value from going negative. If the 1st is a
    // Wednesday and weeks start on Sunday, (3 - 7 + 7) % 7 = 3 places stay blank.
    m_blanks = (first.dayOfWeek() - firstWeekday + 7) % 7;
    const int days = first.daysInMonth();
    // Division rounded up to whole weeks: 31 days after 3 blanks give 40 / 7 = 5 rows, 30 days
    // after 6 blanks give 6.
    m_rows = (days + m_blanks + 6) / 7;
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int c = 0; c < 7; ++c)
        grid->setColumnStretch(c, 1);
    for (int r = 0; r < m_rows; ++r) {
        grid->setRowMinimumHeight(r, height);
        for (int c = 0; c < 7; ++c) {
            // Turns the position into a day of the month. With 3 blanks, row 0 column 3 is day 1
            // and row 1 column 0 is day 5; results outside the month leave the place empty.
            const int number = r * 7 + c - m_blanks + 1;
            if (number < 1 || number > days)
                continue;
            const QDate day(first.year(), first.month(), number);
            auto* cell = new _DayCell({ .day = day,
                .size = QSize(height, height),
                .selected = day == args.selected,
                .today = day == args.today,
                .locale = args.locale,
                .onSelect = args.onSelect });
            m_cells << cell;
            grid->addWidget(cell, r, c, Qt::AlignCenter);
        }
    }
    column->addLayout(grid);
}

// Takes the day of the month, not a position in the grid, and gives null for a number the month
// does not have.
_DayCell* _MonthGrid::cell(int day) const
{
    for (_DayCell* cell : m_cells)
        if (cell->day().day() == day)
            return cell;
    return nullptr;
}

// ---- the page

PlanCalendar::PlanCalendar(Args args, QWidget* parent)
    : SubPage({ .title = t()->planCalendarTitle(),
                  .action = iconButton(kTodayIcon, t()->timeToday(), "today"),
                  .onRefresh = [this] { return _load(); } },
        parent)
    , m_args(std::move(args))
    , m_selected(displayToday())
{
    // m_body has to exist before the first render, which puts the content into it. That render
    // runs before any reply is there, so it shows the loading state until _load draws again.
    setObjectName(QStringLiteral("planCalendar"));
    if (auto* today = findChild<QToolButton*>(QStringLiteral("today")))
        connect(today, &QToolButton::clicked, this, [this] { _select(displayToday()); });
    m_body = holder(this);
    // A reload keeps what is shown; only a new period clears it.
    connect(&Api::instance(), &Api::dataBumped, this, [this] { detach(_load(), "calendar reload"); });
    connect(&CalendarClock::instance(), &CalendarClock::changesChanged, this,
        [this] { detach(_load(), "calendar reload"); });
    render();
    detach(_load(), "calendar load");
}

PlanCalendar::~PlanCalendar() = default;

QLocale PlanCalendar::locale() const
{
    // The first day of the week in the month grid comes from this locale, so it follows the text
    // language.
    return QLocale(textLanguage());
}

QDate PlanCalendar::_startOf(const QDate& day) const
{
    // Weeks start on Monday here whatever the locale says: for a Wednesday, 1 - 3 goes back two
    // days. The result depends on m_week, so the same day can have two different starts.
    if (m_week)
        return day.addDays(1 - day.dayOfWeek());
    return QDate(day.year(), day.month(), 1);
}

// The last day is part of the period: six days after the start of a week, or the last date of the
// month.
QDate PlanCalendar::_periodEnd() const
{
    const QDate start = _periodStart();
    return m_week ? start.addDays(6) : QDate(start.year(), start.month(), start.daysInMonth());
}

QDate PlanCalendar::_moved(const QDate& periodStart, const QDate& selected, int months)
{
    // Counting from the 1st keeps the month step exact, and the day is then cut to the length of
    // the target month: 31 January moved by 1 gives 28 February, or 29 in a leap year.
    const QDate first = QDate(periodStart.year(), periodStart.month(), 1).addMonths(months);
    return QDate(first.year(), first.month(), std::min(selected.day(), first.daysInMonth()));
}

// Fetches the visible period and redraws. A failure keeps the earlier m_data, so after a failed
// reload the error box stands above the plans already shown; a success clears the old error.
QCoro::Task<void> PlanCalendar::_load()
{
    // Each call takes a new number, and only the newest may store its result. If a second load
    // starts while the first still waits, the first finds 2 instead of 1 and drops its reply,
    // whichever arrives first.
    const int generation = ++m_generation;
    const QString from = _periodStart().toString(Qt::ISODate);
    const QString to = _periodEnd().toString(Qt::ISODate);
    QPointer<PlanCalendar> self(this);
    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    try {
        reply = co_await Api::instance().calendar(from, to);
    } catch (...) {
        // Only kept in a local for now: the page may have been destroyed during the wait, so no
        // member may be touched before the check below.
        failure = std::current_exception();
    }
    // `self` must be tested first, since reading m_generation already needs a living page.
    if (!self || generation != m_generation)
        co_return;
    if (reply) {
        m_data = *reply;
        m_error = nullptr;
    } else {
        m_error = failure;
    }
    render();
}

// The way to change the day or the mode. An invalid day is ignored, and leaving out `week` keeps
// the current mode.
void PlanCalendar::_select(QDate day, std::optional<bool> week)
{
    if (!day.isValid())
        return;
    const bool mode = week.value_or(m_week);
    // Read before m_week changes, because the start of a period depends on the mode.
    const QDate oldStart = _periodStart();
    const bool modeChanged = mode != m_week;
    m_week = mode;
    // Comparing starts is not enough when the mode changes: for 3 January 2024 both the week and
    // the month start on 1 January, yet they end on different days and need different data.
    const bool periodChanged = modeChanged || _startOf(day) != oldStart;
    m_selected = day;
    if (periodChanged) {
        m_data.reset();
        m_error = nullptr;
    }
    // Draws before loading, so the new selection shows at once: from the data at hand within the
    // same period, else with the loading state.
    render();
    if (periodChanged)
        detach(_load(), "calendar load");
}

bool PlanCalendar::_onDay(const QJsonObject& plan, const QDate& day)
{
    // For testing a single plan. dayPlans builds the Day once instead and calls onDay directly for
    // the whole list.
    CivilTimes times;
    return onDay(plan, Day(day, times));
}

// The bounds are half open: `end` is the start of the next date and no longer belongs to this day.
// It is taken from that date rather than by adding 24 hours.
PlanCalendar::Day::Day(const QDate& day, CivilTimes& times)
    : key(day.toString(Qt::ISODate))
    , start(times.at(day, 0))
    , end(times.at(day.addDays(1), 0))
{
}

// A plan without a start time belongs to the day named in its date field. One with both times
// belongs to each day it overlaps, so 23:00 to 01:00 shows on two days, while 23:00 to midnight
// shows only on the first. Without an end, only the day of the start counts.
bool PlanCalendar::onDay(const QJsonObject& plan, const Day& day)
{
    const std::optional<QDateTime> start = calendarStart(plan);
    if (!start)
        return str(plan.value(QStringLiteral("date"))) == day.key;
    if (!(*start < day.end))
        return false;
    if (const std::optional<QDateTime> end = calendarEnd(plan))
        return *end > day.start;
    return *start >= day.start;
}

QList<QJsonObject> PlanCalendar::dayPlans() const
{
    QList<QJsonObject> plans;
    if (!m_data)
        return plans;
    // The day's bounds once, and each plan's date and clock time once: a period may hold thousands.
    CivilTimes times;
    const Day day(m_selected, times);
    QList<std::pair<QString, QJsonObject>> shown;
    for (const QJsonObject& plan : mapsOf(m_data->value(QStringLiteral("plans")))) {
        // The section filter applies only when the page was opened with one, and it runs before
        // the costlier day test.
        if (m_args.section && str(plan.value(QStringLiteral("section_id"))) != *m_args.section)
            continue;
        if (!onDay(plan, day))
            continue;
        QJsonObject projected = projectCalendarEntry(plan);
        // The start is kept beside the plan as the sort key, so comparisons need no lookup in the
        // JSON object.
        shown.append({ str(projected.value(QStringLiteral("start"))), std::move(projected) });
    }
    // Untimed plans have an empty start and so come first.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    plans.reserve(shown.size());
    for (auto& entry : shown)
        plans.append(std::move(entry.second));
    return plans;
}

QList<QJsonObject> PlanCalendar::dayTasks() const
{
    QList<QJsonObject> tasks;
    if (!m_data)
        return tasks;
    const QString key = m_selected.toString(Qt::ISODate);
    for (const QJsonObject& task : mapsOf(m_data->value(QStringLiteral("tasks")))) {
        // Tasks are matched by their date text alone, so one without a date appears on no day.
        if (str(task.value(QStringLiteral("date"))) != key)
            continue;
        if (m_args.listId && str(task.value(QStringLiteral("list_id"))) != *m_args.listId)
            continue;
        tasks << task;
    }
    return tasks;
}

// Null in week mode, where no grid is built. Each render makes a new grid, so the pointer must not
// be kept across a selection.
_MonthGrid* PlanCalendar::monthGrid() const
{
    return m_content ? m_content->findChild<_MonthGrid*>() : nullptr;
}

QWidget* PlanCalendar::_month()
{
    return new _MonthGrid({ .periodStart = _periodStart(),
        .selected = m_selected,
        .today = displayToday(),
        .locale = locale(),
        .onSelect = [this](QDate day) { _select(day); },
        .onMove = [this](int months) { _select(_moved(_periodStart(), m_selected, months)); },
        .onPick = [this] { detach(pickMonth(), "calendar month"); } });
}

QCoro::Task<void> PlanCalendar::pickMonth()
{
    QPointer<PlanCalendar> self(this);
    // The page can be closed while the dialog waits, hence the guarded pointer; without a picked
    // date the selection stays as it was.
    const std::optional<QDate> picked = co_await pickDateDialog(this, m_selected, kFirstDay, kLastDay);
    if (self && picked)
        _select(*picked);
}

QWidget* PlanCalendar::_week()
{
    // Same idea as the grid's cell height, for two lines of text: scale 1 gives 56 + 10 = 66,
    // scale 2 gives 72 + 10 = 82.
    const int height = std::max(56, int(std::lround(DesktopSettings::instance().textScale() * 36))) + 10;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("weekStrip"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    auto* tiles = new QWidget;
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The same Monday rule as _startOf; the two must agree, or the tiles would show days outside
    // the loaded period.
    const QDate monday = m_selected.addDays(1 - m_selected.dayOfWeek());
    for (int i = 0; i < 7; ++i) {
        const QDate day = monday.addDays(i);
        row->addWidget(new _DayCell({ .day = day,
            .size = QSize(kTileWidth, height),
            .selected = day == m_selected,
            .tile = true,
            .locale = locale(),
            .onSelect = [this](QDate picked) { _select(picked); } }));
    }
    row->addStretch(1);
    // Seven tiles of 48 and six gaps of 4 take 360 pixels, so a narrower page scrolls the strip
    // sideways.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(height);
    scroll->setWidget(tiles);
    column->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    auto* previous = textButton(t()->planCalendarPreviousWeek(), "previousWeek");
    connect(previous, &QPushButton::clicked, this, [this] { _select(m_selected.addDays(-7)); });
    auto* next = textButton(t()->planCalendarNextWeek(), "nextWeek");
    connect(next, &QPushButton::clicked, this, [this] { _select(m_selected.addDays(7)); });
    buttons->addWidget(previous);
    buttons->addWidget(next);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return box;
}

// Builds the heading and what the state allows below it: an error with a retry, the loading sign
// when there is neither data nor error, then the day's entries or the empty note. Error and
// entries can appear together.
QWidget* PlanCalendar::dayList()
{
    const auto texts = t();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_add = iconButton(kAddIcon, texts->planCalendarAdd(), "addEvent");
    // Adding waits for the first reply of a period, as a new period clears m_data.
    m_add->setEnabled(m_data.has_value());
    connect(m_add, &QToolButton::clicked, this,
        [this] { detach(addCalendarEvent(this, m_selected, m_args.section), "calendar add"); });
    auto* heading = new SectionTitle({ .title = skeletonDate(m_selected, u"yMMMMEEEEd"), .trailing = m_add });
    heading->setObjectName(QStringLiteral("dayTitle"));
    column->addWidget(heading);

    if (m_error)
        column->addWidget(new ErrorBox(m_error, [this] { detach(_load(), "calendar retry"); }));
    if (!m_data && !m_error)
        column->addWidget(new Loading);
    if (!m_data)
        return box;
    const QList<QJsonObject> plans = dayPlans();
    const QList<QJsonObject> tasks = dayTasks();
    if (plans.isEmpty() && tasks.isEmpty()) {
        auto* empty = secondaryText(texts->planCalendarEmpty());
        empty->setObjectName(QStringLiteral("dayEmpty"));
        column->addWidget(empty);
        return box;
    }
    // Plans, then the tasks' title and the tasks, as one sequence built a slice at a time.
    const qsizetype count = plans.size() + (tasks.isEmpty() ? 0 : 1 + tasks.size());
    // The lists are captured by value because rows may be built after dayList has returned.
    column->addWidget(new SlicedColumn(count, [this, plans, tasks](qsizetype i) -> QWidget* {
        if (i < plans.size())
            return planRow(plans.at(i));
        if (i == plans.size()) {
            auto* title = new SectionTitle({ .title = t()->sectionsTasks() });
            title->setObjectName(QStringLiteral("tasksTitle"));
            return title;
        }
        return taskRow(tasks.at(i - plans.size() - 1));
    }));
    return box;
}

// Expects a plan already projected by dayPlans, whose start and end are the texts to show. Without
// a start it reads as a full day; without an end only the start is shown.
QWidget* PlanCalendar::planRow(const QJsonObject& plan)
{
    const QString start = str(plan.value(QStringLiteral("start")));
    const QString end = str(plan.value(QStringLiteral("end")));
    QStringList parts;
    for (const QString& part : { start, end })
        if (!part.isEmpty())
            parts << part;
    const QString detail = start.isEmpty() ? t()->workspaceFullDay() : parts.join(QStringLiteral("–"));
    // Only a plan with a non-empty plan_edit object can be edited; any other gets no pencil and an
    // empty tap handler.
    const bool editable = !asMap(plan.value(QStringLiteral("plan_edit"))).isEmpty();
    QWidget* trailing
        = editable ? new KevaIcon({ .glyph = KevaGlyph::edit, .color = &AppTokens::muted, .size = 19 }) : nullptr;
    auto* row = new NavRow({ .label = str(plan.value(QStringLiteral("title"))),
        .detail = detail,
        .leading = new KevaIcon({ .glyph = KevaGlyph::time, .size = 20 }),
        .trailing = trailing,
        .onTap = editable
            ? std::function<void()>([this, plan] { detach(editPlanTask(this, plan, true), "calendar edit"); })
            : std::function<void()>() });
    row->setObjectName(QStringLiteral("plan"));
    return row;
}

// Rebuilds the whole content, so m_mode and m_add are set anew each time and older pointers to
// them must not be kept.
void PlanCalendar::render()
{
    auto* column = new QWidget;
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(AppSpace::md);
    // The button names the view it switches to, not the one shown.
    m_mode = textButton(m_week ? t()->timeTabMonth() : t()->timeTabWeek(), "mode");
    connect(m_mode, &QPushButton::clicked, this, [this] { _select(m_selected, !m_week); });
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(m_mode);
    modeRow->addStretch(1);
    items->addLayout(modeRow);
    if (m_week) {
        items->addWidget(_week());
    } else {
        auto* gridRow = new QHBoxLayout;
        gridRow->addWidget(_month(), 1);
        gridRow->addStretch(0);
        items->addLayout(gridRow);
    }
    items->addWidget(dayList());
    replaceIn(m_body, m_content, readable(column));
}

void PlanCalendar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The title lies outside the content that render rebuilds, so it is set separately. The
        // data stays as it is; only texts and date formats change.
        header()->titleText()->setText(t()->planCalendarTitle());
        render();
    }
    SubPage::changeEvent(event);
}
