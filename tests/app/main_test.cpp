/*
 * Runs the app's entry functions inside the test process, against a scripted host channel and a
 * local server, and checks what they open and in which order they work. The fixture replaces the
 * start-up services with functions that append their names to one shared trace, and the host
 * answers "read" with whatever session a test has stored. A test therefore sets up the session
 * first, then runs an entry, and then compares widgets, server requests and the trace. Session,
 * services and runners are process-wide, so they are reset around the tests to keep one from
 * leaking into the next.
 */
#include "base/app_paths.h"
#include "base/lifecycle.h"
#include "features/celebrate/celebration_card.h"
#include "main.h"
#include "shell/brisko_app.h"
#include "shell/startup_services.h"
#include "sovel_session.h"
#include "ui/overlays.h"

#include "app/fake_sovel_host.h"
#include "app/wait_task.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <kit/engine.h>

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The LL suffix makes the whole product 64-bit: 2,592,000,000 ms is more than a 32-bit int can
// hold (2,147,483,647).
constexpr qint64 kMonth = 30LL * 24 * 3600 * 1000;
const QString kToken = QStringLiteral("tok-1");

// Stands in for an asynchronous step. QCoro tasks start at once, so the name is in the trace when
// the call returns. The name is taken by value because a coroutine keeps its own copy of such a
// parameter, while the trace is only pointed to and must outlive the task.
QCoro::Task<void> noted(QStringList* trace, QString name)
{
    trace->append(name);
    co_return;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        // Points the app at the fixture server, so it has to be set before a test runs an entry.
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(QString()); // found again under this test's home
        SovelSession::instance().resetForTesting();
        // Starts from fresh services and only then takes the reference to fill in. The
        // replacements below capture this, which is why TearDown resets them again before the
        // fixture goes.
        StartupServices::reset();
        StartupServices& s = StartupServices::current();
        s.loadDateFormatting = [this] { return noted(&trace, "loadDateFormatting"); };
        s.loadPersona = [this] { return noted(&trace, "loadPersona"); };
        s.initializeCalendarClock = [this] { return noted(&trace, "initializeCalendarClock"); };
        s.loadAppearance = [this] { return noted(&trace, "loadAppearance"); };
        // Makes a recorder for the steps that return nothing. It keeps just the pointer to the
        // name, which is enough for string literals.
        const auto note = [this](const char* name) { return [this, name] { trace.append(name); }; };
        s.pushNativeTexts = note("pushNativeTexts");
        s.refreshPersona = note("refreshPersona");
        s.resetPersona = note("resetPersona");
        s.loadPrefs = note("loadPrefs");
        s.reconnectFocus = note("reconnectFocus");
        s.resetPush = note("resetPush");
        s.registerPush = note("registerPush");
        s.retryApi = note("retryApi");
        // The real screen asks the service for its sign-in methods; these tests count requests.
        s.makeSignInScreen = [](QWidget* parent) {
            auto* screen = new QWidget(parent);
            screen->setObjectName("signInPlaceholder");
            return screen;
        };
        // Keeps the callback instead of watching a connection, so a test can play the return of
        // the network by calling backOnline itself.
        s.addBackOnlineCallback = [this](std::function<void()> callback) {
            trace.append("addBackOnlineCallback");
            backOnline = std::move(callback);
        };
        // Looks at host.stored when the call arrives, so a test may still change it after SetUp.
        // With nothing stored the reply is a success with an empty value, not an error.
        host.scripts["read"] = [this](const kit::MethodCall&) {
            trace.append("read");
            return kit::MethodReply::success(host.stored ? QVariant(*host.stored) : QVariant());
        };
    }

    void TearDown() override
    {
        // The engine goes first, while the replaced services it may call are still in place.
        engine.reset();
        SovelSession::instance().resetForTesting();
        StartupServices::reset();
        qunsetenv("DORVO_ORIGIN");
    }

    void storeValidSession()
    {
        // The record is valid for a month, but the server answers its check with status 500. Tests
        // that use it thus also show that a failing server does not sign the user out.
        host.stored = sessionRecordFor(kToken, QDateTime::currentMSecsSinceEpoch() + kMonth);
        server.on("GET", "/_native/session").reply(Reply::status(500));
    }

    BriskoApp* start()
    {
        engine->runFunction(dorvo_entry_main);
        // Returns null when no root view appears in time or when it is of another type, so callers
        // assert the result before using it.
        waitUntil([this] { return engine->viewController()->rootView() != nullptr; });
        return qobject_cast<BriskoApp*>(engine->viewController()->rootView());
    }

    static QStringList without(QStringList list, const QStringList& names)
    {
        for (const QString& name : names)
            list.removeAll(name);
        return list;
    }

    TempHome home;
    FixtureServer server;
    // Members are built in this order: the host needs the messenger of an engine that already
    // exists.
    std::unique_ptr<kit::Engine> engine = std::make_unique<kit::Engine>();
    FakeSovelHost host { engine->hostMessenger() };
    QStringList trace;
    std::function<void()> backOnline;

    // The expected start of a trace, in order: the session is read before the other steps run.
    const QStringList startupSteps { "read", "loadDateFormatting", "loadPersona", "initializeCalendarClock",
        "loadAppearance" };
};

