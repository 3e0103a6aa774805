#include "screens/settings.h"

#include "l10n/l10n.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>

SettingsScreen::SettingsScreen(QWidget* parent)
    : SubPage({ .title = t()->settingsTitle() }, parent)
{
    setObjectName(QStringLiteral("settingsScreen"));
}

void SettingsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        header()->titleText()->setText(t()->settingsTitle());
    SubPage::changeEvent(event);
}
