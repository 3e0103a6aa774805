#pragma once
// QCoro 0.8's waitFor never returns when the task throws (its helper coroutine swallows the
// exception and never quits the loop); this one hands the exception back.
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace testsupport {

namespace detail {
template <typename T> QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error)
{
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
}

inline QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr* error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
}
} // namespace detail

template <typename T> T waitTask(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor(detail::settle(std::move(task), &value, &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void waitTask(QCoro::Task<void> task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::settle(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

} // namespace testsupport
