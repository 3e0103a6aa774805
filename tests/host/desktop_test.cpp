// Dorvo itself on a private X server and session bus: the hot key pressed through XTest, the tray
// menu clicked through the desktop's tray protocol, and what reaches the application read from a
// stand-in application library.
#include "host/services/tray_item.h"

#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSystemTrayIcon>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// XCB replies are allocated with malloc and belong to the caller. A null reply is fine to hold,
// since unique_ptr does not call its deleter for null.
template <typename T> using Reply = std::unique_ptr<T, decltype(&free)>;

// The desktop's side of the tray protocol (StatusNotifierWatcher): it takes the item's
// registration and can read and click the item's menu.
class TrayHost : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // The id is what a click sends back to the item. The type stays empty unless the item sends
    // one, as it does for a separator.
    struct Entry {
        int id;
        QString label, type;
    };

    // Uses a connection of its own rather than the shared session one, so it can be closed with
    // this object. The object is registered before the service name, so whoever sees the name
    // appear can already call it.
    TrayHost()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host")))
    {
        EXPECT_TRUE(m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        EXPECT_TRUE(m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }
    ~TrayHost() override
    {
        m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        // The connection stays open while a QDBusConnection still refers to it, so the member lets
        // go before the disconnect.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
    }

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // At most one item is kept; a later registration replaces the earlier one.
    QStringList items() const { return m_item.isEmpty() ? QStringList() : QStringList { m_item }; }
    QString item() const { return m_item; }

    // Asks the item for its layout and flattens it into a list, in the order the entries are
    // shown. On a bad reply it records a failure and returns an empty list.
    std::vector<Entry> menu()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_item, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
        // Parent 0 is the root, depth -1 means all levels, and an empty name list asks for all
        // properties.
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = m_bus.call(call);
        std::vector<Entry> entries;
        // A good reply has two arguments: the layout's revision and the layout itself.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            ADD_FAILURE() << "GetLayout: " << qPrintable(reply.errorMessage());
            return entries;
        }
        read(reply.arguments().at(1).value<QDBusArgument>(), entries);
        // The first entry is the menu itself.
        if (!entries.empty())
            entries.erase(entries.begin());
        return entries;
    }

    // Fetches the menu again on each call, so the id sent is a current one. The first entry with
    // this label is clicked; if there is none, the test fails.
    void click(const QString& label)
    {
        for (const Entry& e : menu()) {
            if (e.label != label)
                continue;
            QDBusMessage call = QDBusMessage::createMethodCall(
                m_item, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            // The argument types must match the method's D-Bus signature: an int id, the event
            // name, a variant and an unsigned timestamp. That is why the data is wrapped in
            // QDBusVariant and the last zero is unsigned.
            call << e.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            const QDBusMessage reply = m_bus.call(call);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
            return;
        }
        ADD_FAILURE() << "no menu entry " << qPrintable(label);
    }

public Q_SLOTS:
    // The item is remembered by the sender's unique bus name, not by the string it passes. Qt
    // fills in the trailing QDBusMessage itself; it is not part of the D-Bus signature.
    void RegisterStatusNotifierItem(const QString&, const QDBusMessage& message) { m_item = message.service(); }
    void RegisterStatusNotifierHost(const QString&) { }

private:
    // A layout node is a structure of id, properties and an array of children, each child being a
    // variant that holds another such node. The parent is appended before its children, so the
    // root always comes first. Underscores mark access keys and are dropped: "_Open" becomes
    // "Open".
    static void read(const QDBusArgument& arg, std::vector<Entry>& out)
    {
        int id = 0;
        QVariantMap properties;
        arg.beginStructure();
        arg >> id >> properties;
        out.push_back({ id, properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_')),
            properties.value(QStringLiteral("type")).toString() });
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant child;
            arg >> child;
            read(child.variant().value<QDBusArgument>(), out);
        }
        arg.endArray();
        arg.endStructure();
    }

    QDBusConnection m_bus;
    QString m_item;
};

// The test's own connection to the X server: it types through XTest and looks at windows.
class XServer {
public:
    // xcb_connect returns a connection object even on failure, and that object must still be
    // disconnected. m_root then stays 0, which is what ok() reports.
    XServer()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XServer()
    {
        for (xcb_window_t w : m_made)
            xcb_destroy_window(m_c, w);
        xcb_disconnect(m_c);
    }
    bool ok() const { return m_root != 0; }

