#pragma once
// Reading a failure that a task ended with.
#include "base/api_error.h"

#include <exception>
#include <optional>

// The server's or the client's reason when the failure is an ApiError; none for anything else.
std::optional<ApiError> apiErrorOf(const std::exception_ptr& failure);
