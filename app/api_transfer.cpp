// Uploads in pieces and ranged downloads: files travel over links that may drop every few seconds,
// so every piece and every range goes out on a connection of its own that a stall holds up alone.
#include "api.h"

#include "base/attachment.h"
#include "base/failure.h"
#include "base/one_shot.h"
#include "base/service_origin.h"
#include "format.h"
#include "l10n/l10n.h"
#include "sovel_session.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QByteArrayView>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslSocket>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcTransfer, "dorvo.api.transfer")

namespace {

constexpr qint64 kLargestFile = 20971520; // 20 MiB, itself allowed
constexpr qint64 kBigPiece = 786432; // 768 KiB
constexpr qint64 kSmallPiece = 12288; // 12 KiB
constexpr int kWorkers = 6;
constexpr int kFailureCutOff = 40;
constexpr int kPasses = 2;

const QString kSignInRequired = apifailure::signInRequired();

// The same wording as the API client's, so isUnreachable reads both alike.
NetworkFailure transportFailure(const QNetworkReply* reply)
{
    return apifailure::of(reply->error(), reply->errorString());
}

std::exception_ptr timeoutFailure()
{
    return std::make_exception_ptr(
        apifailure::failure(NetworkFailure::Kind::Timeout, QStringLiteral("The request timed out")));
}

// Clients for requests that need a connection of their own. A client serves one request at a
// time and every request asks for "Connection: close", so no connection is ever shared, kept or
// queued behind another; reusing the idle clients only saves their start-up and TLS sessions.
class Clients {
public:
    static QNetworkAccessManager* take()
    {
        auto& idle = instance().m_idle;
        // The pool lives as long as the process; its clients end with the application object, so no
        // connection thread of theirs runs on while the process exits.
        return idle.isEmpty() ? makeServiceNetworkManager(QCoreApplication::instance()) : idle.takeLast();
    }
    static void give(QNetworkAccessManager* client)
    {
        auto& idle = instance().m_idle;
        if (idle.size() < kKept)
            idle.append(client);
        else
            client->deleteLater();
    }

private:
    static constexpr qsizetype kKept = 8;
    static Clients& instance()
    {
        static Clients clients;
        return clients;
    }
    QList<QNetworkAccessManager*> m_idle;
};

// What both kinds of exchange share: bounded waits, and the one step at a time that waits on the
// exchange. That step resumes from the event loop, never inside the signal or timer slot that wakes
// it: those objects live in the step's own frame, which may end as soon as the step runs on. A
// passed limit calls expire(), which ends the exchange and wakes the step.
class BoundedExchange : public QObject {
public:
    using Duration = Api::Duration;

protected:
    BoundedExchange()
    {
        m_deadline.setSingleShot(true);
        m_connect.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { expire(); });
        connect(&m_connect, &QTimer::timeout, this, [this] { expire(); });
    }

    virtual void expire() = 0;

    // Named before it is awaited: `const OneShot::Wait woken = nextWake(); co_await woken;`. A wake
    // that came before is spent; the step checks what happened before it waits again.
    OneShot::Wait nextWake()
    {
        m_wake = OneShot();
        return m_wake.wait();
    }
    void wake() const { m_wake.fire(); }

    // Starts the wait of one phase; rearm() starts it again whenever the phase makes progress.
    void limitPhase(Duration limit, bool ended)
    {
        m_limit = limit;
        if (!ended)
            m_deadline.start(limit);
    }
    void rearm(bool ended)
    {
        if (!ended && m_limit.count() > 0 && m_deadline.isActive())
            m_deadline.start(m_limit);
    }
    void stopTimers()
    {
        m_deadline.stop();
        m_connect.stop();
    }

    QTimer m_deadline;
    QTimer m_connect;

private:
    Duration m_limit { 0 };
    OneShot m_wake;
};

