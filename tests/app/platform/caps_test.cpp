/*
 * Checks how the app's wrappers for usage, push, clipboard, alarms and chat voice talk to the
 * host, and also the capability table and the wake model's file check. HostTest joins two
 * messenger ends: the wrappers send through HostChannel on one, and FakeHost replies on the other
 * and records the calls. A test first sets a reply with answer(), refuse() or fail(), then checks
 * what the wrapper made of it or which methods arrived. The messenger and the singletons are
 * shared by the process, so the fixture installs and resets them for each test.
 */
#include "alarm_ctl.h"
#include "base/app_paths.h"
#include "chat_voice.h"
#include "platform/caps.h"
#include "platform/clipboard_images.h"
#include "platform/host_channel.h"
#include "push.h"
#include "sovel_session.h"
#include "usage.h"
#include "wake_ctl.h"

#include "app/fake_host.h"
#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QString kAlarm = QStringLiteral("brisko/alarm");
const QString kUsage = QStringLiteral("brisko/usage");
const QString kClipboard = QStringLiteral("keva/image_clipboard");

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::tie(hostEnd, appEnd) = kit::BinaryMessenger::createPair(&owner);
        // FakeHost is set up for exactly these three channels; a test for another channel has to
        // add its name here.
        host = std::make_unique<FakeHost>(hostEnd, QStringList { kAlarm, kUsage, kClipboard });
        HostChannel::setMessenger(appEnd);
        Push::instance().resetForTesting();
        ChatVoice::instance().resetForTesting();
    }
    // HostChannel outlives the fixture, so it must let go of appEnd before owner is destroyed.
    void TearDown() override { HostChannel::setMessenger(nullptr); }

    // Declared first and so destroyed last, after host, which works on hostEnd.
    QObject owner;
    kit::BinaryMessenger* hostEnd = nullptr;
    kit::BinaryMessenger* appEnd = nullptr;
    std::unique_ptr<FakeHost> host;
};

// ---- The capability table ----

TEST(CapsTest, HidesPhoneOnlyFeaturesAndShowsTheRest)
{
    // Keys are matched whole: "voice" is hidden while "chat_voice" is shown. The empty key counts
    // as present.
    const std::pair<const char*, bool> cases[] = {
        { "dictation", true },
        { "chat_voice", true },
        { "voice", false },
        { "alarms", false },
        { "alarm_photo", false },
        { "accessibility", false },
        { "content_watcher", false },
        { "wake_word", false },
        { "lock_screen", false },
        { "auto_update", false },
        { "focus_nudge", false },
        { "evening_push", false },
        { "model", true },
        { "", true },
    };
    for (const auto& [key, present] : cases)
        EXPECT_EQ(Caps::setting(QString::fromLatin1(key)), present) << key;
    EXPECT_FALSE(Caps::selfUpdate());
}

// ---- Usage and push ----

TEST_F(HostTest, ContentStatusReadsOnlyTrueFlags)
{
    // Only a real boolean true sets a flag. The text "yes" would turn true through
    // QVariant::toBool(), yet media must stay false for it. A missing key, a missing reply or a
    // reply that is not a map leaves the flags off.
    const struct {
        QVariant reply;
        ContentStatus status;
    } cases[] = {
        { QVariant(), {} },
        { QVariantMap { { "watcher", true }, { "media", "yes" } }, { true, false, false } },
        { QVariantMap { { "watcher", false }, { "media", true }, { "nudge", true } }, { false, true, true } },
        { QStringLiteral("on"), {} },
    };
    for (const auto& c : cases) {
        host->answer(kUsage, QStringLiteral("contentStatus"), c.reply);
        EXPECT_EQ(await(Usage::contentStatus()), c.status) << c.reply.toString().toStdString();
    }
}

