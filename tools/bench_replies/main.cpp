// The huge-replies benchmark: every array of every demo reply served with 5,000 and 50,000 items and
// every string with 100 KB and 1 MB (words and one unbroken run), each in a fresh signed-in shell that
// opens the tabs, pages and sheets that show it. Prints the longest stall of the interface thread and the peak
// resident memory per case, worst first.
//
// The driver (no arguments) plays the demo service itself, so building the huge replies costs the
// measured process nothing: a first run with the demo's own replies finds which step reads which
// route and what each reply holds; then one run per case, with only the steps that read its route.
//   DORVO_BENCH_CASES   a regular expression over "METHOD /route  path  kind" choosing the cases
//   DORVO_BENCH_KINDS   e.g. "5000,1 MB words": only these kinds (default: all six)
//   DORVO_BENCH_TOP     how many rows the table prints (default: all)
// scripts/bench-replies builds and runs it.
#include "main.h"
#include "nav.h"
#include "sovel_password_auth.h"
#include "ui/page_navigator.h"

#include "bench_host.h"

#include "support/demo_areas.h"
#include "support/demo_service.h"
#include "support/demo_speech.h"
#include "support/fixture_server.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace benchhost;

namespace {

// ---- the measured process ---------------------------------------------------------------------

// The pages and sheets a step opens on a tab: the object names of what is clicked in turn, ">"
// between them, each waited for; one whose next is already shown (a section left open) is skipped.
// The step ends back on the tab's first page with no sheet open. `shows` names a route whose reply
// the step shows without reading it again (read at start), so its cases open it too.
struct Push {
    int tab;
    const char* rows;
    const char* shows = nullptr;
};
constexpr Push kPushes[] = {
    { Tabs::notes, "note" },
    { Tabs::notes, "review" },
    { Tabs::sections, "sidebarSection" },
    { Tabs::chat, "chatsButton" },
    { Tabs::chat, "draftShowAll", "GET /api/drafts" },
    { Tabs::today, "overviewToggle>telegramOpen" },
    { Tabs::today, "overviewToggle>telegramOpen>telegramRow" },
    { Tabs::progress, "storyRow>monthCard" },
};

// The longest gap between two beats of a 2 ms timer, and the most resident memory seen.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setInterval(2);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_clock.start();
        m_timer.start();
    }
    void restart()
    {
        beat();
        worst = 0;
    }
    void beat()
    {
        const qint64 now = m_clock.elapsed();
        worst = qMax(worst, now - m_last);
        m_last = now;
        if (now - m_sampled >= 20) {
            m_sampled = now;
            peakKiB = qMax(peakKiB, residentKiB());
        }
    }
    qint64 worst = 0;
    qint64 peakKiB = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_sampled = -20;
};

// Runs the loop until nothing has painted for a while, scrolling every scroll area to its end as a
// person reading to the bottom would.
void settleScrolling(QWidget* window, FrameWatch& watch)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        spin(20);
        for (QScrollArea* area : window->findChildren<QScrollArea*>())
            if (area->isVisible())
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        if (nowMs() - watch.lastActivity() > 400 && clock.elapsed() > 800)
            return;
    }
}