// One request whose every wait is bounded. Without a shared client it goes out on a connection of
// its own, HTTP/1.1 with "Connection: close": nothing kept alive, and the connection is cut when the
// exchange goes, whatever state it is in.
class Exchange : public BoundedExchange {
public:
    Exchange(QNetworkRequest request, const QByteArray& verb, const QByteArray& body, QNetworkAccessManager* shared,
        Duration connectLimit)
        : m_own(shared ? nullptr : Clients::take())
    {
        QNetworkAccessManager* http = shared ? shared : m_own;
        if (m_own) {
            request.setRawHeader("Connection", "close");
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        }
        m_reply = verb == "POST" ? http->post(request, body) : http->get(request);
        // On a connection of its own each wait measures one phase: opening, sending, the answer.
        if (m_own) {
            connect(m_reply, &QNetworkReply::encrypted, this, [this] {
                m_connect.stop();
                rearm(m_finished);
            });
            connect(m_reply, &QNetworkReply::uploadProgress, this, [this] { rearm(m_finished); });
            connect(m_reply, &QNetworkReply::requestSent, this, [this] { rearm(m_finished); });
        }
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
            m_headed = true;
            wake();
        });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            if (m_reading)
                rearm(m_finished);
            wake();
        });
        connect(m_reply, &QNetworkReply::finished, this, [this] {
            m_finished = true;
            stopTimers();
            wake();
        });
        if (connectLimit.count() > 0)
            m_connect.start(connectLimit);
    }

    ~Exchange() override
    {
        if (m_reply) {
            disconnect(m_reply, nullptr, this, nullptr);
            if (m_reply->isRunning())
                m_reply->abort();
            m_reply->deleteLater();
        }
        if (m_own)
            Clients::give(m_own);
    }

    // Waits for the status line and headers; false when they did not come (see failure()).
    QCoro::Task<bool> head(Duration limit)
    {
        limitPhase(limit, m_finished);
        while (!m_finished && !m_headed) {
            const OneShot::Wait woken = nextWake();
            co_await woken;
        }
        if (m_expired || m_cancelled) {
            m_failure = timeoutFailure();
            co_return false;
        }
        if (status() <= 0) {
            m_failure = std::make_exception_ptr(transportFailure(m_reply));
            co_return false;
        }
        co_return true;
    }

    // Reads the whole body, failing (none) when no chunk comes for `silence`, the connection
    // breaks before the end, or the body is (or says it will be) larger than `limit` bytes: then
    // the rest is never read and tooLarge() tells.
    QCoro::Task<std::optional<QByteArray>> body(Duration silence, qint64 limit)
    {
        m_reading = true;
        limitPhase(silence, m_finished);
        QByteArray data;
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        bool tooLarge = announced.isValid() && announced.toLongLong() > limit;
        // What has come, but never more than one byte past the limit.
        const auto take = [&] {
            const qint64 room = limit + 1 - data.size();
            if (room > 0)
                data += m_reply->read(std::min(m_reply->bytesAvailable(), room));
        };
        for (;;) {
            take();
            tooLarge = tooLarge || data.size() > limit;
            if (m_finished || tooLarge)
                break;
            const OneShot::Wait woken = nextWake();
            co_await woken;
        }
        if (tooLarge) {
            m_tooLarge = true;
            expire();
            co_return std::nullopt;
        }
        take();
        m_deadline.stop();
        if (data.size() > limit) {
            m_tooLarge = true;
            co_return std::nullopt;
        }
        const auto error = m_reply->error();
        // Qt numbers transport failures below 200; above are HTTP statuses whose body is still good.
        if (m_expired || m_cancelled || (error != QNetworkReply::NoError && int(error) < 200))
            co_return std::nullopt;
        co_return data;
    }

    int status() const
    {
        const QVariant value = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return value.isValid() ? value.toInt() : 0;
    }
    QByteArray header(const QByteArray& name) const { return m_reply->rawHeader(name); }
    std::exception_ptr failure() const { return m_failure; }
    bool cancelled() const { return m_cancelled; }
    bool tooLarge() const { return m_tooLarge; }

    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        expire();
    }

    // Hands the reply over to the caller, who reads the rest of the body; the timers stop.
    QNetworkReply* release()
    {
        stopTimers();
        disconnect(m_reply, nullptr, this, nullptr);
        return std::exchange(m_reply, nullptr);
    }

