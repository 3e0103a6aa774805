#include "host/services/tray_item.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSystemTrayIcon>

Q_LOGGING_CATEGORY(lcTray, "dorvo.tray")

namespace {

// How long after the first frame of any window the item shows: the window's first screen comes first.
constexpr int kShowAfterFirstFrameMs = 1000;
// And at the latest this long after the item was made, painted window or not.
constexpr int kShowAtTheLatestMs = 4000;

// Runs its call once, a while after the first paint of any widget of the application.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QObject* owner, std::function<void()> then)
        : QObject(owner)
        , m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(kShowAfterFirstFrameMs, this, [this] {
                const std::function<void()> then = std::move(m_then);
                deleteLater();
                then();
            });
        }
        return false;
    }

private:
    std::function<void()> m_then;
    bool m_seen = false;
};

} // namespace

TrayItem::TrayItem(Actions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
    // Making the platform's item asks the session bus for the desktop's tray, and drawing the mark
    // loads the SVG engine: both wait until a moment after the window's first frame.
    new AfterFirstPaint(this, [this] { show(); });
    QTimer::singleShot(kShowAtTheLatestMs, this, [this] { show(); });
}

void TrayItem::fill(QMenu* menu, bool bindChords)
{
    const auto add = [menu, bindChords](const QString& text, const char* name, const QKeySequence& chord) {
        const QString shown = chord.isEmpty() || bindChords
            ? text
            : text + QLatin1Char('\t') + chord.toString(QKeySequence::NativeText);
        QAction* action = menu->addAction(shown);
        action->setObjectName(QLatin1String(name));
        if (bindChords)
            action->setShortcut(chord);
        return action;
    };
    QAction* say = add(QStringLiteral("Сказать Dorvo"), "traySay", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
    connect(say, &QAction::triggered, this, [f = m_actions.say] { f(); });
    QAction* open = add(QStringLiteral("Открыть Dorvo"), "trayOpen", {});
    connect(open, &QAction::triggered, this, [f = m_actions.open] { f(); });
    menu->addSeparator();
    QAction* quit = add(QStringLiteral("Выйти"), "trayQuit", QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [f = m_actions.quit] { f(); });
    // The menu only shows the chords; the hot key and the quit path do the work.
    for (QAction* action : menu->actions())
        action->setShortcutVisibleInContextMenu(true);
}

void TrayItem::make()
{
    m_menu = std::make_unique<QMenu>();
    m_icon = new QSystemTrayIcon(this);
    fill(m_menu.get(), true);
    m_icon->setToolTip(QStringLiteral("Dorvo"));
    m_icon->setContextMenu(m_menu.get());
}

void TrayItem::offerInWindow(QMainWindow* window)
{
    m_window = window;
}

void TrayItem::show()
{
    if (!m_icon)
        make();
    if (m_icon->isVisible())
        return;
    m_icon->setIcon(brandMark());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcTray) << "no system tray: the window stays reachable through a new launch and the hot key";
        if (m_window && !m_offered) {
            m_offered = true;
            fill(m_window->menuBar()->addMenu(QStringLiteral("Dorvo")), false);
        }
    }
    m_icon->show();
}

TrayItem::~TrayItem()
{
    if (m_icon)
        m_icon->setContextMenu(nullptr);
}

QIcon TrayItem::brandMark()
{
    const QIcon mark(QStringLiteral(":/host/brand_status_mark.svg"));
    if (!mark.pixmap(22).isNull())
        return mark;
    return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}
