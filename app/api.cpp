/*
 * Exchanges JSON with the service and keeps track of whether it can be reached. send turns
 * transport trouble into NetworkFailure and hands back a reply of whatever HTTP status; _decode
 * then turns everything but a 200 with a JSON object into ApiError. That split steers the rest: an
 * ApiError means the service answered, so the monitor is told it is online, while a NetworkFailure
 * is passed to it as a sign of being offline. Reads may then fall back to a disk copy, whereas
 * writes fail to their caller.
 */
#include "api.h"

#include "base/async.h"
#include "base/exchange.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/lifecycle.h"
#include "base/service_origin.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "outbox.h"
#include "sovel_session.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslError>

#include <cmath>

#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcApi, "dorvo.api")

namespace {

const QString kSignInRequired = apifailure::signInRequired();

// Bodies above this are parsed on a worker thread: megabytes of JSON take the interface for
// hundreds of milliseconds.
constexpr qsizetype kParseInPlace = 256 * 1024;

// No value means broken JSON; a valid array still comes back and is refused later by
// _decodeParsed. It touches no shared state, so get() can run it on a worker thread.
std::optional<QJsonDocument> parseJson(const QByteArray& body)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

} // namespace

namespace apifailure {

QString signInRequired()
{
    return QStringLiteral("Требуется вход");
}

// Groups Qt's codes into the kinds that failure() has texts for. A code not listed, such as a
// cancelled operation, reads as Client.
NetworkFailure::Kind classify(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkFailure::Kind::Tls;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return NetworkFailure::Kind::Socket;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return NetworkFailure::Kind::Protocol;
    default:
        return NetworkFailure::Kind::Client;
    }
}

// The three codes listed settle the question by themselves; any other is judged by its kind
// together with the error text.
bool unreachable(QNetworkReply::NetworkError error, const QString& text)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
        return true;
    default:
        // Qt folds the socket's other causes into a few codes; only the text tells them apart.
        return NetworkFailure::readsUnreachable(classify(error), text);
    }
}

// The cause goes only to the log, cut to 300 characters, while the user gets a localised text
// chosen by kind. The unreachable flag changes that text only for Socket and Client but is kept in
// the result for every kind, so a TLS failure can count as unreachable and still be shown as
// insecure.
NetworkFailure failure(NetworkFailure::Kind kind, const QString& cause, bool unreachable)
{
    qCInfo(lcApi).noquote() << "no answer:" << cause.left(300);
    const auto texts = t();
    QString shown;
    switch (kind) {
    case NetworkFailure::Kind::Timeout:
        shown = texts->serverTimedOut();
        break;
    case NetworkFailure::Kind::Tls:
        shown = texts->serverInsecure();
        break;
    case NetworkFailure::Kind::Protocol:
        shown = texts->serverUnreadable();
        break;
    case NetworkFailure::Kind::Socket:
        shown = unreachable ? texts->serverUnreachable() : texts->serverConnectionLost();
        break;
    case NetworkFailure::Kind::Client:
        shown = unreachable ? texts->serverUnreachable() : texts->serverRequestFailed();
        break;
    }
    return NetworkFailure(kind, shown, unreachable);
}

// Puts a fixed English phrase before two of the causes: "no such host" becomes "Failed host
// lookup: no such host". A refused connection whose text already has its phrase is left alone, so
// the phrase is not doubled.
QString failureText(QNetworkReply::NetworkError error, const QString& text)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Failed host lookup: ") + text;
    case QNetworkReply::ConnectionRefusedError:
        return text.contains(QLatin1String("Connection refused")) ? text
                                                                  : QStringLiteral("Connection refused: ") + text;
    default:
        return text;
    }
}

} // namespace apifailure

Api& Api::instance()
{
    // Created on first use and not deleted. The application object must exist by then, because the
    // constructor hands it the network manager.
    static Api* api = new Api();
    return *api;
}

