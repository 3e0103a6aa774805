#pragma once
// The signed-in home of the app. It owns the workspace's navigation state (the current tab, whether
// the chat shows beside the page), creates the pages that need its callbacks and the one chat screen,
// hands them to the wide layout, and is the one consumer of `tabRequest`. It also binds the keyboard
// shortcuts, the host's "brisko/desktop" channel and the reactions to the app's return to the foreground.
#include "base/lifecycle.h"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <optional>

class ChatScreen;
class PageNavigator;
class QKeyEvent;
class ScrollController;
class WideShell;

namespace kit {
class MethodChannel;
struct MethodCall;
class MethodResult;
} // namespace kit

class Shell : public QWidget {
    Q_OBJECT
public:
    // The host's desktop channel is reached through HostChannel.
    explicit Shell(QWidget* parent = nullptr);
    ~Shell() override;

    int currentTab() const { return m_tab; }
    bool chatBeside() const { return m_chatBeside; }
    // The chat is the side panel: a split window, the chat-beside flag on, and not the chat tab.
    bool docked() const;

    // The chat key: the one chat screen. It is made when it first shows or is asked for, else soon
    // after the shell's first frame, so its state (outbox, history, voice) runs either way.
    ChatScreen* chat();
    WideShell* wide() const { return m_wide; }
    // Full-window pages above the workspace (the settings page of the profile button).
    PageNavigator* rootNavigator() const { return m_root; }
    // Pages opened inside the page area.
    PageNavigator* pageNavigator() const;
    // The controller of tab 0, 1 or 4; null for any other tab.
    ScrollController* scrollController(int tab) const;

    // Shows the chat, and puts `text` into its composer when given.
    void openChat(std::optional<QString> text = {});
    // Selects a tab: the sidebar, the shortcuts, the search and tab requests all come here.
    void _tapTab(int tab);
    void _openProfile();
    void _searchSections();
    void _focusComposer();
    void _say();

    // The shortcut table; Control stands for the Command key.
    const QList<QKeySequence>& boundKeys() const { return m_boundKeys; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initState();
    void bindShortcuts();
    void sync();
    void _onTabRequest();
    void onLifecycle(AppLifecycle::State state);
    void onDesktopCall(const kit::MethodCall& call, std::shared_ptr<kit::MethodResult> result);
    QCoro::Task<void> takeOpen();
    bool isBoundKey(const QKeyEvent* event) const;
    void closeOverlays();

    int m_tab = 0;
    bool m_chatBeside = false;
    // What the chat was last told: it starts undocked.
    bool m_chatDocked = false;
    bool m_focusGiven = false;
    std::array<ScrollController*, 3> m_scroll;
    ChatScreen* m_chat = nullptr;
    WideShell* m_wide;
    PageNavigator* m_root;
    QList<QKeySequence> m_boundKeys;
    std::unique_ptr<kit::MethodChannel> m_desktop;
};
