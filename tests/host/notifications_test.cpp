// Runs on a private session bus (dbus-run-session), where the test owns the notification service.
#include "host/mac_bridge.h"
#include "host/services/desktop_services.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include "support/temp_dir.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using kit::MethodReply;

namespace {

// Serves as the bus name and, in emitSignal(), also as the interface name, since the two are the
// same string.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server that keeps what it was sent and clicks when told.
class FakeServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as received. replaces is the id the caller sent, and id is the one it got
    // back.
    struct Note {
        QString app;
        uint replaces;
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
        uint id;
    };

    // Each server needs a connection name of its own, because connectToBus() returns the existing
    // connection for a name already in use. A separate connection also gives the server its own
    // unique bus name. The service name is not claimed here but in take().
    FakeServer(const QString& connection, QStringList capabilities = {})
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection))
        , m_capabilities(std::move(capabilities))
    {
        // Exported before the service name is taken, so whoever finds the name also finds the
        // object.
        EXPECT_TRUE(m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots));
    }
    ~FakeServer() override
    {
        leave();
        const QString name = m_bus.name();
        // Qt closes a connection only when no QDBusConnection object refers to it any more, so the
        // member lets go first. Its name is copied beforehand because it is lost with the
        // assignment.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }

    bool take() { return m_bus.registerService(kService); }
    // Gives up the name only. The connection and the object stay, so a server that has left can
    // still send signals.
    void leave() { m_bus.unregisterService(kService); }
    QString uniqueName() const { return m_bus.baseService(); }

    void click(uint id) { emitSignal(m_bus, QStringLiteral("ActionInvoked"), { id, QStringLiteral("default") }); }
    // Both arguments are unsigned to give the signal the D-Bus signature "uu"; a plain 2 would be
    // sent as a signed integer.
    void closed(uint id) { emitSignal(m_bus, QStringLiteral("NotificationClosed"), { id, 2u }); }
    // Takes the connection as a parameter so that a test can send the same signal from a different
    // sender. Sending only queues the message, so tests have to wait for its effect.
    static void emitSignal(QDBusConnection& bus, const QString& name, const QVariantList& args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
        signal.setArguments(args);
        EXPECT_TRUE(bus.send(signal));
    }

    std::vector<Note> notes;

public Q_SLOTS:
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        // A replacement keeps its id and a new notification gets the next one. The first is 41 and
        // the second 42; a post that replaces 41 returns 41 and leaves the counter alone.
        const uint id = replaces ? replaces : ++m_last;
        notes.push_back({ app, replaces, summary, body, actions, hints, timeout, id });
        return id;
    }
    // Decides how the body is expected to arrive: plain with the default empty list, escaped when
    // "body-markup" is in it.
    QStringList GetCapabilities() { return m_capabilities; }
    // Qt sends the return value as the first output argument and the reference parameters after
    // it, in order.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    void CloseNotification(uint) { }

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_last = 40;
};

