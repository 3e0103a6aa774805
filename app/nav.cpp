/*
 * Maps tab numbers to names, pages and labels, and owns the two mailboxes through which screens
 * send the shell and the Time screen their requests. The lookups keep no state: labels are fetched
 * through t() at every call, and unknown numbers get a fallback instead of an error. The mailboxes
 * are shared by the whole process and created on first use.
 */
#include "nav.h"

#include "l10n/l10n.h"

namespace {

// Each entry sits at the index equal to its number, so index 4 holds "money". A forgotten entry
// would still compile, leaving tab 0 with a null name at the end.
constexpr std::array<TabEntry, Tabs::count> kTabs { {
    { Tabs::today, "today" },
    { Tabs::time, "time" },
    { Tabs::chat, "chat" },
    { Tabs::phone, "phone" },
    { Tabs::money, "money" },
    { Tabs::progress, "progress" },
    { Tabs::health, "health" },
    { Tabs::study, "study" },
    { Tabs::lists, "lists" },
    { Tabs::settings, "settings" },
    { Tabs::goals, "goals" },
    { Tabs::life, "life" },
    { Tabs::growth, "growth" },
    { Tabs::notes, "notes" },
    { Tabs::sections, "sections" },
} };

} // namespace

const std::array<TabEntry, Tabs::count>& tabTable()
{
    return kTabs;
}

bool isTab(int tab)
{
    return tab >= 0 && tab < Tabs::count;
}

int pageTabFor(int tab)
{
    // -1, 15 and the phone's 3 all become 0, while chat's 2 passes through, so the caller has to
    // handle it.
    if (!isTab(tab) || tab == Tabs::phone)
        return Tabs::today;
    return tab;
}

QString tabTitle(int tab)
{
    const auto texts = t();
    switch (tab) {
    case Tabs::time:
        return texts->navTime();
    case Tabs::chat:
        return texts->actionChat();
    case Tabs::phone:
        return texts->navPhone();
    case Tabs::money:
        return texts->navMoney();
    case Tabs::progress:
        return texts->navProgress();
    case Tabs::health:
        return texts->navHealth();
    case Tabs::study:
        return texts->navStudy();
    case Tabs::lists:
        return texts->listsTitle();
    case Tabs::settings:
        return texts->settingsTitle();
    case Tabs::goals:
        return texts->navGoals();
    case Tabs::life:
        return texts->lifeTitle();
    case Tabs::growth:
        return texts->navGrowth();
    case Tabs::notes:
        return texts->workspaceNotes();
    case Tabs::sections:
        return texts->sectionsTitle();
    // Today and numbers outside the table.
    default:
        return texts->workspaceToday();
    }
}

QString workspaceDestinationLabel(int tab)
{
    const auto texts = t();
    switch (tab) {
    case Tabs::today:
        return texts->workspacePlanTab();
    case Tabs::time:
        return texts->navTime();
    case Tabs::chat:
        return texts->actionChat();
    case Tabs::phone:
        return texts->navPhone();
    case Tabs::money:
        return texts->navMoney();
    case Tabs::health:
        return texts->navHealth();
    case Tabs::study:
        return texts->navStudy();
    case Tabs::lists:
        return texts->sectionsTasks();
    case Tabs::settings:
        return texts->settingsTitle();
    case Tabs::growth:
        return texts->navGrowth();
    case Tabs::notes:
        return texts->workspaceNotes();
    // Numbers outside the table also land here, whereas tabTitle falls back to Today.
    default:
        return texts->sectionsTitle();
    }
}

std::optional<int> WideTabs::shortcut(QStringView tileKey)
{
    static constexpr std::pair<const char*, int> kTiles[] = {
        { "progress", Tabs::progress },
        { "health", Tabs::health },
        { "study", Tabs::study },
        { "lists", Tabs::lists },
        { "goals", Tabs::goals },
        { "life", Tabs::life },
    };
    for (const auto& [key, tab] : kTiles)
        if (tileKey == QLatin1String(key))
            return tab;
    // Not 0, which would mean Today.
    return std::nullopt;
}

Request<int>& tabRequest()
{
    // Never deleted, so the reference stays valid through static destruction. Asking for tab 4
    // twice signals once unless the value is emptied between; emptying signals too, so listeners
    // must check for a value.
    static auto* request = new Request<int>();
    return *request;
}

Request<QString>& planFocusRequest()
{
    static auto* request = new Request<QString>();
    return *request;
}
