// The wake-phrase listener against a scripted host on "brisko/wake", a scripted microphone and a
// scripted keyword spotter: the frames, the energy gate, the window and the host's pause and resume.
#include "base/app_paths.h"
#include "main.h"
#include "speech_failure.h"
#include "wake/keyword_spotter.h"
#include "wake/wake.h"
#include "wake_ctl.h"

#include "app/fake_host.h"
#include "app/speech/scripted_recorder.h"
#include "app/wake/wake_fixture.h"
#include "support/await.h"
#include "support/temp_dir.h"

#include <kit/engine.h>
#include <kit/messenger.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QtEndian>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QString kWake = QStringLiteral("brisko/wake");

// Every frame it is handed, by its samples; it hears a keyword on the frames the test names.
class ScriptedSpotter : public KeywordSpotter {
public:
    struct Script {
        std::optional<SpeechFailure> createFailure;
        QSet<int> spotOn; // 1-based numbers of the frames fed in which a keyword is heard
    };
    explicit ScriptedSpotter(Script script)
        : m_script(std::move(script))
    {
    }

    QCoro::Task<void> create(QString) override
    {
        if (m_script.createFailure)
            throw *m_script.createFailure;
        co_return;
    }
    QString accept(const QVector<float>& samples) override
    {
        fed.append(samples);
        return m_script.spotOn.contains(int(fed.size())) ? QStringLiteral("okay") : QString();
    }
    void reset() override { ++resets; }

    QList<QVector<float>> fed;
    int resets = 0;

private:
    Script m_script;
};

// A frame's samples as the listener reads them.
QVector<float> samplesOf(const QByteArray& bytes)
{
    QVector<float> samples(bytes.size() / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = float(qFromLittleEndian<qint16>(bytes.constData() + 2 * i)) / 32768.0f;
    return samples;
}

// The level a frame of `rms` really has once its samples are whole numbers.
float levelOf(double rms)
{
    return float(std::lround(rms * 32768.0)) / 32768.0f;
}

constexpr double kSpeech = 0.1;
constexpr double kHush = 0.001;

class WakeListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::tie(hostSide, appSide) = kit::BinaryMessenger::createPair(&owner);
        host = std::make_unique<FakeHost>(hostSide, QStringList { kWake });
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        KeywordSpotter::setFactory([this] {
            auto made = std::make_unique<ScriptedSpotter>(spotterScript);
            spotter = made.get();
            return made;
        });
    }
    void TearDown() override
    {
        listener.reset();
        KeywordSpotter::setFactory({});
        setAppSupportDirForTesting({});
    }

    // Starts a listener on a model that is in place, unless the test says otherwise.
    void start(bool withModel = true)
    {
        if (withModel)
            placeWakeModel(kTinyTokens);
        listener = std::make_unique<_WakeListener>(appSide);
        await(listener->run());
        flush();
    }

    // Lets queued calls and deletions run.
    static void flush()
    {
        waitUntil([] { return false; }, 20);
    }

    void hostSays(const QString& method)
    {
        bool answered = false;
        host->send(kWake, method, [&answered](const kit::MethodReply&) { answered = true; });
        ASSERT_TRUE(waitUntil([&answered] { return answered; }));
        flush();
    }

    void say(const QByteArray& bytes)
    {
        ASSERT_TRUE(mic.last);
        mic.last->feed(bytes);
    }

    // Whether the recorder is gone. A piece fed from the test itself comes from outside the event
    // loop, whose deletions then wait for a loop to start.
    static bool released(QPointer<ScriptedRecorder>& recorder)
    {
        return waitUntil([&recorder] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !recorder;
        });
    }

    QStringList sent() const { return host->methods(kWake); }

    // The first samples of the frames fed so far, which tell them apart.
    QList<float> fedLevels() const
    {
        QList<float> levels;
        for (const QVector<float>& frame : spotter->fed)
            levels.append(frame.value(0));
        return levels;
    }

    TempHome home;
    QObject owner;
    kit::BinaryMessenger* hostSide = nullptr;
    kit::BinaryMessenger* appSide = nullptr;
    std::unique_ptr<FakeHost> host;
    RecorderStage mic;
    ScriptedSpotter::Script spotterScript;
    QPointer<ScriptedSpotter> spotter;
    std::unique_ptr<_WakeListener> listener;
};

TEST_F(WakeListenerTest, BytesAreCutIntoWholeFramesAndTheRestWaits)
{
    start();
    ASSERT_TRUE(mic.last && mic.last->started);
    // Speech all through, each sample its own value, so the frames fed can be compared exactly.
    QByteArray stream(2 * _WakeListener::kFrameBytes, Qt::Uninitialized);
    for (int i = 0; i < 960; ++i)
        qToLittleEndian<qint16>(qint16((i % 2 ? -1 : 1) * (3000 + i)), stream.data() + 2 * i);

    say(stream.left(1000));
    EXPECT_EQ(spotter->fed.size(), 1);
    EXPECT_EQ(listener->leftover().size(), 40);
    say(stream.mid(1000));
    ASSERT_EQ(spotter->fed.size(), 2);
    EXPECT_TRUE(listener->leftover().isEmpty());
    EXPECT_EQ(spotter->fed[0], samplesOf(stream.left(960)));
    EXPECT_EQ(spotter->fed[1], samplesOf(stream.mid(960)));
}

