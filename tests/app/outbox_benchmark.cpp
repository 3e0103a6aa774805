// What the write path costs: one add and one remove in an outbox of 1,000 messages (each one
// atomic write of the whole list), and the throughput of a 20 MiB upload to the loopback server.
// The figures to hold: add + remove at most 10 ms of wall time, the upload at least 50 MB/s.
#include "api.h"
#include "base/app_paths.h"
#include "base/attachment.h"
#include "outbox.h"
#include "platform/host_channel.h"
#include "sovel_session.h"

#include "support/await.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

using namespace testsupport;

namespace {

// Runs a task to its end on an event loop that waits in poll as the app's does. The tests' await
// polls with a millisecond's sleep between rounds, which would be measured on every hop.
template <typename T> T finish(QCoro::Task<T>&& task, int timeoutMs = 120000)
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    QEventLoop loop;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    auto run = [](QCoro::Task<T> task, bool& done, std::optional<Value>& value, std::exception_ptr& error,
                   QEventLoop& loop) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    }(std::move(task), done, value, error, loop);
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// What the kernel says of this thread: time run, and time spent ready but waiting for a processor
// (how much of a wall figure a busy machine added), in ms.
std::pair<double, double> schedStat()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return { 0, 0 };
    const QList<QByteArray> fields = file.readAll().split(' ');
    return { fields.value(0).toDouble() / 1e6, fields.value(1).toDouble() / 1e6 };
}

void addAndRemoveIn1000(benchmark::State& state)
{
    QTemporaryDir dir;
    setAppSupportDirForTesting(dir.path());
    QJsonArray records;
    for (int i = 0; i < 1000; ++i)
        records.append(Queued(QStringLiteral("Message %1: buy milk, call the bank, book the dentist").arg(i),
            { Attachment { QStringLiteral("%1.jpg").arg(i), QStringLiteral("photo.jpg"), QStringLiteral("image"),
                true } }).toJson());
    QDir().mkpath(dir.path() + QStringLiteral("/offline"));
    QFile file(dir.path() + QStringLiteral("/offline/outbox.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
    file.close();
    for (auto _ : state) {
        Queued message(QStringLiteral("one more"));
        finish(Outbox::add(message));
        finish(Outbox::remove(message.cid));
    }
    if (Outbox::instance().size() != 1000)
        state.SkipWithError("the outbox lost or kept a message");
    setAppSupportDirForTesting({});
}
BENCHMARK(addAndRemoveIn1000)->Unit(benchmark::kMillisecond);

void upload20MiB(benchmark::State& state)
{
    QTemporaryDir dir;
    setAppSupportDirForTesting(dir.path());
    FixtureServer server;
    trustFixtureCa(FixtureServer::caFile());
    qputenv("DORVO_ORIGIN", server.origin().toUtf8());
    // As a real server, which writes the pieces away: keeping every run's 20 MiB (and every request)
    // in fresh memory cost the server more than the client's whole work.
    server.setRecording(false);
    UploadSink sink(server);
    sink.setKeepingBytes(false);
    server.on("GET", "/_native/session").reply(Reply::json(QJsonObject { { "ok", true } }));
    QObject owner;
    FakeVault vault(&owner);
    HostChannel::setMessenger(vault.app);
    vault.record = FakeVault::sessionRecord(QStringLiteral("tok-1"));
    await(SovelSession::instance().restore());

    const qint64 size = 20971520;
    QDir().mkpath(dir.path() + QStringLiteral("/attachments"));
    QFile file(dir.path() + QStringLiteral("/attachments/big.bin"));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(size, 'x'));
    file.close();

    int run = 0;
    const auto [ranBefore, waitedBefore] = schedStat();
    for (auto _ : state) {
        // A name of its own each time: the server answers a file it already holds at the first piece.
        const QString name = QStringLiteral("big%1.bin").arg(++run);
        if (!QFile::exists(dir.path() + QStringLiteral("/attachments/") + name))
            QFile::link(file.fileName(), dir.path() + QStringLiteral("/attachments/") + name);
        Attachment attachment { name, QStringLiteral("big.bin"), QStringLiteral("file"), false };
        finish(Api::instance().upload(attachment));
        if (!attachment.uploaded)
            state.SkipWithError("not uploaded");
    }
    const auto [ranAfter, waitedAfter] = schedStat();
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["ran_ms"] = benchmark::Counter((ranAfter - ranBefore) / double(state.iterations()));
    state.counters["waited_for_cpu_ms"] = benchmark::Counter((waitedAfter - waitedBefore) / double(state.iterations()));
    SovelSession::instance().resetForTesting();
    setAppSupportDirForTesting({});
}
BENCHMARK(upload20MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// One small piece on a connection of its own: what each piece of the second phase costs at least.
void smallPiece(benchmark::State& state)
{
    QTemporaryDir dir;
    setAppSupportDirForTesting(dir.path());
    FixtureServer server;
    trustFixtureCa(FixtureServer::caFile());
    qputenv("DORVO_ORIGIN", server.origin().toUtf8());
    UploadSink sink(server);
    server.on("GET", "/_native/session").reply(Reply::json(QJsonObject { { "ok", true } }));
    QObject owner;
    FakeVault vault(&owner);
    HostChannel::setMessenger(vault.app);
    vault.record = FakeVault::sessionRecord(QStringLiteral("tok-1"));
    await(SovelSession::instance().restore());
    const Attachment attachment { QStringLiteral("p.bin"), QStringLiteral("p.bin"), QStringLiteral("file"), false };
    const QByteArray bytes(12288 * 4, 'x');
    for (auto _ : state) {
        const auto answer = finish(Api::instance()._piece(attachment, bytes, 0, 12288, std::chrono::seconds(8)));
        if (!answer)
            state.SkipWithError("no answer");
    }
    SovelSession::instance().resetForTesting();
    setAppSupportDirForTesting({});
}
BENCHMARK(smallPiece)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