private:
    void expire() override
    {
        if (m_finished)
            return;
        m_expired = true;
        stopTimers();
        m_reply->abort(); // finishes the reply, which wakes the waiting step
        wake();
    }

    QNetworkAccessManager* m_own;
    QNetworkReply* m_reply = nullptr;
    std::exception_ptr m_failure;
    bool m_headed = false;
    bool m_finished = false;
    bool m_reading = false;
    bool m_expired = false;
    bool m_cancelled = false;
    bool m_tooLarge = false;
};

// What an upload sends: bytes in memory, or the stored copy read piece by piece as it goes out,
// into one small buffer that every step reuses. Reading 20 MiB into fresh memory at once cost more
// than sending them. A stored copy is written once under a fresh name and never changed, and the
// open file keeps its bytes even when the copy is removed meanwhile, so the pieces hold what one
// read at the start would have.
class UploadBytes {
public:
    explicit UploadBytes(QByteArray bytes)
        : m_bytes(std::move(bytes))
        , m_size(m_bytes.size())
    {
    }
    UploadBytes(std::shared_ptr<QFile> file, qint64 size)
        : m_file(std::move(file))
        , m_size(size)
    {
    }

    qint64 size() const { return m_size; }

    // `count` bytes from `offset`, good until the next call; empty when the file could not give
    // them (error() says why).
    QByteArrayView view(qint64 offset, qint64 count)
    {
        if (offset < 0 || count < 0 || offset + count > m_size) {
            m_error = QString::fromLocal8Bit(std::strerror(EINVAL));
            return {};
        }
        if (!m_file)
            return QByteArrayView(m_bytes).sliced(offset, count);
        if (m_scratch.size() < count)
            m_scratch.resize(count);
        const qint64 got = m_file->seek(offset) ? m_file->read(m_scratch.data(), count) : -1;
        if (got != count) {
            // A shorter read: the file lost bytes since it was opened.
            m_error = m_file->error() != QFileDevice::NoError ? m_file->errorString()
                                                              : QString::fromLocal8Bit(std::strerror(EIO));
            return {};
        }
        return QByteArrayView(m_scratch.constData(), count);
    }

    QString error() const { return m_error; }

private:
    QByteArray m_bytes;
    std::shared_ptr<QFile> m_file;
    qint64 m_size = 0;
    QByteArray m_scratch;
    QString m_error;
};

using SharedBytes = std::shared_ptr<UploadBytes>;

// One upload piece over a TLS connection of its own, spoken as plain HTTP/1.1 on this thread. The
// network access manager hands a request body to its worker thread in 16 KiB steps, one thread hop
// each way per step: on a busy machine that made a 768 KiB piece take 50 to 150 ms on loopback. Here
// the piece goes to the socket straight from its source. Every wait is bounded as in Exchange, and
// the connection is cut when the piece ends, whatever state it is in.
class PieceExchange : public BoundedExchange {
public:
    PieceExchange(const QNetworkRequest& request, SharedBytes source, qint64 offset, qint64 count,
        Duration connectLimit, qint64 answerLimit)
        : m_socket(new QSslSocket(this))
        , m_answerLimit(answerLimit)
        , m_source(std::move(source))
        , m_offset(offset)
        , m_count(count)
    {
        const QUrl url = request.url();
        QByteArray head = "POST " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment)
            + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toUtf8();
        if (url.port(443) != 443)
            head += ':' + QByteArray::number(url.port());
        head += "\r\n";
        for (const QByteArray& name : request.rawHeaderList())
            head += name + ": " + request.rawHeader(name) + "\r\n";
        head += "Content-Length: " + QByteArray::number(count) + "\r\nConnection: close\r\n\r\n";
        m_head = head;

