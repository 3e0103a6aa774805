/*
 * Runs a scripted HTTPS server on the loopback address inside the test process. Each accepted
 * socket gets an HttpConnection: pump() cuts requests out of its buffer, dispatch() finds the
 * Route, Route::next() yields a Reply, and perform() sends, holds, stalls or cuts it. A connection
 * answers one request at a time, and the work runs on the event loop without locks, so a test must
 * let that loop turn. Certificates are made or loaded once per process. Range replies and
 * UploadSink are built on top of the same handlers.
 */
#include "support/fixture_server.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <optional>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFixture, "dorvo.fixture")

namespace testsupport {

namespace {

// Applies while the end of the head has not been found; a longer unfinished head is refused.
constexpr qsizetype kMaxHead = 64 * 1024;
// Compared with the announced length, or with the sum of the chunks, before the body's bytes are
// waited for.
constexpr qint64 kMaxBody = 64 * 1024 * 1024;

// ---- the test CA -------------------------------------------------------------------------

struct Certificates {
    // Made only when no folder is given to keep the CA in.
    std::optional<QTemporaryDir> dir;
    // A path, because trustFixtureCa() loads the CA from a file and passes the name on in the
    // environment.
    QString caFile;
    QSslCertificate cert;
    QSslKey key;
};

const char kOpensslConfig[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = Dorvo Test CA
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

// Blocks for up to 30 seconds and ends the process on any failure, including a program that cannot
// be started, as no server can run without its certificate.
void openssl(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// Elliptic-curve keys and two openssl runs keep this short; it runs once per process.
const Certificates& certificates()
{
    // A static local is initialised once, even with several threads. It holds the temporary folder
    // too, so caFile stays readable until the process's statics are destroyed.
    static const std::unique_ptr<Certificates> certs = [] {
        auto c = std::make_unique<Certificates>();
        // A demo service that restarts keeps its CA there, so a running app trusts it again.
        const QString kept = qEnvironmentVariable("DORVO_FIXTURE_CERT_DIR");
        if (kept.isEmpty())
            c->dir.emplace();
        if (kept.isEmpty() && !c->dir->isValid())
            qFatal("no temporary folder for the fixture CA");
        const QString dir = kept.isEmpty() ? c->dir->path() : kept;
        if (!kept.isEmpty() && !QDir().mkpath(dir))
            qFatal("cannot create %s", qPrintable(dir));
        const auto present
            = [&dir](const char* name) { return QFile::exists(dir + QLatin1Char('/') + QLatin1String(name)); };
        // If one of the three is missing, all are made anew, so the server certificate matches the
        // CA beside it. Clients that trusted the former CA then have to load the new one.
        if (!present("ca.pem") || !present("server.pem") || !present("server.key")) {
            QFile cnf(dir + QStringLiteral("/openssl.cnf"));
            if (!cnf.open(QIODevice::WriteOnly) || cnf.write(kOpensslConfig) < 0)
                qFatal("cannot write the openssl configuration");
            // Closing flushes the buffered text before openssl reads the file.
            cnf.close();
            // "-nodes" leaves the keys without a passphrase; QSslKey below is given none.
            const QStringList ec = { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
            // The first run makes the self-signed CA. File names are relative to `dir`, the
            // working folder of the process.
            openssl(dir,
                QStringList { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                    QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"), QStringLiteral("ca"),
                    QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-keyout"),
                    QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem") }
                    + ec);
            // OpenSSL 3 signs with the CA straight from "req", which saves a process start.
            openssl(dir,
                QStringList { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                    QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"), QStringLiteral("server"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-CA"),
                    QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-set_serial"), QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)),
                    QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-keyout"),
                    QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.pem") }
                    + ec);
        }
        // Done for files from an earlier run as well, not just for new ones.
        QFile::setPermissions(dir + QStringLiteral("/ca.key"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::setPermissions(dir + QStringLiteral("/server.key"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        c->caFile = dir + QStringLiteral("/ca.pem");
        c->cert = QSslCertificate(readAll(dir + QStringLiteral("/server.pem")), QSsl::Pem);
        // The algorithm must match the "ec" keys made above; a key of another kind in the folder
        // gives a null key and ends the process.
        c->key = QSslKey(readAll(dir + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
        if (c->cert.isNull() || c->key.isNull())
            qFatal("the fixture certificate could not be loaded");
        return c;
    }();
    return *certs;
}

// ---- HTTP -----------------------------------------------------------------------------------

QByteArray reason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Incomplete leaves the buffer alone and waits for more bytes. Bad and TooLarge are answered with
// 400 and 413, and the connection closes after them.
enum class Parsed { Incomplete, Done, Bad, TooLarge };

// Filled afresh at each attempt, since parse() starts again at the buffer's first byte. `consumed`
// counts after Done; `headDone` and `expected` can already be set when the result is Incomplete.
struct Incoming {
    Request request;
    qsizetype consumed = 0;
    bool keepAlive = true;
    bool expectsContinue = false;
    bool headDone = false;
    qsizetype expected = 0; // the whole request's size, when its head tells
    qsizetype bodyStart = -1; // a plain body still to take from the buffer: where it starts
};

// True means a whole body, with `end` just past it; false means broken if `bad` is set, otherwise
// more bytes are needed. For "4\\r\\nWiki\\r\\n0\\r\\n\\r\\n" from 0, the size line moves pos to
// 3, the data to 9, the zero line to 12, and end is 14.
bool decodeChunked(const QByteArray& in, qsizetype pos, QByteArray& body, qsizetype& end, bool& bad)
{
    body.clear();
    for (;;) {
        const qsizetype eol = in.indexOf("\r\n", pos);
        if (eol < 0)
            return false;
        QByteArray sizeText = in.mid(pos, eol - pos);
        // A chunk extension is cut off: "1a;x=y" leaves "1a", which read as hexadecimal is 26.
        if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0)
            sizeText.truncate(semi);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        // The new chunk's size is counted before its data has come, so an oversized body is
        // refused early.
        if (!ok || size < 0 || body.size() + size > kMaxBody) {
            bad = true;
            return false;
        }
        pos = eol + 2;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            if (in.mid(pos, 2) == "\r\n") {
                end = pos + 2;
                return true;
            }
            const qsizetype t = in.indexOf("\r\n\r\n", pos);
            if (t < 0)
                return false;
            end = t + 4;
            return true;
        }
        // Waits for the data and the line end behind it together, so the check below can look at
        // both bytes.
        if (in.size() < pos + size + 2)
            return false;
        if (in.mid(pos + size, 2) != "\r\n") {
            bad = true;
            return false;
        }
        body += in.mid(pos, size);
        pos += size + 2;
    }
}

// Reads from the start of `in` and leaves it unchanged; pump() removes the `consumed` bytes.
Parsed parse(const QByteArray& in, Incoming& out)
{
    const qsizetype headEnd = in.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return in.size() > kMaxHead ? Parsed::Bad : Parsed::Incomplete;
    // Split at the line feed alone; trimming each line takes off the carriage return.
    const QList<QByteArray> lines = in.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // "GET /a?b=1 HTTP/1.1" passes. A target that does not start with a slash, such as "*" or a
    // full URL, is refused.
    if (first.size() != 3 || !first[1].startsWith('/') || !first[2].startsWith("HTTP/1."))
        return Parsed::Bad;
    Request& r = out.request;
    r = Request {};
    r.method = first[0];
    const QByteArray target = first[1];
    const qsizetype q = target.indexOf('?');
    // The path is decoded here, but the query stays encoded: decoding "a%26b" before splitting
    // would turn one value into two items.
    r.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    r.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Zero means a header without a name, a negative value a line without a colon.
        if (colon <= 0)
            return Parsed::Bad;
        // Names are stored in lower case, so lookups in `headers` have to use lower case.
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined: "a" and "b" become "a, b". Two Content-Length headers of 5
        // become "5, 5", which is no number, and the request is refused below.
        r.headers[name] = r.headers.contains(name) ? r.headers[name] + ", " + value : value;
    }
    const QByteArray connection = r.header("connection").toLower();
    // HTTP/1.1 keeps the connection unless told to close it; an older version closes it unless
    // told to keep it.
    out.keepAlive = first[2] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    out.expectsContinue = r.header("expect").toLower() == "100-continue";
    out.headDone = true;

    const qsizetype bodyStart = headEnd + 4;
    // Checked before Content-Length, so a request with both is read by its chunks.
    if (r.header("transfer-encoding").toLower().contains("chunked")) {
        bool bad = false;
        qsizetype end = 0;
        if (decodeChunked(in, bodyStart, r.body, end, bad)) {
            // `bodyStart` stays -1, which tells pump() that the body is already decoded into the
            // request.
            out.consumed = end;
            return Parsed::Done;
        }
        return bad ? Parsed::Bad : Parsed::Incomplete;
    }
    // Without a Content-Length the body is empty and the request ends with its head.
    qint64 length = 0;
    if (r.headers.contains("content-length")) {
        bool ok = false;
        length = r.header("content-length").toLongLong(&ok);
        if (!ok || length < 0)
            return Parsed::Bad;
        if (length > kMaxBody)
            return Parsed::TooLarge;
    }
    // Set before the return below, so pump() can size its buffer while the body is still coming.
    out.expected = bodyStart + length;
    if (in.size() < bodyStart + length)
        return Parsed::Incomplete;
    // The body is taken by the caller, which can often hand over the buffer instead of copying it.
    out.bodyStart = bodyStart;
    out.consumed = bodyStart + length;
    return Parsed::Done;
}

// Keeps the items in their order, and routes are compared by the whole list: a route for "a=1&b=2"
// does not match "b=2&a=1".
QList<QPair<QString, QString>> queryItems(const QString& query)
{
    return QUrlQuery(query).queryItems(QUrl::FullyDecoded);
}

Reply notFound()
{
    return Reply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("not_found") } }, 404);
}

} // namespace

// ---- Request --------------------------------------------------------------------------------

bool Request::hasQueryItem(const QString& key) const
{
    return QUrlQuery(query).hasQueryItem(key);
}

QString Request::queryValue(const QString& key) const
{
    // An absent key reads as an empty string; hasQueryItem() tells that from an empty value.
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}

QJsonObject Request::json() const
{
    // A body that is broken JSON, or no object, gives an empty object, so handlers see missing
    // fields and not an error.
    return QJsonDocument::fromJson(body).object();
}

// ---- Reply ----------------------------------------------------------------------------------

Reply Reply::json(const QJsonObject& body, int status)
{
    return bytes(QJsonDocument(body).toJson(QJsonDocument::Compact), status, "application/json");
}

Reply Reply::json(const QJsonArray& body, int status)
{
    return bytes(QJsonDocument(body).toJson(QJsonDocument::Compact), status, "application/json");
}

Reply Reply::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    return bytes(body, status, contentType);
}

Reply Reply::bytes(const QByteArray& body, int status, const QByteArray& contentType)
{
    Reply r;
    r.m_status = status;
    r.m_body = body;
    // With an empty content type the header is left out altogether.
    if (!contentType.isEmpty())
        r.m_headers.append({ "Content-Type", contentType });
    return r;
}

// Stores a size in place of bytes, so a huge reply costs no memory; stream() makes the bytes as
// they go out. Content-Length is set here because head() would otherwise count the empty body and
// announce 0.
Reply Reply::generated(qint64 size, const QByteArray& contentType)
{
    Reply r = bytes({}, 200, contentType);
    r.m_generated = std::max<qint64>(0, size);
    r.header("Content-Length", QByteArray::number(r.m_generated));
    return r;
}

// The given bytes first, then zeros up to `size`. The size is never below the head's own: 10 bytes
// with a size of 4 still send 10.
Reply Reply::padded(const QByteArray& head, qint64 size)
{
    Reply r = generated(std::max<qint64>(size, head.size()));
    r.m_body = head;
    r.m_padded = true;
    return r;
}

Reply Reply::redirect(const QByteArray& location, int status)
{
    return Reply::status(status).header("Location", location);
}

// Each byte depends on its offset alone, so pieces join up to the same data however they are cut:
// offset 250 and count 3 give 250, 0, 1. A 64 KiB piece does not end on a full round (65536 % 251
// is 25), so a repeated or shifted piece shows up in a comparison.
QByteArray generatedBytes(qint64 offset, qint64 count)
{
    QByteArray out(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        out[i] = char((offset + i) % 251);
    return out;
}

namespace {

// With a head of 10 bytes, offset 4 and count 8 copy 6 bytes and leave 2 zeros. Past the head
// there is nothing to copy.
QByteArray paddedBytes(const QByteArray& head, qint64 offset, qint64 count)
{
    QByteArray out(count, '\0');
    if (offset < head.size())
        std::memcpy(out.data(), head.constData() + offset, size_t(std::min<qint64>(count, head.size() - offset)));
    return out;
}

} // namespace

Reply Reply::status(int status)
{
    Reply r;
    r.m_status = status;
    return r;
}

// Closes the connection without sending a byte of an answer.
Reply Reply::drop()
{
    Reply r;
    r.m_action = Action::Drop;
    return r;
}

// Leaves the request waiting until FixtureServer::release() supplies the real reply.
Reply Reply::hold()
{
    Reply r;
    r.m_action = Action::Hold;
    return r;
}

// Replaces a header of the same name in any letter case, so a test can override Content-Type or
// Content-Length without sending it twice.
Reply& Reply::header(const QByteArray& name, const QByteArray& value)
{
    m_headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    m_headers.append({ name, value });
    return *this;
}

// The delay is applied in pump(), before perform(). A reply handed to release() goes straight to
// perform() and is not delayed.
Reply& Reply::after(int delayMs)
{
    m_delayMs = delayMs;
    return *this;
}

// The head still announces the full length, so the client sees a body cut short after `bodyBytes`.
Reply& Reply::resetAfter(qsizetype bodyBytes)
{
    m_action = Action::ResetMidBody;
    m_partial = bodyBytes;
    return *this;
}

// Like resetAfter(), but the connection stays open and silent, which leaves it to the client's
// timeout to end it.
Reply& Reply::stallAfter(qsizetype bodyBytes)
{
    m_action = Action::StallMidBody;
    m_partial = bodyBytes;
    return *this;
}

// ---- Route ----------------------------------------------------------------------------------

Route& Route::reply(const Reply& reply)
{
    // Each call adds one step. Steps are played in order and the last one repeats: with two steps,
    // requests get the first, the second, the second again.
    m_steps.append([reply](const Request&) { return reply; });
    return *this;
}

Route& Route::handle(Handler handler)
{
    m_steps.append(std::move(handler));
    return *this;
}

Reply Route::next(const Request& request)
{
    if (m_steps.isEmpty())
        return Reply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("no_reply_scripted") } }, 501);
    // A copy: the handler may script this very route again while it runs.
    const Handler step = m_steps.at(std::min<qsizetype>(m_hits, m_steps.size() - 1));
    // Counted before the step runs: if the handler scripts this route anew, the fresh count of 0
    // must not be raised afterwards.
    ++m_hits;
    return step(request);
}

// ---- FixtureServer --------------------------------------------------------------------------

class HttpConnection;

namespace {

// Qt's HTTP client resends a request whose connection closed unanswered, and a test's clients may
// outlive its server. Given back, the port could go to the next server, in this process or in
// another test's, which would then take that request for one of its own. So the listening socket
// stays until the process ends, and whatever still comes to it is cut at once.
struct KeptPort {
    // A duplicate of the server's descriptor, still listening after the server itself is gone.
    int fd;
    QSocketNotifier* incoming;
};

QHash<quint16, KeptPort>& keptPorts()
{
    static QHash<quint16, KeptPort> ports;
    return ports;
}

void keepPortTaken(QTcpServer& listener)
{
    if (!listener.isListening())
        return;
    // The port has to be read before close(), which resets it.
    const quint16 port = listener.serverPort();
    // Both descriptors refer to the same kernel socket, so it goes on listening when the listener
    // closes its own.
    const int fd = ::dup(int(listener.socketDescriptor()));
    listener.close();
    if (fd < 0)
        return;
    // No parent: it goes with the process, as does the port.
    auto* incoming = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(incoming, &QSocketNotifier::activated, [fd] {
        int connection;
        // One activation can stand for several waiting connections, so all are taken. The loop
        // ends when accept4 fails for want of another one, which requires the socket to be
        // non-blocking.
        while ((connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            // Lingering for zero seconds makes close() reset the connection instead of ending it
            // in order, so the client fails at once.
            const linger reset { 1, 0 };
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(connection);
        }
    });
    keptPorts().insert(port, { fd, incoming });
}

// A server asking for a kept port by its number is the same service coming back: it listens on the
// kept socket.
bool takeBackPort(QTcpServer& listener, quint16 port)
{
    const auto kept = keptPorts().constFind(port);
    if (port == 0 || kept == keptPorts().constEnd())
        return false;
    // Copied out because erase() invalidates the iterator.
    const KeptPort taken = *kept;
    keptPorts().erase(kept);
    // The notifier must go before the listener gets the descriptor, or both would accept
    // connections from it.
    delete taken.incoming;
    // On success the listener owns the descriptor. On failure the constructor tries an ordinary
    // listen().
    return listener.setSocketDescriptor(taken.fd);
}

} // namespace

// Connections hold a raw pointer to this, so they have to be destroyed first; the server's
// destructor sees to it.
struct FixtureServer::Private {
    struct Entry {
        QByteArray method;
        QString path;
        // True when the route was given without a "?", and it then matches whatever the query is.
        bool anyQuery = true;
        QList<QPair<QString, QString>> query;
        // On the heap so that the reference returned by on() survives when the vector grows.
        std::unique_ptr<Route> route;
    };

