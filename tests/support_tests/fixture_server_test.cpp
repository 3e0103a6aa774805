/*
 * Drives the fixture HTTPS server over loopback with a real Qt client, or with a bare TLS socket
 * where exact request bytes matter. A test scripts routes with on(), sends requests, then compares
 * what the client got with what the server recorded. GoogleTest builds a new fixture object for
 * each test, so routes, recorded requests and connection counts start afresh, while the trust in
 * the fixture's CA is set up once for the suite, before the first request. Other tests cover the
 * helpers built around the server: padded model bodies, range replies and the upload sink.
 */
#include "support/demo_speech.h"
#include "support/fixture_server.h"
#include "support_tests/fetch.h"

#include <QtCore/QJsonArray>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class FixtureServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { trustFixtureCa(FixtureServer::caFile()); }

    Fetched get(const QString& target) { return fetch(nam, server.url(target)); }

    // Members are destroyed in reverse order, so nam goes first and takes its remaining replies
    // and connections with it while the server still exists.
    FixtureServer server;
    QNetworkAccessManager nam;
};

TEST_F(FixtureServerTest, ServesOverTrustedTlsAndRecordsRequests)
{
    ASSERT_TRUE(server.isListening());
    EXPECT_EQ(server.origin(), QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
    EXPECT_EQ(qgetenv("DORVO_CA_FILE"), FixtureServer::caFile().toUtf8());

    server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "ok", true } }));
    // A handler computes its reply from the request, where reply() plays a fixed one. This one
    // echoes a body field and a decoded query value, which shows that both were parsed on the
    // server's side.
    server.on("POST", "/api/echo").handle([](const Request& r) {
        return Reply::json(QJsonObject { { "got", r.json().value("text") }, { "q", r.queryValue("a b") } }, 201);
    });

    const Fetched home = get("/api/home?brief=1");
    ASSERT_TRUE(home.finished);
    EXPECT_EQ(home.error, QNetworkReply::NoError);
    EXPECT_EQ(home.status, 200);
    EXPECT_EQ(home.json(), (QJsonObject { { "ok", true } }));
    EXPECT_EQ(home.headers.value("content-type"), "application/json");

    // The key "a b" and the value "я&" travel percent-encoded: %D1%8F is the UTF-8 of я and %26
    // the ampersand. Decoding before splitting would end the value at the ampersand, so the echo
    // checks the order of the two steps.
    QNetworkRequest post(server.url("/api/echo?a%20b=%D1%8F%26"));
    post.setRawHeader("Authorization", "Bearer tok");
    const Fetched echo = fetch(nam, post, "POST", R"({"text":"привет"})");
    EXPECT_EQ(echo.status, 201);
    EXPECT_EQ(echo.json(), (QJsonObject { { "got", "привет" }, { "q", "я&" } }));

    const QList<Request> all = server.requests();
    // The size is asserted, not just expected, because the indexing below would run out of range
    // on a shorter list.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].method, "GET");
    EXPECT_EQ(all[0].path, "/api/home");
    EXPECT_EQ(all[0].query, "brief=1");
    EXPECT_TRUE(all[0].body.isEmpty());
    EXPECT_EQ(all[1].method, "POST");
    // header() finds a name in any letter case, while the headers map itself is keyed by
    // lower-case names, so direct lookups must use lower case.
    EXPECT_EQ(all[1].header("AUTHORIZATION"), "Bearer tok");
    EXPECT_TRUE(all[1].headers.contains("authorization"));
    // The test did not set this header: fetch adds it to a request that has a body and no content
    // type.
    EXPECT_EQ(all[1].headers.value("content-type"), "application/json");
    EXPECT_EQ(all[1].json().value("text").toString(), "привет");
    EXPECT_LE(all[0].elapsedMs, all[1].elapsedMs);
    EXPECT_TRUE(all[1].at.isValid());
    // Keep-alive: the second request reused the first one's connection.
    EXPECT_EQ(all[0].connection, all[1].connection);
    EXPECT_EQ(server.connections(), 1);

    EXPECT_EQ(server.requests("/api/echo").size(), 1);
    EXPECT_TRUE(server.requests("/api/none").isEmpty());
    server.clear();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FixtureServerTest, ClientWithoutTheCaRefusesTheCertificate)
{
    server.on("GET", "/x").reply(Reply::status(200));
    QNetworkRequest request(server.url("/x"));
    QSslConfiguration strict = QSslConfiguration::defaultConfiguration();
    // The empty CA list belongs to this request alone, so it fails although the suite has set up
    // trust in the same CA. The handshake breaks off before any HTTP is sent, which is why the
    // server has nothing recorded.
    strict.setCaCertificates({});
    request.setSslConfiguration(strict);
    const Fetched f = fetch(nam, request);
    EXPECT_EQ(f.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FixtureServerTest, RoutesMatchByQueryAndPlayTheirRepliesInOrder)
{
    server.on("GET", "/api/list").reply(Reply::json(QJsonObject { { "any", 1 } }));
    // A route without a query answers whatever query comes, but one registered with a query wins
    // when the string matches exactly. The comparison is on the text, so the same pairs in another
    // order fall back to the plain route.
    server.on("GET", "/api/list?limit=20&q=a%20b").reply(Reply::json(QJsonObject { { "exact", 1 } }));
    server.on("GET", "/api/seq").reply(Reply::status(500)).reply(Reply::json(QJsonArray { 1 })).reply(Reply::text("x"));
    server.on("GET", "/api/replaced").reply(Reply::status(500));
    // Registering the same method and target again replaces the earlier script instead of adding
    // to it, so the client sees 204 and not 500.
    server.on("GET", "/api/replaced").reply(Reply::status(204));
    server.on("GET", "/api/empty");

    // The rows run in order against one server and each request uses up a scripted reply, so the
    // four /api/seq rows must keep their order: 500, then [1], then x, then x again.
    const struct {
        const char* target;
        int status;
        QByteArray body;
    } cases[] = {
        { "/api/list", 200, R"({"any":1})" },
        { "/api/list?limit=20", 200, R"({"any":1})" },
        { "/api/list?limit=20&q=a%20b", 200, R"({"exact":1})" },
        { "/api/list?q=a%20b&limit=20", 200, R"({"any":1})" }, // another order is another query
        { "/api/seq", 500, "" },
        { "/api/seq", 200, "[1]" },
        { "/api/seq", 200, "x" },
        { "/api/seq", 200, "x" }, // the last reply repeats
        { "/api/replaced", 204, "" },
        { "/api/empty", 501, R"({"error":"no_reply_scripted"})" },
        { "/api/unknown", 404, R"({"error":"not_found"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Fetched f = get(QString::fromLatin1(c.target));
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.body, c.body);
    }
    EXPECT_EQ(server.on("GET", "/api/seq").hits(), 0); // asking again hands back an emptied route
    // Emptying the route resets its hit count but leaves the request log alone, so the four
    // earlier requests are still listed.
    EXPECT_EQ(server.requests("/api/seq").size(), 4);
}

TEST_F(FixtureServerTest, DelayIsDrivenByATimer)
{
    server.on("GET", "/slow").reply(Reply::json(QJsonObject { { "late", true } }).after(300));

    const Fetched waited = get("/slow");
    EXPECT_EQ(waited.status, 200);
    // The clock in fetch starts before the request is sent, so the whole 300 ms delay falls inside
    // the measured time. Only a lower bound is checked, since a busy machine can make it longer.
    EXPECT_GE(waited.elapsedMs, 300);
    EXPECT_EQ(waited.json().value("late"), true);

    QNetworkRequest impatient(server.url("/slow"));
    // The client's limit of 80 ms is well under the 300 ms delay, so Qt aborts the reply itself.
    // That counts as finished, unlike a fetch whose own wait runs out, and the status is 0 because
    // no headers had arrived.
    impatient.setTransferTimeout(80);
    const Fetched gaveUp = fetch(nam, impatient);
    EXPECT_TRUE(gaveUp.finished);
    EXPECT_NE(gaveUp.error, QNetworkReply::NoError);
    // It gave up before the answer came; how long that took depends on the machine's load.
    EXPECT_EQ(gaveUp.status, 0);
}

TEST_F(FixtureServerTest, BrokenAnswersReachTheClientAsFailures)
{
    const QByteArray body(1000, 'b');
    server.on("GET", "/drop").reply(Reply::drop());
    server.on("GET", "/drop-late").reply(Reply::drop().after(50));
    server.on("GET", "/reset").reply(Reply::bytes(body).resetAfter(100));
    server.on("GET", "/html").reply(Reply::text("<html>oops</html>", 502, "text/html"));

    for (const char* path : { "/drop", "/drop-late" }) {
        SCOPED_TRACE(path);
        const Fetched f = get(QString::fromLatin1(path));
        EXPECT_EQ(f.error, QNetworkReply::RemoteHostClosedError);
        EXPECT_EQ(f.status, 0);
        // At least one, not exactly one: Qt may send a request again when the connection closes
        // with no answer, and the server records each attempt.
        EXPECT_GE(server.requests(QString::fromLatin1(path)).size(), 1);
    }

    // Forgets the recorded requests but keeps the routes, as /reset and /html below are still
    // answered from the scripts set at the top.
    server.clear();
    const Fetched reset = get("/reset");
    EXPECT_TRUE(reset.finished);
    EXPECT_NE(reset.error, QNetworkReply::NoError);
    EXPECT_EQ(reset.status, 200); // the headers came through
    // The server sends at most 100 of the 1000 bytes before the reset, and a reset may also
    // discard bytes the client had not read yet, so only the upper bound is certain.
    EXPECT_LE(reset.body.size(), 100);
    EXPECT_EQ(server.requests("/reset").size(), 1); // a cut body is not retried

    const Fetched html = get("/html");
    EXPECT_EQ(html.status, 502);
    EXPECT_EQ(html.body, "<html>oops</html>");
    EXPECT_EQ(html.headers.value("content-type"), "text/html");
    EXPECT_TRUE(QJsonDocument::fromJson(html.body).isNull());
}

TEST_F(FixtureServerTest, StalledBodyNeverCompletes)
{
    server.on("GET", "/stall").reply(Reply::bytes(QByteArray(500, 's')).stallAfter(200));
    // The server sends 200 of the 500 bytes and then goes quiet without closing, so only the
    // client's transfer timeout can end this reply.
    QNetworkRequest request(server.url("/stall"));
    request.setTransferTimeout(200);
    QByteArray seen;
    QNetworkReply* reply = nam.get(request);
    // Bytes are collected as they arrive because an aborted reply may be closed by the time it
    // finishes, with nothing left to read. That is why this test does not use fetch, which reads
    // only at the end.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { seen += reply->readAll(); });
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    if (reply->isOpen())
        seen += reply->readAll();
    EXPECT_EQ(seen, QByteArray(200, 's'));
    reply->deleteLater();
}

TEST_F(FixtureServerTest, PaddedBodyIsItsHeadThenZerosToTheSize)
{
    // Past 64 KiB, so the body goes out in several pieces.
    const QByteArray head = "onnx-model-bytes";
    server.on("GET", "/padded").reply(Reply::padded(head, 200000));
    const Fetched got = get("/padded");
    ASSERT_EQ(got.body.size(), 200000);
    EXPECT_EQ(got.body.left(head.size()), head);
    // The head is 16 bytes, so 199984 zeros must follow. Comparing the whole tail catches a piece
    // that is lost, repeated or out of place.
    EXPECT_EQ(got.body.mid(head.size()), QByteArray(200000 - head.size(), '\0'));
}

TEST(DemoModels, PaddingFillsTheListedSizeExactlyAcrossVarintWidths)
{
    // The padding field: its tag, its length as a varint, then that many zero bytes. Sizes near the
    // points where the length's varint grows by a byte need the varint stretched by a byte.
    const QByteArray model(1000, 'm');
    // With a 1000-byte model and a two-byte tag, 1003 leaves room for a one-byte length of 0, and
    // 1130 for a length of 127. At 1131 one length byte would leave 128 zeros, which needs two
    // bytes, and two bytes leave 127, which needs one; so 127 is written in two. 17388 is the same
    // step between two and three bytes, with 16383.
    for (const qint64 size : { 1003LL, 1130LL, 1131LL, 1132LL, 1133LL, 17386LL, 17387LL, 17388LL, 224893661LL }) {
        qint64 length = -1;
        const QByteArray head = paddedOnnxHead(model, size, &length);
        ASSERT_FALSE(head.isEmpty()) << size;
        EXPECT_EQ(head.size() + length, size) << size;
        EXPECT_TRUE(head.startsWith(model)) << size;
        // The length as written decodes to the zeros that follow.
        quint64 decoded = 0;
        int shift = 0;
        qsizetype i = model.size() + 2; // the two-byte tag of field 1000
        // Each byte gives seven bits, lowest group first. The loop runs to the end of the head, so
        // the length must be the last thing in it. A stretched varint only adds zero bits at the
        // top and decodes to the same number.
        for (; i < head.size(); ++i, shift += 7)
            decoded |= quint64(quint8(head[i]) & 0x7f) << shift;
        EXPECT_EQ(qint64(decoded), length) << size;
    }
    // One spare byte is too few: the field takes at least three, two for the tag and one for the
    // length. An empty head is how the helper reports that.
    EXPECT_TRUE(paddedOnnxHead(model, 1001).isEmpty()) << "no room for the field";
}

TEST_F(FixtureServerTest, HeldRequestWaitsForRelease)
{
    // With no request waiting there is nothing to answer, and release says so by returning false.
    EXPECT_FALSE(server.release(Reply::status(200)));
    server.on("GET", "/held").reply(Reply::hold());
    QNetworkReply* reply = nam.get(QNetworkRequest(server.url("/held")));
    // The release has to come after the server has the request in hand, or it would find nothing
    // held, as above.
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    // Keeps the event loop running for 100 ms, so an answer sent too early would have had time to
    // arrive.
    EXPECT_FALSE(waitUntil([reply] { return reply->isFinished(); }, 100));

    EXPECT_TRUE(server.release(Reply::json(QJsonObject { { "now", true } })));
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("now"), true);
    EXPECT_EQ(server.held(), 0);
    reply->deleteLater();
}

