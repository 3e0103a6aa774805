// The demo's workspace: a signed-in client installs, hides and edits through the real endpoint calls,
// and stale revisions are refused as the service refuses them.
#include "api.h"
#include "app_paths.h"
#include "sovel_session.h"

#include "support/await.h"
#include "support/demo_service.h"
#include "support/demo_workspace.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Each test starts with a client signed in to the demo service. The session gets there in two
// steps: a raw sign-in request yields a token, then that token is put in the fake vault and
// restored from it, as a stored session would be.
class DemoWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        installDemoWorkspace(demo);
        const QJsonObject signIn { { "email", demo.email() }, { "password", demo.password() },
            { "installation_id", "test-install" } };
        const Api::RawReply reply = await(Api::instance().send("POST", "/_native/password-sign-in", std::nullopt,
            QJsonDocument(signIn).toJson(), std::chrono::milliseconds(10000)));
        // A fatal failure here skips the test body, while TearDown still runs and clears the
        // environment.
        ASSERT_EQ(reply.status, 200);
        const QString token = QJsonDocument::fromJson(reply.body).object().value("access_token").toString();
        SovelSession::instance().setMessenger(vault.app);
        // The record has to be in the vault before restore() reads it.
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

    // Runs a call to its end and turns the outcome into a number: the code of an ApiError, or 200
    // when nothing was thrown. Other exceptions pass through and fail the test.
    static int codeOf(QCoro::Task<void>&& task)
    {
        try {
            await(std::move(task));
        } catch (const ApiError& e) {
            return e.code;
        }
        return 200;
    }

    static QJsonObject sectionOf(const QJsonObject& reply, const QString& id)
    {
        for (const QJsonValue& s : reply.value("sections").toArray())
            if (s.toObject().value("id").toString() == id)
                return s.toObject();
        // An absent section gives an empty object, whose "hidden" reads as false; check isEmpty()
        // where the difference matters.
        return {};
    }

    // Order matters: demo is built on server and vault on owner, so each has to be declared after
    // the member it uses.
    TempHome home;
    FixtureServer server;
    DemoService demo { server, {} };
    QObject owner;
    FakeVault vault { &owner };
};

TEST_F(DemoWorkspaceTest, SectionsInstallHideAndRestore)
{
    Api& api = Api::instance();
    QJsonObject sections = await(api.sections());
    EXPECT_FALSE(sectionOf(sections, "defense").isEmpty());
    EXPECT_TRUE(sectionOf(sections, "garden").value("hidden").toBool());
    EXPECT_TRUE(await(api.reviews()).value("reviews").toArray().size() >= 1);

    EXPECT_EQ(codeOf(api.installSection("project", "Personal project")), 200);
    EXPECT_EQ(codeOf(api.installSection("project", "Personal project")), 409);
    sections = await(api.sections());
    const QJsonObject project = sectionOf(sections, "project");
    ASSERT_FALSE(project.isEmpty());
    EXPECT_EQ(project.value("note_id").toString(), "note-project");

    const qint64 revision = project.value("revision").toInteger();
    EXPECT_EQ(codeOf(api.setSectionHidden("project", revision, true)), 200);
    // The hide above moved the revision on, so the same number is now stale. The read that follows
    // shows that the refused call did not bring the section back.
    EXPECT_EQ(codeOf(api.setSectionHidden("project", revision, false)), 409);
    EXPECT_TRUE(sectionOf(await(api.sections()), "project").value("hidden").toBool());
}

TEST_F(DemoWorkspaceTest, NotesEditWithTheirRevision)
{
    Api& api = Api::instance();
    const QJsonArray notes = await(api.workspaceNotes()).value("notes").toArray();
    ASSERT_FALSE(notes.isEmpty());
    const QString id = notes.at(0).toObject().value("id").toString();
    const QJsonObject note = await(api.workspaceNote(id));
    const qint64 revision = note.value("revision").toInteger();

    const QJsonObject saved = await(api.editWorkspaceNote(id, revision, " Renamed ", "# Body"));
    EXPECT_EQ(saved.value("title").toString(), " Renamed ");
    // A save raises the revision by exactly one, so an editor holding 4 continues with 5.
    // Repeating the old number below has to give 409.
    EXPECT_EQ(saved.value("revision").toInteger(), revision + 1);
    EXPECT_EQ(await(api.workspaceNote(id)).value("markdown").toString(), "# Body");
    try {
        await(api.editWorkspaceNote(id, revision, "Stale", ""));
        // Reached only when the stale save did not throw.
        ADD_FAILURE() << "a stale revision was saved";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.code, 409);
    }
}

} // namespace
