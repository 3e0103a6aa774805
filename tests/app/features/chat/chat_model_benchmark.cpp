// What a long conversation costs the view: reading a history of 5,000 messages into rows and
// folding them for display, as every rebuild does.
#include "features/chat/chat_model.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Times the reading of a 5,000-message JSON page into rows and the folding of its reminder runs,
// once together and once for folding alone. The page is built before the timed loops, so its cost
// is not measured. The combined benchmark also checks the number of folded entries, so a broken
// fold is not reported as a fast one.
QJsonObject history5000()
{
    QJsonArray messages;
    for (int i = 0; i < 5000; ++i) {
        QJsonObject m { { "role", i % 2 ? "assistant" : "user" },
            { "text", QStringLiteral("Message %1: remember to call the bank and book the dentist").arg(i) },
            { "pos", QString::number(i) }, { "at", "2026-12-16T10:00:00Z" }, { "cid", QString::number(i, 16) } };
        // Every tenth block is a run of three reminders that folds.
        if (i % 10 < 3)
            m.insert("kind", "reminder");
        if (i % 50 == 0)
            m.insert("attachments",
                QJsonArray { QJsonObject {
                    { "id", "0123456789abcdef0123456789abcdef.png" }, { "name", "photo.png" }, { "kind", "image" } } });
        messages.append(m);
    }
    return QJsonObject { { "messages", messages }, { "older", "x" } };
}

void parseAndFold5000(benchmark::State& state)
{
    const QJsonObject reply = history5000();
    // These are the "pos" values of the first message in two runs, which therefore stay unfolded.
    const QSet<QString> expanded { QStringLiteral("10"), QStringLiteral("2000") };
    qsizetype entries = 0;
    for (auto _ : state) {
        const QList<ChatMessage> rows = parseChatPage(reply);
        const QList<ChatEntry> folded = foldRuns(rows, expanded);
        entries = folded.size();
        benchmark::DoNotOptimize(folded.data());
    }
    // There are 500 runs of three. Two are expanded, and each of the other 498 shrinks to one
    // entry, losing two: 5000 - 996 = 4004.
    if (entries != 5000 - 2 * 498)
        state.SkipWithError("the fold is wrong");
}
BENCHMARK(parseAndFold5000)->Unit(benchmark::kMillisecond);

void foldOnly5000(benchmark::State& state)
{
    // Parsed outside the loop, so only folding is timed, here with no run expanded.
    const QList<ChatMessage> rows = parseChatPage(history5000());
    for (auto _ : state) {
        const QList<ChatEntry> folded = foldRuns(rows, {});
        benchmark::DoNotOptimize(folded.data());
    }
}
BENCHMARK(foldOnly5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
