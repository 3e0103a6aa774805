// The study page and the Today card: which deadline goes where at which moment, the texts of dates
// and distances, and the page's reads.
#include "base/clock.h"
#include "features/study/study.h"
#include "features/study/study_preview.h"
#include "features/today/home.h"
#include "features/today/tile_seen.h"

#include "appearance.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "nav.h"
#include "shell/shell_pages.h"
#include "ui/page_navigator.h"
#include "ui/states.h"
#include "ui/surfaces.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtGui/QImage>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace testsupport;

namespace {

// Tuesday, 5 March 2024, 21:30 UTC.
const QDateTime kNow(QDate(2024, 3, 5), QTime(21, 30), Qt::UTC);

// Checks the study page at one fixed moment, with UTC as the display zone unless a test changes
// it. Some tests call the list and text functions directly on small payloads; others mount the
// page or the card on a canned answer and find its parts by object name. Dates are mostly written
// as distances from the fixed day, so 2 gives "2024-03-07". The calendar clock and the record of
// seen tiles are shared by the whole process, so the fixture resets them before and after each
// test. A page's answer has to be set on the server before the page is made.
QString dateIn(int days)
{
    return kNow.date().addDays(days).toString(Qt::ISODate);
}

// A default QJsonValue is null, not undefined, so passing one writes "due": null; only an
// undefined value leaves the key out.
QJsonObject deadline(const QString& id, const QJsonValue& due, QJsonObject extra = {})
{
    QJsonObject d { { "id", id }, { "title", "T " + id }, { "course", "Course " + id } };
    if (!due.isUndefined())
        d["due"] = due;
    // Inserted last, so an extra field replaces a default one, such as the title or the course.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d.insert(it.key(), it.value());
    return d;
}

// An entry without the field gives an empty string, so the result is as long as the input and a
// wrong entry cannot vanish from a comparison.
QStringList idsOf(const QList<QJsonObject>& entries, const char* field = "id")
{
    QStringList ids;
    for (const QJsonObject& e : entries)
        ids << e.value(QLatin1StringView(field)).toString();
    return ids;
}

class StudyTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        // A zone left by an earlier test would move dates and times, so the clock starts afresh
        // before UTC is set.
        CalendarClock::instance().resetForTesting();
        await(CalendarClock::instance().setDisplayZone(QStringLiteral("UTC")));
        // Texts such as "today" and the split into past and upcoming depend on the current time,
        // so it stands still at 21:30.
        appclock::set([] { return kNow; });
        TileSeen::instance().resetForTesting();
    }
    void TearDown() override
    {
        HomeTestBase::TearDown();
        CalendarClock::instance().resetForTesting();
        TileSeen::instance().resetForTesting();
    }

    // Mounts the page on one answer and returns it once its rows can be looked at. The pointer is
    // good only until the window is reset.
    StudyScreen* page(const QJsonObject& payload)
    {
        server.on("GET", "/api/study").reply(Reply::json(payload));
        StudyScreen* screen = mount(new StudyScreen, 1000);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(waitUntil([screen] { return screen->data().has_value(); }));
        settle();
        return screen;
    }

    // The titles of the rows in one section, in order.
    static QStringList rowTitles(QWidget* screen, const QString& section)
    {
        QStringList titles;
        // A section that is not on the page gives an empty list, which fails a comparison with
        // expected titles instead of crashing.
        QWidget* block = screen->findChild<QWidget*>(section);
        if (!block)
            return titles;
        // The names cover the cards, the small rows and the classes, so one helper serves all
        // sections. For classes the day headings come mixed with the courses below them. The order
        // is that of the object tree, not of positions on the screen.
        for (StyledText* text : block->findChildren<StyledText*>())
            if (text->objectName() == u"deadlineTitle" || text->objectName() == u"miniTitle"
                || text->objectName() == u"classCourse" || text->objectName() == u"classDay")
                titles << text->text();
        return titles;
    }

    static QStringList sections(QWidget* screen)
    {
        QStringList names;
        // Only direct children of the content count, so a named widget inside a section is not
        // taken for a section. A hidden one is left out too.
        for (QWidget* child : screen->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively))
            if (child->objectName().startsWith(u"study") && child->parentWidget()
                && child->parentWidget()->objectName() == u"studyContent" && child->isVisibleTo(screen))
                names << child->objectName();
        return names;
    }
};

