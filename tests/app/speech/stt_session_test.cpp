// The dictation session on synthetic PCM from a scripted microphone: the frame gate, phrase cutting,
// the end point, the order of texts and the way stop, cancel and failures end a session.
#include "persona.h"
#include "speech_failure.h"
#include "stt_session.h"

#include "app/speech/scripted_recorder.h"
#include "support/await.h"
#include "support/failures.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Drives dictation sessions with synthetic PCM, where a frame is 480 samples, or 960 bytes, and
// the timings treat it as 30 ms. Frames pass from the scripted recorder into the session, which
// cuts phrases and hands each to a text function; the fixture logs the sample count there and
// returns a scripted answer, and the session passes the text on. Cutting happens inside the feed,
// but texts arrive through the event loop, so the tests wait or stop before checking them. The
// fixture's logs run on across sessions within a test unless cleared.
constexpr double kFloor = 0.001;
// Well above the lowest voice threshold of 0.008, while kFloor is well below it, so the two are
// never borderline.
constexpr double kSpeech = 0.1;

// A text function scripted per phrase (by the order asked): a text, a delay, or a failure.
struct Answer {
    QString text;
    std::chrono::milliseconds delay { 0 };
    std::optional<QString> failure;
};

// Takes the answer by value so that it lives in the coroutine frame; a reference to the caller's
// local would dangle after the sleep.
QCoro::Task<QString> answerAfter(Answer answer)
{
    if (answer.delay.count() > 0)
        co_await QCoro::sleepFor(answer.delay);
    if (answer.failure)
        throw SpeechFailure::general(*answer.failure);
    co_return answer.text;
}

class SttSessionTest : public ::testing::Test {
protected:
    // The persona is shared by the process, and one test here switches it to German.
    void TearDown() override { Persona::instance().resetForTesting(); }

    // Starts a session whose phrases get `answers` in turn ("<n samples>" once they run out).
    std::shared_ptr<DictationSession> record(DictationSession::Options options = {})
    {
        // Overwrites any onDone the caller passed; a test that needs its own must call _record
        // directly.
        options.onDone = [this] { ++doneCalls; };
        return await(DictationSession::_record(
            [this](QVector<float> samples) {
                asked.append(int(samples.size()));
                // The answer is chosen by how many phrases were asked so far, not per session. A
                // test that sets new answers for a second session must clear `asked` first, or the
                // index runs past them.
                const int index = int(asked.size()) - 1;
                Answer answer = index < answers.size() ? answers[index] : Answer { QString::number(samples.size()) };
                return answerAfter(std::move(answer));
            },
            [this](QString text) { delivered.append(text); }, std::move(options)));
    }

    // Reaches only the newest recorder, so an earlier session hears nothing more once another has
    // started.
    void feed(int frames, double rms) { stage.last->feed(pcmFrames(frames, rms)); }

    RecorderStage stage;
    QList<Answer> answers;
    QList<int> asked; // sample counts of the phrases handed to the text function
    QStringList delivered;
    int doneCalls = 0;
};

TEST_F(SttSessionTest, FramesStayAlignedAcrossChunks)
{
    auto session = record();
    const QByteArray pcm = pcmFrames(2, kFloor);
    // 1000 bytes hold one frame of 960 and 40 bytes over. The next 920 bytes complete the second
    // frame; dropping the remainder would shift every later sample.
    stage.last->feed(pcm.left(1000));
    EXPECT_EQ(session->phraseSamples(), 480) << "one frame";
    EXPECT_EQ(session->leftoverBytes(), 40);
    stage.last->feed(pcm.mid(1000, 920));
    EXPECT_EQ(session->phraseSamples(), 960) << "the second frame exactly";
    EXPECT_EQ(session->leftoverBytes(), 0);
    await(session->stop());
}

