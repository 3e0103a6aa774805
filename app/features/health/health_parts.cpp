/*
 * Builds the widgets of the health page and the texts they show from medicine, dose and visit
 * JSON. The free functions turn dates, schedules and titles into wording, with empty results
 * standing for data that is absent. Most widgets are built once from their arguments, but
 * TodayCard lives on: setArgs() updates rows and action in place while the day's doses stay the
 * same and falls back to build() otherwise. Marks travel the other way, from a row or the action
 * through onMark to the owner, whose answer comes back as new arguments.
 */
#include "features/health/health_parts.h"

#include "base/json.h"
#include "date_format.h"
#include "features/health/pill_box.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"

#include <QtCore/QJsonArray>
#include <QtCore/QSet>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <array>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr MaterialIcon kChevronLeft { 0xe5cb };
constexpr MaterialIcon kChevronRight { 0xe5cc };
constexpr MaterialIcon kCheck { 0xe5ca };
constexpr MaterialIcon kHospital { 0xe548 };
constexpr MaterialIcon kBell { 0xe7f4 };

// The texts among `values` that are not empty, joined.
QString joined(const QStringList& values, const QString& separator)
{
    QStringList kept;
    for (const QString& value : values)
        if (!value.isEmpty())
            kept << value;
    return kept.join(separator);
}

StyledText* line(const QString& text, qreal px, int weight, ColorRef color, QWidget* parent)
{
    auto* label = new StyledText(text, textStyle(px, weight, px * 1.4), parent);
    label->setColor(color);
    return label;
}

// Abbreviated day and month names end in a full stop in some languages; every dot is removed, so
// "3 Mar." becomes "3 Mar".
QString undotted(QString text)
{
    return text.remove(QLatin1Char('.'));
}

