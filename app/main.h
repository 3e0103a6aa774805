#pragma once
#include <QtCore/qglobal.h>

namespace kit {
class Engine;
}

// The application's entry points, started by the host through Kit.
extern "C" {
Q_DECL_EXPORT void dorvo_entry_main(kit::Engine* engine);
Q_DECL_EXPORT void dorvo_entry_assistMain(kit::Engine* engine);
Q_DECL_EXPORT void dorvo_entry_wakeMain(kit::Engine* engine);
Q_DECL_EXPORT void dorvo_entry_alarmMain(kit::Engine* engine);
}
