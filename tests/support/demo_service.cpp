/*
 * Plays an account service in memory: it signs a person in by password or mailed code, hands out
 * bearer tokens and answers the endpoints that need one. The constructor restores the state file,
 * fills in what is missing and hooks each table row to the server; areas add more through route(),
 * behind the same token check and filter. A sign-in either makes a session at once or leaves a
 * challenge that mailConfirm turns into one. Sessions, credentials and area data go to the state
 * file, while challenges and failure counts are lost with the process.
 */
#include "support/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>

Q_LOGGING_CATEGORY(lcDemo, "dorvo.demo")

namespace testsupport {

namespace {

QString randomText(int length, QStringView alphabet)
{
    QString out;
    for (int i = 0; i < length; ++i)
        out += alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size())));
    return out;
}

// 32 random bytes in base64url without padding: 43 characters.
QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange counts 32-bit words, not bytes, so the 32-byte buffer is 8 of them.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomHex(int length)
{
    return randomText(length, u"0123456789abcdef");
}
QString randomDigits(int length)
{
    return randomText(length, u"0123456789");
}

Reply error(const char* code, int status)
{
    return Reply::json(QJsonObject { { QStringLiteral("error"), QString::fromLatin1(code) } }, status);
}

QJsonObject cases(const QString& nom, const QString& gen, const QString& dat, const QString& acc, const QString& ins,
    const QString& pre)
{
    return { { QStringLiteral("nom"), nom }, { QStringLiteral("gen"), gen }, { QStringLiteral("dat"), dat },
        { QStringLiteral("acc"), acc }, { QStringLiteral("ins"), ins }, { QStringLiteral("pre"), pre } };
}

// Applied both to a posted name and to one read from the state file. It is anchored at both ends:
// "ab" is too short, and "a-b-c" has a character outside the set.
const QRegularExpression kUsernamePattern(QStringLiteral("^[A-Za-z0-9_]{3,30}$"));

} // namespace

// Every endpoint of the demo, in one place.
const DemoService::Endpoint DemoService::kEndpoints[] = {
    { "GET", "/_native/auth-methods", false, &DemoService::authMethods },
    { "POST", "/_native/password-sign-in", false, &DemoService::passwordSignIn },
    { "POST", "/_native/mail-login/request", false, &DemoService::mailRequest },
    { "POST", "/_native/mail-login/confirm", false, &DemoService::mailConfirm },
    { "POST", "/_native/mail-login/resend", false, &DemoService::mailResend },
    { "GET", "/_native/session", true, &DemoService::session },
    { "POST", "/_native/sign-out", true, &DemoService::signOut },
    { "GET", "/api/account/username", true, &DemoService::username },
    { "POST", "/api/account/username", true, &DemoService::username },
    { "GET", "/api/persona", true, &DemoService::persona },
};

