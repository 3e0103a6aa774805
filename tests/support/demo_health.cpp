/*
 * Serves made-up medicine data over two routes: one reads a week, the other records doses as taken
 * or not and answers with the refreshed week. A fixed table with dates relative to today says
 * which doses a day holds, and marks set by the user override a computed pattern for past days.
 * One Health object per demo holds those marks; the route handlers, the callback that hands the
 * state over for keeping and a registry all share it. The registry is how demoHealthWeek finds the
 * object, so installDemoHealth has to run first.
 */
#include "support/demo_health.h"

#include "support/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>

#include <algorithm>
#include <memory>

namespace testsupport {

namespace {

struct Med {
    QString id;
    QString name;
    QString dose;
    QString form;
    QString when;
    QString kind;
    QString color;
    double portion;
    QString status;
    int fromDays; // relative to today
    // Inclusive, like fromDays: -9 to 2 covers 12 days, today among them.
    int untilDays;
    QList<int> weekdays; // 0 = Monday; empty: every day
    QString note;
};

// The marks the user set, by day and medicine; days without a mark read from a fixed pattern.
struct Health {
    // Outer key: ISO date; inner key: medicine id. A stored false is a mark too and overrides the
    // pattern, while a missing entry leaves the pattern in force.
    QHash<QString, QHash<QString, bool>> marks;
    // Keyed by ISO date and medicine id joined without a separator; the marking route and week()
    // must build the key alike.
    QHash<QString, QString> markedAt;

    static QDate today() { return QDate::currentDate(); }

    static const QList<Med>& meds()
    {
        // Iron's window closed 30 days ago, so it yields doses in past weeks only.
        static const QList<Med> list {
            { "aspirin", "Aspirin", "100 mg", "tablet", "in the morning", "round", "teal", 1, "active", -20, 300, {},
                "" },
            { "omega", "Omega-3", "1000 mg", "softgel", "with breakfast", "softgel", "amber", 1, "active", -60, 400, {},
                "" },
            { "amox", "Amoxicillin", "500 mg", "capsule", "after meals", "capsule", "rose", 2, "active", -9, 2, {},
                "Finish the whole course" },
            { "mag", "Magnesium B6", "", "tablet", "in the evening", "round", "indigo", 1.5, "active", -50, 400,
                { 0, 2, 4 }, "" },
            { "iron", "Iron", "100 mg", "tablet", "before lunch", "round", "slate", 1, "finished", -56, -30, {}, "" },
        };
        return list;
    }

    static bool scheduled(const Med& med, const QDate& date)
    {
        const qint64 rel = today().daysTo(date);
        if (rel < med.fromDays || rel > med.untilDays)
            return false;
        // dayOfWeek() counts from 1 for Monday and the table from 0: a Friday gives 5 - 1 = 4,
        // which magnesium's { 0, 2, 4 } contains.
        return med.weekdays.isEmpty() || med.weekdays.contains(date.dayOfWeek() - 1);
    }

    bool taken(const Med& med, const QDate& date) const
    {
        const QString key = date.toString(Qt::ISODate);
        // The contains() check matters: value() alone would return false for an unmarked dose and
        // hide the pattern below.
        if (const auto day = marks.constFind(key); day != marks.constEnd() && day->contains(med.id))
            return day->value(med.id);
        // Unmarked doses of today and later are still open, so a dose of today counts as taken
        // only through a mark.
        if (date >= today())
            return false;
        // Most past doses taken, now and then one missed.
        return (qHash(key + med.id) % 7) != 0;
    }

