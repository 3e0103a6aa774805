#pragma once
#include <kit/engine.h>

#include <QtCore/QPointer>
#include <QtCore/qglobal.h>

#include <qcoro/qcorotask.h>

#include <functional>

// The small apps the secondary entry points hand over to, each in an engine and a window of its
// own. Each starts as the least its app needs until the real one takes its place here; tests swap
// them to watch what runs.
struct EntryRunners {
    using Runner = std::function<QCoro::Task<void>(QPointer<kit::Engine>)>;
    Runner runAssist; // the quick-assist panel
    Runner runWake; // the wake-phrase listener
    Runner runAlarm; // the ringing alarm

    EntryRunners();
    static EntryRunners& current();
    // Back to the built-in runners.
    static void reset();
};

// The secondary entry points. Unlike main, they let every error of the session's restore end them
// before any content is shown.
// The quick-assist panel, only for a signed-in user; otherwise its window is asked to close.
QCoro::Task<void> assistMain(QPointer<kit::Engine> engine);
// The wake-phrase listener; it needs no session.
QCoro::Task<void> wakeMain(QPointer<kit::Engine> engine);
// The ringing alarm, with or without a session.
QCoro::Task<void> alarmMain(QPointer<kit::Engine> engine);

// The application's entry points, started by the host through Kit. This host starts only main.
extern "C" {
Q_DECL_EXPORT void dorvo_entry_main(kit::Engine* engine);
Q_DECL_EXPORT void dorvo_entry_assistMain(kit::Engine* engine);
Q_DECL_EXPORT void dorvo_entry_wakeMain(kit::Engine* engine);
Q_DECL_EXPORT void dorvo_entry_alarmMain(kit::Engine* engine);
}