    // The server returns one flat table with a fixed number of keysyms per keycode, so the row
    // gives the key. With a lowest keycode of 8 and 7 keysyms per key, index 399 is row 57 and the
    // result is 65. A keysym in any column matches, whatever modifier it would need. Without a
    // match the test fails and 0 is returned.
    quint8 keycode(quint32 keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> map(
            xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, count), nullptr),
            &free);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        const int per = map->keysyms_per_keycode;
        for (int i = 0; i < count * per; ++i)
            if (syms[i] == keysym)
                return quint8(setup->min_keycode + i / per);
        ADD_FAILURE() << "no key for keysym " << keysym;
        return 0;
    }

    // Presses the keys in order, holds them for holdMs, and lets go in reverse order.
    void keys(std::initializer_list<quint32> keysyms, int holdMs = 0)
    {
        // All codes are looked up before the first press, so no lookup falls between two presses.
        std::vector<quint8> codes;
        for (quint32 k : keysyms)
            codes.push_back(keycode(k));
        for (quint8 c : codes)
            xcb_test_fake_input(m_c, XCB_KEY_PRESS, c, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
        // Waits with the event loop running, so output from Dorvo is still collected and its D-Bus
        // calls are still answered while the keys are down.
        if (holdMs)
            QTest::qWait(holdMs);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void chord(int holdMs = 0) { keys({ kControl, kAlt, kSpace }, holdMs); }

    // The pointer query's mask also carries the keyboard modifiers, lock keys included, which lets
    // a test see whether a lock is on.
    quint16 modifiers() const
    {
        Reply<xcb_query_pointer_reply_t> r(
            xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr), &free);
        return r ? r->mask : 0;
    }

    // Viewable means mapped along with all its ancestors. A window hidden behind another one still
    // counts, so stacking needs above().
    bool viewable(xcb_window_t w) const
    {
        Reply<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr), &free);
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // True when a is stacked above b among the top-level windows.
    bool above(xcb_window_t a, xcb_window_t b) const
    {
        // The server lists children from bottom to top, so the higher index is the upper window. A
        // window that is not a direct child of the root keeps -1, and the answer is then false.
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr), &free);
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int n = xcb_query_tree_children_length(tree.get());
        int ia = -1, ib = -1;
        for (int i = 0; i < n; ++i) {
            if (children[i] == a)
                ia = i;
            if (children[i] == b)
                ib = i;
        }
        return ia >= 0 && ib >= 0 && ia > ib;
    }

    xcb_window_t focus() const
    {
        Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr), &free);
        return r ? r->focus : 0;
    }

    // Another application's window over the whole screen.
    xcb_window_t cover()
    {
        // A new window starts on top of its siblings, so it covers Dorvo without being raised. It
        // stays until the destructor destroys it.
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, screen->width_in_pixels, screen->height_in_pixels,
            0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(m_c, w);
        // Must follow the mapping: the server refuses focus to a window that is not viewable.
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        m_made.push_back(w);
        sync();
        return w;
    }

    // What a window manager sends when the user closes a window.
    void close(xcb_window_t w)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window. Dorvo thus gets a request it can handle in its own way; the window is not
        // destroyed from outside.
        xcb_send_event(m_c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        sync();
    }

    // These are keysyms, not keycodes; keycode() turns them into the codes of the server's current
    // keyboard map.
    static constexpr quint32 kControl = 0xffe3, kAlt = 0xffe9, kSpace = 0x0020, kCapsLock = 0xffe5, kNumLock = 0xff7f;

private:
    xcb_atom_t atom(const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, quint16(strlen(name)), name), nullptr), &free);
        return r ? r->atom : XCB_ATOM_NONE;
    }
    // The server handles one client's requests in order, so once this reply arrives, all earlier
    // requests have been processed. Asking for the reply also flushes the ones still queued.
    void sync() const { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    std::vector<xcb_window_t> m_made;
};

