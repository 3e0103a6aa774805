#include "host/services/tray_item.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QIcon>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

Q_LOGGING_CATEGORY(lcTray, "dorvo.tray")

TrayItem::TrayItem(Actions actions, QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_icon(new QSystemTrayIcon(this))
{
    QAction* say = m_menu->addAction(QStringLiteral("Сказать Dorvo"));
    say->setObjectName(QStringLiteral("traySay"));
    say->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
    connect(say, &QAction::triggered, this, [f = actions.say] { f(); });

    QAction* open = m_menu->addAction(QStringLiteral("Открыть Dorvo"));
    open->setObjectName(QStringLiteral("trayOpen"));
    connect(open, &QAction::triggered, this, [f = actions.open] { f(); });

    m_menu->addSeparator();

    QAction* quit = m_menu->addAction(QStringLiteral("Выйти"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [f = actions.quit] { f(); });

    // The menu only shows the chords; the hot key and the quit path do the work.
    for (QAction* action : m_menu->actions())
        action->setShortcutVisibleInContextMenu(true);

    m_icon->setIcon(brandMark());
    m_icon->setToolTip(QStringLiteral("Dorvo"));
    m_icon->setContextMenu(m_menu.get());
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCInfo(lcTray) << "no system tray: the window stays reachable through a new launch and the hot key";
    m_icon->show();
}

TrayItem::~TrayItem()
{
    m_icon->setContextMenu(nullptr);
}

QIcon TrayItem::brandMark()
{
    const QIcon mark(QStringLiteral(":/host/brand_status_mark.svg"));
    if (!mark.pixmap(22).isNull())
        return mark;
    return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}
