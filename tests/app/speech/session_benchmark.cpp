// The frame gate of a dictation session over 10 minutes of synthetic speech (1.5 s of words, 0.7 s
// of room), fed in 4096-byte chunks as the microphone delivers them; the text function answers at once.
#include "stt_session.h"

#include "app/speech/scripted_recorder.h"
#include "support/await.h"

#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QByteArray tenMinutes()
{
    QByteArray pcm;
    const int frames = 10 * 60 * 1000 / 30;
    pcm.reserve(frames * 960);
    for (int frame = 0; frame < frames;) {
        pcm += testsupport::pcmFrames(50, 0.1);
        pcm += testsupport::pcmFrames(23, 0.001);
        frame += 73;
    }
    return pcm;
}

void onBytesTenMinutes(benchmark::State& state)
{
    testsupport::RecorderStage stage;
    const QByteArray pcm = tenMinutes();
    int phrases = 0;
    for (auto _ : state) {
        auto session = testsupport::await(DictationSession::_record(
            [](QVector<float> samples) -> QCoro::Task<QString> { co_return QString::number(samples.size()); },
            [&phrases](QString) { ++phrases; }));
        for (qsizetype at = 0; at < pcm.size(); at += 4096)
            session->_onBytes(pcm.mid(at, 4096));
        state.PauseTiming();
        testsupport::await(session->cancel());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * pcm.size());
    state.counters["phrases"] = double(phrases) / double(state.iterations());
}
BENCHMARK(onBytesTenMinutes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