// Starts a fresh Dorvo process for each test, with the tray host and the X connection on the
// test's side. Lines from its standard output gather in m_lines: the first one announces the
// window, and the tests compare those that follow. Its standard error goes to m_log and is printed
// only when a test fails.
class DorvoOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run this test inside dbus-run-session";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run this test with an X server (with_xvfb.sh)";
        ASSERT_TRUE(m_x.ok());
        // Made before Dorvo starts, so the tray service is already on the bus when Dorvo looks for
        // it.
        m_tray = std::make_unique<TrayHost>();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString runtime = m_home.file(QStringLiteral("run"));
        QDir().mkpath(runtime);
        // A runtime directory is expected to be accessible to its owner alone, while mkpath leaves
        // the mode to the umask.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DORVO_APP_LIBRARY"), QStringLiteral(DORVO_PROBE_APP));
        env.insert(QStringLiteral("DORVO_ORIGIN"), QStringLiteral("https://127.0.0.1:9"));
        // The environment is copied from the session that runs the tests, so variables that could
        // steer Dorvo elsewhere are taken out.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("KEVA_WINDOW"));
        m_dorvo.setProcessEnvironment(env);
        QObject::connect(&m_dorvo, &QProcess::readyReadStandardOutput, [this] {
            // One signal may bring several lines or only part of one. An unfinished line stays in
            // the process buffer until its newline arrives.
            while (m_dorvo.canReadLine())
                m_lines << QString::fromUtf8(m_dorvo.readLine()).trimmed();
        });
        QObject::connect(
            &m_dorvo, &QProcess::readyReadStandardError, [this] { m_log += m_dorvo.readAllStandardError(); });
        m_dorvo.start(QStringLiteral(DORVO_EXECUTABLE), QStringList());
        ASSERT_TRUE(m_dorvo.waitForStarted(10000));

        ASSERT_TRUE(testsupport::waitUntil([this] { return !m_lines.isEmpty(); }, 20000)) << m_log.constData();
        // Taken out of the list, so the tests see only what comes after startup.
        const QString ready = m_lines.takeFirst();
        ASSERT_TRUE(ready.startsWith(QLatin1String("ready "))) << qPrintable(ready);
        // "ready " is six characters long, and the rest is the window id in decimal: "ready
        // 4194310" gives 4194310.
        m_window = ready.mid(6).toUInt();
        ASSERT_TRUE(testsupport::waitUntil([this] { return m_x.viewable(m_window); }, 10000));
        // The tests click the menu through the item's bus name, so they cannot begin before it has
        // registered.
        ASSERT_TRUE(testsupport::waitUntil([this] { return !m_tray->item().isEmpty(); }, 10000)) << m_log.constData();
    }

    // Also runs when SetUp stopped at a failed assertion, so a half-started Dorvo does not outlive
    // its test. Dorvo is asked to end first and killed only after five seconds. A test that
    // already made it quit skips this part.
    void TearDown() override
    {
        if (m_dorvo.state() != QProcess::NotRunning) {
            m_dorvo.terminate();
            if (!m_dorvo.waitForFinished(5000))
                m_dorvo.kill();
            m_dorvo.waitForFinished(5000);
        }
        if (HasFailure())
            std::fprintf(stderr, "Dorvo's log:\n%s\n", m_log.constData());
    }

    int count(const QString& line) const { return int(m_lines.count(line)); }

    // Waits for the window to be shown, stacked over the cover and focused.
    ::testing::AssertionResult raisedOver(xcb_window_t cover)
    {
        if (testsupport::waitUntil(
                [&] { return m_x.viewable(m_window) && m_x.above(m_window, cover) && m_x.focus() == m_window; }))
            return ::testing::AssertionSuccess();
        // The values are read again after the wait has timed out, so they show the state at that
        // moment.
        return ::testing::AssertionFailure() << "viewable " << m_x.viewable(m_window) << " above "
                                             << m_x.above(m_window, cover) << " focus " << m_x.focus();
    }

    // Members are destroyed in reverse order, so the process object goes before the tray, the X
    // connection and the home directory that it uses.
    testsupport::TempHome m_home;
    XServer m_x;
    std::unique_ptr<TrayHost> m_tray;
    QProcess m_dorvo;
    QStringList m_lines;
    QByteArray m_log;
    xcb_window_t m_window = 0;
};

const QString kSay = QStringLiteral("desktop say");

TEST_F(DorvoOnTheDesktop, TheHotKeyBringsTheWindowUpAndSaysOncePerPress)
{
    // Dorvo starts out covered and without focus, otherwise raisedOver could pass without the hot
    // key doing anything.
    const xcb_window_t cover = m_x.cover();
    ASSERT_TRUE(m_x.above(cover, m_window));

    // Held long enough for the key to repeat, it still counts once.
    m_x.chord(900);
    EXPECT_TRUE(raisedOver(cover));
    ASSERT_TRUE(testsupport::waitUntil([&] { return count(kSay) >= 1; }));
    // The wait above ends at the first line, so a repeated one gets a little more time to show up
    // before the exact count.
    QTest::qWait(100);
    EXPECT_EQ(count(kSay), 1);

    // With Caps Lock, then Num Lock on, the chord still counts.
    int expected = 1;
    // X reports locks as modifier bits, so a chord matched against the exact modifier state would
    // be missed while one is on.
    for (quint32 lock : { XServer::kCapsLock, XServer::kNumLock }) {
        SCOPED_TRACE(lock);
        const quint16 before = m_x.modifiers();
        m_x.keys({ lock });
        // Makes sure the lock really changed state; otherwise the chord would only repeat the
        // plain case.
        ASSERT_NE(m_x.modifiers(), before);
        m_x.chord();
        ++expected;
        EXPECT_TRUE(testsupport::waitUntil([&] { return count(kSay) == expected; }));
        // A second press turns the lock off again, so the next round starts from a clear state.
        m_x.keys({ lock });
        ASSERT_EQ(m_x.modifiers(), before);
    }

    // Other chords with Space are not ours.
    m_x.keys({ XServer::kControl, XServer::kSpace });
    m_x.keys({ XServer::kAlt, XServer::kSpace });

    // Closed, the window comes back with the next press.
    m_x.close(m_window);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_x.viewable(m_window); }));
    const xcb_window_t other = m_x.cover();
    m_x.chord();
    EXPECT_TRUE(raisedOver(other));
    EXPECT_TRUE(testsupport::waitUntil([&] { return count(kSay) == expected + 1; }));
    QTest::qWait(200);
    // Compares the whole output: one line for the held chord, two for the locks and one after
    // closing, so expected is 3 and four lines must be there. Joined, a mismatch prints as one
    // readable string.
    EXPECT_EQ(m_lines.join(QLatin1Char('|')), QStringList(expected + 1, kSay).join(QLatin1Char('|')));
}

