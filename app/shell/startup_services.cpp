#include "shell/startup_services.h"

#include "alarm_voices.h"
#include "api.h"
#include "appearance.h"
#include "calendar.h"
#include "features/focus/focus.h"
#include "persona.h"
#include "prefs.h"
#include "push.h"
#include "screens/alarms.h"
#include "screens/sign_in.h"
#include "screens/voice_picker.h"
#include "shell/shell.h"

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

// Qt carries the locale data for dates itself: nothing to load.
QCoro::Task<void> ready()
{
    co_return;
}

} // namespace

// ---- Stand-ins: each line gives way to the real call once its service exists. ----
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
    , reconnectFocus([] { FocusCtl::reconnect(); })
    , resetPush([] { Push::instance().resetSession(); })
    , registerPush([] { Push::instance().registerCurrentSession(); })
    , retryApi([] { Api::instance().retry(); })
    , makeSignInScreen([]() -> QWidget* { return new SovelAuthScreen; })
    , makeShell([]() -> QWidget* { return new Shell; })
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