    QJsonObject medMap(const Med& med) const
    {
        QJsonObject schedule;
        if (!med.weekdays.isEmpty()) {
            QJsonArray days;
            for (int d : med.weekdays)
                days.append(d);
            schedule.insert("days", days);
        } else {
            schedule.insert("every", 1);
        }
        QJsonObject map { { "id", med.id }, { "name", med.name }, { "form", med.form }, { "when", med.when },
            { "kind", med.kind }, { "portion", med.portion }, { "color", med.color }, { "status", med.status },
            { "schedule", schedule }, { "from", today().addDays(med.fromDays).toString(Qt::ISODate) },
            { "prescribed_by", "Dr. Ivanova" } };
        if (!med.dose.isEmpty())
            map.insert("dose", med.dose);
        // Far ends are left out, as if the course were open: 300 or 400 days give no "until",
        // while 2 and -30 do.
        if (med.untilDays < 100)
            map.insert("until", today().addDays(med.untilDays).toString(Qt::ISODate));
        if (!med.note.isEmpty())
            map.insert("note", med.note);
        // Searches from tomorrow up to 13 days ahead and stops at the first hit. On a Friday,
        // magnesium passes over the weekend and finds Monday at d = 3; a finished medicine finds
        // nothing and gets no "next".
        for (int d = 1; d < 14; ++d)
            if (scheduled(med, today().addDays(d))) {
                map.insert("next", today().addDays(d).toString(Qt::ISODate));
                break;
            }
        return map;
    }

    QJsonObject week(int offset) const
    {
        offset = std::clamp(offset, -8, 8);
        // Steps back to this week's Monday, then by whole weeks. On a Thursday with offset -1 that
        // is -(4 - 1) - 7 = -10 days, the Monday of last week.
        const QDate monday = today().addDays(-(today().dayOfWeek() - 1) + 7 * offset);
        const QString todayKey = today().toString(Qt::ISODate);
        QJsonArray meds;
        for (const Med& med : Health::meds())
            meds.append(medMap(med));
        QJsonArray days;
        for (int i = 0; i < 7; ++i) {
            const QDate date = monday.addDays(i);
            QJsonArray doses;
            for (const Med& med : Health::meds())
                if (scheduled(med, date))
                    doses.append(QJsonObject { { "id", med.id }, { "taken", taken(med, date) } });
            QJsonObject day { { "date", date.toString(Qt::ISODate) }, { "meds", doses } };
            // A vitamin C now and then on weekends of past weeks, taken outside the schedule.
            if (date < today().addDays(-7) && date.dayOfWeek() >= 6)
                day.insert("history", QJsonArray { "vitamin-c" });
            days.append(day);
        }
        // Built for today whatever the offset, so a reply for another week still carries today's
        // doses.
        QJsonArray due;
        for (const Med& med : Health::meds())
            if (scheduled(med, today())) {
                QJsonObject entry { { "id", med.id }, { "taken", taken(med, today()) } };
                // The marking route writes the time together with the mark, and a dose of today is
                // taken only by a mark, so there is a time to look up here.
                if (taken(med, today()))
                    entry.insert("at", markedAt.value(todayKey + med.id));
                due.append(entry);
            }
        const QJsonArray questions { "Can I take magnesium together with the antibiotic?",
            "Is the morning ECG still needed?", "Should the omega-3 dose change in winter?",
            "How long after the course can I exercise?", "Do I need a blood test before the visit?" };
        return QJsonObject {
            { "week_offset", offset },
            { "earliest_week", -8 },
            { "has_history", true },
            { "today", todayKey },
            { "meds", meds },
            { "days", days },
            { "today_due", due },
            { "next_visit",
                QJsonObject { { "doctor", "Dr. Ivanova" }, { "specialty", "Cardiologist" },
                    { "when", "early next month" }, { "status", "to_book" },
                    { "purpose", "Check the heart rhythm after the course" }, { "questions", questions } } },
            { "last_visit",
                QJsonObject { { "doctor", "Dr. Petrov" }, { "specialty", "GP" },
                    { "date", today().addDays(-12).toString(Qt::ISODate) }, { "time", "10:30" },
                    { "purpose", "Sore throat" }, { "result", "Tonsillitis: a 12-day course of amoxicillin" } } },
            { "remind", remind },
            { "remind_at", "08:30" },
            { "updated",
                QDateTime::currentDateTime()
                    .addSecs(-3 * 3600)
                    .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                    .toString(Qt::ISODate) },
        };
    }

    bool remind = true;

