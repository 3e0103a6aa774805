// How the screens hold up against huge replies: each is opened against the fixture server with 5,000
// rows, then with one row whose text is 100 KB of unbroken letters. A heartbeat on the interface thread
// measures its longest stall while the screen loads, fills and is scrolled to the end; resident memory is
// sampled meanwhile and again once the screen is gone. Prints one line a case; DORVO_BENCH_ROWS sets the
// row count (the suite runs a small one).
#include "appearance.h"
#include "calendar.h"
#include "features/chat/draft_cards.h"
#include "features/chat/pending_settings.h"
#include "features/growth/growth_screen.h"
#include "features/journal/time.h"
#include "features/life/life_screen.h"
#include "features/tasks/lists.h"
#include "prefs.h"
#include "screens/notes.h"
#include "screens/protocol_card.h"
#include "screens/sections.h"
#include "screens/settings.h"
#include "ui/sliced_column.h"

#include "app/screens/workspace_fixture.h"
#include "support/memory_store.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTimer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace testsupport;

namespace {

// Reads the second field of /proc/self/statm, the resident pages, and turns it into whole
// megabytes: 51,200 pages of 4,096 bytes give 200. If the file cannot be read or split, the result
// is 0, so a 0 in the printed line means "not measured".
qint64 residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) / (1024 * 1024) : 0;
}

// The longest gap between two beats of a 2 ms timer, and the most memory seen.
class Heartbeat {
public:
    // The timer fires from the event loop of the thread that creates this object, so whatever
    // blocks that loop delays the next beat. The clock starts first and m_last is 0, so the first
    // gap runs from construction.
    Heartbeat()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_clock.start();
        m_timer.start();
    }
    // Beats at 10 ms and then at 260 ms make `worst` 250. The normal interval is part of the gap,
    // so even an idle loop reports a few milliseconds. A stall is recorded by the beat that
    // follows it, so the loop must run again before `worst` is read.
    void beat()
    {
        const qint64 now = m_clock.elapsed();
        worst = qMax(worst, now - m_last);
        m_last = now;
        peak = qMax(peak, residentMb());
    }
    qint64 worst = 0;
    qint64 peak = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

// An unset variable and one that is not a number both read as 0. These, and negative counts, fall
// back to 200 rows.
int rowCount()
{
    const int rows = qEnvironmentVariableIntValue("DORVO_BENCH_ROWS");
    return rows > 0 ? rows : 200;
}

// Rows made by `row`, or one row whose text is `huge`.
QJsonArray rows(bool huge, const std::function<QJsonObject(int, const QString&)>& row)
{
    QJsonArray out;
    if (huge) {
        // 102,400 letters without a space: the text offers no word break to wrap at. The single
        // row has index 0.
        out.append(row(0, QString(100 * 1024, QLatin1Char('m'))));
        return out;
    }
    // The index lets `row` give each entry an id of its own.
    for (int i = 0; i < rowCount(); ++i)
        out.append(row(i, QStringLiteral("Row number %1 of a long list").arg(i)));
    return out;
}

