#include "main.h"

#include "base/app_paths.h"
#include "screens/alarm_ring.h"
#include "shell/brisko_app.h"
#include "shell/startup_services.h"
#include "sovel_session.h"
#include "theme.h"

#include <kit/engine.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>

Q_LOGGING_CATEGORY(lcMain, "dorvo.main")

namespace {

QCoro::Task<void> runMain(QPointer<kit::Engine> engine)
{
    SovelSession& session = SovelSession::instance();
    session.setMessenger(engine->appMessenger());
    // Made private (0700) before anything is written into it.
    appSupportDir();

    try {
        co_await session.restore();
        co_await session.verify();
    } catch (const PlatformError& error) {
        // The secure store is unavailable: go on signed out; any other error ends start-up.
        qCInfo(lcMain) << "the session store answered" << error.code();
    }
    if (!engine)
        co_return;

    StartupServices& services = StartupServices::current();
    co_await services.loadDateFormatting();
    co_await services.loadPersona(); // after the session: its cache key carries the account
    co_await services.initializeCalendarClock();
    co_await services.loadAppearance();
    if (!engine)
        co_return;

    engine->viewController()->setRootView(new BriskoApp);
}

QCoro::Task<void> startMain(QPointer<kit::Engine> engine)
{
    try {
        co_await runMain(engine);
    } catch (const std::exception& error) {
        qCCritical(lcMain) << "start-up stopped:" << error.what();
    } catch (...) {
        qCCritical(lcMain) << "start-up stopped";
    }
}

// The ringing alarm in an engine of its own: the same services as the app, then only the ring page.
QCoro::Task<void> runAlarm(QPointer<kit::Engine> engine)
{
    SovelSession& session = SovelSession::instance();
    session.setMessenger(engine->appMessenger());
    appSupportDir();
    try {
        co_await session.restore();
    } catch (const PlatformError& error) {
        qCInfo(lcMain) << "the session store answered" << error.code();
    }
    if (!engine)
        co_return;
    StartupServices& services = StartupServices::current();
    co_await services.loadDateFormatting();
    co_await services.initializeCalendarClock();
    co_await services.loadPersona();
    co_await services.loadAppearance();
    if (!engine)
        co_return;
    auto* ring = new AlarmRing;
    followAppearance(ring);
    engine->viewController()->setRootView(ring);
}

QCoro::Task<void> startAlarm(QPointer<kit::Engine> engine)
{
    try {
        co_await runAlarm(engine);
    } catch (const std::exception& error) {
        qCCritical(lcMain) << "the alarm did not start:" << error.what();
    } catch (...) {
        qCCritical(lcMain) << "the alarm did not start";
    }
}

} // namespace

void dorvo_entry_main(kit::Engine* engine)
{
    startMain(engine);
}

// This host starts only main; the secondary entries exist for hosts that do.
void dorvo_entry_assistMain(kit::Engine*) { }
void dorvo_entry_wakeMain(kit::Engine*) { }
void dorvo_entry_alarmMain(kit::Engine* engine)
{
    startAlarm(engine);
}
