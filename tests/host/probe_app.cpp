// Stands in for the application library when Dorvo runs in a test: it shows a plain view and
// prints every call the host makes on "brisko/desktop", one line each, on standard output.
#include <kit/engine.h>
#include <kit/method_channel.h>

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <cstdio>

namespace {

void report(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

extern "C" Q_DECL_EXPORT void dorvo_entry_main(kit::Engine* engine)
{
    auto* view = new QLabel(QStringLiteral("probe"));
    view->setAutoFillBackground(true);
    view->setStyleSheet(QStringLiteral("background: #3060a0; color: white;"));
    engine->viewController()->setRootView(view);

    auto* desktop = new kit::MethodChannel(QStringLiteral("brisko/desktop"), engine->appMessenger());
    desktop->setMethodCallHandler([](const kit::MethodCall& call, kit::MethodResultPtr result) {
        report(QStringLiteral("desktop %1 %2").arg(call.method, call.arguments.toString()).trimmed());
        result->success();
    });
    QObject::connect(engine, &QObject::destroyed, [desktop] { delete desktop; });

    // The window is shown by the time the event loop runs.
    QTimer::singleShot(
        0, engine, [engine] { report(QStringLiteral("ready %1").arg(engine->viewController()->window()->winId())); });
}
