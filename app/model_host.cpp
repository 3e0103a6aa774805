// Downloads from the model host. Each file streams straight into its ".part" file; a silence timer
// stands in for a total deadline, since a model of hundreds of megabytes may take any time on a slow
// link but a connection that sends nothing for a minute is gone.
#include "model_host.h"

#include "base/api_error.h"
#include "base/app_paths.h"
#include "base/failure.h"
#include "base/next_wake.h"
#include "base/service_origin.h"
#include "l10n/l10n.h"
#include "speech_failure.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <utility>

Q_LOGGING_CATEGORY(lcModelHost, "dorvo.speech.download")

namespace {

using namespace std::chrono_literals;

constexpr auto kHostEnv = "DORVO_MODEL_HOST";
constexpr auto kOwnerEnv = "DORVO_MODEL_OWNER";
constexpr auto kHostSetting = "model_host";
constexpr auto kOwnerSetting = "model_owner";
constexpr int kMaxRedirects = 5;
constexpr qint64 kReadBuffer = 1024 * 1024;
constexpr std::chrono::milliseconds kSilence = 60s;

std::chrono::milliseconds& silenceOverride()
{
    static std::chrono::milliseconds limit { 0 };
    return limit;
}

QString configured(const char* env, const char* setting, const char* fallback)
{
    QString value = qEnvironmentVariable(env).trimmed();
    if (value.isEmpty())
        value = QSettings().value(QLatin1String(setting)).toString().trimmed();
    if (value.isEmpty())
        value = QString::fromLatin1(fallback);
    return value;
}

SpeechFailure noConnection(ModelHostClient::Wording wording)
{
    return SpeechFailure::general(
        wording == ModelHostClient::Wording::Voice ? t()->voiceDownloadNoConnection() : t()->sttDownloadNoConnection());
}

SpeechFailure httpFailure(ModelHostClient::Wording wording, int status)
{
    if (wording == ModelHostClient::Wording::Voice)
        return SpeechFailure { SpeechFailure::Kind::Http, t()->voiceDownloadFailed(status), status, {} };
    return SpeechFailure::http(status);
}

SpeechFailure incomplete(ModelHostClient::Wording wording)
{
    if (wording == ModelHostClient::Wording::Voice)
        return SpeechFailure::fileSystem(t()->voiceDownloadIncomplete());
    return SpeechFailure::incomplete();
}

QString failureReason(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkFailure& network) {
        return network.text;
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

// One path segment that cannot climb or split the path.
bool plainSegment(const QString& part)
{
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return part != QLatin1String(".") && part != QLatin1String("..") && kPlain.match(part).hasMatch();
}

// One GET whose waits wake the reading step from the event loop, never from inside a signal of the
// reply, so the step may abort or drop the reply freely.
class Transfer : public QObject {
public:
    Transfer(QNetworkReply* reply, std::chrono::milliseconds silence)
        : m_reply(reply)
    {
        m_reply->setReadBufferSize(kReadBuffer);
        m_silence.setSingleShot(true);
        m_silence.setInterval(silence);
        connect(&m_silence, &QTimer::timeout, this, [this] {
            m_silent = true;
            // Queued: the abort finishes the reply, whose slot wakes the step.
            QMetaObject::invokeMethod(
                this, [this] { abort(); }, Qt::QueuedConnection);
        });
        auto heard = [this] {
            m_silence.start();
            wake();
        };
        connect(m_reply, &QNetworkReply::readyRead, this, heard);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, heard);
        connect(m_reply, &QNetworkReply::redirected, this, heard);
        connect(m_reply, &QNetworkReply::encrypted, this, heard);
        connect(m_reply, &QNetworkReply::finished, this, [this] {
            m_finished = true;
            m_silence.stop();
            wake();
        });
        m_silence.start();
    }

    ~Transfer() override
    {
        disconnect(m_reply, nullptr, this, nullptr);
        abort();
        m_reply->deleteLater();
    }

    // Waits until a body byte is there or the reply has ended.
    QCoro::Task<void> started()
    {
        while (!m_finished && m_reply->bytesAvailable() == 0) {
            const OneShot::Wait woken = m_wake.next();
            co_await woken;
        }
    }

    // The next piece of the body; empty once the reply has ended and all of it was read.
    QCoro::Task<QByteArray> next()
    {
        for (;;) {
            // An aborted reply is closed; what it had is gone with it.
            QByteArray chunk = m_reply->isOpen() ? m_reply->readAll() : QByteArray();
            if (!chunk.isEmpty() || m_finished)
                co_return chunk;
            const OneShot::Wait woken = m_wake.next();
            co_await woken;
        }
    }

    int status() const
    {
        const QVariant value = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return value.isValid() ? value.toInt() : 0;
    }

    // The transfer's own failure: silence, or an error of the connection, TLS or a redirect. HTTP
    // statuses are not failures here.
    std::exception_ptr failure() const
    {
        if (m_silent)
            return std::make_exception_ptr(apifailure::failure(NetworkFailure::Kind::Timeout,
                QStringLiteral("The model host sent nothing for %1 s").arg(m_silence.interval() / 1000.0)));
        const auto error = m_reply->error();
        // Qt numbers transport failures below 200; above are HTTP statuses.
        if (m_finished && error != QNetworkReply::NoError && int(error) < 200)
            return std::make_exception_ptr(apifailure::of(error, m_reply->errorString()));
        return nullptr;
    }

    void abort()
    {
        if (m_reply->isRunning())
            m_reply->abort();
    }

private:
    void wake() { m_wake.wake(); }

    QNetworkReply* m_reply;
    QTimer m_silence;
    NextWake m_wake;
    bool m_finished = false;
    bool m_silent = false;
};

} // namespace

