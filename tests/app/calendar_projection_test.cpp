/*
 * Checks how calendar entries, day briefs and journal days are moved into the display zone, then
 * filtered, ordered and labelled for a given moment. The tests feed in JSON text and compare the
 * projected objects, mostly through tables of cases. They share one clock instance that holds the
 * display zone, so a zone has to be set before a moment is built or an entry projected, and the
 * fixture resets the clock around each test. The brief tests extend the same fixture and start out
 * in Berlin, whose clock changes give days of 23 and 25 hours.
 */
#include "base/app_paths.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "format.h"
#include "l10n/l10n.h"
#include "platform/host_channel.h"

#include "app/fake_host.h"
#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Broken text fails the test but does not stop it: the caller goes on with an empty object. A root
// that is not an object also comes back empty, so lists have to be parsed separately.
QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// "yyyy-MM-dd HH:mm" of an instant in the display zone, or "none".
QString shown(const std::optional<QDateTime>& instant)
{
    // The word makes a missing instant comparable with the expected texts in the case tables.
    if (!instant)
        return QStringLiteral("none");
    return CalendarClock::instance().display(*instant).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Keeps the state that outlives a single test (support directory, clock, language) at known values
// and offers helpers to pick a zone and to build moments in it.
class ProjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        clock().resetForTesting();
        // The expected labels hold words and month names, so the language is fixed before any of
        // them is built.
        setTextLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        // The clock, the messenger, the directory and the language are shared by the whole
        // process; left as they are, a zone or a fake host from one test would show up in the
        // next.
        clock().resetForTesting();
        HostChannel::setMessenger(nullptr);
        setAppSupportDirForTesting({});
        setTextLanguage(QStringLiteral("ru"));
    }

    static CalendarClock& clock() { return CalendarClock::instance(); }
    // Setting the zone is asynchronous. Waiting here means that the calls after it already see the
    // new zone.
    void useZone(const char* zone) { await(clock().setDisplayZone(QString::fromLatin1(zone))); }
    // A wall-clock time "yyyy-MM-dd HH:mm[:ss]" in the display zone.
    static QDateTime at(const char* text)
    {
        const QString value = QString::fromLatin1(text);
        const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
        // The form without seconds is 16 characters long, so anything longer is read with seconds.
        // The date takes the first 10 characters and position 11 is where the time begins.
        const QTime time = QTime::fromString(value.mid(11), value.size() > 16 ? "HH:mm:ss" : "HH:mm");
        EXPECT_TRUE(date.isValid() && time.isValid()) << text;
        // The clock builds a civil time from hour and minute only, so the seconds are added
        // afterwards: "10:00:59" becomes 10:00 plus 59 seconds. The result depends on the zone set
        // at the time of the call.
        return clock().civil(date, time.hour(), time.minute()).addSecs(time.second());
    }

    TempHome home;
};

// --- instants, starts and ends ---

TEST_F(ProjectionTest, InstantNeedsAZoneDesignator)
{
    // The accepted spellings name one moment: 10:00 at +03:00 and 02:00 at -05:00 are both 07:00
    // UTC. The number among the refused values equals this very instant in milliseconds and is
    // still refused, since an instant has to be text with a zone.
    const qint64 seven = QDateTime(QDate(2026, 3, 5), QTime(7, 0), Qt::UTC).toMSecsSinceEpoch();
    const struct {
        QJsonValue value;
        std::optional<qint64> ms;
    } cases[] = {
        { QStringLiteral("2026-03-05T10:00:00+0300"), seven },
        { QStringLiteral("2026-03-05T10:00:00+03:00"), seven },
        { QStringLiteral("2026-03-05T07:00:00Z"), seven },
        { QStringLiteral("2026-03-05T02:00:00-05:00"), seven },
        { QStringLiteral("2026-03-05T07:00:00.250Z"), seven + 250 },
        { QStringLiteral("2026-03-05T07:00:00.250000+00:00"), seven + 250 },
        { QStringLiteral("2026-03-05T07:00:00"), std::nullopt },
        { QStringLiteral("2026-03-05"), std::nullopt },
        { QStringLiteral("2026-03-05T07:00:00+3"), std::nullopt },
        { QStringLiteral("tomorrowZ"), std::nullopt },
        { QStringLiteral(""), std::nullopt },
        { 1772694000000.0, std::nullopt },
        { QJsonValue(), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.value).toStdString());
        const std::optional<QDateTime> instant = calendarInstant(c.value);
        // Stops the test on a mismatch, so the dereference below cannot reach into an empty
        // instant.
        ASSERT_EQ(instant.has_value(), c.ms.has_value());
        if (c.ms)
            EXPECT_EQ(instant->toMSecsSinceEpoch(), *c.ms);
    }
}