DemoService::DemoService(FixtureServer& server, Options options, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_options(std::move(options))
    , m_accountId(QStringLiteral("acc_") + randomHex(16))
{
    // The state comes first, so that the random password and code below are drawn only when
    // neither the caller nor the file gave one.
    loadState();
    if (m_options.password.isEmpty())
        m_options.password = randomText(14, u"abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    if (m_options.totp && m_totpCode.isEmpty())
        m_totpCode = randomDigits(6);
    // Written on every start, so a freshly drawn password, code and account id are still the same
    // after a restart.
    saveState();
    for (const Endpoint& e : kEndpoints) {
        server.on(e.method, QString::fromLatin1(e.path)).handle([this, e](const Request& r) {
            const QString token = liveToken(r);
            // The row's signedIn flag is enforced here, so a handler marked with it gets a live,
            // non-empty token; the others get whatever liveToken found, often an empty string.
            Reply reply = e.signedIn && token.isEmpty() ? error("session_required", 401) : (this->*e.answer)(r, token);
            // The filter runs last and sees refusals too, so the status logged below is the one
            // sent.
            if (m_options.filter)
                reply = m_options.filter(r, std::move(reply));
            qCInfo(lcDemo).noquote() << r.method << r.path << reply.statusCode();
            return reply;
        });
    }
}

void DemoService::route(const char* method, const QString& path, Answer answer)
{
    const QString where = path;
    const QByteArray verb(method);
    m_server.on(verb, path).handle([this, verb, where, answer = std::move(answer)](const Request& r) {
        // An area's answer is not called without a live token, so it needs no check of its own.
        Reply reply = liveToken(r).isEmpty() ? error("session_required", 401) : answer(r);
        if (m_options.filter)
            reply = m_options.filter(r, std::move(reply));
        qCInfo(lcDemo).noquote() << verb << where << reply.statusCode();
        // Reads and refused writes skip the snapshots. The status tested is the one after the
        // filter.
        if (verb != "GET" && reply.statusCode() < 300)
            keepAreas();
        return reply;
    });
}

void DemoService::keep(const QString& area, const QJsonValue& value)
{
    // Replaces the area's whole value, with no merging, and writes the file at once.
    m_kept.insert(area, value);
    saveState();
}

// Only registers: nothing is asked or saved until the next successful write. The snapshot is
// called for as long as the service answers, so whatever it captures has to live that long.
void DemoService::keepAlong(const QString& area, std::function<QJsonValue()> snapshot)
{
    m_keepers.append({ area, std::move(snapshot) });
}

void DemoService::keepAreas()
{
    bool changed = false;
    // Each registered area is asked, whichever route was written to, as a route does not say which
    // area it belongs to. The comparison keeps unchanged state from rewriting the file, and
    // several changed areas cost one save.
    for (const auto& [area, snapshot] : std::as_const(m_keepers)) {
        const QJsonValue now = snapshot();
        if (m_kept.value(area) != now) {
            m_kept.insert(area, now);
            changed = true;
        }
    }
    if (changed)
        saveState();
}

// Expiry and the rate limit both read the time here, so a clock given in the options moves them
// together.
qint64 DemoService::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentMSecsSinceEpoch();
}

QString DemoService::liveToken(const Request& request)
{
    const QByteArray auth = request.header("authorization");
    if (!auth.startsWith("Bearer "))
        return {};
    const QString token = QString::fromLatin1(auth.mid(7));
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return {};
    // A session is over at the very millisecond of expiresAt. It is dropped from memory without a
    // save, since loadState leaves out ended sessions anyway.
    if (it->expiresAt <= now()) {
        m_sessions.erase(it);
        return {};
    }
    return token;
}

// Only counts; noteFailure adds the times. Failures at 0, 10, 20, 30 and 40 s block the login
// until 60 s, when the first one drops out and four remain. Old times are removed on the way, so
// the list stays short.
bool DemoService::rateLimited(const QString& key)
{
    QList<qint64>& times = m_failures[key];
    const qint64 from = now() - 60 * 1000;
    times.removeIf([from](qint64 t) { return t <= from; });
    return times.size() >= kAttemptsPerMinute;
}

void DemoService::noteFailure(const QString& key)
{
    m_failures[key].append(now());
}

bool DemoService::isAccount(const QString& login) const
{
    return login.compare(m_options.email, Qt::CaseInsensitive) == 0
        || login.compare(m_options.username, Qt::CaseInsensitive) == 0;
}

void DemoService::loadState()
{
    if (m_options.stateFile.isEmpty())
        return;
    QFile file(m_options.stateFile);
    // A file that cannot be opened, as on a first start when there is none, leaves the defaults in
    // place without a message.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    file.close();
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        // Kept for a look, never overwritten: the demo starts afresh beside it.
        const QString aside = m_options.stateFile + QStringLiteral(".bad-") + QString::number(now());
        const bool moved = QFile::rename(m_options.stateFile, aside);
        QTextStream(stderr) << "demo: cannot read " << m_options.stateFile << " (" << parsed.errorString() << "); "
                            << (moved ? QStringLiteral("set aside as ") + aside : QStringLiteral("left as it is"))
                            << ", starting afresh\n";
        return;
    }
    const QJsonObject state = document.object();
    if (state.value(QStringLiteral("account_id")).isString())
        m_accountId = state.value(QStringLiteral("account_id")).toString();
    // A password given by the caller wins over the kept one.
    if (m_options.password.isEmpty())
        m_options.password = state.value(QStringLiteral("password")).toString();
    m_totpCode = state.value(QStringLiteral("totp_code")).toString();
    // Unlike the password, a kept username wins over the one in the options, but only when it fits
    // the pattern.
    if (const QString name = state.value(QStringLiteral("username")).toString();
        kUsernamePattern.match(name).hasMatch())
        m_options.username = name;
    m_kept = state.value(QStringLiteral("kept")).toObject();
    const QJsonObject sessions = state.value(QStringLiteral("sessions")).toObject();
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        const QJsonObject s = it.value().toObject();
        // JSON numbers are doubles; milliseconds since the epoch stay well below 2^53, so the cast
        // loses nothing.
        const qint64 expiresAt = qint64(s.value(QStringLiteral("expires_at")).toDouble());
        if (expiresAt > now())
            m_sessions.insert(it.key(), { s.value(QStringLiteral("session_id")).toString(), expiresAt });
    }
}

