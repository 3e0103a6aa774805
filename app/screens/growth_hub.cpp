/*
 * Builds a plain titled page and, on a language change, sets its title again before the base class
 * handles the event.
 */
#include "screens/growth_hub.h"

#include "l10n/l10n.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>

GrowthHub::GrowthHub(QWidget* parent)
    : SubPage({ .title = t()->navGrowth() }, parent)
{
    setObjectName(QStringLiteral("growthHub"));
}

void GrowthHub::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        header()->titleText()->setText(t()->navGrowth());
    SubPage::changeEvent(event);
}