    QSslServer listener;
    bool keepPort = false; // the system picked the port: it stays taken when the server ends
    std::vector<Entry> routes;
    QList<Request> recorded;
    // A guarded pointer turns null when a waiting client leaves, which held() and release() check.
    QList<QPointer<HttpConnection>> held;
    // Each connection enters itself in its constructor and leaves in its destructor.
    QList<HttpConnection*> open;
    // Counts up for the server's whole life and also numbers the connections, the first being 1.
    int accepted = 0;
    bool recording = true;
    QElapsedTimer clock;

    // A route with the exact query wins over one for any query, whichever was added first. With
    // "/a" and "/a?x=1" scripted, x=1 goes to the second and x=2 to the first.
    Reply dispatch(const Request& request)
    {
        const Entry* any = nullptr;
        const auto items = queryItems(request.query);
        for (const Entry& e : routes) {
            if (e.method != request.method || e.path != request.path)
                continue;
            if (!e.anyQuery && e.query == items)
                return e.route->next(request);
            if (e.anyQuery)
                any = &e;
        }
        return any ? any->route->next(request) : notFound();
    }
};

// One accepted TLS connection: reads requests one after another and answers them in order.
class HttpConnection : public QObject {
public:
    HttpConnection(QSslSocket* socket, int id, FixtureServer::Private* server)
        : m_socket(socket)
        , m_id(id)
        , m_server(server)
    {
        // The socket becomes a child, so deleting the connection deletes it too.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this] {
            // Straight into the buffer, which pump() sized for the whole request once its head came.
            const qint64 available = m_socket->bytesAvailable();
            const qsizetype had = m_in.size();
            m_in.resize(had + available);
            const qint64 got = m_socket->read(m_in.data() + had, available);
            // Cut back to what was really read; a failed read gives -1 and leaves the buffer as it
            // was.
            m_in.resize(had + std::max<qint64>(got, 0));
            pump();
        });
        // Deleted later, because the signal comes from the socket this object owns.
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                qCDebug(lcFixture) << "connection" << m_id << m_socket->errorString();
        });
        m_server->open.append(this);
        // A client that left while waiting to be accepted sends no further `disconnected`, so the
        // object has to arrange its own end here.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            return;
        }
        // Bytes that arrived before readyRead was connected would otherwise lie unread until the
        // next ones came.
        m_in = socket->readAll();
        // Runs from the event loop, so the accept loop finishes before any handler is called.
        QTimer::singleShot(0, this, [this] { pump(); });
    }

    ~HttpConnection() override
    {
        // Without this, signals sent while the child socket is torn down could reach a
        // half-destroyed object.
        m_socket->disconnect(this);
        m_server->open.removeOne(this);
    }

    // Called by pump(), by the delay timer or by release(). A full answer on a kept connection
    // clears m_busy and lets the next request in; other outcomes keep the connection from reading
    // on.
    void perform(const Reply& reply)
    {
        // Hold and Drop send no body, so they take the plain path even with a generated one.
        if (reply.generatedSize() >= 0 && reply.action() != Reply::Action::Hold
            && reply.action() != Reply::Action::Drop) {
            stream(reply);
            return;
        }
        switch (reply.action()) {
        case Reply::Action::Hold:
            // m_busy stays true, so requests behind this one wait until release() answers it.
            m_server->held.append(this);
            return;
        case Reply::Action::Drop:
            // Set before abort(), because pump() may be further up the stack and checks it before
            // its next round.
            m_dead = true;
            m_socket->abort();
            deleteLater();
            return;
        case Reply::Action::Answer:
            // A HEAD request gets the Content-Length of the full body but no body.
            m_socket->write(head(reply) + (m_isHead ? QByteArray() : reply.body()));
            if (!m_keepAlive) {
                m_dead = true;
                // Pending bytes are still written before the socket closes; its `disconnected`
                // signal then deletes this object.
                m_socket->disconnectFromHost();
                return;
            }
            m_busy = false;
            // After a delayed or released reply no pump() is running, so requests already in the
            // buffer need this push.
            QTimer::singleShot(0, this, [this] { pump(); });
            return;
        case Reply::Action::StallMidBody:
            // No request is read any more, but the socket stays open until the client gives up or
            // the server ends.
            m_dead = true;
            m_socket->write(head(reply) + reply.body().left(reply.partialBytes()));
            return;
        case Reply::Action::ResetMidBody:
            m_dead = true;
            m_socket->write(head(reply) + reply.body().left(reply.partialBytes()));
            abortWhenFlushed();
            return;
        }
    }