TEST_F(HostTest, PushPagesOpenTheHostSettingsOrThePageOpener)
{
    QStringList opened;
    Push::instance().setPageOpener([&opened](const QString& page) { opened.append(page); });
    const std::pair<QVariant, QString> cases[] = {
        { QStringLiteral("usage"), QStringLiteral("openSettings") },
        { QStringLiteral("media"), QStringLiteral("openMediaAccess") },
        { QStringLiteral("accessibility"), QStringLiteral("openAccessibility") },
    };
    for (const auto& [page, method] : cases) {
        Push::instance().openPage(page);
        // openPage() is not awaited, so the host call is polled for.
        EXPECT_TRUE(waitUntil([&] { return host->methods(kUsage).contains(method); })) << method.toStdString();
    }
    // A page that is not a text is ignored: it reaches neither the host nor the opener, so "chat"
    // is the only entry in opened.
    Push::instance().openPage(42);
    Push::instance().openPage(QStringLiteral("chat"));
    EXPECT_EQ(opened, QStringList { "chat" });
    // The condition never holds, which makes this a fixed wait: a late, unwanted call would arrive
    // in time to be counted.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(host->calls.size(), 3);
}

TEST_F(HostTest, ResetSessionForgetsTheLastMessage)
{
    QSignalSpy changed(&Push::instance(), &Push::foregroundChanged);
    Push::instance().setForeground(QVariantMap { { "tag", "draft" } });
    Push::instance().resetSession();
    EXPECT_FALSE(Push::instance().foreground());
    // One signal for setting the message and one for clearing it.
    EXPECT_EQ(changed.size(), 2);
    await(Push::instance().registerCurrentSession());
    // Registering after the reset must not reach the host.
    EXPECT_TRUE(host->calls.isEmpty());
}

TEST_F(HostTest, UsageCallsNameTheirMethods)
{
    await(Usage::openSettings());
    await(Usage::openMediaAccess());
    await(Usage::openAccessibility());
    await(Usage::watcherDismiss());
    await(Usage::watcherNudged());
    // Compares the whole list, so the order counts and a repeated call would fail as well.
    EXPECT_EQ(host->methods(kUsage),
        (QStringList { "openSettings", "openMediaAccess", "openAccessibility", "watcherDismiss", "watcherNudged" }));
}

// ---- The image clipboard ----

QByteArray pngBytes()
{
    // A tiny image encoded in memory gives the tests real PNG bytes without a file on disk.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

TEST_F(HostTest, ClipboardPngGivesOneNamedImage)
{
    const QByteArray png = pngBytes();
    host->answer(kClipboard, QStringLiteral("read"),
        QVariantMap { { "name", "clipboard.png" }, { "size", png.size() }, { "bytes", png } });
    const QList<ClipboardImage> images = await(readClipboardImages());
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].name, QStringLiteral("clipboard.png"));
    EXPECT_EQ(images[0].size, png.size());
    EXPECT_EQ(await(images[0].read()), png);
}

TEST_F(HostTest, ClipboardRepliesThatHoldNoUsableImage)
{
    // A null reply means that there is no image, which is an empty list and not an error.
    host->answer(kClipboard, QStringLiteral("read"), QVariant());
    EXPECT_TRUE(await(readClipboardImages()).isEmpty());

    // Above the host's limit the bytes stay behind; the size says why.
    host->answer(
        kClipboard, QStringLiteral("read"), QVariantMap { { "name", "clipboard.jpg" }, { "size", 30000000LL } });
    const QList<ClipboardImage> big = await(readClipboardImages());
    // The image is still listed, with its name and size, so the caller can explain the refusal;
    // only read() throws.
    ASSERT_EQ(big.size(), 1);
    EXPECT_EQ(big[0].size, 30000000);
    EXPECT_THROW(await(big[0].read()), std::runtime_error);

    // A name that is not a text, a fractional size and a missing size. Unlike a null reply, these
    // throw instead of passing for an empty clipboard.
    const QVariantMap malformed[] = {
        { { "name", 7 }, { "size", 1 }, { "bytes", QByteArray("x") } },
        { { "name", "clipboard.png" }, { "size", 1.5 }, { "bytes", QByteArray("x") } },
        { { "name", "clipboard.png" } },
    };
    for (const QVariantMap& reply : malformed) {
        host->answer(kClipboard, QStringLiteral("read"), reply);
        EXPECT_THROW(await(readClipboardImages()), std::runtime_error);
    }
}

// ---- The host alarm channel ----

