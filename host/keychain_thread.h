#pragma once
// Every keychain call of the process runs on one thread of its own: a slow Secret Service never holds
// up the window, and QtKeychain's job queue, which belongs to the thread of its first job, always
// finds its jobs on that thread.
#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>

class QObject;

namespace KeychainThread {

// An object living on the keychain thread: the owner of its jobs and calls. Starts the thread.
QObject* context();
// Runs `call` on the keychain thread.
void post(std::function<void()> call);

namespace detail {
template <typename T>
QCoro::Task<void> fulfil(std::function<QCoro::Task<T>(QObject*)> work, std::shared_ptr<QPromise<T>> promise)
{
    try {
        QCoro::Task<T> task = work(context());
        T value = co_await task;
        promise->addResult(std::move(value));
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}
} // namespace detail

// Starts `work` on the keychain thread now; the future holds its result or its exception.
template <typename T> QFuture<T> start(std::function<QCoro::Task<T>(QObject* context)> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    post([work = std::move(work), promise] { detail::fulfil<T>(work, promise); });
    return future;
}

} // namespace KeychainThread
