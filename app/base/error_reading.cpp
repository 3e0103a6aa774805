/*
 * Recovers an ApiError from a stored exception by rethrowing it, the standard way to learn its
 * type.
 */
#include "base/error_reading.h"

std::optional<ApiError> apiErrorOf(const std::exception_ptr& failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}
