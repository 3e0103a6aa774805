#include "base/service_origin.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <utility>

Q_LOGGING_CATEGORY(lcOrigin, "dorvo.origin")

namespace {

constexpr auto kOriginEnv = "DORVO_ORIGIN";
constexpr auto kCaFileEnv = "DORVO_CA_FILE";
constexpr auto kOriginSetting = "service_origin";

// The extra CAs, read again only when the file named by the environment changes.
QList<QSslCertificate> extraCaCertificates()
{
    static QMutex mutex;
    static QString loadedPath;
    static QList<QSslCertificate> loaded;
    const QString path = qEnvironmentVariable(kCaFileEnv);
    QMutexLocker lock(&mutex);
    if (path != loadedPath) {
        loadedPath = path;
        loaded = path.isEmpty() ? QList<QSslCertificate> {} : QSslCertificate::fromPath(path, QSsl::Pem);
        if (!path.isEmpty() && loaded.isEmpty())
            qCWarning(lcOrigin) << "no certificate in" << path;
    }
    return loaded;
}

} // namespace

QString serviceOrigin()
{
    QString origin = qEnvironmentVariable(kOriginEnv).trimmed();
    if (origin.isEmpty())
        origin = QSettings().value(QLatin1String(kOriginSetting)).toString().trimmed();
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

bool isHttpsOrigin(const QString& origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery() && !url.hasFragment()
        && url.userInfo().isEmpty();
}

QUrl serviceUrl(const QString& path)
{
    const QString origin = serviceOrigin();
    if (!isHttpsOrigin(origin) || !path.startsWith(QLatin1Char('/')))
        return {};
    return QUrl(origin + path, QUrl::StrictMode);
}

namespace {

QList<QPointer<QNetworkAccessManager>>& applicationManagers()
{
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

void endApplicationManagers()
{
    const QList<QPointer<QNetworkAccessManager>> managers = std::exchange(applicationManagers(), {});
    for (const QPointer<QNetworkAccessManager>& manager : managers)
        delete manager.data();
}

} // namespace

QNetworkAccessManager* makeServiceNetworkManager(QObject* parent)
{
    auto* manager = new QNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The application object's own clients end in its destructor's first step: as its children they
    // would end only once it is gone, and closing their TLS connections then warns.
    if (parent && parent == QCoreApplication::instance()) {
        auto& managers = applicationManagers();
        managers.removeIf([](const QPointer<QNetworkAccessManager>& m) { return m.isNull(); });
        if (managers.isEmpty())
            qAddPostRoutine(endApplicationManagers);
        managers.append(manager);
    }
    return manager;
}

QNetworkRequest serviceRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> extra = extraCaCertificates();
    if (!extra.isEmpty())
        ssl.addCaCertificates(extra);
    request.setSslConfiguration(ssl);
    return request;
}

std::shared_ptr<const bool> limitReplySize(QNetworkReply* reply, qint64 limit)
{
    auto cut = std::make_shared<bool>(false);
    // The reply itself keeps no more than this much unread; the connection below it reads on until
    // the abort runs, so the abort is asked for as soon as the size is known.
    if (reply->readBufferSize() == 0 || reply->readBufferSize() > limit + 1)
        reply->setReadBufferSize(limit + 1);
    const auto check = [reply, limit, cut](qint64 received, qint64 total) {
        if (*cut || (received <= limit && total <= limit))
            return;
        *cut = true;
        qCWarning(lcOrigin) << "a reply above" << limit << "bytes was cut off";
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // Qt reports progress at most every tenth of a second, and a loopback or LAN peer sends tens of
    // megabytes in that time: a declared length is checked as soon as the head arrives, and what has
    // come in on every arrival of data.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            check(0, length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, check] { check(reply->bytesAvailable(), -1); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, check);
    return cut;
}