TEST_F(FixtureServerTest, ClosedOriginRefusesConnections)
{
    const Fetched f = fetch(nam, QUrl(FixtureServer::closedOrigin() + "/_native/auth-methods"));
    EXPECT_TRUE(f.finished);
    EXPECT_EQ(f.error, QNetworkReply::ConnectionRefusedError);
    EXPECT_NE(FixtureServer::closedOrigin(), server.origin());
}

// A client may resend to a server that has ended (Qt's does when a connection closes unanswered):
// the port must not pass to a later server, whose test would count the request as its own.
TEST_F(FixtureServerTest, AnEndedServersPortStaysTakenAndCutsWhatComes)
{
    quint16 port = 0;
    {
        FixtureServer ended;
        ended.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "ok", true } }));
        // Besides checking the route, this leaves nam with a kept-alive connection to the server
        // that is about to end, which the loop below needs for its first client.
        ASSERT_EQ(fetch(nam, ended.url("/api/home")).status, 200);
        port = ended.port();
    }
    QTcpServer later;
    // A failed listen shows that the port is still taken after the server object is gone, so
    // another server cannot be given it by chance.
    EXPECT_FALSE(later.listen(QHostAddress::LocalHost, port));

    // The client's kept connection and a fresh one alike end without an answer.
    for (QNetworkAccessManager* client : { &nam, new QNetworkAccessManager(&nam) }) {
        const Fetched f = fetch(*client, QUrl(QStringLiteral("https://127.0.0.1:%1/api/home").arg(port)));
        EXPECT_TRUE(f.finished);
        EXPECT_NE(f.error, QNetworkReply::NoError);
        EXPECT_EQ(f.status, 0);
    }

    // A server asking for the port by its number is the service coming back, and gets it.
    FixtureServer back(nullptr, port);
    // The port that was refused to a plain QTcpServer above is handed over to a FixtureServer that
    // names it.
    ASSERT_TRUE(back.isListening());
    back.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "back", true } }));
    EXPECT_EQ(fetch(nam, back.url("/api/home")).json().value("back"), true);
}