Api::Api()
    // The application object owns the client: this object outlives it, and the client's connection
    // thread, left running while the process exited, crashed it now and then.
    : m_http(makeServiceNetworkManager(QCoreApplication::instance()))
{
    ApiOfflineMonitor::Hooks hooks;
    // Carries no token and ignores the reply: send() throws when no usable answer came, so a
    // normal return, whatever the HTTP status, shows that the service is there.
    hooks.probe = [this]() -> QCoro::Task<void> {
        co_await send("GET", QStringLiteral("/_native/auth-methods"), std::nullopt, {}, m_timing.probe);
    };
    hooks.retry = [this] { retry(); };
    hooks.worthReprobing = [] {
        // A window closed to the tray leaves the app merely inactive, so the windows themselves are asked too.
        const AppLifecycle::State state = AppLifecycle::instance().state();
        const QWindowList windows = QGuiApplication::topLevelWindows();
        const bool shown = (state == AppLifecycle::State::resumed || state == AppLifecycle::State::inactive)
            && std::any_of(windows.begin(), windows.end(),
                [](const QWindow* w) { return w->isVisible() && w->visibility() != QWindow::Minimized; });
        // With no window on screen, reprobing is still worthwhile while the outbox holds
        // something.
        return shown || Outbox::instance().size() > 0;
    };
    // Passed as functions rather than values, so a later change to m_timing, such as the one in
    // resetForTesting(), reaches the monitor without rebuilding it.
    hooks.reprobeFirst = [this] { return m_timing.reprobeFirst; };
    hooks.reprobeLongest = [this] { return m_timing.reprobeLongest; };
    m_monitor = new ApiOfflineMonitor(std::move(hooks), this);
    connect(m_monitor, &ApiOfflineMonitor::offlineChanged, this, &Api::offlineChanged);
    connect(m_monitor, &ApiOfflineMonitor::probingChanged, this, &Api::probingChanged);
}

void Api::resetForTesting()
{
    m_monitor->reset();
    // The counters return to 0 without emitting their signals, so a listener keeps its last number
    // until the next bump.
    m_retries = m_dataChanged = m_sectionsChanged = 0;
    m_timing = Timing {};
    appclock::set({});
}

QList<std::pair<QByteArray, QByteArray>> Api::_headers(const QString& token) const
{
    return {
        { QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8() },
        { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") },
    };
}

QString Api::_requestToken() const
{
    const auto token = SovelSession::instance().token();
    // Thrown before a request is made, with the same text and code that _decodeParsed uses for a
    // session that changed meanwhile, so callers can treat both alike.
    if (!token)
        throw ApiError(kSignInRequired, 401);
    return *token;
}

// Performs one exchange, without parsing and without telling the monitor. It returns for statuses
// such as 404 and 500 too; it throws NetworkFailure when no usable answer came and ApiError 502
// when the reply passed kReplyLimit. A client given by the caller replaces m_http and must live
// until the exchange ends. The body is ignored for GET.
QCoro::Task<Api::RawReply> Api::send(QByteArray verb, QString path, std::optional<QString> token, QByteArray body,
    Duration timeout, QNetworkAccessManager* client)
{
    const QUrl url = serviceUrl(path);
    // Checked before the headers are built, so the token is not sent to an address that serviceUrl
    // refused.
    if (!url.isValid())
        throw apifailure::failure(NetworkFailure::Kind::Client, QStringLiteral("The service address is not https"));
    QNetworkRequest request = serviceRequest(url);
    // Without a token neither Authorization nor the JSON content type is set, since _headers
    // supplies them together.
    if (token)
        for (const auto& [name, value] : _headers(*token))
            request.setRawHeader(name, value);
    QNetworkAccessManager* http = client ? client : m_http;
    QNetworkReply* reply = verb == "GET" ? http->get(request) : http->sendCustomRequest(request, verb, body);
    // The strip only says "no connection"; the log tells why a certificate was refused.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [](const QList<QSslError>& errors) {
        // Logging does not accept the certificate: Qt still fails the handshake unless
        // ignoreSslErrors is called.
        for (const QSslError& error : errors)
            qCWarning(lcApi) << "TLS:" << error.errorString();
    });
    // A hostile or broken server could send without end: nothing past the limit is read.
    const ExchangeOutcome outcome = co_await runExchange(reply, timeout, kReplyLimit);
    // The service answered, but with more than anyone may read: unusable.
    if (outcome.tooLarge)
        throw ApiError(t()->serverError(502), 502);
    // The checks run from the specific causes to the general one, so a timeout is reported as such
    // and not as whatever error the aborted transfer left behind.
    if (outcome.timedOut)
        throw apifailure::failure(NetworkFailure::Kind::Timeout, QStringLiteral("The request timed out"));
    if (outcome.gone)
        throw apifailure::failure(NetworkFailure::Kind::Client, QStringLiteral("The request went away"));
    // A transfer that ended without a positive HTTP status is no answer either, even if the
    // transport reported no error.
    if (outcome.transportFailed() || !outcome.status || *outcome.status <= 0)
        throw apifailure::of(outcome.error, outcome.errorText);
    co_return RawReply { *outcome.status, outcome.body };
}

