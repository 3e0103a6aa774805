#include "shell/shell_services.h"

#include "base/async.h"
#include "calendar.h"
#include "features/focus/focus.h"
#include "prefs.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

Q_LOGGING_CATEGORY(lcShellServices, "dorvo.shell.services")

// The home tiles are a stand-in until they land: it does nothing but say so at debug level.
ShellServices::ShellServices()
    : setForeground([](bool foreground) { FocusCtl::setForeground(foreground); })
    , refreshDeviceZone([] { detach(CalendarClock::instance().refreshDeviceZone(), "device zone refresh"); })
    , loadPrefs([] { detach(AppPrefs::instance().load(), "settings load"); })
    , openTileSeen([](const QString& key) { qCDebug(lcShellServices) << "tile seen" << key; })
    , showSectionSearch([](QWidget* context, SectionSearchArgs args) {
        // The dialog ends on its own; the task needs no one to wait for it.
        ::showSectionSearch(context, std::move(args));
    })
    , chatVoice([] { return true; })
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
    slot() = ShellServices();
}
