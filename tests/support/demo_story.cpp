/*
 * Answers the story and "what helped" endpoints from a single in-memory object that belongs to the
 * demo service. Installing it puts back any kept state first, then registers the function that
 * saves the state and the routes. Writing a story is simulated: a request marks the current month
 * as busy and sets a deadline, and the first later call that settles turns the expired deadline
 * into a finished story. Versions guard the texts, so a save based on an older text is refused.
 */
#include "support/demo_story.h"

#include "support/demo_service.h"
#include "support/fixture_server.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>

namespace testsupport {

namespace {

// Counted from today at each call, so the key for 0 moves on when the month changes. addMonths
// shortens the day where needed: one month back from 31 March is the last day of February, not a
// day in March.
QString monthKey(int back)
{
    return QDate::currentDate().addMonths(-back).toString(QStringLiteral("yyyy-MM"));
}

// Always in English, whatever the locale of the machine, to match the English sample texts.
QString monthName(int back)
{
    return QLocale(QLocale::English).standaloneMonthName(QDate::currentDate().addMonths(-back).month());
}

// A month's story. `key` identifies it and is what requests send; `final` is only stored and
// reported, and no write or save is refused because of it.
struct Month {
    QString key;
    QString title;
    bool final = false;
    bool edited = false;
    QString text;
    // Goes up by one with each change of the text; save() compares it with the version the client
    // read.
    qint64 version = 1;
};

// The body of a failed request; the HTTP status is given separately by the caller.
QJsonObject error(const char* code, const char* message)
{
    return { { "error", code }, { "message", message } };
}

// The account's stories and what helped, kept in memory for as long as the demo runs.
class Stories : public QObject {
public:
    // The demo becomes the QObject parent and deletes this object, so installDemoStory needs no
    // delete.
    Stories(DemoService& demo, std::chrono::milliseconds writeTime)
        : QObject(&demo)
        , m_writeTime(writeTime)
    {
        // Newest month first, the order in which library() lists them and in which settle() adds a
        // new one. The titles use three different dashes between month and phrase.
        m_months = {
            { monthKey(1), monthName(1) + QStringLiteral(" — finding my pace"), true, true,
                QStringLiteral(
                    "The month began with **too many plans** and a cold that took the first week.\n\n"
                    "Then things settled: morning runs three times a week, the grant draft sent on time, and "
                    "Sunday dinners with the family again.\n\n"
                    "What worried you most:\n\n- the deadline at work\n- money after the car repair\n\n"
                    "What helped: writing the evening review and *not* checking mail after nine."),
                7 },
            { monthKey(2), monthName(2) + QStringLiteral(" – a quieter month"), false, false,
                QStringLiteral("A slower month. You slept more, read two books and said no to three "
                               "meetings that could have been mails.\n\nThe budget held for the first time "
                               "since spring."),
                3 },
            { monthKey(3), monthName(3) + QStringLiteral(" - back on track"), true, false,
                QStringLiteral("After the holidays the routine came back piece by piece: first sleep, "
                               "then the runs, then the Spanish lessons."),
                2 },
        };
        // The entries differ in form: h2 and h5 have no quote, h3 has an empty one, and the date
        // of h6 is not a date. A client has to cope with each of these.
        m_helped = QJsonArray {
            QJsonObject { { "id", "h1" }, { "text", "Ten slow breaths before the call" }, { "situation", "anxiety" },
                { "date", day(3) }, { "quote", "It stopped the spiral before it began" } },
            QJsonObject { { "id", "h2" }, { "text", "Picking one task and dropping the rest" },
                { "situation", "plan_broke" }, { "date", day(6) } },
            QJsonObject { { "id", "h3" }, { "text", "A twenty-minute nap after lunch" }, { "situation", "tired" },
                { "date", day(11) }, { "quote", "" } },
            QJsonObject { { "id", "h4" }, { "text", "Writing down what I wanted to say first" },
                { "situation", "conflict" }, { "date", day(15) }, { "quote", "Calmer than I expected" } },
            QJsonObject { { "id", "h5" }, { "text", "A walk in the park without the phone" }, { "situation", "low" },
                { "date", day(20) } },
            QJsonObject { { "id", "h6" }, { "text", "Calling Anna" }, { "situation", "lonely" }, { "date", "someday" },
                { "quote", "She always knows" } },
        };
    }