QJsonObject Api::_decode(int status, const QByteArray& body, const QString& token)
{
    // Parses on the calling thread whatever the size; get() hands larger bodies to a worker and
    // enters _decodeParsed directly.
    return _decodeParsed(status, parseJson(body), token);
}

QJsonObject Api::_decodeParsed(int status, const std::optional<QJsonDocument>& parsed, const QString& token)
{
    auto& session = SovelSession::instance();
    // The user may have signed out or signed in anew while the reply was on its way. It belongs to
    // the old session, so it is dropped before its data is returned or the session is renewed or
    // rejected on its account.
    if (session.token() != token)
        throw ApiError(kSignInRequired, 401);
    const bool json = parsed.has_value();
    const QJsonDocument doc = parsed.value_or(QJsonDocument());
    // Only 200 counts as success, and its body must be an object; an array or broken JSON is
    // raised as a 502, as if the service had failed.
    if (status == 200) {
        if (!json || !doc.isObject())
            throw ApiError(t()->serverError(502), 502);
        // Reached only after a usable reply, so an error does not renew the session.
        session.renewDuringActivity(token);
        return doc.object();
    }
    QString error;
    if (json && doc.isObject() && doc.object().value(QStringLiteral("error")).isString())
        error = doc.object().value(QStringLiteral("error")).toString();
    // Both the status and the error code are needed to give up the session; a 401 with another
    // code leaves it in place.
    if (status == 401 && error == QLatin1String("session_required"))
        session.reject(token);
    // The user's text depends on the status alone. The service's own code travels beside it, and
    // get() compares it to recognise a chat that is gone.
    const QString message = (status == 401 || status == 403) ? t()->serverRefused(status) : t()->serverError(status);
    throw ApiError(message, status, error);
}

