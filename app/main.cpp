#include "main.h"

#include "base/app_paths.h"
#include "base/async.h"
#include "base/heap_ahead.h"
#include "base/service_origin.h"
#include "base/state_file.h"
#include "calendar.h"
#include "date_format.h"
#include "features/today/home.h"
#include "prefs.h"
#include "screens/alarm_ring.h"
#include "screens/assist/assist.h"
#include "shell/brisko_app.h"
#include "shell/startup_services.h"
#include "sovel_session.h"
#include "theme.h"
#include "ui/font_warmup.h"
#include "ui/frame_mark.h"
#include "wake/wake.h"

#include <kit/engine.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QThreadPool>
#include <QtNetwork/QNetworkRequest>

Q_LOGGING_CATEGORY(lcMain, "dorvo.main")

namespace {

void prepareFiles()
{
    // Made private (0700) before anything is written into it.
    appSupportDir();
    // The first use of the settings reads their file whole, on whichever thread: one far too large
    // is set aside before that.
    stateFileFits(settingsFilePath());
}

QCoro::Task<void> runMain(QPointer<kit::Engine> engine)
{
    SovelSession& session = SovelSession::instance();
    prepareFiles();

    markStep("entry");
    // The heap grows by some 7 MiB until the first screen is painted; its pages are mapped now, on
    // a pool thread, instead of one fault at a time while the screen is built.
    startHeapAhead(8 << 20);
    const auto heapAheadEnds = qScopeGuard([] { endHeapAhead(); });
    // The fonts and the TLS library load in the background while the stored session is read, side
    // by side, so neither the first text nor the first request waits for them.
    warmFonts();
    QThreadPool::globalInstance()->start([] { serviceRequest(QUrl()); });
    // So does the index of time zones, which the clock checks a stored display zone against.
    CalendarClock* clock = &CalendarClock::instance();
    QThreadPool::globalInstance()->start([clock] { clock->isZone(QString()); });
    // So does the date data of the five languages, before the persona says which one is shown.
    QThreadPool::globalInstance()->start([] { warmDateFormatting(); });
    try {
        co_await session.restore();
        markStep("restored");
        co_await session.verify();
        markStep("verified");
    } catch (const PlatformError& error) {
        // The secure store is unavailable: go on signed out; any other error ends start-up.
        qCInfo(lcMain) << "the session store answered" << error.code();
    }
    if (!engine)
        co_return;

    StartupServices& services = StartupServices::current();
    co_await services.loadDateFormatting();
    co_await services.loadPersona(); // after the session: its cache key carries the account
    markStep("persona");
    // Signed in, the first screen is the day: its read goes out while the rest comes up.
    HomeScreen::readAhead();
    co_await services.initializeCalendarClock();
    markStep("clock");
    co_await services.loadAppearance();
    markStep("appearance");
    if (!engine)
        co_return;

    stopWarmingFonts();
    // Made inside the view it goes into, so its tree is styled once.
    engine->viewController()->setRootView(new BriskoApp(engine->viewController()));
    markStep("root");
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

// The secondary entries share this start: the session's store reached through this engine, the
// private support folder, and the stored session, whose errors end the entry.
QCoro::Task<void> restoreSession(QPointer<kit::Engine> engine)
{
    SovelSession& session = SovelSession::instance();
    prepareFiles();
    co_await session.restore();
}

// The ringing alarm: the same services as the app, then only the ring page.
QCoro::Task<void> alarmApp(QPointer<kit::Engine> engine)
{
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

} // namespace

void dorvo_entry_main(kit::Engine* engine)
{
    startMain(engine);
}

EntryRunners::EntryRunners()
    : runAssist(::runAssist)
    , runWake(::runWake)
    , runAlarm(alarmApp)
{
}

EntryRunners& EntryRunners::current()
{
    static EntryRunners runners;
    return runners;
}

void EntryRunners::reset()
{
    current() = EntryRunners();
}

QCoro::Task<void> assistMain(QPointer<kit::Engine> engine)
{
    co_await restoreSession(engine);
    if (!engine)
        co_return;
    if (SovelSession::instance().active())
        co_await EntryRunners::current().runAssist(engine);
    else
        engine->requestClose();
}

QCoro::Task<void> wakeMain(QPointer<kit::Engine> engine)
{
    return EntryRunners::current().runWake(engine);
}

QCoro::Task<void> alarmMain(QPointer<kit::Engine> engine)
{
    co_await restoreSession(engine);
    if (!engine)
        co_return;
    co_await EntryRunners::current().runAlarm(engine);
}

// This host starts only main; the secondary entries exist for hosts that do.
void dorvo_entry_assistMain(kit::Engine* engine)
{
    detach(assistMain(engine), "quick-assist start");
}

void dorvo_entry_wakeMain(kit::Engine* engine)
{
    detach(wakeMain(engine), "wake-phrase start");
}

void dorvo_entry_alarmMain(kit::Engine* engine)
{
    detach(alarmMain(engine), "alarm start");
}
