#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>

class QLocalServer;

// Keeps Dorvo to one process per user: a later launch asks the running one to show its window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);

    // A socket only this user can reach: in the user's runtime folder when there is one, and
    // named with the uid either way.
    static QString defaultName();

    // True when a running instance took the request to show itself.
    bool raiseRunning(int timeoutMs = 1000) const;
    // Starts answering later launches; false when the socket cannot be had.
    bool listen();

Q_SIGNALS:
    void raiseRequested();

private:
    QString m_name;
    QLocalServer* m_server;
};