// The first shown widget of that name, waited for a while: a pushed page may still be reading.
QWidget* firstShown(const QWidget* window, const QString& name, qint64 waitMs = kGiveUpMs)
{
    QElapsedTimer clock;
    clock.start();
    do {
        for (QWidget* w : window->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
        spin(20);
    } while (clock.elapsed() < waitMs);
    return nullptr;
}

void announce(const QString& step)
{
    std::printf("@step %s\n", qPrintable(step));
    std::fflush(stdout);
    // The driver reads the line before the step's requests arrive.
    spin(30);
}

void report(const QString& step, const Heartbeat& heart)
{
    std::printf("@result %s %lld %lld\n", qPrintable(step), heart.worst, heart.peakKiB / 1024);
    std::fflush(stdout);
}

void runStep(QWidget* window, const QString& step, Heartbeat& heart, FrameWatch& watch)
{
    announce(step);
    heart.restart();
    watch.start(window, nowMs());
    const QStringList parts = step.split(QLatin1Char(':'));
    const int tab = parts.value(1).toInt();
    tabRequest().setValue(tab);
    settleScrolling(window, watch);
    dismissCelebration(window);
    if (parts.value(0) == QLatin1String("push")) {
        const QStringList names = parts.value(2).split(QLatin1Char('>'));
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (i + 1 < names.size() && firstShown(window, names.at(i + 1), 0))
                continue;
            QWidget* row = firstShown(window, names.at(i));
            if (!row) {
                std::printf("@missing %s\n", qPrintable(step));
                break;
            }
            // Near the start of the row, on whatever takes the click there.
            const QPoint at(qMin(20, row->width() / 2), row->height() / 2);
            QWidget* target = row->childAt(at) ? row->childAt(at) : row;
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(row, at));
            settleScrolling(window, watch);
        }
        closeSheets(window);
        for (PageNavigator* navigator : window->findChildren<PageNavigator*>())
            navigator->popToFirst();
        settleScrolling(window, watch);
    } else if (parts.size() > 2) {
        const QString trigger = parts.value(2);
        if (!openSheet(window, trigger, parts.value(3) == QLatin1String("key"))) {
            std::printf("@missing %s\n", qPrintable(step));
        } else {
            settleScrolling(window, watch);
            closeSheets(window);
        }
    }
    report(step, heart);
}

int child(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Dorvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvo"));
    startClock();
    const QStringList steps = qEnvironmentVariable("DORVO_BENCH_STEPS").split(u' ', Qt::SkipEmptyParts);
    Heartbeat heart;
    FakeHost host(QStringLiteral("bench-replies"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host.engine.viewController());
    window.resize(1280, 820);
    window.show();
    host.engine.runFunction(dorvo_entry_main);
    waitFor(&window, QStringLiteral("briskoApp"));

    FrameWatch watch;
    announce(QStringLiteral("start"));
    heart.restart();
    watch.start(&window, nowMs());
    SovelPasswordAuth auth;
    try {
        if (QCoro::waitFor(
                auth.signIn(qEnvironmentVariable("DORVO_BENCH_EMAIL"), qEnvironmentVariable("DORVO_BENCH_PASSWORD")))) {
            std::fprintf(stderr, "bench-replies: the demo asks for a mailed code\n");
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-replies: sign-in failed: %s\n", error.what());
        return 1;
    }
    waitFor(&window, QStringLiteral("sidebarRow_today"), 120000);
    settleScrolling(&window, watch);
    report(QStringLiteral("start"), heart);
    for (const QString& step : steps)
        runStep(&window, step, heart, watch);
    std::printf("@done\n");
    std::fflush(stdout);
    return 0;
}

// ---- the driver -------------------------------------------------------------------------------

// A place in a reply: keys, and "[]" for every item of an array.
using Path = QStringList;

QString pathText(const Path& path)
{
    QString out;
    for (const QString& part : path)
        out += part == QLatin1String("[]") || out.isEmpty() ? part : QLatin1Char('.') + part;
    return out.isEmpty() ? QStringLiteral("(reply)") : out;
}

// Every array with items and every string in a reply, once each, in the order they come.
void collectPaths(const QJsonValue& value, Path& at, QList<Path>& arrays, QList<Path>& strings)
{
    if (value.isString() && !strings.contains(at)) {
        strings << at;
    } else if (value.isArray()) {
        const QJsonArray items = value.toArray();
        if (!items.isEmpty() && !arrays.contains(at))
            arrays << at;
        at << QStringLiteral("[]");
        for (const QJsonValue& item : items)
            collectPaths(item, at, arrays, strings);
        at.removeLast();
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            at << it.key();
            collectPaths(it.value(), at, arrays, strings);
            at.removeLast();
        }
    }
}

struct Kind {
    const char* name;
    int rows; // 0: a string
    int chars;
    bool words;
};
constexpr Kind kKinds[] = {
    { "5000 rows", 5000, 0, false },
    { "50000 rows", 50000, 0, false },
    { "100 KB words", 0, 100 * 1024, true },
    { "1 MB words", 0, 1024 * 1024, true },
    { "100 KB unbroken", 0, 100 * 1024, false },
    { "1 MB unbroken", 0, 1024 * 1024, false },
};

QString hugeText(const Kind& kind)
{
    if (!kind.words)
        return QString(kind.chars, QLatin1Char('m'));
    static const QString kWords = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do ");
    QString out;
    out.reserve(kind.chars + kWords.size());
    while (out.size() < kind.chars)
        out += kWords;
    out.truncate(kind.chars);
    return out;
}

// Copy `n` of an item: its ids made unique, so a list that keys its rows by id keeps every copy.
QJsonValue copyOf(const QJsonValue& item, int n)
{
    if (!item.isObject() || n == 0)
        return item;
    QJsonObject object = item.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key != QLatin1String("id") && !key.endsWith(QLatin1String("_id")) && key != QLatin1String("key")
            && !key.endsWith(QLatin1String("_key")))
            continue;
        if (it.value().isString())
            it.value() = it.value().toString() + QStringLiteral("-%1").arg(n);
        else if (it.value().isDouble())
            it.value() = it.value().toDouble() + 1000000.0 * n;
    }
    return object;
}