    QJsonObject kept() const
    {
        QJsonArray months;
        for (const Month& m : m_months)
            months.append(QJsonObject { { "month", m.key }, { "title", m.title }, { "final", m.final },
                { "edited", m.edited }, { "text", m.text }, { "version", double(m.version) } });
        QJsonObject out { { "months", months }, { "helped", m_helped } };
        // The deadline is saved as wall-clock time because a QDeadlineTimer means nothing to
        // another run. With 4000 ms left at clock 1000000, ready_at is 1004000.
        if (!m_busy.isEmpty())
            out.insert("busy",
                QJsonObject { { "month", m_busy },
                    { "ready_at", double(QDateTime::currentMSecsSinceEpoch() + m_ready.remainingTime()) } });
        return out;
    }

    void restore(const QJsonObject& kept)
    {
        // Without a list of months nothing was kept and the samples stay. An empty list does count
        // as kept and clears them.
        if (!kept.value("months").isArray())
            return;
        m_months.clear();
        for (const QJsonValue& value : kept.value("months").toArray()) {
            const QJsonObject m = value.toObject();
            if (!m.value("month").isString())
                continue;
            // A missing version becomes 1, the version of a newly written story.
            m_months.append({ m.value("month").toString(), m.value("title").toString(), m.value("final").toBool(),
                m.value("edited").toBool(), m.value("text").toString(), qint64(m.value("version").toDouble(1)) });
        }
        m_helped = kept.value("helped").toArray();
        const QJsonObject busy = kept.value("busy").toObject();
        if (busy.value("month").isString()) {
            m_busy = busy.value("month").toString();
            // What is left of the wait is worked out from the clock: a ready_at of 1004000 read at
            // 1003000 leaves 1000 ms. If the time passed in between, the result is held at 0,
            // which expires at once; a plain -1 would mean a timer that never expires.
            m_ready = QDeadlineTimer(
                std::max<qint64>(0, qint64(busy.value("ready_at").toDouble()) - QDateTime::currentMSecsSinceEpoch()));
        }
    }

    Reply library()
    {
        // Settling first lets a story whose time is up appear in this very reply, with `busy` back
        // to null. The texts are left out of the list; page() delivers them one at a time.
        settle();
        QJsonArray months;
        for (const Month& m : m_months)
            months.append(
                QJsonObject { { "month", m.key }, { "title", m.title }, { "final", m.final }, { "edited", m.edited } });
        return Reply::json(
            QJsonObject { { "months", months }, { "current", monthKey(0) }, { "busy", busy() }, { "on", true } });
    }

    Reply page(const Request& r)
    {
        settle();
        const QString key = r.queryValue(QStringLiteral("m"));
        if (Month* m = find(key))
            return Reply::json(answer(*m));
        // The current month may have no story yet, which is a normal state: it gets an empty text
        // with version 0, below that of any sample or new story. Other unknown months are a 404.
        if (key == monthKey(0))
            return Reply::json(QJsonObject { { "text", "" }, { "busy", busy() }, { "version", 0 } });
        return Reply::json(error("not_found", "No story for this month"), 404);
    }

    Reply write(const Request& r)
    {
        // Has to come before find(), since adding a finished story can move the list's storage and
        // leave a found pointer dangling.
        settle();
        const QJsonObject body = r.json();
        const QString key = body.value("month").toString();
        const QString ask = body.value("ask").toString().trimmed();
        // A request with an `ask` changes an existing story at once and starts no writing. Text of
        // blanks only counts as no ask, because it was trimmed.
        if (!ask.isEmpty()) {
            Month* m = find(key);
            if (!m)
                return Reply::json(error("not_found", "No story for this month"), 404);
            m->text
                += QStringLiteral("\n\nYou asked to add: %1. It was one of the good moments of the month.").arg(ask);
            // The higher version makes a save from an editor opened before this addition fail with
            // 409 instead of wiping it out.
            ++m->version;
            return Reply::json(QJsonObject { { "ok", true } });
        }
        // Writing starts only for the current month, when nothing is being written and it has no
        // story. In all other cases the reply is still ok, so repeating the request neither
        // restarts the wait nor adds a second story.
        if (key == monthKey(0) && m_busy.isEmpty() && !find(key)) {
            m_busy = key;
            m_ready = QDeadlineTimer(m_writeTime);
        }
        return Reply::json(QJsonObject { { "ok", true } });
    }

