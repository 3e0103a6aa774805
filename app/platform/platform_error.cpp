/*
 * Builds the error that carries a host's code, message and details.
 */
#include "platform/platform_error.h"

// m_what reads the members, not the moved-from parameters, so it must stay declared after them.
// Example: "not_implemented: no host for x".
PlatformError::PlatformError(QString code, QString message, QVariant details)
    : m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
    , m_what((m_code + QStringLiteral(": ") + m_message).toUtf8())
{
}