TEST_F(SttSessionTest, PhrasesAreCutAfterAPauseOfEnoughSpeech)
{
    auto session = record();
    feed(34, kFloor);
    feed(5, kSpeech);
    feed(22, kFloor);
    // The condition never holds, so this simply runs the event loop for 20 ms to give a wrongly
    // cut phrase time to appear.
    waitUntil([] { return false; }, 20);
    EXPECT_TRUE(asked.isEmpty()) << "five voiced frames are a click, not words";

    feed(34, kFloor);
    feed(10, kSpeech);
    feed(22, kFloor);
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 1; }));
    // The pre-roll is the last 10 of the 34 quiet frames, 4800 samples, so the phrase has 42
    // frames or 20160 samples. The earlier click adds nothing to it.
    EXPECT_EQ(asked, QList<int> { 4800 + 32 * 480 }) << "pre-roll, ten voiced and 22 quiet frames";
    await(session->stop());
    EXPECT_EQ(asked.size(), 1) << "nothing voiced was left at stop";
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(SttSessionTest, LongSpeechIsCutAt833FramesAndStopKeepsTheRest)
{
    auto session = record();
    feed(833, kSpeech);
    // Checked without waiting, because the cut is made while the frame is being fed. No quiet
    // frames came before the speech, so there is no pre-roll in the count.
    EXPECT_EQ(asked, QList<int> { 833 * 480 });
    feed(20, kSpeech);
    await(session->stop());
    EXPECT_EQ(asked, (QList<int> { 833 * 480, 20 * 480 })) << "the next phrase has no pre-roll";

    // At stop a single voiced frame is enough; the short tail counts as one more frame.
    auto second = record();
    feed(40, kFloor);
    feed(3, kSpeech);
    // 100 bytes are 50 samples, less than a frame. Stop must still send them: 4800 + 1440 + 50 =
    // 6290 samples.
    stage.last->feed(QByteArray(100, '\0'));
    await(second->stop());
    EXPECT_EQ(asked.last(), 4800 + 3 * 480 + 50);
}

TEST_F(SttSessionTest, EndPointFiresOnceAfterSilenceOrWithoutSpeech)
{
    int ends = 0;
    auto silent = record({ .onEnd = [&] { ++ends; }, .endAfter = 1500ms, .noSpeech = 8s });
    // 8 s in 30 ms frames is 266.67, rounded down to 266, so frame 265 must stay silent.
    feed(265, kFloor);
    EXPECT_EQ(ends, 0);
    feed(1, kFloor);
    EXPECT_EQ(ends, 1) << "at frame 266";
    feed(300, kFloor);
    EXPECT_EQ(ends, 1);
    await(silent->stop());
    EXPECT_TRUE(asked.isEmpty());

    ends = 0;
    auto spoken = record({ .onEnd = [&] { ++ends; }, .endAfter = 1500ms, .noSpeech = 8s });
    feed(30, kFloor);
    feed(12, kSpeech);
    // 1500 ms is 50 frames. The count starts at the last voiced frame, so it includes the 22 quiet
    // frames that close the phrase.
    feed(49, kFloor);
    EXPECT_EQ(ends, 0);
    feed(1, kFloor);
    EXPECT_EQ(ends, 1) << "at the 50th quiet frame after the phrase";
    feed(12, kSpeech);
    feed(100, kFloor);
    EXPECT_EQ(ends, 1) << "once only";
    await(spoken->stop());
}

TEST_F(SttSessionTest, NoiseFloorRaisesTheThresholdOnlyAboveItsMinimum)
{
    auto loud = record();
    // The threshold is three times the measured noise, here about 0.03. A frame at 0.02 would
    // count as voiced in a quiet room but not in this one.
    feed(300, 0.01);
    EXPECT_NEAR(3 * loud->noise(), 0.03, 0.001);
    feed(1, 0.02);
    EXPECT_EQ(loud->phraseVoiced(), 0) << "0.02 is room noise here";
    await(loud->cancel());

    auto quiet = record();
    // Three times 0.0005 is only 0.0015, so the fixed minimum of 0.008 decides: 0.007 stays below
    // it and 0.0085 passes.
    feed(300, 0.0005);
    EXPECT_LT(3 * quiet->noise(), 0.008);
    feed(1, 0.007);
    EXPECT_EQ(quiet->phraseVoiced(), 0) << "the threshold never goes below 0.008";
    feed(1, 0.0085);
    EXPECT_EQ(quiet->phraseVoiced(), 1);
    await(quiet->cancel());
}