// Shows or hides `widget` with its opacity running over `d` (at once when `d` is zero); with
// `deleteAfter` a widget faded out is deleted. The opacity effect lives only while the fade runs.
void fadeTo(QWidget* widget, bool shown, std::chrono::milliseconds d, bool deleteAfter = false)
{
    if (!widget)
        return;
    const QString name = QStringLiteral("fade");
    // A widget has at most one running fade, found by name among its direct children. It is
    // disconnected before it is stopped, so its finishing step cannot hide or delete the widget
    // after the new fade has begun.
    if (auto* running = widget->findChild<QVariantAnimation*>(name, Qt::FindDirectChildrenOnly)) {
        running->disconnect();
        running->stop();
        delete running;
    }
    // An effect still present belongs to a fade cut short, and the new one goes on from its
    // opacity: interrupted at 0.6, it runs from 0.6 without a jump. Otherwise the start is 0 or 1.
    // isHidden() is used because isVisible() would also be false when just a parent is hidden.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    const qreal from = effect ? effect->opacity() : (widget->isHidden() ? 0.0 : 1.0);
    const qreal to = shown ? 1.0 : 0.0;
    const auto finish = [widget, shown, deleteAfter] {
        // Removing the effect also deletes it, so the widget paints directly again after the fade.
        widget->setGraphicsEffect(nullptr);
        widget->setVisible(shown);
        if (deleteAfter && !shown)
            widget->deleteLater();
    };
    // qFuzzyCompare does not work when one side is zero, hence the added 1 on both. With no time
    // to run, or no distance to cover, the end state is set at once.
    if (d.count() <= 0 || qFuzzyCompare(1 + from, 1 + to)) {
        finish();
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(from);
    // Shown for both directions, since a fade-out needs a visible widget as well. The opacity is
    // set beforehand, so a fade-in does not flash at full strength.
    widget->setVisible(true);
    auto* anim = new QVariantAnimation(widget);
    anim->setObjectName(name);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(int(d.count()));
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    // The effect is the context object, so the connection ends with it and the lambda cannot touch
    // a deleted effect.
    QObject::connect(anim, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
    QObject::connect(anim, &QVariantAnimation::finished, widget, [anim, finish] {
        // Deleted later because this runs inside the animation's own signal.
        anim->deleteLater();
        finish();
    });
    anim->start();
}

} // namespace

// Gives a value for a string that parses, and nothing for a null, a number or other text, so
// callers can treat bad data like a missing field. A date without a time stands for the start of
// that day in local time.
std::optional<QDateTime> healthDateTime(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (at.isValid())
        return at;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return QDateTime(date, QTime(0, 0));
    return std::nullopt;
}

QString healthWeekLabel(const QList<QJsonObject>& days)
{
    // A label is made for a full week alone, from the first and last entries as they are ordered
    // in the list. Inside one month the name is written once, as in "3–9 Mar"; across two it is
    // written twice, as in "26 Feb – 4 Mar". Comparing the months is enough, because seven
    // consecutive days cannot reach the same month of another year.
    if (days.size() != 7)
        return {};
    const auto first = healthDateTime(days.first().value(u"date"));
    const auto last = healthDateTime(days.last().value(u"date"));
    if (!first || !last)
        return {};
    const QString end = formatDate(last->date(), QStringLiteral("d MMM"));
    const QString label = first->date().month() == last->date().month()
        ? QString::number(first->date().day()) + QStringLiteral("–") + end
        : formatDate(first->date(), QStringLiteral("d MMM")) + QStringLiteral(" – ") + end;
    return undotted(label);
}

// The first rule that applies wins: explicit dates, then weekdays, then an interval, and daily
// when none of them says anything. A medicine with both weekdays and an interval is described by
// its weekdays.
QString healthScheduleText(const QJsonObject& med)
{
    const QJsonObject schedule = asMap(med.value(u"schedule"));
    const QJsonValue dates = schedule.value(u"dates");
    if (dates.isArray() && !dates.toArray().isEmpty())
        return t()->healthOnDates();
    // An integer is a JSON number without a fraction; Qt keeps no mark of how it was written.
    const auto integer = [](const QJsonValue& v) { return integerOf(v, Fraction::Missing); };
    QStringList names;
    // 2024-01-01 is a Monday; only the day of the week counts, so any integer names a weekday. Each of
    // the seven is formatted once, however long the list.
    std::array<QString, 7> weekdays;
    for (const QJsonValue& day : schedule.value(u"days").toArray())
        if (const auto d = integer(day)) {
            // Zero is Monday and 6 is Sunday. C++ keeps the sign of the dividend in a remainder,
            // so 7 is added before the second modulo: -1 gives 6, Sunday, and 8 gives 1, Tuesday.
            // The index therefore stays within the seven slots for any integer.
            QString& name = weekdays[size_t((*d % 7 + 7) % 7)];
            if (name.isEmpty())
                name = undotted(formatDate(QDate(2024, 1, 1).addDays((*d % 7 + 7) % 7), QStringLiteral("E")));
            // Names follow the order of the list, and a day given twice is named twice.
            names << name;
        }
    if (!names.isEmpty())
        return names.join(QStringLiteral(", "));
    // An interval of 1, 0 or less falls through to the daily wording. A larger one is capped at
    // the highest int before the narrowing cast, so a huge number cannot wrap to a negative one.
    if (const auto every = integer(schedule.value(u"every")); every && *every > 1)
        return t()->healthEveryN(int(std::min<qint64>(*every, std::numeric_limits<int>::max())));
    return t()->healthEveryDay();
}

QString healthMedTitle(const QJsonObject& med)
{
    return joined({ str(med.value(u"name")), str(med.value(u"dose")) }, QStringLiteral(" "));
}

QString healthVisitDateLine(const QJsonObject& visit)
{
    // A date that parses wins and is followed by the time if there is one. Without it the line
    // uses the free-text `when` and adds the note about booking for status "to_book"; with
    // neither, the result is empty and VisitCard leaves the line out.
    if (const auto date = healthDateTime(visit.value(u"date")))
        return joined({ cap(formatDate(date->date(), QStringLiteral("EEEE, d MMMM"))), str(visit.value(u"time")) },
            QStringLiteral(" · "));
    return joined(
        { str(visit.value(u"when")),
            visit.value(u"status") == QJsonValue(QStringLiteral("to_book")) ? t()->healthToBook() : QString() },
        QStringLiteral(" · "));
}

// ---- NavButton

NavButton::NavButton(bool next, std::function<void()> onTap, QWidget* parent)
    : TapSurface(parent)
{
    setFeedbackShape(0, 18);
    setFixedSize(36, 36);
    // Read before onTap is moved away two lines below, after which it could no longer be tested.
    // An empty handler is how callers ask for a disabled arrow.
    const bool enabled = bool(onTap);
    setEnabled(enabled);
    setOnTap(std::move(onTap));
    setAccessibleName(next ? QStringLiteral("→") : QStringLiteral("←"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_icon = new IconView(next ? kChevronRight : kChevronLeft, 22,
        enabled ? ColorRef(&AppTokens::muted) : ColorRef(&AppTokens::faint), this);
    // Lets the mouse through to the button, which would otherwise miss clicks on its icon.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_icon, 0, Qt::AlignCenter);
}

// ---- WeekNav

WeekNav::WeekNav(Args args, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("weekNav"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto onWeek = args.onWeek;
    // onWeek receives a step relative to the shown week, not a target. The arrow gets an empty
    // handler, and so is disabled, once the offset has come down to `earliest`.
    m_previous = new NavButton(
        false, args.offset > args.earliest && onWeek ? std::function<void()>([onWeek] { onWeek(-1); }) : nullptr, this);
    m_previous->setObjectName(QStringLiteral("previousWeek"));
    // Tapping the label leads back to the current week by undoing the offset: at -3 it passes 3,
    // at 2 it passes -2. At 0 there is nothing to undo, and the label gets no handler and the
    // muted colour.
    const int offset = args.offset;
    m_label
        = new TextLink({ .label = healthWeekLabel(args.days),
                           .onTap = offset != 0 && onWeek ? std::function<void()>([onWeek, offset] { onWeek(-offset); })
                                                          : std::function<void()>(),
                           .color = offset != 0 ? ColorRef(&AppTokens::teal) : ColorRef(&AppTokens::muted),
                           .size = 13 },
            this);
    m_label->setObjectName(QStringLiteral("weekLabel"));
    // At the current week the label is a plain caption, not a disabled button.
    m_label->setEnabled(true);
    // Weeks ahead end at 8: from offset 7 one more step is possible, and at 8 the arrow is
    // disabled.
    m_next = new NavButton(
        true, args.offset < 8 && onWeek ? std::function<void()>([onWeek] { onWeek(1); }) : nullptr, this);
    m_next->setObjectName(QStringLiteral("nextWeek"));
    row->addWidget(m_previous);
    row->addWidget(m_label);
    row->addWidget(m_next);
}

// ---- DoseRow

DoseRow::DoseRow(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("doseRow"));
    setFeedbackShape(AppRadii::md);
    const bool tappable = bool(m_args.onTap);
    // Copied, not moved, because m_args keeps the handler as well.
    setOnTap(m_args.onTap);
    setEnabled(tappable);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, m_args.large ? 8 : 6, 4, m_args.large ? 8 : 6);
    row->setSpacing(AppSpace::md);
    const qreal size = m_args.large ? 30.0 : 24.0;
    m_pills = new PillIcon({ .med = m_args.med, .taken = m_args.taken, .size = size }, this);
    // One column for the pills, so the titles of a list line up.
    m_pills->setMinimumWidth(std::max(m_pills->sizeHint().width(), int(3.2 * size)));
    row->addWidget(m_pills, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    const QString title = healthMedTitle(m_args.med);
    m_title = line(title, m_args.large ? 16 : 14, QFont::DemiBold, &AppTokens::ink, this);
    column->addWidget(m_title);
    const QString detail
        = joined({ str(m_args.med.value(u"form")), str(m_args.med.value(u"when")) }, QStringLiteral(" · "));
    if (!detail.isEmpty())
        column->addWidget(line(detail, 13, QFont::Normal, &AppTokens::muted, this));
    row->addLayout(column, 1);
    m_check = new IconView(kCheck, 22, pillColor(tokens(this), m_args.med.value(u"color")), this);
    m_check->setObjectName(QStringLiteral("doseCheck"));
    // Kept in the layout so the row does not shift when the mark comes and goes.
    QSizePolicy keep = m_check->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_check->setSizePolicy(keep);
    m_check->setVisible(m_args.taken);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    setAccessibleName(title);
    // Has to come after the children are created, since it walks those that exist now. It makes
    // the whole row one tap target; a child added later would need the same attribute.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DoseRow::setTaken(bool taken, std::function<void()> onTap, std::chrono::milliseconds fade)
{
    // The handler is replaced even when the state is unchanged, because it carries the day and the
    // state it was made for, and because a busy card passes an empty one to disable the row.
    m_args.onTap = onTap;
    setOnTap(std::move(onTap));
    setEnabled(bool(m_args.onTap));
    // Nothing to redraw when the state is the same, so repeated updates do not restart the fade of
    // the check mark.
    if (taken == m_args.taken)
        return;
    m_args.taken = taken;
    PillIcon::Args pills = m_pills->args();
    pills.taken = taken;
    m_pills->setArgs(std::move(pills));
    fadeTo(m_check, taken, fade);
}

// ---- TodayCard

TodayCard::TodayCard(Args args, QWidget* parent)
    : GlassCard({ .tint = &AppTokens::teal }, parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("todayCard"));
    build();
}

std::function<void()> TodayCard::doseTap(const QString& id, bool taken) const
{
    // No handler while a mark is under way or when nobody listens; DoseRow turns an empty one into
    // a disabled row.
    if (m_args.busy || !m_args.onMark)
        return {};
    // The day, id and state are fixed when the handler is made, and the opposite state is
    // requested: a dose not yet taken asks for true. After a change of state the row therefore
    // needs a new handler, which setArgs() hands to setTaken().
    return [onMark = m_args.onMark, day = str(m_args.payload.value(u"today")), id, taken] {
        onMark(day, QStringList { id }, !taken);
    };
}

void TodayCard::setArgs(Args args, bool onScreen)
{
    // Entries whose medicine is not in `meds` are dropped, as in build(), so the two lists can be
    // compared position by position.
    QList<QJsonObject> due;
    for (const QJsonObject& entry : mapsOf(args.payload.value(u"today_due")))
        if (args.meds.contains(str(entry.value(u"id"))))
            due << entry;
    // In-place updating needs the same day, the same number of doses and, in the loop below, the
    // same ids in the same order with unchanged medicine data. The taken flags are left out of the
    // comparison, as they are what the update is for.
    bool sameDoses = !due.isEmpty() && due.size() == m_due.size()
        && args.payload.value(u"today") == m_args.payload.value(u"today");
    for (qsizetype i = 0; sameDoses && i < due.size(); ++i) {
        const QString id = str(due[i].value(u"id"));
        // The ids are compared first, so both lookups happen for an id known to be in both maps;
        // each list was filtered against its own map.
        sameDoses = id == str(m_due[i].value(u"id")) && *args.meds.find(id) == *m_args.meds.find(id);
    }
    m_args = std::move(args);
    // The comparison had to be done before the move above overwrote the old arguments. A null
    // m_action means the last build showed no doses, so there is nothing to update in place.
    if (!sameDoses || !m_action) {
        build();
        return;
    }
    m_due = std::move(due);
    // Off screen every duration becomes zero, which fadeTo() takes as "apply at once".
    const auto motion = [this, onScreen](std::chrono::milliseconds d) {
        return onScreen ? AppMotion::duration(this, d) : std::chrono::milliseconds(0);
    };
    bool allTaken = true;
    for (qsizetype i = 0; i < m_due.size(); ++i) {
        const bool taken = m_due[i].value(u"taken") == QJsonValue(true);
        allTaken = allTaken && taken;
        // A row may be null because it has not been built yet or was dropped far from the view. It
        // needs no update: when it is built, it reads the new state from m_due.
        if (size_t(i) < m_rows.size() && m_rows[size_t(i)])
            m_rows[size_t(i)]->setTaken(taken, doseTap(str(m_due[i].value(u"id")), taken), motion(200ms));
    }
    // The same kind of action stays, so its enabled state and time are refreshed without a fade.
    if (allTaken == m_allTaken) {
        refreshAction();
        return;
    }
    // The other action takes the same place, one fading out as the other fades in.
    m_allTaken = allTaken;
    // Held locally because makeAction() does not remove the old widget, and m_action is about to
    // point to its successor.
    QWidget* before = m_action;
    m_action = makeAction(m_actions);
    static_cast<QGridLayout*>(m_actions->layout())->addWidget(m_action, 0, 0);
    refreshAction();
    const auto d = motion(250ms);
    // Hidden first when there is time for a fade, so that fadeTo() starts from opacity 0; with no
    // duration it is shown straight away.
    m_action->setVisible(d.count() <= 0);
    fadeTo(m_action, true, d);
    // Later, never at once: this may run inside a click of the action it replaces.
    fadeTo(before, false, d, true);
}

// Builds one of two widgets by m_allTaken, so that flag must be set before the call. The result is
// incomplete until refreshAction() runs, which fills in the time, the undo handler and the enabled
// state.
QWidget* TodayCard::makeAction(QWidget* parent)
{
    // The taps read the card's data when they run, so one action serves every rebuild of the same kind.
    if (m_allTaken) {
        auto* done = new QWidget(parent);
        done->setObjectName(QStringLiteral("dayDone"));
        auto* row = new QHBoxLayout(done);
        row->setContentsMargins(0, AppSpace::xs, 0, 0);
        row->addWidget(new IconView(kCheck, 20, &AppTokens::teal, done));
        m_takenAt = line(QString(), 14, QFont::Medium, &AppTokens::teal, done);
        row->addWidget(m_takenAt, 1, Qt::AlignVCenter);
        m_undo = new TextLink({ .label = t()->healthUndo(), .color = &AppTokens::muted, .size = 13 }, done);
        m_undo->setObjectName(QStringLiteral("undoMark"));
        row->addWidget(m_undo);
        return done;
    }
    m_take = new QPushButton(QStringLiteral("✓  ") + t()->healthTake(Persona::instance().ug()), parent);
    m_take->setObjectName(QStringLiteral("takeAll"));
    m_take->setCursor(Qt::PointingHandCursor);
    m_take->setMinimumHeight(44);
    connect(m_take, &QPushButton::clicked, this, [this] {
        // onMark is copied to a local first: the call may lead back into setArgs(), which replaces
        // m_args and would destroy the function while it runs. No list of ids is passed, which
        // marks the whole day instead of single doses.
        if (const auto onMark = m_args.onMark; onMark && !m_args.busy)
            onMark(str(m_args.payload.value(u"today")), std::nullopt, true);
    });
    return m_take;
}

void TodayCard::refreshAction()
{
    const bool live = !m_args.busy && m_args.onMark;
    if (!m_allTaken) {
        if (m_take)
            m_take->setEnabled(live);
        return;
    }
    // Each distinct time read once: a mark of the whole day gives every dose the same one.
    std::optional<QDateTime> latest;
    QSet<QString> seen;
    for (const QJsonObject& entry : std::as_const(m_due)) {
        const QJsonValue value = entry.value(u"at");
        if (value.isString()) {
            if (seen.contains(value.toString()))
                continue;
            seen.insert(value.toString());
        }
        if (const auto at = healthDateTime(value); at && (!latest || *at > *latest))
            latest = at;
    }
    if (m_takenAt)
        m_takenAt->setText(
            t()->healthTakenAt(latest ? latest->toLocalTime().toString(QStringLiteral("HH:mm")) : QString()));
    if (m_undo) {
        m_undo->setEnabled(live);
        // An empty handler is set while the card is busy. The live one checks again when it runs,
        // since the arguments may have changed in between.
        m_undo->setOnTap(live ? std::function<void()>([this] {
            if (const auto onMark = m_args.onMark; onMark && !m_args.busy)
                onMark(str(m_args.payload.value(u"today")), std::nullopt, false);
        })
                              : std::function<void()>());
    }
}

void TodayCard::build()
{
    // The pointers to the old body are dropped before the new one is made. m_action stays null if
    // no dose is due, which is how setArgs() knows that it has to build again.
    m_rows.clear();
    m_action = nullptr;
    m_actions = nullptr;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    const QJsonObject& payload = m_args.payload;
    const auto today = healthDateTime(payload.value(u"today"));
    // Without a readable day in the payload, the heading uses the local date.
    const QDate day = today ? today->date() : QDate::currentDate();
    m_heading = line(t()->healthTodayDay(formatDate(day, QStringLiteral("EEEE, d MMMM"))), 13, QFont::DemiBold,
        &AppTokens::teal, body);
    column->addWidget(m_heading);

    m_due.clear();
    for (const QJsonObject& entry : mapsOf(payload.value(u"today_due")))
        if (m_args.meds.contains(str(entry.value(u"id"))))
            m_due << entry;

    if (m_due.isEmpty()) {
        m_allTaken = false;
        column->addWidget(line(t()->healthNothingToday(), 15, QFont::Medium, &AppTokens::ink, body));
        // Picks the earliest next dose by comparing texts, which gives time order for ISO dates
        // written alike. One that does not parse as a date is shown as it came.
        QString next;
        for (const QJsonObject& med : m_args.meds.values()) {
            const QString candidate = str(med.value(u"next"));
            if (!candidate.isEmpty() && (next.isEmpty() || candidate < next))
                next = candidate;
        }
        if (!next.isEmpty()) {
            const auto at = healthDateTime(next);
            const QString when = at ? formatDate(at->date(), QStringLiteral("EEEE, d MMMM")) : next;
            column->addWidget(line(t()->healthNextDose(when), 13, QFont::Normal, &AppTokens::muted, body));
        }
        setChild(body);
        return;
    }

    m_allTaken = std::all_of(
        m_due.cbegin(), m_due.cend(), [](const QJsonObject& e) { return e.value(u"taken") == QJsonValue(true); });
    // Rows are built a slice at a time, from the card's data when each is built: a day may list thousands.
    m_rows.assign(size_t(m_due.size()), nullptr);
    auto* rows = new SlicedColumn(m_due.size(), [this](qsizetype i) -> QWidget* {
        // Read from the members when the row is built, not from a copy, so rows that appear after
        // an in-place setArgs() show the new state. This works because such an update keeps the
        // number and order of doses.
        const QJsonObject& entry = m_due.at(i);
        const QString id = str(entry.value(u"id"));
        const bool taken = entry.value(u"taken") == QJsonValue(true);
        auto* row
            = new DoseRow({ .med = *m_args.meds.find(id), .taken = taken, .onTap = doseTap(id, taken), .large = true });
        m_rows[size_t(i)] = row;
        return row;
    });
    // Rows are kept by QPointer, so those far from the view may go: a day of thousands holds a few screens.
    rows->setDropsFarRows(true);
    column->addWidget(rows);
    m_actions = new QWidget(body);
    m_actions->setObjectName(QStringLiteral("dayActions"));
    auto* stack = new QGridLayout(m_actions);
    stack->setContentsMargins(0, 0, 0, 0);
    m_action = makeAction(m_actions);
    stack->addWidget(m_action, 0, 0);
    // Called after m_due and m_action are set, since it reads the times from the one and completes
    // the other.
    refreshAction();
    column->addWidget(m_actions);
    setChild(body);
}

// Returns the rows that exist at the moment. Because gaps are skipped, a position in this list is
// not the index of a dose.
QList<DoseRow*> TodayCard::rows() const
{
    QList<DoseRow*> live;
    for (const QPointer<DoseRow>& row : m_rows)
        if (row)
            live << row;
    return live;
}

// ---- MedCard

MedTile::MedTile(const QJsonObject& med, QWidget* parent)
    : QWidget(parent)
    , m_color(med.value(u"color"))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // `taken` is fixed to true, since the tile stands for the medicine and not for the state of
    // one dose.
    layout->addWidget(new PillIcon({ .med = med, .taken = true, .size = 26 }, this), 0, Qt::AlignCenter);
}

QColor MedTile::fillColor() const
{
    // Computed again at each paint, 12 percent of the pill's colour, so the fill follows the
    // widget's current tokens.
    return withOpacity(pillColor(tokens(this), m_color), 0.12);
}

void MedTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()), AppRadii::md, AppRadii::md);
}

