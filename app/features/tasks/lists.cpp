/*
 * Shows the task lists on a screen where tasks can be ticked, edited and added. A load stores
 * either the fetched lists or the failure, and a render then rebuilds the whole content from that
 * state, with the tasks grouped into days, upcoming ones and the rest per list. A task is one JSON
 * object held by shared pointer, so the lists, the grouped records and the rows all see the same
 * done flag, and a tick changes it in place before the server answers. Requests name a task by
 * list id, position in the loaded list and item key, so the position has to survive the grouping.
 * After an await, loading and ticking check that the screen still exists before touching its
 * members.
 */
#include "features/tasks/lists.h"

#include "api.h"
#include "appearance.h"
#include "base/async.h"
#include "base/error_reading.h"
#include "base/json.h"
#include "date_format.h"
#include "features/tasks/list_task_edit.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/page_parts.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtCore/QJsonArray>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

// Id of the list whose tasks go to the upcoming group whatever their state, unless they fall
// within the coming week.
const QString kImportant = QStringLiteral("important");
// Error text that toggle() compares with the server's reply to tell that its copy of the list is
// out of date.
const QString kItemChanged = QStringLiteral("list item changed");
constexpr MaterialIcon kAddIcon { 0xe145 }; // add
constexpr MaterialIcon kChecklistIcon { 0xe6b1 }; // checklist

// The one clock override, shared by all list screens; while it is empty, today() uses the system
// time. As a function-local static it is created on first use, so it does not depend on the order
// in which globals are set up.
std::function<QDateTime()>& clockSlot()
{
    static std::function<QDateTime()> now;
    return now;
}

// A date, or a full date-time read as its local date; invalid when neither parses.
QDate parseDue(const QJsonValue& due)
{
    const QString text = str(due);
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return date;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    return at.isValid() ? at.toLocalTime().date() : QDate();
}

// Only a JSON true counts as done: a missing flag, null, 1 or the string "true" all read as open.
bool isDone(const QJsonObject& task)
{
    return task.value(QStringLiteral("done")) == QJsonValue(true);
}

} // namespace

// ---- data

QString TaskList::id() const
{
    return str(fields.value(QStringLiteral("id")));
}

// An entry that is not an object becomes a null pointer instead of being dropped. The later
// entries thus keep their positions, and those positions are what toggling and editing send to the
// server. Code that walks the items must therefore check for null.
TaskList TaskList::from(const QJsonObject& list)
{
    TaskList result;
    result.fields = list;
    const QJsonValue items = list.value(QStringLiteral("items"));
    if (items.isArray())
        for (const QJsonValue& item : items.toArray())
            result.items << (item.isObject() ? std::make_shared<QJsonObject>(item.toObject()) : nullptr);
    return result;
}

// Signed distance in days: 0 for today, 1 for tomorrow, -1 for yesterday, and none when the due
// value holds no date.
std::optional<qint64> daysTo(const QJsonValue& due, const QDate& today)
{
    const QDate date = parseDue(due);
    if (!date.isValid())
        return std::nullopt;
    // Calendar days, so a day with a clock change still counts as one.
    return today.daysTo(date);
}

// Puts each task in exactly one group. With today as 10 May, a task due from 10 to 16 May goes
// under its day, done or not. An open one due on 9 May is overdue and goes to upcoming. A done one
// from 9 May, one due on 17 May or one without a date stays with its own list, unless that is the
// important list, which sends such tasks to upcoming as well.
ListGroups listGroups(const QList<TaskListRef>& lists, const QDate& today)
{
    ListGroups groups;
    // The map sorts by key, and ISO dates sort as text in calendar order, so the days come out
    // earliest first without a separate sort.
    QMap<QString, QList<ListTaskRecord>> byDay;
    QList<ListTaskRecord> undone;
    QList<ListTaskRecord> done;
    for (const TaskListRef& list : lists) {
        const bool important = list->id() == kImportant;
        QList<ListTaskRecord> own;
        for (qint64 index = 0; index < list->items.size(); ++index) {
            const ListTask& task = list->items[index];
            if (!task)
                continue;
            const std::optional<qint64> d = daysTo(task->value(QStringLiteral("due")), today);
            const bool taskDone = isDone(*task);
            // The index is the position in the full list, null entries counted, not the position
            // within the group.
            const ListTaskRecord record { index, task, list };
            // Seven days with today included. The key is made from the parsed date and not from
            // the raw text, so different spellings of one day share a group.
            if (d && *d >= 0 && *d <= 6)
                byDay[parseDue(task->value(QStringLiteral("due"))).toString(Qt::ISODate)] << record;
            else if (important || !(taskDone || !d || *d >= 7))
                (taskDone ? done : undone) << record;
            else
                own << record;
        }
        if (!own.isEmpty())
            groups.own.append({ list, own });
    }
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        groups.byDay.append({ it.key(), it.value() });
    // Open tasks stand before done ones; within both halves the order of the lists and of their
    // items is kept.
    groups.upcoming = undone + done;
    return groups;
}