// The start comes from "start_at" when it holds an instant, else from "date" and "start". The end
// comes from the arrival if there is one, then from "end_at", then from the clock texts. A part
// that cannot be read gives no value instead of a guess.
TEST_F(ProjectionTest, StartAndEndOfEntries)
{
    // Berlin is one hour ahead of UTC on 5 March, so 08:00 UTC shows as 09:00 and 12:00 UTC as
    // 13:00.
    useZone("Europe/Berlin");
    const struct {
        const char* entry;
        const char* start;
        const char* end;
    } cases[] = {
        // Crossing midnight without "end_date" ends on the next day.
        { R"({"date":"2026-03-05","start":"23:00","end":"01:00"})", "2026-03-05 23:00", "2026-03-06 01:00" },
        { R"({"date":"2026-03-05","start":"9:05","end":"9:35"})", "2026-03-05 09:05", "2026-03-05 09:35" },
        { R"({"date":"2026-03-05","start":"23:00","end":"01:00","end_date":"2026-03-07"})", "2026-03-05 23:00",
            "2026-03-07 01:00" },
        // No valid start: no civil start and no midnight crossing either.
        { R"({"date":"2026-03-05","start":"25:00","end":"01:00"})", "none", "2026-03-05 01:00" },
        { R"({"date":"2026-03-05","start":"25:00","start_at":"2026-03-05T08:00:00Z"})", "2026-03-05 09:00", "none" },
        { R"({"date":"2026-03-05","start":"12:30:00"})", "none", "none" },
        { R"({"date":"2026-03-05","start":"a1:00"})", "none", "none" },
        { R"({"date":"2026-03-05","start":"-1:00"})", "none", "none" },
        { R"({"date":"2026-02-30","start":"10:00","end":"11:00"})", "none", "none" },
        { R"({"start":"10:00"})", "none", "none" },
        { R"({"date":20260305,"start":"10:00"})", "none", "none" },
        // Instants win over the clock texts.
        { R"({"date":"2026-03-05","start":"10:00","end":"11:00","end_at":"2026-03-05T12:00:00Z"})", "2026-03-05 10:00",
            "2026-03-05 13:00" },
        { R"({"date":"2026-03-05","start":"10:00","end":"11:00","arrival":{"start_at":"2026-03-05T15:00:00+01:00"}})",
            "2026-03-05 10:00", "2026-03-05 15:00" },
        // An arrival without an instant gives no end, whatever the entry's own "end" says.
        { R"({"date":"2026-03-05","start":"10:00","end":"11:00","arrival":{"time":"15:00"}})", "2026-03-05 10:00",
            "none" },
        { R"({"date":"2026-03-05","start":"10:00"})", "2026-03-05 10:00", "none" },
        // The night of the spring change: 23:00 to 04:00 is five wall-clock hours but four real ones.
        { R"({"date":"2026-03-28","start":"23:00","end":"04:00"})", "2026-03-28 23:00", "2026-03-29 04:00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const QJsonObject entry = json(c.entry);
        // Both ends are compared as display-zone texts, so a row fails on a wrong day as well as
        // on a wrong hour.
        EXPECT_EQ(shown(calendarStart(entry)), QLatin1StringView(c.start));
        EXPECT_EQ(shown(calendarEnd(entry)), QLatin1StringView(c.end));
    }
}

// The count is a difference of dates, not of hours. From midnight on 29 March 2026 to the next one
// only 23 hours pass in Berlin, so whole blocks of 24 hours would give 0 instead of 1.
TEST_F(ProjectionTest, DaysToCountsCalendarDays)
{
    useZone("Europe/Berlin");
    // 9999 is the answer for whatever is not a real date in text form: free words, 30 February, a
    // number or a null value.
    const struct {
        const char* today;
        QJsonValue date;
        int days;
    } cases[] = {
        { "2026-01-15 10:00", QStringLiteral("2026-01-16"), 1 },
        { "2026-01-15 10:00", QStringLiteral("2026-01-14"), -1 },
        { "2026-01-15 10:00", QStringLiteral("2026-01-15"), 0 },
        { "2026-01-15 10:00", QStringLiteral("2027-01-15"), 365 },
        { "2026-01-15 10:00", QStringLiteral("next week"), 9999 },
        { "2026-01-15 10:00", QStringLiteral("2026-02-30"), 9999 },
        { "2026-01-15 10:00", 20260116, 9999 },
        { "2026-01-15 10:00", QJsonValue(), 9999 },
        // The days the clocks go forward and back are one day each, at any hour.
        { "2026-03-29 00:30", QStringLiteral("2026-03-30"), 1 },
        { "2026-03-29 23:30", QStringLiteral("2026-03-30"), 1 },
        { "2026-03-28 23:30", QStringLiteral("2026-03-29"), 1 },
        { "2026-03-30 00:30", QStringLiteral("2026-03-29"), -1 },
        { "2026-10-25 00:30", QStringLiteral("2026-10-26"), 1 },
        { "2026-10-25 23:30", QStringLiteral("2026-10-26"), 1 },
        { "2026-10-25 23:30", QStringLiteral("2026-10-24"), -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.today) + " to " + str(c.date).toStdString());
        EXPECT_EQ(calendarDaysTo(c.date, at(c.today)), c.days);
    }
}

