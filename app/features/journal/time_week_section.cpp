// The week view's section on the week decision: the decision card, the week plan and past decisions.
// The cards come from the week feature through the screen's hooks; which of them show, and when, is
// decided here from the screen's own copy of the week data.
#include "features/journal/time.h"

#include "base/json.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "screens/week.h"
#include "screens/week_plan_card.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/states.h"

#include <QtWidgets/QBoxLayout>

#include <algorithm>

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

    if (WeekPlanCard::visible(m_week) && hooks().weekPlanCard) {
        if (QWidget* plan = hooks().weekPlanCard(m_week, onChanged, m_args.onOpenChat)) {
            auto* title = new SectionTitle({ .title = texts->weekPlanSection() });
            title->setObjectName(QStringLiteral("weekPlanTitle"));
            list->addWidget(title);
            list->addWidget(plan);
        }
    }

    const bool anyPast = std::any_of(
        history.cbegin(), history.cend(), [](const QJsonObject& entry) { return chosenTitle(entry).has_value(); });
    if (anyPast && hooks().pastDecisions) {
        if (QWidget* past = hooks().pastDecisions(history)) {
            auto* title = new SectionTitle({ .title = texts->timePastWeeks() });
            title->setObjectName(QStringLiteral("pastWeeksTitle"));
            list->addWidget(title);
            list->addWidget(past);
        }
    }
}
