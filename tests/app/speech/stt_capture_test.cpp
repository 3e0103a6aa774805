// Real capture through Qt Multimedia from a PulseAudio server of the test's own, whose default input
// is a sine source at 16 kHz: the session sees voiced frames at full level from its first frames.
#include "stt_session.h"

#include "support/await.h"
#include "support/sine_pulse.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class SttCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty())
            GTEST_SKIP() << "no pulseaudio (scripts/setup installs it)";
        ASSERT_NO_FATAL_FAILURE(startSinePulse(server, program, home.path()));
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    TempHome home;
    QProcess server;
};

TEST_F(SttCaptureTest, SineSourceIsHeardWithinTheFirstFrames)
{
    ASSERT_TRUE(waitUntil([] { return !QMediaDevices::defaultAudioInput().isNull(); }, 10000))
        << "the sine source is the default input";
    QStringList texts;
    auto session = await(DictationSession::_record(
        [](QVector<float> samples) -> QCoro::Task<QString> { co_return QString::number(samples.size()); },
        [&](QString text) { texts.append(text); }));
    int fullAt = 0;
    int voicedAt = 0;
    // Counted where the frames are processed: a chunk from the server may hold several frames.
    QObject::connect(session.get(), &DictationSession::levelChanged, [&](double level) {
        if (level == 1.0 && !fullAt)
            fullAt = session->frameCount();
        if (session->phraseVoiced() > 0 && !voicedAt)
            voicedAt = session->frameCount();
    });
    ASSERT_TRUE(waitUntil([&] { return session->frameCount() >= 20; }, 10000)) << "frames arrive from the microphone";
    await(session->stop());
    EXPECT_GE(fullAt, 1);
    EXPECT_LE(fullAt, 20) << "level 1.0 within the first 20 frames";
    EXPECT_GE(voicedAt, 1);
    EXPECT_LE(voicedAt, 20);
    EXPECT_FALSE(texts.isEmpty()) << "the recording is one phrase of sine";
}

} // namespace