TEST_F(WakeListenerTest, TheGateFollowsTheRoomOnlyBetweenWordsAndNeverFallsBelowItsFloor)
{
    start();
    // At first the noise level is 0.004: speech needs more than three times that.
    say(pcmFrames(1, 0.01));
    EXPECT_FALSE(listener->windowOpen());
    // A quiet room: the noise level sinks towards the room's 0.0005 ...
    say(pcmFrames(400, 0.0005));
    EXPECT_NEAR(listener->noise(), levelOf(0.0005), 1e-4);
    EXPECT_FALSE(listener->windowOpen());

    // ... but a frame needs more than 0.006 to count as speech, whatever three times the noise is.
    const double before = listener->noise();
    say(pcmFrames(1, 0.0058));
    EXPECT_FALSE(listener->windowOpen()) << "below the floor";
    EXPECT_NEAR(listener->noise(), 0.97 * before + 0.03 * levelOf(0.0058), 1e-9) << "a quiet frame moves it";

    const double quiet = listener->noise();
    say(pcmFrames(1, 0.0065));
    EXPECT_TRUE(listener->windowOpen()) << "above the floor";
    say(pcmFrames(3, 0.3));
    EXPECT_EQ(listener->noise(), quiet) << "speech leaves the noise level alone";
}

TEST_F(WakeListenerTest, AWindowTakesTheFramesBeforeSpeechAndClosesAfterFortyQuietOnes)
{
    start();
    // 25 quiet frames, each its own level, then speech.
    QList<float> quietLevels;
    for (int i = 0; i < 25; ++i) {
        const double rms = 0.0001 * (i + 1);
        quietLevels.append(levelOf(rms));
        say(pcmFrames(1, rms));
    }
    EXPECT_TRUE(spotter->fed.isEmpty()) << "nothing reaches the spotter before speech";
    EXPECT_EQ(listener->ringSize(), 20);
    say(pcmFrames(1, kSpeech));
    ASSERT_TRUE(listener->windowOpen());
    EXPECT_EQ(fedLevels(), quietLevels.mid(6) + QList<float> { levelOf(kSpeech) })
        << "the 19 frames before the speech, oldest first, then the speech";
    EXPECT_EQ(listener->ringSize(), 0);

    // 39 quiet frames, then speech: still one window.
    say(pcmFrames(39, kHush));
    say(pcmFrames(1, kSpeech));
    EXPECT_TRUE(listener->windowOpen());
    EXPECT_EQ(spotter->resets, 0);

    // The 40th quiet frame in a row is fed, then the window closes and the stream forgets.
    say(pcmFrames(39, kHush));
    EXPECT_TRUE(listener->windowOpen());
    const qsizetype fed = spotter->fed.size();
    say(pcmFrames(1, kHush));
    EXPECT_FALSE(listener->windowOpen());
    EXPECT_EQ(spotter->resets, 1);
    EXPECT_EQ(spotter->fed.size(), fed + 1);
    say(pcmFrames(5, kHush));
    EXPECT_EQ(spotter->fed.size(), fed + 1) << "quiet frames after the window wait in the ring";
    EXPECT_EQ(listener->ringSize(), 5);
}

TEST_F(WakeListenerTest, ADetectionStopsEverythingUntilTheHostResumes)
{
    spotterScript.spotOn = { 3 };
    start();
    QPointer<ScriptedRecorder> first = mic.last;

    // Five frames of speech in one piece; the keyword is heard in the third.
    QByteArray piece;
    for (int i = 0; i < 5; ++i)
        piece += pcmFrames(1, 0.1 + 0.01 * i);
    say(piece + QByteArray(100, '\0'));
    flush();
    EXPECT_EQ(spotter->fed.size(), 3) << "the rest of the piece is dropped";
    EXPECT_EQ(sent(), QStringList { "detected" });
    EXPECT_TRUE(listener->paused());
    EXPECT_EQ(listener->recorder(), nullptr);
    EXPECT_FALSE(listener->windowOpen());
    EXPECT_TRUE(listener->leftover().isEmpty());
    EXPECT_TRUE(released(first)) << "the microphone is released";

    // A keyword the spotter reports later changes nothing while paused.
    Q_EMIT spotter->spotted(QStringLiteral("ok"));
    flush();
    EXPECT_EQ(sent(), QStringList { "detected" });

    hostSays(QStringLiteral("resume"));
    EXPECT_EQ(mic.made, 2);
    ASSERT_TRUE(mic.last && mic.last->started);
    say(pcmFrames(2, kSpeech));
    EXPECT_EQ(spotter->fed.size(), 5) << "listening again";

    // A keyword reported later by the spotter counts like one heard at once.
    Q_EMIT spotter->spotted(QStringLiteral("hey"));
    flush();
    EXPECT_EQ(sent(), (QStringList { "detected", "detected" }));
    EXPECT_EQ(listener->recorder(), nullptr);

    hostSays(QStringLiteral("resume"));
    EXPECT_EQ(mic.made, 3);
    QPointer<ScriptedRecorder> third = mic.last;
    hostSays(QStringLiteral("pause"));
    EXPECT_EQ(listener->recorder(), nullptr) << "pause lets the microphone go at once";
    EXPECT_TRUE(released(third));
    hostSays(QStringLiteral("something else"));
    EXPECT_EQ(mic.made, 3);
    EXPECT_EQ(sent(), (QStringList { "detected", "detected" }));
}

