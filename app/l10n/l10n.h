#pragma once
#include "l10n/app_localizations.h"

// The text set of the persona's language, looked up afresh at every call so a change of language
// shows at once.
std::unique_ptr<AppLocalizations> t();

// The language `t` uses; the persona sets it whenever its language changes. Until then it is "ru".
void setTextLanguage(const QString& code);
QString textLanguage();
