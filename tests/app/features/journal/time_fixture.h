/*
 * Puts a time screen in front of scripted server replies and gives tests the helpers to build a
 * journal, open the screen and find its rows. A test first composes days from blocks with day(),
 * plan() and journal(), then scripts them with serveJournal(), and only after that calls screen()
 * and loaded(), since the screen reads what is scripted by then. Dates are counted from the
 * calendar clock, so they follow the time a test holds. Clock, motion, text scale, plan focus and
 * screen hooks are shared by the whole process, which is why setup and teardown put them back.
 */
#pragma once
// The time screen against the fixture server: a signed-in client in English, the five reads scripted,
// the calendar clock held at a chosen time.
#include "features/journal/time.h"
#include "features/journal/time_rows.h"

#include "calendar.h"
#include "nav.h"
#include "ui/tokens.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>

namespace testsupport {

class TimeTestBase : public HomeTestBase {
protected:
    static constexpr const char* kReads[]
        = { "/api/journal", "/api/reviews", "/api/balance", "/api/screentime", "/api/week" };

    void SetUp() override
    {
        HomeTestBase::SetUp();
        CalendarClock::instance().resetForTesting();
        // Without motion a test reads final states instead of a moment within an animation.
        AppMotion::setReducedOverride(true);
        planFocusRequest().setValue(std::nullopt);
        // An empty object for each read lets a test script only the paths it cares about.
        for (const char* path : kReads)
            server.on("GET", path).reply(Reply::json(QJsonObject {}));
    }
    void TearDown() override
    {
        HomeTestBase::TearDown();
        CalendarClock::instance().resetForTesting();
        // Removes the override altogether; false would instead force motion on for whatever runs
        // next.
        AppMotion::setReducedOverride(std::nullopt);
        BlockRow::setTextScaleForTesting(std::nullopt);
        planFocusRequest().setValue(std::nullopt);
        TimeScreen::setHooks({});
        TimeScreen::setMinuteCountForTesting({});
    }

    static QString dateOf(int daysFromToday)
    {
        // Asks the calendar clock and not the system, so "today" agrees with the held time.
        // Negative numbers are past days.
        return CalendarClock::instance().now().date().addDays(daysFromToday).toString(Qt::ISODate);
    }

    static QJsonObject day(int daysFromToday, const QList<QJsonObject>& blocks)
    {
        QJsonArray list;
        for (const QJsonObject& b : blocks)
            list.append(b);
        return QJsonObject { { "date", dateOf(daysFromToday) }, { "blocks", list } };
    }

    static QJsonObject journal(const QList<QJsonObject>& days, const QList<QJsonObject>& adjacent = {})
    {
        QJsonArray list;
        for (const QJsonObject& d : days)
            list.append(d);
        QJsonArray extra;
        for (const QJsonObject& d : adjacent)
            extra.append(d);
        return QJsonObject { { "days", list }, { "adjacent", extra } };
    }

    static QJsonObject plan(const QString& title, const QString& start, const QString& end,
        const QString& category = QStringLiteral("work"), const QString& itemKey = {})
    {
        // Empty arguments leave their key out instead of sending an empty string, so a block
        // without a start, an end or a plan reference can be built.
        QJsonObject b { { "title", title }, { "category", category }, { "kind", "plan" } };
        if (!start.isEmpty())
            b.insert("start", start);
        if (!end.isEmpty())
            b.insert("end", end);
        if (!itemKey.isEmpty())
            b.insert("plan_edit", QJsonObject { { "item_key", itemKey }, { "day", "x" }, { "index", 0 } });
        return b;
    }

    void serveJournal(const QJsonObject& reply) { server.on("GET", "/api/journal").reply(Reply::json(reply)); }

    TimeScreen* screen(bool weekMode = false) { return mount(new TimeScreen({ .weekMode = weekMode }), 900); }

    // Waits for the first load to land, and for its rows to show.
    bool loaded(TimeScreen* time)
    {
        // An error ends the wait as well, so true means only that the load has finished; a test
        // that cares must look at error() itself.
        const bool landed = waitUntil([time] { return time->days().has_value() || time->error(); });
        settle();
        return landed;
    }

    static QList<BlockRow*> rows(const TimeScreen* time)
    {
        QList<BlockRow*> shown;
        // Visibility is judged relative to the screen, so rows that exist but are hidden inside it
        // are left out, whether or not the window itself is shown.
        for (BlockRow* row : time->findChildren<BlockRow*>())
            if (row->isVisibleTo(time))
                shown << row;
        return shown;
    }

    static BlockRow* rowTitled(const TimeScreen* time, const QString& title)
    {
        for (BlockRow* row : rows(time))
            if (row->titleText() == title)
                return row;
        // No visible row has this title, so callers assert on the result before using it.
        return nullptr;
    }
};

} // namespace testsupport
