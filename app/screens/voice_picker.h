#pragma once
// The one way a voice choice is written: as the server setting, or straight to the host when the
// server cannot take it.
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

// A failure of the host call reaches the caller; a failed server write does not.
QCoro::Task<void> setVoice(QString id);
