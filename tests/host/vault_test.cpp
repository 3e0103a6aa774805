// The secure store behind "keva/sovel". The keychain cases run against a real Secret Service
// (scripts/with-keyring starts one) and skip without it; the memory-only cases run where no
// session bus exists at all.
#include "host/app_identity.h"
#include "host/sovel_vault.h"

#include "support/temp_dir.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// A fixed reading of the clock in milliseconds, so that expiry does not depend on the day the
// tests run.
constexpr qint64 kNow = 1900000000000;
constexpr qint64 kHour = 3600 * 1000;

// The connection is checked first because an unconnected bus has no interface object to ask. Only
// a service that is already running counts, not one the bus could start on demand.
bool secretServiceRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

QVariantMap record(const QString& token, qint64 expiresAt, const QString& account = QStringLiteral("acc-1"),
    const QString& session = QStringLiteral("ses-1"))
{
    // The expiry is kept as a 64-bit number, since milliseconds of this size do not fit an int.
    return { { "account_id", account }, { "session_id", session }, { "access_token", token },
        { "expires_at", QVariant::fromValue<qlonglong>(expiresAt) } };
}

// Creates the folders on the way and reports a short write as failure. The file is closed on
// return, so its content is on disk for the next step.
bool writeFile(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

class VaultFixture : public ::testing::Test {
protected:
    // The pair is made once per test and outlives every restart, so the app side keeps talking to
    // whichever vault is registered now.
    VaultFixture() { std::tie(m_host, m_app) = kit::BinaryMessenger::createPair(&m_owner); }

    // A store as a new start of the host would make it: nothing in memory.
    SovelVault& restartVault(const QString& build = QStringLiteral("development"))
    {
        SovelVaultOptions options;
        options.bundleID = m_bundle;
        options.build = build;
        options.settingsFile = home.file("host-settings.conf");
        options.hostFile = home.file("host.conf");
        // Counts requests to quit instead of ending the test process.
        options.quit = [this] { ++quits; };
        // Reads the member at each call, so a test moves time by setting now, without a restart.
        options.clock = [this] { return now; };
        // The assignment destroys the previous vault before the new one registers. Bundle and file
        // paths stay the same, so whatever was stored outside memory is found again; only the
        // build may differ.
        m_vault = std::make_unique<SovelVault>(options);
        m_vault->registerWith(m_host);
        return *m_vault;
    }

    kit::MethodReply call(const QString& method, const QVariant& arguments = {})
    {
        kit::MethodChannel channel(QStringLiteral("keva/sovel"), m_app);
        // Runs the event loop until the reply comes, so a test reads as plain steps although the
        // vault answers asynchronously.
        return QCoro::waitFor(channel.call(method, arguments));
    }

    // Reads through the channel, so the value may come from memory. To prove that something
    // reached the keychain, call restartVault() first.
    QVariant stored() { return call("read").value; }

    // Every refusal looks the same from outside: a fixed code, a fixed text and no details, so the
    // cause is not passed on to the app.
    static void expectStorageError(const kit::MethodReply& reply)
    {
        EXPECT_EQ(reply.kind, kit::MethodReply::Error);
        EXPECT_EQ(reply.code, QStringLiteral("sovel_storage"));
        EXPECT_EQ(reply.message, QStringLiteral("Local account storage is unavailable"));
        EXPECT_FALSE(reply.details.isValid());
    }

    TempHome home;
    qint64 now = kNow;
    int quits = 0;

private:
    // Declared before the vault and so destroyed after it.
    QObject m_owner;
    kit::BinaryMessenger* m_host = nullptr;
    kit::BinaryMessenger* m_app = nullptr;
    std::unique_ptr<SovelVault> m_vault;
    // Each test has an item of its own in the shared keyring.
    QString m_bundle = QStringLiteral("app.dorvo.test.") + QUuid::createUuid().toString(QUuid::Id128);
};

class VaultTest : public VaultFixture {
protected:
    void SetUp() override
    {
        if (!secretServiceRunning())
            GTEST_SKIP() << "no Secret Service on the session bus";
        restartVault();
    }

    // Runs after a skipped SetUp() too, hence the second check for the service. The fresh vault
    // goes back to the default build, so the wipe aims at the item the tests saved whatever vault
    // they ended with.
    void TearDown() override
    {
        if (secretServiceRunning()) {
            restartVault();
            call("wipe"); // leaves no item behind in a real keyring
        }
    }
};

// Only a later expiry, for the stored token, before that token runs out, is accepted. Anything
// else, even arguments of the wrong type, is answered with a successful false and not with an
// error.
TEST_F(VaultTest, ExtendMovesOnlyAnUnexpiredExpiryOfTheSameTokenLater)
{
    const qint64 expiry = kNow + kHour;
    struct Case {
        const char* name;
        QVariant arguments;
        qint64 clock;
        bool extends;
    } cases[] = {
        { "same expiry", QVariantMap { { "access_token", "tok" }, { "expires_at", expiry } }, kNow, false },
        { "earlier expiry", QVariantMap { { "access_token", "tok" }, { "expires_at", expiry - 1 } }, kNow, false },
        { "another token", QVariantMap { { "access_token", "tok-2" }, { "expires_at", expiry + kHour } }, kNow, false },
        { "expiry as text", QVariantMap { { "access_token", "tok" }, { "expires_at", "later" } }, kNow, false },
        { "no token", QVariantMap { { "expires_at", expiry + kHour } }, kNow, false },
        { "not a map", QVariant(QStringLiteral("tok")), kNow, false },
        { "stored one just ran out", QVariantMap { { "access_token", "tok" }, { "expires_at", expiry + kHour } },
            expiry, false },
        { "later expiry", QVariantMap { { "access_token", "tok" }, { "expires_at", expiry + kHour } }, kNow, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = kNow;
        // Saved anew in each round, with the clock set back first, so every case starts from the
        // same expiry one hour ahead.
        ASSERT_TRUE(call("save", record("tok", expiry)).ok());
        // For "stored one just ran out" the clock equals the stored expiry: that very moment
        // already counts as expired, so one more hour is refused.
        now = c.clock;
        const kit::MethodReply reply = call("extend", c.arguments);
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply.value, QVariant(c.extends));
        EXPECT_EQ(stored().toMap().value("expires_at").toLongLong(), c.extends ? expiry + kHour : expiry);
        // What memory holds is what the keychain holds.
        restartVault();
        EXPECT_EQ(stored().toMap().value("expires_at").toLongLong(), c.extends ? expiry + kHour : expiry);
    }
}

// Rejecting does not delete the record but sets its expiry to 0, which keeps the account known
// while the token is over. A rejection that names another token changes nothing, so a late one for
// a replaced token cannot end the new one.
TEST_F(VaultTest, RejectEndsOnlyTheStoredToken)
{
    EXPECT_EQ(call("reject", "tok").value, QVariant()) << "nothing stored";
    EXPECT_TRUE(call("reject", "tok").ok());
    EXPECT_EQ(stored(), QVariant());

    ASSERT_TRUE(call("save", record("tok", kNow + kHour)).ok());
    const kit::MethodReply other = call("reject", "tok-2");
    EXPECT_TRUE(other.ok());
    EXPECT_EQ(other.value, QVariant());
    EXPECT_EQ(stored(), QVariant(record("tok", kNow + kHour)));

    EXPECT_TRUE(call("reject", "tok").ok());
    EXPECT_EQ(stored().toMap().value("expires_at").toLongLong(), 0);
    const QVariantMap later { { "access_token", "tok" }, { "expires_at", kNow + 2 * kHour } };
    // With expiry 0 the stored token counts as run out, so a later expiry for the same token
    // cannot revive it.
    EXPECT_EQ(call("extend", later).value, QVariant(false));
    restartVault();
    EXPECT_EQ(stored().toMap().value("expires_at").toLongLong(), 0);
}

// A save replaces the whole record, but not with one of another account, unless the two records
// carry different origins.
TEST_F(VaultTest, SaveKeepsOneAccountAndChecksTheRecord)
{
    ASSERT_TRUE(call("save", record("tok", kNow + kHour)).ok());
    const QVariantMap renewed = record("tok-2", kNow + 2 * kHour, "acc-1", "ses-2");
    const kit::MethodReply same = call("save", renewed);
    EXPECT_TRUE(same.ok());
    EXPECT_EQ(same.value, QVariant());
    restartVault();
    EXPECT_EQ(stored(), QVariant(renewed)) << "replaced whole, kept in the keychain";

    // Neither record has an origin here, and that counts as the same service, so acc-2 is refused
    // while acc-1 is stored.
    expectStorageError(call("save", record("tok-3", kNow + kHour, "acc-2")));
    QVariantMap noAccount = record("tok", kNow + kHour);
    noAccount.remove("account_id");
    expectStorageError(call("save", noAccount));
    EXPECT_EQ(stored(), QVariant(renewed));
    // Of one service, only its own account; a record kept for another service gives way.
    QVariantMap here = renewed;
    here.insert("origin", "https://a.example");
    // Adding an origin to the record of the same account is an ordinary replacement.
    ASSERT_TRUE(call("save", here).ok());
    QVariantMap sameService = record("tok-3", kNow + kHour, "acc-2");
    sameService.insert("origin", "https://a.example");
    expectStorageError(call("save", sameService));
    // Same account as the one just refused; only the origin differs, and that lets it replace the
    // stored record.
    QVariantMap otherService = record("tok-4", kNow + kHour, "acc-2");
    otherService.insert("origin", "https://b.example");
    ASSERT_TRUE(call("save", otherService).ok());
    restartVault();
    EXPECT_EQ(stored(), QVariant(otherService));

    restartVault();
    // Empties the store, so the records below are refused for their own content and not because
    // another account is already there.
    call("wipe");
    const QVariant invalid[] = {
        QVariant(QStringLiteral("not a record")),
        QVariantMap { { "account_id", "a" }, { "access_token", "t" }, { "expires_at", "soon" } },
        QVariantMap { { "account_id", "a" }, { "access_token", 5 }, { "expires_at", 1 } },
        QVariantMap { { "account_id", 7 }, { "access_token", "t" }, { "expires_at", 1 } },
    };
    for (const QVariant& arguments : invalid)
        expectStorageError(call("save", arguments));
    // A refused record leaves nothing behind, not even in memory.
    EXPECT_EQ(stored(), QVariant());
}

// The build is part of the item's key. Reading under build 42 finds nothing, and it neither moves
// nor removes the development item.
TEST_F(VaultTest, EachBuildVersionHasAnItemOfItsOwn)
{
    ASSERT_TRUE(call("save", record("tok", kNow + kHour)).ok());
    restartVault(QStringLiteral("42"));
    EXPECT_EQ(stored(), QVariant());
    restartVault();
    EXPECT_EQ(stored(), QVariant(record("tok", kNow + kHour)));
}

// Each block starts the early read and then makes a call straight away, with no turn of the event
// loop in between. Whichever finishes first, the answer must match the latest save or wipe and not
// the state at the start.
TEST_F(VaultTest, AReadBegunAtStartAnswersLikeARead)
{
    const QVariantMap first = record("tok", kNow + kHour);
    const QVariantMap renewed = record("tok-2", kNow + 2 * kHour);

    // Stored before the start: the first read finds it.
    ASSERT_TRUE(call("save", first).ok());
    restartVault().readAhead();
    EXPECT_EQ(stored(), QVariant(first));
    // Changed after that start: the next start sees the change.
    ASSERT_TRUE(call("save", renewed).ok());
    restartVault().readAhead();
    EXPECT_EQ(stored(), QVariant(renewed));

    // A wipe while the early read is under way: nothing comes back.
    restartVault().readAhead();
    ASSERT_TRUE(call("wipe").ok());
    EXPECT_EQ(stored(), QVariant());
    // A new start has no memory of the wipe, so only the keychain can answer this.
    restartVault().readAhead();
    EXPECT_EQ(stored(), QVariant()) << "the item is gone from the keychain";

    // Nothing stored at the start, then a sign-in: the save counts, not the early "nothing".
    restartVault().readAhead();
    ASSERT_TRUE(call("save", first).ok());
    EXPECT_EQ(stored(), QVariant(first));
    // Without this restart the check would show only that memory was right, not that the save
    // reached the keychain as well.
    restartVault();
    EXPECT_EQ(stored(), QVariant(first));
}

TEST(VaultBuild, TheHostsOwnStoreIsNamedAfterTheProjectVersion)
{
    // The names are global to the process and part of the standard paths other tests use, so they
    // are put back at the end.
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    setUpAppIdentity();
    const QString version = QCoreApplication::applicationVersion();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+")).match(version).hasMatch()) << version.toStdString();
    // With no build given, the key takes the application version: 1.4 would give
    // "sovel-session-1.4". The version must therefore be set before the vault is asked for its
    // key.
    EXPECT_EQ(SovelVault(SovelVaultOptions {}).itemKey(), QStringLiteral("sovel-session-") + version);
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
    QCoreApplication::setApplicationVersion({});
}

// The id is 32 lowercase hex digits. It survives a restart, so it is stored outside memory, and a
// wipe makes the next request yield a new one.
TEST_F(VaultTest, InstallationIdIsStableUntilAWipe)
{
    const QString first = call("installation").value.toString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(call("installation").value.toString(), first);
    restartVault();
    EXPECT_EQ(call("installation").value.toString(), first);

    ASSERT_TRUE(call("wipe").ok());
    restartVault();
    const QString next = call("installation").value.toString();
    EXPECT_NE(next, first);
    EXPECT_EQ(next.size(), 32);
}

TEST_F(VaultTest, UnlistedMethodsAreNotImplemented)
{
    // Names are matched exactly: a capital letter, a trailing space or an empty name finds no
    // method.
    for (const char* method : { "Read", "delete", "", "installation " })
        EXPECT_TRUE(call(method).isNotImplemented()) << method;
}

TEST_F(VaultTest, WipeRemovesExactlyTheAppsOwnDataAndQuits)
{
    ASSERT_TRUE(call("save", record("tok", kNow + kHour)).ok());
    const QString installation = call("installation").value.toString();

    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString genericData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_TRUE(writeFile(data + "/offline/a.json"));
    ASSERT_TRUE(writeFile(cache + "/b.bin"));
    // A neighbour of the same organisation and a folder outside, reachable only through links.
    const QString neighbour = genericData + "/" + QCoreApplication::organizationName() + "/Other/keep.txt";
    ASSERT_TRUE(writeFile(neighbour));
    const QString outside = home.file("outside");
    ASSERT_TRUE(writeFile(outside + "/precious.txt"));
    // One link at the top and one deeper down, as a removal that follows links at either level
    // would delete the file outside.
    ASSERT_TRUE(QFile::link(outside, data + "/linked"));
    ASSERT_TRUE(QFile::link(outside, data + "/offline/linked-too"));
    // The list is checked before wiping: exactly these two folders may be deleted.
    ASSERT_EQ(restartVault().appFolders(), (QStringList { data, cache }));

    const kit::MethodReply reply = call("wipe");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value, QVariant());
    // Waited for, because the request to quit may come after the reply.
    EXPECT_TRUE(waitUntil([this] { return quits == 1; }));

    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    // With no service origin stored, the settings file goes altogether.
    EXPECT_FALSE(QFileInfo::exists(home.file("host-settings.conf")));

    // Starts with empty memory, so the next two checks look at what is left in storage.
    restartVault();
    EXPECT_EQ(stored(), QVariant()) << "the keychain item is gone";
    EXPECT_NE(call("installation").value.toString(), installation);
}

