/*
 * Shows one week of medicines and visits, and sends dose marks and the reminder switch to the
 * server. A reply is stored in m_payload, and rebuild() draws the body from it, or from the
 * failure or loading state while there is none. Taps come back through callbacks that hold a
 * QPointer to the screen and lead to week(), mark(), setRemind() or openDay(). m_loadGen decides
 * which reply may still be shown, and m_busy lets one mark run at a time. The day sheet marks
 * through the same mark() and then redraws itself from the screen's payload.
 */
#include "features/health/health_screen.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "date_format.h"
#include "features/health/health_parts.h"
#include "features/health/pill_box.h"
#include "features/today/tile_seen.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "prefs.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

#include <algorithm>

namespace {

constexpr MaterialIcon kMedication { 0xf033 };

// A week offset: an integer, and far enough inside int that a step of one never overflows.
std::optional<int> weekOf(const QJsonValue& value)
{
    const std::optional<qint64> n = integerOf(value, Fraction::Missing);
    // The limit itself passes and one more is refused. week() adds its step before it clamps, so
    // the sum has to fit in an int whatever number the server sent.
    if (!n || std::abs(*n) > (1 << 30))
        return std::nullopt;
    return int(*n);
}

// The layout makes the block the parent of every item, so deleting the block deletes them too. A
// widget that has to outlive the block must be taken out first, as rebuild() does with the week's
// box and today's card.
QWidget* section(const QString& title, QList<QWidget*> items, QWidget* trailing = nullptr)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    column->addWidget(new SectionTitle({ .title = title, .trailing = trailing }, block));
    for (QWidget* item : items)
        column->addWidget(item);
    return block;
}