// Puts the bridge between a fake notification server on the session bus and a fake app on the
// messenger. Calls go from m_app through the bridge to the server; clicks come back as D-Bus
// signals and reach the app as calls on the desktop channel.
class Notifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run this test inside dbus-run-session";
        m_server = std::make_unique<FakeServer>(QStringLiteral("server"));
        // Fails if another program already owns the service, in which case the notifications would
        // go there.
        ASSERT_TRUE(m_server->take());
        std::tie(m_host, m_app) = kit::BinaryMessenger::createPair(&m_owner);
        m_bridge = std::make_unique<MacBridge>(m_home.file(QStringLiteral("host.conf")));
        m_bridge->setServices(std::make_unique<DesktopServices>(*m_bridge));
        m_bridge->registerWith(nullptr, m_host);
        m_desktop = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/desktop"), m_app);
        // Plays the app and writes down each call as the method and its argument, such as "open
        // chat".
        m_desktop->setMethodCallHandler([this](const kit::MethodCall& call, kit::MethodResultPtr result) {
            m_toApp << call.method + QLatin1Char(' ') + call.arguments.toString();
            result->success();
        });
    }

    MethodReply call(const QString& channel, const QString& method, const QVariant& args = {})
    {
        // The temporary channel lives until the end of the full expression, so it outlasts the
        // wait.
        return QCoro::waitFor(kit::MethodChannel(channel, m_app).call(method, args));
    }

    // Shows a notification and waits until the server has it; its id there.
    uint show(const QVariant& args, FakeServer* server = nullptr)
    {
        server = server ? server : m_server.get();
        // The reply may come before the server has the notification, so its arrival is told by the
        // count growing by one.
        const size_t before = server->notes.size();
        const MethodReply r = call(QStringLiteral("brisko/notify"), QStringLiteral("show"), args);
        EXPECT_TRUE(r.ok() && !r.value.isValid());
        EXPECT_TRUE(testsupport::waitUntil([&] { return server->notes.size() == before + 1; }));
        // Zero means that nothing was received; this server counts from 41 and does not hand out
        // zero itself.
        return server->notes.empty() ? 0 : server->notes.back().id;
    }

    // Reads the pending target and clears it, so a second call without a new click gives an
    // invalid value.
    QVariant takeOpen() { return call(QStringLiteral("brisko/desktop"), QStringLiteral("takeOpen")).value; }

    // Proves that nothing sent before reached the app: a real click sent after it must be the
    // first and only thing to arrive. Expects the app side to have had nothing yet.
    void expectNothingReachedTheApp()
    {
        ASSERT_TRUE(m_toApp.isEmpty());
        const uint marker = show(QVariantMap { { "open", QStringLiteral("marker") } });
        m_server->click(marker);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !m_toApp.isEmpty(); }));
        // Leaves time for a stray click that might arrive behind the marker.
        QTest::qWait(50);
        EXPECT_EQ(m_toApp.join(QLatin1Char('|')), QStringLiteral("open marker"));
        // Takes the marker's target and empties the log, so that the helper can be used again in
        // the same test.
        EXPECT_EQ(takeOpen(), QVariant(QStringLiteral("marker")));
        m_toApp.clear();
    }

    // Declared before the bridge, so the directory holding its settings file outlives it.
    testsupport::TempHome m_home;
    QObject m_owner;
    std::unique_ptr<FakeServer> m_server;
    kit::BinaryMessenger* m_host = nullptr;
    kit::BinaryMessenger* m_app = nullptr;
    std::unique_ptr<MacBridge> m_bridge;
    std::unique_ptr<kit::MethodChannel> m_desktop;
    QStringList m_toApp;
};

TEST_F(Notifications, ShowWithoutArgumentsAndItsClickOpenTheChatOnce)
{
    const uint id = show(QVariant());
    const FakeServer::Note& note = m_server->notes.back();
    EXPECT_EQ(note.app, QStringLiteral("Dorvo"));
    EXPECT_EQ(note.summary, QStringLiteral("Dorvo"));
    EXPECT_EQ(note.body, QString());
    EXPECT_EQ(note.replaces, 0u);
    EXPECT_TRUE(note.actions.contains(QStringLiteral("default")));
    EXPECT_TRUE(note.hints.contains(QStringLiteral("sound-name")));
    // Showing alone must not open anything; only the click does.
    EXPECT_TRUE(m_toApp.isEmpty());

    m_server->click(id);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_toApp.isEmpty(); }));
    EXPECT_EQ(m_toApp, QStringList { QStringLiteral("open chat") });
    EXPECT_EQ(takeOpen(), QVariant(QStringLiteral("chat")));
    // The first takeOpen consumed the target.
    EXPECT_FALSE(takeOpen().isValid());
}

TEST_F(Notifications, TwoClicksBeforeTakeOpenLeaveTheSecondTarget)
{
    const uint today = show(QVariantMap { { "title", QStringLiteral("Утро") }, { "body", QStringLiteral("План") },
        { "open", QStringLiteral("today") }, { "id", QStringLiteral("a") } });
    const uint tasks = show(QVariantMap { { "open", QStringLiteral("tasks") }, { "id", QStringLiteral("b") } });
    EXPECT_EQ(m_server->notes[0].summary, QStringLiteral("Утро"));
    EXPECT_EQ(m_server->notes[0].body, QStringLiteral("План"));
    EXPECT_NE(today, tasks);

    m_server->click(today);
    m_server->click(tasks);
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_toApp.size() == 2; }));
    // Both clicks reach the app, in order, but just one target is kept for takeOpen, and the later
    // one overwrites the earlier.
    EXPECT_EQ(m_toApp, (QStringList { QStringLiteral("open today"), QStringLiteral("open tasks") }));
    EXPECT_EQ(takeOpen(), QVariant(QStringLiteral("tasks")));
    EXPECT_FALSE(takeOpen().isValid());
}

TEST_F(Notifications, OnlyTheOwnerClickingOurOwnNotificationCounts)
{
    const uint id = show(QVariantMap { { "open", QStringLiteral("chat") } });

    // Another program on the bus sends the very same signal.
    QDBusConnection forger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
    ASSERT_TRUE(forger.isConnected());
    // Path, interface, name and arguments all match a real click, so only the sender can give the
    // forgery away.
    FakeServer::emitSignal(forger, QStringLiteral("ActionInvoked"), { id, QStringLiteral("default") });
    // The owner itself, for a notification that is not ours.
    m_server->click(id + 100);
    expectNothingReachedTheApp();
    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));

    // A closed notification is forgotten; a click for it after that counts no more.
    const uint closed = show(QVariantMap { { "open", QStringLiteral("today") } });
    m_server->closed(closed);
    // Gives the closing time to be handled before the click follows.
    QTest::qWait(50);
    m_server->click(closed);
    expectNothingReachedTheApp();
}

