#pragma once
// What this platform offers, so that screens hide what cannot work here.
#include <QtCore/QString>

#include <optional>

class Caps {
public:
    // Whether the settings row or feature of `key` exists here; unknown keys do.
    static bool setting(const QString& key);
    // The application cannot replace its own package here: no release is ever offered.
    static bool selfUpdate();
    // Tests play a host that installs releases; none restores the build's answer.
    static void setSelfUpdateForTesting(std::optional<bool> value);
    // The host has a system speech recogniser that native dictation can use. Where it has none,
    // dictation offers only the on-device engine.
    static bool systemDictation();
    // Tests play a host with or without one; none restores the build's answer.
    static void setSystemDictationForTesting(std::optional<bool> value);
    // The chat's dictation runs on the device or through the host: no live system recognition that the
    // talk key would have to leave alone.
    static bool liveRecognition() { return false; }
};
