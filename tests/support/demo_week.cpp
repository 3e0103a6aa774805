/*
 * Serves one week's decision and its plan from memory. installDemoWeek seeds a Week, puts a kept
 * one in its place while that has not ended, and shares it by pointer with the keeping callback,
 * three routes and the registry. demoWeek finds the same object by the service's address, so the
 * home reply and the routes agree. Both POST routes first compare the week id, then change
 * `current` and answer with the full overview.
 */
#include "support/demo_week.h"

#include "support/demo_service.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>

#include <memory>

namespace testsupport {

namespace {

// ISO dates have a fixed width, so comparing them as text orders them by date; installDemoWeek
// relies on that. The date is the local one: on 1 March 2026, day(-1) gives "2026-02-28".
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

QJsonObject item(const char* text)
{
    return { { "text", text } };
}

// The routes write to `current` alone; `history` stays as the constructor built it.
struct Week {
    QJsonObject current;
    QJsonArray history;

    // The current week runs from yesterday, so last week's change is still asked about.
    Week()
    {
        // The id carries yesterday's date, so a week seeded on another day has another id and an
        // answer meant for the older one is refused with 409.
        const QString id = QStringLiteral("demo-") + day(-1);
        // The plan's days come unsorted (3, 0, 2, a phrase, 1), one has no items and one has text
        // in place of a date, so a reader of the plan can rely on neither order nor parseable
        // dates.
        current = {
            { "week", id },
            { "from", day(-1) },
            { "to", day(5) },
            { "why", "Evenings ran late three times last week, and lunch often happened at the desk." },
            { "options",
                QJsonArray {
                    QJsonObject { { "id", 1 }, { "title", "Phone out of the bedroom" }, { "sphere", "sleep" },
                        { "how", "Charge it in the hall; an old alarm clock does the waking." } },
                    QJsonObject { { "id", 2 }, { "title", "A walk after lunch" }, { "sphere", "health" },
                        { "how", "Fifteen minutes around the block before the first afternoon call." } },
                    QJsonObject { { "id", 3 }, { "title", "One call to an old friend" }, { "sphere", "social" },
                        { "how", "Pick the name on Monday, call by Thursday." } },
                } },
            { "plan",
                QJsonObject {
                    { "status", "proposed" },
                    { "note", "The errands sit on the lighter days; Thursday stays free after the release." },
                    { "days",
                        QJsonArray {
                            QJsonObject { { "date", day(3) },
                                { "items",
                                    QJsonArray { item("Book the dentist"), item("Send the invoice to Marco") } } },
                            QJsonObject { { "date", day(0) },
                                { "items", QJsonArray { item("Pay the electricity bill"), item("Buy light bulbs") } } },
                            QJsonObject { { "date", day(2) }, { "items", QJsonArray {} } },
                            QJsonObject {
                                { "date", "after the release" }, { "items", QJsonArray { item("Tidy the desk") } } },
                            QJsonObject { { "date", day(1) }, { "items", QJsonArray { item("Water the plants") } } },
                        } },
                } },
        };
        // Newest first, with the three ways a week can end: an option's id, "skip", or "custom"
        // with its own text. The spans meet without a gap: the latest ends at day(-2) and the
        // current week starts at day(-1).
        history = {
            QJsonObject { { "week", "demo-last" }, { "from", day(-8) }, { "to", day(-2) }, { "chosen", "b" },
                { "options",
                    QJsonArray {
                        QJsonObject { { "id", "a" }, { "title", "Lights out by 23:30" }, { "sphere", "sleep" } },
                        QJsonObject {
                            { "id", "b" }, { "title", "Lunch away from the desk" }, { "sphere", "rest" } } } } },
            QJsonObject { { "week", "demo-skipped" }, { "from", day(-15) }, { "to", day(-9) }, { "chosen", "skip" },
                { "options", QJsonArray { QJsonObject { { "id", "a" }, { "title", "Stairs, not the lift" } } } } },
            QJsonObject { { "week", "demo-custom" }, { "from", day(-22) }, { "to", day(-16) }, { "chosen", "custom" },
                { "custom", "A book on the nightstand instead of the phone" },
                { "reflection", "Read two chapters and fell asleep earlier." }, { "options", QJsonArray {} } },
        };
    }