// The rows of the day sheet, rebuilt from the screen's payload after each of its own marks.
class DaySheet : public QWidget {
public:
    DaySheet(HealthScreen* screen, QJsonObject day)
        : m_screen(screen)
        , m_day(std::move(day))
    {
        setObjectName(QStringLiteral("daySheet"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(AppSpace::sheet.left(), 0, AppSpace::sheet.right(), AppSpace::sheet.bottom());
        m_column->setSpacing(AppSpace::xs);
        rebuild();
    }

    void rebuild()
    {
        clearLayout(m_column);
        // The day given at opening is the fallback; a day with the same date in the screen's
        // current payload replaces it. After a mark the sheet therefore shows the new taken state,
        // while after a change of week, when the date is no longer in the payload, it keeps the
        // day it was opened with.
        QJsonObject day = m_day;
        MedsById meds;
        if (m_screen && m_screen->payload()) {
            meds = MedsById::of(*m_screen->payload());
            for (const QJsonObject& candidate : mapsOf(m_screen->payload()->value(u"days")))
                if (candidate.value(u"date") == m_day.value(u"date"))
                    day = candidate;
        }
        const auto date = healthDateTime(day.value(u"date"));
        auto* header = new SheetHeader(
            { .title = date ? cap(formatDate(date->date(), QStringLiteral("EEEE, d MMMM"))) : QString() });
        m_column->addWidget(header);
        // Read once per rebuild, so a row keeps or lacks its tap until the next one. mark() clears
        // its busy state before it returns, which lets the rebuild after a finished mark give the
        // taps back.
        const bool live = m_screen && !m_screen->isBusy();
        const QString key = str(day.value(u"date"));
        const QList<WeekDose> doses = weekDoses(day, meds);
        // A slice at a time as the sheet is scrolled: a day may list thousands.
        QPointer<DaySheet> self(this);
        // The builder holds its own copy of the doses, since rows are made later, as the sheet
        // scrolls. The count and the indexes thus stay in step with the list even if the screen's
        // payload has changed by then.
        m_column->addWidget(new SlicedColumn(doses.size(), [self, doses, key, live](qsizetype i) -> QWidget* {
            const WeekDose& dose = doses.at(i);
            std::function<void()> tap;
            // Historical doses get an empty tap and are for reading. The others carry the state
            // they were drawn with and ask for its opposite: a row drawn as taken sends false.
            if (!dose.historical && live)
                tap = [self, key, id = dose.id, taken = dose.taken] {
                    if (self)
                        detach(markAndRebuild(self, key, id, !taken));
                };
            return new DoseRow({ .med = dose.med, .taken = dose.taken, .onTap = tap });
        }));
    }

private:
    // Static, with the sheet passed as a QPointer, because the sheet may be closed while the
    // request is under way. The first line may use self unchecked: the tap has just checked it,
    // and a QCoro task runs straight on to its first suspension.
    static QCoro::Task<void> markAndRebuild(QPointer<DaySheet> self, QString date, QString id, bool taken)
    {
        QPointer<HealthScreen> screen = self->m_screen;
        // The screen may have gone while the sheet stayed (a tab change, a sign-out).
        if (!screen)
            co_return;
        // A named optional, not a converted temporary: see openDay on GCC 12.
        std::optional<QStringList> ids = QStringList { id };
        // mark() catches its own request errors, so the rebuild follows a failed mark too and
        // shows the state the payload still holds.
        co_await screen->mark(date, ids, taken);
        if (self)
            self->rebuild();
    }

    QPointer<HealthScreen> m_screen;
    QJsonObject m_day;
    QVBoxLayout* m_column;
};

} // namespace

HealthScreen::HealthScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("healthScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("healthBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(AppSpace::xl);
    m_page = new SubPage({ .title = t()->healthTitle(),
                             .subtitle = t()->healthSubtitle(),
                             .children = { m_body },
                             .onRefresh = [this] { return load(); } },
        this);
    column->addWidget(m_page);

    TileSeen::instance().open(QStringLiteral("health"));
    m_retries = connect(&Api::instance(), &Api::retriesChanged, this, [this] { detach(load()); });
    // There is neither a payload nor a failure yet, so this puts up the loading state. load()
    // draws nothing itself until a reply or an error arrives.
    rebuild();
    detach(load());
}

HealthScreen::~HealthScreen()
{
    // QObject would drop the connection only in its own destructor, after this class's members are
    // gone. Cutting it here keeps a retry signal from starting load() on a half-destroyed screen.
    disconnect(m_retries);
}

QCoro::Task<void> HealthScreen::load()
{
    // Each read takes a new number and its result counts only while that number is the latest. If
    // read 5 is waiting when a week change starts read 6, a late reply or error of 5 is dropped.
    // self is tested first, because m_loadGen is gone with the screen.
    const int generation = ++m_loadGen;
    QPointer<HealthScreen> self(this);
    try {
        const QJsonObject reply = co_await Api::instance().health(m_offset);
        if (!self || generation != m_loadGen)
            co_return;
        showWeek(reply);
    } catch (...) {
        if (!self || generation != m_loadGen)
            co_return;
        // Kept until showWeek() clears it, so later rebuilds without a payload show the error box
        // again, with its retry.
        m_failure = std::current_exception();
        // With a week on screen a failed read changes nothing visible.
        if (!m_payload)
            rebuild();
    }
}

void HealthScreen::showWeek(const QJsonObject& payload)
{
    m_payload = payload;
    // The server's offset wins over the one asked for, so the navigation and the next request
    // match the week on show. Without a usable value the current offset stays.
    if (const auto offset = weekOf(payload.value(u"week_offset")))
        m_offset = *offset;
    m_failure = nullptr;
    rebuild();
}

int HealthScreen::earliestWeek() const
{
    if (m_payload)
        if (const auto earliest = weekOf(m_payload->value(u"earliest_week")))
            return *earliest;
    return -8;
}

void HealthScreen::week(int delta)
{
    // From 0 a step of -1 gives -1, and from 8 a step of +1 stays at 8. std::clamp needs its lower
    // bound not above the upper one, hence the min: an earliest week of 12 would give the range 8
    // to 8.
    m_offset = std::clamp(m_offset + delta, std::min(earliestWeek(), 8), 8);
    // Moves the navigation to the new offset at once; the days shown are still those of the old
    // payload until the read returns.
    rebuild();
    detach(load());
}

void HealthScreen::setBusy(bool busy)
{
    m_busy = busy;
    rebuild();
}

QCoro::Task<void> HealthScreen::mark(QString date, std::optional<QStringList> ids, bool taken)
{
    if (m_busy)
        co_return;
    QPointer<HealthScreen> self(this);
    setBusy(true);
    // The week can change while the mark is under way. If it was sent in week -1 and the user has
    // moved to 0, the reply for -1 is not shown, and m_loadGen is left alone so that the read for
    // week 0 still counts.
    const int offset = m_offset;
    try {
        const QJsonObject reply = co_await Api::instance().healthTaken(date, ids, taken, offset);
        if (self && m_offset == offset) {
            // A read started before this mark must not overwrite it.
            ++m_loadGen;
            showWeek(reply);
        }
    } catch (...) {
        if (self)
            toast(this, t()->healthMarkFailed());
    }
    // Reached after success and failure alike. The rebuild inside showWeek() still ran as busy, so
    // this second one is what makes the doses tappable again.
    if (self)
        setBusy(false);
}

QCoro::Task<void> HealthScreen::setRemind(bool value)
{
    QPointer<HealthScreen> self(this);
    // The switch moves before the server has answered, and a failed save puts the opposite value
    // back. Without a payload there is nothing to redraw, but the setting is still sent.
    if (m_payload) {
        m_payload->insert(QStringLiteral("remind"), value);
        rebuild();
    }
    QJsonObject patch;
    patch.insert(QStringLiteral("health_remind"), value);
    try {
        const QJsonObject settings = co_await Api::instance().saveSettings(patch);
        AppPrefs::instance().setState(settings);
    } catch (...) {
        if (self && m_payload) {
            m_payload->insert(QStringLiteral("remind"), !value);
            rebuild();
        }
    }
}

void HealthScreen::openDay(const QJsonObject& day, const MedsById& meds, const QString& today)
{
    // The dates are compared as text, which follows time order for ISO dates, year first and
    // padded with zeros. Future days and days without doses open no sheet.
    if (str(day.value(u"date")) > today || weekDoses(day, meds).isEmpty())
        return;
    QPointer<HealthScreen> self(this);
    // Built out here and passed in by value: GCC 12 may destroy a temporary of a coroutine frame twice.
    SheetBuilder builder = [self, day](AppSheet*) -> QWidget* { return new DaySheet(self, day); };
    // The lambda captures nothing and gets all it needs as parameters, which live in the
    // coroutine's frame. The lambda object is gone after this statement, so captures would dangle
    // once the task suspends.
    detach([](QPointer<HealthScreen> self, SheetBuilder builder) -> QCoro::Task<void> {
        if (self)
            co_await showAppSheet(self, std::move(builder));
    }(self, std::move(builder)));
}

void HealthScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The header lies outside m_body, so rebuild() does not reach its texts and they are set
        // here.
        m_page->header()->titleText()->setText(t()->healthTitle());
        if (StyledText* subtitle = m_page->header()->subtitleText())
            subtitle->setText(t()->healthSubtitle());
        rebuild();
    }
    QWidget::changeEvent(event);
}