TEST_F(StudyTest, DistancesAndDates)
{
    // An empty optional means no text at all. The page and the preview differ only from the
    // seventh day on, where the page shows no distance and the preview falls back to a short date:
    // 5 March plus 7 is "12 Mar".
    struct Case {
        QJsonValue due;
        const char* lang;
        std::optional<QString> page;
        std::optional<QString> preview;
    } cases[] = {
        { dateIn(0), "en", QStringLiteral("today"), QStringLiteral("today") },
        { dateIn(1), "en", QStringLiteral("tomorrow"), QStringLiteral("tomorrow") },
        { dateIn(2), "en", QStringLiteral("in 2 days"), QStringLiteral("in 2 days") },
        { dateIn(6), "en", QStringLiteral("in 6 days"), QStringLiteral("in 6 days") },
        { dateIn(7), "en", std::nullopt, QStringLiteral("12 Mar") },
        { dateIn(7), "ru", std::nullopt, QStringLiteral("12 мар") },
        { dateIn(-1), "en", std::nullopt, std::nullopt },
        { "2024-3-5", "en", std::nullopt, std::nullopt },
        { 20240305, "en", std::nullopt, std::nullopt },
    };
    // The language is set for each row, since both texts are made in the language of the moment.
    for (const Case& c : cases) {
        setTextLanguage(QString::fromLatin1(c.lang));
        EXPECT_EQ(untilText(c.due, kNow), c.page) << c.due.toVariant().toString().toStdString() << c.lang;
        // The third argument asks for the preview's form, which turns a far date into text. A past
        // date still gives nothing, and neither does a date without leading zeros or a number.
        EXPECT_EQ(untilText(c.due, kNow, true), c.preview) << c.due.toVariant().toString().toStdString() << c.lang;
    }
    setTextLanguage(QStringLiteral("en"));
    EXPECT_EQ(studyDayTitle(dateIn(0), kNow), "Today · Tuesday, 5 March");
    EXPECT_EQ(studyDayTitle(dateIn(1), kNow), "Tomorrow · Wednesday, 6 March");
    EXPECT_EQ(studyDayTitle(dateIn(2), kNow), "Thursday, 7 March");
    // A date that cannot be read is shown as it was written, so the entry keeps a heading.
    EXPECT_EQ(studyDayTitle("next week", kNow), "next week");

    const QJsonObject cls { { "start", "10:00" } };
    // Returns a copy with the given date, so the cases share the start time and differ in nothing
    // else.
    auto classOn = [&cls](const QJsonValue& date) {
        QJsonObject c = cls;
        c["date"] = date;
        return c;
    };
    EXPECT_EQ(StudyPreview::short_(classOn(dateIn(0)), kNow), "today 10:00");
    EXPECT_EQ(StudyPreview::short_(classOn(dateIn(1)), kNow), "tomorrow 10:00");
    // A week ahead the weekday and the date replace the distance; with an unreadable date, as in
    // the next case, only the time is left.
    EXPECT_EQ(StudyPreview::short_(classOn("2024-03-12"), kNow), "Tue, 12 Mar 10:00");
    EXPECT_EQ(StudyPreview::short_(classOn("soon"), kNow), "10:00");
}

TEST_F(StudyTest, CourseColours)
{
    // A missing course and an empty one both get the fallback hue, so a course is not needed to
    // draw a row.
    EXPECT_EQ(courseHue(QJsonValue()), Hue::sky);
    EXPECT_EQ(courseHue(""), Hue::sky);
    // The numbers are the character codes of the names: "A" is 65 and "B" is 66, and these
    // neighbours get different hues.
    EXPECT_EQ(courseHue("H"), Hue::sky); // 72
    EXPECT_EQ(courseHue("A"), Hue::violet); // 65
    EXPECT_EQ(courseHue("B"), Hue::teal);
    EXPECT_EQ(courseColor("A", AppTokens::dark), AppTokens::dark.violet);

    // The page's badge and the card's dot draw a course in the same colour.
    const QJsonObject payload { { "deadlines", QJsonArray { deadline("a", dateIn(2), { { "course", "A" } }) } } };
    StudyScreen* screen = page(payload);
    auto* badgeDay = screen->findChild<StyledText*>(QStringLiteral("badgeDay"));
    ASSERT_TRUE(badgeDay);
    EXPECT_EQ(badgeDay->text(), "7");
    EXPECT_EQ(badgeDay->color(), tokens(screen).violet);
    // Made without a parent and then put into the page's window, which owns it from there on and
    // gives it a place to be drawn.
    auto* preview = new StudyPreview(payload, {});
    preview->setParent(window.get());
    preview->resize(400, 120);
    preview->show();
    settle();
    Dot* dot = preview->findChild<Dot*>();
    ASSERT_TRUE(dot);
    // The colour is read from the drawn widget. The middle pixel is used because the edge of a dot
    // is blended with its background, and rgb() leaves the alpha value out.
    const QImage drawn = dot->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).rgb(), tokens(preview).violet.rgb());
}