        connect(m_socket, &QSslSocket::encrypted, this, [this] {
            m_connect.stop();
            rearm(m_finished);
            m_socket->write(std::exchange(m_head, {}));
            m_sending = true;
            feed();
        });
        // Each wait measures one phase: opening, sending, the answer.
        connect(m_socket, &QSslSocket::encryptedBytesWritten, this, [this] {
            rearm(m_finished);
            feed();
        });
        connect(m_socket, &QSslSocket::readyRead, this, [this] {
            if (m_headed)
                rearm(m_finished);
            take();
        });
        connect(m_socket, &QSslSocket::disconnected, this, [this] {
            take();
            // An answer without a length ends with its connection.
            if (m_headed && m_length < 0 && !m_chunked)
                m_complete = true;
            finish();
        });
        connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (m_finished || error == QAbstractSocket::RemoteHostClosedError)
                return; // a close is told by disconnected
            m_error = error;
            m_errorText = m_socket->errorString();
            finish();
        });
        QSslConfiguration tls = request.sslConfiguration();
        tls.setProtocol(QSsl::SecureProtocols);
        tls.setAllowedNextProtocols({ QSslConfiguration::NextProtocolHttp1_1 });
        m_socket->setSslConfiguration(tls);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (connectLimit.count() > 0)
            m_connect.start(connectLimit);
        m_socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    }

    ~PieceExchange() override
    {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }

    // Waits for the status line and headers; false when they did not come (see failure()).
    QCoro::Task<bool> head(Duration limit)
    {
        limitPhase(limit, m_finished);
        while (!m_finished && !m_headed) {
            const OneShot::Wait woken = nextWake();
            co_await woken;
        }
        // A head that came counts, even when the answer behind it was then cut off as too large.
        if (m_headed)
            co_return true;
        if (!m_readError.isEmpty()) {
            m_failure = std::make_exception_ptr(ApiError(m_readError, 0));
            co_return false;
        }
        if (m_expired) {
            m_failure = timeoutFailure();
            co_return false;
        }
        {
            const auto error = transportError();
            m_failure = std::make_exception_ptr(
                apifailure::of(error, m_errorText.isEmpty() ? QStringLiteral("Connection closed") : m_errorText));
        }
        co_return false;
    }

    // Reads the whole answer, failing (none) when no chunk comes for `silence`, the connection breaks
    // before the end, or the answer is larger than the limit given at the start: then tooLarge() tells.
    QCoro::Task<std::optional<QByteArray>> body(Duration silence, qint64 /*limit: given at the start*/)
    {
        limitPhase(silence, m_finished);
        while (!m_finished && !m_complete) {
            const OneShot::Wait woken = nextWake();
            co_await woken;
        }
        m_deadline.stop();
        if (m_tooLarge || !m_complete)
            co_return std::nullopt;
        co_return m_body;
    }

    int status() const { return m_status; }
    std::exception_ptr failure() const { return m_failure; }
    // Big pieces go one at a time and are never cut short from outside.
    bool cancelled() const { return false; }
    bool tooLarge() const { return m_tooLarge; }

