#include "support/demo_speech.h"

#include "support/fixture_server.h"

namespace testsupport {

namespace {

struct DemoFile {
    const char* repo;
    const char* name;
    qint64 size; // 0: a token list
};

// The app's catalog, repeated here because the demo server does not link the app.
constexpr DemoFile kFiles[] = {
    { "sherpa-onnx-nemo-ctc-punct-giga-am-v3-russian-2025-12-16", "model.int8.onnx", 224893661 },
    { "sherpa-onnx-nemo-ctc-punct-giga-am-v3-russian-2025-12-16", "tokens.txt", 0 },
    { "sherpa-onnx-nemo-canary-180m-flash-en-es-de-fr-int8", "encoder.int8.onnx", 132678643 },
    { "sherpa-onnx-nemo-canary-180m-flash-en-es-de-fr-int8", "decoder.int8.onnx", 74437848 },
    { "sherpa-onnx-nemo-canary-180m-flash-en-es-de-fr-int8", "tokens.txt", 0 },
    { "sherpa-onnx-whisper-small", "small-encoder.int8.onnx", 112442483 },
    { "sherpa-onnx-whisper-small", "small-decoder.int8.onnx", 262226114 },
    { "sherpa-onnx-whisper-small", "small-tokens.txt", 0 },
};

} // namespace

void installDemoSpeech(FixtureServer& server)
{
    for (const DemoFile& f : kFiles) {
        const QString path = QStringLiteral("/%1/%2/resolve/main/%3")
                                 .arg(QLatin1String(kDemoModelOwner), QLatin1String(f.repo), QLatin1String(f.name));
        server.on("GET", path)
            .reply(f.size > 0 ? Reply::generated(f.size) : Reply::text(QByteArrayLiteral("<blk> 0\n▁да 1\n▁нет 2\n")));
    }
}

} // namespace testsupport