TEST_F(StudyTest, OpenDeadlinesAndClassesAtThisMoment)
{
    // The entries are out of order on purpose and mixed with ones to drop: a done deadline, one
    // with a null date, a value that is no object, a class that ended 15 minutes ago and one from
    // yesterday.
    const QJsonObject payload {
        { "deadlines",
            QJsonArray {
                deadline("late", dateIn(0), { { "time", "21:00" }, { "start_at", "2024-03-05T21:00:00Z" } }),
                deadline("day", dateIn(0)),
                deadline("b", dateIn(2), { { "time", "09:00" } }),
                deadline("a", dateIn(2), { { "time", "08:00" } }),
                deadline("done", dateIn(1), { { "status", "done" } }),
                deadline("none", QJsonValue()),
                deadline("odd", "2024-3-5"),
                "not a map",
            } },
        { "classes",
            QJsonArray {
                QJsonObject { { "event_id", "later" }, { "date", dateIn(1) }, { "start", "09:00" } },
                QJsonObject { { "event_id", "running" }, { "date", dateIn(0) }, { "start", "21:00" },
                    { "start_at", "2024-03-05T21:00:00Z" }, { "end_at", "2024-03-05T22:00:00Z" } },
                QJsonObject { { "event_id", "ended" }, { "date", dateIn(0) }, { "start", "20:00" },
                    { "start_at", "2024-03-05T20:00:00Z" }, { "end_at", "2024-03-05T21:15:00Z" } },
                QJsonObject { { "event_id", "undated-today" }, { "date", dateIn(0) } },
                QJsonObject { { "event_id", "undated-past" }, { "date", dateIn(-1) } },
            } },
    };
    // Sorted as text: "2024-3-5" comes after every "2024-03-…".
    EXPECT_EQ(idsOf(openDeadlines(payload)), QStringList({ "day", "late", "a", "b", "odd" }));
    // A deadline that has passed stays in this list, and isOver tells it apart. On the same date,
    // one without a time comes before one with a time, so "day" is at index 0 and "late" at 1.
    const QList<QJsonObject> open = openDeadlines(payload);
    EXPECT_TRUE(isOver(open[1], kNow)); // its moment passed half an hour ago
    EXPECT_FALSE(isOver(open[0], kNow)); // due today, open until midnight
    // Three hours after 21:30 is 00:30 on 6 March. A deadline with only a date ends with its day.
    EXPECT_TRUE(isOver(open[0], kNow.addSecs(3 * 3600))); // past midnight
    EXPECT_FALSE(isOver(open[4], kNow.addDays(400))); // never over by a date it cannot read
    // The running class stays until its end at 22:00. The class without a start time counts for
    // its whole day and sorts before the timed ones.
    EXPECT_EQ(idsOf(upcomingClasses(payload, kNow), "event_id"), QStringList({ "undated-today", "running", "later" }));
}