private:
    // The piece goes to the socket straight from the file's bytes, a little ahead of what the link
    // takes: a whole piece queued at once would be copied and encrypted into ever larger buffers.
    void feed()
    {
        constexpr qint64 kStep = 64 * 1024;
        constexpr qint64 kAhead = 64 * 1024;
        // The handshake writes too; the body follows only the head.
        while (m_sending && !m_finished && m_sent < m_count
            && m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kAhead) {
            const qint64 n = std::min(kStep, m_count - m_sent);
            const QByteArrayView part = m_source->view(m_offset + m_sent, n);
            if (part.size() != n) {
                m_readError = m_source->error();
                finish();
                QMetaObject::invokeMethod(m_socket, &QSslSocket::abort, Qt::QueuedConnection);
                return;
            }
            if (m_socket->write(part.data(), n) != n)
                return; // the socket failed; its error ends the piece
            m_sent += n;
        }
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        stopTimers();
        wake();
    }

    void expire() override
    {
        if (m_finished)
            return;
        m_expired = true;
        finish();
        // Queued: this may run inside one of the socket's own signals.
        QMetaObject::invokeMethod(m_socket, &QSslSocket::abort, Qt::QueuedConnection);
    }

    QNetworkReply::NetworkError transportError() const
    {
        switch (m_error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QNetworkReply::ConnectionRefusedError;
        case QAbstractSocket::HostNotFoundError:
            return QNetworkReply::HostNotFoundError;
        case QAbstractSocket::SocketTimeoutError:
            return QNetworkReply::TimeoutError;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return QNetworkReply::SslHandshakeFailedError;
        case QAbstractSocket::ProxyConnectionRefusedError:
            return QNetworkReply::ProxyConnectionRefusedError;
        case QAbstractSocket::ProxyConnectionClosedError:
            return QNetworkReply::ProxyConnectionClosedError;
        case QAbstractSocket::ProxyNotFoundError:
            return QNetworkReply::ProxyNotFoundError;
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return QNetworkReply::ProxyTimeoutError;
        case QAbstractSocket::ProxyAuthenticationRequiredError:
            return QNetworkReply::ProxyAuthenticationRequiredError;
        case QAbstractSocket::UnknownSocketError:
            return QNetworkReply::RemoteHostClosedError; // closed without an error of its own
        default:
            return QNetworkReply::UnknownNetworkError;
        }
    }

    void tooLargeAnswer()
    {
        m_tooLarge = true;
        m_body.clear();
        expire();
    }

    // Reads what came: the status line and headers, then the body as its framing says.
    void take()
    {
        if (m_finished)
            return;
        m_in += m_socket->readAll();
        if (!m_headed && !takeHead())
            return;
        if (m_chunked)
            takeChunks();
        else
            takePlain();
        if (m_complete)
            finish();
    }

    bool takeHead()
    {
        for (;;) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_in.size() > 64 * 1024)
                    malformed();
                return false;
            }
            const QList<QByteArray> lines = m_in.left(end).split('\n');
            m_in.remove(0, end + 4);
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            bool ok = false;
            const int status = first.value(1).toInt(&ok);
            if (first.size() < 2 || !first[0].startsWith("HTTP/1.") || !ok) {
                malformed();
                return false;
            }
            if (status >= 100 && status < 200)
                continue; // an interim answer: the real one follows
            m_status = status;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length") {
                    m_length = value.toLongLong(&ok);
                    if (!ok || m_length < 0) {
                        malformed();
                        return false;
                    }
                } else if (name == "transfer-encoding") {
                    m_chunked = value.toLower().contains("chunked");
                }
            }
            if (m_chunked)
                m_length = -1;
            m_headed = true;
            wake();
            if (m_length > m_answerLimit) {
                tooLargeAnswer();
                return false;
            }
            return true;
        }
    }

    void takePlain()
    {
        if (m_body.size() + m_in.size() > m_answerLimit) {
            tooLargeAnswer();
            return;
        }
        m_body += std::exchange(m_in, {});
        if (m_length >= 0 && m_body.size() >= m_length) {
            m_body.truncate(m_length);
            m_complete = true;
        }
    }

    void takeChunks()
    {
        for (;;) {
            if (m_chunkLeft > 0) {
                const qsizetype n = std::min<qsizetype>(m_chunkLeft, m_in.size());
                if (m_body.size() + n > m_answerLimit) {
                    tooLargeAnswer();
                    return;
                }
                m_body += m_in.left(n);
                m_in.remove(0, n);
                m_chunkLeft -= n;
                if (m_chunkLeft > 0)
                    return;
                m_chunkLeft = -2; // the line end after the data
            }
            const qsizetype eol = m_in.indexOf("\r\n");
            if (eol < 0)
                return;
            const QByteArray line = m_in.left(eol);
            m_in.remove(0, eol + 2);
            if (m_chunkLeft == -2) {
                m_chunkLeft = 0;
                continue;
            }
            if (m_lastChunk) {
                if (line.isEmpty()) {
                    m_complete = true;
                    return;
                }
                continue; // a trailer
            }
            bool ok = false;
            const qint64 size = line.split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                malformed();
                return;
            }
            if (size == 0)
                m_lastChunk = true;
            else
                m_chunkLeft = size;
        }
    }

    void malformed()
    {
        m_error = QAbstractSocket::UnknownSocketError;
        m_errorText = QStringLiteral("The server's answer could not be read");
        m_in.clear();
        finish();
        QMetaObject::invokeMethod(m_socket, &QSslSocket::abort, Qt::QueuedConnection);
    }

    QSslSocket* m_socket;
    qint64 m_answerLimit;
    SharedBytes m_source;
    qint64 m_offset;
    qint64 m_count;
    qint64 m_sent = 0;
    bool m_sending = false;
    QByteArray m_head;
    QByteArray m_in;
    QByteArray m_body;
    std::exception_ptr m_failure;
    QAbstractSocket::SocketError m_error = QAbstractSocket::UnknownSocketError;
    QString m_errorText;
    QString m_readError; // the piece's bytes could not be read
    int m_status = 0;
    qint64 m_length = -1;
    qint64 m_chunkLeft = 0;
    bool m_chunked = false;
    bool m_lastChunk = false;
    bool m_headed = false;
    bool m_complete = false;
    bool m_finished = false;
    bool m_expired = false;
    bool m_tooLarge = false;
};