void DemoService::saveState() const
{
    if (m_options.stateFile.isEmpty())
        return;
    QJsonObject sessions;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
        sessions.insert(it.key(),
            QJsonObject { { QStringLiteral("session_id"), it->sessionId },
                { QStringLiteral("expires_at"), double(it->expiresAt) } });
    const QJsonObject state { { QStringLiteral("account_id"), m_accountId },
        { QStringLiteral("password"), m_options.password }, { QStringLiteral("totp_code"), m_totpCode },
        { QStringLiteral("username"), m_options.username }, { QStringLiteral("sessions"), sessions },
        { QStringLiteral("kept"), m_kept } };
    // Tokens and the password: readable by the owner only.
    QSaveFile file(m_options.stateFile);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDemo) << "cannot keep the demo state in" << m_options.stateFile;
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(state).toJson());
    // QSaveFile writes beside the target, and commit() is what puts the new file in its place, so
    // an interrupted write leaves the old state whole.
    file.commit();
}

Reply DemoService::newSession()
{
    const QString token = randomToken();
    // The product needs the 64-bit type of kSessionSeconds: 2,592,000 s times 1000 is more than a
    // signed 32-bit integer holds.
    const Session s { QStringLiteral("ses_") + randomHex(16), now() + kSessionSeconds * 1000 };
    m_sessions.insert(token, s);
    saveState();
    return Reply::json(
        QJsonObject { { QStringLiteral("account_id"), m_accountId }, { QStringLiteral("session_id"), s.sessionId },
            { QStringLiteral("access_token"), token }, { QStringLiteral("expires_in"), kSessionSeconds } });
}

QString DemoService::newChallenge(bool afterPassword)
{
    const QString id = randomToken();
    // The caller gets back just the id; the code leaves through the mailSent signal, so whoever
    // listens to it plays the mailbox.
    m_challenges.insert(id, { randomDigits(6), now() + kChallengeMs, afterPassword, 0 });
    Q_EMIT mailSent(m_options.email, m_challenges[id].code);
    return id;
}

Reply DemoService::authMethods(const Request&, const QString&)
{
    return Reply::json(QJsonObject { { QStringLiteral("password"), true },
        { QStringLiteral("totp_required"), m_options.totp }, { QStringLiteral("invitation"), false },
        { QStringLiteral("password_recovery"), true }, { QStringLiteral("username"), true },
        { QStringLiteral("email_change"), true }, { QStringLiteral("mail_login"), true } });
}