void HealthScreen::rebuild()
{
    m_focus.takeFocus(m_body);
    // The week's box and today's card outlive the rebuild, so their changes can move: they are taken
    // out before the rest goes.
    m_todayShown = m_today && m_today->isVisible();
    // Visibility is read before this loop because setParent(nullptr) hides a widget. Without a
    // parent the two escape the deletion of the old content, and they belong to nobody until
    // content() places them again.
    for (QWidget* kept : { static_cast<QWidget*>(m_box), static_cast<QWidget*>(m_today) })
        if (kept) {
            m_bodyLayout->removeWidget(kept);
            kept->setParent(nullptr);
        }
    clearLayout(m_bodyLayout);
    if (!m_payload) {
        if (m_failure) {
            auto* box = new ErrorBox(m_failure, [this] { detach(load()); });
            box->setObjectName(QStringLiteral("healthError"));
            m_bodyLayout->addWidget(box);
        } else {
            auto* loading = new Loading;
            loading->setObjectName(QStringLiteral("healthLoading"));
            m_bodyLayout->addWidget(loading);
        }
        m_focus.giveFocus(m_body);
        emit rebuilt();
        return;
    }
    m_bodyLayout->addWidget(content());
    m_focus.giveFocus(m_body);
    emit rebuilt();
}

