/*
 * Drives the Api singleton's upload, range and download calls against a fixture HTTP server and
 * checks both the outcome the caller sees and the exact requests that went out. A fixture sets
 * origin, timings and session token before each test, in that order, because the singletons
 * outlive a single test. Upload tests put a file in the attachments folder, script the server's
 * replies through an UploadSink, then compare the received pieces with the stored bytes. Many
 * tests loop over a case table and call server.clear() per case, so request counts start from zero
 * while routes registered earlier go on answering.
 */
#include "api.h"
#include "base/app_paths.h"
#include "base/attachment.h"
#include "l10n/l10n.h"
#include "platform/host_channel.h"
#include "sovel_session.h"

#include "support/await.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/memory.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkReply>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Largest size an upload accepts: 20 * 1024 * 1024 bytes, the limit itself included. The first
// test sends this size and then one byte more.
constexpr qint64 kMiB20 = 20971520;

// Test bytes that depend on their position. The i * 131 term alone repeats every 256 bytes, and
// both piece sizes, 786432 and 12288, are multiples of 256, so all full pieces would look alike
// and swapped ones would pass. The i / 977 term breaks that: byte 0 is 0, byte 12288 is 12.
QByteArray pattern(qint64 size)
{
    // Uninitialized skips a fill that the loop overwrites at once; the loop must therefore reach
    // every index.
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 977) & 0xff);
    return data;
}

// A network failure that Qt does not heal by resending: the head comes, the body never does.
Reply cut()
{
    return Reply::bytes("{}").resetAfter(0);
}