// ---- the row

_Item::_Item(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("listItem"));
    const bool done = isDone();
    const QString text = str(m_args.task->value(QStringLiteral("text")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_area = new TapSurface(this);
    m_area->setObjectName(QStringLiteral("tick"));
    m_area->setCheckable(true);
    m_area->setChecked(done);
    m_area->setFeedbackShape(10);
    m_area->setMinimumHeight(48);
    m_area->setAccessibleName(text);
    auto* inner = new QHBoxLayout(m_area);
    inner->setContentsMargins(0, 4, 8, 4);
    inner->setSpacing(0);
    auto* cell = new QWidget(m_area);
    cell->setFixedWidth(44);
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    m_mark = new IconView(done ? AppIcon(KevaGlyph::checked) : AppIcon(MaterialIcons::radio_button_off_rounded), 21,
        done ? ColorRef(&AppTokens::accentColor) : ColorRef(&AppTokens::faint), cell);
    cellLayout->addWidget(m_mark, 0, Qt::AlignCenter);
    inner->addWidget(cell);

    auto* texts = new QWidget(m_area);
    // The texts lie on top of the tap area, so they let the mouse through; otherwise a click on
    // the words would not reach it.
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    TextStyle style = textStyle(15, QFont::Normal, 21);
    style.font.setStrikeOut(done);
    m_title = new StyledText(text, style, texts);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setColor(done ? ColorRef(&AppTokens::muted) : ColorRef(&AppTokens::ink));
    column->addWidget(m_title);
    if (const std::optional<QString> due = _due()) {
        m_dueText = secondaryText(*due);
        m_dueText->setParent(texts);
        m_dueText->setObjectName(QStringLiteral("due"));
        column->addWidget(m_dueText);
    }
    inner->addWidget(texts, 1, Qt::AlignVCenter);
    // The state is read at the moment of the tap, from the shared object, not from when the row
    // was built. The callback runs from a local copy because a tick renders the screen anew and so
    // replaces this very row, whose m_args hold the original.
    m_area->setOnTap([this] {
        if (auto tick = m_args.onTick)
            tick(!isDone());
    });
    row->addWidget(m_area, 1);

    m_edit
        = glyphButton({ .glyph = KevaGlyph::edit, .color = &AppTokens::muted, .size = 19 }, t()->taskEdit(), 44, this);
    m_edit->setObjectName(QStringLiteral("edit"));
    connect(m_edit, &QToolButton::clicked, this, [this] {
        if (auto edit = m_args.onEdit)
            edit();
    });
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
}

bool _Item::isDone() const
{
    return ::isDone(*m_args.task);
}

// The line under the title, or none when labels are off or the due value is no date. A day before
// today gets the "was on" wording; today and later days get "due by".
std::optional<QString> _Item::_due() const
{
    if (!m_args.showDue)
        return std::nullopt;
    const QJsonValue due = m_args.task->value(QStringLiteral("due"));
    const QDate date = parseDue(due);
    if (!date.isValid())
        return std::nullopt;
    const QString text = formatDate(date, QStringLiteral("d MMMM"));
    const std::optional<qint64> days = daysTo(due, ListsScreen::today());
    return days && *days < 0 ? t()->listsWasOn(text) : t()->listsDueBy(text);
}

// ---- the screen

ListsScreen::ListsScreen(Args args, QWidget* parent)
    : SubPage(
        { .title = args.listId ? t()->listsTitle() : t()->sectionsTasks(), .onRefresh = [this] { return load(); } },
        parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("listsScreen"));
    if (m_args.pageLayout) {
        // A page of the wide shell: no back bar, the page margins and the workspace title.
        if (auto* bar = findChild<QWidget*>(QStringLiteral("appBar")))
            bar->hide();
        if (QLayout* list = scrollArea()->widget()->layout())
            list->setContentsMargins(AppSpace::tab);
        header()->titleText()->setTextStyle(AppTokens::light.styles().workspaceTitle());
    }
    // The order matters here: render() needs the holder, and the first render runs before any
    // reply, so it shows the loading state until load() finishes.
    m_body = holder(this);
    Api& api = Api::instance();
    connect(&api, &Api::retriesChanged, this, [this] { detach(load(), "lists reload"); });
    connect(&api, &Api::dataBumped, this, [this] { detach(load(), "lists reload"); });
    render();
    detach(load(), "lists load");
}

