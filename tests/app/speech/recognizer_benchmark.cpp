// What the on-device recogniser costs: starting the helper with the tiny model loaded, and
// recognising 10 s of audio through it.
#include "base/app_paths.h"
#include "persona.h"
#include "stt.h"
#include "stt_worker.h"

#include "support/await.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Filled in by main before any benchmark runs; dir in main owns the files, so they last until main
// returns.
QString g_folder;

void startAndLoad(benchmark::State& state)
{
    for (auto _ : state) {
        auto worker = testsupport::await(_Worker::spawn(g_folder, QStringLiteral("giga"), QStringLiteral("ru")), 60000);
        // Shutting the helper down is kept out of the figure, which is for spawning and loading
        // alone.
        state.PauseTiming();
        worker->dispose();
        state.ResumeTiming();
    }
}
BENCHMARK(startAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void recognizeTenSeconds(benchmark::State& state)
{
    QVector<float> samples(160000);
    QRandomGenerator random(3);
    // Half a second of silence alternates with half a second of noise: sample 7999 gives 7999 /
    // 8000 = 0 and is silent, sample 8000 gives 1 and is noise from -0.3 up to 0.3. The fixed seed
    // repeats the same samples on every run.
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = (i / 8000) % 2 ? float(random.bounded(0.6) - 0.3) : 0.0f;
    // One worker serves all iterations, so loading the model stays outside the measured loop.
    auto worker = testsupport::await(_Worker::spawn(g_folder, QStringLiteral("giga"), QStringLiteral("ru")), 60000);
    for (auto _ : state)
        benchmark::DoNotOptimize(testsupport::await(worker->recognize(samples), 60000));
    worker->dispose();
}
BENCHMARK(recognizeTenSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.filePath(QStringLiteral("gigaam-v3"));
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"), { QStringLiteral(DORVO_SPEECH_TEST_DIR "/make_ctc_model.py"), g_folder });
    // Also true when python3 cannot be started at all; standard error is then empty.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        fprintf(stderr, "cannot make the model: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
