#pragma once
// Inside the API client only: how a failed exchange becomes a NetworkFailure, shared by the plain
// requests and the transfers so that isUnreachable reads both alike.
#include "base/api_error.h"

#include <QtNetwork/QNetworkReply>

namespace apifailure {

NetworkFailure::Kind classify(QNetworkReply::NetworkError error);
// Names some failures the common way (Qt words them its own way), for logs and the unreachable reading.
QString failureText(QNetworkReply::NetworkError error, const QString& text);
// Whether the error says the service's host could not be reached at all.
bool unreachable(QNetworkReply::NetworkError error, const QString& text);
// The failure a view shows: the words for its kind in the persona's language. The cause, in whatever
// language Qt or the server used, goes to the log only.
NetworkFailure failure(NetworkFailure::Kind kind, const QString& cause, bool unreachable = false);
inline NetworkFailure of(QNetworkReply::NetworkError error, const QString& text)
{
    return failure(classify(error), failureText(error, text), unreachable(error, text));
}
// The fixed text of a call made without a session.
QString signInRequired();

} // namespace apifailure