ListsScreen::~ListsScreen() = default;

// Replaces the clock for all list screens; an empty function brings back the system time. Nothing
// is redrawn here, so a visible screen keeps its grouping until its next render.
void ListsScreen::setClock(std::function<QDateTime()> now)
{
    clockSlot() = std::move(now);
}

QDate ListsScreen::today()
{
    const auto& now = clockSlot();
    return (now ? now() : QDateTime::currentDateTime()).toLocalTime().date();
}

// Compares pointers, not contents, so two tasks with equal text are still told apart.
bool ListsScreen::isSending(const ListTask& task) const
{
    return std::any_of(m_sending.cbegin(), m_sending.cend(), [&task](const ListTask& t) { return t == task; });
}

// Fetches the lists and renders the outcome. A failure leaves m_lists as it was, so lists from an
// earlier load stay visible below the error box; a success clears the failure. When the screen is
// for one list, the others are filtered out, and if that id is not in the reply the result is an
// empty list, which shows the empty state and not the loading one.
QCoro::Task<void> ListsScreen::load()
{
    // The screen can be destroyed while the request runs; the guarded pointer then turns null and
    // the coroutine ends without touching members.
    QPointer<ListsScreen> self(this);
    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    try {
        reply = co_await Api::instance().lists();
    } catch (...) {
        // The exception is kept and not handled here, because the check that the screen still
        // exists has to come first on both paths.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (reply) {
        QList<TaskListRef> lists;
        for (const QJsonObject& list : mapsOf(reply->value(QStringLiteral("lists")))) {
            auto loaded = std::make_shared<TaskList>(TaskList::from(list));
            if (!m_args.listId || loaded->fields.value(QStringLiteral("id")) == QJsonValue(*m_args.listId))
                lists << loaded;
        }
        m_lists = lists;
        m_failure = nullptr;
    } else {
        m_failure = failure;
    }
    render();
}

void ListsScreen::_say(const QString& text)
{
    if (Toast* shown = currentToast(window()))
        shown->dismiss();
    toast(this, text);
}

// Ticks or unticks at once and takes it back if the server refuses. Callers must pass the opposite
// of the current state, because a failure restores the flag by writing !done. For example, ticking
// an open task writes true, and a failed request writes false again. Offline, nothing changes and
// only a message appears.
QCoro::Task<void> ListsScreen::toggle(TaskListRef list, qint64 index, bool done)
{
    const auto texts = t();
    if (Api::instance().offline()) {
        _say(texts->listsOfflineToggle());
        co_return;
    }
    if (!list || index < 0 || index >= list->items.size() || !list->items[index])
        co_return;
    const ListTask task = list->items[index];
    // A second tap on a task whose request is still running is ignored, so two requests for it
    // cannot overtake each other.
    if (isSending(task))
        co_return;
    m_sending << task;
    task->insert(QStringLiteral("done"), done);
    render();

    // The id and key are read before the await, so the request describes the task as it was when
    // tapped.
    const QString listId = list->id();
    const QString itemKey = str(task->value(QStringLiteral("item_key")));
    QPointer<ListsScreen> self(this);
    std::exception_ptr failure;
    try {
        co_await Api::instance().toggle(listId, index, done, itemKey);
    } catch (...) {
        failure = std::current_exception();
    }
    // The set goes with the screen.
    if (!self)
        co_return;
    if (!failure) {
        // This has to happen before an undo can run, since the undo goes through toggle() again
        // and that turns away a task still in the set.
        m_sending.removeOne(task);
        if (done) {
            if (Toast* shown = currentToast(window()))
                shown->dismiss();
            // The undo holds its own references to the list and the task, so both outlive a reload
            // that replaces m_lists. It does nothing if the screen is gone or the task has been
            // unticked in the meantime.
            ToastAction undo { texts->taskUndo(), [self, list, index, task] {
                                  if (self && isDone(*task))
                                      detach(self->toggle(list, index, false), "lists undo");
                              } };
            toast(
                this, texts->taskCompleted(), { .action = undo, .duration = AppAppearance::instance().undoDuration() });
        }
        co_return;
    }
    // Back to the state before the tap, drawn before any message or reload so that the row does
    // not show a tick that was not saved.
    task->insert(QStringLiteral("done"), !done);
    render();
    const std::optional<ApiError> error = apiErrorOf(failure);
    // Here the position or key no longer matches the server's list, so another try with the same
    // data would not help; the lists are loaded again. The await inside this branch needs its own
    // check that the screen is still there.
    if (error && error->error == kItemChanged) {
        _say(texts->listsChanged());
        co_await load();
        if (!self)
            co_return;
    } else if (error) {
        _say(texts->notSavedError(error->message));
    } else {
        _say(texts->listsToggleFailed());
    }
    m_sending.removeOne(task);
}