    Reply save(const Request& r)
    {
        const QJsonObject body = r.json();
        Month* m = find(body.value("month").toString());
        if (!m)
            return Reply::json(error("not_found", "No story for this month"), 404);
        bool number = false;
        // The version is read as a string; a JSON number turns into an empty string here, fails to
        // parse and ends in the conflict below.
        const qint64 version = body.value("version").toString().toLongLong(&number);
        // With 7 stored, a save that sends 7 passes and makes it 8, so a second save still sending
        // 7 gets 409.
        if (!number || version < m->version)
            return Reply::json(error("conflict", "The story changed meanwhile"), 409);
        m->text = body.value("text").toString();
        m->edited = true;
        ++m->version;
        // The reply carries the new version, which the client needs for its next save.
        return Reply::json(answer(*m));
    }

    Reply helped() const { return Reply::json(QJsonObject { { "items", m_helped } }); }

    Reply editHelped(const Request& r)
    {
        const QJsonObject body = r.json();
        const QString id = body.value("id").toString();
        for (qsizetype i = 0; i < m_helped.size(); ++i) {
            // This is a copy, so a changed text has to be written back into the array below.
            QJsonObject entry = m_helped.at(i).toObject();
            if (entry.value("id").toString() != id)
                continue;
            // Any action other than "delete" is a change of text, and a missing text empties the
            // entry. Removing inside the loop does no harm because the function returns right
            // after it.
            if (body.value("action") == QJsonValue("delete")) {
                m_helped.removeAt(i);
            } else {
                entry.insert("text", body.value("text").toString());
                m_helped[i] = entry;
            }
            // Both changes answer with the whole list, in the same form as a plain read.
            return helped();
        }
        return Reply::json(error("not_found", "No such entry"), 404);
    }

private:
    static QString day(int back) { return QDate::currentDate().addDays(-back).toString(Qt::ISODate); }

    // JSON null when nothing is being written, otherwise the key of the month in progress.
    QJsonValue busy() const { return m_busy.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_busy); }

    QJsonObject answer(const Month& m) const
    {
        return { { "text", m.text }, { "busy", busy() }, { "version", m.version } };
    }

    // The pointer leads into m_months and holds only until the list is changed; null means there
    // is no such month.
    Month* find(const QString& key)
    {
        for (Month& m : m_months)
            if (m.key == key)
                return &m;
        return nullptr;
    }

    // A story being written is there once its time has passed.
    void settle()
    {
        // No timer fires in the background: the deadline is only looked at here, when a request
        // calls this.
        if (m_busy.isEmpty() || !m_ready.hasExpired())
            return;
        // The month key is copied out of m_busy, so clearing it has to come afterwards.
        m_months.prepend({ m_busy, QStringLiteral("%1 — the month so far").arg(monthName(0)), false, false,
            QStringLiteral("The month is not over yet, but it already has a shape: steady mornings, one "
                           "hard week at work and a weekend by the lake."),
            1 });
        m_busy.clear();
    }

    std::chrono::milliseconds m_writeTime;
    QList<Month> m_months;
    QJsonArray m_helped;
    // Empty when no story is being written; m_ready has a meaning only while this is set.
    QString m_busy;
    QDeadlineTimer m_ready;
};

} // namespace

void installDemoStory(DemoService& demo, std::chrono::milliseconds writeTime)
{
    auto* stories = new Stories(demo, writeTime);
    // Runs before the routes exist, so the first request already sees the kept stories.
    stories->restore(demo.kept(QStringLiteral("story")).toObject());
    // The saving function and the routes hold the bare pointer, which stays valid for as long as
    // the demo keeps its child object.
    demo.keepAlong(QStringLiteral("story"), [stories] { return stories->kept(); });
    demo.route("GET", QStringLiteral("/api/story"), [stories](const Request&) { return stories->library(); });
    demo.route("GET", QStringLiteral("/api/story/month"), [stories](const Request& r) { return stories->page(r); });
    demo.route("POST", QStringLiteral("/api/story/write"), [stories](const Request& r) { return stories->write(r); });
    demo.route("POST", QStringLiteral("/api/story/save"), [stories](const Request& r) { return stories->save(r); });
    demo.route("GET", QStringLiteral("/api/helped"), [stories](const Request&) { return stories->helped(); });
    demo.route(
        "POST", QStringLiteral("/api/helped/edit"), [stories](const Request& r) { return stories->editHelped(r); });
}

} // namespace testsupport
