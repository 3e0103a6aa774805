#pragma once
// A PulseAudio server of the test's own whose one source is a sine, for tests that record real audio.
#include "support/await.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <gtest/gtest.h>

namespace testsupport {

// Waits until the PulseAudio server on `socket` answers a client, not only until its socket file is
// there: a client that connects too early fails for good. False after `timeoutMs`.
inline bool waitForPulse(const QString& socket, int timeoutMs = 10000)
{
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    return waitUntil(
        [&] {
            if (!QFileInfo::exists(socket))
                return false;
            if (pactl.isEmpty())
                return true;
            QProcess probe;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
            probe.setProcessEnvironment(env);
            probe.start(pactl, { QStringLiteral("info") });
            return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        },
        timeoutMs);
}

// Starts `program` as that server with its home and socket in `dir`, and points Qt's audio backend at
// it; call before the backend first connects, under ASSERT_NO_FATAL_FAILURE.
inline void startSinePulse(QProcess& server, const QString& program, const QString& dir)
{
    const QString socket = dir + QStringLiteral("/pulse-native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    // Off the session bus: a second server on one bus finds its name taken and exits.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program,
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
            QStringLiteral("module-sine-source rate=16000"), QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket) });
    // The source is loaded before the socket: once a client can connect, the source is there.
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitForPulse(socket)) << "the server did not answer";
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
}

} // namespace testsupport