// Changes the first place the path reaches; true once done.
bool mutate(QJsonValue& value, const Path& path, int at, const Kind& kind)
{
    if (at == path.size()) {
        if (kind.rows > 0 && value.isArray() && !value.toArray().isEmpty()) {
            const QJsonArray items = value.toArray();
            QJsonArray out;
            for (int i = 0; i < kind.rows; ++i)
                out.append(copyOf(items.at(i % items.size()), i / items.size()));
            value = out;
            return true;
        }
        if (kind.rows == 0 && value.isString()) {
            value = hugeText(kind);
            return true;
        }
        return false;
    }
    if (path.at(at) == QLatin1String("[]")) {
        if (!value.isArray())
            return false;
        QJsonArray items = value.toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonValue item = items.at(i);
            if (mutate(item, path, at + 1, kind)) {
                items[i] = item;
                value = items;
                return true;
            }
        }
        return false;
    }
    if (!value.isObject())
        return false;
    QJsonObject object = value.toObject();
    QJsonValue inner = object.value(path.at(at));
    if (!mutate(inner, path, at + 1, kind))
        return false;
    object.insert(path.at(at), inner);
    value = object;
    return true;
}

struct Case {
    QString route; // "GET /api/money"
    Path path;
    const Kind* kind = nullptr;
    QString label() const
    {
        return kind ? route + QStringLiteral("  ") + pathText(path) + QStringLiteral("  ") + QLatin1String(kind->name)
                    : QStringLiteral("(the demo's own replies)");
    }
};

struct Outcome {
    Case what;
    qint64 stall = -1;
    QString step;
    qint64 peakMb = 0;
    QString note;
};

// The demo service on this process's event loop, for one run: with one case's change, or recording
// every route's first reply and which step read it.
class Demo {
public:
    explicit Demo(const Case* change)
        : m_change(change)
    {
        testsupport::DemoService::Options options;
        options.password = QStringLiteral("bench-replies-password");
        options.filter
            = [this](const testsupport::Request& r, testsupport::Reply reply) { return filter(r, std::move(reply)); };
        server.setRecording(false);
        demo = std::make_unique<testsupport::DemoService>(server, options);
        testsupport::installDemoAreas(*demo);
        testsupport::installDemoSpeech(server);
    }

    testsupport::FixtureServer server;
    std::unique_ptr<testsupport::DemoService> demo;
    QString step = QStringLiteral("start");
    std::map<QString, QStringList> readBy; // route → steps
    std::map<QString, QJsonValue> replies; // route → its first JSON reply
    bool changed = false;

private:
    testsupport::Reply filter(const testsupport::Request& r, testsupport::Reply reply)
    {
        const QString route = QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
        if (!readBy[route].contains(step))
            readBy[route] << step;
        if (reply.action() != testsupport::Reply::Action::Answer || reply.generatedSize() >= 0)
            return reply;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body(), &error);
        if (error.error != QJsonParseError::NoError)
            return reply;
        QJsonValue body = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        if (!m_change) {
            replies.try_emplace(route, body);
            return reply;
        }
        if (route != m_change->route || !mutate(body, m_change->path, 0, *m_change->kind))
            return reply;
        changed = true;
        const QByteArray bytes = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        testsupport::Reply out = testsupport::Reply::bytes(bytes, reply.statusCode(), "application/json");
        for (const auto& [name, value] : reply.headers())
            if (name.compare("content-type", Qt::CaseInsensitive) != 0)
                out.header(name, value);
        return out;
    }

    const Case* m_change;
};