// --- zone labels ---

TEST_F(ProjectionTest, ZoneLabel)
{
    // Underscores turn into spaces and most zones here keep their region. The Moscow zone has a
    // short name of its own and Samara stands without its region.
    const struct {
        const char* zone;
        const char* label;
    } cases[] = {
        { "America/New_York", "America/New York" },
        { "America/Port_of_Spain", "America/Port of Spain" },
        { "Europe/London", "Europe/London" },
        { "Europe/Moscow", "MSK" },
        { "Europe/Samara", "Samara" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(calendarZoneLabel(QString::fromLatin1(c.zone)), QString::fromUtf8(c.label)) << c.zone;
    // The short name follows the text language, so the same zone gives another label after the
    // switch.
    setTextLanguage(QStringLiteral("ru"));
    EXPECT_EQ(calendarZoneLabel(QStringLiteral("Europe/Moscow")), QStringLiteral("МСК"));
}

// A projection overwrites date and time fields with display-zone values and keeps what they held
// under "_source_" keys, from which the time label is later built.
TEST_F(ProjectionTest, ProjectedEntryKeepsItsSourceValues)
{
    // Moscow is three hours ahead of UTC, so 22:30 UTC on the 15th becomes 01:30 on the 16th and
    // both the date and the time have to move.
    useZone("Europe/Moscow");
    const QJsonObject entry
        = json(R"({"date":"2026-01-15","start":"22:30","end":"23:30","start_at":"2026-01-15T22:30:00Z",
        "end_at":"2026-01-15T23:30:00Z","source_zone":"Europe/London",
        "arrival":{"date":"2026-01-15","time":"23:00","start_at":"2026-01-15T23:00:00Z"}})");
    // The copy is compared after the call to show that the projection works on an object of its
    // own.
    const QJsonObject before = entry;
    const QJsonObject p = projectCalendarEntry(entry);
    EXPECT_EQ(entry, before);
    EXPECT_EQ(p.value("date"), "2026-01-16");
    EXPECT_EQ(p.value("start"), "01:30");
    EXPECT_EQ(p.value("end"), "02:30");
    // The projection adds "end_date" even though the entry had none. The matching source key below
    // must therefore not hold a text, because there was no original value to keep.
    EXPECT_EQ(p.value("end_date"), "2026-01-16");
    EXPECT_EQ(p.value("_source_date"), "2026-01-15");
    EXPECT_EQ(p.value("_source_time"), "22:30");
    EXPECT_EQ(p.value("_source_end"), "23:30");
    EXPECT_FALSE(p.value("_source_end_date").isString());
    // The nested arrival is moved by its own instant, 23:00 UTC to 02:00 on the 16th, and keeps
    // its own source values.
    const QJsonObject arrival = p.value("arrival").toObject();
    EXPECT_EQ(arrival.value("time"), "02:00");
    EXPECT_EQ(arrival.value("date"), "2026-01-16");
    EXPECT_EQ(arrival.value("_source_time"), "23:00");

    // Custom fields, and an entry without instants comes back as it was.
    const QJsonObject task = json(R"({"day":"2026-01-15","time":"10:00","start_at":"2026-01-15T10:00:00Z"})");
    // The last two arguments name the fields that hold date and time, for entries that do not use
    // "date" and "start". Here 10:00 UTC becomes 13:00 on the same day.
    const QJsonObject projectedTask = projectCalendarEntry(task, u"day", u"time");
    EXPECT_EQ(projectedTask.value("day"), "2026-01-15");
    EXPECT_EQ(projectedTask.value("time"), "13:00");
    EXPECT_EQ(projectedTask.value("_source_time"), "10:00");
    // Clock texts without an instant have nothing to be converted from, so not even "_source_"
    // keys may be added.
    const QJsonObject plain = json(R"({"date":"2026-01-15","start":"10:00","end":"11:00"})");
    EXPECT_EQ(projectCalendarEntry(plain), plain);
}

// The label gives the display time first, then the entry's original time with its zone. The
// original date is added only when the projection has moved the entry to another day.
TEST_F(ProjectionTest, TimeLabelAddsTheSourceZoneWhereItDiffers)
{
    useZone("Europe/Moscow");
    // The two ends name different source zones, so each label has to pick the zone of its own end.
    const QJsonObject sameDay = projectCalendarEntry(json(
        R"({"date":"2026-01-15","start":"09:00","start_at":"2026-01-15T09:00:00Z","source_zone":"Europe/London",
        "end":"10:00","end_at":"2026-01-15T10:00:00Z","source_end_zone":"America/New_York"})"));
    EXPECT_EQ(sameDay.value("start"), "12:00");
    EXPECT_EQ(calendarTimeLabel(sameDay), QStringLiteral("12:00 here · 09:00 Europe/London"));
    // The second time is the entry's original "end" text. It is not worked out from the instant:
    // 10:00 UTC would be 05:00 in New York in January.
    EXPECT_EQ(calendarTimeLabel(sameDay, u"end_date", u"end"), QStringLiteral("13:00 here · 10:00 America/New York"));

    // 22:30 UTC is 01:30 on the 16th in Moscow, so the labels below must also name the 15th. Only
    // the wording and the month follow the language; the projected entry is used again as it is.
    const QJsonObject nextDay = projectCalendarEntry(json(
        R"({"date":"2026-01-15","start":"22:30","start_at":"2026-01-15T22:30:00Z","source_zone":"Europe/London"})"));
    EXPECT_EQ(calendarTimeLabel(nextDay), QStringLiteral("01:30 here · 15 Jan 22:30 Europe/London"));
    setTextLanguage(QStringLiteral("de"));
    EXPECT_EQ(calendarTimeLabel(nextDay), QStringLiteral("01:30 hier · 15 Jan. 22:30 Europe/London"));
    setTextLanguage(QStringLiteral("ru"));
    EXPECT_EQ(calendarTimeLabel(nextDay), QStringLiteral("01:30 здесь · 15 янв. 22:30 Europe/London"));
    setTextLanguage(QStringLiteral("en"));

    // Given in the zone the user looks at, or never projected: the time alone.
    const QJsonObject moscow = projectCalendarEntry(json(
        R"({"date":"2026-01-15","start":"09:00","start_at":"2026-01-15T06:00:00Z","source_zone":"Europe/Moscow"})"));
    // 06:00 UTC is 09:00 in Moscow, the zone the entry was given in, so a second time would only
    // repeat the first.
    EXPECT_EQ(calendarTimeLabel(moscow), QStringLiteral("09:00"));
    EXPECT_EQ(calendarTimeLabel(json(R"({"date":"2026-01-15","start":"09:00","source_zone":"Europe/London"})")),
        QStringLiteral("09:00"));
    // An original time without a source zone has nothing to be labelled with, so it is left out
    // even though 08:00 differs from 09:00.
    EXPECT_EQ(calendarTimeLabel(json(R"({"start":"09:00","_source_time":"08:00"})")), QStringLiteral("09:00"));
}

TEST_F(ProjectionTest, TimeLabelWithoutDisplayZone)
{
    // The source values are written in by hand: no zone is set in this test, and the label has to
    // work from the fields alone.
    const QJsonObject entry = json(R"({"date":"2026-01-15","start":"09:00","_source_time":"09:00",
        "_source_date":"2026-01-15","source_zone":"Europe/London"})");
    // No zone known at all: only a different time or date is worth a second label.
    EXPECT_EQ(calendarTimeLabel(entry), QStringLiteral("09:00"));
    // The copy shows 10:00 against an original 09:00, while the first entry shows the same time
    // twice. The two are used below to tell a comparison of times from a comparison of zones.
    QJsonObject moved = entry;
    moved.insert("start", "10:00");
    EXPECT_EQ(calendarTimeLabel(moved), QStringLiteral("10:00 here · 09:00 Europe/London"));

    // The device zone the host reports stands in for a display zone.
    QObject owner;
    // The two ends are connected to each other: the fake host answers on one and the app's channel
    // asks on the other, so no real platform is needed.
    auto [hostEnd, appEnd] = kit::BinaryMessenger::createPair(&owner);
    FakeHost host(hostEnd, { CalendarClock::kChannel });
    HostChannel::setMessenger(appEnd);
    host.answer(CalendarClock::kChannel, QStringLiteral("deviceZone"), QStringLiteral("Europe/London"));
    // The zone takes effect only once the host has answered, so the label must not be asked for
    // before the wait is over.
    await(clock().refreshDeviceZone());
    // With a device zone known, zones are compared instead of times. The source zone is London
    // too, so the differing 10:00 and 09:00 no longer bring a second label.
    EXPECT_EQ(calendarTimeLabel(moved), QStringLiteral("10:00"));
    host.answer(CalendarClock::kChannel, QStringLiteral("deviceZone"), QStringLiteral("Europe/Paris"));
    await(clock().refreshDeviceZone());
    // The reverse case: both times read 09:00, but Paris is not London, so the source is named all
    // the same.
    EXPECT_EQ(calendarTimeLabel(entry), QStringLiteral("09:00 here · 09:00 Europe/London"));
}

