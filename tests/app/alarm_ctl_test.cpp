// The alarm channel's callers against a scripted "brisko/alarm" host: how each answer is read, and the
// fallbacks when the host lacks a wake-up method.
#include "alarm_ctl.h"
#include "base/app_paths.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"

#include "app/fake_host.h"
#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QString kAlarm = QStringLiteral("brisko/alarm");

// A signed-in app whose alarm calls leave through HostChannel on vault.app and arrive at a fake
// host on vault.host. The fake logs each call and plays whatever answer the test scripted for that
// method.
class AlarmCtlTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        HostChannel::setMessenger(vault.app);
    }
    void TearDown() override
    {
        // The clock and the messenger are set through static calls and outlive the test object, so
        // both are cleared here or the next test would inherit them.
        AlarmCtl::setClock({});
        HostChannel::setMessenger(nullptr);
        SignedInTest::TearDown();
    }

    // Arguments of each logged call to one method, oldest first, counted since the log was last
    // cleared. The tests read them with value(0), which gives an invalid QVariant when no call was
    // made, so a missing call fails the comparison and does not index past the end.
    QList<QVariant> argumentsOf(const QString& method) const
    {
        QList<QVariant> found;
        for (const FakeHost::Call& call : host.callsTo(kAlarm, method))
            found.append(call.arguments);
        return found;
    }

    FakeHost host { vault.host, { kAlarm } };
};

// Runs first against a host with nothing scripted, then with real answers, to keep "the host said
// nothing" apart from "the host said false".
TEST_F(AlarmCtlTest, StateAnswersOfNothingAreEmpty)
{
    // No answer: no flag is false and no next alarm is set.
    EXPECT_TRUE(await(AlarmCtl::info()).isEmpty());
    EXPECT_TRUE(await(AlarmCtl::peek()).isEmpty());
    EXPECT_TRUE(await(AlarmCtl::testIn()).isEmpty());
    // Called without an argument, testIn asks for 60 seconds.
    EXPECT_EQ(argumentsOf(QStringLiteral("testIn")).value(0).toMap().value("seconds"), QVariant(60));
    EXPECT_FALSE(await(AlarmCtl::fired()).has_value());

    host.answer(kAlarm, QStringLiteral("info"), QVariantMap { { "notifications", false }, { "next_at", 5 } });
    const QVariantMap info = await(AlarmCtl::info());
    EXPECT_EQ(info.value("notifications"), QVariant(false));
    // The fired alarm arrives as JSON text, unlike info, which arrives as a map. It is parsed as
    // an alarm record, so " up " is trimmed to "up".
    host.answer(kAlarm, QStringLiteral("fired"), QStringLiteral(R"({"id":3,"hour":6,"minute":5,"text":" up "})"));
    const std::optional<AlarmItem> fired = await(AlarmCtl::fired());
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->id, 3);
    EXPECT_EQ(fired->text, QStringLiteral("up"));
    // Well-formed JSON that is no alarm record throws; only a missing answer reads as no alarm.
    host.answer(kAlarm, QStringLiteral("fired"), QStringLiteral("[1]"));
    EXPECT_THROW(await(AlarmCtl::fired()), AlarmFormatError);
}

TEST_F(AlarmCtlTest, LastLocalUpIsNoneUnlessTheHostTells)
{
    EXPECT_FALSE(await(AlarmCtl::lastLocalUp()).has_value()) << "no answer";
    host.refuse(kAlarm, QStringLiteral("lastLocalUp"));
    EXPECT_FALSE(await(AlarmCtl::lastLocalUp()).has_value()) << "not implemented";
    // Even a real host error reads as "not known" here, whereas snooze and reportUp pass such an
    // error on to their caller.
    host.fail(kAlarm, QStringLiteral("lastLocalUp"));
    EXPECT_FALSE(await(AlarmCtl::lastLocalUp()).has_value()) << "a host error";
    // Milliseconds since the epoch: 1741586400000 is 2025-03-10 06:00:00 UTC.
    host.answer(kAlarm, QStringLiteral("lastLocalUp"), qint64(1741586400000));
    EXPECT_EQ(await(AlarmCtl::lastLocalUp()), QDateTime::fromMSecsSinceEpoch(1741586400000));
}

