// The service clients' connection threads end with the application object. The clients belong to
// objects that live as long as the process; a connection thread still running while the process
// exited crashed a test now and then, after all its cases had passed.
#include "api.h"
#include "sovel_session.h"

#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

// Threads of this process that Qt's network clients started: each client runs its connections on
// one thread of its own, named after it.
int networkThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccess"))
            ++count;
    }
    return count;
}

// Holds the application object, so what must end with it is checked once it has gone.
class Application : public ::testing::Environment {
public:
    Application(int& argc, char** argv)
        : m_argc(argc)
        , m_argv(argv)
    {
    }

    void SetUp() override
    {
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        QCoreApplication::setOrganizationName(QStringLiteral("DorvoTest"));
        QCoreApplication::setApplicationName(QStringLiteral("DorvoTest"));
    }

    void TearDown() override
    {
        m_app.reset();
        // A thread told to stop may take a moment to leave the list.
        EXPECT_TRUE(waitUntil([] { return networkThreads() == 0; }))
            << networkThreads() << " network threads outlived the application object";
    }

private:
    int& m_argc;
    char** m_argv;
    std::unique_ptr<QApplication> m_app;
};

using NetworkThreadsTest = SignedInTest;

TEST_F(NetworkThreadsTest, TheApiTheSessionAndTheTransfersEachHaveAClient)
{
    server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "ok", true } }));
    server.on("GET", "/file").handle(serveRange("0123456789"));
    EXPECT_EQ(await(Api::instance().get(QStringLiteral("/api/home"))).value("ok"), true);
    await(SovelSession::instance().verify());
    EXPECT_EQ(await(Api::instance().range(QStringLiteral("/file"), 2, 4)), QByteArray("234"));
    EXPECT_EQ(networkThreads(), 3);
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Application(argc, argv));
    return RUN_ALL_TESTS();
}