private:
    // A generated body goes out in pieces as the socket drains; then it ends as its action says.
    void stream(const Reply& reply)
    {
        // Kept as a member because feed() goes on from later signals, when the caller's reply may
        // be gone.
        m_streamReply = reply;
        m_streamed = 0;
        // A reply of 1 MiB with resetAfter(100) stops after 100 bytes, though its head announces
        // the full size.
        m_streamEnd = reply.action() == Reply::Action::Answer
            ? reply.generatedSize()
            : std::min<qint64>(reply.partialBytes(), reply.generatedSize());
        m_dead = reply.action() != Reply::Action::Answer;
        m_socket->write(head(reply));
        // Connected once per connection; a second streamed reply would otherwise have feed()
        // called twice per signal.
        if (!m_streamWired) {
            m_streamWired = true;
            connect(m_socket, &QSslSocket::encryptedBytesWritten, this, [this] { feed(); });
        }
        m_streaming = true;
        feed();
    }

    void feed()
    {
        constexpr qint64 kPiece = 64 * 1024;
        // Plain and encrypted bytes not yet sent count together. Writing stops at this mark, so
        // memory stays bounded however large the reply is.
        constexpr qint64 kQueued = 512 * 1024;
        if (!m_streaming)
            return;
        while (m_streamed < m_streamEnd && m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kQueued) {
            // The last piece is what remains: 100,000 bytes go out as 65,536 and 34,464.
            const qint64 n = std::min(kPiece, m_streamEnd - m_streamed);
            m_socket->write(m_streamReply.isPadded() ? paddedBytes(m_streamReply.body(), m_streamed, n)
                                                     : generatedBytes(m_streamed, n));
            m_streamed += n;
        }
        // The queue is full; the next encryptedBytesWritten signal calls feed() again.
        if (m_streamed < m_streamEnd)
            return;
        // Cleared before the reply is ended, so later write signals do not end it a second time.
        m_streaming = false;
        switch (m_streamReply.action()) {
        case Reply::Action::ResetMidBody:
            abortWhenFlushed();
            return;
        case Reply::Action::StallMidBody:
            return;
        default:
            if (!m_keepAlive) {
                m_dead = true;
                m_socket->disconnectFromHost();
                return;
            }
            m_busy = false;
            QTimer::singleShot(0, this, [this] { pump(); });
            return;
        }
    }

    // Takes requests from the buffer until one is unfinished, one is still being answered, or the
    // connection is done. A reply performed at once clears m_busy inside the loop, so pipelined
    // requests are handled in turn.
    void pump()
    {
        while (!m_busy && !m_dead) {
            Incoming next;
            const Parsed state = parse(m_in, next);
            if (state == Parsed::Incomplete) {
                // Room for the whole request is made once, so a large body does not move the
                // buffer again and again as it grows.
                if (next.expected > m_in.capacity())
                    m_in.reserve(next.expected);
                // parse() runs anew with each arrival, so the flag makes sure that the interim
                // answer goes out once per request.
                if (next.headDone && next.expectsContinue && !m_continued) {
                    m_continued = true;
                    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
                return;
            }
            if (state != Parsed::Done) {
                // After a framing error the start of the next request is unknown, so the
                // connection closes behind the answer. m_isHead is cleared so that the error's
                // body is sent.
                m_keepAlive = false;
                m_isHead = false;
                const int status = state == Parsed::TooLarge ? 413 : 400;
                perform(
                    Reply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("bad_request") } }, status));
                return;
            }
            if (next.bodyStart >= 0 && next.consumed == m_in.size()) {
                // The buffer holds this request alone: its body is the buffer less the head, no copy.
                next.request.body = std::exchange(m_in, {});
                next.request.body.remove(0, next.bodyStart);
            } else {
                if (next.bodyStart >= 0)
                    next.request.body = m_in.mid(next.bodyStart, next.consumed - next.bodyStart);
                // What follows belongs to the next request and is parsed in the next round.
                m_in.remove(0, next.consumed);
            }
            m_continued = false;
            m_busy = true;
            // Both flags must be set before perform(), which uses them for this reply's head, body
            // and closing.
            m_keepAlive = next.keepAlive;
            m_isHead = next.request.method == "HEAD";
            Request& r = next.request;
            r.connection = m_id;
            r.at = QDateTime::currentDateTimeUtc();
            r.elapsedMs = m_server->clock.elapsed();
            // Recorded before dispatch, so a handler that asks for requests() already finds its
            // own.
            if (m_server->recording)
                m_server->recorded.append(r);
            const Reply reply = m_server->dispatch(r);
            // `this` is the timer's context, so a client that leaves during the delay takes the
            // pending reply with it.
            if (reply.delayMs() > 0)
                QTimer::singleShot(reply.delayMs(), this, [this, reply] { perform(reply); });
            else
                perform(reply);
        }
    }

    QByteArray head(const Reply& reply) const
    {
        QByteArray h = "HTTP/1.1 " + QByteArray::number(reply.statusCode()) + ' ' + reason(reply.statusCode()) + "\r\n";
        // The two framing headers are added only where the reply did not set them itself, which
        // lets a test send a false length on purpose.
        bool length = false, connection = false;
        for (const auto& [name, value] : reply.headers()) {
            length = length || name.compare("content-length", Qt::CaseInsensitive) == 0;
            connection = connection || name.compare("connection", Qt::CaseInsensitive) == 0;
            h += name + ": " + value + "\r\n";
        }
        if (!length)
            h += "Content-Length: " + QByteArray::number(reply.body().size()) + "\r\n";
        if (!connection)
            h += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        return h + "\r\n";
    }

    // Everything written must reach the peer before the abort, or the part of the body would
    // be lost with it.
    void abortWhenFlushed()
    {
        auto check = [this] {
            // Runs after each write; both counters must be zero, as bytes move from the plain
            // queue to the encrypted one first.
            if (m_aborting || m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0)
                return;
            // Further signals may come during the wait, and this keeps them from starting a second
            // timer.
            m_aborting = true;
            // Empty queues mean that the kernel has the bytes, not that they have arrived, so they
            // get another 30 ms.
            QTimer::singleShot(30, this, [this] {
                m_socket->abort();
                deleteLater();
            });
        };
        connect(m_socket, &QSslSocket::encryptedBytesWritten, this, check);
        m_socket->flush();
        // If the flush already emptied the queues, no further signal may come, so the check is
        // also made directly.
        check();
    }

    QSslSocket* m_socket;
    int m_id;
    FixtureServer::Private* m_server;
    // Bytes received but not yet taken as a request; it can hold a part of one or several.
    QByteArray m_in;
    bool m_busy = false; // a request is being answered
    bool m_dead = false; // no further request will be read
    bool m_keepAlive = true;
    bool m_isHead = false;
    // Whether "100 Continue" has gone out for the request now arriving.
    bool m_continued = false;
    bool m_aborting = false;
    Reply m_streamReply;
    // Body bytes handed to the socket so far, which is also the offset of the next piece.
    qint64 m_streamed = 0;
    qint64 m_streamEnd = 0;
    bool m_streaming = false;
    bool m_streamWired = false;
};

