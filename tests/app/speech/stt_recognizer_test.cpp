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
#include <QtCore/QScopeGuard>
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
    // What the library says (it may be binary bytes of a broken token list) stays in the log; the
    // user reads a sentence, and the broken model loses its files so that its download is offered again.
    const char* faults[] = { "--garbage", "--no-vocab-size", "--no-blank", "missing" };
    const auto restore = qScopeGuard([] { RodaDoz::instance().setCatalogForTesting({}); });
    for (const char* fault : faults) {
        RodaDoz::instance().resetRecogniserForTesting();
        RodaDoz::instance().setCatalogForTesting({});
        if (QString(fault) == "missing") {
            ASSERT_TRUE(makeModel());
            QFile::remove(folder + "/model.int8.onnx");
        } else {
            ASSERT_TRUE(makeModel(fault));
            // A catalog whose listed size is this file's: by size, the broken model is ready.
            RodaDoz::instance().setCatalogForTesting({ { "giga", "gigaam-v3", "giga-repo",
                { { "model.int8.onnx", QFileInfo(folder + "/model.int8.onnx").size() }, { "tokens.txt", 0 } },
                { "ru" } } });
            ASSERT_TRUE(await(RodaDoz::instance().isReady())) << fault;
        }
        std::optional<SpeechFailure> failure;
        try {
            std::rethrow_exception(sessionFailure());
        } catch (const SpeechFailure& f) {
            failure = f;
        } catch (...) {
        }
        ASSERT_TRUE(failure) << fault;
        EXPECT_EQ(failure->text, QStringLiteral("Не удалось загрузить модель: её файлы повреждены — скачай её заново"))
            << fault;
        EXPECT_FALSE(await(RodaDoz::instance().isReady())) << fault;
        EXPECT_FALSE(QFileInfo::exists(folder + "/model.int8.onnx")) << fault;
        EXPECT_FALSE(QFileInfo::exists(folder + "/tokens.txt")) << fault;
        RodaDoz::instance()._scheduleUnload();

        // The app lives on: the next session starts a fresh helper with the mended model.
        ASSERT_TRUE(makeModel());
        const auto worker = await(RodaDoz::instance()._ensureWorker(), 60000);
        EXPECT_EQ(await(worker->recognize(noise(1.0)), 60000), "да") << fault;
        RodaDoz::instance()._scheduleUnload();
    }
}

} // namespace
