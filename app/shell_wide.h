#pragma once
// The workspace the shell shows: a sidebar of destinations, a toolbar over the page area, and the chat
// either filling the page area (tab 2) or, in a split window with the chat-beside flag on, as a panel
// at the right. The page area holds its own navigator, so pages opened from a page keep the sidebar.
//
// This is the plain first form the shell needs; the sidebar's sections, the destination search and the
// finer drawing come with the wide layout's own work, behind the same interface.
#include <QtWidgets/QWidget>

#include <functional>
#include <map>

class ChatScreen;
class PageNavigator;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class StyledText;

class WideShell : public QWidget {
    Q_OBJECT
public:
    struct Args {
        int index = 0;
        // Selects a tab (the shell's _tapTab).
        std::function<void(int)> onSelect;
        // The pages of tabs 0, 1 and 4, made by the shell at first use.
        std::map<int, std::function<QWidget*()>> pages;
        // The one chat view; it moves between the page area and the side panel.
        ChatScreen* chat = nullptr;
        bool chatOpen = false;
        std::function<void()> onShowChat;
        std::function<void()> onSearch;
        std::function<void()> onProfile;
    };
    explicit WideShell(Args args, QWidget* parent = nullptr);

    // The shell changed its tab or its chat-beside flag.
    void setState(int index, bool chatOpen);
    int index() const { return m_args.index; }
    bool chatOpen() const { return m_args.chatOpen; }
    // The chat is the side panel: a split window, the flag on, and not the chat tab.
    bool docked() const;

    PageNavigator* navigator() const { return m_navigator; }
    // The page a tab number shows, once made; null before.
    QWidget* page(int tab) const;
    // The page the page area shows (the page kept below the chat while tab 2 is shown).
    QWidget* currentPage() const;
    QWidget* sidePanel() const { return m_panel; }

    // The window is at least 1040 wide.
    static bool split(const QWidget* context);
    static constexpr int kSplitWidth = 1040;
    static constexpr int kWideSidebarWidth = 1000;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildSidebar();
    QWidget* buildToolbar();
    QWidget* pageFor(int tab);
    QWidget* createExtraPage(int tab);
    void place();
    void retext();

    Args m_args;
    // The page that stays loaded (hidden) while the chat fills the page area.
    int m_previousSection;
    std::map<int, QWidget*> m_made;

    QWidget* m_sidebar;
    std::map<int, QToolButton*> m_rows;
    QToolButton* m_search;
    QToolButton* m_showChat;
    StyledText* m_title;
    QToolButton* m_profile;
    QStackedWidget* m_area;
    PageNavigator* m_navigator;
    QStackedWidget* m_pages;
    QWidget* m_chatSlot;
    QVBoxLayout* m_chatSlotLayout;
    QWidget* m_panelLine;
    QWidget* m_panel;
    QVBoxLayout* m_panelLayout;
};
