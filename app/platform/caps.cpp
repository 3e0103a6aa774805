#include "platform/caps.h"

#include <QtCore/QSet>

bool Caps::setting(const QString& key)
{
    // Phone-only features, and the alarms and wake phrase that this desktop host does not run.
    static const QSet<QString> absent {
        QStringLiteral("voice"),
        QStringLiteral("alarms"),
        QStringLiteral("alarm_photo"),
        QStringLiteral("accessibility"),
        QStringLiteral("content_watcher"),
        QStringLiteral("wake_word"),
        QStringLiteral("lock_screen"),
        QStringLiteral("auto_update"),
        QStringLiteral("focus_nudge"),
        QStringLiteral("evening_push"),
    };
    return !absent.contains(key);
}

namespace {

std::optional<bool>& selfUpdateOverride()
{
    static std::optional<bool> value;
    return value;
}

std::optional<bool>& systemDictationOverride()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

bool Caps::systemDictation()
{
    // This desktop host has no system recogniser: its native dictation answers "prepare" with false.
    return systemDictationOverride().value_or(false);
}

void Caps::setSystemDictationForTesting(std::optional<bool> value)
{
    systemDictationOverride() = value;
}

bool Caps::selfUpdate()
{
    return selfUpdateOverride().value_or(false);
}

void Caps::setSelfUpdateForTesting(std::optional<bool> value)
{
    selfUpdateOverride() = value;
}
