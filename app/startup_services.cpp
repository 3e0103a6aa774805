#include "startup_services.h"

#include "api.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcStartup, "dorvo.startup")

namespace {

QCoro::Task<void> standIn(const char* what)
{
    qCDebug(lcStartup) << what << "is not built yet";
    co_return;
}

std::function<void()> standInCall(const char* what)
{
    return [what] { qCDebug(lcStartup) << what << "is not built yet"; };
}

} // namespace

// ---- Stand-ins: each line gives way to the real call once its service exists. ----
StartupServices::StartupServices()
    : loadDateFormatting([] { return standIn("date formatting data"); })
    , loadPersona([] { return standIn("Persona.load"); })
    , initializeCalendarClock([] { return standIn("CalendarClock.initialize"); })
    , loadAppearance([] { return standIn("AppAppearance.load"); })
    , pushNativeTexts(standInCall("Persona.pushNativeTexts"))
    , refreshPersona(standInCall("Persona.refresh"))
    , resetPersona(standInCall("Persona.reset"))
    , addBackOnlineCallback([](std::function<void()> callback) { Api::instance().addOnOnline(std::move(callback)); })
    , loadPrefs(standInCall("AppPrefs.load"))
    , reconnectFocus(standInCall("FocusCtl.reconnect"))
    , resetPush(standInCall("Push.resetSession"))
    , registerPush(standInCall("Push.registerCurrentSession"))
    , retryApi([] { Api::instance().retry(); })
{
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