TEST_F(HostTest, AlarmChannelDefaultsForNoAnswer)
{
    // No reply has been set yet, so these calls show what each wrapper returns when the host gives
    // no value.
    EXPECT_TRUE(await(AlarmCtl::list()).isEmpty());
    EXPECT_EQ(await(AlarmCtl::voice()), QStringLiteral("irina"));
    EXPECT_FALSE(await(AlarmCtl::editPending()));
    EXPECT_TRUE(await(AlarmCtl::save({})).isEmpty());

    // Valid JSON is not enough: an alarm that has only an id is rejected as a whole, and so is a
    // reply that is not a text.
    host->answer(kAlarm, QStringLiteral("list"), QStringLiteral("[{\"id\": 1}]"));
    EXPECT_THROW(await(AlarmCtl::list()), AlarmFormatError);
    host->answer(kAlarm, QStringLiteral("list"), 5);
    EXPECT_THROW(await(AlarmCtl::list()), AlarmFormatError);
}

TEST_F(HostTest, AlarmChannelMissingMethodsAndHostErrors)
{
    // A host without the pending mark counts as "nothing pending" and needs no acknowledgement.
    host->refuse(kAlarm, QStringLiteral("alarmEditPending"));
    host->refuse(kAlarm, QStringLiteral("acknowledgeAlarmEdit"));
    EXPECT_FALSE(await(AlarmCtl::editPending()));
    EXPECT_NO_THROW(await(AlarmCtl::acknowledgeEdit({})));

    // An error raised by the host is not the same as a missing method: the two calls that
    // tolerated refuse() must now throw.
    host->fail(kAlarm, QStringLiteral("alarmEditPending"));
    host->fail(kAlarm, QStringLiteral("acknowledgeAlarmEdit"));
    // voice() has no such tolerance, so even a missing method is an error here.
    host->refuse(kAlarm, QStringLiteral("voice"));
    EXPECT_THROW(await(AlarmCtl::editPending()), PlatformError);
    EXPECT_THROW(await(AlarmCtl::acknowledgeEdit({})), PlatformError);
    EXPECT_THROW(await(AlarmCtl::voice()), PlatformError);

    // No host at all.
    HostChannel::setMessenger(nullptr);
    EXPECT_FALSE(await(AlarmCtl::editPending()));
}

TEST_F(HostTest, ChatVoiceStopMakesSpeechStaleAndNeverFails)
{
    // Set before stop() is called, so the host's error would surface if stop() let it through.
    host->fail(kAlarm, QStringLiteral("stop"));
    const int before = ChatVoice::instance().generation();
    ChatVoice::instance().stop();
    // The number goes up by one on each stop, so speech started under the old number can be
    // recognised as outdated.
    EXPECT_EQ(ChatVoice::instance().generation(), before + 1);
    EXPECT_FALSE(ChatVoice::instance().speaking());
    EXPECT_TRUE(waitUntil([this] { return host->methods(kAlarm) == QStringList { "stop" }; }));
}

TEST(WakeModelTest, ReadyOnlyWithEveryFileAtItsExactSize)
{
    TempHome home;
    setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
    // QFile::open() creates the file but not its directories.
    QDir().mkpath(WakeModel::dir());
    const std::pair<const char*, qint64> files[] = {
        { "encoder.int8.onnx", 26214060 },
        { "decoder.onnx", 2093080 },
        { "joiner.int8.onnx", 259417 },
        { "tokens.txt", 6388 },
    };
    // Each file is tried missing, one byte too long and at its exact size. The check at the top of
    // the next round also shows that the files completed so far are not enough, so isReady() turns
    // true only after the fourth.
    for (const auto& [name, size] : files) {
        EXPECT_FALSE(WakeModel::isReady()) << name;
        QFile file(WakeModel::dir() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize() sets the length without writing any model data, so the test depends on names
        // and sizes alone.
        ASSERT_TRUE(file.resize(size + 1));
        EXPECT_FALSE(WakeModel::isReady()) << name;
        ASSERT_TRUE(file.resize(size));
    }
    EXPECT_TRUE(WakeModel::isReady());
    setAppSupportDirForTesting({});
}

} // namespace