TEST_F(FixtureServerTest, RangeHelperFollowsTheRangeHeader)
{
    const QByteArray data = "0123456789";
    server.on("GET", "/file").handle(serveRange(data));
    // Both ends of a range count, so 2-5 is four bytes. An end past the data is cut to the last
    // index, 9, and -3 means the last three bytes, from 10 - 3 = 7. A start at 10 lies past the
    // data and gives 416 with just the size, while the reversed 5-2 is not a valid range and is
    // ignored, giving the whole file.
    const struct {
        const char* range;
        int status;
        QByteArray body;
        QByteArray contentRange;
    } cases[] = {
        { nullptr, 200, data, {} },
        { "bytes=2-5", 206, "2345", "bytes 2-5/10" },
        { "bytes=7-", 206, "789", "bytes 7-9/10" },
        { "bytes=5-100", 206, "56789", "bytes 5-9/10" },
        { "bytes=-3", 206, "789", "bytes 7-9/10" },
        { "bytes=9-9", 206, "9", "bytes 9-9/10" },
        { "bytes=10-", 416, "", "bytes */10" },
        { "bytes=5-2", 200, data, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range ? c.range : "no range");
        QNetworkRequest request(server.url("/file"));
        // The null row sends no Range header at all, which is different from sending an empty one.
        if (c.range)
            request.setRawHeader("Range", c.range);
        const Fetched f = fetch(nam, request);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.body, c.body);
        EXPECT_EQ(f.headers.value("content-range"), c.contentRange);
    }
}