Reply DemoService::passwordSignIn(const Request& r, const QString&)
{
    const QJsonObject body = r.json();
    const QJsonValue login = body.value(QStringLiteral("email"));
    const QJsonValue password = body.value(QStringLiteral("password"));
    if (!login.isString() || !password.isString())
        return error("bad_request", 400);
    if (body.value(QStringLiteral("installation_id")).toString().isEmpty())
        return error("installation_required", 400);
    // Trimmed and lower-cased, so " Demo" and "demo" count against the same limit.
    const QString key = login.toString().trimmed().toLower();
    // Checked before the password, so during a block even the right one is refused.
    if (rateLimited(key))
        return error("rate_limited", 429);
    if (!isAccount(key) || password.toString() != m_options.password) {
        noteFailure(key);
        return error("invalid_credentials", 403);
    }
    if (m_options.totp) {
        const QJsonValue code = body.value(QStringLiteral("totp_code"));
        // Reached only after the password has matched. A missing code is the client's cue to ask
        // for one and is not counted as a failure; a wrong code is.
        if (!code.isString())
            return error("mfa_required", 403);
        if (code.toString() != m_totpCode) {
            noteFailure(key);
            return error("invalid_credentials", 403);
        }
    }
    // The right password gives no session yet, just a challenge marked afterPassword, the mark
    // mailConfirm demands when two steps are on.
    if (m_options.twoStep)
        return Reply::json(QJsonObject { { QStringLiteral("challenge"), newChallenge(true) } }, 202);
    m_failures.remove(key);
    return newSession();
}

Reply DemoService::mailRequest(const Request& r, const QString&)
{
    const QJsonObject body = r.json();
    const QJsonValue email = body.value(QStringLiteral("email"));
    if (!email.isString())
        return error("bad_request", 400);
    if (body.value(QStringLiteral("installation_id")).toString().isEmpty())
        return error("installation_required", 400);
    const QString key = email.toString().trimmed().toLower();
    if (rateLimited(key))
        return error("rate_limited", 429);
    noteFailure(key); // every request counts, so mail cannot be sent in a flood
    if (key.compare(m_options.email, Qt::CaseInsensitive) == 0)
        return Reply::json(QJsonObject { { QStringLiteral("challenge"), newChallenge(false) } }, 202);
    // Unknown addresses get a challenge too, so the answer does not tell who has an account.
    const QString id = randomToken();
    // The empty code marks a challenge that cannot be confirmed: mailConfirm refuses whatever is
    // typed for it, and mailResend renews it without sending mail.
    m_challenges.insert(id, { QString(), now() + kChallengeMs, false, 0 });
    return Reply::json(QJsonObject { { QStringLiteral("challenge"), id } }, 202);
}

Reply DemoService::mailConfirm(const Request& r, const QString&)
{
    const QJsonObject body = r.json();
    const QString id = body.value(QStringLiteral("challenge")).toString();
    const QJsonValue code = body.value(QStringLiteral("code"));
    if (!code.isString() || body.value(QStringLiteral("installation_id")).toString().isEmpty())
        return error("bad_request", 400);
    const auto it = m_challenges.find(id);
    if (it == m_challenges.end() || it->expiresAt <= now()) {
        m_challenges.remove(id);
        return error("mail_challenge_ended", 410);
    }
    // With two steps on, a mailed code alone is not enough: a challenge begun by mailRequest is
    // refused, without counting as a wrong code.
    if (m_options.twoStep && !it->afterPassword)
        return error("mail_password_required", 403);
    if (it->code.isEmpty() || code.toString() != it->code) {
        // The first four wrong codes answer "invalid_code"; the fifth ends the challenge, and
        // after that even the right code gets 410.
        if (++it->wrongCodes >= kAttemptsPerMinute) {
            m_challenges.erase(it);
            return error("mail_challenge_ended", 410);
        }
        return error("invalid_code", 403);
    }
    // Erased before the session is made, so a code works once.
    m_challenges.erase(it);
    return newSession();
}

