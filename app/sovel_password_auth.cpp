/*
 * Signs a user in to the account service by password or mailed code, and reads or changes the
 * login name, each operation running as a coroutine over one shared state. A public method hands
 * that state and its arguments to a free coroutine, which sends through request() and turns the
 * status into a result or a thrown error. A 200 sign-in reply goes to keepSession, which has
 * SovelSession decode and save it and revokes what cannot be kept. A 202 to a sign-in or code
 * request yields a challenge for confirmMailCode or resendMailCode. Closing the state aborts
 * running requests and makes later ones fail.
 */
#include "sovel_password_auth.h"

#include "base/exchange.h"
#include "base/service_origin.h"
#include "sovel_session.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcAuth, "dorvo.auth")

namespace {

// Aborts from the event loop, and only a reply that is still running by then.
void abortLater(QPointer<QNetworkReply> reply)
{
    // A reply can be destroyed while its QPointer still sits in the list, and invokeMethod needs a
    // live object.
    if (!reply)
        return;
    QMetaObject::invokeMethod(
        reply.data(),
        [reply] {
            if (reply && reply->isRunning())
                reply->abort();
        },
        Qt::QueuedConnection);
}

} // namespace

// Held by the SovelPasswordAuth object and by each coroutine it starts, through shared_ptr. The
// last holder destroys it, which may be long after close() has run.
struct SovelPasswordAuth::State {
    QString base;
    int timeoutMs = SovelPasswordAuth::kTimeoutMs;
    // No parent: requests under way may outlive the object that made them (see close).
    QNetworkAccessManager* http = nullptr;
    // Replies from sending to the end of their exchange. request() adds and removes them, close()
    // empties the list.
    QList<QPointer<QNetworkReply>> inFlight;
    bool closed = false;

    ~State() { close(); }

    void close()
    {
        // The public close(), the owner's destructor and ~State all come here, so a second call
        // must find nothing to do.
        if (closed)
            return;
        // Set before anything else: a coroutine between two steps, for instance one waiting for
        // the installation id, then gets unavailable from its next request instead of creating a
        // new client.
        closed = true;
        // Aborted from the event loop, so a waiting coroutine never resumes inside a destructor
        // of the screen that closes us.
        for (const QPointer<QNetworkReply>& reply : std::as_const(inFlight))
            abortLater(reply);
        inFlight.clear();
        // Posted after the aborts, so those run while the client that owns the replies still
        // exists.
        if (http)
            http->deleteLater();
        http = nullptr;
    }
};

