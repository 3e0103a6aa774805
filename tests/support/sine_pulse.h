#pragma once
// A PulseAudio server of the test's own whose one source is a sine, for tests that record real audio.
#include "support/await.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <gtest/gtest.h>

namespace testsupport {

// Starts `program` as that server with its home and socket in `dir`, and points Qt's audio backend at
// it; call before the backend first connects, under ASSERT_NO_FATAL_FAILURE.
inline void startSinePulse(QProcess& server, const QString& program, const QString& dir)
{
    const QString socket = dir + QStringLiteral("/pulse-native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program,
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
            QStringLiteral("module-sine-source rate=16000"), QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket) });
    // The source is loaded before the socket: once a client can connect, the source is there.
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 10000)) << "the server did not listen";
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
}

} // namespace testsupport