TEST_F(SttSessionTest, LevelFollowsTheLastFrame)
{
    auto session = record();
    QList<double> levels;
    QObject::connect(session.get(), &DictationSession::levelChanged, [&](double level) { levels.append(level); });
    feed(1, 0.05);
    feed(1, 0.2);
    ASSERT_EQ(levels.size(), 2);
    EXPECT_NEAR(levels[0], 0.6, 0.01);
    // Compared exactly because the level is capped at 1.0, while the quieter frame gives a
    // computed value and needs a tolerance.
    EXPECT_EQ(levels[1], 1.0);
    await(session->stop());
}

TEST_F(SttSessionTest, TextsArriveInSpokenOrderAndBlankOnesAreDropped)
{
    // The first answer takes 300 ms and the second 10 ms, so delivering on completion would swap
    // them. Blank texts are dropped after trimming, and " fifth " arrives without its spaces.
    answers = { { "first", 300ms }, { "second", 10ms }, { "   " }, { "" }, { " fifth " } };
    auto session = record();
    for (int i = 0; i < 5; ++i) {
        feed(10, kSpeech);
        feed(22, kFloor);
    }
    await(session->stop());
    EXPECT_EQ(delivered, (QStringList { "first", "second", "fifth" }));
}

TEST_F(SttSessionTest, FailuresAreReportedByStopStreamErrorFirst)
{
    answers = { { {}, 0ms, QStringLiteral("first failed") }, { "second" } };
    auto session = record();
    for (int i = 0; i < 2; ++i) {
        feed(10, kSpeech);
        feed(22, kFloor);
    }
    auto failure = failureAs<SpeechFailure>(failureOf(session->stop()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "first failed");
    EXPECT_EQ(delivered, QStringList { "second" });
    EXPECT_EQ(doneCalls, 1);

    answers = { { {}, 0ms, QStringLiteral("recognition") } };
    // Restarts the answer index at 0; otherwise this session's first phrase would be the third
    // asked and would miss the scripted failure.
    asked.clear();
    auto broken = record();
    feed(10, kSpeech);
    feed(22, kFloor);
    // Both a recognition failure and a stream error are now pending, and stop() can report only
    // one. The stream error wins although the phrase was cut before it.
    stage.last->breakStream("the stream broke");
    feed(10, kSpeech);
    feed(22, kFloor);
    failure = failureAs<SpeechFailure>(failureOf(broken->stop()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "the stream broke") << "the recording went on after the stream error";
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(SttSessionTest, StopIsSharedAndCancelSilencesEverything)
{
    auto session = record();
    QPointer<ScriptedRecorder> recorder = stage.last;
    feed(10, kSpeech);
    auto first = session->stop();
    auto second = session->stop();
    ASSERT_TRUE(recorder);
    // The recorder is stopped at the first call, before anything is awaited, and the second call
    // joins that stop instead of repeating it.
    EXPECT_EQ(recorder->stops, 1);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(doneCalls, 1);
    EXPECT_TRUE(waitUntil([&] {
        // Deferred deletes are flushed by hand so that a recorder released through deleteLater()
        // is really destroyed while the test polls.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return recorder.isNull();
    })) << "the recorder is released";
    // With no answers scripted, the text is the sample count: ten voiced frames of 480.
    EXPECT_EQ(delivered, QStringList { "4800" });
    delivered.clear();

    // Cancel after stop: the phrase in recognition is dropped, its later failure too.
    asked.clear();
    answers = { { {}, 100ms, QStringLiteral("late failure") } };
    auto late = record();
    feed(10, kSpeech);
    feed(22, kFloor);
    auto stopping = late->stop();
    auto cancelling = late->cancel();
    EXPECT_FALSE(failureOf(std::move(cancelling)));
    EXPECT_FALSE(failureOf(std::move(stopping))) << "the same future: no error";
    asked.clear();
    answers = { { "late text", 100ms } };
    auto later = record();
    feed(10, kSpeech);
    feed(22, kFloor);
    auto stoppingLater = later->stop();
    auto cancellingLater = later->cancel();
    await(std::move(cancellingLater));
    await(std::move(stoppingLater));
    // Waits longer than the 100 ms answer, so a text that slipped past the cancel would have
    // arrived by the check.
    waitUntil([] { return false; }, 150);
    EXPECT_TRUE(delivered.isEmpty()) << delivered.join('|').toStdString();
    // One call for each of the three sessions, even where stop and cancel both ran.
    EXPECT_EQ(doneCalls, 3);
}

TEST_F(SttSessionTest, StartFailuresReleaseTheRecorderAndEndOnce)
{
    Persona::instance()._publish(QJsonObject { { "persona", QJsonObject { { "lang", "de" } } } });
    struct Case {
        const char* name;
        ScriptedRecorder::Script script;
        SpeechFailure::Kind kind;
        QString text;
    };
    const Case cases[] = {
        { "no input", { .allowed = false }, SpeechFailure::Kind::NoMicrophone,
            "Kein funktionierender Audioeingang gefunden — schließe ein Mikrofon an" },
        { "start fails", { .startFailure = SpeechFailure::general("busy device") }, SpeechFailure::Kind::General,
            "busy device" },
    };
    for (const Case& c : cases) {
        stage.script = c.script;
        doneCalls = 0;
        int starts = 0;
        const int made = stage.made;
        // Bypasses record(), which would replace onDone and expects the start to succeed.
        auto failure = failureAs<SpeechFailure>(
            failureOf(DictationSession::_record([](QVector<float>) -> QCoro::Task<QString> { co_return QString(); },
                [](QString) {}, { .onStart = [&] { ++starts; }, .onDone = [&] { ++doneCalls; } })));
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind, c.kind) << c.name;
        EXPECT_EQ(failure->text, c.text) << c.name;
        EXPECT_EQ(doneCalls, 1) << c.name;
        // onStart comes after the input check but does not wait for the device: it is called even
        // when the start then fails.
        EXPECT_EQ(starts, c.script.allowed ? 1 : 0) << c.name;
        EXPECT_EQ(stage.made, made + 1) << c.name;
        EXPECT_TRUE(waitUntil([&] { return stage.last.isNull(); })) << c.name << ": the recorder is released";
    }
}

TEST_F(SttSessionTest, StopFailureAndTheDeviceHeldTailAreKept)
{
    // The recorder hands over these two voiced frames only while stopping, so the session must
    // keep accepting PCM until the recorder has finished. With the pre-roll that makes 5760
    // samples.
    stage.script.heldAtStop = pcmFrames(2, kSpeech);
    auto tail = record();
    feed(40, kFloor);
    await(tail->stop());
    EXPECT_EQ(asked, QList<int> { 4800 + 2 * 480 }) << "what the device held at stop is recognised";

    // Replacing the whole script also removes the held tail, so this phrase consists only of what
    // is fed. `asked` is not cleared, hence the count of two below.
    stage.script = { .stopFailure = SpeechFailure::general("cannot stop") };
    auto session = record();
    feed(10, kSpeech);
    auto failure = failureAs<SpeechFailure>(failureOf(session->stop()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "cannot stop");
    EXPECT_EQ(asked.size(), 2) << "the phrase is still recognised";
}

} // namespace
