/*
 * Builds a study payload of deadlines and classes around a given moment and serves it over GET.
 * `demoStudy` works out its dates and times from `now`, so the same `now` in the same time zone
 * gives the same payload and a later one shifts it whole. The small helpers turn a date and time
 * into the text forms the JSON carries and leave optional keys out when they have no value. No
 * state is kept between requests.
 */
#include "support/demo_study.h"

#include "support/demo_service.h"

#include <QtCore/QJsonArray>
#include <QtCore/QTimeZone>

namespace testsupport {

namespace {

// Writes the instant with its UTC offset. `toString(Qt::ISODate)` on a plain local time leaves the
// offset out, so the time is first pinned to the offset it has at that moment: 14:15 at two hours
// ahead of UTC ends in `T14:15:00+02:00`.
QString zoned(const QDateTime& at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

// The calendar date in the zone `at` itself carries; nothing is converted to local time or UTC
// first.
QString day(const QDateTime& at)
{
    return at.date().toString(Qt::ISODate);
}

// Wall clock time in the zone of `at`, cut to the minute: 09:30:59 becomes `09:30`.
QString clock(const QDateTime& at)
{
    return at.toString(QStringLiteral("HH:mm"));
}

// A deadline `days` ahead of today, due at `time` when given.
QJsonObject deadline(const QString& id, const QDate& today, int days, const QString& title, const QString& course,
    const QString& time = {}, const QString& note = {})
{
    QJsonObject d { { "id", id }, { "title", title }, { "course", course },
        { "due", today.addDays(days).toString(Qt::ISODate) }, { "status", "open" } };
    // An empty time or note leaves its key out, so a reader has to tell a missing key from a value
    // and never meets an empty string here.
    if (!time.isEmpty())
        d["time"] = time;
    if (!note.isEmpty())
        d["note"] = note;
    return d;
}

// A class from `start` for `minutes`, with its instants in the local zone.
QJsonObject lesson(const QString& id, const QDateTime& start, int minutes, const QString& course, const QString& title,
    const QString& note = {})
{
    // The end is counted in elapsed seconds and may fall on the next day, which is why `end_date`
    // is written beside `date`: 90 minutes from 23:15 end at 00:45 a day later.
    const QDateTime end = start.addSecs(qint64(minutes) * 60);
    // Date and clock texts as well as the offsets follow the zone of `start`, since `addSecs`
    // keeps that zone for `end`. A start in another zone therefore gives that zone's wall clock
    // times throughout.
    QJsonObject c { { "event_id", id }, { "course", course }, { "title", title }, { "date", day(start) },
        { "start", clock(start) }, { "end", clock(end) }, { "end_date", day(end) }, { "start_at", zoned(start) },
        { "end_at", zoned(end) } };
    if (!note.isEmpty())
        c["note"] = note;
    return c;
}

// Local time on `date`; the classes on fixed hours are placed with it.
QDateTime at(const QDate& date, int hour, int minute = 0)
{
    return QDateTime(date, QTime(hour, minute));
}

} // namespace

// `demoStudy` takes the id of the running class from here too, so a caller that refers to that
// class keeps matching the payload.
QString demoStudyRunningClassId()
{
    return QStringLiteral("c-now");
}

QJsonObject demoStudy(const QDateTime& now)
{
    const QDate today = now.date();
    QJsonArray deadlines;
    // Due today at a moment that passed an hour ago: worth checking whether it went in.
    const QDateTime passed = now.addSecs(-3600);
    // The date comes from `passed` and not from `today`: at 00:30 the moment an hour ago is 23:30
    // of the day before, and date and time have to belong together.
    QJsonObject lab = deadline(QStringLiteral("d-lab"), passed.date(), 0, QStringLiteral("Lab report 3"),
        QStringLiteral("Physics"), clock(passed));
    // Of the deadlines this one alone also carries an exact instant; the others have a date and at
    // most a clock time.
    lab["start_at"] = zoned(passed);
    deadlines.append(lab);
    deadlines.append(deadline(QStringLiteral("d-read"), today, 0, QStringLiteral("Read chapter 7"),
        QStringLiteral("History"), {}, QStringLiteral("Pages 140–172")));
    deadlines.append(deadline(QStringLiteral("d-essay"), today, 2, QStringLiteral("Essay draft"),
        QStringLiteral("Literature"), QStringLiteral("23:59")));
    deadlines.append(deadline(QStringLiteral("d-set"), today, 3, QStringLiteral("Problem set 5"),
        QStringLiteral("Linear algebra"), QStringLiteral("10:00")));
    deadlines.append(deadline(QStringLiteral("d-slides"), today, 4, QStringLiteral("Group presentation slides"),
        QStringLiteral("Economics"), QStringLiteral("18:00"), QStringLiteral("Share with Nina first")));
    deadlines.append(deadline(QStringLiteral("d-exam"), today, 10, QStringLiteral("Midterm exam"),
        QStringLiteral("Linear algebra"), QStringLiteral("09:00")));
    // Built by hand because `deadline` always writes `due`, and this entry has no date at all.
    deadlines.append(QJsonObject { { "id", "d-topic" }, { "title", "Pick a thesis topic" }, { "course", "Seminar" },
        { "status", "open" }, { "note", "Ask Prof. Weber for ideas" } });
    const QStringList done { QStringLiteral("Quiz 2"), QStringLiteral("Reading response"),
        QStringLiteral("Lab report 2"), QStringLiteral("Problem set 4"), QStringLiteral("Vocabulary list"),
        QStringLiteral("Source summary"), QStringLiteral("Problem set 3"), QStringLiteral("Lab report 1"),
        QStringLiteral("Quiz 1"), QStringLiteral("Outline"), QStringLiteral("Problem set 2"),
        QStringLiteral("Problem set 1") };
    const QStringList courses { QStringLiteral("Physics"), QStringLiteral("History"), QStringLiteral("Linear algebra"),
        QStringLiteral("Literature") };
    // One finished deadline every second day going back, each done a day before it was due: the
    // first was done yesterday and due today, the twelfth done 23 days ago and due 22 days ago.
    // The courses repeat in turn through the modulo, so the two lists may differ in length.
    for (int i = 0; i < done.size(); ++i) {
        const QDate doneOn = today.addDays(-1 - i * 2);
        deadlines.append(QJsonObject { { "id", QStringLiteral("d-done-%1").arg(i) }, { "title", done[i] },
            { "course", courses[i % courses.size()] }, { "due", doneOn.addDays(1).toString(Qt::ISODate) },
            { "status", "done" }, { "done_at", doneOn.toString(Qt::ISODate) + QStringLiteral("T17:30:00Z") } });
    }

    QJsonArray classes;
    // Running now, and one that ended earlier today.
    QDateTime running = now.addSecs(-30 * 60);
    // Rounds the start down to a quarter of an hour, which also clears the seconds. At 14:20 the
    // half hour back gives 13:50, so the class starts at 13:45 and with its 90 minutes ends at
    // 15:15. The start thus lies 30 to 45 minutes back and `now` stays inside the class.
    running.setTime(QTime(running.time().hour(), running.time().minute() / 15 * 15));
    classes.append(lesson(demoStudyRunningClassId(), running, 90, QStringLiteral("Linear algebra"),
        QStringLiteral("Lecture: eigenvalues"), QStringLiteral("Room 204")));
    const QDateTime earlier = now.addSecs(-3 * 3600);
    // Before three in the morning this start would fall on yesterday, so the class is left out
    // then.
    if (earlier.date() == today)
        classes.append(
            lesson(QStringLiteral("c-early"), earlier, 60, QStringLiteral("History"), QStringLiteral("Seminar")));
    classes.append(lesson(QStringLiteral("c-lit"), at(today.addDays(1), 10), 90, QStringLiteral("Literature"),
        QStringLiteral("Seminar: modern novels")));
    classes.append(lesson(QStringLiteral("c-phys"), at(today.addDays(1), 14), 120, QStringLiteral("Physics"),
        QStringLiteral("Lab session"), QStringLiteral("Bring the lab coat")));
    classes.append(lesson(QStringLiteral("c-econ"), at(today.addDays(2), 9, 30), 90, QStringLiteral("Economics"),
        QStringLiteral("Lecture")));
    // Held online from New York: its times are kept in that zone.
    const QDateTime remote(today.addDays(3), QTime(11, 0), QTimeZone("America/New_York"));
    QJsonObject guest = lesson(
        QStringLiteral("c-guest"), remote, 60, QStringLiteral("Economics"), QStringLiteral("Guest talk (online)"));
    // Names the zone that the clock times above are written in; without it 11:00 would read like
    // the local times of the other classes.
    guest["source_zone"] = "America/New_York";
    classes.append(guest);
    classes.append(lesson(QStringLiteral("c-hist"), at(today.addDays(4), 11), 90, QStringLiteral("History"),
        QStringLiteral("Lecture: the 1920s")));

    return QJsonObject { { "deadlines", deadlines }, { "classes", classes },
        { "updated", now.toUTC().addSecs(-2 * 3600).toString(Qt::ISODate) } };
}

void installDemoStudy(DemoService& demo)
{
    // The payload is made anew for each request, so the running class still runs however long the
    // demo has been up.
    demo.route("GET", QStringLiteral("/api/study"),
        [](const Request&) { return Reply::json(demoStudy(QDateTime::currentDateTime())); });
}

} // namespace testsupport
