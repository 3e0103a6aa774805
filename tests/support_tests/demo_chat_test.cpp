// The demo's chat: a signed-in client reads a believable conversation, gets a reply to what it sends
// and falls back to the main chat for one the demo does not know.
#include "api.h"
#include "base/app_paths.h"
#include "features/chat/chat_state.h"
#include "outbox.h"
#include "sovel_session.h"

#include "support/demo_signed_in.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// A signed-in client drives the demo's chat in two ways: through the screen's state, as a person
// would, and through bare Api calls that make, name and archive chats. The outbox is emptied
// before the base signs in, so nothing queued by an earlier test is sent here. The screen state is
// built with the fixture, before the sign-in, and is dropped before the base tears the session
// down.
class DemoChatTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        Outbox::instance().resetForTesting();
        DemoSignedInTest::SetUp();
    }
    void TearDown() override
    {
        state.reset();
        DemoSignedInTest::TearDown();
    }

    std::unique_ptr<ChatScreenState> state = std::make_unique<ChatScreenState>();
};

TEST_F(DemoChatTest, ConversationRepliesAndUnknownChats)
{
    ChatScreenState& s = *state;
    await(s.load());
    ASSERT_GE(s.messages().size(), 5);
    bool table = false;
    bool code = false;
    for (const ChatMessage& m : s.messages()) {
        table = table || m.content.contains("|-----|");
        code = code || m.content.contains("```python");
    }
    EXPECT_TRUE(table && code);
    // Fewer groups than messages means at least two messages share a group.
    EXPECT_LT(s._grouped().size(), s.messages().size()); // the reminders fold

    const qsizetype before = s.messages().size();
    s.setComposerText("Hello there");
    await(s.send());
    // The end of send() is not the end of the exchange: the text counts as delivered once the
    // outbox is empty and no flush runs.
    ASSERT_TRUE(waitUntil([&] { return !s.flushing() && Outbox::instance().size() == 0; }));
    ASSERT_EQ(s.messages().size(), before + 2);
    EXPECT_EQ(s.messages().last().role, "assistant");
    EXPECT_FALSE(s.messages().last().content.isEmpty());

    await(s.switchChat("nowhere", "Gone"));
    // The same count as before the switch shows that the main chat came back whole, with the new
    // message and its reply.
    ASSERT_TRUE(waitUntil([&] { return s.chat() == "main" && !s.loading(); }));
    EXPECT_EQ(s.messages().size(), before + 2);
}

TEST_F(DemoChatTest, ChatsCanBeMadeNamedAndArchived)
{
    Api& api = Api::instance();
    // Asks the service anew on each call, so the checks see its state and not a cached list; the
    // comparisons below also fix the order.
    const auto ids = [&](bool archived) {
        QStringList out;
        for (const QJsonValue& c : await(api.chats(archived)).value("chats").toArray())
            out << c.toObject().value("id").toString();
        return out;
    };
    EXPECT_EQ(ids(false), (QStringList { "main", "trip" }));
    EXPECT_EQ(ids(true), QStringList { "garden" });

    const QString made = await(api.newChat());
    EXPECT_TRUE(ids(false).contains(made));
    EXPECT_EQ(await(api.renameChat(made, "Errands")), "Errands");
    EXPECT_FALSE(await(api.nameChat("trip")).isEmpty());
    await(api.archiveChat(made, true));
    EXPECT_FALSE(ids(false).contains(made));
    EXPECT_TRUE(ids(true).contains(made));
    await(api.hideBefore("trip", std::nullopt));
}

} // namespace
