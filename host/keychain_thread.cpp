/*
 * Starts a single named thread on first use and keeps an object living there as the target for
 * queued calls, so posted work runs on that thread in the order it was posted. A post routine
 * registered at the same moment shuts both down with the application object.
 */
#include "host/keychain_thread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

namespace {

struct Worker {
    QThread* thread = nullptr;
    QObject* context = nullptr;
};

Worker& worker()
{
    static Worker w = [] {
        Worker made;
        made.thread = new QThread;
        made.thread->setObjectName(QStringLiteral("keychain"));
        made.context = new QObject;
        made.context->moveToThread(made.thread);
        made.thread->start();
        // The thread ends with the application object; what is still under way there is dropped.
        qAddPostRoutine([] {
            Worker& w = worker();
            if (!w.thread)
                return;
            QMetaObject::invokeMethod(w.context, &QObject::deleteLater, Qt::QueuedConnection);
            w.thread->quit();
            // Must finish before the delete below: destroying a QThread that still runs aborts the
            // process.
            w.thread->wait();
            delete w.thread;
            w = {};
        });
        return made;
    }();
    return w;
}

} // namespace

QObject* KeychainThread::context()
{
    return worker().context;
}

void KeychainThread::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(context(), std::move(call), Qt::QueuedConnection);
}
