// The demo's day: a signed-in client reads a brief of today, and a ticked task leaves it.
#include "api.h"
#include "app_paths.h"
#include "calendar_projection.h"
#include "format.h"
#include "sovel_session.h"

#include "support/await.h"
#include "support/demo_home.h"
#include "support/demo_service.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Points two process-wide singletons, Api and SovelSession, at a local fixture server and signs in
// before each test. The sign-in is a raw request; its access_token goes into the fake vault, and
// restore() has to turn that record into a session token.
class DemoHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        installDemoHome(demo);
        const QJsonObject signIn { { "email", demo.email() }, { "password", demo.password() },
            { "installation_id", "test-install" } };
        const Api::RawReply reply = await(Api::instance().send("POST", "/_native/password-sign-in", std::nullopt,
            QJsonDocument(signIn).toJson(), std::chrono::milliseconds(10000)));
        // A fatal failure here skips the test body, but gtest still runs TearDown, so the
        // singletons and the environment variable are reset in that case too.
        ASSERT_EQ(reply.status, 200);
        const QString token = QJsonDocument::fromJson(reply.body).object().value("access_token").toString();
        SovelSession::instance().setMessenger(vault.app);
        vault.record = FakeVault::sessionRecord(token);
        await(SovelSession::instance().restore());
        ASSERT_TRUE(SovelSession::instance().token());
    }
    void TearDown() override
    {
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        setAppSupportDirForTesting({});
        qunsetenv("DORVO_ORIGIN");
    }

    // The first section with the id wins. The timeline keeps its entries under "rows", other
    // sections under "items"; a missing brief or section gives an empty list, not an error.
    static QList<QJsonObject> sectionItems(const QJsonObject& home, const QString& id)
    {
        for (const QJsonObject& section : mapsOf(home.value("brief").toObject().value("sections")))
            if (section.value("id") == id)
                return mapsOf(section.value(id == "timeline" ? "rows" : "items"));
        return {};
    }

    // Declaration order matters: demo is built from server and vault from owner, so each comes
    // after what it uses and is destroyed before it.
    FixtureServer server;
    DemoService demo { server, {} };
    TempHome home;
    QObject owner;
    FakeVault vault { &owner };
};

TEST_F(DemoHomeTest, TodayHasABriefAndTicksStick)
{
    const QJsonObject day = await(Api::instance().home());
    EXPECT_EQ(day.value("brief").toObject().value("date"), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_FALSE(sectionItems(day, "take").isEmpty());

    QJsonObject task;
    for (const QJsonObject& item : sectionItems(day, "tasks"))
        if (item.value("kind") == "task") {
            task = item;
            break;
        }
    ASSERT_FALSE(task.isEmpty());
    // The ref has two parts split by a slash: "a/12" would give toggle() the text "a" and the
    // number 12.
    const QStringList ref = task.value("ref").toString().split('/');
    ASSERT_EQ(ref.size(), 2);
    await(Api::instance().toggle(ref[0], ref[1].toLongLong(), true, task.value("item_key").toString()));
    // Tasks are compared by text, so another open task with the same words would fail here as
    // well.
    for (const QJsonObject& item : sectionItems(await(Api::instance().home()), "tasks"))
        EXPECT_NE(item.value("text"), task.value("text"));

    // A stale key is refused as the service refuses it.
    try {
        // The line after this call is reached only if nothing was thrown; the expected way out is
        // an ApiError with 409, the HTTP conflict status.
        await(Api::instance().toggle(ref[0], ref[1].toLongLong(), false, QStringLiteral("stale")));
        ADD_FAILURE() << "a stale key was accepted";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.code, 409);
    }
}

} // namespace
