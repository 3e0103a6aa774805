#pragma once
// What the benchmarks share: the host's channels played in memory, frames watched, the loop spun for
// a few ms, resident memory read, and sheets opened and closed as a person would.
#include "nav.h"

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
#include <QtWidgets/QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace benchhost {

// The overlays the benchmarks open, on the tab that shows their trigger: the destination search,
// the task editor, the model sheet, the focus start sheet, a medicine day, and the settings page's
// appearance, time and time-zone sheets.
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

// No frame for this long: the page has settled.
constexpr qint64 kQuietMs = 400;
constexpr qint64 kGiveUpMs = 10000;

inline QElapsedTimer& clock()
{
    static QElapsedTimer timer;
    return timer;
}

inline void startClock()
{
    clock().start();
}

inline double nowMs()
{
    return double(clock().nsecsElapsed()) / 1e6;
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
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until no frame has painted in the scope for kQuietMs (or `done` says so).
inline void settle(FrameWatch& watch, const std::function<bool()>& done = {})
{
    const double began = nowMs();
    while (nowMs() - began < kGiveUpMs) {
        spin(5);
        const bool quiet = nowMs() - watch.lastActivity() > kQuietMs;
        if (watch.first() >= 0 && quiet && (!done || done()))
            return;
    }
    std::fprintf(stderr, "bench: gave up waiting after %lld ms\n", kGiveUpMs);
}

inline qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

inline QWidget* findNamed(const QWidget* root, const QString& name)
{
    return root->findChild<QWidget*>(name);
}

// Waits until a widget of that name is shown in the window.
inline QWidget* waitFor(const QWidget* root, const QString& name, int timeoutMs = 30000)
{
    const double began = nowMs();
    while (nowMs() - began < timeoutMs) {
        if (QWidget* w = findNamed(root, name); w && w->isVisible())
            return w;
        spin(10);
    }
    std::fprintf(stderr, "bench: no %s appeared\n", qPrintable(name));
    std::exit(1);
}

// A celebration the page played is thanked away, as a person would, before anything is timed: left
// open it would stand over every later frame. True when there was one.
inline bool dismissCelebration(QWidget* window)
{
    QWidget* thanks = findNamed(window, QStringLiteral("celebrateThanks"));
    if (!thanks || !thanks->isVisible())
        return false;
    QTest::mouseClick(thanks, Qt::LeftButton, {}, thanks->rect().center());
    for (const double began = nowMs(); findNamed(window, QStringLiteral("celebration")) && nowMs() - began < 2000;)
        spin(10);
    spin(300);
    return true;
}

inline QList<QWidget*> openOverlays(const QWidget* window)
{
    QList<QWidget*> open;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->inherits("ModalOverlay") && w->isVisible())
            open << w;
    return open;
}

// Opens the overlay behind `trigger` as a person would (a click, or Return where a click could land on
// something that changes data) and waits for it; false when there is no such trigger or no overlay.
inline bool openSheet(QWidget* window, const QString& trigger, bool byKey)
{
    QWidget* opener = findNamed(window, trigger);
    if (!opener || !opener->isVisible())
        return false;
    if (byKey) {
        opener->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(opener, Qt::Key_Return);
    } else {
        QTest::mouseClick(opener, Qt::LeftButton, {}, opener->rect().center());
    }
    const double began = nowMs();
    while (openOverlays(window).isEmpty() && nowMs() - began < kGiveUpMs)
        spin(10);
    return !openOverlays(window).isEmpty();
}

// Escape on the topmost overlay until none is left; false when one stays.
inline bool closeSheets(QWidget* window)
{
    const double began = nowMs();
    while (!openOverlays(window).isEmpty() && nowMs() - began < 2 * kGiveUpMs) {
        QWidget* top = openOverlays(window).last();
        QTest::keyClick(top->focusWidget() ? top->focusWidget() : top, Qt::Key_Escape);
        spin(50);
    }
    return openOverlays(window).isEmpty();
}

// The host's channels as the benchmarks need them: the session record kept in memory, as the host
// keeps it in its keychain; the others answer what they don't implement with an empty result, as this
// host's bridge does; native dictation refuses it.
struct FakeHost {
    explicit FakeHost(const QString& installation)
        : vault(QStringLiteral("keva/sovel"), engine.hostMessenger())
    {
        vault.setMethodCallHandler([this, installation](const kit::MethodCall& call, kit::MethodResultPtr result) {
            if (call.method == QLatin1String("read"))
                result->success(record);
            else if (call.method == QLatin1String("save"))
                result->success(record = call.arguments);
            else if (call.method == QLatin1String("installation"))
                result->success(installation);
            else if (call.method == QLatin1String("wipe"))
                result->success(record = QVariant());
            else
                result->success();
        });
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
    }

    kit::Engine engine;
    QVariant record;
    kit::MethodChannel vault;
    std::vector<std::unique_ptr<kit::MethodChannel>> others;
};

} // namespace benchhost
