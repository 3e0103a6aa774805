// dorvo-demo-server --dir DIR [--port N] [--totp] [--two-step]
// Plays the account service and the API on 127.0.0.1 with a CA of its own. Writes DIR/ca.pem and
// then DIR/origin (last, so a waiting script reads a complete origin), prints the demo sign-in,
// and appends the codes it "mails" to DIR/mail.txt.
#include "support/demo_areas.h"
#include "support/demo_service.h"
#include "support/demo_speech.h"
#include "support/fixture_server.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTextStream>
#include <QtCore/QUrl>
#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dorvo-demo-server"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Local demo of the Dorvo service."));
    cli.addHelpOption();
    const QCommandLineOption dirOption(
        QStringLiteral("dir"), QStringLiteral("Folder for origin and ca.pem."), QStringLiteral("DIR"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption totpOption(QStringLiteral("totp"), QStringLiteral("The account asks for a code."));
    const QCommandLineOption twoStepOption(
        QStringLiteral("two-step"), QStringLiteral("A right password is followed by a mailed code."));
    cli.addOptions({ dirOption, portOption, totpOption, twoStepOption });
    cli.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString dir = cli.value(dirOption);
    bool portOk = false;
    const uint port = cli.value(portOption).toUInt(&portOk);
    if (dir.isEmpty() || !portOk || port > 65535) {
        err << cli.helpText();
        return 2;
    }
    if (!QDir().mkpath(dir)) {
        err << "cannot create " << dir << Qt::endl;
        return 1;
    }

    // A restart in the same folder keeps the CA, the port and the sessions, so a running app that
    // lost its service picks it up again without a new sign-in.
    qputenv("DORVO_FIXTURE_CERT_DIR", QDir(dir).filePath(QStringLiteral("certs")).toUtf8());
    uint listenOn = port;
    if (listenOn == 0) {
        QFile before(QDir(dir).filePath(QStringLiteral("origin")));
        if (before.open(QIODevice::ReadOnly))
            listenOn = QUrl(QString::fromUtf8(before.readAll()).trimmed()).port(0);
    }
    auto server = std::make_unique<testsupport::FixtureServer>(nullptr, quint16(listenOn));
    if (!server->isListening() && port == 0 && listenOn != 0)
        server = std::make_unique<testsupport::FixtureServer>(nullptr, quint16(0));
    if (!server->isListening()) {
        err << "cannot listen on port " << port << Qt::endl;
        return 1;
    }
    server->setRecording(false);

    testsupport::DemoService::Options options;
    options.stateFile = QDir(dir).filePath(QStringLiteral("demo-state.json"));
    options.totp = cli.isSet(totpOption);
    options.twoStep = cli.isSet(twoStepOption);
    testsupport::DemoService demo(*server, options);
    testsupport::installDemoAreas(demo);
#ifdef DORVO_DEMO_MODELS
    testsupport::installDemoSpeech(*server, demo, QStringLiteral(DORVO_DEMO_MODELS));
#else
    testsupport::installDemoSpeech(*server, demo);
#endif

    const QString mailFile = QDir(dir).filePath(QStringLiteral("mail.txt"));
    QObject::connect(
        &demo, &testsupport::DemoService::mailSent, [&out, mailFile](const QString& to, const QString& code) {
            const QString line = QStringLiteral("Mail to %1: your sign-in code is %2\n").arg(to, code);
            out << line << Qt::flush;
            QFile f(mailFile);
            if (f.open(QIODevice::Append))
                f.write(line.toUtf8());
        });

    QFile ca(testsupport::FixtureServer::caFile());
    if (!ca.open(QIODevice::ReadOnly) || !writeFile(QDir(dir).filePath(QStringLiteral("ca.pem")), ca.readAll())
        || !writeFile(QDir(dir).filePath(QStringLiteral("origin")), server->origin().toUtf8())) {
        err << "cannot write into " << dir << Qt::endl;
        return 1;
    }
    // Printed once the files are there: a script that waits for the last line finds them complete.
    out << "Dorvo demo service at " << server->origin() << "\n"
        << "  e-mail:   " << demo.email() << "  (or user name " << demo.username() << ")\n"
        << "  password: " << demo.password() << "\n";
    if (options.totp)
        out << "  authenticator code: " << demo.totpCode() << "\n";
    out << "  codes sent by mail appear in " << mailFile << "\n"
        << "  model host: " << server->origin() << " owner " << testsupport::kDemoModelOwner << "\n"
        << Qt::flush;

    // Ended by a signal (the script that started it exits), it still leaves through the event loop,
    // so nothing it made in the temporary folder stays behind.
    static int wake[2] = { -1, -1 };
    if (::pipe(wake) == 0) {
        const auto onSignal = [](int) {
            const char c = 1;
            [[maybe_unused]] const auto n = ::write(wake[1], &c, 1);
        };
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        auto* notifier = new QSocketNotifier(wake[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
