#include "screens/voice_picker.h"

#include "alarm_ctl.h"
#include "prefs.h"

#include <QtCore/QJsonValue>

QCoro::Task<void> setVoice(QString id)
{
    bool saved = false;
    try {
        co_await AppPrefs::instance().set(QStringLiteral("voice"), QJsonValue(id));
        saved = true;
    } catch (...) {
    }
    // No co_await inside a catch block.
    if (!saved)
        co_await AlarmCtl::setVoice(id);
}
