#pragma once
// What this platform offers, so that screens hide what cannot work here.
#include <QtCore/QString>

class Caps {
public:
    // Whether the settings row or feature of `key` exists here; unknown keys do.
    static bool setting(const QString& key);
    // The application cannot replace its own package here.
    static bool selfUpdate() { return false; }
    // The chat's dictation runs on the device or through the host: no live system recognition that the
    // talk key would have to leave alone.
    static bool liveRecognition() { return false; }
};
