// What the study page costs to build for a large payload after a change of zone: the open deadlines,
// the classes still to come, and every section's rows.
#include "features/study/study.h"
#include "platform/host_channel.h"

#include "base/app_paths.h"
#include "calendar.h"
#include "l10n/l10n.h"

#include "sovel_session.h"

#include "support/await.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"

#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Times two costs on the same 2000 deadlines and 2000 classes: the list functions alone, and a
// whole page that is already loaded. Both loops switch the display zone between Tokyo and Berlin
// on each pass, so the zone change itself is part of the time. The page needs a restored session
// and a local server before it is made, and main sets the platform and the data folder before the
// benchmarks run.
QJsonObject bigPayload()
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    QJsonArray deadlines;
    QJsonArray classes;
    for (int i = 0; i < 2000; ++i) {
        // Steps of 547 minutes spread the deadlines over about 760 days and shift the time of day.
        // The first eight fall before now: 3 days are 4320 minutes, and 8 × 547 is 4376.
        const QDateTime due = start.addSecs(qint64(i) * 547 * 60);
        QJsonObject d { { "id", QStringLiteral("d%1").arg(i) }, { "title", QStringLiteral("Assignment %1").arg(i) },
            { "course", QStringLiteral("Course %1").arg(i % 17) }, { "due", due.date().toString(Qt::ISODate) },
            { "time", due.toString(QStringLiteral("HH:mm")) }, { "status", i % 5 == 0 ? "done" : "open" },
            { "done_at", due.date().toString(Qt::ISODate) } };
        // Half the deadlines have an exact moment that can follow the zone, the others only a
        // written date and time.
        if (i % 2 == 0)
            d["start_at"] = due.toString(Qt::ISODate);
        deadlines.append(d);
        // Classes are 193 minutes apart. The first 22 have ended: number 21 ends at minute 4143,
        // number 22 at 4336.
        const QDateTime at = start.addSecs(qint64(i) * 193 * 60);
        classes.append(QJsonObject { { "event_id", QStringLiteral("c%1").arg(i) },
            { "course", QStringLiteral("Course %1").arg(i % 17) }, { "title", "Lecture" },
            { "date", at.date().toString(Qt::ISODate) }, { "start", at.toString(QStringLiteral("HH:mm")) },
            { "end", at.addSecs(5400).toString(QStringLiteral("HH:mm")) }, { "start_at", at.toString(Qt::ISODate) },
            { "end_at", at.addSecs(5400).toString(Qt::ISODate) }, { "source_zone", "Europe/London" } });
    }
    return { { "deadlines", deadlines }, { "classes", classes }, { "updated", "2024-03-05T10:00:00Z" } };
}

void projections(benchmark::State& state)
{
    const QJsonObject payload = bigPayload();
    bool tokyo = false;
    for (auto _ : state) {
        testsupport::await(CalendarClock::instance().setDisplayZone(
            (tokyo = !tokyo) ? QStringLiteral("Asia/Tokyo") : QStringLiteral("Europe/Berlin")));
        const QDateTime now = CalendarClock::instance().now();
        benchmark::DoNotOptimize(openDeadlines(payload));
        benchmark::DoNotOptimize(upcomingClasses(payload, now));
    }
}
BENCHMARK(projections)->Unit(benchmark::kMillisecond);

void pageAfterZoneChange(benchmark::State& state)
{
    testsupport::FixtureServer server;
    testsupport::trustFixtureCa(testsupport::FixtureServer::caFile());
    qputenv("DORVO_ORIGIN", server.origin().toUtf8());
    server.on("GET", "/api/study").reply(testsupport::Reply::json(bigPayload()));
    QObject owner;
    testsupport::FakeVault vault(&owner);
    vault.record = testsupport::FakeVault::sessionRecord(QStringLiteral("tok"));
    HostChannel::setMessenger(vault.app);
    testsupport::await(SovelSession::instance().restore());
    QWidget window;
    auto* screen = new StudyScreen(&window);
    window.resize(1000, 900);
    window.show();
    // Loading happens before the timed loop, and the return keeps the loop from timing an empty
    // page.
    if (!testsupport::waitUntil([screen] { return screen->data().has_value(); }, 20000)) {
        state.SkipWithError("the page did not load");
        return;
    }
    bool tokyo = false;
    // Each zone change rebuilds every section of the page from the kept payload.
    for (auto _ : state)
        testsupport::await(CalendarClock::instance().setDisplayZone(
            (tokyo = !tokyo) ? QStringLiteral("Asia/Tokyo") : QStringLiteral("Europe/Berlin")));
    // Counts every widget below the screen, not only rows, as a measure of the page's size.
    state.counters["rows"] = double(screen->findChildren<QWidget*>().size());
}
BENCHMARK(pageAfterZoneChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin as it is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setAppSupportDirForTesting(dir.path());
    setTextLanguage(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Reset while the QApplication and the temporary folder still exist; both go when main
    // returns.
    CalendarClock::instance().resetForTesting();
    return 0;
}