QWidget* HealthScreen::content()
{
    const QJsonObject& payload = *m_payload;
    m_meds = MedsById::of(payload);
    QList<QJsonObject> active;
    // This list decides on the medicine cards and helps decide on the week's box. Medicines with
    // another status stay in m_meds, which the box and today's card look doses up in.
    for (const QJsonObject& med : m_meds.values())
        if (med.value(u"status") == QJsonValue(QStringLiteral("active")))
            active << med;
    const bool history = payload.value(u"has_history") == QJsonValue(true);
    const QJsonValue nextVisit = payload.value(u"next_visit");
    const QJsonValue lastVisit = payload.value(u"last_visit");
    const Persona& persona = Persona::instance();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("healthContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xl);

    if (m_meds.isEmpty() && !history && !nextVisit.isObject()) {
        auto* empty = new EmptyState(
            { .icon = kMedication, .title = t()->healthEmptyTitle(), .text = t()->healthEmptyText(persona.name()) },
            content);
        empty->setObjectName(QStringLiteral("healthEmpty"));
        column->addWidget(empty);
        // rebuild() has already taken the card out of its parent, so nothing else would delete it.
        // The null makes a later content() build a new one.
        if (m_today) {
            m_today->deleteLater();
            m_today = nullptr;
        }
        return content;
    }

    QPointer<HealthScreen> self(this);
    auto onMark = [self](QString date, std::optional<QStringList> ids, bool taken) {
        if (self)
            detach(self->mark(std::move(date), std::move(ids), taken));
    };
    const QString today = str(payload.value(u"today"));
    TodayCard::Args todayArgs { .payload = payload, .meds = m_meds, .busy = m_busy, .onMark = onMark };
    if (m_today)
        m_today->setArgs(std::move(todayArgs), m_todayShown);
    else
        m_today = new TodayCard(std::move(todayArgs));
    column->addWidget(m_today);
    // Taking the card out of its parent hid it, and a layout does not show a widget that was
    // hidden that way. The week's box needs the same below.
    m_today->show();

    if (!active.isEmpty() || history) {
        const QList<QJsonObject> days = mapsOf(payload.value(u"days"));
        auto* nav = new WeekNav({ .offset = m_offset,
            .earliest = earliestWeek(),
            .onWeek =
                [self](int delta) {
                    if (self)
                        self->week(delta);
                },
            .days = days });
        PillBox::Args args { .days = days, .meds = m_meds, .today = today };
        // The medicines and today's date are copied from the payload that filled the box, so a
        // tapped day is judged by the same data it was drawn from.
        args.onDay = [self, meds = m_meds, today](const QJsonObject& day) {
            if (self)
                self->openDay(day, meds, today);
        };
        // While a mark is under way the box gets no dose callback, so it cannot send another;
        // opening a day still works.
        if (!m_busy)
            args.onDose = [onMark](const QString& date, const QString& id, bool taken) {
                onMark(date, QStringList { id }, taken);
            };
        if (m_box)
            m_box->setArgs(std::move(args));
        else
            m_box = new PillBox(std::move(args));
        column->addWidget(section(t()->healthWeek(), { m_box }, nav));
        m_box->show();
    } else if (m_box) {
        m_box->deleteLater();
        m_box = nullptr;
    }

    if (nextVisit.isObject()) {
        // The card is new after every rebuild, and a single mark causes several. Its open state is
        // therefore kept in m_nextExpanded, or the card would fold up each time.
        auto* card = new VisitCard(
            { .visit = nextVisit.toObject(), .expanded = m_nextExpanded, .onExpanded = [self](bool expanded) {
                 if (self)
                     self->m_nextExpanded = expanded;
             } });
        column->addWidget(section(t()->healthVisit(), { card }));
    }
    if (!active.isEmpty()) {
        // Built a slice at a time, as the page is scrolled: the server's list has no bound.
        auto* medCards = new SlicedColumn(
            active.size(), [active](qsizetype i) -> QWidget* { return new MedCard(active.at(i)); }, AppSpace::sm);
        // The cards keep nothing of the screen's and it keeps none of them: those far off may go.
        medCards->setDropsFarRows(true);
        QList<QWidget*> cards { medCards };
        const QJsonValue remindAt = payload.value(u"remind_at");
        cards << new RemindRow(payload.value(u"remind") == QJsonValue(true),
            remindAt.isString() ? remindAt.toString() : QString(), [self](bool value) {
                if (self)
                    detach(self->setRemind(value));
            });
        column->addWidget(section(t()->healthMeds(), cards));
    }
    if (lastVisit.isObject())
        column->addWidget(section(
            t()->healthLastVisit().toUpper(), { new VisitCard({ .visit = lastVisit.toObject(), .last = true }) }));

    auto* footer = new EmptyLine({ .text = t()->healthFooter(persona.name()), .centred = true }, content);
    footer->setObjectName(QStringLiteral("healthFooter"));
    column->addWidget(footer);
    // The line is left out when the time is missing or does not parse.
    if (const auto updated = healthDateTime(payload.value(u"updated"))) {
        auto* line = new EmptyLine({ .text = t()->studyUpdated(persona.g(), persona.name(),
                                         formatDateTime(*updated, QStringLiteral("d MMMM, HH:mm"))),
                                       .centred = true },
            content);
        line->setObjectName(QStringLiteral("healthUpdated"));
        column->addWidget(line);
    }
    return content;
}
