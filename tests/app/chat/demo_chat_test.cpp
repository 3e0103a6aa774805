// The demo's chat: a signed-in client reads a believable conversation, gets a reply to what it sends
// and falls back to the main chat for one the demo does not know.
#include "api.h"
#include "app_paths.h"
#include "features/chat/chat_state.h"
#include "outbox.h"
#include "sovel_session.h"

#include "support/await.h"
#include "support/demo_chat.h"
#include "support/demo_service.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Signs in to the demo over the network API, then hands the token to the session through the fake
// vault, so the chat starts from a restored session.
class DemoChatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Api::instance().resetForTesting();
        Outbox::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        installDemoChat(demo);
        const QJsonObject signIn { { "email", demo.email() }, { "password", demo.password() },
            { "installation_id", "test-install" } };
        const Api::RawReply reply = await(Api::instance().send("POST", "/_native/password-sign-in", std::nullopt,
            QJsonDocument(signIn).toJson(), std::chrono::milliseconds(10000)));
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_EQ(reply.status, 200);
        const QString token = QJsonDocument::fromJson(reply.body).object().value("access_token").toString();
        SovelSession::instance().setMessenger(vault.app);
        // restore() reads the session from the vault, so the messenger and the record must both be
        // in place before it is called.
        vault.record = FakeVault::sessionRecord(token);
        await(SovelSession::instance().restore());
        ASSERT_TRUE(SovelSession::instance().token());
    }
    void TearDown() override
    {
        // The screen state goes first, so it is no longer alive when the API and session it works
        // with are reset.
        state.reset();
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        setAppSupportDirForTesting({});
        qunsetenv("DORVO_ORIGIN");
    }

    TempHome home;
    FixtureServer server;
    // Built on the server, so it is declared after it and destroyed before it.
    DemoService demo { server, {} };
    QObject owner;
    FakeVault vault { &owner };
    // Created with the fixture, before SetUp has signed in; nothing is loaded until the test calls
    // load().
    std::unique_ptr<ChatScreenState> state = std::make_unique<ChatScreenState>();
};

TEST_F(DemoChatTest, ConversationRepliesAndUnknownChats)
{
    ChatScreenState& s = *state;
    await(s.load());
    ASSERT_GE(s.messages().size(), 5);
    // The table and the code block may sit in different messages, so the flags gather over the
    // whole conversation.
    bool table = false;
    bool code = false;
    for (const ChatMessage& m : s.messages()) {
        table = table || m.content.contains("|-----|");
        code = code || m.content.contains("```python");
    }
    EXPECT_TRUE(table && code);
    EXPECT_LT(s._grouped().size(), s.messages().size()); // the reminders fold

    const qsizetype before = s.messages().size();
    s.setComposerText("Hello there");
    await(s.send());
    // The end of send() is not taken as the end of the exchange: the flush must be over and the
    // outbox empty before counting. The two added messages are the one sent and its reply.
    ASSERT_TRUE(waitUntil([&] { return !s.flushing() && Outbox::instance().size() == 0; }));
    ASSERT_EQ(s.messages().size(), before + 2);
    EXPECT_EQ(s.messages().last().role, "assistant");
    EXPECT_FALSE(s.messages().last().content.isEmpty());

    await(s.switchChat("nowhere", "Gone"));
    // The fallback to the main chat can finish after switchChat() does. The unchanged count then
    // shows that the earlier exchange is still part of it.
    ASSERT_TRUE(waitUntil([&] { return s.chat() == "main" && !s.loading(); }));
    EXPECT_EQ(s.messages().size(), before + 2);
}

} // namespace
