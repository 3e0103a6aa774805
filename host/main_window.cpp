#include "host/main_window.h"
#include "host/mac_bridge.h"
#include "host/mac_dictation.h"
#include "host/sovel_vault.h"

#include <kit/engine.h>
#include <kit/plugin_registry.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtGui/QBackingStore>
#include <QtGui/QCloseEvent>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QShortcut>
#include <QtWidgets/QSystemTrayIcon>
#include <cmath>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

MainWindow::MainWindow(kit::Engine* engine, QWidget* parent)
    : QMainWindow(parent)
    , m_engine(engine)
{
    awakeFromNib();
    // Quitting must not depend on the tray's menu, which many desktops never show.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setObjectName(QStringLiteral("quitShortcut"));
    connect(quit, &QShortcut::activated, qApp, &QCoreApplication::quit);
    // Qt asks every shown window to close before it quits; this one must agree then.
    qApp->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit)
        m_quitting = true;
    return QMainWindow::eventFilter(watched, event);
}

QSizeF MainWindow::contentSizeFrom(const QByteArray& value, bool isSet)
{
    const QSizeF fallback(1280, 820);
    if (!isSet)
        return fallback;
    const QList<QByteArray> pieces = value.split('x');
    QList<QByteArray> kept;
    for (const QByteArray& p : pieces)
        if (!p.isEmpty())
            kept.append(p);
    if (kept.size() != 2)
        return fallback;
    bool okW = false, okH = false;
    const double w = kept[0].toDouble(&okW);
    const double h = kept[1].toDouble(&okH);
    // Only finite sizes above zero make a window.
    if (!okW || !okH || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        return fallback;
    return { w, h };
}

QSize MainWindow::initialSize(const QSizeF& content, const QRect& available)
{
    double w = content.width();
    double h = content.height();
    if (available.isValid()) {
        w = std::min(w, double(available.width()));
        h = std::min(h, double(available.height()));
    }
    // QWidget sizes stop at QWIDGETSIZE_MAX even without a screen to go by.
    constexpr double kLargest = 16777215;
    return { int(std::lround(std::min(w, kLargest))), int(std::lround(std::min(h, kLargest))) };
}

QStringList MainWindow::pluginNames()
{
    return { QStringLiteral("file_picker"), QStringLiteral("file_selector"), QStringLiteral("push_core"),
        QStringLiteral("push_messaging"), QStringLiteral("image_editor"), QStringLiteral("audio_recorder"),
        QStringLiteral("preferences"), QStringLiteral("speech_recognizer") };
}

void MainWindow::awakeFromNib()
{
    setCentralWidget(m_engine->viewController());
    const QSizeF size = contentSizeFrom(qgetenv("KEVA_WINDOW"), qEnvironmentVariableIsSet("KEVA_WINDOW"));
    resize(initialSize(size, screen() ? screen()->availableGeometry() : QRect()));
    setMinimumSize(580, 560);
    setWindowTitle(QStringLiteral("Dorvo"));
    if (QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - rect().center());
    }

    // The services come up in a fixed order: the bridge last, since it installs the tray item
    // and the hot key that reach everything before it.
    for (const QString& name : pluginNames())
        m_engine->registry()->registerPlugin(name);
    kit::BinaryMessenger* messenger = m_engine->hostMessenger();
    SovelVault::shared().registerWith(messenger);
    MacDictation::shared().registerWith(messenger);
    MacBridge::shared().registerWith(this, messenger);
}

void MainWindow::mapFrameBufferAhead()
{
#ifdef MADV_POPULATE_WRITE
    QBackingStore* store = backingStore();
    if (!store)
        return;
    store->resize(size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto* image = static_cast<const QImage*>(device);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(image->constBits());
    const std::uintptr_t from = start & ~(page - 1);
    const std::uintptr_t to = (start + std::uintptr_t(image->sizeInBytes()) + page - 1) & ~(page - 1);
    QThreadPool::globalInstance()->start([from, to] {
        // Maps the pages without writing to them; a kernel without this advice maps them on first
        // use, as before.
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#endif
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing hides; the process goes on with its tray item. Without a tray (common on GNOME) a
    // hidden window could never come back, so it only goes to the task bar.
    if (m_quitting) {
        event->accept();
        return;
    }
    event->ignore();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}
