#pragma once
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <functional>
#include <memory>

class QAction;
class QIcon;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;

// The item in the desktop's tray with its menu. Its texts are Russian whatever the persona's
// language is.
class TrayItem : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> say, open, quit;
    };
    explicit TrayItem(Actions actions, QObject* parent = nullptr);
    ~TrayItem() override;

    // Makes the item with its menu, draws the mark and shows it; done on its own a moment after the
    // first frame of a window.
    void show();

    // Where the desktop has no tray, the window's menu bar offers the same entries once the item is
    // due to show: quitting is then not only a key nobody sees.
    void offerInWindow(QMainWindow* window);

    // Both null until the item is shown.
    QMenu* menu() const { return m_menu.get(); }
    QSystemTrayIcon* icon() const { return m_icon; }
    // The brand mark, else a document icon of the desktop's theme, else none.
    static QIcon brandMark();

private:
    void make();
    // The entries, in the tray's order. The window's copy only names the chords: the window binds
    // them itself, and a second binding of a chord would silence both.
    void fill(QMenu* menu, bool bindChords);

    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
    QPointer<QMainWindow> m_window;
    bool m_offered = false;
};