// Takes the record by value, so its task and list stay alive while the editor is open even if a
// reload replaces the lists.
QCoro::Task<void> ListsScreen::_edit(ListTaskRecord record)
{
    const QJsonValue dueValue = record.task->value(QStringLiteral("due"));
    std::optional<QString> due;
    // A due value that is missing or not a string is passed on as no date, not as an empty string.
    if (dueValue.isString())
        due = dueValue.toString();
    const QString itemKey = str(record.task->value(QStringLiteral("item_key")));
    const QString listId = record.list->id();
    const QString text = str(record.task->value(QStringLiteral("text")));
    // A saved edit reloads through the change notice.
    co_await editListTask(this, due, record.index, itemKey, listId, text);
}

// Expects the ISO key made by listGroups(). Today and tomorrow get their own words and other days
// the weekday with the date; an unreadable date matches neither comparison, since an empty
// optional equals no number.
QString ListsScreen::dayTitle(const QString& date) const
{
    const std::optional<qint64> days = daysTo(date, today());
    if (days == 0)
        return t()->listsToday();
    if (days == 1)
        return t()->listsTomorrow();
    return cap(formatDate(QDate::fromString(date, Qt::ISODate), QStringLiteral("EEEE, d MMMM")));
}

// The callbacks carry the record's list and its index there, not the row's place on the card,
// because a card can mix tasks from several lists.
QWidget* ListsScreen::row(const ListTaskRecord& record, bool dueLabels)
{
    return new _Item({ .task = record.task,
        .onTick = [this, list = record.list, index = record.index](
                      bool done) { detach(toggle(list, index, done), "lists tick"); },
        .onEdit = [this, record] { detach(_edit(record), "lists edit"); },
        .showDue = dueLabels });
}

QWidget* ListsScreen::rows(const QList<ListTaskRecord>& records, bool dueLabels)
{
    // Thousands of tasks are built a slice at a time, as the list is scrolled.
    return new SlicedColumn(
        records.size(), [this, records, dueLabels](qsizetype i) -> QWidget* { return row(records.at(i), dueLabels); });
}

QWidget* ListsScreen::days(const QList<std::pair<QString, QList<ListTaskRecord>>>& byDay)
{
    // Every day's title and rows in one sequence: many days of tasks still show their first screen at once.
    struct Entry {
        qsizetype day;
        qsizetype record; // -1 for the day's title
    };
    // Titles and tasks flattened into one index range. Two days with 2 and 1 tasks give (0,-1),
    // (0,0), (0,1), (1,-1), (1,0), so position 3 is the second day's title.
    QList<Entry> entries;
    for (qsizetype day = 0; day < byDay.size(); ++day) {
        entries << Entry { day, -1 };
        for (qsizetype record = 0; record < byDay[day].second.size(); ++record)
            entries << Entry { day, record };
    }
    // The builder is called later, as slices are needed, so it captures copies of the data and not
    // references to the arguments.
    return new SlicedColumn(entries.size(), [this, byDay, entries](qsizetype i) -> QWidget* {
        const Entry& entry = entries.at(i);
        const auto& [date, records] = byDay.at(entry.day);
        // No due label here, as the title above the rows already names the day.
        if (entry.record >= 0)
            return row(records.at(entry.record), false);
        TextStyle style = AppTokens::light.styles().secondary();
        style.color.reset();
        style.font.setWeight(QFont::DemiBold);
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        auto* title = new QWidget;
        auto* label = new StyledText(dayTitle(date), style, title);
        label->setObjectName(QStringLiteral("dayTitle"));
        label->setColor(&AppTokens::muted);
        // The text itself draws from its widget's edge: the indent is the layout's; days after the
        // first keep 10 more above.
        auto* labelBox = new QVBoxLayout(title);
        labelBox->setContentsMargins(12, entry.day == 0 ? 8 : 18, 12, 0);
        labelBox->addWidget(label);
        return title;
    });
}

QWidget* ListsScreen::card(const QList<ListTaskRecord>& records)
{
    return new GlassCard({ .child = rows(records, true), .inset = QMargins(4, 4, 4, 4) });
}

