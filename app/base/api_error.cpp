/*
 * Decides from a failure's kind and text whether the host was unreachable; phrases match
 * case-sensitively anywhere in the text.
 */
#include "base/api_error.h"

bool NetworkFailure::readsUnreachable(Kind kind, const QString& text)
{
    if (kind == Kind::Tls)
        return true;
    // Protocol and Timeout end here, whatever their text says.
    if (kind != Kind::Socket && kind != Kind::Client)
        return false;
    static const char* const phrases[] = { "Failed host lookup", "No address associated", "Network is unreachable",
        "No route to host", "Connection refused", "HandshakeException" };
    for (const char* phrase : phrases)
        if (text.contains(QLatin1String(phrase)))
            return true;
    return false;
}
