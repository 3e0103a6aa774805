#pragma once
// The workspace's tab numbers and the requests other screens send the shell. Every place that names a
// tab (the shell, the wide layout, the sidebar, the search, the tiles' shortcuts) uses these numbers.
#include <QtCore/QObject>
#include <QtCore/QString>

#include <array>
#include <optional>

namespace Tabs {
enum : int {
    today = 0,
    time = 1,
    chat = 2,
    phone = 3,
    money = 4,
    progress = 5,
    health = 6,
    study = 7,
    lists = 8,
    settings = 9,
    goals = 10,
    life = 11,
    growth = 12,
    notes = 13,
    sections = 14,
};
inline constexpr int count = 15;
} // namespace Tabs

struct TabEntry {
    int tab;
    // A stable name for object names and logs.
    const char* name;
};

// Tabs 0 to 14 in number order.
const std::array<TabEntry, Tabs::count>& tabTable();

// Whether the number is one of the table's tabs.
bool isTab(int tab);

// The tab whose page a number shows in the page area: the phone tab and numbers outside the table
// show Today; the chat tab has no page of its own.
int pageTabFor(int tab);

// The tab's title in the persona's language.
QString tabTitle(int tab);

// The label of a destination in the sidebar, the toolbar and the search. Progress, Goals and Life have
// no label of their own there: they read as the sections.
QString workspaceDestinationLabel(int tab);

namespace WideTabs {
// The tab a Today tile opens instead of a page of its own; none for any other key.
std::optional<int> shortcut(QStringView tileKey);
} // namespace WideTabs

// A one-value mailbox with a change signal; it signals only when the value changes.
class RequestNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

template <typename T> class Request : public RequestNotifier {
public:
    const std::optional<T>& value() const { return m_value; }
    void setValue(std::optional<T> value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        Q_EMIT changed();
    }

private:
    std::optional<T> m_value;
};

// A screen's request for the shell to show a tab; the shell empties it before acting.
Request<int>& tabRequest();

// The key of a plan item the Time screen is to bring into view; the Time screen empties it.
Request<QString>& planFocusRequest();