QString modelHostAddress()
{
    QString host = configured(kHostEnv, kHostSetting, kDefaultModelHost);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

QString modelHostOwner()
{
    return configured(kOwnerEnv, kOwnerSetting, kDefaultModelOwner);
}

QUrl modelFileUrl(const QString& repo, const QString& file)
{
    const QString host = modelHostAddress();
    const QString owner = modelHostOwner();
    if (!isHttpsOrigin(host) || !plainSegment(owner) || !plainSegment(repo) || !plainSegment(file))
        return {};
    return QUrl(host + QLatin1Char('/') + owner + QLatin1Char('/') + repo + QStringLiteral("/resolve/main/") + file,
        QUrl::StrictMode);
}

ModelHostClient::ModelHostClient(Wording wording)
    : m_http(std::make_unique<QNetworkAccessManager>())
    , m_wording(wording)
{
    m_http->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

ModelHostClient::~ModelHostClient() = default;

std::chrono::milliseconds ModelHostClient::silenceLimit()
{
    return silenceOverride().count() > 0 ? silenceOverride() : kSilence;
}

void ModelHostClient::setSilenceLimitForTesting(std::chrono::milliseconds limit)
{
    silenceOverride() = limit;
}

QCoro::Task<void> ModelHostClient::fetch(
    QString repo, QString file, QString partPath, qint64 listedSize, std::function<void(qint64)> onBytes)
{
    const QUrl url = modelFileUrl(repo, file);
    if (!url.isValid()) {
        qCWarning(lcModelHost) << "the model host address or owner is not usable:" << modelHostAddress()
                               << modelHostOwner();
        throw SpeechFailure::general(t()->sttHostInvalid());
    }
    const qint64 limit = listedSize > 0 ? listedSize : kUnlistedLimit;

    // The service's TLS trust (its CA file in tests and the demo), but redirects followed here:
    // only to https, at most five.
    QNetworkRequest request = serviceRequest(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    Transfer transfer(m_http->get(request), silenceLimit());

    co_await transfer.started();
    const int status = transfer.status();
    if (const auto failure = transfer.failure()) {
        qCWarning(lcModelHost).noquote() << file << "failed:" << failureReason(failure);
        // No answer, or only a redirect that was refused: the host was never reached.
        if (status == 0 || (status >= 300 && status < 400))
            throw noConnection(m_wording);
        if (status != 200)
            throw httpFailure(m_wording, status);
        throw incomplete(m_wording);
    }
    if (status != 200)
        throw httpFailure(m_wording, status);

    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcModelHost) << "cannot write" << partPath << part.errorString();
        throw incomplete(m_wording);
    }
    makePrivateFile(partPath);
    qint64 written = 0;
    for (;;) {
        const QByteArray chunk = co_await transfer.next();
        if (chunk.isEmpty())
            break;
        if (written + chunk.size() > limit) {
            // Never more than the catalog says: the rest is not read and the file never used.
            transfer.abort();
            part.close();
            part.remove();
            qCWarning(lcModelHost) << file << "is longer than" << limit << "bytes";
            throw incomplete(m_wording);
        }
        if (part.write(chunk) != chunk.size()) {
            qCWarning(lcModelHost) << "cannot write" << partPath << part.errorString();
            throw incomplete(m_wording);
        }
        written += chunk.size();
        if (onBytes)
            onBytes(chunk.size());
    }
    part.close();
    if (const auto failure = transfer.failure()) {
        // Cut off or gone silent mid-body: what came stays in the ".part" file.
        qCWarning(lcModelHost).noquote() << file << "broke off:" << failureReason(failure);
        throw incomplete(m_wording);
    }
    if (part.error() != QFileDevice::NoError)
        throw incomplete(m_wording);
}