// What the second phase's workers share. Each step that takes a piece runs without interruption,
// so no two workers take the same one.
struct SecondPhase {
    qint64 next = 0;
    qint64 length = 0;
    int failures = 0;
    bool done = false;
    std::exception_ptr failure;
    std::vector<Exchange*> live; // pieces in flight, cut short when the phase ends

    bool stopped() const { return done || failure; }
    void stopAll()
    {
        const auto inFlight = live;
        for (Exchange* exchange : inFlight)
            exchange->cancel();
    }
};

struct OpenedFile {
    std::shared_ptr<QFile> file;
    qint64 size = 0;
    QString error; // empty when opened
};

// On a worker thread: opens the stored copy and takes its size, and hands the file over to the
// thread that reads it.
OpenedFile openAttachment(const QString& path, QThread* reader)
{
    if (path.isEmpty())
        return { nullptr, 0, QString::fromLocal8Bit(std::strerror(ENOENT)) };
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return { nullptr, 0, file->errorString() };
    const qint64 size = file->size();
    file->moveToThread(reader);
    return { file, size, {} };
}

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool isApiError(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The answer to a piece, whichever way it went out.
template <typename PieceOut>
QCoro::Task<std::optional<QJsonObject>> answerOf(PieceOut& exchange, Api::Duration timeout, QString token)
{
    Api& api = Api::instance();
    if (!co_await exchange.head(timeout)) {
        const std::exception_ptr failure = exchange.failure();
        // The piece's bytes could not be read: no retry can mend that.
        if (isApiError(failure))
            std::rethrow_exception(failure);
        if (!exchange.cancelled() && Api::isUnreachable(failure)) {
            api._confirmOffline(failure, std::nullopt);
            std::rethrow_exception(failure);
        }
        co_return std::nullopt;
    }
    api._markOnline();
    const int status = exchange.status();
    const std::optional<QByteArray> body = co_await exchange.body(timeout, Api::kReplyLimit);
    // The server answered with more than any answer to a piece may hold: unusable, not a stall.
    if (exchange.tooLarge())
        throw ApiError(t()->serverError(502), 502);
    if (!body)
        co_return std::nullopt;

    const QJsonDocument doc = QJsonDocument::fromJson(*body);
    const QJsonObject answer = doc.isObject() ? doc.object() : QJsonObject {};
    const QString error = str(answer.value(QLatin1String("error")));
    if (status == 401 && error == QLatin1String("session_required"))
        SovelSession::instance().reject(token);
    if (status != 200)
        throw ApiError(error.isEmpty() ? t()->serverError(status) : error, status, error);
    co_return answer;
}

QCoro::Task<std::optional<QJsonObject>> sendPiece(Attachment attachment, SharedBytes bytes, qint64 offset, qint64 count,
    Api::Duration timeout, std::shared_ptr<SecondPhase> phase)
{
    Api& api = Api::instance();
    const QString token = api._requestToken();
    QUrl url = serviceUrl(QStringLiteral("/api/upload"));
    if (!url.isValid())
        throw apifailure::failure(NetworkFailure::Kind::Client, QStringLiteral("The service address is not https"));
    QString query = QStringLiteral("id=%1&offset=%2&total=%3&name=%4")
                        .arg(encoded(attachment.uploadId()))
                        .arg(offset)
                        .arg(bytes->size())
                        .arg(encoded(attachment.id));
    if (attachment.name == QLatin1String("wake-photo.jpg"))
        query += QStringLiteral("&purpose=wake");
    url.setQuery(query);

    QNetworkRequest request = serviceRequest(url);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8());
    request.setRawHeader("Content-Type", "application/octet-stream");
    // A big piece goes on a socket of this thread; a small one through the access manager, whose
    // kept clients spare each piece the TLS set-up that would cost more than the 12 KiB themselves.
    if (count > kSmallPiece) {
        PieceExchange exchange(
            request, std::move(bytes), offset, count, api.transferTiming().connect, Api::kReplyLimit);
        co_return co_await answerOf(exchange, timeout, token);
    }
    const QByteArrayView piece = bytes->view(offset, count);
    if (piece.size() != count)
        throw ApiError(bytes->error(), 0);
    Exchange exchange(request, "POST", piece.toByteArray(), nullptr, api.transferTiming().connect);
    if (phase)
        phase->live.push_back(&exchange);
    auto unlist = qScopeGuard([&phase, &exchange] {
        if (phase)
            std::erase(phase->live, &exchange);
    });
    co_return co_await answerOf(exchange, timeout, token);
}

