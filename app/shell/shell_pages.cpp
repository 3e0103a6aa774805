/*
 * Supplies the built-in factories behind the workspace's replaceable pages: one builds a tab's
 * screen, one builds the page of installed sections, and one opens a single section on a
 * navigator. They sit in one process-wide set that the workspace reads when it needs a page, so a
 * swapped member takes effect from the next page on and leaves the page already shown alone.
 */
#include "shell/shell_pages.h"

#include "features/growth/growth_hub.h"
#include "features/growth/growth_screen.h"
#include "features/health/health_screen.h"
#include "features/life/life_screen.h"
#include "features/study/study.h"
#include "features/tasks/lists.h"
#include "nav.h"
#include "screens/notes.h"
#include "screens/progress.h"
#include "screens/sections.h"
#include "screens/settings.h"
#include "ui/layout.h"
#include "ui/page_navigator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <coroutine>

namespace {

QWidget* extraPage(int tab, QWidget* parent)
{
    switch (tab) {
    case Tabs::progress:
        return new ProgressScreen(parent);
    case Tabs::settings:
        return new SettingsScreen(parent);
    case Tabs::goals:
        return new GrowthScreen(parent);
    case Tabs::growth:
        return new GrowthHub(parent);
    case Tabs::notes:
        return createNotesPage(parent);
    case Tabs::health: {
        // The bar is looked up by object name; a screen with no such child is returned as it is.
        auto* health = new HealthScreen(parent);
        // A tab has no bar above its list.
        if (auto* bar = health->findChild<QWidget*>(QStringLiteral("appBar")))
            bar->hide();
        return health;
    }
    case Tabs::study:
        return new StudyScreen(parent);
    case Tabs::life:
        return new LifeScreen(parent);
    case Tabs::lists:
        return new ListsScreen({ .pageLayout = true }, parent);
    default:
        // Every tab from 5 to 13 has its screen above.
        return nullptr;
    }
}

} // namespace

ShellPages::ShellPages()
    : page(extraPage)
    , sections([](std::function<void(int)> onOpen, QWidget* parent) -> QWidget* {
        return createSectionsPage(std::move(onOpen), parent);
    })
    , openSection([](PageNavigator* navigator, QJsonObject section) -> QCoro::Task<void> {
        // Any direct child of the navigator finds it again.
        return openWorkspaceSection(navigator ? navigator->first() : nullptr, std::move(section));
    })
{
}

namespace {
ShellPages& slot()
{
    // Built on first use, so it does not depend on the order in which other statics are set up.
    static ShellPages pages;
    return pages;
}
} // namespace

ShellPages& ShellPages::current()
{
    return slot();
}

void ShellPages::reset()
{
    // Assigns over the same object, so references handed out by current() stay valid and see the
    // built-in members again.
    slot() = ShellPages();
}