TEST_F(WakeListenerTest, FailuresGoToTheHostAndResumeTriesTheMicrophoneAgain)
{
    struct Case {
        const char* name;
        bool model;
        std::optional<SpeechFailure> create;
        std::optional<SpeechFailure> mic;
        QString text;
        int madeAfterResume;
    };
    const QList<Case> cases {
        { "no model", false, std::nullopt, std::nullopt, "no model", 0 },
        { "spotter refused", true, SpeechFailure::general("Errors in config"), std::nullopt, "Errors in config", 0 },
        { "microphone refused", true, std::nullopt, SpeechFailure::general("no input"), "no input", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener.reset();
        host->calls.clear();
        mic.made = 0;
        QDir(WakeModel::dir()).removeRecursively();
        spotterScript.createFailure = c.create;
        mic.script.startFailure = c.mic;
        start(c.model);
        ASSERT_EQ(host->callsTo(kWake, "failed").size(), 1);
        EXPECT_EQ(host->callsTo(kWake, "failed")[0].arguments, QVariant(c.text));
        EXPECT_EQ(listener->recorder(), nullptr);

        mic.script.startFailure.reset();
        hostSays(QStringLiteral("resume"));
        EXPECT_EQ(mic.made, c.madeAfterResume);
        EXPECT_EQ(listener->recorder() != nullptr, c.madeAfterResume > 0);
    }
}

TEST_F(WakeListenerTest, AMicrophoneThatBreaksOrASpotterThatEndsIsReported)
{
    start();
    mic.last->breakStream(QStringLiteral("device gone"));
    flush();
    EXPECT_EQ(host->callsTo(kWake, "failed").value(0).arguments, QVariant("device gone"));
    EXPECT_EQ(listener->recorder(), nullptr);

    hostSays(QStringLiteral("resume"));
    ASSERT_NE(listener->recorder(), nullptr);
    Q_EMIT spotter->lost(QStringLiteral("the helper crashed"));
    flush();
    EXPECT_EQ(host->callsTo(kWake, "failed").value(1).arguments, QVariant("the helper crashed"));
    EXPECT_EQ(listener->recorder(), nullptr);
    EXPECT_FALSE(listener->hasSpotter());
    hostSays(QStringLiteral("resume"));
    EXPECT_EQ(listener->recorder(), nullptr) << "no spotter, no microphone";
}

TEST_F(WakeListenerTest, TheWakeEntryPointStartsAListenerOnItsEnginesChannel)
{
    EntryRunners::reset();
    kit::Engine engine;
    FakeHost engineHost(engine.hostMessenger(), { kWake });
    await(wakeMain(&engine));
    ASSERT_TRUE(waitUntil([&engineHost] { return !engineHost.callsTo(kWake, "failed").isEmpty(); }));
    EXPECT_EQ(engineHost.callsTo(kWake, "failed")[0].arguments, QVariant("no model"));
    EXPECT_EQ(mic.made, 0);
}

TEST(WakeKeywords, TheCodeNameIsSpeltWithTheModelsOwnTokens)
{
    const std::optional<QString> lines = wakeKeywords(QString::fromUtf8(kTinyTokens));
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines,
        QStringLiteral("▁о к ей ▁бри ско @okay\n"
                       "▁о к ▁бри ско @ok\n"
                       "▁э й ▁бри ско @hey\n"));

    // The longest token wins, and a lone word mark is a token of its own.
    EXPECT_EQ(wakeKeywords(QStringLiteral("▁ 1\nб 2\nбр 3\nиск 4\nи 5\nс 6\nк 7\nо 8\n"))->section('\n', 2, 2),
        QStringLiteral("▁э й ▁ бр иск о @hey"));
    EXPECT_FALSE(wakeKeywords(QStringLiteral("▁бри 1\nск 2\n"))) << "no token for the last letter";
}

TEST_F(WakeListenerTest, EveryStartWritesTheKeywordsFile)
{
    QDir().mkpath(WakeModel::dir());
    QFile stale(WakeModel::dir() + "/keywords.txt");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("something old that is longer than the new keywords file will be, by far\n");
    stale.close();
    start();
    QFile keywords(WakeModel::dir() + "/keywords.txt");
    ASSERT_TRUE(keywords.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(keywords.readAll()), *wakeKeywords(QString::fromUtf8(kTinyTokens)));
}

} // namespace