    QJsonObject overview() const { return { { "current", current }, { "history", history } }; }

    // Ids are compared as text, because the current options have numbers and the past ones
    // strings: the number 2 matches "2". Without an `options` array nothing matches.
    bool hasOption(const QString& id) const
    {
        for (const QJsonValue& option : current.value("options").toArray())
            if (option.toObject().value("id").toVariant().toString() == id)
                return true;
        return false;
    }
};

// Built at first use and without a lock, so installing and reading belong on one thread.
QHash<const DemoService*, std::shared_ptr<Week>>& registry()
{
    static QHash<const DemoService*, std::shared_ptr<Week>> all;
    return all;
}

Reply refused(const char* error, int status = 400)
{
    return Reply::json(QJsonObject { { "error", error } }, status);
}

} // namespace

QJsonObject demoWeek(const DemoService& demo)
{
    // value() gives a null pointer for an unknown service and, unlike operator[], adds no entry.
    const auto week = registry().value(&demo);
    return week ? week->overview() : QJsonObject {};
}

void installDemoWeek(DemoService& demo)
{
    auto week = std::make_shared<Week>();
    // The answers stay with their week until it is over.
    const QJsonObject kept = demo.kept(QStringLiteral("week")).toObject();
    // A week that ends today is still taken, one that ended yesterday is not. A missing `to` reads
    // as an empty string, which sorts before every date, so the seeded week stays.
    if (kept.value("to").toString() >= day(0) && kept.value("options").isArray())
        week->current = kept;
    // `current` is read when the callback runs, so it includes the choices made by then.
    demo.keepAlong(QStringLiteral("week"), [week] { return week->current; });
    registry().insert(&demo, week);
    // Removes the entry so that a later service at the same address does not find this week. The
    // captured pointer serves as a key and is not dereferenced.
    QObject::connect(&demo, &QObject::destroyed, [key = &demo] { registry().remove(key); });

    demo.route("GET", QStringLiteral("/api/week"), [week](const Request&) { return Reply::json(week->overview()); });
    demo.route("POST", QStringLiteral("/api/week/choose"), [week](const Request& request) {
        const QJsonObject body = request.json();
        // The values are compared as JSON, so a body without `week`, or one that is not JSON, also
        // ends here with 409.
        if (body.value("week") != week->current.value("week"))
            return refused("week_changed", 409);
        // A choice has to arrive as a string: "2" is accepted, while the number 2 reads as empty
        // and is refused as unknown.
        const QString option = body.value("option").toString();
        const QString text = body.value("text").toString().trimmed();
        if (option == u"custom") {
            // Text of blanks alone is empty after trimming. The check comes before the insert, so
            // a refused request changes nothing.
            if (text.isEmpty())
                return refused("empty_text");
            week->current.insert("custom", text);
        } else if (option != u"skip" && !week->hasOption(option)) {
            return refused("unknown_option");
        }
        week->current.insert("chosen", option);
        return Reply::json(week->overview());
    });
    demo.route("POST", QStringLiteral("/api/week/plan"), [week](const Request& request) {
        const QJsonObject body = request.json();
        if (body.value("week") != week->current.value("week"))
            return refused("week_changed", 409);
        const QString action = body.value("action").toString();
        if (action != u"confirm" && action != u"decline")
            return refused("unknown_action");
        // toObject() returns a copy, so the changed plan has to be put back into `current`.
        QJsonObject plan = week->current.value("plan").toObject();
        plan.insert("status", action == u"confirm" ? "confirmed" : "declined");
        week->current.insert("plan", plan);
        return Reply::json(week->overview());
    });
}

} // namespace testsupport
