#pragma once
// The one confirmed sign-out of the app, used by "Switch account" on the sign-in screen and by the
// settings screen.
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

class AppLocalizations;
class QWidget;
enum class SovelError;

// The text of a sign-out failure.
QString localized(SovelError error, const AppLocalizations& texts);

// Asks first; then revokes the session and lets the host wipe the app's data (the host then quits).
// A failure ends as a toast over `context`, never as an exception.
QCoro::Task<void> sovelSignOut(QWidget* context);
