#include "screens/progress.h"

#include "nav.h"

ProgressScreen::ProgressScreen(QWidget* parent)
    : TabPlaceholder(
        Tabs::progress, [] { return tabTitle(Tabs::progress); }, nullptr, parent)
{
    setObjectName(QStringLiteral("progressScreen"));
}
