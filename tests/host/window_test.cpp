/*
 * Checks the main window's size rules, its opening, channels and closing, and the handover between
 * two launches of the program. The size tests pass plain values to static functions of MainWindow,
 * while the Window fixture puts back the KEVA_WINDOW variable that its tests change. Each window
 * test declares its engine before the window, so the window is destroyed first. The SingleInstance
 * tests run the asking launch on a second thread, which leaves the test thread free to turn its
 * event loop in waitUntil.
 */
#include "host/mac_bridge.h"
#include "host/main_window.h"
#include "host/single_instance.h"

#include <kit/engine.h>
#include <kit/method_channel.h>
#include <kit/plugin_registry.h>

#include "support/temp_dir.h"

#include <QCoro/QCoroTask>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtGui/QShortcut>
#include <QtNetwork/QLocalServer>
#include <QtWidgets/QSystemTrayIcon>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The expected rows behave like a split at a lower-case "x" that drops empty pieces: "1024xx768"
// still gives two numbers, while "1024x768x2" gives three and falls back. "1e400" is beyond the
// range of a double, so it belongs with the infinite sizes.
TEST(WindowSize, KevaWindowGivesOnlyFiniteSizesAboveZero)
{
    struct Case {
        // A null pointer stands for an unset variable, which differs from the "" row, where the
        // variable is set but empty.
        const char* value; // nullptr: unset
        QSizeF expected;
    };
    const QSizeF fallback(1280, 820);
    const Case cases[] = {
        { nullptr, fallback },
        { "1024x768", { 1024, 768 } },
        { "x1024x768", { 1024, 768 } },
        { "1024xx768", { 1024, 768 } },
        { "1024x768x", { 1024, 768 } },
        { "1440.5x900", { 1440.5, 900 } },
        { "1024X768", fallback },
        { "1024", fallback },
        { "1024x", fallback },
        { "1024x768x2", fallback },
        { "widex768", fallback },
        { "", fallback },
        { "x", fallback },
        { "nanx900", fallback },
        { "infx900", fallback },
        { "900xinf", fallback },
        { "-5x900", fallback },
        { "0x900", fallback },
        { "900x0", fallback },
        { "1e400x900", fallback },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // QByteArray cannot tell unset from empty in a comparison, so the second argument carries
        // that difference.
        EXPECT_EQ(
            MainWindow::contentSizeFrom(c.value ? QByteArray(c.value) : QByteArray(), c.value != nullptr), c.expected);
    }
}

TEST(WindowSize, TheFirstSizeFitsTheScreen)
{
    const QRect screen(0, 0, 1920, 1200);
    // Each axis is bounded on its own: here both shrink, in the next line only the width does.
    EXPECT_EQ(MainWindow::initialSize({ 100000, 100000 }, screen), QSize(1920, 1200));
    // 1e300 does not fit an int, so the bound has to be applied while the size is still floating
    // point.
    EXPECT_EQ(MainWindow::initialSize({ 1e300, 700 }, screen), QSize(1920, 700));
    EXPECT_EQ(MainWindow::initialSize({ 1280, 820 }, screen), QSize(1280, 820));
    // The screen's offset of 25 plays no part in the size: 1440.5 is cut to 1440 and 900 to 875.
    EXPECT_EQ(MainWindow::initialSize({ 1440.5, 900 }, QRect(0, 25, 1440, 875)), QSize(1440, 875));
    // A null rectangle has no area to fit into; the bound is then 16777215, the largest size Qt
    // allows a widget.
    EXPECT_EQ(MainWindow::initialSize({ 1e300, 1e300 }, QRect()), QSize(16777215, 16777215));
}

// Saves and restores KEVA_WINDOW around each test, so that a size set by one test does not reach
// the next. The temporary home is a member, so it exists before SetUp and outlasts TearDown.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("KEVA_WINDOW");
        // qgetenv gives an empty array both for an unset and for an empty variable, so this flag
        // decides between restoring and unsetting.
        m_wasSet = qEnvironmentVariableIsSet("KEVA_WINDOW");
    }
    void TearDown() override
    {
        if (m_wasSet)
            qputenv("KEVA_WINDOW", m_saved);
        else
            qunsetenv("KEVA_WINDOW");
    }
    testsupport::TempHome m_home;
    QByteArray m_saved;
    bool m_wasSet = false;
};

