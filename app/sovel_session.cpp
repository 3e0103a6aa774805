/*
 * Holds the process's one account session as a record in memory, with a copy in a store behind the
 * host channel, and decides when its token may be used. restore, _saveSession, verify, reject and
 * signOut change the record through apply(), which sets the active flag and arms the expiry timer,
 * while token() checks the record anew on each read. The store is written before memory, except in
 * reject(), which must take effect at once. Coroutines that change the session note m_generation
 * before they wait and drop their result if it has moved on.
 */
#include "sovel_session.h"

#include "base/async.h"
#include "base/clock.h"
#include "base/exchange.h"
#include "base/service_origin.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorosignal.h>

#include <limits>

Q_LOGGING_CATEGORY(lcSession, "dorvo.session")

namespace {

const QString kChannel = QStringLiteral("keva/sovel");
const QString kAccountId = QStringLiteral("account_id");
const QString kSessionId = QStringLiteral("session_id");
const QString kAccessToken = QStringLiteral("access_token");
const QString kExpiresAt = QStringLiteral("expires_at");
// A lifetime in seconds from a sign-in reply, whereas "expires_at" is a point in time in
// milliseconds, as kept in the record.
const QString kExpiresIn = QStringLiteral("expires_in");
// Names the server a record belongs to. It is added here by restore() or _saveSession(), not taken
// from the sign-in reply.
const QString kOrigin = QStringLiteral("origin");
const QString kInvalidSession = QStringLiteral("Invalid Dorvo session");
const QByteArray kGet = QByteArrayLiteral("GET");
const QByteArray kPost = QByteArrayLiteral("POST");
const QByteArray kEmptyObject = QByteArrayLiteral("{}");

// Tests the stored type, because QVariant's own conversion would also accept text such as "12".
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Doubles are left out on purpose: an expiry or lifetime from the service such as 1.5 is refused,
// not rounded.
bool isWholeNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A missing or non-numeric "expires_at" counts as 0.
qint64 expiresAtOf(const std::optional<SessionRecord>& record)
{
    if (!record)
        return 0;
    const QVariant v = record->value(kExpiresAt);
    if (!isNumber(v))
        return 0;
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // NaN is the one value that differs from itself. Casting it, or a value beyond qint64,
        // would be undefined, so the cast below is reached only by values inside the range: 1e19
        // gives the maximum instead.
        if (!(d == d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    return v.toLongLong();
}

std::optional<QString> textOf(const std::optional<SessionRecord>& record, const QString& key)
{
    if (!record)
        return std::nullopt;
    // A missing key gives an invalid QVariant, so absence and a wrong type both end as no text. An
    // empty string still counts as a value.
    const QVariant v = record->value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// The body as a JSON object when it is UTF-8 JSON holding one.
std::optional<QVariantMap> jsonObjectOf(const QByteArray& body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    // Without this check, bad bytes would turn into replacement characters and the JSON could
    // still parse.
    if (utf8.hasError())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object().toVariantMap();
}

} // namespace

// m_what is built from m_message, since the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so m_message has to stay declared before m_what.
SovelRequestError::SovelRequestError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

SovelFormatError::SovelFormatError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

SovelSession& SovelSession::instance()
{
    // Lives as long as the process, past the application object, so it is never deleted.
    static SovelSession* session = new SovelSession;
    return *session;
}

SovelSession::SovelSession()
    : m_expiryTimer(new QTimer(this))
{
    // Each wait is started anew by armExpiry(), with the time that is left at that moment.
    m_expiryTimer->setSingleShot(true);
    // A coarse timer may be late by 5% of a multi-day wait.
    m_expiryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_expiryTimer, &QTimer::timeout, this, &SovelSession::onExpiryStep);
}

qint64 SovelSession::now() const
{
    return appclock::nowMs();
}

std::optional<QString> SovelSession::token() const
{
    // The flag alone is not enough, as the timer may not have fired yet, so the expiry is compared
    // again below. The end point itself counts as expired: with "expires_at" 5000 the token is
    // given at 4999 and no longer at 5000.
    if (!m_active)
        return std::nullopt;
    const auto t = textOf(m_record, kAccessToken);
    if (!t || !isBearerToken(*t) || now() >= expiresAtOf(m_record))
        return std::nullopt;
    // Bound to the server it came from, even if the configured origin changes while running.
    if (textOf(m_record, kOrigin) != serviceOrigin())
        return std::nullopt;
    return t;
}

std::optional<QString> SovelSession::account() const
{
    // Answers for an inactive session too, because expiry and reject() leave the record in place.
    return textOf(m_record, kAccountId);
}

void SovelSession::setActive(bool active)
{
    if (m_active == active)
        return;
    // Changed before the signal, so a slot that asks for token() already sees the new state.
    m_active = active;
    Q_EMIT activeChanged(active);
}

void SovelSession::apply(std::optional<SessionRecord> record)
{
    // A timer still running for the old record must not end the new session.
    m_expiryTimer->stop();
    // A new token counts as unverified, so activity inside the renewal window may check it at
    // once. An extension keeps the token and with it the time of the last check.
    if (textOf(record, kAccessToken) != textOf(m_record, kAccessToken))
        m_lastVerification = 0;
    m_record = std::move(record);
    const qint64 expiresAt = expiresAtOf(m_record);
    const qint64 t = now();
    const bool alive = expiresAt > t;
    // Follows the change of record, because slots of activeChanged may read token() or account()
    // and have to see the new one.
    setActive(alive);
    if (alive)
        armExpiry();
}

void SovelSession::armExpiry()
{
    const qint64 remaining = expiresAtOf(m_record) - now();
    // QTimer takes its wait as an int, which a long session would overflow, so the wait is split.
    // With a limit of 1000 and 2500 ms left, the steps are 1000, 1000 and 500. The lower bound
    // turns an expiry already past into an immediate step.
    const qint64 step = std::clamp<qint64>(remaining, 0, m_stepLimitMs);
    m_expiryTimer->start(static_cast<int>(step));
}

void SovelSession::onExpiryStep()
{
    // Each step reads the clock again, so a wait longer than one QTimer still ends on time.
    if (expiresAtOf(m_record) - now() > 0) {
        armExpiry();
        return;
    }
    // Only the flag falls here. The record stays, so signOut() can still read the token from it
    // and revoke it.
    setActive(false);
}

QCoro::Task<QVariant> SovelSession::callHost(QString method, QVariant arguments)
{
    return HostChannel::call(kChannel, std::move(method), std::move(arguments));
}

QCoro::Task<void> SovelSession::rejectInStore(QString token)
{
    // Nobody waits for this call, as reject() detaches it, and the session is already rejected in
    // memory when it starts. A PlatformError is therefore dropped.
    try {
        const QVariant done = co_await callHost(QStringLiteral("reject"), token);
        Q_UNUSED(done);
    } catch (const PlatformError&) {
    }
}

QCoro::Task<SovelSession::HttpReply> SovelSession::send(
    QByteArray verb, QString path, QString token, std::optional<QByteArray> body, int timeoutMs)
{
    const QUrl url = serviceUrl(QStringLiteral("/_native/") + path);
    if (!url.isValid())
        throw SovelRequestError(SovelRequestError::Kind::NotHttps, QStringLiteral("the service origin is not https"));
    // Guards the header set below: a token with a line break in it could add header lines of its
    // own.
    if (!isBearerToken(token))
        throw SovelRequestError(SovelRequestError::Kind::Other, QStringLiteral("the token cannot be sent"));
    // Concerns the token of the current record alone. One that was just received, as in
    // _revokeReceived, is not in the record and passes.
    if (textOf(m_record, kAccessToken) == token && textOf(m_record, kOrigin) != serviceOrigin())
        throw SovelRequestError(
            SovelRequestError::Kind::Other, QStringLiteral("the session belongs to another service origin"));
    // The application object owns the client, so its connection thread ends with it, not while the
    // process exits (see instance()).
    if (!m_http)
        m_http = makeServiceNetworkManager(QCoreApplication::instance());

    QNetworkRequest request = serviceRequest(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (body)
        request.setRawHeader("Content-Type", "application/json");
    // Without a body this is a GET, and verb is not read.
    QNetworkReply* reply = body ? m_http->sendCustomRequest(request, verb, *body) : m_http->get(request);
    // The account service's answers are small JSON: a body past the limit is dropped unread.
    const ExchangeOutcome outcome = co_await runExchange(reply, std::chrono::milliseconds(timeoutMs), kJsonReplyLimit);
    if (outcome.gone)
        throw SovelRequestError(SovelRequestError::Kind::Other, QStringLiteral("the request went away"));
    // Comes before the timeout and transport checks because the status alone can settle the
    // matter: a sign-out answered with 200 is confirmed even when its body was dropped.
    if (outcome.tooLarge && outcome.status)
        co_return HttpReply { *outcome.status, {} };
    if (outcome.timedOut)
        throw SovelRequestError(
            SovelRequestError::Kind::Timeout, QStringLiteral("the account service did not answer in time"));
    if (outcome.transportFailed())
        throw SovelRequestError(SovelRequestError::Kind::Network, outcome.errorText);
    if (!outcome.status)
        throw SovelRequestError(SovelRequestError::Kind::Other, outcome.errorText);
    co_return HttpReply { *outcome.status, outcome.body };
}

QCoro::Task<void> SovelSession::restore()
{
    // resetForTesting() raises the generation, and a restore that waited across it must not put
    // its old record into the fresh state.
    const quint64 generation = m_generation;
    const QVariant stored = co_await callHost(QStringLiteral("read"));
    if (generation != m_generation)
        co_return;
    // An empty store is the ordinary signed-out state. A value of another type throws below and
    // leaves the current record alone.
    if (stored.isNull() || !stored.isValid()) {
        apply(std::nullopt);
        co_return;
    }
    if (stored.typeId() != QMetaType::QVariantMap)
        throw SovelFormatError(QStringLiteral("the stored session is not a map"));
    SessionRecord record = stored.toMap();
    const QString origin = serviceOrigin();
    if (!record.contains(kOrigin)) {
        // Kept before sessions named their server: taken as the current one once, then bound to it.
        record.insert(kOrigin, origin);
        // A failed save does not cost the user the session: the record is used with its origin in
        // memory, and the next restore finds none in the store and tries again.
        try {
            co_await callHost(QStringLiteral("save"), record);
        } catch (const std::exception& e) {
            qCDebug(lcSession) << "binding the stored session to its origin failed:" << e.what();
        }
        if (generation != m_generation)
            co_return;
    } else if (textOf(record, kOrigin) != origin) {
        // A session of another server: the user signs in here, and that sign-in replaces it.
        qCInfo(lcSession) << "the stored session belongs to another service origin";
        apply(std::nullopt);
        co_return;
    }
    // An expired record is applied as well. The session then stays inactive, but account() still
    // names its owner.
    apply(std::move(record));
}

QCoro::Task<void> SovelSession::verify()
{
    const std::optional<QString> t = token();
    if (!t) {
        // The expiry may have passed, or the origin changed, without a timer step yet, so the flag
        // is brought into line with token().
        setActive(false);
        co_return;
    }
    const quint64 generation = m_generation;
    // Set before the request, so a failed attempt counts too and renewDuringActivity() does not
    // start a second check while this one waits.
    m_lastVerification = now();
    try {
        const HttpReply reply = co_await send(kGet, QStringLiteral("session"), *t, std::nullopt, m_timing.verify);
        if (generation != m_generation)
            co_return;
        if (reply.status == 401) {
            const auto body = jsonObjectOf(reply.body);
            // A bare 401 does not end the session, since something between us and the service,
            // such as a proxy, can send one too. It takes the service's own error code.
            if (body && body->value(QStringLiteral("error")).typeId() == QMetaType::QString
                && body->value(QStringLiteral("error")).toString() == QLatin1String("session_required"))
                reject(t);
            co_return;
        }
        // The session may have expired or been replaced during the wait, and the answer would then
        // be about a token no longer in use.
        if (reply.status != 200 || token() != t)
            co_return;
        const auto body = jsonObjectOf(reply.body);
        if (!body)
            co_return;
        const QVariant account = body->value(kAccountId);
        const QVariant session = body->value(kSessionId);
        const QVariant expires = body->value(kExpiresAt);
        // The reply must name the account and session of the record before its expiry is taken
        // over.
        if (account.typeId() != QMetaType::QString || std::optional<QString>(account.toString()) != this->account())
            co_return;
        if (session.typeId() != QMetaType::QString
            || std::optional<QString>(session.toString()) != textOf(m_record, kSessionId))
            co_return;
        // An extension can only lengthen the session: with 5000 in the record, a reply of 4000 or
        // 5000 changes nothing, while 9000 goes on.
        if (!isWholeNumber(expires) || expires.toLongLong() <= expiresAtOf(m_record))
            co_return;
        const qint64 newExpiry = expires.toLongLong();

        QVariantMap extension;
        extension.insert(kAccessToken, *t);
        extension.insert(kExpiresAt, QVariant::fromValue<qlonglong>(newExpiry));
        // The store decides first. Unless it answers true, memory keeps the old expiry.
        const QVariant extended = co_await callHost(QStringLiteral("extend"), extension);
        if (generation != m_generation)
            co_return;
        // Everything is checked again after this second wait. A session rejected meanwhile has
        // expiry 0 and gives no token, and without the check this extension would bring it back to
        // life.
        if (extended.typeId() == QMetaType::Bool && extended.toBool() && token() == t
            && expiresAtOf(m_record) < newExpiry) {
            SessionRecord copy = *m_record;
            copy.insert(kExpiresAt, QVariant::fromValue<qlonglong>(newExpiry));
            apply(copy);
        }
    } catch (const std::exception& e) {
        // The session stays as it was; the next automatic check comes an hour later.
        qCDebug(lcSession) << "verification failed:" << e.what();
    }
}

void SovelSession::renewDuringActivity(const QString& t)
{
    if (std::optional<QString>(t) != token())
        return;
    const qint64 at = now();
    // Both conditions have to hold: the end is near, and the last check is long enough ago, so
    // busy use does not cause a check for each request. verify() is not awaited; it logs its
    // failures and works on its own copy of the token.
    if (expiresAtOf(m_record) - at <= kRenewWindowMs && at - m_lastVerification >= kVerifyIntervalMs)
        verify();
}

void SovelSession::reject(const std::optional<QString>& t)
{
    // An expired or already rejected session is left as it is.
    if (!t || t != token())
        return;
    // The record is kept with expiry 0 instead of being cleared. token() then gives nothing, while
    // account() still ties the installation to its account and signOut() can still revoke the
    // token.
    SessionRecord copy = *m_record;
    copy.insert(kExpiresAt, QVariant::fromValue<qlonglong>(0));
    apply(copy);
    // Memory has changed by now, so the token is out of use here however long the store takes.
    detach(rejectInStore(*t), "session reject");
}

QCoro::Task<void> SovelSession::signOut()
{
    const quint64 generation = m_generation;
    // Read from the record itself, so an expired or rejected token is still revoked.
    const std::optional<QString> t = textOf(m_record, kAccessToken);
    // A token that could never be sent was never valid anywhere: nothing to revoke.
    if (t && isBearerToken(*t)) {
        // The order is service, store, memory. Until the service confirms, neither the store nor
        // the record is touched, so a failed sign-out can simply be repeated.
        HttpReply reply;
        try {
            reply = co_await send(kPost, QStringLiteral("sign-out"), *t, kEmptyObject, m_timing.signOut);
        } catch (const SovelRequestError& e) {
            if (!e.isTransient())
                throw;
            qCDebug(lcSession) << "sign-out attempt failed, trying once more:" << e.what();
            // Status 0 marks the attempt as unanswered. The retry stands outside the handler
            // because co_await is not allowed in a catch block, and a failure of that second
            // attempt goes to the caller.
            reply = {};
        }
        if (reply.status == 0)
            reply = co_await send(kPost, QStringLiteral("sign-out"), *t, kEmptyObject, m_timing.signOut);
        // A 401 "session_required" means the service no longer knows the session: it is gone there.
        bool confirmed = reply.status == 200;
        if (reply.status == 401) {
            const auto body = jsonObjectOf(reply.body);
            confirmed = body && body->value(QStringLiteral("error")).typeId() == QMetaType::QString
                && body->value(QStringLiteral("error")).toString() == QLatin1String("session_required");
        }
        if (!confirmed)
            throw SovelError::signOutUnconfirmed;
    }
    try {
        co_await callHost(QStringLiteral("wipe"));
    } catch (const PlatformError&) {
        // The service side is settled by now, so a token that cannot be wiped from the store is at
        // least put out of use here. The caller still gets the error.
        if (generation == m_generation)
            reject(t);
        throw;
    }
    if (generation == m_generation)
        apply(std::nullopt);
}

QCoro::Task<void> SovelSession::_saveSession(SessionRecord record)
{
    const quint64 generation = m_generation;
    // A record from _decodeSession has no origin, and without one token() would refuse to hand out
    // its token.
    if (!record.contains(kOrigin))
        record.insert(kOrigin, serviceOrigin());
    // If the save throws, the current record stays in force and the new one is never applied.
    co_await callHost(QStringLiteral("save"), record);
    if (generation == m_generation)
        apply(std::move(record));
}

// Changes nothing in the session: the caller decides whether to save the record. Any defect in the
// body throws the same error, so no half-filled record gets out.
SessionRecord SovelSession::_decodeSession(const QByteArray& body) const
{
    const auto object = jsonObjectOf(body);
    if (!object)
        throw SovelFormatError(kInvalidSession);
    const auto nonEmptyText = [&](const QString& key) {
        const QVariant v = object->value(key);
        return v.typeId() == QMetaType::QString && !v.toString().isEmpty();
    };
    if (!nonEmptyText(kAccountId) || !nonEmptyText(kSessionId) || !nonEmptyText(kAccessToken)
        || !isBearerToken(object->value(kAccessToken).toString()))
        throw SovelFormatError(kInvalidSession);
    const QVariant expiresIn = object->value(kExpiresIn);
    const qint64 at = now();
    // A lifetime that would overflow the expiry is as malformed as one of 0.
    if (!isWholeNumber(expiresIn) || expiresIn.toLongLong() <= 0
        || expiresIn.toLongLong() > (std::numeric_limits<qint64>::max() - at) / 1000)
        throw SovelFormatError(kInvalidSession);
    // With now() at 1000000 and "expires_in" 3600, the expiry is 1000000 + 3600 * 1000 = 4600000.
    // The check above divides the room left by 1000, because multiplying first could itself
    // overflow.
    return SessionRecord {
        { kAccountId, object->value(kAccountId).toString() },
        { kSessionId, object->value(kSessionId).toString() },
        { kAccessToken, object->value(kAccessToken).toString() },
        { kExpiresAt, QVariant::fromValue<qlonglong>(at + expiresIn.toLongLong() * 1000) },
    };
}

QCoro::Task<void> SovelSession::_revokeReceived(QByteArray body)
{
    const auto object = jsonObjectOf(body);
    if (!object)
        co_return;
    const QVariant t = object->value(kAccessToken);
    // A token that cannot travel in a header safely is not sent, not even to revoke it.
    if (t.typeId() != QMetaType::QString || !isBearerToken(t.toString()))
        co_return;
    // One attempt without a retry. A failure is logged and the caller sees none of it.
    try {
        co_await send(kPost, QStringLiteral("sign-out"), t.toString(), kEmptyObject, m_timing.post);
    } catch (const std::exception& e) {
        qCDebug(lcSession) << "revoking a received session failed:" << e.what();
    }
}

bool SovelSession::isBearerToken(const QString& token)
{
    // 1*( ALPHA / DIGIT / "-" / "." / "_" / "~" / "+" / "/" ) *"="
    qsizetype i = 0;
    // This loop takes the token characters, and the last one allows nothing but "=" after them.
    // "ab/c==" passes; "==", "a=b" and "a b" do not.
    for (; i < token.size(); ++i) {
        const char16_t c = token.at(i).unicode();
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'.' || c == u'_' || c == u'~' || c == u'+' || c == u'/';
        if (!plain)
            break;
    }
    // Refuses the empty text and one made of "=" alone.
    if (i == 0)
        return false;
    for (; i < token.size(); ++i) {
        if (token.at(i) != u'=')
            return false;
    }
    return true;
}

void SovelSession::setTimerStepLimit(qint64 ms)
{
    // Zero or less brings back the default, which keeps the upper bound in armExpiry() above its
    // lower bound of 0. A timer already running is not changed.
    m_stepLimitMs = ms > 0 ? ms : kTimerStepLimitMs;
}

void SovelSession::resetForTesting()
{
    // Coroutines still waiting from before the reset see another generation when they resume and
    // leave the new state alone.
    ++m_generation;
    m_expiryTimer->stop();
    m_record.reset();
    m_lastVerification = 0;
    appclock::set({});
    m_stepLimitMs = kTimerStepLimitMs;
    m_timing = {};
    // Comes last because it may emit activeChanged, and its slots should find everything else
    // already reset.
    setActive(false);
}
