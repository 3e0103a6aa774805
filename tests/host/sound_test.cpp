/*
 * Drives the host's sound calls the way the application does: a MacBridge sits on one end of an
 * in-process messenger pair, and the fixture calls "brisko/alarm" from the other. Speech goes to
 * the "dorvotest" engine, and both sides meet in two properties of the application object: the
 * tests set the length of an utterance and read back what was spoken. Each call returns a Pending
 * at once, so a test can overlap calls and compare the times of their replies. The tests after the
 * fixture use SoundPlayer directly, to see the length it reports and whether real playback reaches
 * the end.
 */
#include "host/mac_bridge.h"
#include "host/services/desktop_services.h"
#include "host/services/sound_player.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include "support/temp_dir.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaPlayer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using kit::MethodReply;

namespace {

// A mono 16-bit WAV of silence, seconds long.
void writeWav(const QString& path, double seconds)
{
    // At 8000 samples a second and two bytes a sample, 0.6 s gives 4800 samples and 9600 bytes of
    // zeros.
    const quint32 rate = 8000;
    const QByteArray pcm(int(rate * seconds) * 2, 0);
    QFile file(path);
    // ASSERT leaves only this helper, not the calling test, which goes on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, so 9600 bytes of sound give 9636.
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    // In order: chunk size, PCM, one channel, sample rate, bytes per second, bytes per frame, bits
    // per sample. The widths matter, as the stream writes each value in exactly the size of its
    // type.
    out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), pcm.size());
}

// A reply that fills in when it comes, with the time it came.
struct Pending {
    // Empty means no reply yet, which is different from a reply carrying null.
    std::optional<MethodReply> reply;
    qint64 at = -1;
};

class DesktopSound : public ::testing::Test {
protected:
    // Qt looks for the speech plugin along the library paths, so the path has to be there before a
    // test creates the speech object.
    static void SetUpTestSuite() { QCoreApplication::addLibraryPath(QStringLiteral(DORVO_TEST_PLUGINS)); }

    void SetUp() override
    {
        // The property belongs to the application object and outlives a fixture, so utterances of
        // the previous test would otherwise be counted here.
        qApp->setProperty("dorvotest.spoken", QVariant());
        qApp->setProperty("dorvotest.utteranceMs", 200);
        std::tie(m_host, m_app) = kit::BinaryMessenger::createPair(&m_owner);
        m_bridge = std::make_unique<MacBridge>(m_home.file(QStringLiteral("host.conf")));
        DesktopServices::Options options;
        // No connection is registered under this name, so Qt gives back an unconnected one and the
        // services stay off the real bus.
        options.bus = QDBusConnection(QStringLiteral("no bus"));
        options.speechEngine = QStringLiteral("dorvotest");
        m_bridge->setServices(std::make_unique<DesktopServices>(*m_bridge, options));
        m_bridge->registerWith(nullptr, m_host);
        m_alarm = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/alarm"), m_app);
        m_clock.start();
    }

    std::shared_ptr<Pending> start(const QString& method, const QVariant& args)
    {
        // The test and the callback share the Pending, so it lives until both have let go of it.
        auto pending = std::make_shared<Pending>();
        m_alarm->invokeMethod(method, args, [pending, this](const MethodReply& r) {
            pending->reply = r;
            pending->at = m_clock.elapsed();
        });
        return pending;
    }

    // True only for a success whose value is null; an error, a missing method or no reply yet
    // gives false.
    static bool answeredNull(const std::shared_ptr<Pending>& p)
    {
        return p->reply && p->reply->kind == MethodReply::Success && !p->reply->value.isValid();
    }

    static QVariantList spoken() { return qApp->property("dorvotest.spoken").toList(); }

    testsupport::TempHome m_home;
    // Members are destroyed from the last to the first, so the channel and the bridge go before
    // the owner handed to the messenger pair, and the temporary home goes last.
    QObject m_owner;
    kit::BinaryMessenger* m_host = nullptr;
    kit::BinaryMessenger* m_app = nullptr;
    std::unique_ptr<MacBridge> m_bridge;
    std::unique_ptr<kit::MethodChannel> m_alarm;
    QElapsedTimer m_clock;
};