class HugeReplies : public WorkspaceTest, public ::testing::WithParamInterface<bool> {
protected:
    // Runs the event loop for `ms`, scrolling every scroll area of the window to its end as it goes.
    void run(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        // Events run in slices of about 5 ms with a scroll after each. The scroll bar's maximum is
        // read again each time, because it grows as more rows are built; one jump would stop at an
        // early end.
        while (clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (window)
                for (QScrollArea* area : window->findChildren<QScrollArea*>())
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
    }

    // Opens `content` in a window, lets it load and fill for a while, closes it and prints the figures.
    void measure(const char* name, const std::function<QWidget*()>& open, const std::function<bool()>& loaded)
    {
        // Hands freed heap memory back to the system, so the starting figure is not raised by what
        // the case before used.
        malloc_trim(0);
        const qint64 before = residentMb();
        // Started before open(), so building the widget on this thread counts as a stall too.
        Heartbeat heart;
        QElapsedTimer clock;
        clock.start();
        QWidget* content = open();
        // Content that open() has already put into a visible window is left there; anything else
        // is mounted here.
        if (!content->window()->isVisible())
            mount(content);
        // A failed wait is reported but does not end the case, so the figures are still printed.
        EXPECT_TRUE(waitUntil(loaded, 60000)) << name;
        // Covers construction, the request and the filling up to `loaded`, but not the 1.5 s of
        // scrolling that follow.
        const qint64 loadMs = clock.elapsed();
        run(1500);
        // What the screen built, and that it said how many there are.
        qsizetype built = 0;
        for (const SlicedColumn* column : content->findChildren<SlicedColumn*>())
            built += column->built();
        // `content` is destroyed here, which is why the built rows are counted above. The
        // heartbeat goes on until the end of the function, so a stall it catches while the window
        // closes is part of the printed figure.
        window.reset();
        settle();
        // Trimmed again so that the "after" figure shows what is still held, not memory that was
        // freed but kept by the allocator.
        malloc_trim(0);
        std::printf("%-22s %-10s load %6lld ms  longest stall %6lld ms  peak %5lld MB (start %lld)  after %5lld MB"
                    "  sliced rows built %lld\n",
            name, GetParam() ? "100 KB" : "rows", loadMs, heart.worst, heart.peak, before, residentMb(), qint64(built));
        // Pushes the line out at once, so it is not lost if a later case crashes.
        std::fflush(stdout);
    }
};

TEST_P(HugeReplies, Notes)
{
    const bool huge = GetParam();
    // The other lists of this screen are empty, so the figures come from the notes alone.
    server.on("GET", "/api/reviews").reply(Reply::json(QJsonObject { { "reviews", QJsonArray {} } }));
    server.on("GET", "/api/sections").reply(Reply::json(QJsonObject { { "sections", QJsonArray {} } }));
    server.on("GET", "/api/notes")
        .reply(Reply::json(
            QJsonObject { { "notes", rows(huge, [](int i, const QString& title) {
                               return QJsonObject { { "id", QStringLiteral("n%1").arg(i) }, { "title", title } };
                           }) } }));
    // Assigned by the first lambda, which measure() calls before it polls the second. Both capture
    // the variable by reference; the other cases work the same way.
    NotesScreen* screen = nullptr;
    measure(
        "notes", [&] { return screen = new NotesScreen; }, [&] { return screen->reviews().has_value(); });
}

TEST_P(HugeReplies, Sections)
{
    server.on("GET", "/api/sections")
        .reply(Reply::json(QJsonObject {
            { "sections", rows(GetParam(), [](int i, const QString& title) {
                 return QJsonObject { { "id", QStringLiteral("s%1").arg(i) }, { "title", title }, { "hidden", false } };
             }) } }));
    SectionsScreen* screen = nullptr;
    measure(
        "sections", [&] { return screen = new SectionsScreen([](int) {}); },
        [&] { return screen->reply().has_value(); });
}

TEST_P(HugeReplies, GoalsAndAchievements)
{
    // Both lists are filled, so this case carries twice the load: 400 rows by default, or two huge
    // texts.
    const bool huge = GetParam();
    server.on("GET", "/api/growth")
        .reply(Reply::json(QJsonObject { { "goals",
                                             rows(huge,
                                                 [](int i, const QString& title) {
                                                     return QJsonObject { { "id", QStringLiteral("g%1").arg(i) },
                                                         { "title", title }, { "status", "active" },
                                                         { "steps", QJsonArray {} } };
                                                 }) },
            { "achievements", rows(huge, [](int i, const QString& title) {
                 return QJsonObject { { "id", QStringLiteral("a%1").arg(i) }, { "title", title },
                     { "unlocked", "2026-01-01" } };
             }) } }));
    GrowthScreen* screen = nullptr;
    measure(
        "goals, achievements", [&] { return screen = new GrowthScreen; },
        [&] { return screen->document().has_value(); });
}

TEST_P(HugeReplies, LifeSuggestions)
{
    server.on("GET", "/api/insights").reply(Reply::json(QJsonObject { { "insights", QJsonArray {} } }));
    server.on("GET", "/api/life")
        .reply(Reply::json(QJsonObject { { "busy", false }, { "week_open", true },
            { "suggestions", rows(GetParam(), [](int i, const QString& title) {
                 // The title alone comes from `rows`. In the huge case the two other texts stay
                 // short.
                 return QJsonObject { { "id", QStringLiteral("s%1").arg(i) }, { "sphere", "health" },
                     { "title", title }, { "noticed", "You sit a lot." }, { "idea", "Walk after lunch." } };
             }) } }));
    LifeScreen* screen = nullptr;
    measure(
        "life suggestions", [&] { return screen = new LifeScreen; }, [&] { return screen->document().has_value(); });
}

TEST_P(HugeReplies, JournalDay)
{
    // The day is dated by CalendarClock, so the blocks belong to what that clock calls today.
    const QString today = CalendarClock::instance().now().date().toString(Qt::ISODate);
    // Row 0 starts at 00:01 and row 1,379 at 23:00, ending at 23:01. Row 1,380 begins again at
    // 00:01, so longer lists hold blocks that share a minute.
    const QJsonArray blocks = rows(GetParam(), [](int i, const QString& title) {
        // A minute each from 00:01 on: a block that ends at midnight is not one of the day's.
        const QTime from = QTime(0, 1).addSecs(i % 1380 * 60);
        return QJsonObject { { "title", title }, { "category", "work" }, { "kind", "plan" },
            { "start", from.toString(QStringLiteral("HH:mm")) },
            { "end", from.addSecs(60).toString(QStringLiteral("HH:mm")) } };
    });
    server.on("GET", "/api/journal")
        .reply(Reply::json(
            QJsonObject { { "days", QJsonArray { QJsonObject { { "date", today }, { "blocks", blocks } } } } }));
    TimeScreen* screen = nullptr;
    measure(
        "journal day", [&] { return screen = new TimeScreen({}); }, [&] { return screen->days().has_value(); });
}

TEST_P(HugeReplies, TasksByDay)
{
    // Spread over the seven days ahead.
    const QJsonArray items = rows(GetParam(), [](int i, const QString& text) {
        // Rows 0 and 7 are due today and row 6 in six days, so 200 rows put 28 or 29 tasks on each
        // day.
        return QJsonObject { { "text", text }, { "done", false }, { "item_key", QStringLiteral("k%1").arg(i) },
            { "due", QDate::currentDate().addDays(i % 7).toString(Qt::ISODate) } };
    });
    server.on("GET", "/api/lists")
        .reply(Reply::json(QJsonObject {
            { "lists", QJsonArray { QJsonObject { { "id", "work" }, { "title", "Work" }, { "items", items } } } } }));
    ListsScreen* screen = nullptr;
    measure(
        "tasks by day", [&] { return screen = new ListsScreen({}); }, [&] { return screen->lists().has_value(); });
}

TEST_P(HugeReplies, Drafts)
{
    QList<QJsonObject> drafts;
    // The stack takes a list of objects, so the generated array is unpacked first. No server reply
    // is involved: the case counts as loaded once there is a page for each draft.
    for (const QJsonValue& v : rows(GetParam(), [](int i, const QString&text) {
             return QJsonObject { { "id", QStringLiteral("d%1").arg(i) }, { "label", "Telegram · Liam" },
                 { "text", text } };
         }))
        drafts.append(v.toObject());
    DraftStack* stack = nullptr;
    measure(
        "drafts",
        [&] {
            stack = new DraftStack({ .drafts = drafts });
            return stack;
        },
        [&] { return stack->pageCount() == drafts.size(); });
}

TEST_P(HugeReplies, PendingSettings)
{
    QJsonArray pending = rows(GetParam(), [](int i, const QString& text) {
        return QJsonObject { { "id", QStringLiteral("p%1").arg(i) }, { "text", text } };
    });
    // The proposals are put straight into the preferences, which the view reads, instead of coming
    // from the server.
    AppPrefs::instance().setState(QJsonObject { { "pending", pending }, { "current", QJsonObject {} } });
    PendingSettings* view = nullptr;
    measure(
        "pending settings", [&] { return view = new PendingSettings; },
        [&] { return view->isVisibleTo(window.get()); });
    // A settings change that leaves the proposals as they were.
    AppPrefs::instance().setState(QJsonObject { { "pending", pending }, { "current", QJsonObject {} } });
}

TEST_P(HugeReplies, Protocols)
{
    server.on("GET", "/api/protocol")
        .reply(Reply::json(
            QJsonObject { { "active", rows(GetParam(), [](int i, const QString& text) {
                               return QJsonObject { { "name", QStringLiteral("p%1").arg(i) }, { "text", text } };
                           }) } }));
    ProtocolCard* card = nullptr;
    // An empty list is the state before the reply, so the first protocol in it marks the card as
    // loaded.
    measure(
        "protocols", [&] { return card = new ProtocolCard; }, [&] { return !card->active().isEmpty(); });
}

TEST_P(HugeReplies, SettingsRegistry)
{
    // The preferences are shared by the whole process. The reset drops what an earlier case put
    // there, such as its pending proposals, and comes before the new store is set.
    AppPrefs::instance().resetForTesting();
    // The device-side settings stay in memory.
    const auto store = std::make_shared<MemoryStore>();
    AppPrefs::instance().setStore(store);
    AppAppearance::instance().setStore(store);
    // One setting in seven is a text and the others are switches: rows 3, 10, 17 and so on, 29 of
    // 200. The huge case has row 0 alone, which is a switch.
    const QJsonArray registry = rows(GetParam(), [](int i, const QString& title) {
        return QJsonObject { { "key", QStringLiteral("key_%1").arg(i) }, { "section", "basic" },
            { "type", i % 7 == 3 ? "text" : "bool" }, { "title", title } };
    });
    server.on("GET", "/api/settings")
        .reply(Reply::json(QJsonObject { { "sections", QJsonArray { QJsonObject { { "id", "basic" } } } },
            { "registry", registry }, { "current", QJsonObject {} } }));
    SettingsScreen* screen = nullptr;
    // The page has no content until its settings arrive, hence the null check. The named section
    // then shows that the registry has been laid out.
    measure(
        "settings registry", [&] { return screen = new SettingsScreen; },
        [&] { return screen->content() && screen->content()->findChild<QWidget*>("section-basic"); });
    // Both singletons outlive the test, so the large registry and the memory store are taken out
    // again for the cases that follow.
    AppPrefs::instance().resetForTesting();
    AppAppearance::instance().setStore(nullptr);
    AppAppearance::instance().reset();
}

// Each test runs twice, first with many rows and then with one huge text. The suffix keeps the two
// apart in the test names, as in Notes/ManyRows.
INSTANTIATE_TEST_SUITE_P(Replies, HugeReplies, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneHugeText" : "ManyRows"; });

} // namespace
