/*
 * Fills one shared table of callables that startup work goes through, so that callers need not
 * know which services exist. Appearance loading, the back-online callback and the API retry reach
 * real singletons, and those are looked up when the callable runs, not when the table is built.
 * The other entries log a line, finish at once or build a placeholder widget.
 */
#include "startup_services.h"

#include "api.h"
#include "appearance.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QLabel>

Q_LOGGING_CATEGORY(lcStartup, "dorvo.startup")

namespace {

QCoro::Task<void> standIn(const char* what)
{
    qCDebug(lcStartup) << what << "is not built yet";
    co_return;
}

// The returned function keeps the bare pointer, so the text must outlive it; string literals do.
std::function<void()> standInCall(const char* what)
{
    return [what] { qCDebug(lcStartup) << what << "is not built yet"; };
}

// Stand-ins for the sign-in screen and the shell until they land.
QWidget* makePlaceholder(const QString& name)
{
    // Created without a parent, so whoever receives the widget has to place or delete it. The
    // object name tells the two placeholders apart.
    auto* label = new QLabel(QStringLiteral("Dorvo"));
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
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
    , loadPersona([] { return standIn("Persona.load"); })
    , initializeCalendarClock([] { return standIn("CalendarClock.initialize"); })
    , loadAppearance([] { return AppAppearance::instance().load(); })
    , pushNativeTexts(standInCall("Persona.pushNativeTexts"))
    , refreshPersona(standInCall("Persona.refresh"))
    , resetPersona(standInCall("Persona.reset"))
    , addBackOnlineCallback([](std::function<void()> callback) { Api::instance().addOnOnline(std::move(callback)); })
    , loadPrefs(standInCall("AppPrefs.load"))
    , reconnectFocus(standInCall("FocusCtl.reconnect"))
    , resetPush(standInCall("Push.resetSession"))
    , registerPush(standInCall("Push.registerCurrentSession"))
    , retryApi([] { Api::instance().retry(); })
    , makeSignInScreen([] { return makePlaceholder(QStringLiteral("signInPlaceholder")); })
    , makeShell([] { return makePlaceholder(QStringLiteral("shellPlaceholder")); })
{
}

StartupServices& StartupServices::current()
{
    static StartupServices services;
    return services;
}

void StartupServices::reset()
{
    // Assigns into the same object, so references obtained from current() stay valid and see the
    // default callables again.
    current() = StartupServices();
}