QCoro::Task<void> smallPieces(Attachment attachment, SharedBytes bytes, std::shared_ptr<SecondPhase> phase)
{
    const Api::Duration timeout = Api::instance().transferTiming().smallPiece;
    while (!phase->stopped() && phase->next < phase->length && phase->failures < kFailureCutOff) {
        const qint64 start = phase->next;
        const qint64 count = std::min(kSmallPiece, phase->length - start);
        phase->next = start + count;
        std::optional<QJsonObject> answer;
        for (;;) {
            try {
                answer = co_await sendPiece(attachment, bytes, start, count, timeout, phase);
            } catch (...) {
                if (!phase->failure)
                    phase->failure = std::current_exception();
                phase->stopAll();
                co_return;
            }
            if (answer || phase->stopped())
                break;
            ++phase->failures;
            if (phase->failures >= kFailureCutOff)
                break;
        }
        if (!answer)
            co_return;
        phase->failures = 0;
        if (answer->contains(QLatin1String("id"))) {
            phase->done = true;
            // The server holds the whole file: pieces still in flight are of no use.
            phase->stopAll();
        }
    }
}

// The first phase, then the second when the first stopped early; true when the server answered "id".
QCoro::Task<bool> sendPieces(Attachment attachment, SharedBytes bytes)
{
    const Api::Duration bigTimeout = Api::instance().transferTiming().bigPiece;
    const std::shared_ptr<SecondPhase> noPhase;
    const qint64 length = bytes->size();
    qint64 offset = 0;
    bool stoppedEarly = false;
    while (offset < length) {
        const qint64 count = std::min(kBigPiece, length - offset);
        const std::optional<QJsonObject> answer
            = co_await sendPiece(attachment, bytes, offset, count, bigTimeout, noPhase);
        if (!answer) {
            stoppedEarly = true;
            break;
        }
        offset += count;
        if (answer->contains(QLatin1String("id")))
            co_return true;
    }
    if (!stoppedEarly)
        co_return false;

    // The link failed once: the rest goes in small pieces, several at a time, from the failed one on.
    auto phase = std::make_shared<SecondPhase>();
    phase->next = offset;
    phase->length = length;
    std::vector<QCoro::Task<void>> workers;
    workers.reserve(kWorkers);
    for (int i = 0; i < kWorkers; ++i)
        workers.push_back(smallPieces(attachment, bytes, phase));
    for (QCoro::Task<void>& worker : workers)
        co_await worker;
    if (phase->failure)
        std::rethrow_exception(phase->failure);
    co_return phase->done;
}

} // namespace