// Asks the service first and turns to the disk only when that fails. With cached set, a good reply
// is also written to disk, and most failures yield the stored copy if there is one, else the
// original error. A missing token throws at once, without a look at the disk.
QCoro::Task<QJsonObject> Api::get(QString path, GetOptions options)
{
    const auto token = SovelSession::instance().token();
    if (!token)
        throw ApiError(kSignInRequired, 401);
    // A timeout given by the caller wins; otherwise the limit depends on whether the service
    // already counts as offline.
    const Duration timeout = options.timeout.value_or(offline() ? m_timing.getOffline : m_timing.get);
    const QString key = options.cacheKey.value_or(path);
    // Starts the disk read alongside the request, so the copy is at hand if the request fails;
    // after a success it goes unused. Without copyAhead the read begins only after the failure.
    std::optional<QFuture<std::optional<CacheEntry>>> copy;
    if (options.cached && options.copyAhead)
        copy = DiskCache::readAhead(key);

    // Carried out of the handlers because the disk read below needs co_await, which C++ does not
    // allow inside a handler.
    std::exception_ptr failure;
    try {
        const RawReply reply = co_await send("GET", path, *token, {}, timeout);
        // Comes before decoding: even a refusal or an unreadable body shows that the service can
        // be reached.
        _markOnline();
        std::optional<QJsonDocument> parsed;
        // Strictly greater: 262144 bytes are still parsed here, 262145 on a worker. The session
        // can change during that wait, and _decodeParsed compares the token after it.
        if (reply.body.size() > kParseInPlace) {
            QFuture<std::optional<QJsonDocument>> parsing = QtConcurrent::run(parseJson, reply.body);
            parsed = co_await parsing;
        } else
            parsed = parseJson(reply.body);
        QJsonObject map = _decodeParsed(reply.status, parsed, *token);
        if (options.cached)
            detach(DiskCache::write(key, map), "disk copy"); // a failed copy never fails the read
        // Receives the bytes as they came, and only once they have decoded; data from the disk
        // copy does not pass through here.
        if (options.onBody)
            options.onBody(reply.body);
        co_return map;
    } catch (const ApiError& e) {
        // Every ApiError here is the service's answer, one cut off for its size included.
        _markOnline();
        // A refused session, and a chat that is gone, must reach the caller: a disk copy would
        // hide them for good.
        if (e.code == 401 || e.code == 403 || e.error == QLatin1String("unknown chat"))
            throw;
        // Any other answer, a 500 for example, may be covered by the disk copy.
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }

    std::optional<CacheEntry> entry;
    if (options.cached) {
        const QFuture<std::optional<CacheEntry>> read = copy ? *copy : DiskCache::readAhead(key);
        entry = co_await read;
    }
    // Has no effect for an ApiError, so a 500 answered from disk does not make the client look
    // offline. The copy's time goes along when there is a copy.
    _confirmOffline(failure, entry ? std::optional<QDateTime>(entry->at) : std::nullopt);
    if (!entry)
        std::rethrow_exception(failure);
    // The returned object looks the same from either source; this call is what tells the caller
    // that it came from disk, and from when.
    if (options.onCacheHit)
        options.onCacheHit(entry->at);
    co_return entry->data;
}

QCoro::Task<QJsonObject> Api::post(QString path, QJsonObject body, std::optional<Duration> timeout)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    co_return co_await postJson(std::move(path), json, timeout);
}