// Shared setup for the transfer tests. A failed ASSERT in SetUp keeps the test body from running,
// so each test can count on the token tok-1 being in place.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters from here on: the origin must be in the environment before the session
        // is restored, since a session belongs to one origin, and the messenger and the vault
        // record must be in place before restore() asks for them.
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Api::instance().resetForTesting();
        Api::TransferTiming timing;
        // Long enough that a loaded machine never times out a healthy big piece.
        timing.bigPiece = 3000ms;
        // Short limits keep the stall cases quick: a held small piece is given up after 600 ms, a
        // held range or download head after 400 ms.
        timing.smallPiece = 600ms;
        timing.connect = 3000ms;
        timing.range = 400ms;
        timing.downloadHead = 400ms;
        Api::instance().setTransferTiming(timing);
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(vault.app);
        vault.record = FakeVault::sessionRecord(QStringLiteral("tok-1"));
        await(SovelSession::instance().restore());
        ASSERT_EQ(SovelSession::instance().token(), QStringLiteral("tok-1"));
        server.on("GET", "/_native/session").reply(Reply::json(QJsonObject { { "ok", true } }));
    }
    void TearDown() override
    {
        // Runs while server and vault still exist, as members are destroyed only after TearDown.
        // The empty timing puts the default values back, so the short limits don't leak into other
        // tests in the process.
        Api::instance().resetForTesting();
        Api::instance().setTransferTiming({});
        SovelSession::instance().resetForTesting();
        setAppSupportDirForTesting({});
    }

    // A stored copy of `size` bytes under `id`.
    Attachment keep(const QString& id, qint64 size, const QString& name = QStringLiteral("report.pdf"))
    {
        // The file is named by id, while name is only the display name in the returned Attachment.
        // Truncate lets a test reuse an id across cases. The file closes, and so flushes, when
        // this function returns, before any upload reads it.
        const QString dir = home.path() + QStringLiteral("/support/attachments");
        QDir().mkpath(dir);
        QFile file(dir + '/' + id);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(pattern(size));
        return Attachment { id, name, QStringLiteral("file"), false };
    }

    // Runs an upload to its end and turns a throw into a value: null means it succeeded. The
    // attachment is taken by reference because the tests look at its uploaded flag afterwards.
    std::exception_ptr uploadFailure(Attachment& attachment, int timeoutMs = 30000)
    {
        try {
            await(Api::instance().upload(attachment), timeoutMs);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Gives nothing both when there was no failure and when the failure is of another type, so
    // ASSERT_TRUE on the result checks for an ApiError in particular. The null check is needed
    // because rethrow_exception must not be given a null pointer.
    static std::optional<ApiError> apiError(const std::exception_ptr& e)
    {
        try {
            if (e)
                std::rethrow_exception(e);
        } catch (const ApiError& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    // Keeps the order of the list, so comparing the result also checks the sequence of the pieces.
    static QList<qint64> offsets(const QList<UploadSink::Piece>& pieces)
    {
        QList<qint64> out;
        for (const auto& p : pieces)
            out << p.offset;
        return out;
    }

    // Every request came on a connection of its own.
    void expectOwnConnections(const QList<Request>& requests)
    {
        // A reused connection adds nothing to the set: three requests over two connections give 2
        // against 3. The header is lowercased first because connection options are
        // case-insensitive.
        QSet<int> connections;
        for (const Request& r : requests) {
            connections.insert(r.connection);
            EXPECT_EQ(r.header("connection").toLower(), QByteArray("close"));
        }
        EXPECT_EQ(connections.size(), requests.size());
    }

    // The order of these members counts: vault is built with a pointer to owner, so owner has to
    // come first, and it is then destroyed after vault.
    TempHome home;
    FixtureServer server;
    QObject owner;
    FakeVault vault { &owner };
};

// Size limits and the uploaded flag are settled from local data. An upload that is already done
// succeeds without any request, and a refusal made here carries code 0, as no HTTP status stands
// behind it.
TEST_F(TransferTest, ClientChecksComeBeforeAnyRequest)
{
    UploadSink sink(server);
    const struct {
        const char* name;
        qint64 size;
        bool uploaded;
        QString message; // empty: the upload goes through
    } cases[] = {
        { "exactly 20 MiB", kMiB20, false, {} },
        { "one byte more", kMiB20 + 1, false, t()->chatAttachTooBig(20) },
        { "empty", 0, false, t()->chatAttachUnsupported() },
        { "already uploaded", 10, true, {} },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        // A new id per case keeps the files, and what the one shared sink collects, apart.
        const QString id = QStringLiteral("f%1.pdf").arg(++n);
        Attachment attachment = keep(id, c.size);
        attachment.uploaded = c.uploaded;
        const std::exception_ptr failure = uploadFailure(attachment);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(failure);
            EXPECT_TRUE(attachment.uploaded);
        } else {
            const auto error = apiError(failure);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, c.message);
            EXPECT_EQ(error->code, 0);
            EXPECT_FALSE(attachment.uploaded);
        }
        if (c.size == kMiB20) {
            // 20971520 / 786432 is 26.67, so 26 full big pieces and a last one of 524288 bytes.
            EXPECT_EQ(server.requests("/api/upload").size(), 27);
            EXPECT_TRUE(sink.file(attachment.uploadId()) == pattern(kMiB20));
        } else {
            EXPECT_TRUE(server.requests("/api/upload").isEmpty());
        }
    }
}

// With no failures, a file goes out in order in pieces of 786432 bytes: 2000000 bytes make two
// full ones and a rest of 2000000 - 1572864 = 427136.
TEST_F(TransferTest, HealthyLinkSendsBigPiecesOnOwnConnections)
{
    UploadSink sink(server);
    Attachment attachment = keep(QStringLiteral("9f3a.pdf"), 2000000, QStringLiteral("Q3 report.pdf"));
    ASSERT_FALSE(uploadFailure(attachment));
    EXPECT_TRUE(attachment.uploaded);
    EXPECT_EQ(offsets(sink.pieces()), (QList<qint64> { 0, 786432, 1572864 }));
    EXPECT_EQ(sink.pieces().last().size, 427136);
    EXPECT_TRUE(sink.file("9f3a") == pattern(2000000));

    const QList<Request> requests = server.requests("/api/upload");
    expectOwnConnections(requests);
    for (const Request& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
        EXPECT_EQ(r.header("content-type"), "application/octet-stream");
        // The id parameter is the attachment id without its extension, and name is the stored file
        // name; the display name "Q3 report.pdf" is not what gets sent. The total is the size of
        // the whole file, the same on each piece.
        EXPECT_EQ(r.queryValue("id"), "9f3a");
        EXPECT_EQ(r.queryValue("name"), "9f3a.pdf");
        EXPECT_EQ(r.queryValue("total"), "2000000");
        EXPECT_FALSE(r.hasQueryItem("purpose"));
    }

    // The alarm's wake photo is marked for its own purpose.
    server.clear();
    Attachment wake = keep(QStringLiteral("77.jpg"), 100, QStringLiteral("wake-photo.jpg"));
    ASSERT_FALSE(uploadFailure(wake));
    // 100 bytes fit in one big piece, hence a single request to look at.
    ASSERT_EQ(server.requests("/api/upload").size(), 1);
    EXPECT_EQ(server.requests("/api/upload")[0].queryValue("purpose"), "wake");
}

// One failed exchange ends the use of big pieces. What was accepted before it is not sent again;
// the rest, starting at the failed offset, goes in pieces of 12288 bytes.
TEST_F(TransferTest, FailedBigPieceSwitchesToSmallPiecesFromThere)
{
    const struct {
        const char* name;
        qint64 failAt;
        Reply how;
    } cases[] = {
        { "second piece stalls", 786432, Reply::hold() },
        { "first piece cut mid-answer", 0, cut() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        UploadSink sink(server);
        sink.failPiece(c.failAt, c.how);
        Attachment attachment = keep(QStringLiteral("big.pdf"), 2000000);
        ASSERT_FALSE(uploadFailure(attachment));
        EXPECT_TRUE(attachment.uploaded);
        EXPECT_TRUE(sink.file("big") == pattern(2000000));

        const auto pieces = sink.pieces();
        // Number of big pieces to expect, the failed one included, since the sink lists that too:
        // failing at 786432 gives 2, failing at 0 gives 1.
        const int big = int(c.failAt / 786432) + 1;
        QSet<qint64> small;
        for (int i = 0; i < pieces.size(); ++i) {
            if (i < big) {
                EXPECT_EQ(pieces[i].offset, i * 786432);
                continue;
            }
            // The last small piece is shorter. Since 786432 is 64 * 12288, both cases share one
            // grid and end with a piece at 1990656 of 9344 bytes.
            EXPECT_EQ(pieces[i].size, std::min<qint64>(12288, 2000000 - pieces[i].offset));
            EXPECT_FALSE(small.contains(pieces[i].offset)) << "piece sent twice: " << pieces[i].offset;
            small.insert(pieces[i].offset);
        }
        QSet<qint64> expected;
        for (qint64 at = c.failAt; at < 2000000; at += 12288)
            expected.insert(at);
        // Compared as sets because small pieces may arrive in any order; the contains() check
        // above catches repeats, which a set would hide.
        EXPECT_EQ(small, expected);
        expectOwnConnections(server.requests("/api/upload"));
    }
}

// An HTTP error status is a final answer, unlike a broken exchange, which is tried again. The
// message comes from the error field of the body when there is one, otherwise from a general text
// for the status.
TEST_F(TransferTest, RefusedPieceEndsTheUploadAtOnce)
{
    const struct {
        const char* name;
        qint64 failAt; // a small piece when above 0: the first big one is cut before
        Reply how;
        QString message, error;
        int code;
        bool endsSession;
    } cases[] = {
        { "413 with a reason", 0, Reply::json(QJsonObject { { "error", "file_too_large" } }, 413), "file_too_large",
            "file_too_large", 413, false },
        { "500 without a body", 0, Reply::status(500), t()->serverError(500), "", 500, false },
        { "session gone", 0, Reply::json(QJsonObject { { "error", "session_required" } }, 401), "session_required",
            "session_required", 401, true },
        { "small piece refused", 12288, Reply::json(QJsonObject { { "error", "quota" } }, 413), "quota", "quota", 413,
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        UploadSink sink(server);
        if (c.failAt > 0) {
            // The 60000 bytes first go as one big piece, whose cut forces small ones at 0, 12288,
            // 24576, 36864 and 49152. The cut applies once, so the small piece at 0 gets through.
            sink.failPiece(0, cut());
            // Its neighbours stall: the refusal must not wait for them.
            sink.failPiece(24576, Reply::hold(), -1);
            sink.failPiece(36864, Reply::hold(), -1);
            auto timing = Api::instance().transferTiming();
            // Held neighbours now last 20 s while the upload below is given 5 s, so an upload that
            // waited for them would overrun its limit.
            timing.smallPiece = 20s;
            Api::instance().setTransferTiming(timing);
        }
        sink.failPiece(c.failAt, c.how);
        Attachment attachment = keep(QStringLiteral("r.pdf"), 60000);
        const auto error = apiError(uploadFailure(attachment, 5000));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->error, c.error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_FALSE(attachment.uploaded);
        // Only the 401 case drops the token; the other refusals leave the session as it was.
        EXPECT_EQ(SovelSession::instance().token().has_value(), !c.endsSession);
        if (c.failAt == 0)
            EXPECT_EQ(server.requests("/api/upload").size(), 1); // no second pass
        if (c.endsSession) {
            // The store hears of the rejection by message; a record put back before that lands
            // would be marked rejected too.
            ASSERT_TRUE(waitUntil([this] { return vault.rejects > 0; }));
            // The next case needs a live session again, so the record is put back and restored.
            vault.record = FakeVault::sessionRecord(QStringLiteral("tok-1"));
            await(SovelSession::instance().restore());
        }
        // Starts from the current timing and changes one field, so the other limits from SetUp
        // stay as they are.
        Api::instance().setTransferTiming([] {
            auto timing = Api::instance().transferTiming();
            timing.smallPiece = 600ms;
            return timing;
        }());
    }
}

// Ten bytes make one big piece and, after the switch, one small piece, both at offset 0. As that
// offset fails every time, no success can come between the failures being counted.
TEST_F(TransferTest, LinkThatKeepsFailingStallsAfterTwoPassesOfFortyFailures)
{
    UploadSink sink(server);
    sink.failPiece(0, cut(), -1);
    Attachment attachment = keep(QStringLiteral("s.txt"), 10);
    // Eighty-two failed exchanges: give a loaded machine room.
    const auto error = apiError(uploadFailure(attachment, 120000));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, t()->chatAttachStalled());
    EXPECT_EQ(error->code, 0);
    // Each pass: the big piece, then the one small piece until 40 failures in a row.
    EXPECT_EQ(server.requests("/api/upload").size(), 2 * (1 + 40));
    EXPECT_FALSE(attachment.uploaded);
}

TEST_F(TransferTest, UnreachableServiceEndsTheUploadAndGoesOffline)
{
    qputenv("DORVO_ORIGIN", FixtureServer::closedOrigin().toUtf8());
    // A session is kept for one origin only.
    vault.record = FakeVault::sessionRecord(QStringLiteral("tok-1"));
    // Restoring again ties the session to the new origin; without it the upload would start with a
    // session belonging to the fixture server.
    await(SovelSession::instance().restore());
    Attachment attachment = keep(QStringLiteral("u.pdf"), 100);
    const std::exception_ptr failure = uploadFailure(attachment);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(Api::isUnreachable(failure));
    // Waits rather than checks at once, as the offline state may be set after the upload has
    // already failed.
    EXPECT_TRUE(waitUntil([] { return Api::instance().offline().has_value(); }));
    EXPECT_FALSE(attachment.uploaded);
}

// An id has to be a plain file name. It is judged by its form, not by where it leads:
// "sub/../fine.pdf" comes down to a copy that exists inside the folder and is refused all the
// same.
TEST_F(TransferTest, AttachmentIdThatLeavesTheFolderIsNeverRead)
{
    UploadSink sink(server);
    // Files that a crafted id would reach.
    for (const QString& path : { home.path() + QStringLiteral("/support/x"), home.path() + QStringLiteral("/x") }) {
        // From support/attachments, "../x" leads to support/x and "../../x" to x in the home
        // folder. Both exist, so a refusal can't be put down to a missing file.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    keep(QStringLiteral("fine.pdf"), 10);
    for (const QString& id : { QStringLiteral("../x"), QStringLiteral("../../x"), QStringLiteral("/etc/passwd"),
             QStringLiteral("sub/../fine.pdf"), QStringLiteral(".."), QStringLiteral("..\\x") }) {
        SCOPED_TRACE(id.toStdString());
        Attachment attachment { id, QStringLiteral("x"), QStringLiteral("file"), false };
        const auto error = apiError(uploadFailure(attachment));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, 0);
        EXPECT_FALSE(attachment.uploaded);
    }
    EXPECT_TRUE(server.requests("/api/upload").isEmpty());
}

// The stored copy is read piece by piece as the upload goes: a copy removed meanwhile still goes
// out whole, and one that lost bytes fails the upload rather than sending something else.
TEST_F(TransferTest, CopyChangedMidUploadGoesOutWholeOrNotAtAll)
{
    const struct {
        const char* name;
        bool removed; // else cut down to 1,000,000 bytes
    } cases[] = {
        { "copy removed", true },
        { "copy cut short", false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        UploadSink sink(server);
        // Holding the second big piece stops the upload at a known point: 786432 bytes delivered,
        // the rest still to come.
        sink.failPiece(786432, Reply::hold());
        Attachment attachment = keep(QStringLiteral("c%1.pdf").arg(++n), 2000000);
        const QString path = home.path() + QStringLiteral("/support/attachments/") + attachment.id;
        // The upload makes progress while waitUntil runs, before the task is awaited. The
        // attachment must outlive the task, since its uploaded flag is set at the end.
        auto task = Api::instance().upload(attachment);
        ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
        if (c.removed) {
            // Going out whole after this relies on the upload keeping the file open: on Unix-like
            // systems a removed file stays readable through a handle opened earlier.
            ASSERT_TRUE(QFile::remove(path));
        } else {
            // The cut falls beyond what was already sent. Small pieces from 786432 on still read
            // in full up to 995328; the one starting there needs 12288 bytes and finds 4672.
            ASSERT_TRUE(QFile::resize(path, 1000000));
        }
        server.release(cut()); // the rest goes in small pieces, read from the copy from here on
        std::exception_ptr failure;
        try {
            await(std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        if (c.removed) {
            EXPECT_FALSE(failure);
            EXPECT_TRUE(attachment.uploaded);
            EXPECT_TRUE(sink.file(attachment.uploadId()) == pattern(2000000));
        } else {
            const auto error = apiError(failure);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, 0);
            EXPECT_FALSE(attachment.uploaded);
            // The sink must not end up with a complete file either, so the failure is not just a
            // local verdict on bytes that were sent anyway.
            EXPECT_FALSE(sink.complete(attachment.uploadId()));
        }
    }
}

// range() takes inclusive ends, so 100 to 109 means ten bytes. Any other answer gives an empty
// result and not an exception, which would escape the await below and fail the test.
TEST_F(TransferTest, RangeGivesOnlyTheExactSpanAsked)
{
    const QByteArray data = pattern(1000);
    const struct {
        const char* name;
        Handler handler;
        bool expected;
    } cases[] = {
        { "206 of the span", serveRange(data), true },
        { "200 with the whole file", [data](const Request&) { return Reply::bytes(data); }, false },
        { "206 starting elsewhere",
            [data](const Request&) {
                // Ten bytes, just as many as asked for, so only the Content-Range header shows
                // that they are the wrong ones.
                return Reply::bytes(data.mid(0, 10), 206).header("Content-Range", "bytes 0-9/1000");
            },
            false },
        { "206 cut short",
            [data](const Request&) {
                // The reverse: the header names the right span but the body holds five bytes, so
                // the length has to be checked as well.
                return Reply::bytes(data.mid(100, 5), 206).header("Content-Range", "bytes 100-109/1000");
            },
            false },
        { "404",
            [](const Request&) {
                return Reply::json(QJsonObject { { "error", "gone" } }, 404);
            },
            false },
        { "stalled", [](const Request&) { return Reply::hold(); }, false },
        { "dropped mid-body",
            [data](const Request&) {
                return Reply::bytes(data.mid(100, 10), 206).header("Content-Range", "bytes 100-109/1000").resetAfter(3);
            },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        server.on("GET", "/models/m.bin").handle(c.handler);
        const auto bytes = await(Api::instance().range(QStringLiteral("/models/m.bin"), 100, 109));
        EXPECT_EQ(bytes.has_value(), c.expected);
        if (c.expected)
            EXPECT_TRUE(*bytes == data.mid(100, 10));
        const auto requests = server.requests("/models/m.bin");
        // One request per case, failures included: range() leaves trying again to its caller.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].header("range"), "bytes=100-109");
        EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-1");
        EXPECT_EQ(requests[0].header("connection").toLower(), "close");
    }
    // Failures never reach the offline state: no probe, no outage.
    waitUntil([] { return false; }, 100);
    // The wait before this has a condition that can't come true; it just gives a probe 100 ms to
    // show up before its absence is checked.
    EXPECT_TRUE(server.requests("/_native/auth-methods").isEmpty());
    EXPECT_FALSE(Api::instance().offline());

    server.clear();
    // Without a session, range() gives its empty result before anything is sent.
    SovelSession::instance().reject(QStringLiteral("tok-1"));
    EXPECT_FALSE(await(Api::instance().range(QStringLiteral("/models/m.bin"), 0, 9)));
    EXPECT_TRUE(server.requests("/models/m.bin").isEmpty());
}

TEST_F(TransferTest, AnAnswerLargerThanAnyUseIsCutOffUnread)
{
    // A gigabyte where ten bytes, or a small JSON answer, were asked for.
    const Reply huge = Reply::generated(1LL << 30).header("Content-Range", "bytes 100-109/1000");
    server.on("GET", "/models/m.bin").reply(huge);
    UploadSink sink(server);
    sink.failPiece(0, Reply::generated(1LL << 30, "application/json"));
    // Measured after the setup, so the difference at the end covers just the two transfers below.
    const qint64 base = resetPeakMemory();
    QElapsedTimer took;
    took.start();

    EXPECT_FALSE(await(Api::instance().range(QStringLiteral("/models/m.bin"), 100, 109)));
    Attachment attachment = keep(QStringLiteral("h.pdf"), 1000);
    const auto error = apiError(uploadFailure(attachment, 20000));
    ASSERT_TRUE(error);
    // The oversized answer is reported as a server error, 502, although the server sent no such
    // status.
    EXPECT_EQ(error->code, 502);
    EXPECT_EQ(error->message, t()->serverError(502));
    EXPECT_EQ(server.requests("/api/upload").size(), 1); // unusable, not a stall worth another try
    EXPECT_LT(took.elapsed(), 10000);
    // Less than a tenth of the gigabyte offered, which rules out collecting the body first and
    // judging its size later.
    EXPECT_LT(peakMemory() - base, 100LL * 1024 * 1024);
}

// download() returns once the head is in and leaves the body to be read as it arrives. Starting at
// 0 asks for no range and expects 200; starting at 1000 expects 206 and the remaining 299000
// bytes.
TEST_F(TransferTest, DownloadHandsOverTheHeadAndStreamsTheBody)
{
    const QByteArray data = pattern(300000);
    server.on("GET", "/models/m.bin").handle(serveRange(data));
    const struct {
        qint64 first;
        int status;
        QByteArray range;
        QByteArray body;
    } cases[] = {
        { 0, 200, {}, data },
        { 1000, 206, "bytes=1000-", data.mid(1000) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        server.clear();
        Api::Stream stream = await(Api::instance().download(QStringLiteral("/models/m.bin"), c.first));
        EXPECT_EQ(stream.status, c.status);
        EXPECT_EQ(stream.header("content-length"), QByteArray::number(c.body.size()));
        ASSERT_TRUE(stream.body);
        QByteArray body;
        ASSERT_TRUE(waitUntil([&] {
            body += stream.body->readAll();
            return stream.body->isFinished();
        }));
        // Picks up whatever is still buffered once the stream reports its end.
        body += stream.body->readAll();
        EXPECT_TRUE(body == c.body);
        const auto requests = server.requests("/models/m.bin");
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].header("range"), c.range);
        EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-1");
    }

    server.on("GET", "/models/slow.bin").reply(Reply::hold());
    try {
        await(Api::instance().download(QStringLiteral("/models/slow.bin"), 0));
        ADD_FAILURE() << "a head that never comes must fail";
    } catch (const NetworkFailure& failure) {
        // The held reply runs into the 400 ms head limit. Unlike range(), download() throws, and
        // an exception of another type would leave this catch and fail the test.
        EXPECT_EQ(failure.kind, NetworkFailure::Kind::Timeout);
    }

    server.clear();
    SovelSession::instance().reject(QStringLiteral("tok-1"));
    // Without a session download() throws a 401 of its own making, with no request sent, where
    // range() gave an empty result.
    const auto error = apiError([&] {
        try {
            await(Api::instance().download(QStringLiteral("/models/m.bin"), 0));
        } catch (...) {
            return std::current_exception();
        }
        // Spelled out as exception_ptr, not nullptr, because both returns of the lambda must
        // deduce the same type.
        return std::exception_ptr();
    }());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 401);
    EXPECT_TRUE(server.requests("/models/m.bin").isEmpty());
}

} // namespace
