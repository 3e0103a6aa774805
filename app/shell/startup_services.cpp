#include "shell/startup_services.h"

#include "alarm_voices.h"
#include "api.h"
#include "appearance.h"
#include "base/async.h"
#include "calendar.h"
#include "features/focus/focus.h"
#include "persona.h"
#include "platform/caps.h"
#include "prefs.h"
#include "push.h"
#include "screens/alarms.h"
#include "screens/sign_in.h"
#include "screens/voice_picker.h"
#include "shell/shell.h"
#include "update.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QLabel>

Q_LOGGING_CATEGORY(lcStartup, "dorvo.startup")

namespace {

// The nudge itself is the host's; the controller only hears the setting.
QCoro::Task<void> focusNudge(bool on)
{
    try {
        co_await FocusCtl::setNudge(on);
    } catch (...) {
        qCDebug(lcStartup) << "the focus store did not take the nudge setting";
    }
}

// The server's "auto_update" decides what the check does, so it waits for the settings load under way.
QCoro::Task<void> checkAfterPrefs()
{
    co_await AppPrefs::instance().load();
    co_await Updater::instance().check();
}

// Qt carries the locale data for dates itself: nothing to load.
QCoro::Task<void> ready()
{
    co_return;
}

} // namespace

// ---- The real calls; tests replace members of their own copy. ----
StartupServices::StartupServices()
    : loadDateFormatting([] { return ready(); })
    , loadPersona([] { return Persona::instance().load(); })
    , initializeCalendarClock([] { return CalendarClock::instance().initialize(); })
    , loadAppearance([] { return AppAppearance::instance().load(); })
    , pushNativeTexts([] { Persona::instance().pushNativeTexts(); })
    , refreshPersona([] { Persona::instance().refresh(); })
    , resetPersona([] { Persona::instance().reset(); })
    , addBackOnlineCallback([](std::function<void()> callback) { Api::instance().addOnOnline(std::move(callback)); })
    , loadPrefs([] { AppPrefs::instance().load(); })
    , checkForUpdate([] {
        if (Caps::selfUpdate())
            detach(checkAfterPrefs(), "update check");
    })
    , reconnectFocus([] { FocusCtl::reconnect(); })
    , resetPush([] { Push::instance().resetSession(); })
    , registerPush([] { Push::instance().registerCurrentSession(); })
    , retryApi([] { Api::instance().retry(); })
    , makeSignInScreen([](QWidget* parent) -> QWidget* { return new SovelAuthScreen(parent); })
    , makeShell([](QWidget* parent) -> QWidget* { return new Shell(parent); })
{
    AppPrefs::instance().setFocusNudge([](bool on) { focusNudge(on); });
    AlarmVoices::install(std::make_shared<CatalogAlarmVoices>());
    // The alarms page chooses its voice with the settings' voice list.
    AlarmsScreen::setVoicePickerFactory(
        [](std::function<void(QString)> onChanged) -> QWidget* { return new VoicePicker(std::move(onChanged)); });
}

StartupServices& StartupServices::current()
{
    static StartupServices services;
    return services;
}

void StartupServices::reset()
{
    current() = StartupServices();
}