// Builds the cards in a fixed order: the coming days, then upcoming, then one card per list with
// tasks left over. An empty group gets neither heading nor card.
QList<QWidget*> ListsScreen::_sections(const QList<TaskListRef>& lists)
{
    const ListGroups groups = listGroups(lists, today());
    const auto texts = t();
    QList<QWidget*> sections;
    auto titled = [&sections](const QString& title, const char* name) {
        auto* heading = new SectionTitle({ .title = title });
        heading->setObjectName(QLatin1String(name));
        sections << heading;
    };

    if (!groups.byDay.isEmpty()) {
        titled(texts->listsByDay(), "byDayTitle");
        auto* box = new GlassCard({ .child = days(groups.byDay), .inset = QMargins(4, 4, 4, 4) });
        box->setObjectName(QStringLiteral("byDay"));
        sections << box;
    }
    if (!groups.upcoming.isEmpty()) {
        titled(texts->listsUpcoming(), "upcomingTitle");
        QWidget* upcoming = card(groups.upcoming);
        upcoming->setObjectName(QStringLiteral("upcoming"));
        sections << upcoming;
    }
    for (const auto& [list, records] : groups.own) {
        // Trimming removes the joining space when one part is missing: without an emoji, " Food"
        // becomes "FOOD".
        const QString title = (str(list->fields.value(QStringLiteral("emoji"))) + QLatin1Char(' ')
            + str(list->fields.value(QStringLiteral("title"))))
                                  .trimmed()
                                  .toUpper();
        titled(title, "listTitle");
        QWidget* own = card(records);
        own->setObjectName(QStringLiteral("list"));
        // The cards of all lists share one object name; this property tells them apart.
        own->setProperty("listId", list->id());
        sections << own;
    }
    return sections;
}

// Rebuilds everything from m_lists and m_failure. Neither set means the first load is still
// running; both set means a later load failed, and the error box then stands above the older
// lists. The add button needs loaded lists, as it offers them as choices.
void ListsScreen::render()
{
    const auto texts = t();
    auto* column = new QWidget;
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(AppSpace::md);

    if (m_lists) {
        auto* add = new TapSurface(column);
        add->setObjectName(QStringLiteral("addTask"));
        add->setFeedbackShape(10);
        add->setMinimumHeight(40);
        add->setCursor(Qt::PointingHandCursor);
        add->setAccessibleName(texts->taskAdd());
        auto* line = new QHBoxLayout(add);
        line->setContentsMargins(8, 0, 12, 0);
        line->setSpacing(6);
        line->addWidget(new IconView(kAddIcon, 20, &AppTokens::accentColor, add), 0, Qt::AlignVCenter);
        auto* label = new StyledText(texts->taskAdd(), textStyle(15, QFont::DemiBold, 20), add);
        label->setColor(&AppTokens::accentColor);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(label, 0, Qt::AlignVCenter);
        // The button exists only once m_lists is set, and load() replaces the value but does not
        // clear it, so the dereference holds at the time of the tap. Lists without a string id are
        // left out, because the editor identifies its choices by id.
        add->setOnTap([this] {
            QList<std::pair<QString, QString>> choices;
            for (const TaskListRef& list : *m_lists) {
                const QJsonValue id = list->fields.value(QStringLiteral("id"));
                if (id.isString())
                    choices.append({ id.toString(), str(list->fields.value(QStringLiteral("title"))) });
            }
            detach(addListTask(this, choices, m_args.listId), "lists add");
        });
        auto* row = new QHBoxLayout;
        row->addWidget(add);
        row->addStretch(1);
        items->addLayout(row);
    }
    if (m_failure)
        items->addWidget(new ErrorBox(m_failure, [this] { detach(load(), "lists retry"); }));
    if (!m_lists && !m_failure)
        items->addWidget(new Loading);
    if (m_lists && m_lists->isEmpty()) {
        const Persona& persona = Persona::instance();
        auto* empty = new EmptyState({ .icon = kChecklistIcon,
            .title = texts->listsEmptyTitle(),
            .text = texts->listsEmptyText(persona.nameIn(QStringLiteral("dat")), persona.g()) });
        empty->setObjectName(QStringLiteral("listsEmpty"));
        items->addWidget(empty);
    }
    if (m_lists)
        for (QWidget* section : _sections(*m_lists))
            items->addWidget(section);
    // The new column is swapped in only when complete, in place of the content from the previous
    // render.
    replaceIn(m_body, m_content, readable(column));
}

// Texts are fetched when widgets are built, so a new language needs the title set again and the
// content rebuilt. The lists themselves are not loaded again, and the base class receives the
// event in either case.
void ListsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        header()->titleText()->setText(m_args.listId ? t()->listsTitle() : t()->sectionsTasks());
        render();
    }
    SubPage::changeEvent(event);
}
