#pragma once
// A scriptable HTTPS server on 127.0.0.1 for tests and the local demo. It runs on the event loop
// of the thread that made it, so a test drives it with QCoro::waitFor or testsupport::waitUntil.
//
//   FixtureServer server;
//   trustFixtureCa(FixtureServer::caFile());
//   server.on("GET", "/api/home").reply(Reply::status(500)).reply(Reply::json({{"ok", true}}));
//   ... the first GET gets 500, every later one the JSON (the last reply of a route repeats)
//   server.requests("/api/home").size();
//
// Note: Qt's HTTP client may resend a request whose connection closes before any byte of the answer
// came back (up to three times, depending on when the close is seen), so a single Reply::drop() can
// be healed by the client and the request recorded again. To fail exactly one attempt, send the
// head and cut the body: Reply::bytes("{}").resetAfter(0).
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>

namespace testsupport {

// One request as the server received it.
struct Request {
    int connection = 0; // serial number of the TCP connection it came on, from 1
    QByteArray method;
    QString path; // percent-decoded, without the query
    QString query; // as sent, without "?"
    QMap<QByteArray, QByteArray> headers; // names in lower case; repeated headers joined with ", "
    QByteArray body; // chunked bodies arrive here decoded
    QDateTime at; // arrival, UTC
    qint64 elapsedMs = 0; // arrival, in ms since the server started

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    bool hasQueryItem(const QString& key) const;
    QString queryValue(const QString& key) const; // decoded; empty when missing
    QJsonObject json() const; // the body as a JSON object; empty when it is not one
};

// What the server does with a request. Chainable: Reply::json(obj, 503).after(200).
class Reply {
public:
    enum class Action {
        Answer, // status, headers, body
        Drop, // close the connection without answering
        Hold, // answer only when the test calls FixtureServer::release
        ResetMidBody, // headers with the full Content-Length, part of the body, then abort
        StallMidBody, // headers with the full Content-Length, part of the body, then silence
    };

    static Reply json(const QJsonObject& body, int status = 200);
    static Reply json(const QJsonArray& body, int status = 200);
    static Reply text(const QByteArray& body, int status = 200,
        const QByteArray& contentType = QByteArrayLiteral("text/plain; charset=utf-8"));
    static Reply bytes(const QByteArray& body, int status = 200,
        const QByteArray& contentType = QByteArrayLiteral("application/octet-stream"));
    static Reply status(int status); // empty body
    static Reply drop();
    static Reply hold();
    // `size` bytes of generatedBytes, written as the connection drains, so a body of any size never
    // sits in memory. resetAfter/stallAfter cut it like any other body.
    static Reply generated(qint64 size, const QByteArray& contentType = QByteArrayLiteral("application/octet-stream"));
    // `size` bytes: `head`, then zeros, streamed like generated() (a small real file padded to a
    // listed size without holding the padding in memory).
    static Reply padded(const QByteArray& head, qint64 size);
    // A redirect to `location` (absolute or a path on this server).
    static Reply redirect(const QByteArray& location, int status = 302);

    Reply& header(const QByteArray& name, const QByteArray& value);
    Reply& after(int delayMs); // answer (or drop, reset …) only after this delay, on a QTimer
    Reply& resetAfter(qsizetype bodyBytes); // send this much of the body, then abort the connection
    Reply& stallAfter(qsizetype bodyBytes); // send this much of the body, then nothing more

    Action action() const { return m_action; }
    int statusCode() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    int delayMs() const { return m_delayMs; }
    qsizetype partialBytes() const { return m_partial; }
    qint64 generatedSize() const { return m_generated; } // -1: the body is body()
    bool isPadded() const { return m_padded; } // the generated body is body() followed by zeros
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return m_headers; }

private:
    Action m_action = Action::Answer;
    int m_status = 200;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    int m_delayMs = 0;
    qsizetype m_partial = 0;
    qint64 m_generated = -1;
    bool m_padded = false;
};

// The bytes of a generated body from `offset`: a fixed pattern, so a test can compare what arrived.
QByteArray generatedBytes(qint64 offset, qint64 count);

using Handler = std::function<Reply(const Request&)>;

// The replies of one method and path. Each reply() or handle() adds a step; requests take the
// steps in order and the last one repeats.
class Route {
public:
    Route& reply(const Reply& reply);
    Route& handle(Handler handler);
    int hits() const { return m_hits; }

private:
    friend class FixtureServer;
    Reply next(const Request& request);

    QList<Handler> m_steps;
    int m_hits = 0;
};

class FixtureServer : public QObject {
    Q_OBJECT
public:
    // Listens at once on 127.0.0.1 (port 0: a free one). A port the system picked stays taken until
    // the process ends, cutting what still comes, unless a later server asks for it by number.
    explicit FixtureServer(QObject* parent = nullptr, quint16 port = 0);
    ~FixtureServer() override;

    bool isListening() const;
    quint16 port() const;
    QString origin() const; // "https://127.0.0.1:PORT"
    QUrl url(const QString& pathAndQuery) const;

    // The CA that signed the server's certificate (PEM), made once per process.
    static QString caFile();
    // An https origin on a port that refuses connections.
    static QString closedOrigin();

    // "/p" matches any query; "/p?a=1&b=2" only that query (decoded, in order), and wins over "/p".
    // Asking again for the same method and target empties that route and hands it back.
    Route& on(const QByteArray& method, const QString& target);

    // Requests answered by Reply::hold() wait here, oldest first.
    int held() const;
    bool release(const Reply& reply); // answers the oldest held request; false when none waits

    QList<Request> requests() const;
    QList<Request> requests(const QString& path) const;
    void clear(); // forgets the recorded requests
    void setRecording(bool on); // on by default; a long-running demo turns it off
    int connections() const; // connections accepted so far

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// Makes the fixture CA trusted by this process: added to QSslConfiguration's default and named by
// DORVO_CA_FILE, which product code reads.
void trustFixtureCa(const QString& caFile);

// Serves a byte array honouring "Range: bytes=a-b", "a-" and "-n": 206 with Content-Range, 200
// without Range, 416 when the range starts past the end.
Reply rangeReply(const Request& request, const QByteArray& data,
    const QByteArray& contentType = QByteArrayLiteral("application/octet-stream"));
Handler serveRange(const QByteArray& data);

// Plays the receiving end of uploads in pieces: POST with the query id, offset, total and name, the
// piece as the body. Pieces are assembled by offset; the answer to the piece that completes the file
// (and to any piece after that) holds "id", the others {"received": bytes so far}.
class UploadSink {
public:
    struct Piece {
        QString id;
        qint64 offset = 0;
        qint64 size = 0;
        int connection = 0;
    };

    explicit UploadSink(FixtureServer& server, const QString& path = QStringLiteral("/api/upload"));

    // The next `times` pieces sent at this offset get `how` instead (Reply::hold() stalls,
    // Reply::drop() drops, or any status); times < 0: every one.
    void failPiece(qint64 offset, const Reply& how, int times = 1);

    Reply handle(const Request& request);
    QList<Piece> pieces() const; // every piece that arrived, in order, failed ones included
    QByteArray file(const QString& id) const; // what arrived so far, zero bytes in the gaps
    // Off: the pieces' bytes are not kept, only where they went, as a server that writes them away
    // would (a benchmark's many megabytes); file() then gives zero bytes.
    void setKeepingBytes(bool on);
    bool complete(const QString& id) const;

private:
    struct State;
    explicit UploadSink(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace testsupport
