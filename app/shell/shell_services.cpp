/*
 * Binds the shell's service calls to their real targets and keeps the set in one process-wide
 * object. The zone refresh and the settings load start as detached tasks, so a caller gets neither
 * a result nor a completion to wait for.
 */
#include "shell/shell_services.h"

#include "base/async.h"
#include "calendar.h"
#include "features/focus/focus.h"
#include "features/today/tile_seen.h"
#include "platform/caps.h"
#include "prefs.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

Q_LOGGING_CATEGORY(lcShellServices, "dorvo.shell.services")

ShellServices::ShellServices()
    : setForeground([](bool foreground) { FocusCtl::setForeground(foreground); })
    , refreshDeviceZone([] { detach(CalendarClock::instance().refreshDeviceZone(), "device zone refresh"); })
    , loadPrefs([] { detach(AppPrefs::instance().load(), "settings load"); })
    , openTileSeen([](const QString& key) { TileSeen::instance().open(key); })
    , showSectionSearch([](QWidget* context, SectionSearchArgs args) {
        // The dialog ends on its own; the task needs no one to wait for it.
        ::showSectionSearch(context, std::move(args));
    })
    , chatVoice([] { return Caps::setting(QStringLiteral("chat_voice")); })
{
}

namespace {
ShellServices& slot()
{
    static ShellServices services;
    return services;
}
} // namespace

ShellServices& ShellServices::current()
{
    return slot();
}

void ShellServices::reset()
{
    // Assigning in place keeps references from current() valid; a function copied out earlier
    // still holds the member it was copied from.
    slot() = ShellServices();
}