// --- the day brief ---

class BriefTest : public ProjectionTest {
protected:
    // The base setup resets the clock, so the zone has to be set after it or it would be lost.
    void SetUp() override
    {
        ProjectionTest::SetUp();
        useZone("Europe/Berlin");
    }
    // Keeps the order of the sections, because the tests compare where each one stands and not
    // just whether it is there.
    static QStringList ids(const QJsonObject& brief)
    {
        QStringList list;
        for (const QJsonObject& part : mapsOf(brief.value("sections")))
            list.append(str(part.value("id")));
        return list;
    }
    // A section that is not there and one without rows both give an empty array, so a test that
    // must tell them apart has to look at ids() as well.
    static QJsonArray list(const QJsonObject& brief, const char* id, const char* items)
    {
        for (const QJsonObject& part : mapsOf(brief.value("sections"))) {
            if (part.value("id") == QLatin1StringView(id))
                return part.value(QLatin1StringView(items)).toArray();
        }
        return {};
    }
    // Takes only the titles, in row order, so one comparison covers both which rows were kept and
    // how they were sorted.
    static QStringList titles(const QJsonArray& rows)
    {
        QStringList list;
        for (const QJsonValue& row : rows)
            list.append(str(row.toObject().value("title")));
        return list;
    }
};

// Without a usable window a brief counts only for its own day. Read on a later day it is replaced
// by an empty one for that day, which still says from which date the stored brief came.
TEST_F(BriefTest, EmptyWindow)
{
    const QJsonObject yesterday = json(R"({"date":"2026-01-14","phrase":"Hi","sections":[{"id":"x"}]})");
    const QJsonObject projected = projectBrief(yesterday, at("2026-01-15 08:00"));
    // The whole object is compared, so a leftover phrase or section from the 14th would fail here.
    EXPECT_EQ(projected, json(R"({"date":"2026-01-15","projected":true,"in_window":false,
        "cached_date":"2026-01-14","sections":[]})"));

    // The first is dated today and the second has no date, which counts as today, so both come
    // back unchanged. The third is from the day before, and a window that is not a list is treated
    // like none, so it is replaced.
    for (const char* text : { R"({"date":"2026-01-15","phrase":"Hi"})", R"({"phrase":"Hi","window":[]})",
             R"({"date":"2026-01-14","window":"broken"})" }) {
        const QJsonObject brief = json(text);
        const bool today = brief.value("date") == "2026-01-15" || !brief.contains("date");
        EXPECT_EQ(projectBrief(brief, at("2026-01-15 08:00")) == brief, today) << text;
    }
}

