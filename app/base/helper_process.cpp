/*
 * Connects a helper process to its handlers and later lets it end by itself, with a kill as the
 * last resort.
 */
#include "base/helper_process.h"

#include <QtCore/QProcess>
#include <QtCore/QTimer>

void wireHelper(QProcess* process, QObject* receiver, std::function<void()> onOutput,
    std::function<void()> onErrorOutput, std::function<void(const QString& reason)> onEnded)
{
    process->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(process, &QProcess::readyReadStandardOutput, receiver, onOutput);
    QObject::connect(process, &QProcess::readyReadStandardError, receiver, onErrorOutput);
    QObject::connect(
        process, &QProcess::finished, receiver, [onErrorOutput, onEnded](int code, QProcess::ExitStatus status) {
            // Reads what is left of the standard error first, so onEnded can rely on the last
            // line.
            onErrorOutput();
            onEnded(status == QProcess::CrashExit ? QStringLiteral("the helper crashed")
                                                  : QStringLiteral("exit status %1").arg(code));
        });
    QObject::connect(process, &QProcess::errorOccurred, receiver, [process, onEnded](QProcess::ProcessError error) {
        // A failed start emits no finished signal; a crash does, and reporting it here as well
        // would call onEnded twice.
        if (error == QProcess::FailedToStart)
            onEnded(process->errorString());
    });
}

void letHelperGo(QProcess* process)
{
    // Must come before the connect below, which it would otherwise undo; it also keeps the old
    // handlers from hearing about this end.
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->closeWriteChannel();
    // With the process as context, the timer does nothing if the process is deleted within the two
    // seconds.
    QTimer::singleShot(2000, process, [process] { process->kill(); });
}
