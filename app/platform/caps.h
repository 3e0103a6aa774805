#pragma once
// What this platform offers, so that screens hide what cannot work here.
#include <QtCore/QString>

class Caps {
public:
    // Whether the settings row or feature of `key` exists here; unknown keys do.
    static bool setting(const QString& key);
    // The application cannot replace its own package here.
    static bool selfUpdate() { return false; }
};