namespace {

using State = SovelPasswordAuth::State;
using StatePtr = std::shared_ptr<State>;

const QByteArray kGet = QByteArrayLiteral("GET");
const QByteArray kPost = QByteArrayLiteral("POST");

// An empty body does not prove that the service sent none: request() also empties one that went
// over the limit.
struct HttpReply {
    int status = 0;
    QByteArray body;
};

// The body as a JSON object when it is UTF-8 JSON holding one.
std::optional<QJsonObject> jsonObjectOf(const QByteArray& body)
{
    // Stateless makes a character cut off at the end of the body an error, instead of keeping its
    // bytes for a next chunk.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// The "error" of a JSON object body; empty for anything else.
QString errorCodeOf(const QByteArray& body)
{
    const auto object = jsonObjectOf(body);
    if (!object)
        return {};
    // A missing or non-string "error" ends as the empty string, which matches none of the codes
    // the callers compare with.
    const QJsonValue error = object->value(QLatin1String("error"));
    return error.isString() ? error.toString() : QString();
}

// Callers sort out their success status first, since 200 would come out as failed here. A 302 or
// 400 also gives failed, a 503 gives unavailable.
SovelPasswordError statusError(int status)
{
    switch (status) {
    case 403:
        return SovelPasswordError::invalidCredentials;
    case 409:
        return SovelPasswordError::differentAccount;
    case 429:
        return SovelPasswordError::rateLimited;
    case 401:
    case 404:
        return SovelPasswordError::unavailable;
    default:
        return status >= 500 ? SovelPasswordError::unavailable : SovelPasswordError::failed;
    }
}

// A reply to a mailed-code step that is not its success.
SovelPasswordError mailFailure(const HttpReply& reply)
{
    // The code in the body wins over the status: a 403 with "mail_challenge_ended" becomes
    // mailChallengeEnded, not invalidCredentials.
    const QString error = errorCodeOf(reply.body);
    if (error == QLatin1String("mail_password_required"))
        return SovelPasswordError::mailPasswordRequired;
    if (error == QLatin1String("mail_challenge_ended"))
        return SovelPasswordError::mailChallengeEnded;
    return statusError(reply.status);
}

// A missing field, a value that is not text and a text of 42 characters all end the same way, as
// unavailable, so a caller that gets a challenge can send it back as it is.
QString challengeOf(const QByteArray& body)
{
    // \z rather than $, which would also let a trailing line break through.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{43}\\z"));
    const auto object = jsonObjectOf(body);
    const QJsonValue challenge = object ? object->value(QLatin1String("challenge")) : QJsonValue();
    if (!challenge.isString() || !pattern.match(challenge.toString()).hasMatch())
        throw SovelPasswordError::unavailable;
    return challenge.toString();
}

// The sign-in and mailed-code steps call this before they ask the host for the installation id, so
// a base that is not https fails without that detour. request() checks again for everyone.
void checkHttps(const StatePtr& s)
{
    if (!isHttpsOrigin(s->base))
        throw SovelPasswordError::unavailable;
}

// The one request routine: https only, redirects handed back as they are, a total deadline.
QCoro::Task<HttpReply> request(StatePtr s, QByteArray verb, QString path, std::optional<QJsonObject> body,
    std::optional<QString> token = std::nullopt, bool accountApi = false)
{
    // The parameters come by value because the coroutine outlives the call that starts it. A
    // reference to a caller's temporary would dangle after the first suspension.
    checkHttps(s);
    if (s->closed)
        throw SovelPasswordError::unavailable;
    const QUrl url(s->base + (accountApi ? QStringLiteral("/api/") : QStringLiteral("/_native/")) + path);
    // Created by the first request and shared by later ones. This has to follow the closed check,
    // or a request after close() would bring a new client to life.
    if (!s->http)
        s->http = makeServiceNetworkManager(nullptr);

    QNetworkRequest req = serviceRequest(url);
    req.setRawHeader("Accept", "application/json");
    if (token)
        req.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    QPointer<QNetworkReply> reply;
    // The body decides the method: without one this is a GET and verb is not read. An empty object
    // still counts as a body, which is how revoke() gets its POST.
    if (body) {
        req.setRawHeader("Content-Type", "application/json");
        reply = s->http->sendCustomRequest(req, verb, QJsonDocument(*body).toJson(QJsonDocument::Compact));
    } else {
        reply = s->http->get(req);
    }
    // Listed before the wait begins, so a close() during it finds the reply.
    s->inFlight.append(reply);
    // The account service's answers are small JSON: a body past the limit is dropped unread.
    const ExchangeOutcome outcome
        = co_await runExchange(reply.data(), std::chrono::milliseconds(s->timeoutMs), kJsonReplyLimit);
    // If the reply has been destroyed meanwhile, its pointer is null and this removes the null
    // entries. After close() the list is already empty.
    s->inFlight.removeAll(reply);
    // Comes before the failure check because the status still counts without the body: an
    // oversized 403 to a sign-in is reported as invalid credentials. An oversized 200 reaches
    // keepSession with an empty body and fails there.
    if (outcome.tooLarge && outcome.status)
        co_return HttpReply { *outcome.status, {} };
    if (outcome.gone || outcome.timedOut || outcome.transportFailed() || !outcome.status) {
        qCDebug(lcAuth) << "no answer to" << path << (outcome.timedOut ? "in time" : "");
        throw SovelPasswordError::unavailable;
    }
    co_return HttpReply { *outcome.status, outcome.body };
}

// Revokes a session that reached us but is not kept; one attempt, every failure ignored.
QCoro::Task<void> revoke(StatePtr s, QString token)
{
    // Callers go on to throw the error that made the session unwanted, and a failed revocation
    // must not take its place.
    try {
        co_await request(s, kPost, QStringLiteral("sign-out"), QJsonObject {}, token);
    } catch (...) {
        qCDebug(lcAuth) << "revoking a session that was not kept failed";
    }
}

// Keeps the session of a 200 sign-in reply, or revokes it and fails.
QCoro::Task<void> keepSession(StatePtr s, QByteArray body)
{
    SovelSession& session = SovelSession::instance();
    SessionRecord record;
    // co_await is not allowed inside a catch block, so the handler only notes the failure and the
    // revocation follows below it.
    bool decoded = true;
    try {
        record = session._decodeSession(body);
    } catch (const SovelFormatError&) {
        decoded = false;
    }
    if (!decoded) {
        // It cannot be kept, so it must not stay valid at the service either.
        const auto object = jsonObjectOf(body);
        const QJsonValue token = object ? object->value(QLatin1String("access_token")) : QJsonValue();
        // A token that could add headers is never sent, not even to revoke it.
        if (token.isString() && SovelSession::isBearerToken(token.toString())) {
            co_await revoke(s, token.toString());
        }
        throw SovelPasswordError::failed;
    }
    // _decodeSession has already put this token through isBearerToken, so revoke() can place it in
    // a header as it is.
    const QString token = record.value(QStringLiteral("access_token")).toString();
    // Carries the error out of the catch block, so that the revocation can be awaited before it is
    // rethrown. A different account and a failed save take the same way.
    std::exception_ptr failure;
    try {
        // An installation stays with its account until sign-out.
        const std::optional<QString> account = session.account();
        // account() also answers for an expired or rejected session, so signing in again after
        // expiry has to use the same account. Without a record, any account is accepted.
        if (account && *account != record.value(QStringLiteral("account_id")).toString())
            throw SovelPasswordError::differentAccount;
        co_await session._saveSession(record);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    co_await revoke(s, token);
    std::rethrow_exception(failure);
}

QCoro::Task<SovelAuthMethods> methodsOf(StatePtr s)
{
    const HttpReply reply = co_await request(s, kGet, QStringLiteral("auth-methods"), std::nullopt);
    if (reply.status != 200)
        throw statusError(reply.status);
    const auto object = jsonObjectOf(reply.body);
    // These two flags must be booleans or the whole reply is refused; the others may be missing.
    // flag() compares with exactly true, so an absent flag, the text "true" and the number 1 all
    // read as false.
    if (!object || !object->value(QLatin1String("password")).isBool()
        || !object->value(QLatin1String("totp_required")).isBool())
        throw SovelPasswordError::unavailable;
    const auto flag = [&](const char* key) { return object->value(QLatin1String(key)) == QJsonValue(true); };
    co_return SovelAuthMethods {
        .password = flag("password"),
        .totpRequired = flag("totp_required"),
        .invitation = flag("invitation"),
        .passwordRecovery = flag("password_recovery"),
        .username = flag("username"),
        .emailChange = flag("email_change"),
        .mailLogin = flag("mail_login"),
    };
}

QCoro::Task<std::optional<QString>> signInWith(
    StatePtr s, QString email, QString password, std::optional<QString> totpCode)
{
    checkHttps(s);
    // The email loses surrounding spaces, but the password goes out unchanged, as spaces may
    // belong to it.
    QJsonObject body { { QStringLiteral("email"), email.trimmed() }, { QStringLiteral("password"), password } };
    if (totpCode)
        body.insert(QStringLiteral("totp_code"), *totpCode);
    const QString installation = co_await SovelPasswordAuth::installationId();
    body.insert(QStringLiteral("installation_id"), installation);
    const HttpReply reply = co_await request(s, kPost, QStringLiteral("password-sign-in"), body);
    switch (reply.status) {
    case 202:
        co_return challengeOf(reply.body);
    case 200: {
        // Awaited before the empty result is returned, so a caller that sees no challenge knows
        // that the save went through.
        co_await keepSession(s, reply.body);
        co_return std::nullopt;
    }
    case 403: {
        // Without a JSON object there is no code to read. A JSON body with a code other than
        // "mfa_required" also ends as invalidCredentials, through statusError.
        if (!jsonObjectOf(reply.body))
            throw SovelPasswordError::invalidCredentials;
        if (errorCodeOf(reply.body) == QLatin1String("mfa_required"))
            throw SovelPasswordError::mfaRequired;
        throw statusError(reply.status);
    }
    default:
        throw statusError(reply.status);
    }
}

QCoro::Task<QString> requestMailCodeWith(StatePtr s, QString email)
{
    checkHttps(s);
    const QString installation = co_await SovelPasswordAuth::installationId();
    const QJsonObject body { { QStringLiteral("email"), email.trimmed() },
        { QStringLiteral("installation_id"), installation } };
    const HttpReply reply = co_await request(s, kPost, QStringLiteral("mail-login/request"), body);
    // A 200 is no success here: statusError turns it into failed.
    if (reply.status != 202)
        throw statusError(reply.status);
    co_return challengeOf(reply.body);
}

QCoro::Task<void> confirmMailCodeWith(StatePtr s, QString challenge, QString code)
{
    checkHttps(s);
    const QString installation = co_await SovelPasswordAuth::installationId();
    const QJsonObject body { { QStringLiteral("challenge"), challenge }, { QStringLiteral("code"), code },
        { QStringLiteral("installation_id"), installation } };
    const HttpReply reply = co_await request(s, kPost, QStringLiteral("mail-login/confirm"), body);
    // The reply can name a challenge that has ended, so failures go through mailFailure rather
    // than straight to statusError. A 200 holds a session just as in password sign-in and is kept
    // the same way.
    if (reply.status != 200)
        throw mailFailure(reply);
    co_await keepSession(s, reply.body);
}

QCoro::Task<void> resendMailCodeWith(StatePtr s, QString challenge)
{
    checkHttps(s);
    const QString installation = co_await SovelPasswordAuth::installationId();
    const QJsonObject body { { QStringLiteral("challenge"), challenge },
        { QStringLiteral("installation_id"), installation } };
    const HttpReply reply = co_await request(s, kPost, QStringLiteral("mail-login/resend"), body);
    // The body of the 202 is not read, so the caller goes on with the challenge it already holds.
    if (reply.status != 202)
        throw mailFailure(reply);
}

QCoro::Task<std::optional<LoginProfile>> loginProfileWith(StatePtr s, std::optional<QString> username)
{
    SovelSession& session = SovelSession::instance();
    // Empty for an expired session as well, so no request is sent then. The copy is compared again
    // after the wait.
    const std::optional<QString> t = session.token();
    if (!t)
        co_return std::nullopt;
    const std::optional<QJsonObject> body
        = username ? std::optional(QJsonObject { { QStringLiteral("username"), *username } }) : std::nullopt;
    // Chosen before the call: GCC 12 destroys a conditional's temporary inside an awaited call twice.
    const QByteArray verb = username ? kPost : kGet;
    const HttpReply reply = co_await request(s, verb, QStringLiteral("account/username"), body, t, true);
    // Signed out or into another account meanwhile: the answer belongs to nobody here.
    if (session.token() != t)
        co_return std::nullopt;
    // For a read, 403 and 404 mean that there is no profile to give. For a change they are
    // failures and reach statusError, as invalidCredentials and unavailable.
    if (!username && (reply.status == 403 || reply.status == 404))
        co_return std::nullopt;
    // Taken before statusError, which would turn a 409 into differentAccount.
    if (reply.status == 409) {
        if (errorCodeOf(reply.body) == QLatin1String("username_unavailable"))
            throw SovelUsernameError::unavailable;
        throw SovelUsernameError::emailSignInRequired;
    }
    if (reply.status != 200) {
        // 409 is taken above, so this is the plain status mapping.
        throw statusError(reply.status);
    }
    const auto object = jsonObjectOf(reply.body);
    if (!object)
        throw SovelPasswordError::unavailable;
    // Returns whether the field is acceptable. Missing or null passes and leaves the output empty;
    // a number or an object makes the whole reply unusable.
    const auto optionalText = [&](const char* key, std::optional<QString>& out) {
        const QJsonValue v = object->value(QLatin1String(key));
        if (v.isString())
            out = v.toString();
        return v.isString() || v.isNull() || v.isUndefined();
    };
    LoginProfile profile;
    const QJsonValue editable = object->value(QLatin1String("editable"));
    if (!optionalText("username", profile.username) || !optionalText("email", profile.email) || !editable.isBool())
        throw SovelPasswordError::unavailable;
    profile.editable = editable.toBool();
    co_return profile;
}

} // namespace

SovelPasswordAuth::SovelPasswordAuth(QObject* parent)
    : SovelPasswordAuth(serviceOrigin(), parent)
{
}

SovelPasswordAuth::SovelPasswordAuth(const QString& baseAddress, QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_state->base = baseAddress;
}

SovelPasswordAuth::~SovelPasswordAuth()
{
    // A running coroutine may still hold the state, and then ~State would not run now.
    m_state->close();
}

// Each operation runs on the shared state alone, so it may finish after this object is gone.
QCoro::Task<SovelAuthMethods> SovelPasswordAuth::methods()
{
    // A QCoro task starts at once, so the request is already on its way when this returns. An
    // exception thrown inside waits in the task until it is awaited.
    return methodsOf(m_state);
}

QCoro::Task<std::optional<QString>> SovelPasswordAuth::signIn(
    QString email, QString password, std::optional<QString> totpCode)
{
    return signInWith(m_state, std::move(email), std::move(password), std::move(totpCode));
}

QCoro::Task<QString> SovelPasswordAuth::requestMailCode(QString email)
{
    return requestMailCodeWith(m_state, std::move(email));
}

QCoro::Task<void> SovelPasswordAuth::confirmMailCode(QString challenge, QString code)
{
    return confirmMailCodeWith(m_state, std::move(challenge), std::move(code));
}

QCoro::Task<void> SovelPasswordAuth::resendMailCode(QString challenge)
{
    return resendMailCodeWith(m_state, std::move(challenge));
}

QCoro::Task<std::optional<LoginProfile>> SovelPasswordAuth::loginProfile(std::optional<QString> username)
{
    return loginProfileWith(m_state, std::move(username));
}

QString SovelPasswordAuth::pageAddress(const QString& path) const
{
    QUrl url(m_state->base);
    url.setPath(path);
    return url.toString();
}

QString SovelPasswordAuth::accountPage(bool recover) const
{
    return pageAddress(recover ? QStringLiteral("/account/recover") : QStringLiteral("/register"));
}

QString SovelPasswordAuth::mailSecurityPage() const
{
    return pageAddress(QStringLiteral("/account/security"));
}

QString SovelPasswordAuth::emailChangePage() const
{
    return pageAddress(QStringLiteral("/account/email"));
}

void SovelPasswordAuth::close()
{
    // There is no reopening: further requests need a new object. The page addresses keep working,
    // as they read only the base.
    m_state->close();
}

const QRegularExpression& SovelPasswordAuth::usernamePattern()
{
    // \z rather than $, which would also let a trailing line break through.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{3,30}\\z"));
    // Built on first use and kept for the rest of the process, so the reference stays valid. "a_b"
    // passes, "ab" and "a-b" do not.
    return pattern;
}

// The host's id of this installation, asked for before every sign-in step and never kept.
QCoro::Task<QString> SovelPasswordAuth::installationId()
{
    const QVariant id = co_await SovelSession::instance().callHost(QStringLiteral("installation"));
    // An answer that is not text becomes an empty id, and the calling step still sends the field.
    co_return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

void SovelPasswordAuth::setTimeoutMs(int ms)
{
    // Read when an exchange starts, so a request already waiting keeps its old deadline.
    m_state->timeoutMs = ms;
}
