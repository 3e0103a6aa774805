// The recogniser helper's lifetime and its queue, with a fake helper that speaks the same frames.
#include "base/app_paths.h"
#include "persona.h"
#include "speech_failure.h"
#include "stt.h"
#include "stt_worker.h"

#include "support/await.h"
#include "support/failures.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// A phrase whose fake answer names it: "<count>:<first × 1000>".
QVector<float> phrase(int count, float first)
{
    QVector<float> samples(count, 0.0f);
    // Needs a count of at least 1, as the first sample is written unconditionally. phrase(3, 0.5f)
    // is answered with "3:500".
    samples[0] = first;
    return samples;
}

// Runs tasks side by side and keeps each outcome.
struct Outcome {
    // Set last, on success and failure alike, so whoever sees it true can read text or error.
    bool done = false;
    QString text;
    std::exception_ptr error;
};

// QCoro tasks start when they are called, so calling this already queues the request. The outcome
// is shared because the coroutine and the test both hold it, and errors are stored so that one
// failing request doesn't disturb the others.
QCoro::Task<void> run(QCoro::Task<QString> task, std::shared_ptr<Outcome> out)
{
    try {
        out->text = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Works on the recogniser below the session layer. A session here is a successful or failed
// session() call paired with a later _scheduleUnload(); the pairs are counted, and the unload
// timer is armed when the last live one ends. Leaving out a call would keep the helper loaded and
// upset the timer checks.
class SttWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setAppSupportDirForTesting(home.path() + "/support");
        _Worker::setProgramForTesting(QCoreApplication::applicationDirPath() + "/fake_speech_helper");
        qputenv("FAKE_SPEECH_LOG", home.file("helper.log").toUtf8());
        // Tests leave some of these set, and a helper started later in the same process would
        // inherit them.
        for (const char* name : { "FAKE_SPEECH_LOAD", "FAKE_SPEECH_DELAY_MS", "FAKE_SPEECH_DIE_ON" })
            qunsetenv(name);
        setLang("en");
        // Short enough for a test to wait out, yet long enough for a second session to arrive
        // before it runs out.
        engine().setUnloadIntervalForTesting(150ms);
    }

    void TearDown() override
    {
        // Comes first so that the helper is dropped before its program path, language and support
        // folder are reset.
        engine().resetRecogniserForTesting();
        engine().setUnloadIntervalForTesting(0ms);
        _Worker::setProgramForTesting({});
        Persona::instance().resetForTesting();
        setAppSupportDirForTesting({});
    }

    static RodaDoz& engine() { return RodaDoz::instance(); }

    static void setLang(const char* lang)
    {
        Persona::instance()._publish(
            QJsonObject { { "persona", QJsonObject { { "lang", QString::fromLatin1(lang) } } } });
    }

    QStringList log() const
    {
        QFile f(home.file("helper.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Anchored at the line start, so a line that merely contains the word is not counted.
    int starts() const { return int(log().filter(QRegularExpression("^start ")).size()); }

    // Waits until the model is loaded and raises the load failure if there is one. It also counts
    // as a live session, to be ended with _scheduleUnload().
    static std::shared_ptr<_Worker> session() { return await(engine()._ensureWorker()); }

    // A failed attempt has to be ended with _scheduleUnload() too, as the tests below do.
    static std::exception_ptr failureOfSession() { return failureOf(engine()._ensureWorker()); }

    // Spins the loop for a stretch of (shortened) time.
    static void pass(int ms)
    {
        // The condition is never met, so this runs to its timeout while timers and process events
        // go on being handled.
        waitUntil([] { return false; }, ms);
    }

    TempHome home;
};

TEST_F(SttWorkerTest, SessionsOfOneLanguageShareTheHelperUntilIdle)
{
    const auto first = session();
    engine()._scheduleUnload();
    EXPECT_TRUE(engine().unloadPending());
    // 50 ms is inside the 150 ms interval, so the timer is still running when the second session
    // comes.
    pass(50);
    const auto second = session();
    EXPECT_FALSE(engine().unloadPending()) << "the second session cancels the first one's timer";
    EXPECT_EQ(first, second);
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(await(second->recognize(phrase(3, 0.5f))), "3:500");
    engine()._scheduleUnload();

    ASSERT_TRUE(waitUntil([] { return !engine()._worker(); }, 5000)) << "unloaded after the idle interval";
    // Holding the pointer doesn't keep the helper going: after the unload the object remains but
    // takes no more work.
    EXPECT_FALSE(first->usable());
    session();
    EXPECT_EQ(starts(), 2);
    engine()._scheduleUnload();
}

// A helper is bound to the language it was started for. The first session has ended and its unload
// is pending, yet the change of language replaces the helper at once instead of waiting for the
// timer.
TEST_F(SttWorkerTest, AnotherLanguageReplacesTheHelper)
{
    setLang("ru");
    const auto giga = session();
    engine()._scheduleUnload();
    setLang("uk");
    const auto whisper = session();
    EXPECT_NE(giga, whisper);
    EXPECT_FALSE(giga->usable());
    EXPECT_EQ(engine()._lang(), "uk");
    const QStringList started = log().filter(QRegularExpression("^start "));
    ASSERT_EQ(started.size(), 2);
    // The start line ends with the model folder, the engine and the language, which shows that the
    // language picks the model too.
    EXPECT_TRUE(started[0].endsWith("/gigaam-v3 giga ru")) << started[0].toStdString();
    EXPECT_TRUE(started[1].endsWith("/whisper-small whisper uk")) << started[1].toStdString();
    engine()._scheduleUnload();
}

TEST_F(SttWorkerTest, PhrasesAreAnsweredInQueueOrderOneAtATime)
{
    // Slows the answers so that the five requests are waiting together; with instant answers the
    // queue would hardly be tested.
    qputenv("FAKE_SPEECH_DELAY_MS", "20");
    const auto worker = session();
    std::vector<std::shared_ptr<Outcome>> outcomes;
    std::vector<QCoro::Task<void>> runners;
    for (int i = 1; i <= 5; ++i) {
        outcomes.push_back(std::make_shared<Outcome>());
        // The request is queued during this call, so the loop order is the queue order. The tasks
        // are kept in the vector until the answers are in.
        runners.push_back(run(worker->recognize(phrase(i * 10, i / 10.0f)), outcomes.back()));
    }
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o->done; }); }, 10000));
    // Count and first sample differ per request, so a swapped answer would show: i = 3 must read
    // "30:300".
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(outcomes[i - 1]->text, QStringLiteral("%1:%2").arg(i * 10).arg(i * 100)) << i;
    EXPECT_FALSE(log().contains("overlap"));
    engine()._scheduleUnload();
}

