/*
 * Sends one HTTP request and blocks the calling test until the reply finishes or the wait runs
 * out, then copies the outcome into a plain value. The wait goes through waitUntil, and the URL
 * overload wraps its address in a request and takes the default wait.
 */
#pragma once
// A plain QNetworkAccessManager round trip for the tests of the fixture server itself.
#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace testsupport {

struct Fetched {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    qint64 elapsedMs = 0;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

inline Fetched fetch(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& method = "GET",
    const QByteArray& body = {}, int waitMs = 10000)
{
    if (!body.isEmpty() && !request.header(QNetworkRequest::ContentTypeHeader).isValid())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    Fetched out;
    // When the wait runs out, finished stays false but the fields below are still filled from
    // whatever the reply holds by then, so a caller checks finished first.
    out.finished = waitUntil([reply] { return reply->isFinished(); }, waitMs);
    out.elapsedMs = clock.elapsed();
    out.error = reply->error();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        out.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        out.headers[name.toLower()] = value;
    // An unfinished reply is cut off here, so a timed-out request does not run on into later steps
    // of the test.
    reply->abort();
    reply->deleteLater();
    return out;
}

inline Fetched fetch(
    QNetworkAccessManager& nam, const QUrl& url, const QByteArray& method = "GET", const QByteArray& body = {})
{
    return fetch(nam, QNetworkRequest(url), method, body);
}

} // namespace testsupport
