// The updater against the fixture service and a scripted "brisko/update" host: the check and its
// pace, the update folder, the resumable and ranged download, the hand-over to the host and its
// callbacks, and the version line.
#include "api.h"
#include "l10n/l10n.h"
#include "outbox.h"
#include "platform/caps.h"
#include "platform/host_channel.h"
#include "prefs.h"
#include "ui/styled_text.h"
#include "update.h"
#include "update_line.h"

#include "app/fake_host.h"
#include "app/features/today/home_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Drives the process-wide Updater through its public calls while a scripted host answers on this
// channel and a fixture server answers the release and package requests. A test usually scripts
// the installed version, the offered release and the automatic-update preference, then runs a
// check, a download or an install. It judges the outcome by the updater's state, the files in the
// update folder and the requests and host calls that were recorded. The updater, preferences,
// outbox and log handler outlive a single test, so the fixture puts them back both before and
// after one.
const QString kUpdate = QStringLiteral("brisko/update");

QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

// Holds the handler that SetUp replaced: unrelated messages are passed on to it, and TearDown
// installs it again. It is null until SetUp has stored one.
QtMessageHandler& otherLog()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// A Qt message handler is a plain function and cannot capture the fixture, which is why the lines
// and the previous handler live in statics. The category may be null, so it is tested before its
// text is compared.
void keepUpdateLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "dorvo.update")
        logLines().append(message);
    else if (otherLog())
        otherLog()(type, context, message);
}

// A file that is missing and one that is empty both read as empty, so tests that care about the
// difference ask QFile::exists as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so it also works after a test has removed the update folder. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

class UpdaterTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so what it provides is there for the steps
        // in between.
        HomeTestBase::SetUp();
        HostChannel::setMessenger(vault.app);
        // The flow of a host that installs releases; this one's own answer is tested on its own.
        Caps::setSelfUpdateForTesting(true);
        Updater& updater = Updater::instance();
        updater.resetForTesting();
        // Time for the updater is the fixture's `clock`, moved by hand, so the ten-minute pace can
        // be tested without waiting. The lambda holds a pointer to this fixture and must not be
        // called once it is gone.
        updater.setClock([this] { return clock; });
        updater.setTiming({ 300ms });
        Api::TransferTiming timing;
        timing.range = 2000ms;
        timing.connect = 3000ms;
        timing.downloadHead = 3000ms;
        Api::instance().setTransferTiming(timing);
        AppPrefs::instance().resetForTesting();
        Outbox::instance().resetForTesting();
        // Turns on the category's debug messages too, so that a test expecting an empty log would
        // also notice those.
        QLoggingCategory::setFilterRules(QStringLiteral("dorvo.update.debug=true"));
        logLines().clear();
        otherLog() = qInstallMessageHandler(keepUpdateLog);
    }
    void TearDown() override
    {
        // The earlier handler comes back first, so messages from the rest of the teardown no
        // longer land in `logLines`.
        qInstallMessageHandler(otherLog());
        QLoggingCategory::setFilterRules({});
        // The window goes while the updater, the host channel and the preferences are still in
        // place for the widgets in it.
        window.reset();
        settle();
        Updater::instance().resetForTesting();
        Caps::setSelfUpdateForTesting(std::nullopt);
        HostChannel::setMessenger(nullptr);
        AppPrefs::instance().resetForTesting();
        Outbox::instance().resetForTesting();
        Api::instance().setTransferTiming({});
        HomeTestBase::TearDown();
    }

    // `code` and `name` are inserted last and so win over the same keys in `more`. The name is the
    // code divided by ten: 41 gives "4.1", and 40 gives "4" without a decimal.
    void installed(int code, QVariantMap more = {})
    {
        more.insert(QStringLiteral("code"), code);
        more.insert(QStringLiteral("name"), QString::number(code / 10.0));
        host.answer(kUpdate, "info", more);
    }
    // The digest is a fixed text that is not computed from the package. Downloads in these tests
    // still end `ready`, and the digest only matters when it is handed to the host for the
    // install.
    void release(int code, qint64 size, const QString& notes = {})
    {
        QJsonObject body { { "code", code }, { "name", QString::number(code / 10.0) }, { "size", size },
            { "sha256", "c0ffee" } };
        // Without notes the key is left out of the reply altogether, not sent as an empty text.
        if (!notes.isEmpty())
            body.insert("notes", notes);
        server.on("GET", "/api/app/latest").reply(Reply::json(body));
    }
    void autoUpdate(bool on)
    {
        AppPrefs::instance().setState(QJsonObject { { "current", QJsonObject { { "auto_update", on } } } });
    }
    static const std::optional<UpdateState>& state() { return Updater::instance().state(); }
    // With no state this also answers `available`, so only `state()` can tell "nothing offered"
    // from "offered and waiting".
    static UpdatePhase phase() { return state() ? state()->phase : UpdatePhase::available; }
    static void check(bool force = false) { await(Updater::instance().check(force)); }
    QList<Request> apkRequests() const { return server.requests("/api/app/apk"); }

    // A release of `size` bytes the host may install; the check leaves it `available`.
    QByteArray offer(qint64 size)
    {
        // 41 is below the offered 42, so the release counts as newer. Automatic updates are off so
        // that the check starts no download, and the check is forced so that the ten-minute pace
        // cannot hold it back.
        installed(41);
        release(42, size, "Faster sync");
        autoUpdate(false);
        check(true);
        EXPECT_EQ(phase(), UpdatePhase::available);
        // These are the bytes the test should serve as the package; registering the download route
        // is left to the test.
        return generatedBytes(0, size);
    }

    // In milliseconds: ten minutes are 600'000.
    qint64 clock = 1'000'000'000;
    FakeHost host { vault.host, { kUpdate } };
};