// Two live sessions share one helper. The first end lowers the count without arming the timer, and
// the second arms it.
TEST_F(SttWorkerTest, HelperOutlivesAnotherSessionsEnd)
{
    const auto a = session(); // session A stays live
    session(); // session B
    engine()._scheduleUnload(); // B ends
    EXPECT_FALSE(engine().unloadPending());
    pass(200); // longer than the unload interval
    EXPECT_EQ(engine()._worker(), a);
    EXPECT_EQ(await(a->recognize(phrase(2, 0.25f))), "2:250");
    engine()._scheduleUnload(); // A ends
    EXPECT_TRUE(engine().unloadPending());
    ASSERT_TRUE(waitUntil([] { return !engine()._worker(); }, 5000));
    EXPECT_EQ(starts(), 1);
}

TEST_F(SttWorkerTest, HelperThatDiesFailsItsRequestAndTheQueued)
{
    setLang("en");
    qputenv("FAKE_SPEECH_DELAY_MS", "10");
    qputenv("FAKE_SPEECH_DIE_ON", "2");
    const auto worker = session();
    std::vector<std::shared_ptr<Outcome>> outcomes;
    std::vector<QCoro::Task<void>> runners;
    for (int i = 1; i <= 3; ++i) {
        outcomes.push_back(std::make_shared<Outcome>());
        runners.push_back(run(worker->recognize(phrase(i, 0.0f)), outcomes.back()));
    }
    // Requests finish in queue order, so the last one being done means that the earlier ones are
    // done too.
    ASSERT_TRUE(waitUntil([&] { return outcomes.back()->done; }, 10000));
    EXPECT_FALSE(outcomes[0]->error);
    // The second request was with the helper when it died and the third was still queued; both
    // must get the error rather than wait forever.
    for (int i = 1; i < 3; ++i) {
        const auto failure = failureAs<SpeechFailure>(outcomes[i]->error);
        ASSERT_TRUE(failure) << i;
        EXPECT_EQ(failure->text, "Couldn't load the model: the speech engine stopped unexpectedly") << i;
    }
    // Later requests fail at once; the next session starts a fresh helper.
    EXPECT_TRUE(failureAs<SpeechFailure>(failureOf(worker->recognize(phrase(1, 0.0f)))));
    engine()._scheduleUnload();
    // Must precede the next session(), since the new helper copies the environment at launch and
    // would die the same way.
    qunsetenv("FAKE_SPEECH_DIE_ON");
    EXPECT_EQ(await(session()->recognize(phrase(4, 0.0f))), "4:0");
    EXPECT_EQ(starts(), 2);
    engine()._scheduleUnload();
}

TEST_F(SttWorkerTest, StoppedHelperFailsWhatWaits)
{
    qputenv("FAKE_SPEECH_DELAY_MS", "50");
    const auto worker = session();
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    auto r1 = run(worker->recognize(phrase(1, 0.0f)), first);
    auto r2 = run(worker->recognize(phrase(2, 0.0f)), second);
    // With a 50 ms delay neither phrase has been answered yet, so the reset hits one request in
    // progress and one in the queue.
    engine().resetRecogniserForTesting();
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, 5000));
    EXPECT_TRUE(failureAs<SpeechFailure>(first->error));
    EXPECT_TRUE(failureAs<SpeechFailure>(second->error));
}