TEST_F(StudyTest, OrderReadsTimesAsTheProjectionDoes)
{
    // The order is worked out without projecting each entry; it must agree with the projection at the
    // edges: changes of offset (one of them in the middle of a UTC hour), offsets written either way,
    // fractions, and forms it leaves to the full reader.
    const char* kStarts[] = {
        "2024-03-31T00:30:00Z",
        "2024-03-31T01:30:00Z",
        "2024-03-30T23:30:00Z",
        "2024-03-31T05:00:00+05:30",
        "2024-03-31T05:00:00+0530",
        "2024-03-31T06:00:00-02:00",
        "2024-03-31T10:00Z",
        "2024-03-31T10:00:00.250Z",
        "2024-03-31T10:00:00.5Z",
        "2024-03-31 10:00:00Z",
        "2024-02-30T10:00:00Z",
        "2024-03-31T10:00:00",
        "2024-10-05T15:20:00Z",
        "2024-10-05T15:40:00Z",
    };
    QJsonArray classes, deadlines;
    int n = 0;
    for (const char* start : kStarts) {
        const QString id = QStringLiteral("e%1").arg(n++);
        // All entries have the same written date and start, so a difference in order can only come
        // from "start_at". The end in 2025 keeps every class upcoming at the test's moment.
        classes.append(QJsonObject { { "event_id", id }, { "date", "2024-03-31" }, { "start", "11:00" },
            { "start_at", start }, { "end_at", "2025-01-01T00:00:00Z" } });
        // The course is made the same too, in place of the helper's default that contains the id.
        deadlines.append(
            deadline(id, "2024-03-31", { { "time", "11:00" }, { "start_at", start }, { "course", "Course" } }));
    }
    const QJsonObject payload { { "classes", classes }, { "deadlines", deadlines } };
    // Berlin moves its clocks at 01:00 UTC on 31 March, so 00:30Z is 01:30 there and 01:30Z is
    // 03:30. Lord Howe moves by half an hour at 15:30 UTC on 5 October: 15:20Z is 01:50 the next
    // day, and 15:40Z is 02:40. UTC has no change and serves as the plain case.
    for (const char* zone : { "Europe/Berlin", "Australia/Lord_Howe", "UTC" }) {
        await(CalendarClock::instance().setDisplayZone(QString::fromLatin1(zone)));
        // If the zone were not taken, the rest of the pass would quietly check the previous zone
        // again.
        ASSERT_EQ(CalendarClock::instance().displayZone(), QString::fromLatin1(zone));
        const QList<StudyEntry> order = upcomingClassOrder(payload, kNow);
        // Compared first, because the loop below would pass on an empty or shortened list.
        ASSERT_EQ(order.size(), classes.size()) << zone;
        std::optional<qint64> last;
        for (const StudyEntry& entry : order) {
            // The full projection is the reference here. Both the date kept in the entry and the
            // order of the starts have to match what it gives.
            const QJsonObject projected = projectCalendarEntry(entry.source);
            const QString id = entry.source.value("event_id").toString();
            EXPECT_EQ(entry.date, projected.value("date").toString()) << zone << " " << id.toStdString();
            const std::optional<QDateTime> start = calendarStart(projected);
            ASSERT_TRUE(start) << zone << " " << id.toStdString();
            // The first entry has nothing before it and is compared with itself. Equal starts are
            // allowed, since several of the texts name the same moment.
            EXPECT_LE(last.value_or(start->toMSecsSinceEpoch()), start->toMSecsSinceEpoch()) << zone;
            last = start->toMSecsSinceEpoch();
        }

        // 26 days later is 31 March, 21:30 UTC. By then the readable March moments have passed
        // while the October ones are still ahead, so the "over" flag is checked both ways.
        const QList<StudyEntry> open = openDeadlineOrder(payload, kNow.addDays(26));
        ASSERT_EQ(open.size(), deadlines.size()) << zone;
        QString lastKey;
        for (const StudyEntry& entry : open) {
            const QJsonObject projected = projectDeadline(entry.source);
            // Dates as yyyy-MM-dd and times as HH:mm sort as text in the order of time, so one
            // joined string is enough to compare.
            const QString key = projected.value("due").toString() + ' ' + projected.value("time").toString();
            const std::string id = entry.source.value("id").toString().toStdString();
            EXPECT_LE(lastKey, key) << zone << " " << id;
            // The flag is worked out along with the order, and has to agree with the check made on
            // the projected entry.
            EXPECT_EQ(entry.over, isOver(projected, kNow.addDays(26))) << zone << " " << id;
            lastKey = key;
        }
        // The plain list has to keep the order of the entries it comes from, so callers of either
        // see the same sequence.
        EXPECT_EQ(idsOf(openDeadlines(payload)), [&open] {
            QStringList ids;
            for (const StudyEntry& entry : open)
                ids << entry.source.value("id").toString();
            return ids;
        }()) << zone;
    }
}

