#pragma once
#include <QtCore/QString>
#include <QtCore/QUrl>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;

// The one https origin of the account service and the API ("https://host[:port]", no trailing
// slash): the environment's DORVO_ORIGIN, else the settings value "service_origin". Empty when
// neither is set.
QString serviceOrigin();

// True for an https origin with a host; product code sends nothing anywhere else.
bool isHttpsOrigin(const QString& origin);

// The origin followed by `path` (which starts with "/"); an invalid QUrl when the origin is not
// https, so the caller fails before anything is sent.
QUrl serviceUrl(const QString& path);

// A client for the service: redirects are never followed, so a token never leaves the origin.
QNetworkAccessManager* makeServiceNetworkManager(QObject* parent);

// A request to `url` that trusts the system's CAs plus those in the file DORVO_CA_FILE names
// (tests and the local demo run their own CA); TLS errors are never ignored.
QNetworkRequest serviceRequest(const QUrl& url);
