// The demo's focus sessions: what a person using the demo sees, and the session the chat starts.
#include "features/focus/focus.h"

#include "support/demo_signed_in.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class DemoFocusTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        DemoSignedInTest::SetUp();
        // FocusCtl keeps its state in statics, so it is cleared on both sides of a test: after the
        // base has signed in, and again before the base signs out.
        FocusCtl::resetForTesting();
    }
    void TearDown() override
    {
        FocusCtl::resetForTesting();
        DemoSignedInTest::TearDown();
    }
};

TEST_F(DemoFocusTest, ASessionAskedForInTheChatIsTakenOverAndItsFinishIsKept)
{
    // The first sync shows the starting point, tasks on offer and nothing running, so the session
    // found later must come from the chat message.
    await(FocusCtl::sync());
    const QJsonObject first = FocusCtl::server().object();
    EXPECT_FALSE(first.value("tasks").toArray().isEmpty());
    EXPECT_FALSE(first.value("today").toArray().isEmpty());
    EXPECT_EQ(FocusCtl::state().object().value("status").toString(), "idle");

    await(Api::instance().chatSend(QStringLiteral("focus on the quarterly report"), QStringLiteral("c1")));
    // Sending the message does not by itself change the local state checked here; the second sync
    // takes the session over.
    await(FocusCtl::sync());
    const QJsonObject running = FocusCtl::state().object();
    EXPECT_EQ(running.value("status").toString(), "running");
    EXPECT_EQ(running.value("task").toString(), "the quarterly report");
    // The message names no length, and 25 minutes are planned.
    EXPECT_EQ(running.value("planned").toInteger(), 25);

    // Finishing it: the finish joins today's list and the server holds no running session.
    FocusCtl::setClock([end = running.value("start").toInteger() + 20 * 60000] { return end; });
    // The clock now stands 20 minutes after the start, inside the planned 25, so the session is
    // ended early by this call.
    await(FocusCtl::call("end"));
    await(FocusCtl::answer("yes", false, {}));
    EXPECT_EQ(FocusCtl::_delivered().ids(), QStringList { running.value("id").toString() });
    const QJsonObject after = FocusCtl::server().object();
    EXPECT_TRUE(after.value("active").isNull());
    EXPECT_EQ(after.value("today").toArray().last().toObject().value("outcome").toString(), "yes");
    // An empty function takes the pinned clock away again.
    FocusCtl::setClock({});
}

} // namespace