QCoro::Task<QJsonObject> Api::postJson(QString path, QByteArray json, std::optional<Duration> timeout)
{
    // A write is sent once and has no stored answer to fall back on. A network failure does not
    // prove that the service did nothing, since the reply alone may have been lost, so repeating
    // the call can repeat the write.
    const QString token = _requestToken();
    std::exception_ptr failure;
    try {
        const RawReply reply = co_await send("POST", path, token, json, timeout.value_or(m_timing.post));
        _markOnline();
        co_return _decode(reply.status, reply.body, token);
    } catch (const ApiError&) {
        _markOnline(); // the service answered
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs before the rethrow, so the monitor has heard of the failure by the time the caller sees
    // it.
    _confirmOffline(failure, std::nullopt);
    std::rethrow_exception(failure);
}

QCoro::Task<QJsonObject> Api::chatSend(QString text, QString cid, QJsonArray attachments, QString chat)
{
    QJsonObject body { { QStringLiteral("text"), text }, { QStringLiteral("cid"), cid } };
    // The main chat is meant by leaving the key out, so "main" itself is not sent.
    if (chat != QLatin1String("main"))
        body.insert(QStringLiteral("chat"), chat);
    if (!attachments.isEmpty())
        body.insert(QStringLiteral("attachments"), attachments);
    QJsonObject reply = co_await post(QStringLiteral("/api/chat"), body, m_timing.chatSend);
    const QJsonValue answer = reply.value(QStringLiteral("reply"));
    // Announced only when the answer is already there; a missing or empty reply bumps nothing.
    if (answer.isString() && !answer.toString().isEmpty())
        bumpDataChanged();
    co_return reply;
}

// Sends one message and waits for its answer. If the first reply is pending, the history is polled
// until a message replying to this cid appears, the service stops reporting pending, or 20 polls
// have passed. Without a match, the text of the first reply is returned, or a null string if it
// had none.
QCoro::Task<QString> Api::chat(QString text)
{
    // 12 random bytes make 24 hex characters, the mark by which the answer is found again in the
    // history.
    QByteArray raw(12, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    const QString cid = QString::fromLatin1(raw.toHex());

    const QJsonObject first = co_await chatSend(text, cid);
    bool pending = first.value(QStringLiteral("pending")).toBool();
    for (int poll = 0; pending && poll < 20; ++poll) {
        co_await QCoro::sleepFor(m_timing.chatPoll);
        GetOptions options;
        // A disk copy would hold an earlier history without the awaited answer; with it turned
        // off, a failed poll throws instead.
        options.cached = false;
        const QJsonObject history = co_await get(QStringLiteral("/api/history?limit=20"), options);
        const QJsonValue messages = history.value(QStringLiteral("messages"));
        // Uses up one of the 20 polls and asks again, without looking at "pending" in such a
        // reply.
        if (!messages.isArray())
            continue;
        for (const QJsonValue& item : messages.toArray()) {
            const QJsonObject message = item.toObject();
            if (item.isObject() && message.value(QStringLiteral("reply_to")).toString() == cid
                && message.value(QStringLiteral("reply_to")).isString()
                && message.value(QStringLiteral("content")).isString())
                co_return message.value(QStringLiteral("content")).toString();
        }
        // Checked after the messages, because the history that ends the pending state can be the
        // one that brings the answer. Anything but true, a missing key included, ends the polling.
        if (history.value(QStringLiteral("pending")) != QJsonValue(true))
            break;
    }
    const QJsonValue reply = first.value(QStringLiteral("reply"));
    co_return reply.isString() ? reply.toString() : QString();
}

bool Api::isNetworkFailure(const std::exception_ptr& error)
{
    if (!error)
        return false;
    // An exception_ptr does not show its type, so it is rethrown here and the handler that catches
    // it gives the answer.
    try {
        std::rethrow_exception(error);
    } catch (const NetworkFailure&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool Api::isUnreachable(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const NetworkFailure& failure) {
        // Narrower than isNetworkFailure(): a timed-out request is a NetworkFailure too, yet may
        // carry false here.
        return failure.unreachable;
    } catch (...) {
        return false;
    }
}

void Api::_confirmOffline(const std::exception_ptr& failure, std::optional<QDateTime> cachedAt)
{
    // An ApiError is an answer from the service, so it must not count as a sign of being offline.
    if (isNetworkFailure(failure))
        m_monitor->confirmOffline(cachedAt);
}

void Api::_markOffline(std::optional<QDateTime> at)
{
    m_monitor->markOffline(at);
}

void Api::_markOnline()
{
    m_monitor->markOnline();
}

void Api::retry()
{
    // Counted and announced on every call, even while online; the monitor is asked to probe only
    // after the listeners have been told.
    ++m_retries;
    Q_EMIT retriesChanged(m_retries);
    m_monitor->probeIfOffline();
}

void Api::bumpDataChanged()
{
    ++m_dataChanged;
    Q_EMIT dataBumped(m_dataChanged);
}

void Api::bumpSectionsChanged()
{
    ++m_sectionsChanged;
    Q_EMIT sectionsBumped(m_sectionsChanged);
}

int Api::addOnOnline(std::function<void()> callback)
{
    // The returned number has to be kept: removeOnOnline() needs it to take the callback back.
    return m_monitor->addOnOnline(std::move(callback));
}

void Api::removeOnOnline(int id)
{
    m_monitor->removeOnOnline(id);
}

// ---- Reading failures

qint64 wholeRevision(const QJsonObject& record)
{
    // The error below carries code 0 and not 409, so isConflict() is false for it, and the key's
    // name stands where the service's error code would.
    const std::optional<qint64> revision = integerOf(record.value(QStringLiteral("revision")));
    // A record the server sent malformed: no conflict to reload for, so it reads like any unusable reply.
    if (!revision)
        throw ApiError(t()->serverError(502), 0, QStringLiteral("revision"));
    return *revision;
}

QString failureText(const std::exception_ptr& failure)
{
    // A null pointer may not be rethrown; it skips to the end and gives a null string, as does an
    // exception of an unknown type.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        return error.text();
    } catch (const NetworkFailure& failure) {
        // A write has no copy to fall back on, so the reason is what the user needs, not the reload hint.
        return failure.text;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return {};
}

bool isConflict(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        // 409 is HTTP's Conflict status. A network failure gives false, since without an answer
        // nothing is known about a conflict.
        return error.code == 409;
    } catch (...) {
    }
    return false;
}
