/*
 * Sets up the goals tab's placeholder, with its title supplied by a callback.
 */
#include "screens/growth.h"

#include "nav.h"

GrowthScreen::GrowthScreen(QWidget* parent)
    : TabPlaceholder(
        Tabs::goals, [] { return tabTitle(Tabs::goals); }, nullptr, parent)
{
    setObjectName(QStringLiteral("growthScreen"));
}
