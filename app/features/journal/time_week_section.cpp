// The week view's section on the week decision: the decision card, the week plan and past decisions.
// The cards come from the week feature through the screen's hooks; which of them show, and when, is
// decided here from the screen's own copy of the week data.
#include "features/journal/time.h"

#include "base/json.h"
#include "features/journal/time_weeks.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/states.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QBoxLayout>

#include <algorithm>

namespace {

// A date, or the date of a date-time.
QDate dateOf(const QJsonValue& value)
{
    const QString text = str(value).trimmed();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return date;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? at.date() : QDate();
}

// Over from the day after its last day, by the device's own date.
bool weekIsOver(const QJsonObject& decision)
{
    const QDate to = dateOf(decision.value(u"to"));
    return to.isValid() && to < TimeWeeks::today();
}

bool hasChosenTitle(const QJsonObject& decision)
{
    const QJsonValue chosen = decision.value(u"chosen");
    if (chosen.isUndefined() || chosen.isNull() || str(chosen) == u"skip")
        return false;
    if (str(chosen) == u"custom")
        return decision.value(u"custom").isString();
    for (const QJsonObject& option : mapsOf(decision.value(u"options"))) {
        if (str(option.value(u"id")) == str(chosen))
            return option.value(u"title").isString();
    }
    return false;
}

bool planVisible(const QJsonObject& current)
{
    const QJsonObject plan = asMap(current.value(u"plan"));
    return !mapsOf(plan.value(u"days")).isEmpty() && !weekIsOver(current) && str(plan.value(u"status")) != u"declined";
}

} // namespace

void TimeScreen::addWeek(QVBoxLayout* list)
{
    const auto texts = t();
    const QJsonObject current = asMap(m_week.value(u"current"));
    const QList<QJsonObject> history = mapsOf(m_week.value(u"history"));
    QPointer<TimeScreen> self(this);
    const Hooks::WeekChanged onChanged = [self](const QJsonObject& week) {
        if (self)
            self->_weekAnswered(week);
    };

    list->addWidget(new SectionTitle({ .title = texts->timeWeekDecision() }));
    QWidget* decision = nullptr;
    const bool open = !current.isEmpty() && !weekIsOver(current);
    if (open && hooks().weekDecisionCard)
        decision = hooks().weekDecisionCard(m_week, onChanged);
    if (decision) {
        list->addWidget(decision);
    } else if (!open) {
        auto* empty = new EmptyState({ .icon = MaterialIcon { 0xe90f }, // lightbulb
            .title = texts->timeNoDecisionTitle(),
            .text
            = texts->timeNoDecisionText(Persona::instance().nameIn(QStringLiteral("nom")), Persona::instance().ug()) });
        empty->setObjectName(QStringLiteral("timeNoDecision"));
        list->addWidget(empty);
    }

    if (planVisible(current) && hooks().weekPlanCard) {
        if (QWidget* plan = hooks().weekPlanCard(m_week, onChanged, m_args.onOpenChat)) {
            auto* title = new SectionTitle({ .title = texts->weekPlanSection() });
            title->setObjectName(QStringLiteral("weekPlanTitle"));
            list->addWidget(title);
            list->addWidget(plan);
        }
    }

    const bool anyPast = std::any_of(history.cbegin(), history.cend(), hasChosenTitle);
    if (anyPast && hooks().pastDecisions) {
        if (QWidget* past = hooks().pastDecisions(history)) {
            auto* title = new SectionTitle({ .title = texts->timePastWeeks() });
            title->setObjectName(QStringLiteral("pastWeeksTitle"));
            list->addWidget(title);
            list->addWidget(past);
        }
    }
}