// The hour decides three things: "take" leads before noon and goes last from noon on, its alarm
// items disappear at noon, and the rows for tomorrow appear from 17:00.
TEST_F(BriefTest, SectionsFollowTheHour)
{
    // Several parts must not get through: the items of the 14th, the entry that is not an object,
    // the task dated the 16th and the section with an unknown id. The late row at 23:00 keeps the
    // timeline present at every hour tested.
    const QJsonObject brief = json(R"({"date":"2026-01-15","phrase":"Morning","window":[
        {"date":"2026-01-14","sections":[{"id":"take","items":[{"title":"old"}]}]},
        {"date":"2026-01-15","closed":true,"sections":[
            {"id":"take","items":[{"title":"ring","kind":"alarm"},{"title":"pill","kind":"med"},"junk"]},
            {"id":"timeline","rows":[{"title":"late","start":"23:00","end":"23:30"}]},
            {"id":"tasks","items":[{"title":"call","time":"15:00"},{"title":"other","date":"2026-01-16"}]},
            {"id":"mystery","items":[{"title":"?"}]}]},
        {"date":"2026-01-16","sections":[{"id":"timeline","rows":[
            {"title":"c","start":"12:00"},{"title":"a","start":"08:00"},{"title":"b","start":"09:00","end":"10:00"}]}]}
    ]})");
    // The times sit on both sides of each limit: 11:59 and 12:00 for noon, 16:59 and 17:00 for the
    // evening. Of the three rows for the 16th only the two earliest are given, a at 08:00 and b at
    // 09:00, although c stands first in the data.
    const struct {
        const char* now;
        QStringList sections;
        QStringList take;
        std::optional<QStringList> tomorrow;
    } cases[] = {
        { "2026-01-15 11:59", { "take", "timeline", "tasks" }, { "ring", "pill" }, std::nullopt },
        { "2026-01-15 12:00", { "timeline", "tasks", "take" }, { "pill" }, std::nullopt },
        { "2026-01-15 16:59", { "timeline", "tasks", "take" }, { "pill" }, std::nullopt },
        { "2026-01-15 17:00", { "timeline", "tasks", "take" }, { "pill" }, QStringList { "a", "b" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        const QJsonObject projected = projectBrief(brief, at(c.now));
        EXPECT_EQ(ids(projected), c.sections);
        EXPECT_EQ(titles(list(projected, "take", "items")), c.take);
        EXPECT_EQ(titles(list(projected, "tasks", "items")), QStringList { "call" });
        // Before 17:00 the key itself must be missing; an empty list would not do.
        EXPECT_EQ(projected.contains("tomorrow"), c.tomorrow.has_value());
        if (c.tomorrow)
            EXPECT_EQ(titles(projected.value("tomorrow").toArray()), *c.tomorrow);
        EXPECT_EQ(projected.value("date"), "2026-01-15");
        EXPECT_EQ(projected.value("in_window"), true);
        // This flag comes from the window's entry for the day, since the brief has none at its top
        // level.
        EXPECT_EQ(projected.value("closed"), true);
        EXPECT_EQ(projected.value("phrase"), "Morning");
        EXPECT_EQ(projected.value("cached_date"), "2026-01-15");
    }

    // Read a day later: yesterday's phrase is gone, today is not in the window.
    const QJsonObject later = projectBrief(brief, at("2026-01-17 09:00"));
    // The window covers the 14th to the 16th, so the 17th finds no entry and gets neither sections
    // nor a closed flag. The stored date is still reported.
    EXPECT_EQ(later.value("in_window"), false);
    EXPECT_EQ(later.value("closed"), false);
    EXPECT_FALSE(later.value("phrase").isString());
    EXPECT_EQ(later.value("cached_date"), "2026-01-15");
    EXPECT_EQ(ids(later), QStringList());
}

// A row stays until its end, which is exclusive: "done" runs to 10:00 and is gone at 10:00:00.
// What is left is sorted by start, with rows of the day before that run past midnight in front.
TEST_F(BriefTest, TimelineKeepsWhatIsNotOver)
{
    // "moved" has a date of its own on the 16th and "broken" has no valid start, so neither ever
    // shows. The flight ends with its arrival, 17:00 UTC or 18:00 in Berlin, and is therefore
    // still running at 17:30.
    const QJsonObject brief = json(R"({"date":"2026-01-15","window":[
        {"date":"2026-01-14","sections":[{"id":"timeline","rows":[
            {"title":"night","start":"23:00","end":"01:00"},
            {"title":"evening","start":"20:00","end":"21:00"}]}]},
        {"date":"2026-01-15","sections":[{"id":"timeline","rows":[
            {"title":"ten","start":"10:00","state":"next"},
            {"title":"nine59","start":"09:59"},
            {"title":"meeting","start":"09:00","end":"10:30","state":"next"},
            {"title":"done","start":"08:00","end":"10:00"},
            {"title":"moved","date":"2026-01-16","start":"07:00"},
            {"title":"broken","start":"25:00"},
            {"title":"flight","start":"11:00","arrival":{"start_at":"2026-01-15T17:00:00Z"}}]}]}
    ]})");
    // The state of the first row tells whether it has begun: at 10:30 the flight at 11:00 is
    // "next", at 17:30 it is "now".
    const struct {
        const char* now;
        QStringList titles;
        const char* firstState;
    } cases[] = {
        // A row without an end lasts for the minute it starts in.
        { "2026-01-15 10:00:00", { "meeting", "ten", "flight" }, "now" },
        { "2026-01-15 10:00:59", { "meeting", "ten", "flight" }, "now" },
        { "2026-01-15 10:01:00", { "meeting", "flight" }, "now" },
        { "2026-01-15 09:59:30", { "done", "meeting", "nine59", "ten", "flight" }, "now" },
        { "2026-01-15 10:30:00", { "flight" }, "next" },
        { "2026-01-15 17:30:00", { "flight" }, "now" },
        { "2026-01-15 00:30:00", { "night", "done", "meeting", "nine59", "ten", "flight" }, "now" },
        { "2026-01-15 01:00:00", { "done", "meeting", "nine59", "ten", "flight" }, "next" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        const QJsonArray rows = list(projectBrief(brief, at(c.now)), "timeline", "rows");
        EXPECT_EQ(titles(rows), c.titles);
        // Guards the access to the first row below.
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows[0].toObject().value("state"), QLatin1StringView(c.firstState));
        // Only the first row may carry a state. "ten" and "meeting" arrive with one in the data,
        // so this fails if an old state is passed through.
        for (qsizetype i = 1; i < rows.size(); ++i)
            EXPECT_FALSE(rows[i].toObject().contains("state")) << i;
    }
}

