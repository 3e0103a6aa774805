#include "host/app_identity.h"
#include "host/host_marks.h"
#include "host/mac_bridge.h"
#include "host/main_window.h"
#include "host/services/desktop_services.h"
#include "host/single_instance.h"
#include "host/sovel_vault.h"

#include <kit/engine.h>

#include <QtWidgets/QApplication>

int main(int argc, char** argv)
{
    markHostStep("host");
    QApplication app(argc, argv);
    markHostStep("qt");
    setUpAppIdentity();
    QApplication::setQuitOnLastWindowClosed(false);

    // A second launch brings the running window back instead of starting another Dorvo.
    SingleInstance instance;
    if (instance.raiseRunning())
        return 0;
    instance.listen();
    // The stored session is read on the keychain's thread while the window and the application
    // code load; the application's first read is answered from it.
    SovelVault::shared().readAhead();

    // The desktop's tray, hot key, notifications, speech, sound and clipboard behind the bridge.
    MacBridge::shared().setServices(std::make_unique<DesktopServices>(MacBridge::shared()));
    kit::Engine engine;
    MainWindow window(&engine);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [] { MacBridge::shared().showWindow(); });
    window.show();
    // Its pages map on a pool thread while the application library loads.
    window.mapFrameBufferAhead();
    markHostStep("shown");
    if (!engine.run(QStringLiteral("main")))
        qCritical("Dorvo: cannot start the application: %s", qPrintable(engine.errorString()));
    return app.exec();
}
