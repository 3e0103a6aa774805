#pragma once
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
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

// The most a JSON reply of the API or the account service may hold. Upload pieces, ranges and
// downloads bound their own answers.
constexpr qint64 kJsonReplyLimit = 16LL * 1024 * 1024;

// Cuts `reply` off once its body grows, or announces it will grow, past `limit` bytes, so a
// hostile or broken server cannot fill the memory. The abort runs from the event loop; the flag
// tells afterwards whether the reply was cut off.
std::shared_ptr<const bool> limitReplySize(QNetworkReply* reply, qint64 limit);
