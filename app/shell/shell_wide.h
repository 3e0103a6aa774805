#pragma once
// The workspace the shell shows: a sidebar of destinations, a toolbar over the page area, and the chat
// either filling the page area (tab 2) or, in a split window with the chat-beside flag on, as a panel
// at the right. The page area holds its own navigator, so pages opened from a page keep the sidebar.
#include "ui/layout.h"
#include "ui/scroll_memory.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ChatScreen;
class KevaSidebar;
class PageArea;
class PageNavigator;
class QStackedWidget;
class QVBoxLayout;
class WorkspaceToolbar;

class WideShell : public QWidget {
    Q_OBJECT
public:
    struct Args {
        int index = 0;
        // Selects a tab (the shell's _tapTab).
        std::function<void(int)> onSelect;
        // The pages of tabs 0, 1 and 4, made by the shell whenever their tab comes to be shown, inside
        // the parent they are given.
        std::map<int, std::function<QWidget*(QWidget* parent)>> pages;
        // The one chat view; it moves between the page area and the side panel. Null until the
        // shell makes it (setChat).
        ChatScreen* chat = nullptr;
        bool chatOpen = false;
        std::function<void()> onShowChat;
        std::function<void()> onSearch;
        std::function<void()> onProfile;
    };
    explicit WideShell(Args args, QWidget* parent = nullptr);

    // The shell changed its tab or its chat-beside flag.
    void setState(int index, bool chatOpen);
    // The chat view, made by the shell on first use; placed at once.
    void setChat(ChatScreen* chat);
    int index() const { return m_args.index; }
    bool chatOpen() const { return m_args.chatOpen; }
    // The chat is the side panel: a split window, the flag on, and not the chat tab.
    bool docked() const;

    PageNavigator* navigator() const { return m_navigator; }
    // The page shown for a tab number, while it is the one loaded; null otherwise.
    QWidget* page(int tab) const;
    // The page the page area shows (the page kept below the chat while tab 2 is shown).
    QWidget* currentPage() const { return m_page; }
    QWidget* sidePanel() const { return m_panel; }
    KevaSidebar* sidebar() const { return m_sidebar; }
    WorkspaceToolbar* toolbar() const { return m_toolbar; }

    // The visible installed sections, in the server's order.
    const QList<QJsonObject>& sections() const { return m_sections; }
    // The installed section whose page is open in the page area.
    const std::optional<QString>& selectedSection() const { return m_selectedSection; }

    // A sidebar row: the section selection ends, then the tab is selected.
    void _select(int tab);
    // Opens an installed section inside the page area; ends when its page closes.
    QCoro::Task<void> _selectSection(QJsonObject section);
    // Loads the installed sections; only the newest load publishes.
    QCoro::Task<void> _loadSections();

    // The window is at least 1040 wide.
    static bool split(const QWidget* context);
    static int sidebarWidth(int windowWidth);
    static int panelWidth(int windowWidth);
    static constexpr int kSplitWidth = 1040;
    static constexpr int kWideSidebarWidth = 1000;
    static constexpr int kPageMaxWidth = ::kPageMaxWidth;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void showPage(int key);
    QWidget* makePage(int key);
    void back();
    int windowWidth() const;

    Args m_args;
    // The page that stays loaded (hidden) while the chat fills the page area.
    int m_previousSection;
    // The page of the navigator's first route and the key it was made for.
    QPointer<QWidget> m_page;
    int m_pageKey = -1;
    // Scroll offsets and open folds of the pages, kept for the shell's whole life.
    PageStore* m_store;

    QList<QJsonObject> m_sections;
    std::optional<QString> m_selectedSection;
    quint64 m_openings = 0;
    quint64 m_loads = 0;
    // Expires as destruction begins, before the children go: late completions see it and stop.

    KevaSidebar* m_sidebar;
    WorkspaceToolbar* m_toolbar;
    PageArea* m_area;
    PageNavigator* m_navigator;
    QStackedWidget* m_pages;
    QWidget* m_panelLine;
    QWidget* m_panel;
    QVBoxLayout* m_panelLayout;
};
