// What one read costs on our side: decoding a 1 MB reply and keeping its disk copy.
#include "api.h"
#include "base/app_paths.h"
#include "offline.h"
#include "platform/host_channel.h"
#include "sovel_session.h"

#include "support/await.h"
#include "support/fake_vault.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// An item takes about 170 bytes, as each Cyrillic letter of the title is two bytes in UTF-8, so
// 6000 of them come to roughly 1 MB.
QByteArray megabyteReply()
{
    QJsonArray items;
    for (int i = 0; items.size() < 6000; ++i)
        items.append(QJsonObject { { "id", i }, { "title", QStringLiteral("Задача номер %1 на сегодня").arg(i) },
            { "done", i % 3 == 0 }, { "note", QString(80, QLatin1Char('x')) } });
    return QJsonDocument(QJsonObject { { "items", items } }).toJson(QJsonDocument::Compact);
}

void decode(benchmark::State& state)
{
    // Built once outside the loop, so only the decoding is timed.
    const QByteArray body = megabyteReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(Api::instance()._decode(200, body, QStringLiteral("tok")));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(decode)->Unit(benchmark::kMillisecond);

void decodeAndCache(benchmark::State& state)
{
    const QByteArray body = megabyteReply();
    for (auto _ : state) {
        const QJsonObject map = Api::instance()._decode(200, body, QStringLiteral("tok"));
        // Waiting for the write puts the disk work inside the measured time; each pass writes the
        // same key.
        testsupport::await(DiskCache::write(QStringLiteral("/api/bench"), map));
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(decodeAndCache)->Unit(benchmark::kMillisecond);

} // namespace

// The platform is chosen before QApplication reads it, and the support directory is set before
// anything is stored. The session is restored from the fake vault with "tok", the same token the
// benchmarks hand to _decode.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setAppSupportDirForTesting(dir.path());
    QObject owner;
    testsupport::FakeVault vault(&owner);
    vault.record = testsupport::FakeVault::sessionRecord(QStringLiteral("tok"));
    HostChannel::setMessenger(vault.app);
    testsupport::await(SovelSession::instance().restore());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