// Moving the window into the display zone is done once and then reused for as long as the brief,
// the zone and the day stay the same. The hour is applied afterwards, so the rows still change
// within the day.
TEST_F(BriefTest, WindowIsMovedOnceForItsBriefZoneAndDay)
{
    const char* text = R"({"date":"2026-01-15","window":[{"date":"2026-01-15","sections":[
        {"id":"timeline","rows":[{"title":"call","start":"10:00","start_at":"2026-01-15T09:00:00Z"},
            {"title":"walk","start":"18:00","start_at":"2026-01-15T17:00:00Z"}]},
        {"id":"tasks","items":[{"title":"pay","time":"12:00","start_at":"2026-01-15T11:00:00Z"}]}]}]})";
    const QJsonObject brief = json(text);
    // Reads the starts as projected, which shows the zone the window was moved to.
    const auto starts = [&](const QJsonObject& projected) {
        QStringList out;
        for (const QJsonValue& row : list(projected, "timeline", "rows"))
            out << str(row.toObject().value("start"));
        return out;
    };
    // The counter is not reset here and other tests move windows too, so only the difference is
    // compared.
    const int before = briefWindowPasses();
    // The minutes of one day, and the same brief read again, cut the window moved the first time.
    EXPECT_EQ(starts(projectBrief(brief, at("2026-01-15 08:00"))), (QStringList { "10:00", "18:00" }));
    // By 11:00 the call is over: it has no end and lasted only for the minute from 10:00. The
    // stored window is cut again, not moved again.
    EXPECT_EQ(starts(projectBrief(brief, at("2026-01-15 11:00"))), QStringList { "18:00" });
    // The text is parsed anew, so this is another object with equal contents, and it still finds
    // the window already moved.
    EXPECT_EQ(starts(projectBrief(json(text), at("2026-01-15 17:30"))), QStringList { "18:00" });
    EXPECT_EQ(briefWindowPasses() - before, 1);

    // Another zone moves it again: the rows show its clock.
    useZone("Europe/Moscow");
    // 09:00 and 17:00 UTC are 12:00 and 20:00 in Moscow. The moment is built after the switch, so
    // 08:00 is Moscow time as well.
    EXPECT_EQ(starts(projectBrief(brief, at("2026-01-15 08:00"))), (QStringList { "12:00", "20:00" }));
    EXPECT_EQ(briefWindowPasses() - before, 2);
    // Another brief too.
    QJsonObject changed = brief;
    changed.insert(QStringLiteral("phrase"), QStringLiteral("Hi"));
    // Only the phrase differs and the window is the same, yet this counts as another brief and is
    // moved again.
    EXPECT_EQ(list(projectBrief(changed, at("2026-01-15 08:00")), "tasks", "items").size(), 1);
    EXPECT_EQ(briefWindowPasses() - before, 3);
    // And the next day, where nothing of the 15th is left.
    EXPECT_EQ(starts(projectBrief(changed, at("2026-01-16 08:00"))), QStringList());
    EXPECT_EQ(briefWindowPasses() - before, 4);
}

