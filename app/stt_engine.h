#pragma once
// The two dictation engines as a caller that lets the user choose sees them: the on-device one and
// the system's. Tests install a scripted engine.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class DictationSession;

class DictationEngine {
public:
    virtual ~DictationEngine() = default;

    // Whether the on-device model of the persona's language is on the device.
    virtual QCoro::Task<bool> onDeviceReady();
    // A recording with the on-device engine (its default end settings, no end point) or with the
    // system's dictation. Fails as the engine's start fails.
    virtual QCoro::Task<std::shared_ptr<DictationSession>> start(bool onDevice, std::function<void(QString)> onPhrase);

    // The installed engine; null installs the real ones again.
    static std::shared_ptr<DictationEngine> current();
    static void install(std::shared_ptr<DictationEngine> engine);
};
