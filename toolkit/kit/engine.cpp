/*
 * Sets up a messenger pair, a plugin registry and a view controller made on demand, then loads the
 * application library and calls its entry function with the engine. The current engine is shared
 * by the whole process and is the one last constructed or run. A loaded library is kept, so a new
 * library path has no effect after the first successful load.
 */
#include "kit/engine.h"
#include "kit/messenger.h"
#include "kit/plugin_registry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLibrary>
#include <QtWidgets/QStackedLayout>

namespace kit {

namespace {
// Becomes null when that engine is destroyed; it does not fall back to an earlier one.
QPointer<Engine> g_current;
}

ViewController::ViewController(Engine* engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_layout(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("kitViewController"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void ViewController::setRootView(QWidget* view)
{
    // Without this, setting the same view again would remove and delete it.
    if (m_root == view)
        return;
    QWidget* old = m_root;
    m_root = view;
    if (view) {
        m_layout->addWidget(view);
        m_layout->setCurrentWidget(view);
    }
    if (old) {
        m_layout->removeWidget(old);
        old->hide();
        // Deferred deletion lets a view replace itself from its own event handler.
        old->deleteLater();
    }
}

Engine::Engine(QObject* parent)
    : QObject(parent)
{
    auto [host, app] = BinaryMessenger::createPair(this);
    m_host = host;
    m_app = app;
    m_registry = std::make_unique<PluginRegistry>(m_host);
    m_libraryPath = defaultLibraryPath();
    g_current = this;
}

Engine::~Engine()
{
    // A view with a parent is deleted by that parent; deleting it here is only for one never
    // placed.
    if (m_view && !m_view->parent())
        delete m_view;
    // The library stays loaded: objects it created may still be on their way out.
}

ViewController* Engine::viewController()
{
    if (!m_view)
        m_view = new ViewController(this);
    return m_view;
}

QString Engine::defaultLibraryPath()
{
    const QString env = qEnvironmentVariable("DORVO_APP_LIBRARY");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"));
}

bool Engine::run(const QString& entry)
{
    if (!m_library) {
        m_library = std::make_unique<QLibrary>(m_libraryPath);
        if (!m_library->load()) {
            m_error = m_library->errorString();
            // Dropping the failed library lets a later run() try again, also with a changed path.
            m_library.reset();
            return false;
        }
    }
    // The entry "main" gives the symbol dorvo_entry_main.
    const QByteArray symbol = "dorvo_entry_" + entry.toLatin1();
    auto fn = reinterpret_cast<EntryFunction>(m_library->resolve(symbol.constData()));
    if (!fn) {
        m_error = QStringLiteral("entry point %1 not found in %2").arg(entry, m_libraryPath);
        return false;
    }
    runFunction(fn);
    return true;
}

void Engine::runFunction(EntryFunction fn)
{
    g_current = this;
    fn(this);
}

Engine* Engine::current()
{
    return g_current;
}

void Engine::requestClose()
{
    // Emitted before m_view is tested, so a slot that deletes the view leaves a null pointer here.
    Q_EMIT closeRequested();
    if (m_view)
        m_view->window()->close();
}

} // namespace kit
