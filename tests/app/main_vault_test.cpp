// Start-up end to end in one process: the real secure store over a real Secret Service, the
// fixture server as the account service, and the app's entry point in an engine.
#include "base/app_paths.h"
#include "main.h"
#include "screens/sign_in.h"
#include "shell/brisko_app.h"
#include "shell/startup_services.h"
#include "sovel_session.h"

#include "app/wait_task.h"
#include "host/sovel_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <kit/engine.h>
#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QCoro/QCoroTask>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// In milliseconds, like currentMSecsSinceEpoch(), which it is added to: 86,400,000 a day.
constexpr qint64 kDay = 24LL * 3600 * 1000;

// A test first saves a session through a short-lived store, then starts the app over another store
// with the same options, and last reads back through a third. The shared options are what lets
// each of them find the same record.
class StartupEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The connection is tested first, so that the bus interface is asked only when there is a
        // bus. A skip here leaves SetUp early with options.settingsFile still empty, and TearDown
        // runs all the same.
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            GTEST_SKIP() << "no Secret Service on the session bus";
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(QString());
        SovelSession::instance().resetForTesting();
        StartupServices::reset();
        // Each test gets a new id, with 32 hex digits and no braces or dashes, so two runs do not
        // share one.
        options.bundleID = QStringLiteral("app.dorvo.test.") + QUuid::createUuid().toString(QUuid::Id128);
        options.settingsFile = home.file("host-settings.conf");
        options.quit = [] {};
    }

    void TearDown() override
    {
        // The engine goes before the store that was registered on its messenger. Left to the
        // members' own order, vault would go first, since it is declared last.
        engine.reset();
        vault.reset();
        // An empty settings file means that SetUp skipped before filling in the options, so there
        // is no store to wipe.
        if (!options.settingsFile.isEmpty())
            callStore("wipe");
        SovelSession::instance().resetForTesting();
        qunsetenv("DORVO_ORIGIN");
    }

    // Talks to a store of its own, as a later start of the host would find the keychain.
    kit::MethodReply callStore(const QString& method, const QVariant& arguments = {})
    {
        // Declared first and so destroyed last: the messenger pair is made with this owner, and
        // the store and the channel that use its two ends are gone by then.
        QObject owner;
        auto [host, app] = kit::BinaryMessenger::createPair(&owner);
        SovelVault store(options);
        store.registerWith(host);
        kit::MethodChannel channel(QStringLiteral("keva/sovel"), app);
        return waitTask(channel.call(method, arguments));
    }

    BriskoApp* launch()
    {
        engine = std::make_unique<kit::Engine>();
        vault = std::make_unique<SovelVault>(options);
        // Registered before the entry point runs, so that start-up already finds the store on the
        // other end of the channel.
        vault->registerWith(engine->hostMessenger());
        engine->runFunction(dorvo_entry_main);
        // The wait's own result is dropped. After ten seconds without a root view, or with one of
        // another type, the cast gives null, which is why callers assert on the pointer first.
        waitUntil([this] { return engine->viewController()->rootView() != nullptr; }, 10000);
        return qobject_cast<BriskoApp*>(engine->viewController()->rootView());
    }

    QVariantMap storeSession(qint64 expiresAt)
    {
        const QVariantMap record { { "account_id", "acc-1" }, { "session_id", "ses-1" }, { "access_token", "tok-e2e" },
            { "expires_at", QVariant::fromValue<qlonglong>(expiresAt) } };
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(callStore("save", record).ok());
        return record;
    }

    TempHome home;
    FixtureServer server;
    SovelVaultOptions options;
    std::unique_ptr<kit::Engine> engine;
    std::unique_ptr<SovelVault> vault;
};

TEST_F(StartupEndToEndTest, AStoredSessionOpensOnTheShellAndIsExtended)
{
    // The record is saved with three days left and the server answers with four, so the value read
    // at the end tells an extended session from an untouched one.
    const qint64 expiresAt = QDateTime::currentMSecsSinceEpoch() + 3 * kDay;
    storeSession(expiresAt);
    server.on("GET", "/_native/session")
        .reply(Reply::json(
            QJsonObject { { "account_id", "acc-1" }, { "session_id", "ses-1" }, { "expires_at", expiresAt + kDay } }));

    BriskoApp* app = launch();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->findChild<QWidget*>("shell"));
    EXPECT_EQ(SovelSession::instance().token(), QStringLiteral("tok-e2e"));
    // A fatal check, since the next line indexes the first request.
    ASSERT_EQ(server.requests("/_native/session").size(), 1);
    EXPECT_EQ(server.requests("/_native/session")[0].header("authorization"), QByteArray("Bearer tok-e2e"));
    // The app and its store are closed before the read, so the new expiry has to come from what
    // was kept and not from a running session.
    engine.reset();
    vault.reset();
    EXPECT_EQ(callStore("read").value.toMap().value("expires_at").toLongLong(), expiresAt + kDay);
}

TEST_F(StartupEndToEndTest, ASessionTheServiceNoLongerKnowsOpensOnSignIn)
{
    // The saved expiry is still three days ahead, so only the server's 401 can end this session.
    storeSession(QDateTime::currentMSecsSinceEpoch() + 3 * kDay);
    server.on("GET", "/_native/session").reply(Reply::json(QJsonObject { { "error", "session_required" } }, 401));

    BriskoApp* app = launch();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->findChild<SovelAuthScreen*>());
    // The token must be gone while the account id stays: ending a session does not forget whose it
    // was.
    EXPECT_FALSE(SovelSession::instance().token());
    EXPECT_EQ(SovelSession::instance().account(), QStringLiteral("acc-1"));
    // The store learns of it too: the next start finds the session ended.
    EXPECT_TRUE(waitUntil([this] { return callStore("read").value.toMap().value("expires_at").toLongLong() == 0; }));
}

} // namespace