    QJsonObject kept() const
    {
        QJsonObject days;
        for (auto day = marks.begin(); day != marks.end(); ++day) {
            QJsonObject byMed;
            for (auto it = day->begin(); it != day->end(); ++it)
                byMed.insert(it.key(), it.value());
            days.insert(day.key(), byMed);
        }
        QJsonObject at;
        for (auto it = markedAt.begin(); it != markedAt.end(); ++it)
            at.insert(it.key(), it.value());
        return { { "marks", days }, { "marked_at", at } };
    }

    // Adds to the marks already held instead of replacing them. Entries that are not booleans are
    // skipped, so those doses fall back to the pattern.
    void restore(const QJsonObject& kept)
    {
        const QJsonObject days = kept.value("marks").toObject();
        for (auto day = days.begin(); day != days.end(); ++day) {
            const QJsonObject byMed = day.value().toObject();
            for (auto it = byMed.begin(); it != byMed.end(); ++it)
                if (it.value().isBool())
                    marks[day.key()].insert(it.key(), it.value().toBool());
        }
        const QJsonObject at = kept.value("marked_at").toObject();
        for (auto it = at.begin(); it != at.end(); ++it)
            markedAt.insert(it.key(), it.value().toString());
    }
};

// Keyed by the demo's address, which is why installDemoHealth removes the entry when the demo is
// destroyed: a later demo at the same address must not find old marks.
QHash<const DemoService*, std::shared_ptr<Health>>& registry()
{
    static QHash<const DemoService*, std::shared_ptr<Health>> all;
    return all;
}

} // namespace

QJsonObject demoHealthWeek(const DemoService& demo, int offset)
{
    const auto health = registry().value(&demo);
    return health ? health->week(offset) : QJsonObject {};
}

void installDemoHealth(DemoService& demo)
{
    auto health = std::make_shared<Health>();
    health->restore(demo.kept(QStringLiteral("health")).toObject());
    // The lambda shares ownership of the state and builds the JSON when it is called, so marks
    // made after the install are included.
    demo.keepAlong(QStringLiteral("health"), [health] { return health->kept(); });
    registry().insert(&demo, health);
    QObject::connect(&demo, &QObject::destroyed, [key = &demo] { registry().remove(key); });

    demo.route("GET", QStringLiteral("/api/health"), [health](const Request& request) {
        bool ok = false;
        // A missing or non-numeric "week" means the current one; week() clamps numbers out of
        // range.
        const int offset = request.queryValue("week").toInt(&ok);
        return Reply::json(health->week(ok ? offset : 0));
    });
    demo.route("POST", QStringLiteral("/api/health/taken"), [health](const Request& request) {
        const QJsonObject body = request.json();
        const QDate date = QDate::fromString(body.value("date").toString(), Qt::ISODate);
        // Future days cannot be marked, and "taken" must be a real boolean, so that leaving it out
        // is refused instead of being read as false.
        if (!date.isValid() || date > Health::today() || !body.value("taken").isBool())
            return Reply::json(QJsonObject { { "error", "bad_mark" } }, 400);
        const bool taken = body.value("taken").toBool();
        QStringList ids;
        // An "ids" array marks just those medicines, and an empty one marks nothing. Without the
        // array, the whole schedule of that day is marked.
        if (body.value("ids").isArray()) {
            for (const QJsonValue& id : body.value("ids").toArray())
                ids << id.toString();
        } else {
            for (const Med& med : Health::meds())
                if (Health::scheduled(med, date))
                    ids << med.id;
        }
        const QString key = date.toString(Qt::ISODate);
        // The moment of marking, not of the dose: a mark for last Tuesday gets the current time.
        // Converting to a fixed offset makes the ISO text carry that offset.
        const QString at = QDateTime::currentDateTime()
                               .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                               .toString(Qt::ISODate);
        for (const QString& id : ids) {
            health->marks[key].insert(id, taken);
            health->markedAt.insert(key + id, at);
        }
        // Answers with the week the client names, or the current one if it names none, with the
        // new marks already in it.
        return Reply::json(health->week(body.value("week").toInt()));
    });
}

} // namespace testsupport