TEST_F(AlarmCtlTest, SnoozeAsksTenMinutesLocallyElseTheHostsOwnSnooze)
{
    // The clock is pinned so the expected time is exact: 06:00 plus ten minutes gives an until of
    // 06:10, in local time on both sides.
    const QDateTime six(QDate(2025, 3, 10), QTime(6, 0, 0));
    AlarmCtl::setClock([six] { return six; });

    await(AlarmCtl::snooze());
    // The order matters as well as the set: the snooze is recorded before the close, and the
    // host's own snooze method is not called.
    EXPECT_EQ(host.methods(kAlarm), (QStringList { "localWakeAction", "close" }));
    const QVariantMap action = argumentsOf(QStringLiteral("localWakeAction")).value(0).toMap();
    EXPECT_EQ(action.value("action"), QVariant(QStringLiteral("snooze")));
    EXPECT_EQ(action.value("until").toLongLong(), QDateTime(QDate(2025, 3, 10), QTime(6, 10, 0)).toMSecsSinceEpoch());

    // A host without either method snoozes by itself.
    for (const char* missing : { "localWakeAction", "close" }) {
        host.calls.clear();
        // Both methods are scripted again in each round, so the refusal from the round before does
        // not carry over and exactly one of them is missing.
        host.script(kAlarm, QStringLiteral("localWakeAction"), {});
        host.script(kAlarm, QStringLiteral("close"), {});
        host.refuse(kAlarm, QString::fromLatin1(missing));
        await(AlarmCtl::snooze());
        // When only close is missing, localWakeAction has already been accepted, and the host's
        // own snooze still has to be the last call. It takes a length in minutes, not a point in
        // time.
        EXPECT_EQ(host.methods(kAlarm).last(), QStringLiteral("snooze")) << missing;
        EXPECT_EQ(argumentsOf(QStringLiteral("snooze")).value(0).toMap().value("minutes"), QVariant(10)) << missing;
    }

    // Any other error is the caller's.
    host.calls.clear();
    host.script(kAlarm, QStringLiteral("close"), {});
    host.fail(kAlarm, QStringLiteral("localWakeAction"));
    EXPECT_THROW(await(AlarmCtl::snooze()), PlatformError);
    // The error must not trigger the fallback either, so no snooze call may appear in the log.
    EXPECT_TRUE(host.callsTo(kAlarm, QStringLiteral("snooze")).isEmpty());
}