TEST_F(FixtureServerTest, ReadsChunkedAndPipelinedRequests)
{
    server.on("POST", "/chunked").handle([](const Request& r) { return Reply::bytes(r.body); });
    server.on("GET", "/after").reply(Reply::text("second"));

    QSslSocket socket;
    socket.connectToHostEncrypted("127.0.0.1", server.port());
    ASSERT_TRUE(waitUntil([&] { return socket.isEncrypted(); })) << socket.errorString().toStdString();
    // Both requests go out in one write, so the second may already be waiting while the first is
    // handled. The chunks of 5 and 7 bytes join into "hello, world", the ";ext=1" extension must
    // not end up in the body, and the zero chunk ends it. Connection: close on the second request
    // makes the server hang up, which the wait below relies on.
    socket.write("POST /chunked HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n"
                 "GET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { answer += socket.readAll(); });
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    answer += socket.readAll();

    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    const qsizetype first = answer.indexOf("hello, world");
    // Pipelined answers carry nothing that ties them to their requests, so they must come back in
    // the order asked. Comparing the two positions checks that.
    const qsizetype second = answer.indexOf("second");
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    EXPECT_TRUE(answer.contains("Connection: close"));

    const QList<Request> all = server.requests();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].body, "hello, world");
    EXPECT_EQ(all[0].connection, all[1].connection);
}