// No `info` answer is scripted, so the check fails at the host. It must leave no state, log the
// failure once and never reach the service.
TEST_F(UpdaterTest, ThisHostsEmptyInfoEndsTheCheckBeforeTheService)
{
    check();
    EXPECT_FALSE(state());
    EXPECT_TRUE(server.requests("/api/app/latest").isEmpty());
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().first().startsWith("update check failed: ")) << logLines().first().toStdString();
}

TEST_F(UpdaterTest, AHostThatCannotInstallIsOfferedNoRelease)
{
    // Removes the override from SetUp, so that this host's own answer counts. The service does
    // have a newer release, 41 against 40, yet it must not even be asked; the version can still be
    // read.
    Caps::setSelfUpdateForTesting(std::nullopt);
    installed(40, { { "canInstall", false } });
    release(41, 2000);
    EXPECT_FALSE(await(Updater::instance().checkNow()));
    EXPECT_FALSE(state());
    EXPECT_TRUE(server.requests("/api/app/latest").isEmpty());
    EXPECT_EQ(await(Updater::instance().version()), QStringLiteral("4"));
}

TEST_F(UpdaterTest, ChecksAreTenMinutesApartUnlessForcedOrAfterAnError)
{
    installed(41);
    release(42, 1000);
    autoUpdate(false);
    const auto asks = [this] { return server.requests("/api/app/latest").size(); };
    check();
    EXPECT_EQ(asks(), 1);
    ASSERT_TRUE(state());
    EXPECT_EQ(state()->code(), 42);
    EXPECT_EQ(state()->phase, UpdatePhase::available);
    EXPECT_TRUE(apkRequests().isEmpty()) << "without automatic updates nothing downloads";

    // One second short of ten minutes, so the unforced check sends nothing while the forced one
    // goes through.
    clock += 599'000;
    check();
    EXPECT_EQ(asks(), 1) << "within ten minutes of the last check";
    check(true);
    EXPECT_EQ(asks(), 2) << "forced";
    // Exactly ten minutes after the forced check, which is already enough. That third request
    // starts the pace anew, so a check one second later sends nothing.
    clock += 600'000;
    check();
    EXPECT_EQ(asks(), 3) << "ten minutes on";
    clock += 1000;
    check();
    EXPECT_EQ(asks(), 3);
    // Puts the updater in the error phase directly. The clock is not moved, so only the error can
    // let the next check through.
    Updater::instance()._set(UpdatePhase::error, QStringLiteral("Download interrupted"));
    check();
    EXPECT_EQ(asks(), 4) << "after an error";
    // After an error the check also starts the download again, automatic updates or not.
    ASSERT_TRUE(waitUntil([this] { return apkRequests().size() == 1 && phase() == UpdatePhase::error; }));
    // No package route was registered, so the restarted download gets a 404, whose text replaces
    // "Download interrupted".
    EXPECT_EQ(state()->error, t()->serverError(404));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(UpdaterTest, TheCheckKeepsOnlyTheOfferedPackageInTheUpdateFolder)
{
    const QString folder = Updater::folder();
    EXPECT_TRUE(folder.startsWith(home.path())) << "in the user's own cache folder";
    const QString outside = home.file("elsewhere.txt");
    writeFile(outside, "keep me");

    // `left` is in name order because it is compared with a sorted listing. An empty `phase` means
    // the check must leave no state at all.
    struct Case {
        const char* name;
        int release;
        bool autoUpdate;
        QStringList present;
        QStringList left;
        std::optional<UpdatePhase> phase;
    };
    // With 41 installed, release 41 is nothing new and the folder is emptied, including the
    // package and part that were there. With release 42 its finished package makes the state
    // `ready` at once; that package and its part stay while the one for 41 goes. With automatic
    // updates off, unrelated files are still cleared.
    const QList<Case> cases {
        { "up to date", 41, true, { "brisko-41.apk", "brisko-42.apk.part", "stray.txt", ".hidden" }, {}, {} },
        { "package already here", 42, true, { "brisko-42.apk", "brisko-41.apk", "brisko-42.apk.part" },
            { "brisko-42.apk", "brisko-42.apk.part" }, UpdatePhase::ready },
        { "automatic updates off", 42, false, { "notes.txt" }, {}, UpdatePhase::available },
    };
    installed(41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock stands still in this test, so without the reset the next case's unforced check
        // would fall within ten minutes of the last one.
        Updater::instance().resetForTesting();
        server.clear();
        QDir(folder).removeRecursively();
        for (const QString& name : c.present)
            writeFile(folder + '/' + name, "x");
        // The link needs the folder to exist; `writeFile` has just made it, as no case has an
        // empty `present`. Its name looks like a package, but it points outside the folder, so it
        // must go while its target stays.
        QFile::link(outside, folder + "/link.apk");
        QDir().mkpath(folder + "/sub");
        release(c.release, 5000);
        autoUpdate(c.autoUpdate);
        check();
        EXPECT_EQ(state().has_value(), c.phase.has_value());
        if (c.phase)
            EXPECT_EQ(state()->phase, *c.phase);
        // Hidden is needed to see ".hidden", and System to see a link whose target is gone;
        // without them such leftovers would pass unnoticed.
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
        EXPECT_EQ(files, c.left);
        EXPECT_TRUE(QFileInfo(folder + "/sub").isDir()) << "no folder is entered or removed";
        EXPECT_TRUE(apkRequests().isEmpty());
    }
    EXPECT_EQ(readAll(outside), "keep me") << "a link is removed, never followed";
}

TEST_F(UpdaterTest, APartFileResumesOnlyWhereTheServiceContinuesIt)
{
    constexpr qint64 kSize = 40000;
    const QByteArray data = generatedBytes(0, kSize);
    struct Case {
        const char* name;
        qint64 part;
        Reply reply;
        QByteArray range; // the request's Range header
        bool complete;
        std::optional<QString> error;
    };
    // A part of 5000 bytes asks for "bytes=5000-". A 206 starting at 5000 brings the other 35000
    // bytes, while a plain 200 replaces the part with the whole package. A 206 that starts at 0
    // does not fit the part and ends in an error. A part of 40000 bytes or more leaves nothing to
    // continue, so the package is asked for without a Range header and written afresh.
    const QList<Case> cases {
        { "continued", 5000, Reply::bytes(data.mid(5000), 206).header("Content-Range", "bytes 5000-39999/40000"),
            "bytes=5000-", true, {} },
        { "whole package instead", 5000, Reply::bytes(data), "bytes=5000-", true, {} },
        { "another start", 5000, Reply::bytes(data, 206).header("Content-Range", "bytes 0-39999/40000"), "bytes=5000-",
            false, t()->updateNoNetwork() },
        { "part as long as the package", kSize, Reply::bytes(data), "", true, {} },
        { "part longer than the package", kSize + 10, Reply::bytes(data), "", true, {} },
        { "server error", 5000, Reply::status(503), "bytes=5000-", false, t()->serverError(503) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Updater::instance().resetForTesting();
        Updater::instance().setTiming({ 300ms });
        QDir(Updater::folder()).removeRecursively();
        offer(kSize);
        const QString package = Updater::packagePath(42);
        // The part holds the true first bytes of the release, so the comparison below succeeds
        // only if the rest was joined at the right place.
        writeFile(package + ".part", generatedBytes(0, c.part));
        server.on("GET", "/api/app/apk").reply(c.reply);
        // Drops the recorded requests but keeps the routes, so the count below covers this
        // download alone and the reply set above is still served.
        server.clear();
        await(Updater::instance().download());
        ASSERT_EQ(apkRequests().size(), 1);
        EXPECT_EQ(apkRequests().first().queryValue("code"), "42");
        EXPECT_EQ(apkRequests().first().header("range"), c.range);
        if (c.complete) {
            EXPECT_EQ(phase(), UpdatePhase::ready);
            EXPECT_TRUE(readAll(package) == data) << "the package is byte for byte the release";
            EXPECT_FALSE(QFile::exists(package + ".part"));
        } else {
            EXPECT_EQ(phase(), UpdatePhase::error);
            EXPECT_EQ(state()->error, c.error);
            EXPECT_FALSE(QFile::exists(package));
        }
        // Among the cases only "another start" has this error. After the 503 nothing is asserted
        // about the part.
        if (c.error == t()->updateNoNetwork())
            EXPECT_FALSE(QFile::exists(package + ".part")) << "a part the service will not continue goes";
    }
}

TEST_F(UpdaterTest, AStalledStreamIsCompletedByRangesInOrder)
{
    constexpr qint64 kSize = 3'000'000;
    constexpr qint64 kStall = 1'000'000;
    const QByteArray data = offer(kSize);
    // Requests are told apart by their Range header. A closed range such as
    // "bytes=1000000-1012287" gets its slice; no header or an open end gets a stream that stops
    // after a million bytes. The generated stream is the same data that `offer` returned.
    server.on("GET", "/api/app/apk").handle([&data](const Request& request) {
        const QByteArray range = request.header("range");
        if (!range.isEmpty() && !range.endsWith('-'))
            return rangeReply(request, data);
        return Reply::generated(kSize).stallAfter(kStall);
    });
    QList<double> progress;
    QObject::connect(&Updater::instance(), &Updater::stateChanged, &owner, [&progress] {
        if (state() && state()->phase == UpdatePhase::downloading)
            progress.append(state()->progress);
    });
    await(Updater::instance().download());
    EXPECT_EQ(phase(), UpdatePhase::ready);
    const QString package = Updater::packagePath(42);
    EXPECT_TRUE(readAll(package) == data) << "the package is byte for byte the release";

    // Starts at the package size so that the first range found lowers it. It must end at the stall
    // point, which shows that bytes already received are not asked for again.
    qint64 lowest = kSize;
    int ranges = 0;
    for (const Request& request : apkRequests()) {
        const QByteArray range = request.header("range");
        if (range.isEmpty())
            continue;
        ++ranges;
        // Skips "bytes=", so "bytes=1000000-1012287" splits into 1000000 and 1012287. Both ends
        // are inclusive, hence the + 1 in the length below.
        const QList<QByteArray> ends = range.mid(6).split('-');
        const qint64 first = ends[0].toLongLong();
        const qint64 last = ends[1].toLongLong();
        lowest = std::min(lowest, first);
        EXPECT_EQ(last - first + 1, std::min<qint64>(12288, kSize - first));
    }
    EXPECT_EQ(lowest, kStall);
    // Rounds up: the missing 2,000,000 bytes make 162 full blocks of 12288 and a last one of 9344,
    // so 163 ranges. One request more would mean that a block was fetched twice.
    EXPECT_EQ(ranges, (kSize - kStall + 12287) / 12288);
    ASSERT_FALSE(progress.isEmpty());
    // The full value has to be reported while the phase is still `downloading`, since only then
    // are values collected.
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_LE(progress.size(), 110) << "progress moves in steps of a hundredth";
}

TEST_F(UpdaterTest, FortyFailedRangesInARowKeepThePartForTheNextTry)
{
    constexpr qint64 kSize = 300'000;
    constexpr qint64 kStall = 100'000;
    const QByteArray data = offer(kSize);
    // The first request has no Range header and gets 100,000 bytes before the stall; whatever asks
    // for a range after that fails.
    server.on("GET", "/api/app/apk").handle([&data](const Request& request) {
        if (!request.header("range").isEmpty())
            return Reply::status(500);
        return Reply::bytes(data).stallAfter(kStall);
    });
    await(Updater::instance().download());
    EXPECT_EQ(phase(), UpdatePhase::error);
    EXPECT_EQ(state()->error, t()->updateBroken());
    // Forty failures in a row end it; requests already under way still come back.
    EXPECT_GE(apkRequests().size(), 1 + 40);
    // One request for the stream and forty failures, plus at most the other workers' requests,
    // which were already sent when the fortieth failure came in.
    EXPECT_LT(apkRequests().size(), 1 + 40 + Updater::kRangeWorkers);
    const QString part = Updater::packagePath(42) + ".part";
    EXPECT_TRUE(readAll(part) == data.left(kStall)) << "the part keeps what came";

    // The next try continues it.
    server.on("GET", "/api/app/apk").handle([&data](const Request& request) { return rangeReply(request, data); });
    // Forgets the failed requests, so the single one below is the retry's.
    server.clear();
    await(Updater::instance().download());
    EXPECT_EQ(phase(), UpdatePhase::ready);
    // The length of the part decides where to go on: one open range from byte 100,000 brings the
    // remaining 200,000, with no need for small blocks.
    ASSERT_EQ(apkRequests().size(), 1);
    EXPECT_EQ(apkRequests().first().header("range"), "bytes=100000-");
    EXPECT_TRUE(readAll(Updater::packagePath(42)) == data);
}

TEST_F(UpdaterTest, TheHostInstallsAndReportsBack)
{
    const QByteArray data = offer(2000);
    server.on("GET", "/api/app/apk").reply(Reply::bytes(data));
    await(Updater::instance().download());
    ASSERT_EQ(phase(), UpdatePhase::ready);
    const auto installs = [this] { return host.callsTo(kUpdate, "install").size(); };

    // An empty `answer` leaves the host's install call unscripted; an empty `error` means the
    // state must carry no error text.
    struct Case {
        const char* name;
        QVariantMap info;
        std::function<kit::MethodReply(const QVariant&)> answer;
        UpdatePhase phase;
        std::optional<QString> error;
    };
    const QVariantMap can { { "code", 41 }, { "canInstall", true } };
    // Without permission the install ends in its own phase, not in an error. The host's error text
    // "sha256" is turned into the broken-update message, while other text such as "no space" is
    // shown as the host sent it.
    const QList<Case> cases {
        { "may not install", { { "code", 41 }, { "canInstall", false } }, {}, UpdatePhase::permission, {} },
        { "digest differs", can, [](const QVariant&) { return kit::MethodReply::error("install", "sha256"); },
            UpdatePhase::error, t()->updateBroken() },
        { "other host error", can, [](const QVariant&) { return kit::MethodReply::error("install", "no space"); },
            UpdatePhase::error, QStringLiteral("no space") },
    };
    // The state is not reset between cases, so an install must also be able to start from the
    // `permission` and `error` phases the previous case left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.answer(kUpdate, "info", c.info);
        if (c.answer)
            host.script(kUpdate, "install", c.answer);
        await(Updater::instance().install());
        EXPECT_EQ(phase(), c.phase);
        EXPECT_EQ(state()->error, c.error);
        EXPECT_FALSE(Updater::instance().installing());
    }

    // Handed over: installing until the host calls back.
    host.answer(kUpdate, "install", QVariant());
    // Counted from here because the cases above may already have reached the host.
    const int before = installs();
    await(Updater::instance().install());
    EXPECT_EQ(installs(), before + 1);
    EXPECT_EQ(phase(), UpdatePhase::installing);
    const QVariantMap sent = host.callsTo(kUpdate, "install").last().arguments.toMap();
    EXPECT_EQ(sent.value("path").toString(), Updater::packagePath(42));
    EXPECT_EQ(sent.value("sha256").toString(), "c0ffee");
    EXPECT_EQ(sent.value("code").toLongLong(), 42);
    // The texts travel with the call, for the host to use; the second one is the release notes
    // given in `offer`.
    const QVariantMap texts = sent.value("texts").toMap();
    EXPECT_EQ(texts.value("updated_title").toString(), t()->updateDoneTitle());
    EXPECT_EQ(texts.value("updated_text").toString(), "Faster sync");
    await(Updater::instance().install());
    EXPECT_EQ(installs(), before + 1) << "a second install while one runs does nothing";

    bool answered = false;
    host.send(
        kUpdate, "failed", [&](const kit::MethodReply&) { answered = true; }, QStringLiteral("disk full"));
    // The reply to the host's call shows that the updater has handled it, so the state can be read
    // right after.
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(phase(), UpdatePhase::error);
    EXPECT_EQ(state()->error, QStringLiteral("disk full"));
    EXPECT_FALSE(Updater::instance().installing());

    // A failure reported by the host does not block another try. This time `confirmShown` ends the
    // installing state.
    await(Updater::instance().install());
    EXPECT_TRUE(Updater::instance().installing());
    answered = false;
    host.send(kUpdate, "confirmShown", [&](const kit::MethodReply&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(Updater::instance().installing());
}

TEST_F(UpdaterTest, AQueuedChatMessageHoldsTheQuietInstallBack)
{
    const QVariantMap quiet { { "code", 41 }, { "canInstall", true }, { "silent", true },
        { "installer", "org.dorvo.store" }, { "package", "org.dorvo.store" } };
    // Both rounds have the same host, release and preference, so the difference in outcome can
    // only come from the outbox.
    for (const bool queued : { true, false }) {
        SCOPED_TRACE(queued ? "a message waits" : "the outbox is empty");
        Updater::instance().resetForTesting();
        Updater::instance().setTiming({ 300ms });
        Updater::instance().setQuietInstallForTesting(true);
        QDir(Updater::folder()).removeRecursively();
        // Install calls are counted from zero in each round.
        host.calls.clear();
        if (queued)
            await(Outbox::add(Queued(QStringLiteral("see you at nine"))));
        ASSERT_EQ(Outbox::instance().size(), queued ? 1 : 0);
        host.answer(kUpdate, "info", quiet);
        release(42, 2000);
        server.on("GET", "/api/app/apk").reply(Reply::bytes(generatedBytes(0, 2000)));
        autoUpdate(true);
        check(true); // automatic updates: the download starts by itself
        const UpdatePhase end = queued ? UpdatePhase::ready : UpdatePhase::installing;
        ASSERT_TRUE(waitUntil([&] { return phase() == end; })) << host.methods(kUpdate).join(", ").toStdString();
        // The condition is never true, so this simply waits 100 ms. A late install would show up
        // in that time; without the wait, the queued round could pass in the moment between
        // `ready` and an install.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(host.callsTo(kUpdate, "install").size(), queued ? 0 : 1);
        EXPECT_EQ(phase(), queued ? UpdatePhase::ready : UpdatePhase::installing);
        // Empties the outbox, which the next round requires.
        const QList<Queued> left = await(Outbox::read());
        for (const Queued& message : left)
            await(Outbox::remove(message.cid));
    }
}

TEST_F(UpdaterTest, TheVersionLineShowsTheHostsVersionAndChecksByHand)
{
    host.answer(kUpdate, "info", QVariantMap { { "code", 142 }, { "name", "1.4.2" } });
    auto* line = mount(new UpdateVersionLine);
    ASSERT_TRUE(waitUntil([&] { return line->versionText()->text() == t()->updateInstalled("1.4.2"); }));
    // Checked against literal text as well, so a wrong wording in the translation itself is
    // noticed.
    EXPECT_EQ(line->versionText()->text(), "Version 1.4.2");

    // This host's stub: no version, and a press finds nothing newer.
    host.answer(kUpdate, "info", QVariant());
    // The first line's lookup must not carry over: the new line may not show 1.4.2 when the host
    // gives no version.
    Updater::instance().resetForTesting();
    line = mount(new UpdateVersionLine);
    ASSERT_TRUE(waitUntil([] { return !Updater::instance().state(); }));
    settle();
    EXPECT_EQ(line->versionText()->text(), "Version ");
    // The label and the disabled state are checked with no wait in between, so they must change
    // during the click itself.
    QTest::mouseClick(line->checkButton(), Qt::LeftButton);
    EXPECT_EQ(line->checkButton()->text(), t()->updateChecking());
    EXPECT_FALSE(line->checkButton()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->updateUpToDate(); }));
    EXPECT_EQ(line->checkButton()->text(), t()->updateCheck());
    EXPECT_TRUE(line->checkButton()->isEnabled());
    // The check ended at the host, without a request to the service, and the user is still told
    // that the app is up to date.
    EXPECT_TRUE(server.requests("/api/app/latest").isEmpty());
}

TEST_F(UpdaterTest, CheckingByHandLeavesThePageWhereItWas)
{
    host.answer(kUpdate, "info", QVariant());
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* line = new UpdateVersionLine;
    column->addWidget(line);
    // Made after the line but shown above it, as the settings page fills its rows after its end.
    auto* filler = new QWidget;
    // Taller than the window, so that the page has to scroll.
    filler->setFixedHeight(3000);
    column->insertWidget(0, filler);
    // Inserted at 0 after the filler, so the page reads Top, filler, line. Qt's tab order follows
    // creation instead, which puts Top after the line. When a focused button is disabled, Qt
    // passes the focus on in that order, and a scroll area scrolls to the widget that receives it;
    // here that would throw the page to its top.
    column->insertWidget(0, new QPushButton(QStringLiteral("Top")));
    area->setWidget(content);
    mount(area);
    // A widget only reports `hasFocus` while its window is active.
    window->activateWindow();
    settle();
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int bottom = bar->value();
    // If the page could not scroll, the position checks below would hold whatever happened.
    ASSERT_GT(bottom, 0);

    // The pressed button takes the focus, and is disabled while the check runs.
    line->checkButton()->setFocus();
    QTest::mouseClick(line->checkButton(), Qt::LeftButton);
    EXPECT_FALSE(line->checkButton()->isEnabled());
    EXPECT_EQ(bar->value(), bottom);
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->updateUpToDate(); }));
    // Checked again now that the button is enabled, since giving the focus back could move the
    // page too.
    EXPECT_EQ(bar->value(), bottom);
    EXPECT_TRUE(line->checkButton()->hasFocus());
}

} // namespace
