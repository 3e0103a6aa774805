#include "shell_services.h"

#include "calendar.h"
#include "features/focus/focus.h"
#include "prefs.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

Q_LOGGING_CATEGORY(lcShellServices, "dorvo.shell.services")

namespace {

// Lifecycle work is started, never awaited; its failures end here.
QCoro::Task<void> detached(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qCDebug(lcShellServices) << "background work failed";
    }
}

} // namespace

// The home tiles are a stand-in until they land: it does nothing but say so at debug level.
ShellServices::ShellServices()
    : setForeground([](bool foreground) { FocusCtl::setForeground(foreground); })
    , refreshDeviceZone([] { detached(CalendarClock::instance().refreshDeviceZone()); })
    , loadPrefs([] { detached(AppPrefs::instance().load()); })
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