TEST_F(FixtureServerTest, MalformedRequestGets400AndTheConnectionCloses)
{
    QSslSocket socket;
    socket.connectToHostEncrypted("127.0.0.1", server.port());
    ASSERT_TRUE(waitUntil([&] { return socket.isEncrypted(); }));
    // The request line has no target and no version, so no route can be chosen. The server answers
    // 400 and closes, and the request is not recorded.
    socket.write("NONSENSE\r\n\r\n");
    QByteArray answer;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { answer += socket.readAll(); });
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 ")) << answer.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
}

// Builds the address of one upload piece. Offset and total travel in the query, so the receiver
// can place a piece without having seen the ones before it. The name is the id plus ".png", the
// form the final answer gives back.
QUrl pieceUrl(const FixtureServer& server, const QString& id, qint64 offset, qint64 total)
{
    QUrlQuery q;
    q.addQueryItem("id", id);
    q.addQueryItem("offset", QString::number(offset));
    q.addQueryItem("total", QString::number(total));
    q.addQueryItem("name", id + ".png");
    QUrl url = server.url("/api/upload");
    url.setQuery(q);
    return url;
}

TEST_F(FixtureServerTest, UploadSinkAssemblesPiecesByOffset)
{
    UploadSink sink(server);
    // A scripted failure is used up by one attempt at that offset, so sending the same piece again
    // gets through. The piece at 4 is refused with a status, and the one at 8 has its connection
    // cut.
    sink.failPiece(4, Reply::json(QJsonObject { { "error", "busy" } }, 503));
    sink.failPiece(8, Reply::bytes("{}").resetAfter(0));
    const QByteArray data = "abcdefghij";
    const QString id = "0123456789abcdef0123456789abcdef";

    auto send = [&](qint64 offset, qint64 count) {
        QNetworkRequest request(pieceUrl(server, id, offset, data.size()));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        return fetch(nam, request, "POST", data.mid(offset, count));
    };

    // Out of order, with one refused and one dropped attempt.
    EXPECT_EQ(send(4, 4).status, 503);
    EXPECT_EQ(send(8, 2).error, QNetworkReply::RemoteHostClosedError);
    const Fetched tail = send(8, 2);
    // "received" counts the bytes held so far, whatever their offsets: 2 after the tail, 6 with
    // the middle piece. The first four bytes bring it to 10, the total, and the answer changes to
    // the file's id.
    EXPECT_EQ(tail.json(), (QJsonObject { { "received", 2 } }));
    EXPECT_EQ(send(4, 4).json(), (QJsonObject { { "received", 6 } }));
    EXPECT_FALSE(sink.complete(id));
    const Fetched last = send(0, 4);
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(last.json(), (QJsonObject { { "id", id + ".png" } }));
    EXPECT_TRUE(sink.complete(id));
    EXPECT_EQ(sink.file(id), data);

    QList<qint64> offsets;
    for (const auto& p : sink.pieces())
        offsets.append(p.offset);
    // The list keeps attempts in order of arrival, failed ones included: it starts with the
    // refused piece at 4 and ends with the one at 0 that completed the file.
    EXPECT_EQ(offsets.first(), 4);
    EXPECT_EQ(offsets.last(), 0);
    EXPECT_GE(offsets.count(8), 2);

    // A piece that runs past the end is refused.
    EXPECT_EQ(send(8, 2).status, 200);
    // Offset 8 plus three bytes is 11, one past the total of 10.
    QNetworkRequest over(pieceUrl(server, id, 8, data.size()));
    EXPECT_EQ(fetch(nam, over, "POST", "xyz").status, 400);
}

} // namespace