MedCard::MedCard(QJsonObject med, QWidget* parent)
    : GlassCard({}, parent)
{
    setObjectName(QStringLiteral("medCard"));
    const QColor color = pillColor(tokens(this), med.value(u"color"));
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);

    auto* tile = new MedTile(med, body);
    tile->setObjectName(QStringLiteral("medTile"));
    // Square however many pills a dose holds.
    const QSize hint = tile->sizeHint();
    // The side is the largest of 64, the width and the height: a hint of 90 by 42 gives a tile of
    // 90 by 90.
    const int side = std::max({ 64, hint.width(), hint.height() });
    tile->setFixedSize(side, side);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(line(healthMedTitle(med), 15, QFont::DemiBold, &AppTokens::ink, body));
    if (med.value(u"form").isString())
        column->addWidget(line(med.value(u"form").toString(), 13, QFont::Normal, &AppTokens::muted, body));
    // Parts that turn out empty are dropped by joined() below, so a medicine without a `when`
    // leaves no stray separator.
    QStringList schedule { healthScheduleText(med), str(med.value(u"when")) };
    if (const auto until = healthDateTime(med.value(u"until")))
        schedule << t()->healthUntil(formatDate(until->date(), QStringLiteral("d MMMM yyyy")));
    // A start date is mentioned while it is still ahead; once passed, it is left out.
    if (const auto from = healthDateTime(med.value(u"from")); from && *from > QDateTime::currentDateTime())
        schedule << t()->healthFrom(formatDate(from->date(), QStringLiteral("d MMMM")));
    m_schedule = line(joined(schedule, QStringLiteral(" · ")), 13, QFont::Medium, color, body);
    m_schedule->setObjectName(QStringLiteral("schedule"));
    column->addWidget(m_schedule);
    if (med.value(u"prescribed_by").isString())
        column->addWidget(line(
            t()->healthPrescribed(med.value(u"prescribed_by").toString()), 13, QFont::Normal, &AppTokens::muted, body));
    if (med.value(u"note").isString())
        column->addWidget(line(med.value(u"note").toString(), 13, QFont::Normal, &AppTokens::muted, body));
    row->addLayout(column, 1);
    setChild(body);
}

