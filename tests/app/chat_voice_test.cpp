// Reading replies aloud over a host that holds each "speak" until the test lets it end, and the
// read-aloud switch saved as the server setting "chat_voice".
#include "chat_voice.h"
#include "platform/host_channel.h"
#include "prefs.h"

#include "support/signed_in.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// "brisko/alarm" as the host answers it: "speak" ends only when the test says so, "stop" at once.
class SpeakingHost {
public:
    explicit SpeakingHost(kit::BinaryMessenger* host)
        : m_channel(QStringLiteral("brisko/alarm"), host)
    {
        // Moving the result into `held` leaves the "speak" call open, so the app keeps waiting
        // until finish() answers it. The handler captures `this`, so the object must stay where it
        // was built.
        m_channel.setMethodCallHandler([this](const kit::MethodCall& call, kit::MethodResultPtr result) {
            methods << call.method;
            if (call.method == QLatin1String("speak"))
                held.push_back(std::move(result));
            else
                result->success();
        });
    }

    // Ends the utterance `index` (0 is the first "speak").
    void finish(size_t index) { held.at(index)->success(); }

    // Method names in order of arrival, including those answered at once.
    QStringList methods;
    std::vector<kit::MethodResultPtr> held;

private:
    // Declared last, so it is destroyed before the lists its handler writes to.
    kit::MethodChannel m_channel;
};

// Adds a speaking host to the signed-in fixture. The base is set up first and torn down last,
// because the channel pair and the settings answers use members this class does not declare
// itself.
class ChatVoiceTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        std::tie(hostEnd, appEnd) = kit::BinaryMessenger::createPair(&owner);
        host = std::make_unique<SpeakingHost>(hostEnd);
        HostChannel::setMessenger(appEnd);
        AppPrefs::instance().resetForTesting();
        ChatVoice::instance().resetForTesting();
    }

    void TearDown() override
    {
        ChatVoice::instance().resetForTesting();
        AppPrefs::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        SignedInTest::TearDown();
    }

    // The settings write answers `status` with "current" holding `answered` (none: an empty object).
    void settingsAnswer(int status, std::optional<bool> answered)
    {
        // An empty "current" stands for a server that accepts the write without naming the switch.
        QJsonObject current;
        if (answered)
            current.insert("chat_voice", *answered);
        server.on("POST", "/api/settings").reply(Reply::json(QJsonObject { { "current", current } }, status));
    }

    kit::BinaryMessenger* hostEnd = nullptr;
    kit::BinaryMessenger* appEnd = nullptr;
    std::unique_ptr<SpeakingHost> host;
};

TEST_F(ChatVoiceTest, OffSpeaksNothingAndNeverCallsTheHost)
{
    ChatVoice& voice = ChatVoice::instance();
    voice.setEnabledValue(false);
    await(voice.speak("A reply"));
    // Leaves time for a stray host call to arrive before the list is checked.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(host->methods.isEmpty());
    EXPECT_FALSE(voice.speaking());
}

TEST_F(ChatVoiceTest, TheLaterReplyKeepsSpeakingUntilItEnds)
{
    ChatVoice& voice = ChatVoice::instance();
    voice.setEnabledValue(true);
    // Neither call is awaited yet, as the host holds both open. Awaiting the first here would
    // block, since finish(0) comes later.
    auto first = voice.speak("First reply");
    auto second = voice.speak("Second reply");
    ASSERT_TRUE(waitUntil([this] { return host->held.size() == 2; }));
    EXPECT_TRUE(voice.speaking());

    // The host answers the cut utterance: the second is still being spoken.
    host->finish(0);
    // The first call returns while `speaking` stays true, so the end of an older utterance must
    // not clear the state of a newer one.
    await(std::move(first));
    EXPECT_TRUE(voice.speaking());

    host->finish(1);
    await(std::move(second));
    EXPECT_FALSE(voice.speaking());
}

TEST_F(ChatVoiceTest, OffWhileSpeakingStopsTheHostAndIsSaved)
{
    settingsAnswer(200, false);
    ChatVoice& voice = ChatVoice::instance();
    voice.setEnabledValue(true);
    auto reply = voice.speak("A long reply");
    ASSERT_TRUE(waitUntil([this] { return host->held.size() == 1; }));

    auto saving = voice.setEnabled(false);
    // At once, before the server has answered.
    EXPECT_FALSE(voice.enabled());
    // Checked while the host still holds the utterance: the flag drops because of the switch, not
    // because speech ended.
    EXPECT_FALSE(voice.speaking());
    await(std::move(saving));
    // The stop call is waited for separately, as the end of the save does not show that the host
    // has received it.
    ASSERT_TRUE(waitUntil([this] { return host->methods.contains("stop"); }));
    EXPECT_EQ(server.requests("/api/settings").last().json(), (QJsonObject { { "chat_voice", false } }));

    // The cut utterance's late answer changes nothing.
    host->finish(0);
    await(std::move(reply));
    EXPECT_FALSE(voice.speaking());
    EXPECT_FALSE(voice.enabled());
}

TEST_F(ChatVoiceTest, TheSwitchFollowsWhatTheServerKept)
{
    // A successful answer that names the switch decides its value, even against the request. One
    // that does not name it leaves the requested value, and a failure restores the earlier one.
    // For example, turning it on from false with status 500 ends at false.
    const struct {
        const char* name;
        bool before;
        int status;
        std::optional<bool> answered;
        bool after;
    } cases[] = {
        { "on, saved", false, 200, true, true },
        { "on, the server fails", false, 500, std::nullopt, false },
        { "off, the server fails", true, 500, std::nullopt, true },
        { "on, the server keeps it off", false, 200, false, false },
        { "on, the answer does not name it", false, 200, std::nullopt, true },
    };
    for (const auto& c : cases) {
        // The instance is shared by the cases, so each begins from a reset and its own starting
        // value.
        ChatVoice::instance().resetForTesting();
        ChatVoice::instance().setEnabledValue(c.before);
        settingsAnswer(c.status, c.answered);
        auto saving = ChatVoice::instance().setEnabled(!c.before);
        // The requested value shows before the save is awaited; the server's word is applied
        // afterwards.
        EXPECT_EQ(ChatVoice::instance().enabled(), !c.before) << c.name;
        await(std::move(saving));
        EXPECT_EQ(ChatVoice::instance().enabled(), c.after) << c.name;
        // The request carries the wanted value whatever the outcome. Requests pile up over the
        // cases, so the last one belongs to this case.
        EXPECT_EQ(server.requests("/api/settings").last().json(), (QJsonObject { { "chat_voice", !c.before } }))
            << c.name;
    }
}

} // namespace
