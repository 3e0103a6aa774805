#pragma once
#include <QtCore/QString>

// Qt's own words (file dialog, standard buttons, context menus) in the persona's language, not the
// system's: the app speaks one language. Loads Qt's translation files once per language change.
void useQtTexts(const QString& lang);

// The language whose Qt translation is installed now; empty when none is (English, or no file).
QString qtTextsLanguage();
