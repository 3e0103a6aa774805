// Dictation end to end on a fresh install: the demo's model host serving the tiny recogniser padded to
// the catalog's size, the real recogniser helper, and a PulseAudio server of the test's own whose
// default input is a sine source. The microphone press offers only the on-device model (this host has
// no system recogniser), the sheet downloads it with progress, and the sine comes back as text in the
// chat's composer.
#include "app/features/chat/chat_play.h"

#include "features/chat/chat.h"
#include "features/chat/view/conversation_view.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "prefs.h"
#include "screens/dictation_sheet.h"
#include "stt.h"
#include "stt_session.h"
#include "stt_worker.h"
#include "ui/controls.h"
#include "ui/overlays.h"
#include "ui/tap_surface.h"

#include "support/demo_speech.h"
#include "support/memory_store.h"
#include "support/sine_pulse.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace chattest;

namespace {

class DictationEndToEndTest : public ChatTestBase {
protected:
    void SetUp() override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty())
            GTEST_SKIP() << "no pulseaudio (scripts/setup installs it)";
        if (!QFileInfo(_Worker::program()).isExecutable())
            GTEST_SKIP() << "no dorvo-speech (sherpa-onnx missing)";
        if (!QFileInfo::exists(QStringLiteral(DORVO_DEMO_MODELS "/ctc/model.int8.onnx")))
            GTEST_SKIP() << "no tiny demo models (python3-onnx missing)";
        ChatTestBase::SetUp();
        ASSERT_NO_FATAL_FAILURE(startSinePulse(pulse, program, home.path()));
        installDemoSpeech(server, QStringLiteral(DORVO_DEMO_MODELS));
        qputenv("DORVO_MODEL_HOST", server.origin().toUtf8());
        qputenv("DORVO_MODEL_OWNER", kDemoModelOwner);
        AppPrefs::instance().setStore(std::make_shared<MemoryStore>());
        Persona::instance()._publish(QJsonObject { { "persona", QJsonObject { { "lang", "ru" } } } });
        screen = showLoneChatScreen(window);
    }

    void TearDown() override
    {
        window.reset();
        waitUntil([] { return false; }, 20);
        RodaDoz::instance().resetRecogniserForTesting();
        qunsetenv("DORVO_MODEL_HOST");
        qunsetenv("DORVO_MODEL_OWNER");
        Persona::instance().resetForTesting();
        if (pulse.state() != QProcess::NotRunning) {
            pulse.kill();
            pulse.waitForFinished(5000);
        }
        if (!IsSkipped())
            ChatTestBase::TearDown();
    }

    AppSheet* openSheet() const { return openDictationSheet(window.get()); }

    ChatScreenState* voice() const { return screen->state(); }
    QPlainTextEdit* composer() const { return screen->composer(); }
    void press() { screen->view()->micButton()->click(); }

    QProcess pulse;
    std::unique_ptr<QWidget> window;
    ChatScreen* screen = nullptr;
};

TEST_F(DictationEndToEndTest, FreshInstallDownloadsOnceAndDictates)
{
    ASSERT_TRUE(waitUntil([] { return !QMediaDevices::defaultAudioInput().isNull(); }, 10000))
        << "the sine source is the default input";
    ASSERT_FALSE(await(RodaDoz::instance().isReady()));

    // The first press: only the on-device model, chosen, with its download.
    press();
    AppSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto* state = sheet->findChild<_DictationSheetState*>();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->systemOption()->isVisibleTo(state));
    EXPECT_TRUE(state->useGiga());
    EXPECT_EQ(state->confirmButton()->text(), t()->dictationDownload(225));
    QList<double> seen;
    QObject watcher;
    QObject::connect(&RodaDoz::instance(), &RodaDoz::downloadProgressed, &watcher,
        [&seen](const QString&, double progress) { seen << progress; });
    state->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return state->ready() || state->error(); }, 120000)) << "the download ended";
    ASSERT_FALSE(state->error()) << state->error()->toStdString();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_GT(seen.size(), 10) << "progress along the way";
    EXPECT_DOUBLE_EQ(seen.last(), 1.0);
    EXPECT_TRUE(await(RodaDoz::instance().isReady())) << "every file at its listed size";
    EXPECT_EQ(QFileInfo(RodaDoz::instance().folder() + "/model.int8.onnx").size(), 224893661);

    // "Start dictating": the recording runs on the sine source; the second press stops it and the
    // recogniser's text lands in the composer.
    EXPECT_EQ(state->confirmButton()->text(), t()->dictationStart());
    state->confirmButton()->click();
    ASSERT_TRUE(waitUntil([this] { return voice()->listening(); }, 20000)) << "the recording started";
    ASSERT_TRUE(waitUntil([this] { return voice()->dictation() && voice()->dictation()->frameCount() >= 30; }, 20000))
        << "frames arrive from the microphone";
    press();
    ASSERT_TRUE(waitUntil([this] { return !voice()->recognizing() && !voice()->listening(); }, 120000))
        << "the last phrase was recognised";
    EXPECT_EQ(composer()->toPlainText(), QStringLiteral("да"));
    EXPECT_EQ(AppPrefs::instance().dictation(), QStringLiteral("giga"));
}

} // namespace
