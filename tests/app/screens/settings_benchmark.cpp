// What one write costs the settings page: the rebuild of every row from a settings document with a
// 60-entry registry (switches, choices, texts and client-built rows in six sections).
#include "prefs.h"
#include "screens/settings.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Builds the same settings document each time except for the switches, whose values are all
// inverted by flip, so two calls give two states that differ in values but not in shape.
QJsonObject document(bool flip)
{
    const char* sections[] = { "basic", "models", "personality", "features", "experimental", "tools" };
    QJsonArray registry;
    QJsonObject current;
    for (int i = 0; i < 60; ++i) {
        const QString key = QStringLiteral("key_%1").arg(i);
        QJsonObject entry { { "key", key }, { "section", sections[i % 6] }, { "title", "Setting " + key },
            { "hint", "What the setting does" } };
        // The remainder by 5 picks the kind: 3 is a choice, 4 a text, and 0 to 2 a switch, so 60
        // entries make 12 choices, 12 texts and 36 switches. The remainder by 6 puts ten into each
        // section.
        if (i % 5 == 3) {
            entry.insert("type", "enum");
            entry.insert("options",
                QJsonArray { QJsonObject { { "id", "a" }, { "label", "A" } },
                    QJsonObject { { "id", "b" }, { "label", "B" } }, QJsonObject { { "id", "c" }, { "label", "C" } } });
            current.insert(key, "b");
        } else if (i % 5 == 4) {
            entry.insert("type", "text");
            current.insert(key, "some text");
        } else {
            entry.insert("type", "bool");
            // For example key_0 is even, so it is true without flip and false with it.
            current.insert(key, (i % 2 == 0) != flip);
        }
        registry.append(entry);
    }
    registry.append(QJsonObject {
        { "key", "dictation" }, { "section", "basic" }, { "type", "system" }, { "widget", "dictation" } });
    registry.append(QJsonObject { { "key", "ai_economy" }, { "section", "tools" }, { "type", "bool" } });
    QJsonArray list;
    for (const char* id : sections)
        list.append(QJsonObject { { "id", id }, { "page", QString::fromLatin1(id) == u"tools" } });
    return { { "sections", list }, { "registry", registry }, { "current", current } };
}

void rebuildAfterWrite(benchmark::State& state)
{
    // Both documents are built ahead of the loop, so the time to make them isn't measured.
    const QJsonObject documents[] = { document(false), document(true) };
    AppPrefs::instance().setState(documents[0]);
    QWidget window;
    auto* screen = new SettingsScreen(&window);
    screen->resize(480, 900);
    window.show();
    QCoreApplication::processEvents();
    int n = 0;
    // The counter is raised before use, so the first round sets documents[1], which differs from
    // the state set above. Alternating keeps a round from writing the values that are already
    // there.
    for (auto _ : state) {
        // A write's answer: the document comes back with one value changed, and the page rebuilds.
        AppPrefs::instance().setState(documents[++n % 2]);
        // Replaced rows are deleted inside the timed loop, so their removal counts as part of the
        // cost and they don't pile up over the rounds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    benchmark::DoNotOptimize(screen->content());
}
BENCHMARK(rebuildAfterWrite)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when the application object is built, so this has to come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
