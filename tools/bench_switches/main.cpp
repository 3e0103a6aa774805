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

#include <kit/engine.h>
#include <kit/method_channel.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// The sidebar's destinations, top to bottom.
constexpr int kOrder[] = { Tabs::today, Tabs::lists, Tabs::chat, Tabs::notes, Tabs::sections, Tabs::time, Tabs::growth,
    Tabs::health, Tabs::study, Tabs::money, Tabs::settings };

// No frame for this long: the page has settled.
constexpr qint64 kQuietMs = 400;
constexpr qint64 kGiveUpMs = 10000;

QElapsedTimer g_clock;

double nowMs()
{
    return double(g_clock.nsecsElapsed()) / 1e6;
}

// The moments frames that paint inside a scope have gone to the window: a paint pass flushes the
// frame before the next queued call runs.
class FrameWatch : public QObject {
public:
    FrameWatch() { qApp->installEventFilter(this); }

    void start(QWidget* scope, double at)
    {
        m_scope = scope;
        m_start = at;
        m_first = -1;
        m_last = -1;
        m_lastActivity = at;
    }

    // Prints each frame and what painted in it (DORVO_BENCH_TRACE names the tabs to trace).
    void trace(bool on) { m_trace = on; }

    double first() const { return m_first; }
    double last() const { return m_last; }
    double lastActivity() const { return m_lastActivity; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !m_scope)
            return false;
        auto* painted = qobject_cast<QWidget*>(watched);
        if (!painted || (painted != m_scope && !m_scope->isAncestorOf(painted)))
            return false;
        m_lastActivity = nowMs();
        if (m_trace) {
            // Parents paint before their children: the last few are what changed.
            m_painted << QString::fromLatin1(painted->metaObject()->className()) + QLatin1Char('#')
                    + painted->objectName();
            if (m_painted.size() > 4)
                m_painted.removeFirst();
        }
        if (!m_pending) {
            m_pending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_pending = false;
                    const double at = nowMs() - m_start;
                    if (m_first < 0)
                        m_first = at;
                    m_last = at;
                    m_lastActivity = nowMs();
                    if (m_trace) {
                        std::fprintf(stderr, "  frame %7.1f ms: %s\n", at, qPrintable(m_painted.join(u' ')));
                        m_painted.clear();
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_scope;
    double m_start = 0;
    double m_first = -1;
    double m_last = -1;
    double m_lastActivity = 0;
    bool m_pending = false;
    bool m_trace = false;
    QStringList m_painted;
};

// The event loop for a few ms; a test's wait would sleep between its rounds and delay the frames.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until no frame has painted in the scope for kQuietMs (or `done` says so).
void settle(FrameWatch& watch, const std::function<bool()>& done = {})
{
    const double began = nowMs();
    while (nowMs() - began < kGiveUpMs) {
        spin(5);
        const bool quiet = nowMs() - watch.lastActivity() > kQuietMs;
        if (watch.first() >= 0 && quiet && (!done || done()))
            return;
    }
    std::fprintf(stderr, "bench-switches: gave up waiting after %lld ms\n", kGiveUpMs);
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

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

QWidget* findNamed(const QWidget* root, const QString& name)
{
    return root->findChild<QWidget*>(name);
}

// Waits until a widget of that name is shown in the window.
QWidget* waitFor(const QWidget* root, const QString& name)
{
    const double began = nowMs();
    while (nowMs() - began < 30000) {
        if (QWidget* w = findNamed(root, name); w && w->isVisible())
            return w;
        spin(10);
    }
    std::fprintf(stderr, "bench-switches: no %s appeared\n", qPrintable(name));
    std::exit(1);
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
    // A celebration the page played is thanked away, as a person would, before anything is timed:
    // left open it would stand over every later frame.
    if (QWidget* thanks = findNamed(window, QStringLiteral("celebrateThanks")); thanks && thanks->isVisible()) {
        std::fprintf(stderr, "bench-switches: thanked a celebration away on %s\n", tabTable()[tab].name);
        QTest::mouseClick(thanks, Qt::LeftButton, {}, thanks->rect().center());
        for (const double began = nowMs(); findNamed(window, QStringLiteral("celebration")) && nowMs() - began < 2000;)
            spin(10);
        spin(300);
    }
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

// The overlays each round opens once, on the tab that shows their trigger: the destination search,
// the task editor, the model sheet, the focus start sheet, a medicine day, and the settings page's
// appearance, time and time-zone sheets. A trigger a run doesn't show (a switched-off feature) is
// skipped and named once.
struct OverlayTrigger {
    int tab;
    const char* trigger;
    bool byKey; // taken from the keyboard: a click could land on something that changes data
};
constexpr OverlayTrigger kOverlays[] = {
    { Tabs::today, "sidebarSearch", false },
    { Tabs::today, "addTask", false },
    { Tabs::chat, "modelLineButton", false },
    { Tabs::time, "focusStart", false },
    { Tabs::health, "compartment0", true },
    { Tabs::settings, "appearanceRow", false },
    { Tabs::settings, "timeRow", false },
    { Tabs::settings, "zoneRow", false },
};

QList<QWidget*> openOverlays(const QWidget* window)
{
    QList<QWidget*> open;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->inherits("ModalOverlay") && w->isVisible())
            open << w;
    return open;
}

// Opens an overlay as a person would, waits for it, then closes it with Escape.
void openAndClose(QWidget* window, const OverlayTrigger& what)
{
    static QSet<QString> missing;
    const QString name = QString::fromLatin1(what.trigger);
    QWidget* opener = findNamed(window, name);
    if (!opener || !opener->isVisible()) {
        if (!missing.contains(name))
            std::fprintf(stderr, "bench-switches: no %s shown; its overlay is left out\n", what.trigger);
        missing << name;
        return;
    }
    if (what.byKey) {
        opener->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(opener, Qt::Key_Return);
    } else {
        QTest::mouseClick(opener, Qt::LeftButton, {}, opener->rect().center());
    }
    const double began = nowMs();
    while (openOverlays(window).isEmpty() && nowMs() - began < kGiveUpMs)
        spin(10);
    const QList<QWidget*> shown = openOverlays(window);
    if (shown.isEmpty()) {
        if (!missing.contains(name))
            std::fprintf(stderr, "bench-switches: %s opened no overlay; left out\n", what.trigger);
        missing << name;
        return;
    }
    spin(300);
    QWidget* top = shown.last();
    QTest::keyClick(top->focusWidget() ? top->focusWidget() : top, Qt::Key_Escape);
    while (!openOverlays(window).isEmpty() && nowMs() - began < 2 * kGiveUpMs)
        spin(10);
    if (!openOverlays(window).isEmpty()) {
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
    g_clock.start();
    const QStringList args = QCoreApplication::arguments();
    const QStringList size = args.value(1, QStringLiteral("1280x820")).split(QLatin1Char('x'));
    const int rounds = args.value(2, QStringLiteral("10")).toInt();
    const QString email = qEnvironmentVariable("DORVO_BENCH_EMAIL");
    const QString password = qEnvironmentVariable("DORVO_BENCH_PASSWORD");
    if (size.size() != 2 || rounds < 1 || email.isEmpty() || password.isEmpty()) {
        std::fprintf(stderr, "usage: bench-switches WIDTHxHEIGHT ROUNDS (DORVO_BENCH_EMAIL, DORVO_BENCH_PASSWORD)\n");
        return 2;
    }

    // The secure store of the session: the record in memory, as the host keeps it in its keychain.
    kit::Engine engine;
    QVariant record;
    kit::MethodChannel vault(QStringLiteral("keva/sovel"), engine.hostMessenger());
    vault.setMethodCallHandler([&record](const kit::MethodCall& call, kit::MethodResultPtr result) {
        if (call.method == QLatin1String("read"))
            result->success(record);
        else if (call.method == QLatin1String("save"))
            result->success(record = call.arguments);
        else if (call.method == QLatin1String("installation"))
            result->success(QStringLiteral("bench-switches"));
        else if (call.method == QLatin1String("wipe"))
            result->success(record = QVariant());
        else
            result->success();
    });

    // The host's other channels answer what they don't implement with an empty result, as this
    // host's bridge does; native dictation refuses it.
    std::vector<std::unique_ptr<kit::MethodChannel>> others;
    for (const char* name : { "brisko/alarm", "brisko/desktop", "brisko/notify", "brisko/dictation", "brisko/links",
             "brisko/widget", "brisko/calendar", "brisko/assist", "brisko/wake", "brisko/update", "brisko/usage",
             "brisko/focus", "keva/image_clipboard" }) {
        auto channel = std::make_unique<kit::MethodChannel>(QString::fromLatin1(name), engine.hostMessenger());
        const bool refuses = qstrcmp(name, "brisko/dictation") == 0;
        channel->setMethodCallHandler([refuses](const kit::MethodCall&, kit::MethodResultPtr result) {
            if (refuses)
                result->notImplemented();
            else
                result->success();
        });
        others.push_back(std::move(channel));
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Dorvo"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(engine.viewController());
    window.resize(size[0].toInt(), size[1].toInt());
    window.show();
    engine.runFunction(dorvo_entry_main);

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