QString stepName(const QString& step);

// One measured process against its own demo, with only the steps given; its figures come in as the
// process prints them. `start` counts only when the case's route is read there.
class CaseRun : public QObject {
public:
    CaseRun(const Case* change, const QStringList& steps, bool countStart)
        : demo(change)
        , m_countStart(countStart)
    {
        if (change)
            out.what = *change;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DORVO_BENCH_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("DORVO_BENCH_STEPS"), steps.join(u' '));
        env.insert(QStringLiteral("DORVO_BENCH_EMAIL"), demo.demo->email());
        env.insert(QStringLiteral("DORVO_BENCH_PASSWORD"), demo.demo->password());
        env.insert(QStringLiteral("DORVO_ORIGIN"), demo.server.origin());
        env.insert(QStringLiteral("DORVO_CA_FILE"), testsupport::FixtureServer::caFile());
        env.insert(QStringLiteral("DORVO_MODEL_HOST"), demo.server.origin());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/.cache"));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false;*.info=false;*.warning=false"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { read(); });
        connect(&m_process, &QProcess::finished, this, [this] { end(); });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            out.note += QStringLiteral(" stopped after 240 s in %1;").arg(stepName(demo.step));
            m_process.kill();
        });
    }

    void start(std::function<void()> onDone)
    {
        m_onDone = std::move(onDone);
        m_deadline.start(240000);
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }

    Demo demo;
    Outcome out;

private:
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = m_pending.left(newline).split(' ');
            m_pending.remove(0, newline + 1);
            if (words.value(0) == "@step") {
                demo.step = QString::fromUtf8(words.value(1));
            } else if (words.value(0) == "@result" && words.size() >= 4) {
                const qint64 stall = words.at(2).toLongLong();
                const bool counts = m_countStart || words.at(1) != "start";
                if (counts && stall > out.stall) {
                    out.stall = stall;
                    out.step = QString::fromUtf8(words.at(1));
                }
                out.peakMb = qMax(out.peakMb, words.at(3).toLongLong());
            } else if (words.value(0) == "@missing") {
                out.note += QStringLiteral(" no %1;").arg(stepName(QString::fromUtf8(words.value(1))));
            }
        }
    }

    void end()
    {
        m_deadline.stop();
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            out.note += QStringLiteral(" ended with %1;").arg(m_process.exitCode());
        if (out.what.kind && !demo.changed)
            out.note += QStringLiteral(" never served;");
        if (m_onDone)
            m_onDone();
    }

    bool m_countStart;
    QTemporaryDir m_home;
    QProcess m_process;
    QTimer m_deadline;
    QByteArray m_pending;
    std::function<void()> m_onDone;
};

QString pushStep(const Push& push)
{
    return QStringLiteral("push:%1:%2").arg(push.tab).arg(QLatin1String(push.rows));
}

QStringList allSteps()
{
    QStringList steps;
    for (const TabEntry& tab : tabTable())
        steps << QStringLiteral("tab:%1").arg(tab.tab);
    for (const Push& push : kPushes)
        steps << pushStep(push);
    for (const OverlayTrigger& sheet : kOverlays)
        steps << QStringLiteral("sheet:%1:%2:%3")
                     .arg(sheet.tab)
                     .arg(QLatin1String(sheet.trigger), QLatin1String(sheet.byKey ? "key" : "click"));
    return steps;
}

QString stepName(const QString& step)
{
    const QStringList parts = step.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return step;
    const QString tab = QLatin1String(tabTable()[parts.at(1).toInt() % Tabs::count].name);
    return parts.size() > 2 ? tab + QLatin1Char('/') + parts.at(2) : tab;
}

