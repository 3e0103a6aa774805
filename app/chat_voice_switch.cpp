// The read-aloud switch saves itself as a server setting, and the settings apply "chat_voice" back to
// ChatVoice: the one member that needs both lives here, so neither module includes the other.
#include "chat_voice.h"
#include "prefs.h"

#include <QtCore/QJsonValue>

QCoro::Task<void> ChatVoice::setEnabled(bool on)
{
    setEnabledValue(on);
    if (!on)
        stop();
    const QString key = QStringLiteral("chat_voice");
    const QJsonValue value(on);
    try {
        co_await AppPrefs::instance().set(key, value);
    } catch (...) {
        // The server kept the old value: so does the switch.
        instance().setEnabledValue(!on);
    }
}
