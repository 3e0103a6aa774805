/*
 * Registers GET routes on the fixture server for speech model files and voices, so a download gets
 * a body of the size listed in the tables below. Both public functions end in installModels and
 * differ only in where the text of a 404 comes from. It reads the tiny models once, at install
 * time, and each served model is then either a tiny model with padding or generated filler. The
 * padding rests on paddedOnnxHead, which builds the bytes that come before a run of zeros.
 */
#include "support/demo_speech.h"

#include "support/demo_texts.h"
#include "support/fixture_server.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>

#include <functional>

namespace testsupport {

namespace {

// One row per file of a dictation model. A size of 0 marks a token list, which is sent as text at
// its natural length, and `real` decides between a body and a 404.
struct DemoFile {
    const char* repo;
    const char* name;
    qint64 size; // 0: a token list
    bool real; // the Russian model: the tiny CTC model padded to size; the others are not served
};

// The app's catalogs, repeated here because the demo server does not link the app.
constexpr DemoFile kModelFiles[] = {
    { "sherpa-onnx-nemo-ctc-punct-giga-am-v3-russian-2025-12-16", "model.int8.onnx", 224893661, true },
    { "sherpa-onnx-nemo-ctc-punct-giga-am-v3-russian-2025-12-16", "tokens.txt", 0, true },
    { "sherpa-onnx-nemo-canary-180m-flash-en-es-de-fr-int8", "encoder.int8.onnx", 132678643, false },
    { "sherpa-onnx-nemo-canary-180m-flash-en-es-de-fr-int8", "decoder.int8.onnx", 74437848, false },
    { "sherpa-onnx-nemo-canary-180m-flash-en-es-de-fr-int8", "tokens.txt", 0, false },
    { "sherpa-onnx-whisper-small", "small-encoder.int8.onnx", 112442483, false },
    { "sherpa-onnx-whisper-small", "small-decoder.int8.onnx", 262226114, false },
    { "sherpa-onnx-whisper-small", "small-tokens.txt", 0, false },
};

struct DemoVoice {
    const char* model;
    qint64 bytes;
};

constexpr DemoVoice kVoices[] = {
    { "ru_RU-irina-medium", 63201422 },
    { "ru_RU-denis-medium", 63201422 },
    { "ru_RU-dmitri-medium", 63201422 },
    { "ru_RU-ruslan-medium", 63201422 },
    { "en_US-lessac-medium", 63201425 },
    { "en_US-ryan-medium", 63201425 },
    { "es_ES-sharvard-medium", 76733743 },
    { "es_ES-davefx-medium", 63201422 },
    { "de_DE-kerstin-low", 63104653 },
    { "de_DE-thorsten-medium", 63201421 },
    { "uk_UA-ukrainian_tts-medium", 76735793 },
};

// A field number that no ONNX message uses, carrying bytes (wire type 2).
constexpr quint64 kPaddingField = 1000;

// `value` as a varint of at least `width` bytes: a short value is stretched with continuation bytes
// of zero bits, which parsers read like the short form.
QByteArray varint(quint64 value, int width = 1)
{
    // Seven bits go out per byte, lowest first, and the high bit says that more follow. varint(5,
    // 3) gives 85 80 00: the 5, an empty continuation byte, and a last byte without the high bit.
    // The loop runs at least once, so 0 still yields one byte.
    QByteArray out;
    do {
        quint8 byte = value & 0x7f;
        value >>= 7;
        if (value || out.size() + 1 < width)
            byte |= 0x80;
        out.append(char(byte));
    } while (value || out.size() < width);
    return out;
}

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened and an empty one both give empty bytes, which installModels
    // takes as "not there".
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString path(const char* repo, const char* name)
{
    return QStringLiteral("/%1/%2/resolve/main/%3")
        .arg(QLatin1String(kDemoModelOwner), QLatin1String(repo), QLatin1String(name));
}

// Declared ahead of its definition so that both public functions below can call it.
void installModels(FixtureServer& server, const QString& modelsDir, const std::function<QString()>& notServed);

} // namespace

QByteArray paddedOnnxHead(const QByteArray& model, qint64 size, qint64* paddedSize)
{
    // The tag is 1000 << 3 | 2 = 8002, which takes two bytes, C2 3E.
    const QByteArray tag = varint(kPaddingField << 3 | 2);
    const qint64 rest = size - model.size() - tag.size();
    // The field's length and its own varint must fill the rest exactly.
    for (int width = 1; width <= 10; ++width) {
        // The length and its varint share `rest`, so each width is tried until the length fits in
        // it. With rest = 129, width 1 leaves 128, which needs two bytes; width 2 leaves 127,
        // which needs one and is stretched to two, and 2 + 127 is 129 again. Without the
        // stretching no width would fit here.
        const qint64 length = rest - width;
        if (length >= 0 && varint(quint64(length)).size() <= width) {
            if (paddedSize)
                *paddedSize = length;
            // Only the head is returned; the zeros, `paddedSize` of them, have to follow it to
            // reach `size`.
            return model + tag + varint(quint64(length), width);
        }
    }
    // Also reached when the model is shorter than `size` by less than three bytes, too few for the
    // tag and a length.
    return {};
}

void installDemoSpeech(FixtureServer& server, const QString& modelsDir)
{
    installModels(
        server, modelsDir, [] { return QStringLiteral("This model is not available from this model host."); });
}

void installDemoSpeech(FixtureServer& server, const DemoService& demo, const QString& modelsDir)
{
    // The text is looked up when a request is answered, through a reference, so `demo` has to live
    // as long as these routes are used.
    installModels(server, modelsDir, [&demo] { return demoText(demo, "model_not_served"); });
}

namespace {

void installModels(FixtureServer& server, const QString& modelsDir, const std::function<QString()>& notServed)
{
    // The check for an empty folder matters: without it the path would start at the root of the
    // file system.
    const QByteArray ctc
        = modelsDir.isEmpty() ? QByteArray() : readAll(modelsDir + QStringLiteral("/ctc/model.int8.onnx"));
    const QByteArray ctcTokens
        = modelsDir.isEmpty() ? QByteArray() : readAll(modelsDir + QStringLiteral("/ctc/tokens.txt"));
    const QByteArray tts = modelsDir.isEmpty() ? QByteArray() : readAll(modelsDir + QStringLiteral("/tts/model.onnx"));
    const QByteArray ttsTokens
        = modelsDir.isEmpty() ? QByteArray() : readAll(modelsDir + QStringLiteral("/tts/tokens.txt"));
    // Only the two models count here; a missing token list is replaced by a short built-in one
    // without a message.
    if (!modelsDir.isEmpty() && (ctc.isEmpty() || tts.isEmpty()))
        QTextStream(stderr) << "demo: no tiny speech models in " << modelsDir << "; the model host serves filler\n";

    const QByteArray fillerTokens = QByteArrayLiteral("<blk> 0\n▁да 1\n▁нет 2\n");
    for (const DemoFile& f : kModelFiles) {
        if (!f.real) {
            // What a model host says of a file it does not have, worded for the person who asked.
            server.on("GET", path(f.repo, f.name)).handle([notServed](const Request&) {
                // `notServed` is captured by value because the handler runs after this function
                // has returned.
                return Reply::text(notServed().toUtf8(), 404, QByteArrayLiteral("text/plain; charset=utf-8"));
            });
            continue;
        }
        // Filler is the starting point; it stays only for a model file whose tiny model was not
        // found.
        Reply reply = Reply::generated(f.size);
        if (f.size == 0)
            reply = Reply::text(ctcTokens.isEmpty() ? fillerTokens : ctcTokens);
        else if (!ctc.isEmpty())
            reply = Reply::padded(paddedOnnxHead(ctc, f.size), f.size);
        server.on("GET", path(f.repo, f.name)).reply(reply);
    }
    for (const DemoVoice& v : kVoices) {
        // For ru_RU-irina-medium the folder is vits-piper-ru_RU-irina-medium and the file
        // ru_RU-irina-medium.onnx. All voices share the one tiny model and its tokens and differ
        // only in padded size.
        const QByteArray repo = QByteArray("vits-piper-") + v.model;
        const QByteArray file = QByteArray(v.model) + ".onnx";
        server.on("GET", path(repo.constData(), "tokens.txt"))
            .reply(Reply::text(ttsTokens.isEmpty() ? QByteArrayLiteral("_ 0\na 1\n") : ttsTokens));
        server.on("GET", path(repo.constData(), file.constData()))
            .reply(tts.isEmpty() ? Reply::generated(v.bytes) : Reply::padded(paddedOnnxHead(tts, v.bytes), v.bytes));
    }
}

} // namespace

} // namespace testsupport
