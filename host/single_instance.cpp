/*
 * Lets a later launch hand over to the running process through a local socket. The later one calls
 * raiseRunning(), which sends one line; the running one, having called listen(), reads it, hangs
 * up and emits raiseRequested(). Call raiseRunning() first and listen() only when it returns
 * false, because listen() removes a socket name already in use.
 */
#include "host/single_instance.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "dorvo.instance")

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_server(new QLocalServer(this))
{
    // Takes effect only when set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A line may arrive in pieces; the next readyRead tries again.
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine(64);
                socket->disconnectFromServer();
                if (line == kRaise)
                    Q_EMIT raiseRequested();
            });
        }
    });
}

QString SingleInstance::defaultName()
{
    const QString leaf = QStringLiteral("dorvo-%1").arg(::getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return QDir(runtime).filePath(leaf);
    // QLocalServer and QLocalSocket both look for a bare name in the temporary folder.
    return leaf;
}

bool SingleInstance::raiseRunning(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running one hangs up once it has read the request.
    socket.waitForDisconnected(timeoutMs);
    // The request is written, so a missed hang-up still counts as success. Each wait has its own
    // timeout: with 1000 ms the call can take about three seconds.
    return true;
}

bool SingleInstance::listen()
{
    if (m_server->listen(m_name))
        return true;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Nobody answered on it, so it is left over from a process that ended without cleaning up.
        QLocalServer::removeServer(m_name);
        if (m_server->listen(m_name))
            return true;
    }
    qCWarning(lcInstance) << "cannot listen for later launches:" << m_server->errorString();
    return false;
}
