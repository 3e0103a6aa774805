/*
 * Answers the demo's journal and balance requests, computing the journal from the current time on
 * each call. journalReply() puts today first, made of finished facts, a plan that runs now and
 * other plans, then walks back day by day through pastDay(), thinning or replacing some of those
 * days. User edits live in the shared DemoPlan under the key a plan first had, and each reply lays
 * them over freshly built plans. Building a reply also sets gymBase in that state, so even a GET
 * writes to it. The balance reply is fixed text.
 */
#include "support/demo_journal.h"

#include "support/demo_plan.h"
#include "support/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QTimeZone>

namespace testsupport {

namespace {

constexpr int kDays = 56;

// Turns minutes of the day into zero-padded "HH:MM"; the padding is what lets the code below
// compare times as plain text.
QString clock(int minutes)
{
    // Values outside one day wrap around: -30 gives 1410, so 23:30, and 1470 gives 30, so 00:30.
    // The addition is needed because % keeps the sign of a negative left side.
    minutes = ((minutes % 1440) + 1440) % 1440;
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QJsonObject block(const QString& title, const QString& category, int start, int end, bool fact)
{
    return QJsonObject { { "title", title }, { "category", category }, { "kind", fact ? "fact" : "plan" },
        { "start", clock(start) }, { "end", clock(end) } };
}

// The key a plan of the journal first has.
QString firstKey(const QJsonObject& plan, const QString& day, int index)
{
    // The ISO date holds two dashes itself, so the index is the fourth dash-separated part, where
    // the loop for moved plans looks for it. The title must be the one the plan was built with: a
    // renamed plan hashes to another key.
    return QStringLiteral("%1-%2-%3").arg(day).arg(index).arg(qHash(plan.value("title").toString()), 0, 16);
}

// Plans carry what the server needs to edit them; a plan's key changes with every move of it.
QJsonObject editable(QJsonObject plan, const QString& day, int index, int revision = 0, QString key = {})
{
    // A caller that may have renamed the plan has to pass its first key, as addPlan() does, or the
    // key would be made from the new title.
    if (key.isEmpty())
        key = firstKey(plan, day, index);
    // Revision 2 adds "-r2" to the first key; revision 0 leaves it bare.
    if (revision > 0)
        key += QStringLiteral("-r%1").arg(revision);
    QJsonObject edit { { "day", day }, { "index", index }, { "item_key", key } };
    for (const char* field : { "start", "end" })
        if (plan.contains(field))
            edit[field] = plan.value(field);
    plan["plan_edit"] = edit;
    return plan;
}

// One ordinary past day: the night's sleep that ends on it, then work or a weekend.
QJsonArray pastDay(const QDate& date, int back)
{
    // All variation comes from `back` and the weekday, so a past day looks the same in every reply
    // until midnight moves it one further back.
    QJsonArray blocks;
    const bool weekend = date.dayOfWeek() >= 6;
    const int wake = 7 * 60 + (back * 17) % 50; // 07:00 to 07:49
    // True for 4, 13, 22 and so on. Every block of such a day is then a plan, meals and sleep
    // included.
    const bool plansOnly = back % 9 == 4; // days the journal kept only what was planned
    const bool fact = !plansOnly;
    blocks.append(block("Breakfast", "food", wake + 10, wake + 35, fact));
    if (!weekend) {
        blocks.append(block("Commute", "commute", 8 * 60 + 40, 9 * 60 + 20, fact));
        blocks.append(block("Deep work: quarterly report", "work", 9 * 60 + 30, 13 * 60, fact));
        blocks.append(block("Lunch", "food", 13 * 60, 13 * 60 + 45, fact));
        blocks.append(block("Meetings and mail", "work", 13 * 60 + 45, 17 * 60 + 30 + (back % 3) * 20, fact));
        blocks.append(block("Commute", "commute", 18 * 60, 18 * 60 + 40, fact));
        if (back % 2 == 0)
            blocks.append(block("Gym", "sport", 19 * 60, 20 * 60, fact));
        else
            blocks.append(block("Spanish course", "study", 19 * 60, 20 * 60 + 15, fact));
    } else {
        if (date.dayOfWeek() == 7)
            blocks.append(block("Service", "church", 10 * 60, 11 * 60 + 30, fact));
        else
            blocks.append(block("Long run in the park", "sport", 9 * 60 + 30, 11 * 60, fact));
        blocks.append(block("Groceries and cleaning", "chores", 12 * 60, 13 * 60 + 30, fact));
        blocks.append(block("Lunch with Anna's family", "social", 14 * 60, 16 * 60 + 30, fact));
        blocks.append(block("Side project: the garden app", "projects", 17 * 60, 18 * 60 + 30, fact));
    }
    blocks.append(block("Dinner", "food", 20 * 60 + 20, 21 * 60, fact));
    blocks.append(block("Reading and a series", "rest", 21 * 60, 22 * 60 + 45, fact));
    // The night runs past midnight into the next day.
    const int bed = 23 * 60 + (back * 23) % 75 - 30; // 22:30 to 23:44
    // The night begins on this date and ends the next morning, so its end text is smaller than its
    // start. For back = 1 it runs from 22:53 to 07:13.
    blocks.append(block("Sleep", "sleep", bed, 7 * 60 + (back * 13) % 45, fact));
    return blocks;
}

QJsonObject journalReply(DemoPlan& plan, int dayCount)
{
    // The clock is read once, so the date, the minute and all that follows from them agree even if
    // midnight passes during the call.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    const QString todayText = today.toString(Qt::ISODate);
    const int minute = now.time().hour() * 60 + now.time().minute();
    // Rounds down to the quarter hour: 14:37 is minute 877 and gives 870, which is 14:30. The
    // running plan then spans 14:00 to 15:30.
    const int quarter = minute / 15 * 15;

    // Today: what is done so far, a plan running now and what is still ahead.
    QJsonArray todayBlocks;
    int index = 0;
    // A plan the user edited shows as edited, and not at all once it moved to another day.
    auto addPlan = [&](QJsonObject block, int revision = 0) {
        // The number is used up even when the plan turns out to have moved away. That keeps the
        // keys of the plans after it unchanged, so their edits still match.
        const int at = index++;
        const QString origin = firstKey(block, todayText, at);
        const QJsonObject edit = plan.edits.value(origin).toObject();
        if (!edit.isEmpty()) {
            if (edit.value("day").toString() != todayText)
                return;
            if (edit.value("title").isString())
                block["title"] = edit.value("title");
            // Both times are dropped first, so an edit that holds no text for one of them leaves
            // the plan without that time.
            for (const char* field : { "start", "end" }) {
                block.remove(field);
                if (edit.value(field).isString())
                    block[field] = edit.value(field);
            }
            revision += edit.value("revision").toInt();
        }
        todayBlocks.append(editable(std::move(block), todayText, at, revision, origin));
    };
    const QList<QJsonObject> morning = {
        block("Sleep", "sleep", 2 * 60 + 15, 8 * 60 + 30, true),
        block("Breakfast and news", "food", 8 * 60 + 30, 9 * 60, true),
        block("Commute", "commute", 9 * 60, 9 * 60 + 30, true),
    };
    for (const QJsonObject& fact : morning) {
        // At 08:45 the sleep that ended at 08:30 is shown, while the breakfast that ends at 09:00
        // is not there yet.
        if (fact.value("end").toString() <= clock(minute))
            todayBlocks.append(fact);
    }
    // The end is held at 23:59 so that it does not wrap: at 23:20 the quarter is 23:15, and an
    // hour more would read 00:15. Just after midnight the start does wrap, to 23:30.
    addPlan(block("Write the project proposal", "work", quarter - 30, std::min(quarter + 60, 1439), false));
    // One plan runs now, whatever the hour: the others stay out of its way.
    const auto clear = [&](int start, int end) { return end <= quarter - 30 || start >= std::min(quarter + 60, 1439); };
    if (quarter + 120 < 22 * 60)
        addPlan(block("Lunch with Anna", "social", quarter + 120, quarter + 180, false));
    // Entered while travelling: the server knows the zone it was typed in.
    const int callStart = std::min(quarter + 240, 22 * 60);
    const QDateTime localStart = QDateTime(today, QTime(0, 0)).addSecs(qint64(callStart) * 60);
    const QDateTime samaraStart = localStart.toTimeZone(QTimeZone("Europe/Samara"));
    // From 18:00 on the call stays at 22:00. The running plan then pushes it out for the quarters
    // 21:15 to 23:00; at 21:00 that plan ends exactly at 22:00, which still counts as clear.
    if (localStart.date() == today && clear(callStart, callStart + 45)) {
        QJsonObject call = block("Call with the Samara office", "work", 0, 0, false);
        const QDateTime samaraEnd = samaraStart.addSecs(45 * 60);
        // The plain times are Samara's clock and replace the zeros given to block(). The start_at
        // and end_at texts carry the UTC offset too, which ties them to one moment.
        call["start"] = samaraStart.toString("HH:mm");
        call["end"] = samaraEnd.toString("HH:mm");
        call["start_at"] = samaraStart.toString(Qt::ISODate);
        call["end_at"] = samaraEnd.toString(Qt::ISODate);
        call["source_zone"] = "Europe/Samara";
        call["source_end_zone"] = "Europe/Samara";
        addPlan(call);
    }
    // The gym keeps its evening hour unless the running plan holds it; then it is an early one.
    plan.gymBase
        = clear(DemoPlan::kGymStart, DemoPlan::kGymStart + DemoPlan::kGymLength) ? DemoPlan::kGymStart : 6 * 60;
    // gymBase has to be settled before this line. The gym brings a revision of its own, and
    // addPlan() adds that of an edit to it.
    addPlan(block("Gym", "sport", plan.gymStart(), plan.gymStart() + DemoPlan::kGymLength, false), plan.gymRevision);
    // The end counts as 24:30 here so that it lies after the start; the block gets minute 30,
    // which prints as 00:30. From the quarter 22:15 on the running plan reaches past 23:00 and the
    // call is left out.
    if (clear(23 * 60, 24 * 60 + 30))
        addPlan(block("Late call with the Tokyo team", "work", 23 * 60, 30, false));
    // Without times, so its plan_edit holds only the day, the index and the key.
    QJsonObject gift { { "title", "Buy a birthday gift for Anna" }, { "category", "chores" }, { "kind", "plan" } };
    addPlan(gift);

    // Plans moved here from another day.
    for (auto it = plan.edits.begin(); it != plan.edits.end(); ++it) {
        const QJsonObject edit = it.value().toObject();
        // Edits of plans first made today were already applied by addPlan(); taking them here too
        // would show those plans twice.
        if (edit.value("day").toString() != todayText || it.key().startsWith(todayText))
            continue;
        QJsonObject moved { { "title", edit.value("title") }, { "category", "other" }, { "kind", "plan" } };
        QJsonObject planEdit { { "day", todayText }, { "index", it.key().section(QLatin1Char('-'), 3, 3).toInt() },
            { "item_key", demoPlanKey(it.key(), edit) } };
        for (const char* field : { "start", "end" })
            if (edit.value(field).isString()) {
                moved[field] = edit.value(field);
                planEdit[field] = edit.value(field);
            }
        moved["plan_edit"] = planEdit;
        todayBlocks.append(moved);
    }

    QJsonArray days;
    days.append(QJsonObject { { "date", todayText }, { "blocks", todayBlocks } });
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    // The limit counts days in the reply, not days gone back, so the gap costs none: 56 days reach
    // back to day 58.
    for (int back = 1; days.size() < dayCount; ++back) {
        // Three days the journal never got: the month view has a gap.
        if (back >= 17 && back <= 19)
            continue;
        const QDate date = today.addDays(-back);
        QJsonArray blocks = pastDay(date, back);
        // Counts calendar weeks that start on Monday. Last Sunday is 1 day before this Monday, (1
        // + 6) / 7 = 1, and the Monday before is 7 days, (7 + 6) / 7 = 1. Days of the current week
        // give 0.
        const qint64 weeksAgo = (monday.toJulianDay() - date.toJulianDay() + 6) / 7;
        if (weeksAgo == 4 || weeksAgo == 6) {
            // A week kept only its nights, and one only its meals and chores.
            const QStringList keep = weeksAgo == 4 ? QStringList { "sleep" } : QStringList { "food", "chores" };
            QJsonArray kept;
            for (const QJsonValue& b : blocks)
                if (keep.contains(b.toObject().value("category").toString()))
                    kept.append(b);
            blocks = kept;
        }
        if (back == 1) {
            // Last night ran late: a party from 22:00 to 02:00 instead of the usual evening.
            QJsonArray evening;
            for (const QJsonValue& b : blocks) {
                const QString start = b.toObject().value("start").toString();
                // Drops the reading and the sleep: the party takes the evening, and today's own
                // sleep block covers the rest of the night.
                if (start < QStringLiteral("21:00") && start >= QStringLiteral("05:00"))
                    evening.append(b);
            }
            // In the small hours the party ends before the plan that runs now, so one thing runs at a time.
            const int partyEnd = quarter - 30 >= 2 * 60 ? 2 * 60 : std::max(0, quarter - 30);
            // At 01:10 the quarter is minute 60, so the party ends at minute 30, 00:30. From 02:30
            // on it gets its full length.
            evening.append(block("Marco's birthday party", "social", 22 * 60, partyEnd, true));
            blocks = evening;
        }
        days.append(QJsonObject { { "date", date.toString(Qt::ISODate) }, { "blocks", blocks } });
    }
    return QJsonObject { { "days", days }, { "adjacent", QJsonArray {} } };
}

QJsonObject sphere(const char* id, const char* verdict, const char* note = nullptr)
{
    QJsonObject s { { "id", id }, { "verdict", verdict } };
    if (note)
        s["note"] = note;
    return s;
}

QJsonObject balanceReply()
{
    QJsonObject threeDays {
        { "summary", "A work-heavy stretch: sleep slipped after the party, people got a good evening." },
        { "spheres",
            QJsonArray { sphere("work", "plenty", "Over nine hours on Tuesday."), sphere("sleep", "low"),
                sphere("social", "ok"), sphere("health", "maybe"), sphere("hobbies", "ok") } },
    };
    QJsonObject week {
        { "summary", "A steady week with a full work rhythm; rest and faith kept their place." },
        { "spheres",
            QJsonArray { sphere("work", "plenty"), sphere("study", "ok", "Two Spanish evenings, as planned."),
                sphere("faith", "ok"), sphere("health", "ok"), sphere("social", "ok"),
                sphere("rest", "low", "Evenings went to screens; one walk would help."), sphere("sleep", "ok"),
                sphere("commute", "whatever"), sphere("hobbies", "plenty") } },
    };
    threeDays["phone"] = QJsonObject { { "topics", "Python packaging, the Tour de France, cycling routes" },
        { "note", "Evenings went to Reels after 23:00; mornings were clean." } };
    week["phone"] = QJsonObject { { "topics", "Rust async, physics explainers, bike repair" },
        { "note", "Less scrolling than last week; YouTube took the weekend." } };
    return QJsonObject { { "periods", QJsonObject { { "3d", threeDays }, { "week", week } } } };
}

} // namespace

void installDemoJournal(DemoService& demo)
{
    demo.route("GET", QStringLiteral("/api/journal"), [&demo](const Request& request) {
        // A missing or non-numeric count reads as 0 and, like a negative one, gives all 56 days. 7
        // gives today and six past days, and 100 is cut to 56.
        const int asked = request.queryValue("days").toInt();
        return Reply::json(journalReply(demoPlan(demo), asked > 0 ? std::min(asked, kDays) : kDays));
    });
    demo.route("GET", QStringLiteral("/api/balance"), [](const Request&) { return Reply::json(balanceReply()); });
}

} // namespace testsupport