TEST_F(SttWorkerTest, LoadFailuresReachTheFirstPhraseAndTheNextSessionStartsAfresh)
{
    // Whatever the helper or the library said stays in the log; the user reads a sentence.
    const struct {
        const char* load;
        const char* lang;
        const char* text;
    } cases[] = {
        { "fail", "en", "Couldn't load the model: the speech engine of this installation is missing or broken" },
        { "fail", "ru", "Не удалось загрузить модель: движок распознавания речи не установлен или повреждён" },
        { "silent-fail", "en", "Couldn't load the model: its files are damaged — download it again" },
        { "silent-fail", "ru", "Не удалось загрузить модель: её файлы повреждены — скачай её заново" },
        { "die", "en", "Couldn't load the model: its files are damaged — download it again" },
        { "killed", "en", "Couldn't load the model: the speech engine stopped unexpectedly" },
        { "crash", "ru", "Не удалось загрузить модель: движок распознавания речи неожиданно остановился" },
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.load) + " in " + c.lang;
        setLang(c.lang);
        engine().resetRecogniserForTesting();
        // Starting from an empty log makes the count below belong to this case alone: one start
        // that failed and one that worked.
        QFile::remove(home.file("helper.log"));
        qputenv("FAKE_SPEECH_LOAD", c.load);
        const auto failure = failureAs<SpeechFailure>(failureOfSession());
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->kind, SpeechFailure::Kind::General) << name;
        EXPECT_EQ(failure->text, QString::fromUtf8(c.text)) << name;
        engine()._scheduleUnload();
        qunsetenv("FAKE_SPEECH_LOAD");
        // The failed helper is not reused even though its unload has just been scheduled; the next
        // session launches another one straight away.
        EXPECT_EQ(await(session()->recognize(phrase(1, 0.0f))), "1:0") << name;
        EXPECT_EQ(starts(), 2) << name;
        engine()._scheduleUnload();
    }
}

TEST_F(SttWorkerTest, MissingHelperIsNoModelFault)
{
    // The program can't be launched at all, which must blame the installation, not the model
    // files, and read the same as the helper's own "fail" answer.
    _Worker::setProgramForTesting(home.file("no-such-helper"));
    const auto failure = failureAs<SpeechFailure>(failureOfSession());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "Couldn't load the model: the speech engine of this installation is missing or broken");
    engine()._scheduleUnload();
}

TEST_F(SttWorkerTest, OnlyAModelThatDoesNotLoadIsOfferedForDownloadAgain)
{
    // Readiness goes by sizes: a model the helper rejected (or the library ended it over) loses its
    // files, so it reads as not ready. A helper killed or crashed while loading (out of memory, a
    // signal) keeps them: the model may be sound, and a 225 MB download must not be thrown away for it.
    setLang("ru");
    // Sizes of 4 bytes let the test write a whole model itself. The 0 for tokens.txt sets no exact
    // size: the 4 bytes written below still count as ready.
    engine().setCatalogForTesting(
        { { "giga", "gigaam-v3", "giga-repo", { { "model.int8.onnx", 4 }, { "tokens.txt", 0 } }, { "ru" } },
            { "canary", "canary-180m", "canary-repo", { { "encoder.int8.onnx", 4 }, { "tokens.txt", 0 } },
                { "en", "es", "de" } } });
    // A guard, because a failed ASSERT leaves the test early and the small catalog would otherwise
    // stay for later tests.
    const auto restore = qScopeGuard([] { engine().setCatalogForTesting({}); });
    const struct {
        const char* load;
        // Whether the model files are still there, and so still read as ready, after the failed
        // load.
        bool kept;
    } cases[] = { { "die", false }, { "killed", true }, { "crash", true }, { "silent-fail", false }, { "fail", true } };
    for (const auto& c : cases) {
        engine().resetRecogniserForTesting();
        // An earlier case may have deleted the files, so they are written anew for each one.
        QDir().mkpath(engine().folder());
        for (const char* name : { "model.int8.onnx", "tokens.txt" }) {
            QFile f(engine().folder() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("\x01\x02\x03\x04");
        }
        // Without this check a model that was never ready would pass for one that had been
        // removed.
        ASSERT_TRUE(await(engine().isReady())) << c.load;
        qputenv("FAKE_SPEECH_LOAD", c.load);
        ASSERT_TRUE(failureAs<SpeechFailure>(failureOfSession())) << c.load;
        engine()._scheduleUnload();
        EXPECT_EQ(await(engine().isReady()), c.kept) << c.load;
        EXPECT_EQ(QFileInfo::exists(engine().folder() + "/model.int8.onnx"), c.kept) << c.load;
    }
    qunsetenv("FAKE_SPEECH_LOAD");
}

} // namespace
