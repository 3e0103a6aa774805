/*
 * Draws a week's plan as a card the user can confirm, decline or take to the chat, and, as a
 * separate widget, the choices made in earlier weeks. The plan card keeps one copy of the week's
 * JSON, and each render() builds a new body from that copy and the busy flag. Confirm and decline
 * go through answer(), which sends the action, hands the reply to the owner while the card is
 * shown, and then publishes it through weekAnswered(). The reply isn't stored here: a new week
 * comes in through setWeek(). The list of past choices is built once, in its constructor.
 */
#include "screens/week_plan_card.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "date_format.h"
#include "l10n/l10n.h"
#include "screens/week.h"
#include "screens/week_card_parts.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr MaterialIcon kCheckCircle { 0xe86c };

// The light theme's colour is cleared so that the style carries none of its own; callers name a
// colour token beside it.
TextStyle secondary()
{
    TextStyle style = AppTokens::light.styles().secondary();
    style.color.reset();
    return style;
}

// A null variant leaves the property unset, as the confirm button does. The button has no parent
// until a layout takes it.
QPushButton* button(const QString& label, const char* variant, const QString& name)
{
    auto* view = new QPushButton(label);
    view->setObjectName(name);
    if (variant)
        view->setProperty("variant", QString::fromLatin1(variant));
    view->setCursor(Qt::PointingHandCursor);
    return view;
}

// A row with room above and below it.
QWidget* spaced(QWidget* content, int above, int below = 0)
{
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, above, 0, below);
    column->setSpacing(0);
    column->addWidget(content);
    return row;
}

// The plan's days in date order, one row per day label, free day or item, built as they come into view:
// a plan may hold thousands of days or items, and only their dates are read before the first row.
QWidget* planDays(const QJsonValue& value)
{
    const QJsonArray all = value.toArray();
    struct Day {
        QString date;
        QJsonArray items;
        // Counted over the whole list: days with 2, 0 and 3 items start at rows 0, 3 and 5.
        qsizetype firstRow; // the day's label; its items follow
        // -1 is not asked yet, then 0 or 1. Asking late keeps the items of days that never come
        // into view unread.
        int hasItem = -1; // whether "items" holds an object, once asked
    };
    // Shared, because the row maker outlives this function and its copies must see the same days
    // and the same remembered hasItem.
    auto days = std::make_shared<std::vector<Day>>();
    days->reserve(all.size());
    for (const QJsonValue& each : all) {
        if (!each.isObject())
            continue;
        const QJsonObject day = each.toObject();
        days->push_back({ str(day.value(u"date")), day.value(u"items").toArray(), 0 });
    }
    // Compares the dates as text, which is date order for zero-padded dates written year first.
    const auto byDate = [](const Day& a, const Day& b) { return a.date < b.date; };
    // The check spares a sort when the days already come in order. The stable sort keeps days with
    // the same date in the order they were sent.
    if (!std::is_sorted(days->begin(), days->end(), byDate))
        std::stable_sort(days->begin(), days->end(), byDate);
    qsizetype rows = 0;
    for (Day& day : *days) {
        day.firstRow = rows;
        // One row for the label, then one per item, or a single row for the free-day text when
        // there are no items. Items of 2, 0 and 3 give 3 + 2 + 4 = 9 rows.
        rows += 1 + std::max<qsizetype>(1, day.items.size());
    }
    const auto make = [days](qsizetype i) -> QWidget* {
        // Finds the last day that starts at or before row i. With starts 0, 3 and 5, row 4 stops
        // at the day starting at 5 and steps back to the one at 3, so "at" is 1. The step back
        // stays in range because the first day starts at 0 and an empty plan has no rows.
        const auto found = std::upper_bound(days->begin(), days->end(), i, [](qsizetype row, const Day& day) {
            return row < day.firstRow;
        }) - 1;
        Day& day = *found;
        // A day whose date can't be read is left out.
        const QDate date = weekDate(day.date);
        // This holds for each row of the day, so its items go along with its label. The rows stay
        // counted but hold no widget.
        if (!date.isValid())
            return nullptr;
        const qsizetype at = i - day.firstRow;
        if (at == 0)
            return spaced(
                weekCardText(WeekPlanCard::_day(date), secondary(), &AppTokens::muted, QStringLiteral("weekPlanDay")),
                12);
        if (day.hasItem < 0)
            day.hasItem
                = std::any_of(day.items.begin(), day.items.end(), [](const QJsonValue& v) { return v.isObject(); });
        // Entries that aren't objects still have rows. For two such entries, row 1 says the day is
        // free and row 2 stays empty.
        if (!day.hasItem)
            return at == 1 ? spaced(weekCardText(t()->weekPlanFreeDay(), textStyle(13.5, QFont::Normal, 19),
                                        &AppTokens::muted, QStringLiteral("weekPlanFree")),
                       4)
                           : nullptr;
        // An item without words takes no room.
        const QString words = str(asMap(day.items.at(at - 1)).value(u"text"));
        if (words.isEmpty())
            return nullptr;
        return spaced(weekCardText(words, textStyle(15, QFont::Normal, 21), {}, QStringLiteral("weekPlanItem")), 4, 4);
    };
    // The row count is fixed here, so make has to answer for each index below it, with null where
    // nothing shows. It must also give the same row again when a dropped one comes back.
    auto* list = new SlicedColumn(rows, make);
    // Rows keep nothing of the card's, so those far off may go: a plan of thousands holds a few screens.
    list->setDropsFarRows(true);
    list->setObjectName(QStringLiteral("weekPlanDays"));
    return list;
}

} // namespace

