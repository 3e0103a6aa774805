// On-device dictation end to end below the chat: a scripted microphone, the fake recogniser helper.
#include "base/app_paths.h"
#include "persona.h"
#include "speech_failure.h"
#include "stt.h"
#include "stt_session.h"
#include "stt_worker.h"

#include "app/speech/scripted_recorder.h"
#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Drives a whole dictation through RodaDoz: frames fed to the staged recorder are cut into
// phrases, a fake helper process answers them, and the texts come back through callbacks. The
// recogniser, Persona and the environment outlive a single test, so SetUp prepares them afresh and
// TearDown resets them. Environment switches must be set before start(), because the helper
// inherits them when it is launched. The ten-minute unload interval keeps a scheduled unload
// pending long enough to be observed.
class SttStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setAppSupportDirForTesting(home.path() + "/support");
        _Worker::setProgramForTesting(QCoreApplication::applicationDirPath() + "/fake_speech_helper");
        qputenv("FAKE_SPEECH_LOG", home.file("helper.log").toUtf8());
        for (const char* name : { "FAKE_SPEECH_LOAD", "FAKE_SPEECH_DELAY_MS", "FAKE_SPEECH_DIE_ON" })
            qunsetenv(name);
        Persona::instance()._publish(QJsonObject { { "persona", QJsonObject { { "lang", "en" } } } });
        RodaDoz::instance().setUnloadIntervalForTesting(10min);
    }

    void TearDown() override
    {
        RodaDoz::instance().resetRecogniserForTesting();
        RodaDoz::instance().setUnloadIntervalForTesting(0ms);
        _Worker::setProgramForTesting({});
        Persona::instance().resetForTesting();
        setAppSupportDirForTesting({});
    }

    // Counts launches from the log the helper writes; a log that can't be opened means no helper
    // has run, hence 0.
    int helperStarts() const
    {
        QFile f(home.file("helper.log"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts).filter("start ").size());
    }

    TempHome home;
    RecorderStage stage;
};

TEST_F(SttStartTest, PhrasesGoThroughTheHelperLoadedAtStart)
{
    qputenv("FAKE_SPEECH_DELAY_MS", "20");
    QStringList texts;
    int ends = 0;
    auto session = await(RodaDoz::instance().start([&](QString text) { texts.append(text); }, 1500ms, [&] { ++ends; }));
    ASSERT_TRUE(stage.last);
    EXPECT_TRUE(stage.last->started);
    // start() may return before the helper has written its log line, so this waits instead of
    // checking once.
    EXPECT_TRUE(waitUntil([&] { return helperStarts() == 1; })) << "the model loads while the microphone records";
    EXPECT_EQ(RodaDoz::instance().liveSessions(), 1);

    // The fake helper names a phrase by its length and first sample: 0.3 s of quiet, then speech.
    stage.last->feed(pcmFrames(20, 0.0));
    stage.last->feed(pcmFrames(12, 0.1));
    stage.last->feed(pcmFrames(22, 0.0));
    ASSERT_TRUE(waitUntil([&] { return texts.size() == 1; }));
    // Of the 20 quiet frames just 4800 samples (10 frames of 480) are kept as lead-in; 12 loud and
    // 22 quiet frames follow, so the answer is "21120:0".
    EXPECT_EQ(texts[0], QStringLiteral("%1:0").arg(4800 + 34 * 480));

    // A frame is 30 ms, so the 1500 ms limit is 50 frames: 22 + 27 = 49 is still short, and the
    // next one reaches it.
    stage.last->feed(pcmFrames(27, 0.0));
    EXPECT_EQ(ends, 0);
    stage.last->feed(pcmFrames(1, 0.0));
    EXPECT_EQ(ends, 1) << "1.5 s of quiet after speech";

    stage.last->feed(pcmFrames(3, 0.1));
    await(session->stop());
    // stop() closes the phrase still being spoken and waits for its text, though no quiet followed
    // it.
    EXPECT_EQ(texts.size(), 2);
    EXPECT_EQ(RodaDoz::instance().liveSessions(), 0);
    EXPECT_TRUE(RodaDoz::instance().unloadPending()) << "the session's end schedules the unload";
}

TEST_F(SttStartTest, SilenceEndsAfterEightSecondsAndALoadFailureSurfacesAtThePhrase)
{
    qputenv("FAKE_SPEECH_LOAD", "fail");
    int ends = 0;
    auto session = await(RodaDoz::instance().start([](QString) {}, 1500ms, [&] { ++ends; }));
    // 8000 ms / 30 ms rounds down to 266 frames, so 265 must not end the session and one more
    // must.
    stage.last->feed(pcmFrames(265, 0.0));
    EXPECT_EQ(ends, 0);
    stage.last->feed(pcmFrames(1, 0.0));
    EXPECT_EQ(ends, 1) << "8 s without speech";

    // The end callback doesn't close the session: speech fed afterwards is still taken, and its
    // failure comes out of stop().
    stage.last->feed(pcmFrames(10, 0.1));
    std::optional<SpeechFailure> failure;
    try {
        await(session->stop());
    } catch (const SpeechFailure& f) {
        failure = f;
    }
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->text.startsWith("Couldn't load the model: ")) << failure->text.toStdString();
}

TEST_F(SttStartTest, ARefusedMicrophoneLeavesTheRecogniserAlone)
{
    // Permission is settled before the recogniser is touched, so there is neither a session to end
    // nor an unload to schedule.
    stage.script.allowed = false;
    EXPECT_THROW(await(RodaDoz::instance().start([](QString) {})), SpeechFailure);
    EXPECT_EQ(RodaDoz::instance().liveSessions(), 0);
    EXPECT_FALSE(RodaDoz::instance().unloadPending());
    EXPECT_EQ(helperStarts(), 0);

    // A recorder that fails to start after the model was asked for still ends its session.
    stage.script = { .startFailure = SpeechFailure::general("busy") };
    EXPECT_THROW(await(RodaDoz::instance().start([](QString) {})), SpeechFailure);
    EXPECT_EQ(RodaDoz::instance().liveSessions(), 0);
    EXPECT_TRUE(RodaDoz::instance().unloadPending());
}

} // namespace