QCoro::Task<void> Api::upload(Attachment& attachment)
{
    if (attachment.uploaded)
        co_return;
    const Attachment record = attachment;
    const std::optional<QString> path = co_await record.file();
    QFuture<OpenedFile> opening = QtConcurrent::run(openAttachment, path.value_or(QString()), QThread::currentThread());
    const OpenedFile opened = co_await opening;
    if (!opened.error.isEmpty())
        throw ApiError(opened.error, 0);
    if (opened.size > kLargestFile)
        throw ApiError(t()->chatAttachTooBig(20), 0);
    if (opened.size == 0)
        throw ApiError(t()->chatAttachUnsupported(), 0);
    // Both passes read the same open file.
    const auto bytes = std::make_shared<UploadBytes>(opened.file, opened.size);
    for (int pass = 0; pass < kPasses; ++pass) {
        if (co_await sendPieces(record, bytes)) {
            attachment.uploaded = true;
            _markOnline();
            co_return;
        }
        qCDebug(lcTransfer) << "upload pass" << pass + 1 << "stalled";
    }
    throw ApiError(t()->chatAttachStalled(), 0);
}

QCoro::Task<bool> Api::_sendPieces(Attachment attachment, QByteArray bytes)
{
    const auto source = std::make_shared<UploadBytes>(std::move(bytes));
    co_return co_await sendPieces(std::move(attachment), source);
}

QCoro::Task<std::optional<QJsonObject>> Api::_piece(
    Attachment attachment, QByteArray bytes, qint64 offset, qint64 count, Duration timeout)
{
    const auto source = std::make_shared<UploadBytes>(std::move(bytes));
    const std::shared_ptr<SecondPhase> noPhase;
    co_return co_await sendPiece(std::move(attachment), source, offset, count, timeout, noPhase);
}

QCoro::Task<std::optional<QByteArray>> Api::range(QString path, qint64 first, qint64 last)
{
    const auto token = SovelSession::instance().token();
    const QUrl url = serviceUrl(path);
    if (!token || !url.isValid())
        co_return std::nullopt;
    QNetworkRequest request = serviceRequest(url);
    for (const auto& [name, value] : _headers(*token))
        request.setRawHeader(name, value);
    request.setRawHeader(
        "Range", QByteArrayLiteral("bytes=") + QByteArray::number(first) + '-' + QByteArray::number(last));
    Exchange exchange(request, "GET", {}, nullptr, m_transferTiming.connect);
    if (!co_await exchange.head(m_transferTiming.range))
        co_return std::nullopt;
    const bool ours = exchange.status() == 206
        && exchange.header("Content-Range").startsWith(QByteArrayLiteral("bytes ") + QByteArray::number(first) + '-');
    // Any other answer is read to its end all the same, and dropped.
    const std::optional<QByteArray> body = co_await exchange.body(m_transferTiming.range, last - first + 1);
    if (!ours || !body || body->size() != last - first + 1)
        co_return std::nullopt;
    co_return body;
}

QCoro::Task<Api::Stream> Api::download(QString path, qint64 first)
{
    const auto token = SovelSession::instance().token();
    if (!token)
        throw ApiError(kSignInRequired, 401);
    const QUrl url = serviceUrl(path);
    if (!url.isValid())
        throw apifailure::failure(NetworkFailure::Kind::Client, QStringLiteral("The service address is not https"));
    QNetworkRequest request = serviceRequest(url);
    for (const auto& [name, value] : _headers(*token))
        request.setRawHeader(name, value);
    if (first > 0)
        request.setRawHeader("Range", QByteArrayLiteral("bytes=") + QByteArray::number(first) + '-');
    Exchange exchange(request, "GET", {}, m_http, Duration { 0 });
    if (!co_await exchange.head(m_transferTiming.downloadHead))
        std::rethrow_exception(exchange.failure());
    Stream stream;
    stream.status = exchange.status();
    QNetworkReply* reply = exchange.release();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        stream.headers.append({ name, value });
    stream.body = std::shared_ptr<QNetworkReply>(reply, [](QNetworkReply* r) {
        if (r->isRunning())
            r->abort();
        r->deleteLater();
    });
    co_return stream;
}

QByteArray Api::Stream::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}
