/*
 * Exercises the app's calendar clock against a scripted host and a temporary support directory.
 * The clock draws on two zones: a display zone read from a file when it starts, and a device zone
 * asked from the host over a channel. Known display zones decide how instants are shown and how
 * civil times become instants; without one, local time applies. The clock is a single shared
 * instance, so the fixture resets it before and after a test, and a test must call initialize()
 * before stored or device values can be expected. The change counter is what most tests watch to
 * tell a real change from a repeated answer.
 */
#include "base/app_paths.h"
#include "base/clock.h"
#include "calendar.h"
#include "platform/host_channel.h"
#include "sovel_session.h"

#include "app/fake_host.h"
#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QFile>
#include <QtCore/QTimeZone>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QString kCalendar = QStringLiteral("brisko/calendar");

class CalendarClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // zoneFile() resolves through this directory, so it has to be set before a test writes the
        // file or the clock reads it.
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        std::tie(hostEnd, appEnd) = kit::BinaryMessenger::createPair(&owner);
        host = std::make_unique<FakeHost>(hostEnd, QStringList { kCalendar });
        host->answer(kCalendar, QStringLiteral("deviceZone"), QStringLiteral("Europe/Berlin"));
        HostChannel::setMessenger(appEnd);
        clock().resetForTesting();
    }
    void TearDown() override
    {
        // The clock outlives the fixture, while the channel ends and the temporary directory go
        // away with its members. Reset it and detach the messenger here, before those members are
        // destroyed.
        clock().resetForTesting();
        HostChannel::setMessenger(nullptr);
        setAppSupportDirForTesting({});
    }

    static CalendarClock& clock() { return CalendarClock::instance(); }
    QString zoneFile() const { return appSupportDir() + QStringLiteral("/display_zone"); }
    void writeZoneFile(const QByteArray& content)
    {
        // WriteOnly truncates, so a second call replaces the content. A failed ASSERT leaves just
        // this helper, not the test that called it.
        QFile file(zoneFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray readZoneFile() const
    {
        QFile file(zoneFile());
        // The marker keeps a missing file apart from an empty one, which reads as "". Clearing the
        // zone relies on that difference.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    int deviceZoneCalls() const { return host->callsTo(kCalendar, QStringLiteral("deviceZone")).size(); }

    TempHome home;
    QObject owner;
    kit::BinaryMessenger* hostEnd = nullptr;
    kit::BinaryMessenger* appEnd = nullptr;
    std::unique_ptr<FakeHost> host;
};

TEST_F(CalendarClockTest, StoredZoneIsTakenOnlyWhenTheDatabaseKnowsIt)
{
    // Surrounding whitespace is trimmed before the lookup, the lookup is case-sensitive, and a
    // blank file counts as no zone.
    const struct {
        std::optional<QByteArray> file;
        std::optional<QString> zone;
    } cases[] = {
        { QByteArray(" Europe/Moscow\n"), QStringLiteral("Europe/Moscow") },
        { QByteArray("Asia/Tokyo"), QStringLiteral("Asia/Tokyo") },
        { QByteArray("Mars/Olympus_Mons"), std::nullopt },
        { QByteArray("europe/moscow"), std::nullopt },
        { QByteArray("  \n"), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.value_or("<no file>").constData());
        // initialize() does its work once until a reset, so without this the later cases would see
        // the first result. Removing the file keeps the last case from inheriting the one before
        // it.
        clock().resetForTesting();
        QFile::remove(zoneFile());
        if (c.file)
            writeZoneFile(*c.file);
        await(clock().initialize());
        EXPECT_EQ(clock().displayZone(), c.zone);
        // An unknown id is dropped silently; the file stays as it was.
        EXPECT_EQ(readZoneFile(), c.file.value_or("<missing>"));
    }
}

TEST_F(CalendarClockTest, NowAndCivilFollowTheDisplayZoneElseLocalTime)
{
    // 06:30 UTC is 09:30 in Moscow (UTC+3), the wall time used in the checks below.
    const QDateTime instant = QDateTime::fromString(QStringLiteral("2024-03-31T06:30:00Z"), Qt::ISODate);
    appclock::set([instant] { return instant; });

    writeZoneFile("Unknown/Zone");
    await(clock().initialize());
    // Comparing QDateTime values compares instants and ignores the zone they are expressed in, so
    // the time spec needs its own check.
    EXPECT_EQ(clock().now().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(clock().now(), instant);
    EXPECT_EQ(clock().civil(QDate(2024, 3, 31), 9, 30), QDateTime(QDate(2024, 3, 31), QTime(9, 30), Qt::LocalTime));

    await(clock().setDisplayZone(QStringLiteral("Europe/Moscow")));
    const QDateTime now = clock().now();
    EXPECT_EQ(now.timeZone().id(), QByteArray("Europe/Moscow"));
    EXPECT_EQ(now.time(), QTime(9, 30));
    EXPECT_EQ(now, instant);
    // A date parsed as midnight UTC keeps its written day in any zone.
    const QDateTime day = QDateTime::fromString(QStringLiteral("2024-03-31T00:00:00Z"), Qt::ISODate);
    // The day comes from the date as written and the time from the arguments: 31 March 09:30 in
    // Moscow is 06:30 UTC, the fixed instant.
    EXPECT_EQ(clock().civil(day, 9, 30), instant);
    EXPECT_EQ(clock().display(instant).date(), QDate(2024, 3, 31));
    // Across the clock change in a zone that keeps one: 01:30 UTC is 03:30 summer time in Berlin.
    await(clock().setDisplayZone(QStringLiteral("Europe/Berlin")));
    // Berlin moves from UTC+1 to UTC+2 at 01:00 UTC that day. Using the offset from before the
    // change would give 02:30 here.
    EXPECT_EQ(clock().civil(QDate(2024, 3, 31), 3, 30).toUTC().time(), QTime(1, 30));
}

TEST_F(CalendarClockTest, SetDisplayZoneStoresKnownIdsOnly)
{
    await(clock().initialize());
    const int started = clock().changes();
    // Written after the start, so the clock has not read it. It serves as a marker: a refused id
    // must leave the file, the value and the signal count alone.
    writeZoneFile("Asia/Tokyo");
    QSignalSpy changed(&clock(), &CalendarClock::changesChanged);

    await(clock().setDisplayZone(QStringLiteral("europe/moscow")));
    EXPECT_EQ(readZoneFile(), "Asia/Tokyo");
    EXPECT_FALSE(clock().displayZone());
    EXPECT_EQ(changed.size(), 0);

    await(clock().setDisplayZone(QStringLiteral("Europe/Moscow")));
    EXPECT_EQ(readZoneFile(), "Europe/Moscow");
    EXPECT_EQ(clock().displayZone(), QStringLiteral("Europe/Moscow"));
    EXPECT_EQ(changed.size(), 1);

    // Clearing empties the file instead of deleting it, and counts as a change like setting a zone
    // does.
    await(clock().setDisplayZone(std::nullopt));
    EXPECT_EQ(readZoneFile(), "");
    EXPECT_FALSE(clock().displayZone());
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(clock().changes(), started + 2);
}

TEST_F(CalendarClockTest, DeviceZoneChangesCountOnlyWhenTheAnswerDiffers)
{
    await(clock().initialize());
    EXPECT_EQ(clock().deviceZone(), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(clock().changes(), 2); // the new device zone, then the end of the start

    await(clock().refreshDeviceZone());
    EXPECT_EQ(clock().changes(), 2);

    // The first refresh sees a new zone and moves the counter from 2 to 3; the second gets the
    // same answer and adds nothing.
    host->answer(kCalendar, QStringLiteral("deviceZone"), QStringLiteral("Asia/Tokyo"));
    await(clock().refreshDeviceZone());
    await(clock().refreshDeviceZone());
    EXPECT_EQ(clock().deviceZone(), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(clock().changes(), 3);
}

TEST_F(CalendarClockTest, HostWithoutTheMethodLeavesTheDeviceZoneUnknown)
{
    // A refused method is tolerated: the start completes with no device zone, and the one change
    // counted is the end of the start. A failing method is different, since its error reaches the
    // caller of refreshDeviceZone().
    host->refuse(kCalendar, QStringLiteral("deviceZone"));
    await(clock().initialize());
    EXPECT_FALSE(clock().deviceZone());
    EXPECT_EQ(clock().changes(), 1);

    host->fail(kCalendar, QStringLiteral("deviceZone"));
    EXPECT_THROW(await(clock().refreshDeviceZone()), PlatformError);
}

TEST_F(CalendarClockTest, InitializeRunsOncePerProcess)
{
    // Both calls begin before either is awaited, so the second overlaps the first run; the third
    // comes after it has finished. One host call and two changes show that a single run served all
    // three.
    auto first = clock().initialize();
    auto second = clock().initialize();
    await(std::move(first));
    await(std::move(second));
    await(clock().initialize());
    EXPECT_EQ(deviceZoneCalls(), 1);
    EXPECT_EQ(clock().changes(), 2);
}

TEST_F(CalendarClockTest, HostCallsRefreshTheZoneAndAnnounceAlarmChanges)
{
    await(clock().initialize());
    host->answer(kCalendar, QStringLiteral("deviceZone"), QStringLiteral("Asia/Tokyo"));

    const QString methods[]
        = { QStringLiteral("zoneChanged"), QStringLiteral("alarmChanged"), QStringLiteral("other") };
    QList<kit::MethodReply> replies;
    for (const QString& method : methods)
        host->send(kCalendar, method, [&replies](const kit::MethodReply& reply) { replies.append(reply); });
    // The start accounts for 2 changes, the new zone for the third and the alarm call for the
    // fourth; "other" adds none. Replies and changes are awaited together because a reply need not
    // mean the refresh has ended.
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 3 && clock().changes() == 4; }));
    EXPECT_EQ(clock().deviceZone(), QStringLiteral("Asia/Tokyo"));
    // The unknown method is also answered with an empty success, not an error.
    for (const kit::MethodReply& reply : replies) {
        EXPECT_TRUE(reply.ok());
        EXPECT_TRUE(reply.value.isNull());
    }
    // A predicate that is never true makes this a plain pause, giving a surplus change time to
    // show up.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(clock().changes(), 4);
}

TEST_F(CalendarClockTest, ZonesAreTheSortedIanaIds)
{
    QStringList zones = clock().zones();
    EXPECT_TRUE(std::is_sorted(zones.begin(), zones.end()));
    // removeDuplicates() returns how many entries it dropped, so 0 means the ids were unique. It
    // edits the list, hence the local copy.
    EXPECT_EQ(zones.removeDuplicates(), 0);
    for (const char* id : { "Europe/Moscow", "Europe/Samara", "America/New_York", "Asia/Tokyo", "UTC" })
        EXPECT_TRUE(zones.contains(QLatin1String(id))) << id;
    // Qt's own offset names are not zones of the database.
    EXPECT_FALSE(zones.contains(QStringLiteral("UTC+03:00")));
    for (const QString& id : zones)
        ASSERT_TRUE(QTimeZone(id.toLatin1()).isValid()) << id.toStdString();
}

} // namespace