TEST_F(DorvoOnTheDesktop, TheTrayMenuSaysOpensAndQuits)
{
    std::vector<QStringList> entries;
    for (const TrayHost::Entry& e : m_tray->menu())
        entries.push_back({ e.label, e.type });
    const std::vector<QStringList> expected { { QStringLiteral("Сказать Dorvo"), QString() },
        { QStringLiteral("Открыть Dorvo"), QString() }, { QString(), QStringLiteral("separator") },
        { QStringLiteral("Выйти"), QString() } };
    EXPECT_EQ(entries, expected);

    // "Открыть Dorvo" brings the closed window back and tells the application nothing: the next
    // thing to reach it is the hot key's "say".
    m_x.close(m_window);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_x.viewable(m_window); }));
    const xcb_window_t cover = m_x.cover();
    m_tray->click(QStringLiteral("Открыть Dorvo"));
    EXPECT_TRUE(raisedOver(cover));
    // Gives a line wrongly sent by the click time to arrive ahead of the one from the hot key.
    QTest::qWait(200);
    m_x.chord();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_lines.isEmpty(); }));
    EXPECT_EQ(m_lines.join(QLatin1Char('|')), kSay);

    const xcb_window_t again = m_x.cover();
    m_tray->click(QStringLiteral("Сказать Dorvo"));
    EXPECT_TRUE(raisedOver(again));
    // The first of the two came from the hot key, the second from this menu entry.
    EXPECT_TRUE(testsupport::waitUntil([&] { return count(kSay) == 2; }));

    // The window is shown now: Qt asks it to close first, and a refusal would cancel the quit.
    m_tray->click(QStringLiteral("Выйти"));
    ASSERT_TRUE(m_dorvo.waitForFinished(10000));
    // Checked before the exit code, which means something only after a normal exit.
    EXPECT_EQ(m_dorvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_dorvo.exitCode(), 0);
}

TEST(TrayMark, TheItemShowsTheBrandMark)
{
    const QIcon mark = TrayItem::brandMark();
    ASSERT_FALSE(mark.isNull());
    const QImage image = mark.pixmap(22).toImage();
    ASSERT_FALSE(image.isNull());
    // Drawn, not blank: some pixels are covered and some are not.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 128;
    EXPECT_GT(covered, 20);
    EXPECT_LT(covered, image.width() * image.height() - 20);
}

// Without a tray (as here, offscreen) the window's menu bar offers the tray's entries and names the
// quit chord, without binding a second Ctrl+Q beside the window's own.
TEST(TrayMenu, WithoutATrayTheWindowOffersItsEntries)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a tray is there";
    // Declared before the tray item, whose callbacks write to it by reference.
    QStringList done;
    QMainWindow window;
    TrayItem tray({ [&] { done << "say"; }, [&] { done << "open"; }, [&] { done << "quit"; } });
    tray.offerInWindow(&window);
    tray.show();
    const QList<QMenu*> menus = window.menuBar()->findChildren<QMenu*>();
    // Has to stop the test on failure, because first() below needs a menu in the list.
    ASSERT_EQ(menus.size(), 1);
    QStringList texts;
    for (QAction* action : menus.first()->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        // Qt shows the text after a tab in the shortcut column without binding a key, so the chord
        // can be named while the action's own shortcut stays empty.
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
        // Each entry is triggered in menu order, so the list of calls below proves both the order
        // and that each entry reaches its own callback.
        action->trigger();
    }
    EXPECT_EQ(texts,
        (QStringList {
            "Сказать Dorvo\t" + QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space).toString(QKeySequence::NativeText),
            "Открыть Dorvo", "Выйти\t" + QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText) }));
    EXPECT_EQ(done, (QStringList { "say", "open", "quit" }));
    // Shown again later, it adds no second menu.
    tray.show();
    EXPECT_EQ(window.menuBar()->findChildren<QMenu*>().size(), 1);
}

} // namespace

#include "desktop_test.moc"