void printRow(const Outcome& o)
{
    std::printf("%7lld ms  %5lld MB  %-22s %s%s\n", o.stall, o.peakMb, qPrintable(stepName(o.step)),
        qPrintable(o.what.label()), qPrintable(o.note));
    std::fflush(stdout);
}

int driver(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("dorvo.demo.info=false"));
    const QRegularExpression choose(qEnvironmentVariable("DORVO_BENCH_CASES"));
    const QStringList kinds = qEnvironmentVariable("DORVO_BENCH_KINDS").split(u',', Qt::SkipEmptyParts);
    const int top = qEnvironmentVariableIntValue("DORVO_BENCH_TOP");
    const auto load = [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    };
    std::printf("bench-replies: load %s\n", qPrintable(load()));

    // Which step reads which route, and what the replies hold.
    CaseRun discovery(nullptr, allSteps(), true);
    {
        QEventLoop loop;
        discovery.start([&loop] { loop.quit(); });
        loop.exec();
    }
    const Demo& first = discovery.demo;
    std::printf("the demo's own replies, every step:\n");
    printRow(discovery.out);

    std::vector<Case> cases;
    std::printf("routes, their arrays and strings, and the steps that read them:\n");
    for (const auto& [route, body] : first.replies) {
        QList<Path> arrays, strings;
        Path at;
        collectPaths(body, at, arrays, strings);
        QStringList by;
        for (const QString& step : first.readBy.at(route))
            by << stepName(step);
        std::printf("  %-40s %3lld arrays %3lld strings  %s\n", qPrintable(route), qint64(arrays.size()),
            qint64(strings.size()), qPrintable(by.join(u' ')));
        for (const Kind& kind : kKinds) {
            if (!kinds.isEmpty() && !kinds.contains(QLatin1String(kind.name)))
                continue;
            for (const Path& path : kind.rows ? arrays : strings) {
                Case c { route, path, &kind };
                if (choose.match(c.label()).hasMatch())
                    cases.push_back(c);
            }
        }
    }
    std::printf("%zu cases over %zu routes\n", cases.size(), first.replies.size());
    for (const auto& [route, by] : first.readBy)
        if (!first.replies.count(route))
            std::printf("  no JSON reply to change: %s\n", qPrintable(route));

    // DORVO_BENCH_JOBS cases at once (default 1): more finish sooner, but each stalls the others.
    const int jobs = qMax(1, qEnvironmentVariableIntValue("DORVO_BENCH_JOBS"));
    std::vector<Outcome> outcomes;
    size_t next = 0;
    int running = 0;
    QEventLoop loop;
    std::function<void()> launch = [&] {
        while (running < jobs && next < cases.size()) {
            const Case& c = cases[next++];
            const QStringList by = first.readBy.at(c.route);
            QStringList own;
            for (const QString& step : by)
                if (step != QLatin1String("start"))
                    own << step;
            for (const Push& push : kPushes)
                if (push.shows && c.route == QLatin1String(push.shows) && !own.contains(pushStep(push)))
                    own << pushStep(push);
            auto* run = new CaseRun(&c, own, by.contains(QStringLiteral("start")));
            ++running;
            run->start([&, run] {
                outcomes.push_back(run->out);
                printRow(run->out);
                run->deleteLater();
                --running;
                launch();
                if (running == 0)
                    loop.quit();
            });
        }
    };
    launch();
    if (running > 0)
        loop.exec();

    std::stable_sort(outcomes.begin(), outcomes.end(), [](const Outcome& a, const Outcome& b) {
        return a.stall != b.stall ? a.stall > b.stall : a.peakMb > b.peakMb;
    });
    std::printf("\nworst first (longest stall of the interface thread, peak resident memory, where):\n");
    int shown = 0;
    for (const Outcome& o : outcomes) {
        if (top > 0 && shown++ >= top)
            break;
        printRow(o);
    }
    std::printf("bench-replies: load %s\n", qPrintable(load()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return qEnvironmentVariableIsSet("DORVO_BENCH_CHILD") ? child(argc, argv) : driver(argc, argv);
}
