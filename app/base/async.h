#pragma once
// The one way to start a task that nobody awaits. A QCoro task runs eagerly and its frame lives until
// it finishes even when the Task object is dropped, so detaching only has to catch what it throws:
// a background failure is logged with its context and goes no further.
#include <QtCore/QLoggingCategory>
#include <qcoro/qcorotask.h>

Q_DECLARE_LOGGING_CATEGORY(lcAsync)

namespace dorvo::detail {
void reportDetachedFailure(const char* context);

template <typename T> QCoro::Task<void> runDetached(QCoro::Task<T> task, const char* context)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportDetachedFailure(context);
    }
}
} // namespace dorvo::detail

// `context` names the work in the log; it must be a string literal (it outlives the task).
template <typename T> void detach(QCoro::Task<T>&& task, const char* context = "background work")
{
    dorvo::detail::runDetached(std::move(task), context);
}
