/*
 * Logs the failure of a detached task. The bare throw rethrows the exception being handled, so
 * reportDetachedFailure must be called from inside a catch block.
 */
#include "base/async.h"

#include <exception>

Q_LOGGING_CATEGORY(lcAsync, "dorvo.async")

namespace dorvo::detail {

void reportDetachedFailure(const char* context)
{
    try {
        throw;
    } catch (const std::exception& error) {
        qCDebug(lcAsync) << context << "failed:" << error.what();
    } catch (...) {
        qCDebug(lcAsync) << context << "failed";
    }
}

} // namespace dorvo::detail