TEST_F(StartupTest, WithoutAStoredSessionItOpensOnSignInAndStartsNothing)
{
    BriskoApp* app = start();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->findChild<QWidget*>("signInPlaceholder"));
    EXPECT_FALSE(app->findChild<QWidget*>("shell"));
    EXPECT_FALSE(app->started());
    // An exact match, so it also proves that none of the work for a signed-in user has run.
    EXPECT_EQ(trace, startupSteps);
    EXPECT_TRUE(server.requests().isEmpty()) << "no token, nothing to verify";
}

TEST_F(StartupTest, AStoredSessionIsVerifiedAndOpensTheShell)
{
    storeValidSession();
    BriskoApp* app = start();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->findChild<QWidget*>("shell"));
    EXPECT_TRUE(app->findChild<QWidget*>("withOfflineBar"));
    EXPECT_FALSE(app->findChild<QWidget*>("signInPlaceholder"));
    EXPECT_TRUE(app->started());
    EXPECT_EQ(server.requests("/_native/session").size(), 1);
    // The start work ran once, from the root view's set-up, after the start-up steps.
    EXPECT_EQ(trace,
        (startupSteps + QStringList { "pushNativeTexts", "refreshPersona", "addBackOnlineCallback", "loadPrefs" }));

    // The services handed over this callback during the start. Calling it repeats only part of the
    // start work: preferences are loaded again, the persona is not.
    ASSERT_TRUE(backOnline);
    trace.clear();
    backOnline();
    EXPECT_EQ(trace, (QStringList { "loadPrefs", "reconnectFocus" }));

    // The app's own folder is private.
    const QFileInfo support(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_TRUE(support.isDir());
    // All bits for group and others in one mask. A folder with mode 0755 would fail the check
    // below, one with 0700 passes.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(support.permissions() & others);
    EXPECT_TRUE(support.permissions() & QFileDevice::WriteOwner);
}

TEST_F(StartupTest, AHostThatCannotReadTheSessionStillLeadsToSignIn)
{
    const kit::MethodReply answers[] = {
        kit::MethodReply::error("sovel_storage", "Local account storage is unavailable"),
        kit::MethodReply::notImplemented(),
    };
    for (const kit::MethodReply& answer : answers) {
        trace.clear();
        SovelSession::instance().resetForTesting();
        // Each answer gets its own engine, and the failing host is attached to that engine's
        // messenger before the entry runs.
        engine = std::make_unique<kit::Engine>();
        FakeSovelHost failing(engine->hostMessenger());
        failing.scripts["read"] = [this, answer](const kit::MethodCall&) {
            trace.append("read");
            return answer;
        };
        BriskoApp* app = start();
        ASSERT_TRUE(app);
        EXPECT_TRUE(app->findChild<QWidget*>("signInPlaceholder"));
        EXPECT_EQ(trace, startupSteps);
        // Ends the engine while its failing host still exists, as the host leaves scope at the end
        // of this pass.
        engine.reset();
    }
}

