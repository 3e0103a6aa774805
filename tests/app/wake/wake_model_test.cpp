// The wake-phrase model's download from the fixture server playing the model host: only what is
// missing is fetched, the host's failures keep its own words, and progress runs up to 1.
#include "base/app_paths.h"
#include "model_host.h"
#include "speech_assets.h"
#include "speech_failure.h"
#include "wake_ctl.h"

#include "app/wake/wake_fixture.h"
#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QString kOwner = QStringLiteral("owner");
const QString kRepo = QStringLiteral("sherpa-onnx-streaming-zipformer-small-ru-vosk-int8-2025-08-16");

// Builds the path a model file is served under, such as /owner/<repo>/resolve/main/tokens.txt.
// kOwner is also what SetUp() puts into DORVO_MODEL_OWNER; if the two differed, the scripted
// replies would not match the requests.
QString pathOf(const QString& file)
{
    return QStringLiteral("/%1/%2/resolve/main/%3").arg(kOwner, kRepo, file);
}

QString fileOf(const QString& name)
{
    return WakeModel::dir() + QLatin1Char('/') + name;
}

// Rethrowing is the only way to learn the type behind an exception_ptr. Anything but a
// SpeechFailure gives a fixed text that no case expects, so the comparison fails with a readable
// message.
QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SpeechFailure& speech) {
        return speech.text;
    } catch (...) {
    }
    return QStringLiteral("(another failure)");
}

class WakeModelTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        // The environment belongs to the whole process, so TearDown() unsets both variables, or
        // later tests would inherit this server's address.
        qputenv("DORVO_MODEL_HOST", server.origin().toUtf8());
        qputenv("DORVO_MODEL_OWNER", kOwner.toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("DORVO_MODEL_HOST");
        qunsetenv("DORVO_MODEL_OWNER");
        SignedInTest::TearDown();
    }

    // Runs a download; the failure, or none.
    std::exception_ptr download()
    {
        // The failure is handed back as a value so that a test can go on to look at the files.
        // `progress` is not cleared here and grows over several downloads in one test.
        try {
            await(WakeModel::download([this](double fraction) { progress.append(fraction); }));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    QList<double> progress;
};

TEST_F(WakeModelTest, ATokenListOneByteShortIsTheOnlyFileFetched)
{
    placeWakeModel(kTinyTokens);
    ASSERT_TRUE(WakeModel::isReady());
    // 6387 bytes instead of 6388. The model files hold no real model, yet isReady() was true a
    // moment ago: it goes by the sizes.
    QFile::resize(fileOf("tokens.txt"), kTokensSize - 1);
    EXPECT_FALSE(WakeModel::isReady());
    // Other content than kTinyTokens, so reading it back below proves the whole list was replaced,
    // not just topped up by a byte.
    const QByteArray tokens = paddedTokens("<blk> 0\n");
    server.on("GET", pathOf("tokens.txt")).reply(Reply::bytes(tokens));

    EXPECT_FALSE(download());
    EXPECT_TRUE(WakeModel::isReady());
    EXPECT_EQ(server.requests(pathOf("tokens.txt")).size(), 1);
    for (const char* kept : { "encoder.int8.onnx", "decoder.onnx", "joiner.int8.onnx" })
        EXPECT_TRUE(server.requests(pathOf(kept)).isEmpty()) << kept;
    QFile got(fileOf("tokens.txt"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), tokens);
    EXPECT_FALSE(QFileInfo::exists(fileOf("tokens.txt.part")));

    // Progress starts past the three files kept and never goes back.
    ASSERT_FALSE(progress.isEmpty());
    // The kept files make 28566557 of 28572945 bytes, so the first report is already near 0.9998.
    EXPECT_NEAR(progress.first(), double(kEncoderSize + kDecoderSize + kJoinerSize + 1) / 28572945.0, 1e-3);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // 28572945 bytes are 28.57 million, shown as 29; counted in units of 1024 * 1024 they would
    // give about 27.
    EXPECT_EQ(WakeModel::sizeMb(), 29);
}

TEST_F(WakeModelTest, TheHostsFailuresKeepItsOwnWords)
{
    struct Case {
        const char* name;
        Reply tokens;
        QString text;
    };
    // The listed size is 6388: 6398 and 6378 bytes both end as "incomplete", while a refused
    // request keeps its status.
    const QList<Case> cases {
        { "missing", Reply::status(404), "HTTP 404" },
        { "longer than listed", Reply::bytes(paddedTokens("", kTokensSize + 10)), "incomplete" },
        { "shorter than listed", Reply::bytes(paddedTokens("", kTokensSize - 10)), "incomplete" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeWakeModel(kTinyTokens);
        // Only the token list is missing, so the models need no scripted replies.
        QFile::remove(fileOf("tokens.txt"));
        server.on("GET", pathOf("tokens.txt")).reply(c.tokens);
        const std::exception_ptr failure = download();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failureText(failure), c.text);
        EXPECT_FALSE(WakeModel::isReady());
        EXPECT_TRUE(QFileInfo::exists(fileOf("encoder.int8.onnx"))) << "complete files stay";
    }
}

TEST_F(WakeModelTest, TheSettingsDownloadFetchesThisModel)
{
    placeWakeModel(kTinyTokens);
    QFile::remove(fileOf("joiner.int8.onnx"));
    server.on("GET", pathOf("joiner.int8.onnx")).reply(Reply::generated(kJoinerSize));
    await(WakeModelFiles::download({}));
    // WakeModelFiles did the fetching and WakeModel finds the result, so both work on the same
    // folder.
    EXPECT_TRUE(WakeModel::isReady());
    EXPECT_EQ(server.requests(pathOf("joiner.int8.onnx")).size(), 1);
}

} // namespace