// ---- WeekPlanCard

WeekPlanCard::WeekPlanCard(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("weekPlanCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_card = new GlassCard({});
    column->addWidget(m_card);
    render();
}

QJsonObject WeekPlanCard::planOf(const QJsonObject& week)
{
    return asMap(asMap(week.value(u"current")).value(u"plan"));
}

// Needs at least one day that is an object, a week that isn't over and a plan that wasn't
// declined. render() doesn't repeat these checks, so ask this before showing the card.
bool WeekPlanCard::visible(const QJsonObject& week)
{
    const QJsonObject plan = planOf(week);
    const QJsonArray days = plan.value(u"days").toArray();
    return std::any_of(days.begin(), days.end(), [](const QJsonValue& day) { return day.isObject(); })
        && !weekIsOver(asMap(week.value(u"current"))) && str(plan.value(u"status")) != u"declined";
}

// Only today and tomorrow have words of their own; any other day, yesterday (-1) included, gets
// its full date.
QString WeekPlanCard::_day(const QDate& date)
{
    // Whole calendar days, so the day the clocks change is a day like any other.
    const qint64 days = weekToday().daysTo(date);
    if (days == 0)
        return t()->listsToday();
    if (days == 1)
        return t()->listsTomorrow();
    return cap(formatDate(date, QStringLiteral("EEEE, d MMMM")));
}

// Replaces the whole week and redraws, without calling onChanged, so an owner can call it from
// that callback without a loop.
void WeekPlanCard::setWeek(const QJsonObject& week)
{
    m_args.week = week;
    render();
}

void WeekPlanCard::render()
{
    const auto texts = t();
    const QJsonObject current = asMap(m_args.week.value(u"current"));
    const QJsonObject plan = planOf(m_args.week);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = weekCardText(
        texts->weekPlanTitle(weekRange(current)), textStyle(16, QFont::Medium, 22), {}, QStringLiteral("planTitle"));
    title->setHeading(true);
    column->addWidget(title);
    const QString note = str(plan.value(u"note"));
    if (!note.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(weekCardText(note, secondary(), &AppTokens::muted, QStringLiteral("weekPlanNote")));
    }

    column->addWidget(planDays(plan.value(u"days")));
    column->addSpacing(10);

    // The decline link takes a plain callback with no receiver that would disconnect it, so the
    // guard keeps a late tap from reaching a deleted card.
    QPointer<WeekPlanCard> self(this);
    // Holds copies of the chat callback and its text, so it needs nothing from the card when it
    // runs. Without a chat callback the button does nothing.
    const auto change = [open = m_args.onOpenChat, prefill = texts->weekPlanEditPrefill()] {
        if (open)
            open(prefill);
    };
    const QString status = str(plan.value(u"status"));
    // Checked before the status: while an answer is on its way the spinner stands in for the
    // buttons, so no second answer can start from here.
    if (m_busy) {
        auto* spinner = new Spinner({ .size = 20 });
        spinner->setObjectName(QStringLiteral("weekPlanBusy"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (status == u"proposed") {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("weekPlanActions"));
        auto* flow = new FlowLayout(row, AppSpace::sm, Qt::AlignLeft);
        QPushButton* confirm = button(texts->weekPlanConfirm(), nullptr, QStringLiteral("weekPlanConfirm"));
        connect(confirm, &QPushButton::clicked, this, [self] {
            // The click handler can't wait for the coroutine, so it is started and left to run on
            // its own.
            if (self)
                detach(self->answer(QStringLiteral("confirm")), "week plan confirm");
        });
        QPushButton* edit = button(texts->weekPlanChange(), "text", QStringLiteral("weekPlanChange"));
        connect(edit, &QPushButton::clicked, this, change);
        auto* decline = new TextLink({ .label = texts->weekPlanDecline(),
            .onTap =
                [self] {
                    if (self)
                        detach(self->answer(QStringLiteral("decline")), "week plan decline");
                },
            .color = &AppTokens::muted });
        decline->setObjectName(QStringLiteral("weekPlanDecline"));
        flow->addWidget(confirm);
        flow->addWidget(edit);
        flow->addWidget(decline);
        column->addWidget(row);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::sm);
        row->addWidget(new IconView(kCheckCircle, 16, &AppTokens::muted), 0, Qt::AlignVCenter);
        // Only "applied" has its own words; whatever other status gets here reads as confirmed.
        row->addWidget(weekCardText(status == u"applied" ? texts->weekPlanApplied() : texts->weekPlanConfirmed(),
                           textStyle(12.5, QFont::Normal, 17), &AppTokens::muted, QStringLiteral("weekPlanDone")),
            1, Qt::AlignVCenter);
        QPushButton* edit = button(texts->weekPlanChange(), "text", QStringLiteral("weekPlanChange"));
        connect(edit, &QPushButton::clicked, this, change);
        row->addWidget(edit, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }

    swapCardContent(m_card, body);
}

// Takes the action by value, since the coroutine outlives the click that started it. The three
// steps are handed to sendWeekAnswer together with m_busy, which render() reads to choose between
// spinner and buttons.
QCoro::Task<void> WeekPlanCard::answer(QString action)
{
    std::function<void()> draw = [this] { render(); };
    std::function<QCoro::Task<QJsonObject>()> send = [this, action] {
        // The week is read from the card's copy when the request is made, not when the button was
        // tapped.
        const QString week = str(asMap(m_args.week.value(u"current")).value(u"week"));
        return Api::instance().answerWeekPlan(action, week);
    };
    std::function<void(const QJsonObject&, bool)> heard = [this](const QJsonObject& reply, bool cardShown) {
        // The reply and the callback are both copied to locals, so they stay valid even if the
        // owner replaces the week or deletes the card inside onChanged. After that call no member
        // is touched.
        const QJsonObject answer = reply;
        // When the card is gone, this flag is what keeps the code from reading m_args through a
        // dead pointer.
        if (cardShown) {
            const auto onChanged = m_args.onChanged;
            if (onChanged)
                onChanged(answer);
        }
        // Every other screen that shows the week hears of it, even when this card is gone.
        weekAnswered().set(answer);
    };
    co_await sendWeekAnswer(this, m_busy, std::move(draw), std::move(send), std::move(heard));
}

// ---- PastDecisions

QList<QJsonObject> PastDecisions::shown(const QList<QJsonObject>& history)
{
    QList<QJsonObject> kept;
    for (const QJsonObject& entry : history) {
        if (kept.size() == kShown)
            break;
        if (chosenTitle(entry))
            kept << entry;
    }
    return kept;
}

PastDecisions::PastDecisions(const QList<QJsonObject>& history, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pastDecisions"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const QList<QJsonObject> entries = shown(history);
    // With nothing to show, the widget hides itself and makes no card. An explicit hide also holds
    // when the parent is shown later.
    if (entries.isEmpty()) {
        setVisible(false);
        return;
    }
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool first = true;
    for (const QJsonObject& entry : entries) {
        // The gap goes before each entry but the first, so three entries get two lines and none
        // hangs at either end.
        if (!first) {
            auto* gap = new QWidget;
            gap->setFixedHeight(22);
            auto* line = new QVBoxLayout(gap);
            line->setContentsMargins(0, 0, 0, 0);
            auto* rule = new Bar({ .value = 0, .color = &AppTokens::line, .height = 1 });
            line->addWidget(rule, 0, Qt::AlignVCenter);
            column->addWidget(gap);
        }
        first = false;
        column->addWidget(weekCardText(weekRange(entry), secondary(), &AppTokens::muted, QStringLiteral("pastRange")));
        column->addSpacing(3);
        // shown() let through only entries with a title, so the empty fallback isn't reached.
        column->addWidget(weekCardText(chosenTitle(entry).value_or(QString()), textStyle(15, QFont::DemiBold, 21), {},
            QStringLiteral("pastTitle")));
        const QString reflection = str(entry.value(u"reflection"));
        // The space above belongs to the reflection, so an entry without one leaves no hole.
        if (!reflection.isEmpty()) {
            column->addSpacing(4);
            column->addWidget(weekCardText(
                QStringLiteral("💬 ") + reflection, secondary(), &AppTokens::muted, QStringLiteral("pastReflection")));
        }
    }
    outer->addWidget(new GlassCard({ .child = body }));
}