// Rows belong to the day on which they fall in the display zone, not to the day they are filed
// under, so a window holding only the 14th can still fill the 15th.
TEST_F(BriefTest, RowsFromAnotherZoneLandOnTheirDisplayDay)
{
    useZone("Europe/Moscow");
    // Filed on the 14th in London, it starts at 01:30 on the 15th in Moscow.
    const QJsonObject brief = json(R"({"date":"2026-01-14","window":[{"date":"2026-01-14","sections":[
        {"id":"timeline","rows":[{"title":"call","start":"22:30","start_at":"2026-01-14T22:30:00Z",
            "source_zone":"Europe/London"}]},
        {"id":"tasks","items":[{"title":"send","time":"23:00","start_at":"2026-01-14T23:00:00Z"}]}]}]})");
    // Half an hour before the call, which is why it is "next" below.
    const QJsonObject projected = projectBrief(brief, at("2026-01-15 01:00"));
    const QJsonArray rows = list(projected, "timeline", "rows");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject().value("start"), "01:30");
    EXPECT_EQ(rows[0].toObject().value("date"), "2026-01-15");
    EXPECT_EQ(rows[0].toObject().value("state"), "next");
    EXPECT_EQ(calendarTimeLabel(rows[0].toObject()), QStringLiteral("01:30 here · 14 Jan 22:30 Europe/London"));
    const QJsonArray tasks = list(projected, "tasks", "items");
    ASSERT_EQ(tasks.size(), 1);
    // Tasks are moved in the same way: 23:00 UTC on the 14th is 02:00 on the 15th, so the task
    // belongs to this day.
    EXPECT_EQ(tasks[0].toObject().value("time"), "02:00");
    // This tells whether the window has an entry filed under today. It stays false although rows
    // have landed on the 15th, so it must not be read as "there is nothing to show".
    EXPECT_EQ(projected.value("in_window"), false);
}

