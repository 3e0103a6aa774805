#pragma once
// Runs a task to its end on the test's event loop. QCoro::waitFor hangs on a task that finished
// before its first suspension (its loop quits before it starts), which a failing request often does.
#include "support/temp_dir.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <stdexcept>

namespace testsupport {

namespace detail {
template <typename T>
QCoro::Task<void> runInto(QCoro::Task<T> task, bool& done, std::optional<T>& value, std::exception_ptr& error)
{
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
inline QCoro::Task<void> runInto(QCoro::Task<void> task, bool& done, std::exception_ptr& error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
} // namespace detail

template <typename T> T await(QCoro::Task<T>&& task, int timeoutMs = 30000)
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    auto runner = detail::runInto(std::move(task), done, value, error);
    if (!waitUntil([&done] { return done; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<void>&& task, int timeoutMs = 30000)
{
    bool done = false;
    std::exception_ptr error;
    auto runner = detail::runInto(std::move(task), done, error);
    if (!waitUntil([&done] { return done; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
}

} // namespace testsupport
