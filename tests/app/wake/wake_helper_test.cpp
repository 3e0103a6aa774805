// The listener with the real keyword spotter in the helper "dorvo-speech --kws": a model the library
// cannot take ends the helper, and the listener tells the host what the helper said last.
#include "base/app_paths.h"
#include "wake/keyword_spotter.h"
#include "wake/wake.h"
#include "wake_ctl.h"

#include "app/fake_host.h"
#include "app/speech/scripted_recorder.h"
#include "app/wake/wake_fixture.h"
#include "support/await.h"
#include "support/temp_dir.h"

#include <kit/messenger.h>

#include <QtCore/QProcess>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QString kWake = QStringLiteral("brisko/wake");

// The last line the helper writes to standard error for this model, run on its own.
QString helperLastWords()
{
    QProcess helper;
    helper.start(QStringLiteral(DORVO_SPEECH_HELPER), { QStringLiteral("--kws"), WakeModel::dir() });
    helper.closeWriteChannel();
    if (!helper.waitForFinished(60000))
        return {};
    const QList<QByteArray> lines = helper.readAllStandardError().trimmed().split('\n');
    return QString::fromUtf8(lines.last().trimmed());
}

TEST(WakeHelper, ACorruptModelEndsTheHelperNeverTheListener)
{
    TempHome home;
    setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
    HelperSpotter::setProgramForTesting(QStringLiteral(DORVO_SPEECH_HELPER));
    RecorderStage mic;
    QObject owner;
    auto [hostSide, appSide] = kit::BinaryMessenger::createPair(&owner);
    FakeHost host(hostSide, { kWake });
    placeWakeModel(kTinyTokens, QByteArrayLiteral("this is no onnx model"));

    auto listener = std::make_unique<_WakeListener>(appSide);
    await(listener->run(), 60000);
    ASSERT_TRUE(waitUntil([&host] { return !host.callsTo(kWake, "failed").isEmpty(); }));
    const QString text = host.callsTo(kWake, "failed")[0].arguments.toString();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(text, helperLastWords());
    EXPECT_FALSE(listener->hasSpotter());

    // Still here, still answering the host; without a spotter there is nothing to listen with.
    bool answered = false;
    host.send(kWake, QStringLiteral("resume"), [&answered](const kit::MethodReply&) { answered = true; });
    EXPECT_TRUE(waitUntil([&answered] { return answered; }));
    EXPECT_EQ(mic.made, 0);

    listener.reset();
    HelperSpotter::setProgramForTesting({});
    setAppSupportDirForTesting({});
}

} // namespace