// The two files are treated in opposite ways: in the settings file everything but service_origin
// goes, while in the host file only the voice goes and the rest stays.
TEST_F(VaultTest, WipeKeepsTheServiceOriginAndForgetsTheVoice)
{
    const QString installation = call("installation").value.toString();
    {
        // The inner block matters: QSettings writes its values out at the latest when destroyed,
        // so both files are complete before the wipe.
        QSettings settings(home.file("host-settings.conf"), QSettings::IniFormat);
        settings.setValue("service_origin", "https://sovel.example");
        settings.setValue("appearance_theme", "dark");
        QSettings host(home.file("host.conf"), QSettings::IniFormat);
        host.setValue("voice", "ru-irina");
        host.setValue("window", "kept");
    }
    ASSERT_TRUE(call("wipe").ok());

    QSettings settings(home.file("host-settings.conf"), QSettings::IniFormat);
    // Compares the whole list of keys, so any setting that outlived the wipe would show here.
    EXPECT_EQ(settings.allKeys(), QStringList { "service_origin" });
    EXPECT_EQ(settings.value("service_origin").toString(), "https://sovel.example");
    QSettings host(home.file("host.conf"), QSettings::IniFormat);
    EXPECT_FALSE(host.contains("voice"));
    EXPECT_EQ(host.value("window").toString(), "kept");
    restartVault();
    EXPECT_NE(call("installation").value.toString(), installation);
}

