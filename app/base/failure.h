#pragma once
// Inside the API client only: how a failed exchange becomes a NetworkFailure, shared by the plain
// requests and the transfers so that isUnreachable reads both alike.
#include "base/api_error.h"

#include <QtNetwork/QNetworkReply>

namespace apifailure {

NetworkFailure::Kind classify(QNetworkReply::NetworkError error);
// Qt words some failures differently from the phrases isUnreachable looks for; names them the common way.
QString failureText(QNetworkReply::NetworkError error, const QString& text);
inline NetworkFailure of(QNetworkReply::NetworkError error, const QString& text)
{
    return NetworkFailure(classify(error), failureText(error, text));
}
// The fixed text of a call made without a session.
QString signInRequired();

} // namespace apifailure