FixtureServer::FixtureServer(QObject* parent, quint16 port)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    // Each request's elapsedMs counts from here.
    d->clock.start();
    const Certificates& certs = certificates();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certs.cert);
    tls.setPrivateKey(certs.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // It checks no peer, so it needs no CA: a list here would be loaded into every connection's context.
    tls.setCaCertificates({});
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Settles protocol negotiation on HTTP/1.1, the framing parse() understands, even if the
    // client also offers HTTP/2.
    tls.setAllowedNextProtocols({ QSslConfiguration::NextProtocolHttp1_1 });
    d->listener.setSslConfiguration(tls);
    d->listener.setMaxPendingConnections(100);
    auto accept = [this] {
        // One signal can stand for several connections, so the queue is emptied each time.
        while (d->listener.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(d->listener.nextPendingConnection());
            if (socket)
                new HttpConnection(socket, ++d->accepted, d.get());
        }
    };
    connect(&d->listener, &QTcpServer::pendingConnectionAvailable, this, accept);
    // Tried first, because while the kept socket holds the port an ordinary listen() on it would
    // fail.
    const bool takenBack = takeBackPort(d->listener, port);
    if (!takenBack && !d->listener.listen(QHostAddress::LocalHost, port))
        qCWarning(lcFixture) << "cannot listen on port" << port << d->listener.errorString();
    // A port asked for by number is released at the end, unless it had been kept before.
    d->keepPort = port == 0 || takenBack;
}

