// What a model download costs on our side: a 200 MB file from the loopback model host streamed
// into its ".part" file and moved into place. Reports MB/s.
#include "base/app_paths.h"
#include "model_host.h"
#include "persona.h"
#include "stt.h"

#include "support/await.h"
#include "support/fixture_server.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Serves both as the size listed in the catalog and as the length of the generated body. The two
// must agree, because a body of any other length counts as an incomplete download.
constexpr qint64 kSize = 200'000'000;

void downloadModel(benchmark::State& state)
{
    testsupport::FixtureServer server;
    testsupport::trustFixtureCa(testsupport::FixtureServer::caFile());
    qputenv("DORVO_MODEL_HOST", server.origin().toUtf8());
    qputenv("DORVO_MODEL_OWNER", "bench");
    server.setRecording(false);
    server.on("GET", "/bench/repo/resolve/main/model.onnx").reply(testsupport::Reply::generated(kSize));
    server.on("GET", "/bench/repo/resolve/main/tokens.txt").reply(testsupport::Reply::bytes("<blk> 0\n"));
    RodaDoz::instance().setCatalogForTesting(
        { { "giga", "bench-model", "repo", { { "model.onnx", kSize }, { "tokens.txt", 0 } }, { "ru" } } });
    for (auto _ : state) {
        state.PauseTiming();
        // Starts every iteration without the model folder, outside the timed part. A model file
        // already complete on disk is skipped, so without this the second iteration would fetch
        // little more than the token list.
        QDir(appSupportDir() + "/bench-model").removeRecursively();
        state.ResumeTiming();
        testsupport::await(RodaDoz::instance().download(), 600000);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    // The rate divides by elapsed time: two iterations make 400 MB, so 2 s would read as 200 MB/s.
    // The token list's few bytes are not counted.
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations() * kSize) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(downloadModel)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setAppSupportDirForTesting(dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