TEST_F(VaultTest, WipeRemovesALinkInPlaceOfTheAppFolderButNotItsTarget)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString target = home.file("elsewhere");
    ASSERT_TRUE(writeFile(target + "/precious.txt"));
    // The parent folder has to exist before a link can be made in it; the app's folder itself must
    // not, or the link could not take its place.
    QDir().mkpath(QFileInfo(data).path());
    ASSERT_TRUE(QFile::link(target, data));

    ASSERT_TRUE(call("wipe").ok());
    // exists() follows links and would say false for one left dangling; isSymLink() looks at the
    // link itself.
    EXPECT_FALSE(QFileInfo(data).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target + "/precious.txt"));
}

// Folders are removed before the keychain item, so a failure there stops the wipe with the sign-in
// still intact and no request to quit.
TEST_F(VaultTest, AWipeThatCannotRemoveAFolderFailsAndKeepsRunning)
{
    const QString cacheBase = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // The organisation's cache folder is a plain file: the app's folder inside cannot be reached.
    ASSERT_TRUE(writeFile(cacheBase + "/" + QCoreApplication::organizationName()));
    ASSERT_TRUE(call("save", record("tok", kNow + kHour)).ok());

    expectStorageError(call("wipe"));
    // The condition never holds, so this simply runs the event loop for 50 ms, in which a late
    // request to quit would be counted.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(stored(), QVariant(record("tok", kNow + kHour))) << "the keychain was not reached";
    // Clears the obstacle, or the wipe in TearDown() would fail as well and leave the item in the
    // keyring.
    QFile::remove(cacheBase + "/" + QCoreApplication::organizationName());
}