TEST_F(StudyTest, PageSectionsInOrder)
{
    // One deadline for each way to be placed: past its time today, due today, three and four days
    // ahead, and without a date.
    QJsonArray deadlines {
        deadline("late", dateIn(0), { { "time", "21:00" }, { "start_at", "2024-03-05T21:00:00Z" } }),
        deadline("day", dateIn(0)),
        deadline("soon", dateIn(3)),
        deadline("later", dateIn(4), { { "note", "bring the book" } }),
        deadline("undated", QJsonValue()),
    };
    // Twelve done entries, two more than the section shows. The number is padded to two digits,
    // and "done_at" runs from 10 to 21 February, so a higher number means finished later.
    for (int i = 0; i < 12; ++i)
        deadlines.append(deadline(QStringLiteral("done%1").arg(i, 2, 10, QLatin1Char('0')), dateIn(-20 + i),
            { { "status", "done" }, { "done_at", QStringLiteral("2024-02-%1").arg(i + 10) } }));
    // Tomorrow's class is written before today's, so the page has to sort them. The third has a
    // date that cannot be read.
    const QJsonObject payload {
        { "deadlines", deadlines },
        { "classes",
            QJsonArray {
                QJsonObject { { "event_id", "c2" }, { "course", "Algebra" }, { "date", dateIn(1) },
                    { "start", "09:00" }, { "end", "10:30" } },
                QJsonObject { { "event_id", "c1" }, { "course", "History" }, { "date", dateIn(0) },
                    { "start", "22:00" }, { "end", "23:00" }, { "title", "Lecture" } },
                QJsonObject { { "event_id", "c3" }, { "course", "Odd" }, { "date", "someday" }, { "start", "?" } },
            } },
        { "updated", "2024-03-05T21:00:00+03:00" },
    };
    StudyScreen* screen = page(payload);
    EXPECT_EQ(sections(screen),
        QStringList(
            { "studyUpcoming", "studyCheckPast", "studyUndated", "studyClasses", "studyDone", "studyUpdated" }));
    EXPECT_EQ(rowTitles(screen, "studyUpcoming"), QStringList({ "T day", "T soon", "T later" }));
    EXPECT_EQ(rowTitles(screen, "studyCheckPast"), QStringList({ "T late" }));
    EXPECT_EQ(rowTitles(screen, "studyUndated"), QStringList({ "T undated" }));
    // Each day gets a heading before its classes. The unreadable date becomes a heading of its own
    // at the end, so the class is not lost.
    EXPECT_EQ(rowTitles(screen, "studyClasses"),
        QStringList(
            { "Today · Tuesday, 5 March", "History", "Tomorrow · Wednesday, 6 March", "Algebra", "someday", "Odd" }));
    const QStringList done = rowTitles(screen, "studyDone");
    // An ASSERT, since first() and last() must not be called on an empty list. The latest finished
    // come first, which leaves out done00 and done01.
    ASSERT_EQ(done.size(), 10);
    EXPECT_EQ(done.first(), "T done11");
    EXPECT_EQ(done.last(), "T done02");
    auto* check = screen->findChild<QWidget*>("studyCheckPast")->findChild<SectionTitle*>();
    EXPECT_EQ(check->titleText()->text(), "WORTH CHECKING WITH DORVO");
    // Read as written: the offset is taken away, nothing is moved into a local zone.
    EXPECT_EQ(screen->findChild<StyledText*>("studyUpdated")->text(), "Dorvo updated 5 March, 18:00");

    // Urgency: three days ahead is amber, four is not.
    QList<DeadlineCard*> cards = screen->findChildren<DeadlineCard*>();
    // Five deadlines are open but only the three upcoming ones are drawn as cards; the past and
    // the undated one are not. In order they are "day", "soon" and "later".
    ASSERT_EQ(cards.size(), 3);
    const AppTokens& set = tokens(screen);
    EXPECT_TRUE(cards[1]->property("urgent").toBool());
    EXPECT_EQ(cards[1]->findChild<StyledText*>("deadlineDistance")->text(), "in 3 days");
    EXPECT_EQ(cards[1]->findChild<StyledText*>("deadlineDistance")->color(), set.amber);
    EXPECT_FALSE(cards[2]->property("urgent").toBool());
    EXPECT_EQ(cards[2]->findChild<StyledText*>("deadlineDistance")->text(), "in 4 days");
    EXPECT_EQ(cards[2]->findChild<StyledText*>("deadlineDistance")->color(), set.muted);
    EXPECT_EQ(cards[2]->findChild<StyledText*>("deadlineNote")->text(), "bring the book");
}

TEST_F(StudyTest, SparsePayloads)
{
    QJsonArray done;
    // Due today, yesterday and the day before, so the expected order 0, 1, 2 is from the latest to
    // the earliest.
    for (int i = 0; i < 3; ++i)
        done.append(deadline(QString::number(i), dateIn(-i), { { "status", "done" } }));
    StudyScreen* screen = page({ { "deadlines", done }, { "updated", "2024-03-05T09:05:00Z" } });
    EXPECT_EQ(sections(screen), QStringList({ "studyDone", "studyUpdated" }));
    // Without "done_at" the due date orders them.
    EXPECT_EQ(rowTitles(screen, "studyDone"), QStringList({ "T 0", "T 1", "T 2" }));
    // The page goes with its window, so the screen pointer must not be used again until the next
    // page is mounted.
    window.reset();
    settle();

    // Text in place of a list counts as no deadlines. The update time alone does not fill the
    // page, so its line is absent and only the empty state shows.
    screen = page({ { "deadlines", "none" }, { "classes", QJsonArray {} }, { "updated", "2024-03-05T09:05:00Z" } });
    EXPECT_EQ(sections(screen), QStringList({ "studyEmpty" }));
    auto* empty = screen->findChild<EmptyState*>("studyEmpty");
    EXPECT_EQ(empty->titleText()->text(), "Nothing here yet");
    window.reset();
    settle();

    // A deadline whose due date is no date: open, never over, "—" in its badge and no distance.
    screen = page({ { "deadlines", QJsonArray { deadline("odd", "2024-3-5") } } });
    // The card is still drawn, so a badly written date does not hide the work from the person.
    EXPECT_EQ(rowTitles(screen, "studyUpcoming"), QStringList({ "T odd" }));
    EXPECT_EQ(screen->findChild<StyledText*>("badgeDay")->text(), "—");
    EXPECT_EQ(screen->findChild<StyledText*>("badgeMonth")->text(), "");
    EXPECT_EQ(screen->findChild<StyledText*>("deadlineDistance")->text(), "");
}