// Ids belong to the server that issued them, so those of the old owner must be dropped when
// another takes over.
TEST_F(Notifications, ANewOwnerOfTheServiceStartsAfresh)
{
    const uint early = show(QVariantMap { { "open", QStringLiteral("today") } });
    m_server->leave();
    FakeServer next(QStringLiteral("next"));
    ASSERT_TRUE(next.take());
    // Waits until the bus names the new owner. The further 50 ms let the bridge hear of the change
    // too.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return QDBusConnection::sessionBus().interface()->serviceOwner(kService).value() == next.uniqueName();
    }));
    QTest::qWait(50);

    // The old server is no longer the owner; the new one never posted that id.
    m_server->click(early);
    // Both servers count from 41, so early and later are the same number. This click must be
    // ignored because the new owner has posted nothing yet, while the same id counts after the
    // next show(). A leftover entry would appear as "open today".
    next.click(early);
    const uint later = show(QVariantMap { { "open", QStringLiteral("tasks") } }, &next);
    next.click(later);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_toApp.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_EQ(m_toApp, QStringList { QStringLiteral("open tasks") });
}

// Uses call() instead of show() so as not to wait for the server in between. The second post can
// then be made before the id of the first is known, and it must still carry that id.
TEST_F(Notifications, ASecondPostOfOneIdBeforeTheFirstIsAnsweredStillReplacesIt)
{
    for (const char* body : { "first", "second" })
        call(QStringLiteral("brisko/notify"), QStringLiteral("show"),
            QVariantMap { { "id", QStringLiteral("timer") }, { "body", QString::fromLatin1(body) } });
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server->notes.size() == 2; }));
    EXPECT_EQ(m_server->notes[1].replaces, m_server->notes[0].id);
    EXPECT_EQ(m_server->notes[1].body, QStringLiteral("second"));
}

TEST_F(Notifications, TheSameIdReplacesAndMarkupIsShownAsText)
{
    const uint first = show(QVariantMap { { "id", QStringLiteral("alarm") }, { "body", QStringLiteral("a < b & c") } });
    show(QVariantMap { { "id", QStringLiteral("alarm") }, { "open", QStringLiteral("today") } });
    ASSERT_EQ(m_server->notes.size(), 2u);
    EXPECT_EQ(m_server->notes[1].replaces, first);
    // This server shows no markup, so the text goes as it is.
    EXPECT_EQ(m_server->notes[0].body, QStringLiteral("a < b & c"));

    // The id is unchanged but its target is now that of the second post. The first post named
    // none, so a stale entry would not open "today".
    m_server->click(first);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_toApp.isEmpty(); }));
    EXPECT_EQ(m_toApp, QStringList { QStringLiteral("open today") });

    // A server that renders markup gets the body escaped, so tags and links stay text.
    m_server->leave();
    FakeServer markup(QStringLiteral("markup"), { QStringLiteral("body"), QStringLiteral("body-markup") });
    ASSERT_TRUE(markup.take());
    // Time for the bridge to notice the new owner, whose capabilities differ from those of the old
    // one.
    QTest::qWait(50);
    show(QVariantMap { { "body", QStringLiteral("<a href=\"x\">go</a> & more") } }, &markup);
    // Quotation marks are escaped along with the angle brackets and the ampersand.
    EXPECT_EQ(markup.notes.back().body, QStringLiteral("&lt;a href=&quot;x&quot;&gt;go&lt;/a&gt; &amp; more"));
}

TEST_F(Notifications, RequestTellsWhetherANotificationServiceAnswers)
{
    EXPECT_EQ(call(QStringLiteral("brisko/notify"), QStringLiteral("request")).value, QVariant(true));
    m_server->leave();
    // Waits until the name is really gone from the bus, since otherwise the next request could
    // still find the service.
    ASSERT_TRUE(testsupport::waitUntil(
        [] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(); }));
    EXPECT_EQ(call(QStringLiteral("brisko/notify"), QStringLiteral("request")).value, QVariant(false));
    // Showing with no service still answers null at once.
    const MethodReply r = call(QStringLiteral("brisko/notify"), QStringLiteral("show"), QVariantMap {});
    // A missing service is not an error for show: the reply has the same shape as after a
    // delivered notification.
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.value.isValid());
}

} // namespace

#include "notifications_test.moc"