// The variable is set before each window is built, and every row gets its own engine and window.
TEST_F(Window, OpensSizedTitledAndCentred)
{
    struct Case {
        const char* value;
        QSize content;
    };
    const Case cases[] = { { nullptr, { 1280, 820 } }, { "1024x768", { 1024, 768 } }, { "nanx900", { 1280, 820 } },
        { "700x600", { 700, 600 } }, { "100000x100000", { 100000, 100000 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            qputenv("KEVA_WINDOW", c.value);
        else
            qunsetenv("KEVA_WINDOW");
        kit::Engine engine;
        MainWindow window(&engine);
        // Never larger than the screen's free area, nor smaller than the window's minimum.
        const QSize fits = c.content.boundedTo(window.screen()->availableGeometry().size());
        // The minimum is applied last and so wins on a very small screen. With a free area of 800
        // by 800, the default 1280 by 820 becomes 800 by 800.
        EXPECT_EQ(window.size(), fits.expandedTo(window.minimumSize()));
        EXPECT_EQ(window.minimumSize(), QSize(580, 560));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Dorvo"));
        EXPECT_EQ(window.centralWidget(), engine.viewController());
        const QRect avail = window.screen()->availableGeometry();
        // Centres are whole pixels, so odd differences in width or height round; a total distance
        // of two pixels is allowed for that.
        EXPECT_LE((window.geometry().center() - avail.center()).manhattanLength(), 2);
    }
}

TEST_F(Window, RegistersThePluginsAndServesEveryHostChannel)
{
    kit::Engine engine;
    MainWindow window(&engine);
    EXPECT_EQ(engine.registry()->names(), MainWindow::pluginNames());
    // The comparison above would also hold for two empty lists, so the count is fixed as well.
    EXPECT_EQ(MainWindow::pluginNames().size(), 8);

    // Sends one method call without arguments and turns the event loop until the reply is there.
    auto call = [&engine](const char* channel, const char* method) {
        return QCoro::waitFor(
            kit::MethodChannel(QString::fromLatin1(channel), engine.appMessenger()).call(QString::fromLatin1(method)));
    };
    EXPECT_TRUE(call("keva/sovel", "noSuchMethod").isNotImplemented());
    EXPECT_EQ(call("brisko/dictation", "prepare").value, QVariant(false));
    EXPECT_EQ(call("brisko/widget", "isPinned").value, QVariant(true));
    // Unlike keva/sovel above, these channels answer an unknown method with success and an invalid
    // QVariant, not with "not implemented".
    QStringList channels = MacBridge::stubs();
    channels << QStringLiteral("brisko/alarm") << QStringLiteral("brisko/links") << QStringLiteral("brisko/desktop")
             << QStringLiteral("brisko/notify") << QStringLiteral("brisko/calendar")
             << QStringLiteral("keva/image_clipboard");
    for (const QString& channel : channels) {
        SCOPED_TRACE(channel.toStdString());
        const kit::MethodReply r
            = QCoro::waitFor(kit::MethodChannel(channel, engine.appMessenger()).call(QStringLiteral("unlisted")));
        EXPECT_TRUE(r.ok());
        EXPECT_FALSE(r.value.isValid());
    }
}

TEST_F(Window, ClosingWithoutATrayOnlyMinimisesAndTheBridgeBringsItBack)
{
    // The offscreen platform has no tray: a hidden window could never be found again.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    kit::Engine engine;
    MainWindow window(&engine);
    window.show();
    ASSERT_TRUE(window.isVisible());
    // An accepted close would hide the window. Qt counts a minimised window as visible, so the two
    // checks below together tell minimising from hiding.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    // No window is passed here, so the shared bridge must already know the one built above.
    MacBridge::shared().showWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(Window, CtrlQQuitsFromTheWindow)
{
    // That the quit is not refused by the shown window is checked on the real desktop, in the
    // host's own process: a nested loop here cannot run QApplication's quit.
    kit::Engine engine;
    MainWindow window(&engine);
    // The lookup goes by object name and type; renaming the shortcut makes it return null and
    // stops the test at the next line.
    auto* quit = window.findChild<QShortcut*>(QStringLiteral("quitShortcut"));
    ASSERT_TRUE(quit) << "the tray menu's own chord works only while the menu is open";
    EXPECT_EQ(quit->key(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST(SingleInstance, ALaterLaunchAsksTheRunningOneToShowItself)
{
    testsupport::TempHome home;
    const QString name = home.file(QStringLiteral("dorvo-test"));
    SingleInstance second(name);
    EXPECT_FALSE(second.raiseRunning(200)); // nobody runs yet

    // Built after `second` on purpose: listen() decides which instance is the running one, not the
    // order of construction.
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    // The later launch is another process; here it blocks on its own thread.
    auto asked = std::async(std::launch::async, [&second] { return second.raiseRunning(2000); });
    // This wait must come before asked.get(), which blocks the thread and would keep `first` from
    // handling the request.
    ASSERT_TRUE(testsupport::waitUntil([&] { return raised == 1; }));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(QFile::permissions(name) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
        QFile::Permissions());
}

TEST(SingleInstance, ASocketLeftByAnEndedProcessIsTakenOver)
{
    testsupport::TempHome home;
    const QByteArray path = QFile::encodeName(home.file(QStringLiteral("dorvo-test")));
    // A bound socket file that nobody listens on any more, as after a crash.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The strict comparison leaves room for a terminating zero, which the zero-initialised address
    // already holds after the copied path.
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // bind() creates the socket file, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));

    SingleInstance next(QString::fromLocal8Bit(path));
    // The file exists but nobody accepts on it, so this must count as no running instance.
    EXPECT_FALSE(next.raiseRunning(200));
    // A plain bind to an existing path fails with "address in use", so listen() has to get past
    // the old file.
    EXPECT_TRUE(next.listen());
    auto asked = std::async(
        std::launch::async, [&path] { return SingleInstance(QString::fromLocal8Bit(path)).raiseRunning(2000); });
    int raised = 0;
    // Connected before waitUntil turns the loop, although the other thread may already be asking.
    QObject::connect(&next, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return raised == 1; }));
    EXPECT_TRUE(asked.get());
}

} // namespace