// Tomorrow has to be found by date. Adding 24 hours to 23:30 on 28 March gives 00:30 on the 30th
// in Berlin, because the 29th has only 23 hours, and Sunday would be skipped.
TEST_F(BriefTest, TomorrowIsTheNextDateAcrossClockChanges)
{
    const QJsonObject brief = json(R"({"date":"2026-03-28","window":[
        {"date":"2026-03-29","sections":[{"id":"timeline","rows":[{"title":"sunday","start":"10:00"}]}]},
        {"date":"2026-03-30","sections":[{"id":"timeline","rows":[{"title":"monday","start":"00:10"}]}]},
        {"date":"2026-10-25","sections":[{"id":"timeline","rows":[{"title":"autumn","start":"23:30"}]}]},
        {"date":"2026-10-26","sections":[{"id":"timeline","rows":[{"title":"after","start":"00:10"}]}]}
    ]})");
    // All the times are past 17:00, otherwise there would be no rows for tomorrow. 28 March and 24
    // October have no entry in the window, and the next day is found all the same. On 29 March the
    // row at 10:00 is long over, so that timeline is empty.
    const struct {
        const char* now;
        QStringList timeline;
        QStringList tomorrow;
    } cases[] = {
        { "2026-03-28 23:30", {}, { "sunday" } },
        { "2026-03-29 17:00", {}, { "monday" } },
        { "2026-10-24 23:30", {}, { "autumn" } },
        { "2026-10-25 23:00", { "autumn" }, { "after" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        const QJsonObject projected = projectBrief(brief, at(c.now));
        EXPECT_EQ(titles(list(projected, "timeline", "rows")), c.timeline);
        EXPECT_EQ(titles(projected.value("tomorrow").toArray()), c.tomorrow);
    }
}

// --- the journal day ---

TEST_F(ProjectionTest, JournalDayHoldsEveryBlockThatOverlapsIt)
{
    // On 29 March the clocks go forward in Berlin, so the day tested has 23 hours.
    useZone("Europe/Berlin");
    // The root is a list, so the json() helper, which returns an object, cannot be used.
    const QJsonArray days = QJsonDocument::fromJson(R"([
        {"date":"2026-03-28","blocks":[
            {"title":"late","start":"22:00","end":"02:00"},
            {"title":"evening","start":"21:00","end":"22:30"},
            {"title":"open","start":"23:00"}]},
        {"date":"2026-03-29","blocks":[
            {"title":"undated"},
            {"title":"lunch","start":"12:00","end":"13:00"},
            {"title":"morning","start":"07:00"},
            {"title":"night","start":"23:30","end":"23:50"},
            {"title":"zoned","start":"01:00","start_at":"2026-03-29T22:30:00Z"}]},
        {"date":"2026-03-30","blocks":[{"title":"next","start":"00:10","end":"01:00"},{"title":"next undated"}]},
        "junk"
    ])")
                                .array();
    // The 28th gives only "late", which runs to 02:00; "evening" ends before midnight and "open"
    // has no end that would carry it over. Blocks without a start stay with the day they are filed
    // under and go last, so "next undated" is left out.
    const QList<QJsonObject> blocks = projectJournalDay(days, QDate(2026, 3, 29));
    QStringList titles;
    QStringList carried;
    for (const QJsonObject& block : blocks) {
        titles.append(str(block.value("title")));
        // The mark is set on blocks that began on an earlier day, so that they can be told from
        // those of the day itself.
        if (block.value("carried") == true)
            carried.append(str(block.value("title")));
    }
    // 23:30 is inside the 23-hour day; "zoned" lands at 00:30 on the 30th.
    EXPECT_EQ(titles, (QStringList { "late", "morning", "lunch", "night", "undated" }));
    EXPECT_EQ(carried, QStringList { "late" });

    // 25 October has 25 hours in Berlin and 23:30 is 24.5 hours after its midnight, so a day
    // measured as 24 hours would lose this block.
    const QJsonArray autumn = QJsonDocument::fromJson(R"([
        {"date":"2026-10-25","blocks":[{"title":"last","start":"23:30","end":"23:45"}]}])")
                                  .array();
    EXPECT_EQ(projectJournalDay(autumn, QDate(2026, 10, 25)).size(), 1);
    // A value that is not a list counts as a journal without days and gives no blocks.
    EXPECT_TRUE(projectJournalDay(QJsonValue(QStringLiteral("broken")), QDate(2026, 10, 25)).isEmpty());
}

} // namespace
