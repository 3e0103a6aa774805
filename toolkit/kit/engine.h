#pragma once
#include "kit/export.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <memory>

class QLibrary;
class QStackedLayout;

namespace kit {

class BinaryMessenger;
class PluginRegistry;
class Engine;

// The widget a host puts into its window; the application fills it with its root view.
class KIT_EXPORT ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(Engine* engine, QWidget* parent = nullptr);
    Engine* engine() const { return m_engine; }
    // Replaces the root view; the old one is deleted.
    void setRootView(QWidget* view);
    QWidget* rootView() const { return m_root; }

private:
    Engine* m_engine;
    QStackedLayout* m_layout;
    QPointer<QWidget> m_root;
};

// Entry points of the application library are exported C functions named
// "dorvo_entry_" + the entry's name, taking the engine.
using EntryFunction = void (*)(Engine*);

class KIT_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    BinaryMessenger* hostMessenger() const { return m_host; }
    BinaryMessenger* appMessenger() const { return m_app; }
    PluginRegistry* registry() const { return m_registry.get(); }

    // Created on first use; the host owns it once placed into a window.
    ViewController* viewController();

    // Where the application library is looked for: $DORVO_APP_LIBRARY, else libApp.so beside the executable.
    static QString defaultLibraryPath();
    void setLibraryPath(const QString& path) { m_libraryPath = path; }

    // Loads the library (once) and runs the entry point. False with errorString() on failure.
    bool run(const QString& entry = QStringLiteral("main"));
    // Runs an entry point resolved by the caller (tests link App directly).
    void runFunction(EntryFunction fn);
    QString errorString() const { return m_error; }

    // The engine that is running the given entry's code; one per process for "main".
    static Engine* current();

    // The application asks to close the window it runs in, as a panel with nothing to show does:
    // the window holding the view controller closes, and the host hears closeRequested.
    void requestClose();

Q_SIGNALS:
    void closeRequested();

private:
    BinaryMessenger* m_host;
    BinaryMessenger* m_app;
    std::unique_ptr<PluginRegistry> m_registry;
    QPointer<ViewController> m_view;
    std::unique_ptr<QLibrary> m_library;
    QString m_libraryPath;
    QString m_error;
};

} // namespace kit