// Walks down the chain in one test, and each stage keeps the scripts of the one before: host, then
// server, then a file. The order of the blocks therefore matters.
TEST_F(AlarmCtlTest, ReportUpFallsBackToTheServerThenToAMarkOnDisk)
{
    const QString pending = QDir(appSupportDir()).filePath(QStringLiteral("alarm_up_pending.json"));
    // Pinned because the mark on disk holds the current day, here 2025-03-10.
    AlarmCtl::setClock([] { return QDateTime(QDate(2025, 3, 10), QTime(7, 31)); });

    // The host records it: nothing else happens.
    await(AlarmCtl::reportUp());
    EXPECT_EQ(argumentsOf(QStringLiteral("localWakeAction")).value(0).toMap(), (QVariantMap { { "action", "up" } }));
    EXPECT_TRUE(server.requests(QStringLiteral("/api/alarm")).isEmpty());

    // A host without the method: the server hears it.
    host.refuse(kAlarm, QStringLiteral("localWakeAction"));
    server.on("POST", "/api/alarm").reply(Reply::json(QJsonObject { { "ok", true } }));
    await(AlarmCtl::reportUp());
    ASSERT_EQ(server.requests(QStringLiteral("/api/alarm")).size(), 1);
    EXPECT_EQ(server.requests(QStringLiteral("/api/alarm"))[0].json(), (QJsonObject { { "action", "up" } }));
    EXPECT_FALSE(QFile::exists(pending));

    // The server failing too: the day is kept on disk and the call still completes.
    server.on("POST", "/api/alarm").reply(Reply::status(500));
    {
        // An older mark with an extra key is planted first. The exact comparison below then shows
        // that the file is replaced as a whole, neither merged with the old object nor appended
        // to.
        QFile old(pending);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("{\"date\":\"2020-01-01\",\"extra\":1}");
    }
    await(AlarmCtl::reportUp());
    QFile file(pending);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(), (QJsonObject { { "date", "2025-03-10" } }));

    // Without a support folder nothing is kept, least of all beside the working folder.
    {
        // A plain file stands where a parent folder would be needed, so creating anything below it
        // fails whatever rights the test runs with.
        QFile blocker(home.file(QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QByteArray homeDir = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", home.file(QStringLiteral("blocker/data")).toUtf8());
    qputenv("HOME", home.file(QStringLiteral("blocker/home")).toUtf8());
    // With the override emptied, the folder has to come from the environment, which now points
    // below the blocker; noFolder records that this worked.
    setAppSupportDirForTesting({});
    const bool noFolder = appSupportDir().isEmpty();
    // An empty folder path joined with a file name means the working folder, which is where a
    // careless write would land. The file is removed beforehand so a leftover cannot fail the
    // test, and afterwards so none stays behind.
    const QString stray = QDir::current().filePath(QStringLiteral("alarm_up_pending.json"));
    QFile::remove(stray);
    await(AlarmCtl::reportUp());
    const bool written = QFile::exists(stray);
    QFile::remove(stray);
    qputenv("XDG_DATA_HOME", data);
    qputenv("HOME", homeDir);
    setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
    // Asserted only after the environment and folder are restored, since a failing ASSERT leaves
    // the function at once and would skip the restoring.
    ASSERT_TRUE(noFolder);
    EXPECT_FALSE(written);

    // A host error of its own is not a missing method.
    host.fail(kAlarm, QStringLiteral("localWakeAction"));
    // The server and the disk are for hosts without the method; a host that has it and fails
    // reports that to the caller.
    EXPECT_THROW(await(AlarmCtl::reportUp()), PlatformError);
}

TEST_F(AlarmCtlTest, StopIfWakeDoneEndsOnlyAWakeModeOlderThanTheRecord)
{
    const qint64 done = QDateTime::fromString(QStringLiteral("2025-03-10T07:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();
    // One row holds the server's reply, the host's answers to wakeActive and wakeSince, and the
    // exact calls expected. An empty QVariant stands for a host that gives no value.
    struct Case {
        const char* name;
        QJsonObject reply;
        QVariant active;
        QVariant since;
        QStringList calls;
    };
    // The rows follow the order of the decisions: a readable record, then an active wake mode,
    // then its start time. In the first three rows the host would allow a stop, being active since
    // 0, so only the unusable record prevents it and the host is not even asked. With a record at
    // 07:00:00Z, a mode begun one millisecond earlier is stopped and one begun a millisecond later
    // is left running. The last row also shows that fractions and zone offsets are read:
    // 07:00:00.250+03:00 is 04:00:00.250Z.
    const Case cases[] = {
        { "no record", QJsonObject {}, true, 0, {} },
        { "unparsable record", QJsonObject { { "wake_done_at", "yesterday" } }, true, 0, {} },
        { "a number is no date", QJsonObject { { "wake_done_at", 5 } }, true, 0, {} },
        { "wake mode off", QJsonObject { { "wake_done_at", "2025-03-10T07:00:00Z" } }, QVariant(), 0,
            { "wakeActive" } },
        { "mode began earlier", QJsonObject { { "wake_done_at", "2025-03-10T07:00:00Z" } }, true, done - 1,
            { "wakeActive", "wakeSince", "wakeStop" } },
        { "mode began later", QJsonObject { { "wake_done_at", "2025-03-10T07:00:00Z" } }, true, done + 1,
            { "wakeActive", "wakeSince" } },
        { "no start counts as 0", QJsonObject { { "wake_done_at", "2025-03-10T07:00:00.250+03:00" } }, true, QVariant(),
            { "wakeActive", "wakeSince", "wakeStop" } },
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.answer(kAlarm, QStringLiteral("wakeActive"), c.active);
        host.answer(kAlarm, QStringLiteral("wakeSince"), c.since);
        await(AlarmCtl::stopIfWakeDone(c.reply));
        // Comparing the whole list checks the order and also that no further call, above all
        // wakeStop, was made.
        EXPECT_EQ(host.methods(kAlarm), c.calls) << c.name;
    }
}

// Makes each call once and then checks the maps the host received, key by key, because those names
// are the contract with the host side.
TEST_F(AlarmCtlTest, SoundCallsCarryTheirArguments)
{
    await(AlarmCtl::speak(QStringLiteral("hi"), QStringLiteral("en"), 0.4));
    await(AlarmCtl::playFile(QStringLiteral("/tmp/x.wav"), 1.0));
    await(AlarmCtl::chime(0.55));
    await(AlarmCtl::postpone(QDateTime::fromMSecsSinceEpoch(1000)));
    EXPECT_EQ(argumentsOf(QStringLiteral("speak")).value(0).toMap(),
        (QVariantMap { { "text", "hi" }, { "lang", "en" }, { "volume", 0.4 } }));
    EXPECT_EQ(argumentsOf(QStringLiteral("playFile")).value(0).toMap(),
        (QVariantMap { { "path", "/tmp/x.wav" }, { "volume", 1.0 } }));
    EXPECT_EQ(argumentsOf(QStringLiteral("chime")).value(0).toMap(), (QVariantMap { { "volume", 0.55 } }));
    // postpone shares localWakeAction with snooze and reportUp and differs in its action value;
    // the time travels as milliseconds, so the date made from 1000 arrives as 1000.
    EXPECT_EQ(argumentsOf(QStringLiteral("localWakeAction")).value(0).toMap(),
        (QVariantMap { { "action", "postpone" }, { "until", qint64(1000) } }));
    // Not implemented is the caller's for these.
    host.refuse(kAlarm, QStringLiteral("speak"));
    // There is no fallback for speak, so a missing method surfaces as PlatformError.
    EXPECT_THROW(await(AlarmCtl::speak(QStringLiteral("hi"), QStringLiteral("en"), 1.0)), PlatformError);
}

} // namespace