TEST_F(StudyTest, ZoneChangeMovesTimesAndSectionsWithoutARead)
{
    // One deadline has an exact moment and the other only a date. Only the first can move to
    // another hour; the second can only change from open to past.
    const QJsonObject payload { { "deadlines",
        QJsonArray {
            deadline("timed", dateIn(0), { { "time", "23:00" }, { "start_at", "2024-03-05T23:00:00Z" } }),
            deadline("day", dateIn(0)),
        } } };
    StudyScreen* screen = page(payload);
    EXPECT_EQ(rowTitles(screen, "studyUpcoming"), QStringList({ "T day", "T timed" }));
    // Looks the card up again on each call, because a change of zone builds the rows anew and a
    // kept pointer could be stale.
    auto courseLine = [screen] {
        for (DeadlineCard* card : screen->findChildren<DeadlineCard*>())
            if (card->findChild<StyledText*>("deadlineTitle")->text() == "T timed")
                return card->findChild<StyledText*>("deadlineCourse")->text();
        return QString();
    };
    EXPECT_EQ(courseLine(), "Course timed · until 23:00");

    // In Tokyo it is already Wednesday morning: the day's deadline is past, the timed one moves.
    await(CalendarClock::instance().setDisplayZone(QStringLiteral("Asia/Tokyo")));
    // 21:30 UTC is 06:30 on 6 March in Tokyo, so a deadline for 5 March is over. 23:00 UTC becomes
    // 08:00 on the 6th, still ahead.
    settle();
    EXPECT_EQ(rowTitles(screen, "studyUpcoming"), QStringList({ "T timed" }));
    EXPECT_EQ(rowTitles(screen, "studyCheckPast"), QStringList({ "T day" }));
    EXPECT_EQ(courseLine(), "Course timed · until 08:00");
    // Still the first request: the sections are made again from the payload the page already
    // holds.
    EXPECT_EQ(server.requests("/api/study").size(), 1);
}

TEST_F(StudyTest, FailedReadShowsErrorAboveEarlierDataAndRetries)
{
    // The replies are used up in this order: the first read fails, the retry brings data, and the
    // reload after it is refused.
    server.on("GET", "/api/study")
        .reply(Reply::json(QJsonObject { { "error", "boom" } }, 500))
        .reply(Reply::json(QJsonObject { { "deadlines", QJsonArray { deadline("a", dateIn(1)) } } }))
        .reply(Reply::json(QJsonObject { { "error", "forbidden" } }, 403));
    // Mounted directly, because the helper waits for data and the first answer here has none.
    StudyScreen* screen = mount(new StudyScreen, 1000);
    // Checked before any waiting, while the first read is still under way.
    EXPECT_TRUE(screen->findChild<Loading*>("studyLoading"));
    ASSERT_TRUE(waitUntil([screen] { return bool(screen->error()); }));
    settle();
    auto* box = screen->findChild<ErrorBox*>("studyError");
    ASSERT_TRUE(box);
    box->retryButton()->click();
    ASSERT_TRUE(waitUntil([screen] { return screen->data().has_value(); }));
    settle();
    // A read that succeeds removes the box and clears the error, so the wait further down can only
    // be ended by a new failure.
    EXPECT_FALSE(screen->findChild<ErrorBox*>("studyError"));
    EXPECT_FALSE(screen->error());

    // A retry of the client reloads; a refusal (never answered from the disk copy) shows above what was shown.
    Api::instance().retry();
    ASSERT_TRUE(waitUntil([screen] { return bool(screen->error()); }));
    settle();
    EXPECT_TRUE(screen->findChild<ErrorBox*>("studyError"));
    // The refused read adds the error but does not take away the rows of the earlier one.
    EXPECT_EQ(rowTitles(screen, "studyUpcoming"), QStringList({ "T a" }));
    // Three reads for three replies: neither the button nor the client's retry reads twice.
    EXPECT_EQ(server.requests("/api/study").size(), 3);
    EXPECT_EQ(server.requests("/api/study").first().query, "calendar=1");
}