Reply DemoService::mailResend(const Request& r, const QString&)
{
    const QJsonObject body = r.json();
    const QString id = body.value(QStringLiteral("challenge")).toString();
    if (body.value(QStringLiteral("installation_id")).toString().isEmpty())
        return error("bad_request", 400);
    const auto it = m_challenges.find(id);
    if (it == m_challenges.end() || it->expiresAt <= now()) {
        m_challenges.remove(id);
        return error("mail_challenge_ended", 410);
    }
    if (m_options.twoStep && !it->afterPassword)
        return error("mail_password_required", 403);
    // The challenge keeps its id, so the client goes on with the one it has, with a full term and
    // a fresh count of tries. A new code replaces the old one, which stops working.
    it->expiresAt = now() + kChallengeMs;
    it->wrongCodes = 0;
    if (!it->code.isEmpty()) {
        it->code = randomDigits(6);
        Q_EMIT mailSent(m_options.email, it->code);
    }
    return Reply::json(QJsonObject {}, 202);
}

// The table lets only live tokens in here, so the lookup by token finds an existing session and
// does not create one.
Reply DemoService::session(const Request&, const QString& token)
{
    // Checking a session extends it to a full term from now.
    Session& s = m_sessions[token];
    // The maximum keeps the later end if the clock has been set back since the last check.
    s.expiresAt = std::max(s.expiresAt, now() + kSessionSeconds * 1000);
    saveState();
    return Reply::json(QJsonObject { { QStringLiteral("account_id"), m_accountId },
        { QStringLiteral("session_id"), s.sessionId }, { QStringLiteral("expires_at"), s.expiresAt } });
}

Reply DemoService::signOut(const Request&, const QString& token)
{
    // Ends this session alone; others stay signed in. Without the save after it, a restart would
    // bring the token back.
    m_sessions.remove(token);
    saveState();
    return Reply::json(QJsonObject { { QStringLiteral("ok"), true } });
}

Reply DemoService::username(const Request& r, const QString&)
{
    // Reads and writes share this handler: a GET goes straight to the reply at the end, and a
    // successful POST gets the same reply with the new name in it.
    if (r.method == "POST") {
        const QString name = r.json().value(QStringLiteral("username")).toString();
        if (!kUsernamePattern.match(name).hasMatch())
            return error("invalid_username", 400);
        static const QStringList kTaken { QStringLiteral("admin"), QStringLiteral("support"), QStringLiteral("dorvo") };
        if (kTaken.contains(name, Qt::CaseInsensitive))
            return error("username_unavailable", 409);
        // isAccount compares with this field, so signing in works with the new name from now on
        // and no longer with the old one.
        m_options.username = name;
        saveState();
    }
    return Reply::json(QJsonObject { { QStringLiteral("editable"), true }, { QStringLiteral("email"), m_options.email },
        { QStringLiteral("username"), m_options.username } });
}

Reply DemoService::persona(const Request&, const QString&)
{
    const QString n = QStringLiteral("Dorvo");
    return Reply::json(QJsonObject { { QStringLiteral("persona"),
                                         QJsonObject { { QStringLiteral("name"), cases(n, n, n, n, n, n) },
                                             { QStringLiteral("gender"), "m" }, { QStringLiteral("preset"), "brisko" },
                                             { QStringLiteral("custom"), "" }, { QStringLiteral("lang"), "ru" } } },
        { QStringLiteral("user"),
            QJsonObject { { QStringLiteral("name"),
                              cases(QStringLiteral("Алексей"), QStringLiteral("Алексея"), QStringLiteral("Алексею"),
                                  QStringLiteral("Алексея"), QStringLiteral("Алексеем"), QStringLiteral("Алексее")) },
                { QStringLiteral("gender"), "m" } } } });
}

} // namespace testsupport
