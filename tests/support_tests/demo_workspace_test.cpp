// The demo's workspace: a signed-in client installs, hides and edits through the real endpoint calls,
// and stale revisions are refused as the service refuses them.
#include "api.h"
#include "base/app_paths.h"
#include "screens/workspace_note.h"
#include "sovel_session.h"

#include "support/demo_signed_in.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class DemoWorkspaceTest : public DemoSignedInTest {
protected:
    // Returns an empty object for an unknown id. Its hidden field then reads as false, so a check
    // that hidden is true also proves that the section is there.
    static QJsonObject sectionOf(const QJsonObject& reply, const QString& id)
    {
        for (const QJsonValue& s : reply.value("sections").toArray())
            if (s.toObject().value("id").toString() == id)
                return s.toObject();
        return {};
    }
};

TEST_F(DemoWorkspaceTest, SectionsInstallHideAndRestore)
{
    Api& api = Api::instance();
    QJsonObject sections = await(api.sections());
    EXPECT_FALSE(sectionOf(sections, "defense").isEmpty());
    EXPECT_TRUE(sectionOf(sections, "garden").value("hidden").toBool());
    EXPECT_TRUE(await(api.reviews()).value("reviews").toArray().size() >= 1);

    EXPECT_EQ(codeOf(api.installSection("project", "Personal project")), 200);
    // Installing is not repeatable: the same section a second time is a conflict.
    EXPECT_EQ(codeOf(api.installSection("project", "Personal project")), 409);
    sections = await(api.sections());
    const QJsonObject project = sectionOf(sections, "project");
    ASSERT_FALSE(project.isEmpty());
    EXPECT_EQ(project.value("note_id").toString(), "note-project");

    // Read once and used for both calls. Hiding moves the section on to a newer revision, so the
    // second call is stale and gets 409, and the fresh list below shows the section still hidden.
    const qint64 revision = project.value("revision").toInteger();
    EXPECT_EQ(codeOf(api.setSectionHidden("project", revision, true)), 200);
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
    // The title comes back with its outer spaces: it is stored as given, not trimmed.
    EXPECT_EQ(saved.value("title").toString(), " Renamed ");
    EXPECT_EQ(saved.value("revision").toInteger(), revision + 1);
    // Reads the note again instead of trusting the save's reply, which shows that the body was
    // really stored.
    EXPECT_EQ(await(api.workspaceNote(id)).value("markdown").toString(), "# Body");
    // Sends the revision from before the save, now one behind. Reaching the line after the call
    // means nothing was thrown, so the failure is added by hand; an exception of another type is
    // not caught and fails the test as well.
    try {
        await(api.editWorkspaceNote(id, revision, "Stale", ""));
        ADD_FAILURE() << "a stale revision was saved";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.code, 409);
    }
}

} // namespace