TEST_F(StartupTest, AnyOtherErrorStopsStartUp)
{
    // The reply counts as a success but holds text that is no session record, unlike the storage
    // errors of the test before. This script does not note itself, so the trace must stay empty.
    host.scripts["read"] = [](const kit::MethodCall&) { return kit::MethodReply::success(QStringLiteral("junk")); };
    engine->runFunction(dorvo_entry_main);
    // The condition is never true, so this simply lets 200 ms of events pass for a late root view
    // to show up.
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(engine->viewController()->rootView());
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(StartupTest, AFlipOfTheActiveFlagRebuildsTheWholeTree)
{
    storeValidSession();
    BriskoApp* app = start();
    ASSERT_TRUE(app);
    // A QPointer turns null when its widget is destroyed, which is how the test sees that the old
    // tree is really gone.
    QPointer<QWidget> shell = app->findChild<QWidget*>("shell");
    ASSERT_TRUE(shell);
    trace.clear();

    SovelSession::instance().reject(kToken);
    EXPECT_TRUE(app->findChild<QWidget*>("signInPlaceholder"));
    // The old tree is deleted later, not on the spot. Those events are sent by hand here, as the
    // test is not inside an event loop that would deliver them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shell) << "a widget of the old tree survived";
    EXPECT_EQ(trace, (QStringList { "resetPush", "resetPersona" }));

    // Signing in again in the same process: no second start, the reloads instead.
    trace.clear();
    QPointer<QWidget> signIn = app->findChild<QWidget*>("signInPlaceholder");
    waitTask(SovelSession::instance()._saveSession(
        sessionRecordFor(QStringLiteral("tok-2"), QDateTime::currentMSecsSinceEpoch() + kMonth)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(signIn);
    QWidget* newShell = app->findChild<QWidget*>("shell");
    EXPECT_TRUE(newShell);
    EXPECT_NE(newShell, shell.data());
    // Native texts and the back-online callback are missing here because they belong to the first
    // start; a second callback would run the reloads twice.
    EXPECT_EQ(trace, (QStringList { "refreshPersona", "loadPrefs", "registerPush", "retryApi" }));
    EXPECT_TRUE(app->started());
}

TEST_F(StartupTest, ASessionEndTakesEveryOverlayAndNoLateToastReachesSignIn)
{
    storeValidSession();
    BriskoApp* app = start();
    ASSERT_TRUE(app);
    QWidget* window = app->window();
    window->show();
    QPointer<QWidget> page = app->findChild<QWidget*>("shell");
    ASSERT_TRUE(page);
    // The dialog shows itself when built, as the visibility check below relies on.
    QPointer<CelebrationDialog> celebration = new CelebrationDialog(window, { .lines = { "Sleep: new level — 4" } });
    QPointer<QFileDialog> files = new QFileDialog(window, QStringLiteral("Attach"));
    // open() returns at once, where exec() would block the test until the dialog is closed.
    files->open();
    // Neither Accepted (1) nor Rejected (0), so a later 0 proves that finished was emitted.
    int filesResult = -1;
    QObject::connect(files, &QFileDialog::finished, [&filesResult](int result) { filesResult = result; });
    ASSERT_TRUE(celebration->isVisible() && files->isVisible());

    SovelSession::instance().reject(kToken);
    ASSERT_TRUE(app->findChild<QWidget*>("signInPlaceholder"));
    // A write of the old page that fails now (its session is gone) has nothing to say over sign-in.
    ASSERT_TRUE(page);
    // The old page is still alive at this point, because its deferred deletion has not been
    // delivered. Sending those events earlier would leave no page to raise the toast from.
    toast(page, QStringLiteral("Couldn't save the mark — no connection. Try again."));
    EXPECT_EQ(currentToast(window), nullptr);
    EXPECT_FALSE(files->isVisible());
    EXPECT_EQ(filesResult, QDialog::Rejected) << "whoever waits for the file dialog goes on";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(celebration);
}

TEST_F(StartupTest, ReturningToTheForegroundVerifiesAgain)
{
    storeValidSession();
    BriskoApp* app = start();
    ASSERT_TRUE(app);
    // Feeds the states to the lifecycle directly, so the test alone decides their order.
    const auto becomes = [app](Qt::ApplicationState state) {
        Q_UNUSED(app);
        AppLifecycle::instance().applicationStateChanged(state);
    };
    becomes(Qt::ApplicationActive);
    // Gives reactions to the first activation time to finish, so that they are not counted after
    // the clearing below.
    waitUntil([] { return false; }, 50);
    // The shell's sidebar asks for the installed sections once at start.
    waitUntil([this] { return !server.requests("/api/sections").isEmpty(); });
    server.clear();
    trace.clear();

    becomes(Qt::ApplicationInactive);
    becomes(Qt::ApplicationHidden);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(server.requests("/_native/session").isEmpty()) << "leaving the foreground verifies nothing";
    EXPECT_TRUE(trace.isEmpty());

    becomes(Qt::ApplicationActive);
    becomes(Qt::ApplicationActive); // no change, no second check
    EXPECT_TRUE(waitUntil([this] { return server.requests("/_native/session").size() == 1; }));
    // Waits on after the first request, because a second one sent slightly later would otherwise
    // be missed.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server.requests("/_native/session").size(), 1);
    EXPECT_EQ(trace, QStringList { "registerPush" });
}

// The secondary entry points with runners that only note that they ran.
class EntryPointsTest : public StartupTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it resets the services and fills the trace that these
        // runners share.
        StartupTest::SetUp();
        EntryRunners& runners = EntryRunners::current();
        runners.runAssist = [this](QPointer<kit::Engine>) { return noted(&trace, "runAssist"); };
        runners.runWake = [this](QPointer<kit::Engine>) { return noted(&trace, "runWake"); };
        runners.runAlarm = [this](QPointer<kit::Engine>) { return noted(&trace, "runAlarm"); };
        // A request to close becomes a trace entry, so it can be compared in order with the other
        // steps.
        QObject::connect(engine.get(), &kit::Engine::closeRequested, [this] { trace.append("close"); });
    }
    void TearDown() override
    {
        // Undone in reverse order: the runners capture this and are dropped before the base
        // fixture is taken down.
        EntryRunners::reset();
        StartupTest::TearDown();
    }

    // Runs an entry to its end; false when it ended with an error.
    bool run(QCoro::Task<void> (*entry)(QPointer<kit::Engine>))
    {
        // The entry is called directly instead of through the engine, so its exception reaches
        // this place and turns into a result.
        try {
            waitTask(entry(engine.get()));
        } catch (...) {
            return false;
        }
        return true;
    }
};

TEST_F(EntryPointsTest, TheQuickAssistPanelOpensOnlyForASignedInUser)
{
    // expiresIn is an offset from now in milliseconds; without a value nothing is stored. An
    // offset of -1000 gives a record that ran out a second ago.
    struct Case {
        const char* name;
        std::optional<qint64> expiresIn;
        QStringList trace;
    };
    const QList<Case> cases {
        { "no stored session", std::nullopt, { "read", "close" } },
        { "expired session", -1000, { "read", "close" } },
        { "active session", kMonth, { "read", "runAssist" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session restored by one case would otherwise still be there in the next.
        SovelSession::instance().resetForTesting();
        trace.clear();
        host.stored.reset();
        if (c.expiresIn)
            host.stored = sessionRecordFor(kToken, QDateTime::currentMSecsSinceEpoch() + *c.expiresIn);
        EXPECT_TRUE(run(assistMain));
        // The exact match also shows that the panel runs none of the loading steps of the main
        // entry.
        EXPECT_EQ(trace, c.trace);
    }
}

TEST_F(EntryPointsTest, TheAlarmRingsWithOrWithoutASessionAndTheListenerNeedsNone)
{
    EXPECT_TRUE(run(alarmMain));
    // Nothing is stored here, so the read succeeds with an empty value and the alarm goes on
    // regardless.
    EXPECT_EQ(trace, (QStringList { "read", "runAlarm" }));
    EXPECT_FALSE(SovelSession::instance().active());

    trace.clear();
    EXPECT_TRUE(run(wakeMain));
    EXPECT_EQ(trace, QStringList { "runWake" }) << "the listener restores no session";
}

TEST_F(EntryPointsTest, AnErrorOfTheSessionStoreEndsThemBeforeAnyContent)
{
    const kit::MethodReply answers[] = {
        kit::MethodReply::error("sovel_storage", "Local account storage is unavailable"),
        kit::MethodReply::notImplemented(),
    };
    // The same two answers lead the main entry to sign-in; these entries end with an error
    // instead.
    for (const kit::MethodReply& answer : answers) {
        host.scripts["read"] = [answer](const kit::MethodCall&) { return answer; };
        // The wake entry is left out because it does not read the session. The scripted read
        // leaves no note, so an empty trace means that no runner ran and no close was requested.
        for (auto entry : { assistMain, alarmMain }) {
            trace.clear();
            SovelSession::instance().resetForTesting();
            EXPECT_FALSE(run(entry));
            EXPECT_TRUE(trace.isEmpty()) << trace.join(", ").toStdString();
            EXPECT_FALSE(engine->viewController()->rootView());
        }
    }

    // Started by a host, the failure ends the entry quietly: nothing runs, nothing is shown.
    engine->runFunction(dorvo_entry_alarmMain);
    engine->runFunction(dorvo_entry_assistMain);
    // Leaves time for a late step to appear. The host still gives the last answer of the loop
    // above, notImplemented.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_FALSE(engine->viewController()->rootView());
}

} // namespace