// ---- VisitCard

VisitCard::VisitCard(Args args, QWidget* parent)
    : GlassCard({}, parent)
    , m_args(std::move(args))
{
    setObjectName(m_args.last ? QStringLiteral("lastVisit") : QStringLiteral("nextVisit"));
    setTint(accent());
    build();
}

ColorRef VisitCard::accent() const
{
    // A past visit has no accent: the unset colour goes to the card's tint, and build() puts the
    // muted one in its place for the icon and the date.
    if (m_args.last)
        return {};
    if (m_args.visit.value(u"status") == QJsonValue(QStringLiteral("to_book")))
        return &AppTokens::amber;
    return &AppTokens::sky;
}

QStringList VisitCard::shownQuestions() const
{
    QStringList questions;
    if (m_args.last)
        return questions;
    // Entries that are not strings are skipped before the limit of three is applied, so they do
    // not use up a place. A past visit shows no questions at all.
    for (const QJsonValue& item : m_args.visit.value(u"questions").toArray())
        if (item.isString())
            questions << item.toString();
    if (!m_args.expanded && questions.size() > 3)
        questions = questions.mid(0, 3);
    return questions;
}

void VisitCard::build()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);
    const QJsonObject& visit = m_args.visit;
    const ColorRef color = accent().isSet() ? accent() : ColorRef(&AppTokens::muted);

    auto* head = new QHBoxLayout;
    head->setSpacing(AppSpace::sm);
    head->addWidget(new IconView(kHospital, 20, color, body), 0, Qt::AlignTop);
    head->addWidget(line(joined({ str(visit.value(u"doctor")), str(visit.value(u"specialty")) }, QStringLiteral(" · ")),
                        15, QFont::DemiBold, &AppTokens::ink, body),
        1);
    column->addLayout(head);
    const QString date = healthVisitDateLine(visit);
    if (!date.isEmpty()) {
        m_dateLine = line(date, 13, QFont::Medium, color, body);
        m_dateLine->setObjectName(QStringLiteral("visitDate"));
        column->addWidget(m_dateLine);
    }
    if (visit.value(u"purpose").isString())
        column->addWidget(line(visit.value(u"purpose").toString(), 14, QFont::Normal, &AppTokens::ink, body));
    if (m_args.last && visit.value(u"result").isString())
        column->addWidget(line(visit.value(u"result").toString(), 14, QFont::Normal, &AppTokens::muted, body));

    // Counts the questions by the same test as shownQuestions() but without its limit, so the link
    // can tell how many are hidden: five questions show three and offer 2 more.
    qsizetype total = 0;
    if (!m_args.last)
        for (const QJsonValue& item : visit.value(u"questions").toArray())
            total += item.isString() ? 1 : 0;
    if (total > 0) {
        column->addSpacing(AppSpace::xs);
        column->addWidget(line(t()->healthQuestions(), 13, QFont::DemiBold, &AppTokens::muted, body));
        for (const QString& question : shownQuestions())
            column->addWidget(line(QStringLiteral("•  ") + question, 14, QFont::Normal, &AppTokens::ink, body));
        if (total > 3) {
            m_more = new TextLink(
                { .label = m_args.expanded ? QStringLiteral("−") : t()->healthMoreQuestions(int(total - 3)),
                    .onTap =
                        [this] {
                            // The flag changes at once and the owner is told before the rebuild.
                            // The queued call has the card as its context, so it is dropped if the
                            // card is deleted first.
                            m_args.expanded = !m_args.expanded;
                            if (m_args.onExpanded)
                                m_args.onExpanded(m_args.expanded);
                            // Rebuilt after the tap has finished with the link.
                            QMetaObject::invokeMethod(
                                this, [this] { build(); }, Qt::QueuedConnection);
                        },
                    .color = &AppTokens::sky,
                    .size = 13 },
                body);
            m_more->setObjectName(QStringLiteral("moreQuestions"));
            column->addWidget(m_more, 0, Qt::AlignLeft);
        }
    }
    // Replaces (and deletes) the previous body; only ever run outside its own event handlers.
    setChild(body);
}

// ---- RemindRow

RemindRow::RemindRow(bool value, const QString& time, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("remindRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    row->addWidget(new IconView(kBell, 22, value ? ColorRef(&AppTokens::teal) : ColorRef(&AppTokens::muted), this), 0,
        Qt::AlignVCenter);
    // The note falls back to 09:00 when no time is given; this affects the wording alone, and
    // nothing is passed back. The change handler goes straight to the toggle.
    m_toggle = new ToggleRow({ .title = t()->healthRemind(),
                                 .subtitle = t()->healthRemindNote(time.isEmpty() ? QStringLiteral("09:00") : time),
                                 .value = value,
                                 .onChanged = std::move(onChanged) },
        this);
    m_toggle->setObjectName(QStringLiteral("remindToggle"));
    row->addWidget(m_toggle, 1);
}