TEST_F(DesktopSound, SpeechPicksTheVoiceOfTheLanguageAndAnswersWhenSpoken)
{
    struct Case {
        QVariantMap args;
        QString locale;
        double volume;
    };
    const Case cases[] = {
        { { { "text", "Привіт" }, { "lang", "uk" }, { "volume", 0.5 } }, "uk_UA", 0.5 },
        { { { "text", "Привет" }, { "lang", "ru" } }, "ru_RU", 1.0 },
        // No Spanish voice: the default one. English of another region still speaks English.
        { { { "text", "Hola" }, { "lang", "es" } }, "ru_RU", 1.0 },
        { { { "text", "Hello" }, { "lang", "en" } }, "en_GB", 1.0 },
        { { { "text", "Salut" }, { "lang", "fr" } }, "ru_RU", 1.0 },
        { { { "text", "Loud" }, { "volume", "0.2" } }, "ru_RU", 1.0 },
    };
    // The cases share one bridge, so their order tests something too: French after English must
    // fall back to ru_RU, not keep the en_GB of the call before. The last case shows that a volume
    // given as text is ignored and full volume used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.value("text").toString().toStdString());
        qApp->setProperty("dorvotest.spoken", QVariant());
        const qint64 began = m_clock.elapsed();
        auto speak = start(QStringLiteral("speak"), c.args);
        ASSERT_TRUE(testsupport::waitUntil([&] { return speak->reply.has_value(); }));
        EXPECT_TRUE(answeredNull(speak));
        // The engine takes 200 ms per utterance; 20 ms are left for timer slack. An answer sent
        // when speech merely starts would come far too early.
        EXPECT_GE(speak->at - began, 180);
        ASSERT_EQ(spoken().size(), 1);
        const QVariantMap said = spoken().first().toMap();
        EXPECT_EQ(said.value("text").toString(), c.args.value("text").toString());
        EXPECT_EQ(said.value("locale").toString(), c.locale);
        EXPECT_DOUBLE_EQ(said.value("volume").toDouble(), c.volume);
    }
}

TEST_F(DesktopSound, ACutOffUtteranceNeverAnswersTheNextOne)
{
    // Long enough that an early answer to a cut-off utterance stands clearly apart from one sent
    // at its natural end.
    qApp->setProperty("dorvotest.utteranceMs", 400);
    auto first = start(QStringLiteral("speak"), QVariantMap { { "text", "один" } });
    ASSERT_TRUE(testsupport::waitUntil([&] { return spoken().size() == 1; }));
    QTest::qWait(50);

    const qint64 secondAt = m_clock.elapsed();
    auto second = start(QStringLiteral("speak"), QVariantMap { { "text", "два" } });
    ASSERT_TRUE(testsupport::waitUntil([&] { return first->reply.has_value(); }));
    EXPECT_TRUE(answeredNull(first));
    // The first has some 350 ms left to speak, so an answer within 150 ms can only come from being
    // cut off.
    EXPECT_LT(first->at - secondAt, 150);
    // The engine reports the first one's end after the second was asked for: that is not the second's end.
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->reply.has_value(); }, 3000));
    // Were the first one's late end taken for the second's, this answer would come almost at once
    // instead of after about 400 ms.
    EXPECT_GE(second->at - secondAt, 360);

    auto third = start(QStringLiteral("speak"), QVariantMap { { "text", "три" } });
    ASSERT_TRUE(testsupport::waitUntil([&] { return spoken().size() == 3; }));
    const qint64 stopAt = m_clock.elapsed();
    auto stop = start(QStringLiteral("stop"), {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return third->reply.has_value() && stop->reply.has_value(); }));
    EXPECT_TRUE(answeredNull(third));
    EXPECT_LT(third->at - stopAt, 150);

    // Nothing to say: answered at once.
    auto empty = start(QStringLiteral("speak"), QVariantMap {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return empty->reply.has_value(); }));
    EXPECT_TRUE(answeredNull(empty));
    // Still three: the empty request never reached the engine.
    EXPECT_EQ(spoken().size(), 3);
}

