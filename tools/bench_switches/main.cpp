// The switch benchmark: a real shell, started through the application's entry point in a window of
// its own, signed in to the demo service the way a person signs in, then clicked through every
// sidebar destination and both themes, round after round. For each tab it prints the median ms from
// the click to the page area's first frame and to its last frame before it settles (its data
// painted); for each theme the first frame and the end of the fade; and the resident memory after
// each round, which also opens and closes the app's main overlays once (kOverlays). The first
// round only reads the demo's data once and is not counted.
// Usage: bench-switches WIDTHxHEIGHT ROUNDS, with DORVO_ORIGIN, DORVO_CA_FILE, DORVO_BENCH_EMAIL and
// DORVO_BENCH_PASSWORD set (scripts/bench-switches does all of it).
#include "main.h"
#include "appearance.h"
#include "nav.h"
#include "sovel_password_auth.h"
#include "sovel_session.h"

#include "bench_host.h"

#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace benchhost;

namespace {

// The sidebar's destinations, top to bottom.
constexpr int kOrder[] = { Tabs::today, Tabs::lists, Tabs::chat, Tabs::notes, Tabs::sections, Tabs::time, Tabs::growth,
    Tabs::health, Tabs::study, Tabs::money, Tabs::settings };

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double maxOf(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

struct Times {
    std::vector<double> first;
    std::vector<double> data;
};

struct Rounds {
    std::map<int, Times> tabs;
    std::map<ThemeMode, Times> themes;
    std::vector<qint64> resident;
};

void clickTab(QWidget* window, int tab, FrameWatch& watch, Times* into)
{
    QWidget* row = findNamed(window, QStringLiteral("sidebarRow_") + QLatin1String(tabTable()[tab].name));
    QWidget* area = findNamed(window, QStringLiteral("pageArea"));
    if (!row || !area) {
        std::fprintf(stderr, "bench-switches: no sidebar row or page area for tab %d\n", tab);
        std::exit(1);
    }
    const double at = nowMs();
    watch.start(area, at);
    const bool tracing
        = into && qEnvironmentVariable("DORVO_BENCH_TRACE").split(u',').contains(QLatin1String(tabTable()[tab].name));
    watch.trace(tracing);
    if (tracing)
        std::fprintf(stderr, "%s:\n", tabTable()[tab].name);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settle(watch);
    watch.trace(false);
    if (dismissCelebration(window))
        std::fprintf(stderr, "bench-switches: thanked a celebration away on %s\n", tabTable()[tab].name);
    if (into) {
        into->first.push_back(watch.first());
        into->data.push_back(watch.last());
    }
}

void switchTheme(QWidget* window, ThemeMode mode, FrameWatch& watch, Times* into)
{
    const double at = nowMs();
    watch.start(window, at);
    AppAppearance::instance().select(mode);
    // The fade ends when the picture of the old look has gone.
    double fadeEnd = -1;
    settle(watch, [&] {
        if (findNamed(window, QStringLiteral("themeVeil")))
            return false;
        if (fadeEnd < 0)
            fadeEnd = watch.last();
        return true;
    });
    if (into) {
        into->first.push_back(watch.first());
        into->data.push_back(std::max(fadeEnd, watch.last()));
    }
}

// Each round opens every overlay of kOverlays once; a trigger a run doesn't show (a switched-off
// feature) is skipped and named once.
// Opens an overlay as a person would, waits for it, then closes it with Escape. A trigger a run
// doesn't show is named once.
void openAndClose(QWidget* window, const OverlayTrigger& what)
{
    static QSet<QString> missing;
    const QString name = QString::fromLatin1(what.trigger);
    if (missing.contains(name))
        return;
    if (!openSheet(window, name, what.byKey)) {
        std::fprintf(stderr, "bench-switches: no overlay from %s; left out\n", what.trigger);
        missing << name;
        return;
    }
    spin(300);
    if (!closeSheets(window)) {
        std::fprintf(stderr, "bench-switches: Escape left the overlay of %s open\n", what.trigger);
        std::exit(1);
    }
    spin(300);
}

void round(QWidget* window, FrameWatch& watch, Rounds* into)
{
    for (const int tab : kOrder) {
        clickTab(window, tab, watch, into ? &into->tabs[tab] : nullptr);
        for (const OverlayTrigger& overlay : kOverlays)
            if (overlay.tab == tab)
                openAndClose(window, overlay);
    }
    // Themes are chosen on the settings page, where this round ends.
    for (const ThemeMode mode : { ThemeMode::dark, ThemeMode::light })
        switchTheme(window, mode, watch, into ? &into->themes[mode] : nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The host's own names: the settings file and the support folder are Dorvo's.
    QCoreApplication::setOrganizationName(QStringLiteral("Dorvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvo"));
    startClock();
    const QStringList args = QCoreApplication::arguments();
    const QStringList size = args.value(1, QStringLiteral("1280x820")).split(QLatin1Char('x'));
    const int rounds = args.value(2, QStringLiteral("10")).toInt();
    const QString email = qEnvironmentVariable("DORVO_BENCH_EMAIL");
    const QString password = qEnvironmentVariable("DORVO_BENCH_PASSWORD");
    if (size.size() != 2 || rounds < 1 || email.isEmpty() || password.isEmpty()) {
        std::fprintf(stderr, "usage: bench-switches WIDTHxHEIGHT ROUNDS (DORVO_BENCH_EMAIL, DORVO_BENCH_PASSWORD)\n");
        return 2;
    }

    FakeHost host(QStringLiteral("bench-switches"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Dorvo"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host.engine.viewController());
    window.resize(size[0].toInt(), size[1].toInt());
    window.show();
    host.engine.runFunction(dorvo_entry_main);

    // Signed out at first: sign in as a person does, and the shell takes the sign-in screen's place.
    waitFor(&window, QStringLiteral("briskoApp"));
    SovelPasswordAuth auth;
    try {
        if (QCoro::waitFor(auth.signIn(email, password))) {
            std::fprintf(stderr, "bench-switches: the demo asks for a mailed code\n");
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-switches: sign-in failed: %s\n", error.what());
        return 1;
    }
    waitFor(&window, QStringLiteral("sidebarRow_today"));
    FrameWatch watch;
    // Every page reads the demo's data once; nothing of it is counted.
    round(&window, watch, nullptr);

    Rounds measured;
    for (int i = 0; i < rounds; ++i) {
        round(&window, watch, &measured);
        measured.resident.push_back(residentKiB());
    }

    std::printf("%-10s %8s %8s %8s %8s   (ms from the click, median and worst of %d rounds)\n", "tab", "first", "worst",
        "data", "worst", rounds);
    for (const int tab : kOrder) {
        const Times& t = measured.tabs[tab];
        std::printf("%-10s %8.1f %8.1f %8.1f %8.1f\n", tabTable()[tab].name, median(t.first), maxOf(t.first),
            median(t.data), maxOf(t.data));
    }
    std::printf("%-10s %8s %8s %8s %8s   (ms from the choice: first frame, end of the fade)\n", "theme", "first",
        "worst", "faded", "worst");
    for (const ThemeMode mode : { ThemeMode::dark, ThemeMode::light }) {
        const Times& t = measured.themes[mode];
        std::printf("%-10s %8.1f %8.1f %8.1f %8.1f\n", qPrintable(AppAppearance::modeName(mode)), median(t.first),
            maxOf(t.first), median(t.data), maxOf(t.data));
    }
    std::printf("resident MiB after each round:");
    for (const qint64 kib : measured.resident)
        std::printf(" %.1f", double(kib) / 1024);
    std::printf("\n");
    if (measured.resident.size() > 1)
        std::printf("growth from round 1 to %zu: %.1f MiB\n", measured.resident.size(),
            double(measured.resident.back() - measured.resident.front()) / 1024);
    std::fflush(stdout);
    return 0;
}