FixtureServer::~FixtureServer()
{
    // Connections point into d; they must go while it is still there.
    const QList<HttpConnection*> open = d->open;
    // Works on a copy, since each destructor removes its connection from d->open.
    qDeleteAll(open);
    // Has to happen while the listener is still open, as its descriptor is what gets duplicated.
    if (d->keepPort)
        keepPortTaken(d->listener);
}

bool FixtureServer::isListening() const
{
    return d->listener.isListening();
}

quint16 FixtureServer::port() const
{
    return d->listener.serverPort();
}

// Uses the address named in the certificate, so host name checks pass.
QString FixtureServer::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

QUrl FixtureServer::url(const QString& pathAndQuery) const
{
    // The two are simply joined, so the argument has to start with "/".
    return QUrl(origin() + pathAndQuery);
}

QString FixtureServer::caFile()
{
    return certificates().caFile;
}

QString FixtureServer::closedOrigin()
{
    // A socket bound but never listening holds the port, so nothing else takes it and every
    // connection to it is refused.
    static const quint16 port = [] {
        // The descriptor is left open for the rest of the process; closing it would free the port.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Port 0 in `addr` lets the system choose, and getsockname() then tells which port it was.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            qFatal("cannot reserve a closed port");
        return ntohs(addr.sin_port);
    }();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

// "/a" matches any query, "/a?x=1" that query alone, and "/a?" a request without items. The path
// is compared with the decoded request path, so it is written unencoded.
Route& FixtureServer::on(const QByteArray& method, const QString& target)
{
    const qsizetype q = target.indexOf('?');
    const QString path = q < 0 ? target : target.left(q);
    const bool anyQuery = q < 0;
    const auto query = anyQuery ? QList<QPair<QString, QString>>() : queryItems(target.mid(q + 1));
    for (Private::Entry& e : d->routes) {
        // The same target again empties the route and resets its count, but the object stays, so
        // references from earlier calls remain valid and now script the new steps.
        if (e.method == method && e.path == path && e.anyQuery == anyQuery && e.query == query) {
            *e.route = Route {};
            return *e.route;
        }
    }
    d->routes.push_back({ method, path, anyQuery, query, std::make_unique<Route>() });
    return *d->routes.back().route;
}

// Clients that left while waiting are not counted.
int FixtureServer::held() const
{
    return int(std::count_if(d->held.begin(), d->held.end(), [](const auto& c) { return !c.isNull(); }));
}

// Answers the longest waiting client that is still there, and returns false if none is. The entry
// is taken out before perform(), because a reply that holds again appends the connection anew.
bool FixtureServer::release(const Reply& reply)
{
    while (!d->held.isEmpty()) {
        QPointer<HttpConnection> c = d->held.takeFirst();
        if (c) {
            c->perform(reply);
            return true;
        }
    }
    return false;
}

QList<Request> FixtureServer::requests() const
{
    return d->recorded;
}

QList<Request> FixtureServer::requests(const QString& path) const
{
    QList<Request> out;
    for (const Request& r : d->recorded)
        if (r.path == path)
            out.append(r);
    return out;
}

void FixtureServer::clear()
{
    // Routes, their counts and held clients stay as they are.
    d->recorded.clear();
}

void FixtureServer::setRecording(bool on)
{
    // Recorded requests keep their bodies, so turning this off saves memory when a test sends
    // large ones.
    d->recording = on;
}

int FixtureServer::connections() const
{
    // Connections accepted so far, including closed ones, so a test can tell whether a client
    // reused its connection.
    return d->accepted;
}

// ---- trust ----------------------------------------------------------------------------------

void trustFixtureCa(const QString& caFile)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> known = conf.caCertificates();
    QList<QSslCertificate> add;
    // Adds only what is not there yet, so repeated calls do not lengthen the list.
    for (const QSslCertificate& c : QSslCertificate::fromPath(caFile))
        if (!known.contains(c))
            add.append(c);
    conf.addCaCertificates(add);
    // Applies to configurations made from the default after this call, so it has to come before a
    // client is set up.
    QSslConfiguration::setDefaultConfiguration(conf);
    // Processes started later inherit the variable.
    qputenv("DORVO_CA_FILE", caFile.toUtf8());
}