TEST_F(StudyTest, GoneMidRequestDropsTheReply)
{
    // The server keeps the request open until the test releases it, so the page can be removed at
    // a known point in between.
    server.on("GET", "/api/study").reply(Reply::hold());
    mount(new StudyScreen);
    // Waits until the request has arrived; otherwise the page could be gone before it had sent
    // anything.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    window.reset();
    settle();
    server.release(Reply::json(QJsonObject { { "deadlines", QJsonArray { deadline("a", dateIn(1)) } } }));
    // The reply lands in the disk cache and nowhere else.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    // No check follows, because the point is that the late reply runs without touching the deleted
    // page. The turns of the loop give it the chance to do so.
    settle();
    settle();
}

TEST_F(StudyTest, OpeningThePageMarksTheStudyTileSeen)
{
    // The store writes to a file in the test's own home folder, so no real settings are read or
    // changed.
    auto store = std::make_shared<SettingsPreferenceStore>(home.path() + QStringLiteral("/prefs.ini"));
    TileSeen::instance().setStore(store);
    // The machine's date and not the fixed one, because the fresh key below is worked out from the
    // real current time.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    TileData data;
    // The second deadline lies 400 days before the fixed day, so it is long past and the key has
    // to name the first.
    data.home = { { "study",
        QJsonObject { { "deadlines",
            QJsonArray { deadline("d7", today, { { "title", "Essay" } }), deadline("d8", dateIn(-400)) } } } } };
    // Set before the page opens, since the mark is made from this data. The page itself gets an
    // empty answer, so the key cannot come from there.
    TileSeen::instance().setData(data);
    page({});
    // The keys may not be there yet, so their presence is tested before they are searched.
    ASSERT_TRUE(
        waitUntil([] { return TileSeen::instance().keys() && TileSeen::instance().keys()->contains("study"); }));
    // The key joins the tile, the id, the title and the due date, so a change in one of them gives
    // a key that has not been seen.
    EXPECT_EQ(TileSeen::instance().keys()->value("study"), "study|d7|Essay|" + today);
    EXPECT_TRUE(TileSeen::instance().seen("study", tileFreshKey("study", data, QDateTime::currentDateTime())));
    // The mark reaches the store later than the memory, so the test reads the store again until
    // the value is there.
    ASSERT_TRUE(waitUntil([&store] {
        const QVariant stored = await(store->read(QStringLiteral("tile_seen")));
        return stored.toString().contains(u"study|d7");
    }));
}

TEST_F(StudyTest, PreviewSkipsWhatTheBriefNames)
{
    const QJsonObject study {
        { "deadlines",
            QJsonArray { deadline("x", dateIn(1)), deadline("y", dateIn(3)), deadline("z", dateIn(7)),
                deadline("w", dateIn(8)) } },
        { "classes",
            QJsonArray {
                QJsonObject {
                    { "event_id", "c1" }, { "course", "Algebra" }, { "date", dateIn(1) }, { "start", "10:00" } },
                QJsonObject { { "event_id", "c2" }, { "date", dateIn(7) }, { "start", "11:00" } },
            } },
    };
    // A brief for the fixed day whose timeline holds one row; the row's ids tell the card what is
    // already shown elsewhere.
    auto briefNaming = [](QJsonObject row) {
        return QJsonObject { { "date", dateIn(0) },
            { "sections", QJsonArray { QJsonObject { { "id", "timeline" }, { "rows", QJsonArray { row } } } } } };
    };
    auto texts = [](const StudyPreview& card) {
        QStringList out;
        for (StyledText* text : card.findChildren<StyledText*>())
            out << text->text();
        return out;
    };
    {
        // Without a brief nothing is skipped: the two nearest deadlines and the next class show,
        // and the other two deadlines are left out.
        const StudyPreview card(study, {});
        EXPECT_EQ(texts(card),
            QStringList(
                { "Course x · T x", "tomorrow", "Course y · T y", "in 3 days", "Class: tomorrow 10:00 · Algebra" }));
        const QList<StyledText*> untilTexts = card.findChildren<StyledText*>("previewUntil");
        EXPECT_EQ(untilTexts[1]->color(), tokens(&card).amber);
    }
    {
        // A row can name one entry by "event_id" and more by "event_ids", and both count. With
        // "c1" and "x" covered, the next deadline and the next class move up. That class has no
        // course, so its line ends after the time.
        const StudyPreview card(study, briefNaming({ { "event_id", "c1" }, { "event_ids", QJsonArray { "x" } } }));
        EXPECT_EQ(texts(card),
            QStringList({ "Course y · T y", "in 3 days", "Course z · T z", "12 Mar", "Class: Tue, 12 Mar 11:00" }));
        // The deadline a week ahead gets the quiet colour, while the one three days ahead above
        // was amber.
        EXPECT_EQ(card.findChildren<StyledText*>("previewUntil")[1]->color(), tokens(&card).muted);
    }
    {
        // With both classes covered the line stays and says so, instead of leaving a gap.
        const StudyPreview card(study, briefNaming({ { "event_ids", QJsonArray { "c1", "c2" } } }));
        EXPECT_EQ(texts(card).last(), "No classes in the next few days");
    }
    {
        // With no study data at all, one line tells what the card is for, so it can still be
        // recognised and opened.
        const StudyPreview card(QJsonObject {}, {});
        EXPECT_EQ(texts(card), QStringList({ "Deadlines and classes" }));
        EXPECT_EQ(card.borderColor().rgb(), withOpacity(tokens(&card).sky, 0.2).rgb());
    }
}

