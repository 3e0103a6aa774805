/*
 * Lets the user keep one main task for today, picked from the tasks of the morning brief. The
 * stored preference pairs a day with a choice, and chosen() honours it only while that day is
 * today on the calendar clock. _read() and _save() are the ways it enters memory, and they exclude
 * each other through m_saving and a generation counter. render() rebuilds the content from that
 * choice, the cached candidates and the lists, but carries the featured row over. A timer renders
 * again at midnight, and a pause stops it until the app resumes.
 */
#include "features/today/morning_task.h"

#include "appearance.h"
#include "base/async.h"
#include "base/json.h"
#include "base/lifecycle.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "features/today/brief_task_row.h"
#include "l10n/l10n.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/overlays_extra.h"
#include "ui/styled_text.h"
#include "ui/tap_surface.h"
#include "ui/tokens.h"

#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

namespace {

// Shared by every step in the process; empty until a store is set or first asked for.
std::shared_ptr<PreferenceStore>& storeSlot()
{
    static std::shared_ptr<PreferenceStore> store;
    return store;
}

// The day in the calendar's zone, in the same form as the stored day, so the two can be compared
// as text.
QString todayText()
{
    return calendarDate(CalendarClock::instance().now());
}

QPushButton* textButton(const QString& label, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// One task of the choose dialog: a check circle, filled for the current choice, and the task's text.
TapSurface* candidateRow(const QString& text, bool current, QWidget* parent)
{
    // The row only shows the current choice; picking is done by the tap callback that _choose()
    // sets.
    auto* row = new TapSurface(parent);
    row->setObjectName(QStringLiteral("candidate"));
    row->setCheckable(true);
    row->setChecked(current);
    row->setFeedbackShape(AppRadii::md);
    row->setMinimumHeight(48);
    row->setAccessibleName(text);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(AppSpace::xs, AppSpace::xs, AppSpace::sm, AppSpace::xs);
    line->setSpacing(AppSpace::md);
    auto* mark = current ? new IconView(AppIcon(KevaGlyph::checked), 22, &AppTokens::accentColor, row)
                         : new IconView(MaterialIcons::radio_button_off_rounded, 22, &AppTokens::faint, row);
    mark->setObjectName(current ? QStringLiteral("checked") : QStringLiteral("open"));
    // The mark and the label let the mouse through, so a press anywhere hits the row.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(mark, 0, Qt::AlignVCenter);
    auto* label = new StyledText(text, textStyle(15, QFont::Normal, 21), row);
    label->setObjectName(QStringLiteral("label"));
    label->setWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

} // namespace

const QString MorningTaskStep::kKey = QStringLiteral("morning_task");

void MorningTaskStep::setDefaultStore(std::shared_ptr<PreferenceStore> store)
{
    storeSlot() = std::move(store);
}

std::shared_ptr<PreferenceStore> MorningTaskStep::store()
{
    // The settings store is made on first need and kept, so all later reads and writes go to the
    // same one. Setting a null default leads back here.
    if (!storeSlot())
        storeSlot() = std::make_shared<SettingsPreferenceStore>();
    return storeSlot();
}

MorningTaskStep::MorningTaskStep(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_midnight(new QTimer(this))
{
    setObjectName(QStringLiteral("morningTaskStep"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_midnight->setSingleShot(true);
    m_midnight->setTimerType(Qt::PreciseTimer);
    // A new day: yesterday's choice and data stop counting; the stored choice needs no new read.
    connect(m_midnight, &QTimer::timeout, this, [this] {
        // No state is reset: once the day has changed, chosen() and candidates() compare it with
        // today and drop what belongs to yesterday.
        render();
        armMidnight();
    });
    // A change in the calendar clock can move both midnight and today's date, so the timer is set
    // again and the choice is read anew.
    m_listeners << connect(&CalendarClock::instance(), &CalendarClock::changesChanged, this, [this] {
        armMidnight();
        detach(_read(), "morning task read");
    });
    m_listeners << connect(
        &AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
            // No midnight wake-up while paused; resuming catches up with a day that passed
            // meanwhile.
            if (state == AppLifecycle::State::paused) {
                m_active = false;
                m_midnight->stop();
            } else if (state == AppLifecycle::State::resumed) {
                // Must come before armMidnight(), which does nothing while inactive.
                m_active = true;
                armMidnight();
                // Only the active tab asks for a reload as well.
                detach(_read(m_args.activeTab), "morning task read");
            }
        });
    armMidnight();
    // Nothing is loaded yet, so this leaves an empty, hidden content until the read below is done.
    render();
    detach(_read(), "morning task read");
}

MorningTaskStep::~MorningTaskStep()
{
    // Cut before the members are destroyed; QObject's own destructor would do it only after they
    // are gone.
    for (const QMetaObject::Connection& listener : m_listeners)
        disconnect(listener);
}

void MorningTaskStep::setArgs(Args args)
{
    // No cached data needs clearing: candidates() compares its inputs with the new arguments by
    // itself.
    m_args = std::move(args);
    render();
}

void MorningTaskStep::armMidnight()
{
    m_midnight->stop();
    if (!m_active)
        return;
    const CalendarClock& clock = CalendarClock::instance();
    const QDateTime now = clock.now();
    // Midnight is built from the date in the calendar's zone, so days of 23 or 25 hours come out
    // right. At 23:59:30 the wait is 30000 ms, and a moment already past gives 0 rather than a
    // negative interval.
    const QDateTime midnight = clock.civil(now.date().addDays(1), 0, 0);
    m_midnight->start(int(std::max<qint64>(0, now.msecsTo(midnight))));
}

const MorningTaskStep::Candidates& MorningTaskStep::candidates() const
{
    const CalendarClock& clock = CalendarClock::instance();
    const QDateTime now = clock.now();
    const QString today = calendarDate(now);
    // Reused only while the day, the zone changes and all three inputs from the arguments are the
    // same. The result is a reference into the cache, which a later call may replace; code that
    // waits in between should take the copy from _tasks().
    if (m_candidates && m_candidates->today == today && m_candidates->zoneChanges == clock.changes()
        && m_candidates->cached == m_args.cached && m_candidates->dataAt == m_args.dataAt
        && m_candidates->brief == m_args.brief)
        return *m_candidates;
    Candidates read { .brief = m_args.brief,
        .dataAt = m_args.dataAt,
        .cached = m_args.cached,
        .today = today,
        .zoneChanges = clock.changes() };
    // Also fills refs, which gives each task's due text and index under its list and key.
    read.set = morningTasks(m_args.brief, now, m_args.dataAt, &read.refs);
    if (read.set) {
        // A copy from the offline cache may lack what was planned since: a missing task is not known gone.
        if (m_args.cached)
            read.set->complete = false;
        // Maps list and key to the position in the tasks, so render() finds the chosen one without
        // a search. The list is part of the key because item keys are looked up per list.
        for (qsizetype i = 0; i < read.set->tasks.size(); ++i)
            read.at.insert({ read.set->tasks[i].list, read.set->tasks[i].key }, i);
    }
    m_candidates = std::move(read);
    return *m_candidates;
}

std::optional<MorningCandidates> MorningTaskStep::_tasks(MorningRefs* refs) const
{
    // Returns copies, which stay valid across an await when the cache is rebuilt.
    const Candidates& read = candidates();
    if (refs)
        *refs = read.refs;
    return read.set;
}

std::optional<MorningChoice> MorningTaskStep::chosen() const
{
    // A stored day with no choice is a removal; to the caller it looks the same as a choice from
    // another day.
    if (m_storedDay && *m_storedDay == todayText())
        return m_choice;
    return std::nullopt;
}

BriefTaskRow* MorningTaskStep::row() const
{
    // Asks whether the row is hidden inside this step, so it is also returned while the step
    // itself is not on screen.
    return m_row && m_row->isVisibleTo(this) ? m_row.data() : nullptr;
}

QCoro::Task<void> MorningTaskStep::_read(bool refresh)
{
    // While a save is under way the stored value is about to change, and the save sets the members
    // itself.
    if (m_saving)
        co_return;
    // Each read takes a new number, and a save takes one too. If read 3 is still waiting when a
    // save makes it 4, the old value it brings is dropped.
    const int generation = ++m_readGeneration;
    QPointer<MorningTaskStep> self(this);
    // Holds the store until the read is over, even if the default is swapped meanwhile.
    const std::shared_ptr<PreferenceStore> keep = store();
    MorningStored stored;
    try {
        QCoro::Task<QVariant> reading = keep->read(kKey);
        const QVariant value = co_await std::move(reading);
        stored = readMorningPreference(value);
    } catch (...) {
        // A failed read counts as nothing stored, and the step still becomes loaded, so the user
        // can choose.
        stored = {};
    }
    // The pointer is tested first, because the generation may only be read while the step exists.
    if (!self || generation != m_readGeneration)
        co_return;
    m_storedDay = stored.day;
    m_choice = stored.choice;
    m_loaded = true;
    render();
    // Everything the callbacks need is copied before the first one runs, so the second can still
    // be called if the first one destroys this step.
    const std::optional<MorningChoice> today = chosen();
    const auto onChosen = m_args.onChosen;
    const auto onReload = m_args.onReload;
    // A reload is asked for only when something was stored today, with or without a choice.
    const bool reload = refresh && m_storedDay == todayText();
    if (onChosen)
        onChosen(today ? std::optional(today->key) : std::nullopt);
    if (reload && onReload)
        onReload();
}

QCoro::Task<void> MorningTaskStep::_save(QString day, std::optional<MorningChoice> choice)
{
    // The day is the one on which the action began. If midnight has passed since, the choice would
    // land on the wrong day, so nothing is written.
    if (m_saving || day != todayText())
        co_return;
    // Makes a read that is already waiting void, so it can't put the old choice back after the
    // save.
    ++m_readGeneration;
    m_saving = true;
    // Reaches the option buttons outside this step's content; render() takes care of those inside.
    Q_EMIT savingChanged(true);
    render();
    QPointer<MorningTaskStep> self(this);
    const std::shared_ptr<PreferenceStore> keep = store();
    bool saved = true;
    try {
        // A removal is written as well: the day with no choice.
        const QString text = QString::fromUtf8(morningPreference(day, choice));
        QCoro::Task<void> writing = keep->write(kKey, text);
        co_await std::move(writing);
    } catch (...) {
        saved = false;
    }
    if (!self)
        co_return;
    if (saved) {
        // Memory follows only after the write succeeded; on failure the earlier choice stays and a
        // toast tells the user.
        m_storedDay = day;
        m_choice = choice;
        // The ticked position belonged to the previous choice and would give the new one a wrong
        // place.
        m_doneRef.reset();
        if (const auto onChosen = m_args.onChosen)
            onChosen(choice ? std::optional(choice->key) : std::nullopt);
    } else {
        toast(this, t()->morningTaskSaveFailed());
    }
    // Tested a second time, as the callback above may have destroyed the step.
    if (!self)
        co_return;
    m_saving = false;
    // The flag is cleared before the signal and the render, so both enable the buttons again.
    Q_EMIT savingChanged(false);
    render();
}

QCoro::Task<void> MorningTaskStep::_choose()
{
    // Fixed before the dialog opens: an answer given after midnight carries yesterday's day and
    // _save() refuses it.
    const QString day = todayText();
    // A copy that lives as long as the dialog; the answer is an index into it.
    const std::optional<MorningCandidates> set = _tasks();
    QWidget* window = this->window();
    if (!set || set->tasks.isEmpty() || !window)
        co_return;
    const std::optional<MorningChoice> current = chosen();
    auto* dialog = new SimpleDialog(window, t()->morningTaskChoose());
    dialog->setObjectName(QStringLiteral("morningTaskChoose"));
    QPointer<SimpleDialog> shown(dialog);
    for (qsizetype i = 0; i < set->tasks.size(); ++i) {
        const MorningChoice& task = set->tasks.at(i);
        // The mark goes by sameTask(), not by the text.
        TapSurface* row = candidateRow(task.text, current && current->sameTask(task), dialog->panel());
        row->setOnTap([shown, i] {
            if (shown)
                shown->finish(int(i));
        });
        dialog->column()->addWidget(row);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, AppSpace::sm, 0, 0);
    buttons->addStretch(1);
    QPushButton* cancel = textButton(t()->actionCancel(), QStringLiteral("cancel"), dialog->panel());
    connect(cancel, &QPushButton::clicked, dialog, [shown] {
        if (shown)
            shown->finish();
    });
    buttons->addWidget(cancel);
    dialog->column()->addLayout(buttons);
    QPointer<MorningTaskStep> self(this);
    dialog->open();
    const QVariant answer = co_await dialog->outcome();
    // Closing without a pick gives no valid answer and changes nothing.
    if (!self || !answer.isValid())
        co_return;
    const MorningChoice pick = set->tasks.value(answer.toInt());
    // The plan may have changed while the dialog was open: only a task still planned is kept.
    const std::optional<MorningCandidates> now = _tasks();
    if (!now)
        co_return;
    for (const MorningChoice& task : now->tasks)
        if (task.sameTask(pick)) {
            // Saves the task as the plan has it now, not the picked copy, so a text that changed
            // meanwhile is kept up to date.
            QCoro::Task<void> saving = _save(day, task);
            co_await std::move(saving);
            co_return;
        }
}

QWidget* MorningTaskStep::_options()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("morningTaskOptions"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<MorningTaskStep> self(this);
    const std::optional<MorningCandidates> set = _tasks();
    // Each closes the dialog or editor it sits in first.
    auto add = [&](const QString& label, const QString& name, std::function<void()> run) {
        // These buttons live in a dialog or editor that render() does not rebuild, so their
        // enabled state follows savingChanged.
        QPushButton* button = textButton(label, name, box);
        button->setEnabled(!m_saving);
        connect(this, &MorningTaskStep::savingChanged, button, [button](bool saving) { button->setEnabled(!saving); });
        connect(button, &QPushButton::clicked, box, [button, run] {
            // Closed before the action runs, so the choose dialog doesn't open on top of it.
            if (ModalOverlay* shownIn = SimpleDialog::of(button))
                shownIn->finish();
            run();
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    };
    // Replacing needs at least one candidate; removing is possible without any.
    if (set && !set->tasks.isEmpty())
        add(t()->morningTaskReplace(), QStringLiteral("replace"), [self] {
            if (self)
                detach(self->_choose(), "morning task choice");
        });
    add(t()->morningTaskRemove(), QStringLiteral("remove"), [self] {
        if (self)
            detach(self->_save(todayText(), std::nullopt), "morning task removal");
    });
    return box;
}

QWidget* MorningTaskStep::featuredRow(
    const MorningChoice& choice, const QString& text, const MorningTaskRef& ref, bool done)
{
    QPointer<MorningTaskStep> self(this);
    const QString day = todayText();
    // The row's callbacks act only while the day and the choice are still the ones it was shown for.
    auto stillShown = [self, day, choice] {
        return self && self->m_storedDay == day && self->m_choice && self->m_choice->sameTask(choice);
    };
    const auto onReload = m_args.onReload;
    BriefTaskRow::Args args {
        .label = text,
        .text = text,
        .listId = choice.list,
        .itemKey = choice.key,
        .due = ref.due,
        .index = ref.index,
        .onChanged =
            [onReload] {
                if (onReload)
                    onReload();
            },
        .done = done,
        .onDone =
            [self, stillShown, ref](bool ticked) {
                if (!stillShown())
                    return;
                // Keeps the due text and index of a ticked task, so render() can go on showing its
                // row after the plan drops it. Unticking forgets them.
                self->m_doneRef = ticked ? std::optional(ref) : std::nullopt;
            },
        .featured = true,
        .options = [self]() -> QWidget* { return self ? self->_options() : nullptr; },
        .onSaved =
            [self, stillShown, choice, day](const QJsonObject& reply) {
                if (!stillShown())
                    return;
                const QJsonValue key = reply.value(u"item_key");
                const QJsonValue newText = reply.value(u"text");
                // A reply without both strings can't name the new task, so the stored choice
                // stays.
                if (!key.isString() || !newText.isString())
                    return;
                // An edit may give the item a new key. Storing the key and text from the reply
                // keeps the choice on the same task, while the list stays as it was.
                detach(self->_save(day, MorningChoice { key.toString(), choice.list, newText.toString() }),
                    "morning task rename");
            },
    };
    const std::pair<QString, QString> key { choice.list, choice.key };
    // The same list and key reuse the widget, so what the row holds survives a render; another
    // task gets a new row.
    if (m_row && m_rowKey == key) {
        m_row->update(std::move(args));
    } else {
        if (m_row) {
            m_row->hide();
            // Deleted later, since the call may come from one of the old row's own callbacks.
            m_row->deleteLater();
        }
        m_row = new BriefTaskRow(std::move(args), this);
        m_rowKey = key;
    }
    return m_row;
}

void MorningTaskStep::render()
{
    // The row sits inside the old content. It is moved to this step first, or it would be deleted
    // along with that content.
    if (m_row) {
        m_row->hide();
        m_row->setParent(this);
    }
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        // Deferred, because a button inside this content may be what led to the render.
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("morningContent"));
    m_layout->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool rowPlaced = false;
    // Must run on every way out: it drops a row that was not placed this time and hides the
    // content when it has nothing in it, so an empty step takes no room.
    const auto finish = [&] {
        if (m_row && !rowPlaced) {
            m_row->deleteLater();
            m_row = nullptr;
        }
        m_content->setVisible(column->count() > 0);
    };

    // Until the first read ends it is unknown whether a choice exists, so nothing is offered.
    if (!m_loaded) {
        finish();
        return;
    }
    const Candidates& read = candidates();
    const std::optional<MorningCandidates>& set = read.set;
    const std::optional<MorningChoice> today = chosen();
    // Neither candidates nor a choice for today: there is nothing to show. A choice without
    // candidates goes on and shows its stored text.
    if (!set && !today) {
        finish();
        return;
    }
    const QList<MorningChoice> tasks = set ? set->tasks : QList<MorningChoice> {};
    std::optional<MorningChoice> current;
    std::optional<MorningTaskRef> currentRef;
    if (today) {
        const std::pair<QString, QString> key { today->list, today->key };
        // Found means the task is still planned, and its text comes from the plan rather than from
        // the store.
        if (const auto found = read.at.constFind(key); found != read.at.cend()) {
            current = tasks.at(*found);
            currentRef = read.refs.value(key);
        }
    }
    // After a restart the ticked task is gone from the plan; the lists still tell it is done.
    std::optional<MorningTaskRef> lookedUp;
    // The last resort, tried only if the plan lacks the task and no tick was kept in memory.
    if (today && !m_doneRef && !currentRef && m_args.lists) {
        for (const QJsonObject& list : mapsOf(m_args.lists->value(u"lists"))) {
            if (str(list.value(u"id")) != today->list)
                continue;
            const QList<QJsonObject> items = mapsOf(list.value(u"items"));
            std::optional<MorningTaskRef> found;
            int matches = 0;
            for (qsizetype i = 0; i < items.size(); ++i)
                if (str(items[i].value(u"item_key")) == today->key) {
                    ++matches;
                    const QJsonValue due = items[i].value(u"due");
                    if (items[i].value(u"done") == QJsonValue(true))
                        found = MorningTaskRef { due.isString() ? std::optional(due.toString()) : std::nullopt, i };
                    else
                        found.reset();
                }
            // Only a single item with this key that is done counts. Two items with the same key
            // give matches = 2, and then it is unclear which one was chosen.
            if (matches == 1 && found)
                lookedUp = found;
            break;
        }
    }
    // The plan comes first, then the tick from this session, then the lists.
    const std::optional<MorningTaskRef> rowRef = currentRef ? currentRef : m_doneRef ? m_doneRef : lookedUp;

    auto* heading = new StyledText(t()->workspaceMainTask(), textStyle(17, QFont::DemiBold, 22, -0.2), m_content);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setHeading(true);
    column->addWidget(heading);
    column->addSpacing(AppSpace::sm);

    if (today && rowRef) {
        const QString text = current ? current->text : today->text;
        // A task with no place in the plan got here through a tick or the lists, so the row is
        // shown as done.
        column->addWidget(featuredRow(*today, text, *rowRef, !currentRef));
        // The row was hidden at the top of render() and has to be shown again in its new place.
        reveal(m_row);
        rowPlaced = true;
        finish();
        return;
    }
    if (today) {
        auto* text = new StyledText(today->text, textStyle(16, QFont::Medium, 22), m_content);
        text->setObjectName(QStringLiteral("storedText"));
        text->setWrap(true);
        column->addWidget(text);
        // Only a complete plan can tell that the task is gone. With cached or missing data the
        // note says instead that the data is unavailable.
        const bool complete = set && set->complete;
        auto* note = new StyledText(complete ? t()->morningTaskUnavailable() : t()->calendarDataUnavailable(),
            textStyle(13, QFont::Normal, 18), m_content);
        note->setObjectName(QStringLiteral("note"));
        note->setColor(&AppTokens::muted);
        note->setWrap(true);
        column->addWidget(note);
    }
    if (!tasks.isEmpty() || today) {
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, AppSpace::xs, 0, 0);
        buttons->setSpacing(AppSpace::xs);
        if (!tasks.isEmpty()) {
            // The same action under two names: it replaces when there is a choice and chooses when
            // there is none.
            QPushButton* choose = textButton(
                today ? t()->morningTaskReplace() : t()->morningTaskChoose(), QStringLiteral("choose"), m_content);
            // Set once here; the renders at the start and end of a save keep it current.
            choose->setEnabled(!m_saving);
            connect(choose, &QPushButton::clicked, this, [this] { detach(_choose(), "morning task choice"); });
            buttons->addWidget(choose);
        }
        if (today) {
            QPushButton* remove = textButton(t()->morningTaskRemove(), QStringLiteral("remove"), m_content);
            remove->setEnabled(!m_saving);
            connect(remove, &QPushButton::clicked, this,
                [this] { detach(_save(todayText(), std::nullopt), "morning task removal"); });
            buttons->addWidget(remove);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    finish();
}
