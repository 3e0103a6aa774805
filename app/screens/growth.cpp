#include "screens/growth.h"

#include "nav.h"

GrowthScreen::GrowthScreen(QWidget* parent)
    : TabPlaceholder(Tabs::goals, nullptr, parent)
{
    setObjectName(QStringLiteral("growthScreen"));
}