// ---- Range ----------------------------------------------------------------------------------

Reply rangeReply(const Request& request, const QByteArray& data, const QByteArray& contentType)
{
    const qint64 size = data.size();
    const QByteArray range = request.header("range").trimmed();
    // No range, another unit or several ranges: the whole data with 200, which HTTP allows a
    // server to answer.
    if (!range.startsWith("bytes=") || range.contains(','))
        return Reply::bytes(data, 200, contentType).header("Accept-Ranges", "bytes");
    // Six characters for "bytes=". "bytes=2-5" leaves "2-5", with dash 1, first 2 and last 5.
    const QByteArray bounds = range.mid(6).trimmed();
    const qsizetype dash = bounds.indexOf('-');
    bool okFirst = false, okLast = false;
    qint64 first = bounds.left(dash).toLongLong(&okFirst);
    qint64 last = bounds.mid(dash + 1).toLongLong(&okLast);
    // A range without a dash, without numbers or running backwards is ignored, and the whole data
    // is sent.
    if (dash < 0 || (!okFirst && !okLast) || (okFirst && okLast && last < first))
        return Reply::bytes(data, 200, contentType).header("Accept-Ranges", "bytes");
    if (!okFirst) { // "-n": the last n bytes
        // With 10 bytes, "-3" gives 7 to 9. "-20" would start at -10 and is raised to 0.
        first = std::max<qint64>(0, size - last);
        last = size - 1;
    } else if (!okLast || last >= size) {
        // An open or too far end stops at the last byte: of 10 bytes, "4-" and "4-99" both give 4
        // to 9.
        last = size - 1;
    }
    // A start past the data, or "-0", asks for nothing that exists. The number is read again
    // because `last` was overwritten above.
    if (first >= size || (!okFirst && okLast && bounds.mid(dash + 1).toLongLong() == 0))
        return Reply::status(416).header("Content-Range", "bytes */" + QByteArray::number(size));
    // Both ends are included, hence the + 1: "2-5" of 10 bytes sends 4 bytes and "bytes 2-5/10".
    return Reply::bytes(data.mid(first, last - first + 1), 206, contentType)
        .header("Content-Range",
            "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size))
        .header("Accept-Ranges", "bytes");
}

Handler serveRange(const QByteArray& data)
{
    return [data](const Request& r) { return rangeReply(r, data); };
}

// ---- UploadSink -----------------------------------------------------------------------------

struct UploadSink::State {
    struct Upload {
        // Zero means that no piece has been accepted yet; the first one fixes the total.
        qint64 total = 0;
        QList<QPair<qint64, QByteArray>> parts; // as they came; a later one wins where they overlap
        QList<QPair<qint64, qint64>> covered; // sorted, merged [start, end)
        QString name;
    };
    // `times` counts down to 0, which switches the entry off; a negative value lasts for good.
    struct Failure {
        qint64 offset;
        Reply how;
        int times;
    };
    QHash<QString, Upload> uploads;
    // Holds every well-formed attempt in order of arrival, refused ones too, so a test can see
    // retries.
    QList<Piece> pieces;
    QList<Failure> failures;
    bool keepBytes = true;

    static bool isComplete(const Upload& u)
    {
        // Since the ranges are merged, a full file is exactly one range from 0 to the total.
        return u.covered.size() == 1 && u.covered.first().first == 0 && u.covered.first().second == u.total;
    }
};

namespace {
Reply uploadError(const char* error, int status = 400)
{
    return Reply::json(QJsonObject { { QStringLiteral("error"), QString::fromLatin1(error) } }, status);
}
} // namespace

UploadSink::UploadSink(FixtureServer& server, const QString& path)
    : m_state(std::make_shared<State>())
{
    // The route keeps the state alive on its own, so the sink may go before the server.
    server.on("POST", path).handle([state = m_state](const Request& r) {
        UploadSink sink(state);
        return sink.handle(r);
    });
}

UploadSink::UploadSink(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

// The offset alone selects the piece, whichever upload it belongs to.
void UploadSink::failPiece(qint64 offset, const Reply& how, int times)
{
    m_state->failures.append({ offset, how, times });
}

Reply UploadSink::handle(const Request& request)
{
    State& s = *m_state;
    bool okOffset = false, okTotal = false;
    const QString id = request.queryValue(QStringLiteral("id"));
    const qint64 offset = request.queryValue(QStringLiteral("offset")).toLongLong(&okOffset);
    const qint64 total = request.queryValue(QStringLiteral("total")).toLongLong(&okTotal);
    const qint64 size = request.body.size();
    if (id.isEmpty() || !okOffset || !okTotal || offset < 0 || total <= 0)
        return uploadError("bad_request");
    // Logged before the scripted failures, but after the check for malformed requests, which leave
    // no trace.
    s.pieces.append({ id, offset, size, request.connection });

    // The first entry for this offset with tries left decides, so two entries for one offset play
    // one after the other. With `times` 2, the third attempt gets through. The failed piece is not
    // stored.
    for (State::Failure& f : s.failures) {
        if (f.offset != offset || f.times == 0)
            continue;
        if (f.times > 0)
            --f.times;
        return f.how;
    }

    // A piece has to carry something and end within the total.
    if (size == 0 || offset + size > total)
        return uploadError("bad_piece");
    // The limit is 20,971,520 bytes; a file of exactly that size passes.
    if (total > 20 * 1024 * 1024)
        return uploadError("file_too_large", 413);
    // Creates the upload at its first piece, and only after the checks above, so refused pieces
    // leave no empty upload behind.
    State::Upload& u = s.uploads[id];
    if (u.total == 0) {
        u.total = total;
    } else if (u.total != total) {
        return uploadError("total_changed");
    }
    // Taken from each piece, so the last one decides; once complete, the name is returned as the
    // file's id.
    u.name = request.queryValue(QStringLiteral("name"));
    // Kept as they came and put together only when a test asks: zeroing and copying 20 MiB for
    // every upload cost the server more than the client's whole work.
    if (s.keepBytes)
        u.parts.append({ offset, request.body });
    // Sorted and merged again after each piece. [0,4) and [8,12) plus [4,8) become [0,12), because
    // ranges that merely touch are joined. Pieces may come in any order or twice.
    u.covered.append({ offset, offset + size });
    std::sort(u.covered.begin(), u.covered.end());
    QList<QPair<qint64, qint64>> merged;
    for (const auto& c : u.covered) {
        if (!merged.isEmpty() && c.first <= merged.last().second)
            merged.last().second = std::max(merged.last().second, c.second);
        else
            merged.append(c);
    }
    u.covered = merged;
    if (State::isComplete(u))
        return Reply::json(QJsonObject { { QStringLiteral("id"), u.name.isEmpty() ? id : u.name } });
    // Summed over merged ranges, so a piece sent twice counts once.
    qint64 received = 0;
    for (const auto& c : u.covered)
        received += c.second - c.first;
    return Reply::json(QJsonObject { { QStringLiteral("received"), received } });
}

QList<UploadSink::Piece> UploadSink::pieces() const
{
    return m_state->pieces;
}

// Lays the parts over zeros in order of arrival, so gaps read as zeros. An unknown id gives an
// empty array.
QByteArray UploadSink::file(const QString& id) const
{
    const State::Upload upload = m_state->uploads.value(id);
    QByteArray data(upload.total, '\0');
    for (const auto& [offset, bytes] : upload.parts)
        data.replace(offset, bytes.size(), bytes);
    return data;
}

void UploadSink::setKeepingBytes(bool on)
{
    // Affects pieces that come later. Coverage is tracked either way, so complete() works without
    // the bytes, while file() shows zeros for them.
    m_state->keepBytes = on;
}

bool UploadSink::complete(const QString& id) const
{
    const auto it = m_state->uploads.constFind(id);
    return it != m_state->uploads.constEnd() && State::isComplete(*it);
}

} // namespace testsupport
