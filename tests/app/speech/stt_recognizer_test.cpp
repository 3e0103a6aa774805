// The real helper with sherpa-onnx and a tiny model made at test time: decoding, and broken models
// that end the helper while the app lives on.
#include "base/app_paths.h"
#include "persona.h"
#include "speech_failure.h"
#include "stt.h"
#include "stt_worker.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QVector<float> silence(double seconds)
{
    return QVector<float>(qsizetype(seconds * 16000), 0.0f);
}

QVector<float> noise(double seconds)
{
    QRandomGenerator random(7);
    QVector<float> out(qsizetype(seconds * 16000));
    for (float& s : out)
        s = float(random.bounded(0.6) - 0.3);
    return out;
}

class SttRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo(_Worker::program()).isExecutable())
            GTEST_SKIP() << "no dorvo-speech (sherpa-onnx missing)";
        setAppSupportDirForTesting(home.path() + "/support");
        Persona::instance()._publish(QJsonObject { { "persona", QJsonObject { { "lang", "ru" } } } });
        folder = RodaDoz::instance().folder();
    }

    void TearDown() override
    {
        RodaDoz::instance().resetRecogniserForTesting();
        Persona::instance().resetForTesting();
        setAppSupportDirForTesting({});
    }

    // The tiny model, whole or with one fault ("--garbage", "--no-vocab-size", "--no-blank").
    bool makeModel(const QString& fault = {})
    {
        QDir(folder).removeRecursively();
        QStringList args { QStringLiteral(DORVO_SPEECH_TEST_DIR "/make_ctc_model.py"), folder };
        if (!fault.isEmpty())
            args << fault;
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), args);
        const bool ok = python.waitForFinished(60000) && python.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << python.readAllStandardError().toStdString();
        return ok;
    }

    static std::exception_ptr sessionFailure()
    {
        try {
            await(RodaDoz::instance()._ensureWorker(), 60000);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    TempHome home;
    QString folder;
};

TEST_F(SttRecognizerTest, DecodesThroughTheHelper)
{
    ASSERT_TRUE(makeModel());
    const auto worker = await(RodaDoz::instance()._ensureWorker(), 60000);
    const struct {
        const char* name;
        QVector<float> samples;
        const char* text;
    } cases[] = {
        { "silence, noise, silence, noise", silence(0.5) + noise(0.5) + silence(0.5) + noise(0.5), "да да" },
        { "silence", silence(1), "" },
        { "noise", noise(1.5), "да" },
        { "nothing", {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(await(worker->recognize(c.samples), 60000), QString::fromUtf8(c.text)) << c.name;
    RodaDoz::instance()._scheduleUnload();
}

TEST_F(SttRecognizerTest, BrokenModelsFailTheSessionNotTheApp)
{
    const struct {
        const char* fault;
        const char* reason; // part of the failure text
    } cases[] = {
        { "--garbage", "Protobuf parsing failed" },
        { "--no-vocab-size", "'vocab_size' does not exist" },
        { "--no-blank", "<blk>" },
        { "missing", "Errors in config" },
    };
    for (const auto& c : cases) {
        RodaDoz::instance().resetRecogniserForTesting();
        if (QString(c.fault) == "missing") {
            ASSERT_TRUE(makeModel());
            QFile::remove(folder + "/model.int8.onnx");
        } else {
            ASSERT_TRUE(makeModel(c.fault));
        }
        std::optional<SpeechFailure> failure;
        try {
            std::rethrow_exception(sessionFailure());
        } catch (const SpeechFailure& f) {
            failure = f;
        } catch (...) {
        }
        ASSERT_TRUE(failure) << c.fault;
        EXPECT_TRUE(failure->text.startsWith("Не удалось загрузить модель: ")) << failure->text.toStdString();
        EXPECT_TRUE(failure->text.contains(c.reason)) << failure->text.toStdString();
        RodaDoz::instance()._scheduleUnload();

        // The app lives on: the next session starts a fresh helper with the mended model.
        ASSERT_TRUE(makeModel());
        const auto worker = await(RodaDoz::instance()._ensureWorker(), 60000);
        EXPECT_EQ(await(worker->recognize(noise(1.0)), 60000), "да") << c.fault;
        RodaDoz::instance()._scheduleUnload();
    }
}

} // namespace