// ---- without any Secret Service ----

class VaultWithoutSecretServiceTest : public VaultFixture {
protected:
    // The reverse of VaultTest: these cases need a process without a session bus, so one
    // environment cannot run both groups.
    void SetUp() override
    {
        if (QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "a session bus exists here";
        restartVault();
    }
};

TEST_F(VaultWithoutSecretServiceTest, TheRecordLivesInMemoryOnly)
{
    // An early read with no bus to ask must end as "nothing stored", not as an error or a read
    // that never answers.
    restartVault().readAhead();
    EXPECT_EQ(call("read").value, QVariant());
    ASSERT_TRUE(call("save", record("tok", kNow + kHour)).ok());
    EXPECT_EQ(stored(), QVariant(record("tok", kNow + kHour)));
    const QVariantMap later { { "access_token", "tok" }, { "expires_at", kNow + 2 * kHour } };
    // Extending follows the same rules on the copy in memory, here from one hour ahead to two.
    EXPECT_EQ(call("extend", later).value, QVariant(true));
    EXPECT_EQ(stored().toMap().value("expires_at").toLongLong(), kNow + 2 * kHour);
    EXPECT_FALSE(call("installation").value.toString().isEmpty());

    restartVault();
    EXPECT_EQ(stored(), QVariant()) << "nothing outlives the process";

    ASSERT_TRUE(call("save", record("tok", kNow + kHour)).ok());
    // With no keychain to clear, a wipe still succeeds, asks to quit and drops the record from
    // memory.
    EXPECT_TRUE(call("wipe").ok());
    EXPECT_TRUE(waitUntil([this] { return quits == 1; }));
    EXPECT_EQ(stored(), QVariant());
}

} // namespace
