#pragma once
// What a task failed with, read the way a test asks about it.
#include "support/await.h"

#include <exception>
#include <optional>

namespace testsupport {

// Runs a task to its end: its failure, or null.
template <typename T> std::exception_ptr failureOf(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The failure as an `E`; none when it is nothing or something else.
template <typename E> std::optional<E> failureAs(const std::exception_ptr& e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const E& failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace testsupport
