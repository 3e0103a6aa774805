#include "host/main_window.h"

#include <kit/engine.h>

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Dorvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvo"));
    QApplication::setQuitOnLastWindowClosed(false);

    kit::Engine engine;
    MainWindow window(&engine);
    window.show();
    if (!engine.run(QStringLiteral("main")))
        qCritical("Dorvo: cannot start the application: %s", qPrintable(engine.errorString()));
    return app.exec();
}