TEST_F(DesktopSound, PlayFileAnswersAfterTheSoundsLength)
{
    const QString wav = m_home.file(QStringLiteral("tone.wav"));
    writeWav(wav, 0.6);
    const QString junk = m_home.file(QStringLiteral("junk.wav"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a sound at all");
    // Closing writes out the buffered bytes, so the player finds the whole content.
    file.close();

    struct Case {
        const char* name;
        QVariantMap args;
    };
    const Case unplayable[] = {
        { "missing file", { { "path", m_home.file(QStringLiteral("none.wav")) } } },
        { "a folder", { { "path", m_home.path() } } },
        { "path not text", { { "path", 3 } } },
    };
    // These are turned down without waiting for the media backend, hence the 100 ms limit. The
    // reply is still a plain null, so the caller cannot tell a refusal from a finished sound
    // except by time.
    for (const Case& c : unplayable) {
        SCOPED_TRACE(c.name);
        const qint64 began = m_clock.elapsed();
        auto play = start(QStringLiteral("playFile"), c.args);
        ASSERT_TRUE(testsupport::waitUntil([&] { return play->reply.has_value(); }));
        EXPECT_TRUE(answeredNull(play));
        EXPECT_LT(play->at - began, 100);
    }

    // The junk file exists and has to be opened before it proves unplayable, so only the answer is
    // checked, with a long wait and no limit on speed.
    auto broken = start(QStringLiteral("playFile"), QVariantMap { { "path", junk } });
    ASSERT_TRUE(testsupport::waitUntil([&] { return broken->reply.has_value(); }, 10000));
    EXPECT_TRUE(answeredNull(broken));

    const qint64 began = m_clock.elapsed();
    auto play = start(QStringLiteral("playFile"), QVariantMap { { "path", wav }, { "volume", 0.3 } });
    ASSERT_TRUE(testsupport::waitUntil([&] { return play->reply.has_value(); }, 10000));
    EXPECT_TRUE(answeredNull(play));
    // The sound lasts 600 ms; an answer at the start of playback would fail this.
    EXPECT_GE(play->at - began, 590);
}

TEST(SoundFiles, TheLengthIsKnownOnceTheFileIsOpen)
{
    testsupport::TempHome home;
    const QString wav = home.file(QStringLiteral("tone.wav"));
    writeWav(wav, 0.6);
    SoundPlayer player;
    // One entry per callback: a length in seconds, or empty when the play was refused. Counting
    // entries also catches a callback that runs twice.
    std::vector<std::optional<double>> reports;
    auto record = [&reports](std::optional<double> seconds) { reports.push_back(seconds); };

    // A missing file is refused before anything opens.
    player.play(home.file(QStringLiteral("none.wav")), 1.0f, record);
    // Checked without turning the event loop, so the refusal must come from inside play() itself.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].has_value());

    // Stopped while it opens: refused at once, and nothing comes later.
    player.play(wav, 1.0f, record);
    player.stop();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1].has_value());

    player.play(wav, 0.5f, record);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.size() == 3; }, 10000));
    ASSERT_TRUE(reports[2].has_value());
    EXPECT_NEAR(*reports[2], 0.6, 0.05);
    // Gives a late callback of the stopped play, or a second one of this play, time to show up as
    // a fourth entry.
    QTest::qWait(100);
    EXPECT_EQ(reports.size(), 3u);
}

TEST(SoundOutput, ARealSoundPlaysThroughTheAudioDevice)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "this machine has no audio output device to play through";
    testsupport::TempHome home;
    const QString wav = home.file(QStringLiteral("tone.wav"));
    writeWav(wav, 0.5);
    SoundPlayer player;
    // The outer optional says whether the callback ran, the inner one whether it brought a length.
    // A refused play therefore ends the wait below and fails the next check, instead of running
    // into the timeout.
    std::optional<std::optional<double>> started;
    player.play(wav, 1.0f, [&started](std::optional<double> seconds) { started = seconds; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.has_value(); }, 10000));
    ASSERT_TRUE(started->has_value());
    EXPECT_NEAR(**started, 0.5, 0.05);
    auto* media = player.findChild<QMediaPlayer*>();
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return media->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return media->mediaStatus() == QMediaPlayer::EndOfMedia; }, 5000));
}

} // namespace
