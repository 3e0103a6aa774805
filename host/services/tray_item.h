#pragma once
#include <QtCore/QObject>
#include <functional>
#include <memory>

class QAction;
class QIcon;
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

    // Both null until the item is shown.
    QMenu* menu() const { return m_menu.get(); }
    QSystemTrayIcon* icon() const { return m_icon; }
    // The brand mark, else a document icon of the desktop's theme, else none.
    static QIcon brandMark();

private:
    void make();

    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
};