TEST_F(StudyTest, TodayOverviewShowsTheCardThatOpensThePage)
{
    server.on("GET", "/api/home")
        .reply(Reply::json(
            QJsonObject { { "study", QJsonObject { { "deadlines", QJsonArray { deadline("a", dateIn(2)) } } } } }));
    server.on("GET", "/api/insights").reply(Reply::json(QJsonObject { { "insights", QJsonArray {} } }));
    // The other tiles get a plain answer, so their reads do not fail while the screen loads.
    for (const char* path : { "/api/growth", "/api/progress", "/api/health", "/api/life", "/api/lists" })
        server.on("GET", path).reply(Reply::json(QJsonObject { { "ok", true } }));
    server.on("GET", "/api/study").reply(Reply::json(QJsonObject {}));
    auto* today = new HomeScreen({});
    auto* navigator = mount(new PageNavigator(today));
    // The overview is opened only after the tiles have been read, so its sections have something
    // to show.
    ASSERT_TRUE(waitUntil([today] { return today->tiles().lists.has_value(); }));
    today->setOverviewOpen(true);
    settle();
    QWidget* section = today->findChild<QWidget*>("homeStudy");
    ASSERT_TRUE(section);
    EXPECT_EQ(section->findChild<SectionTitle*>()->titleText()->text(), "DEADLINES AND STUDY");
    auto* card = section->findChild<StudyPreview*>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<StyledText*>("previewDeadline")->text(), "Course a · T a");
    card->click();
    // The click opens the page at once, before its data arrives.
    ASSERT_TRUE(qobject_cast<StudyScreen*>(navigator->top()));
    // Exactly one read: the Today screen took its card from the home answer and did not ask for
    // the study data itself.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/study").size() == 1; }));

    // Tab 7 of the shell is the same page.
    std::unique_ptr<QWidget> tab(ShellPages().page(Tabs::study, nullptr));
    EXPECT_TRUE(qobject_cast<StudyScreen*>(tab.get()));
    // A second page reads for itself, which brings the count to two.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/study").size() == 2; }));
}

// Thousands of deadlines and classes: each list builds only the rows near what shows, and the page may
// be left while the rest are still coming.
TEST_F(StudyTest, LongListsBuildWhatShowsAndMayBeLeftWhileFilling)
{
    // The deadlines are spread over the next 30 days and the classes over 7, so all the deadlines
    // are upcoming and belong to one long list.
    QJsonArray deadlines, classes;
    for (int i = 0; i < 5000; ++i) {
        deadlines.append(deadline(QStringLiteral("d%1").arg(i), dateIn(1 + i % 30)));
        classes.append(QJsonObject { { "event_id", QStringLiteral("c%1").arg(i) }, { "course", "Algebra" },
            { "date", dateIn(i % 7) }, { "start", "09:00" }, { "end", "10:30" } });
    }
    StudyScreen* screen = page({ { "deadlines", deadlines }, { "classes", classes } });
    // Two hundred turns give a list that fills step by step ample time, so the low counts below
    // come from a limit and not from looking too early.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    EXPECT_LT(screen->findChildren<DeadlineCard*>().size(), 500);
    EXPECT_GT(screen->findChildren<DeadlineCard*>().size(), 0);
    EXPECT_LT(screen->findChildren<ClassRow*>().size(), 200) << "the classes below wait for the scroll";

    // The scroll bar cuts the value to its maximum, so this jumps to the end and asks for rows far
    // from those already built.
    screen->findChild<QScrollArea*>()->verticalScrollBar()->setValue(1 << 20);
    // Removed before the loop has turned again, so work asked for by the jump may still be
    // waiting. The turns that follow let it run with the page gone, and the test passes if nothing
    // touches the deleted widgets.
    window.reset();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace
