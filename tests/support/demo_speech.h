#pragma once
// The model host of the demo, under the owner kDemoModelOwner: the Russian dictation model and the
// catalog's voices, each file of its listed size. Given the folder of tiny real models written at build
// time ("ctc" and "tts" in `modelsDir`), they are those models padded to the listed sizes, so download,
// load and recognition work end to end; without it they are filler that no recogniser can load. The
// English and Ukrainian dictation models cannot be made this way: the demo answers 404 for them, with a
// text that says this model host does not have them, rather than hand out hundreds of megabytes that
// fail to load.
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace testsupport {
class FixtureServer;
inline constexpr const char* kDemoModelOwner = "dorvo-demo";
class DemoService;
void installDemoSpeech(FixtureServer& server, const QString& modelsDir = {});
// The same, with the text of a model it does not serve in the persona's language of `demo`.
void installDemoSpeech(FixtureServer& server, const DemoService& demo, const QString& modelsDir = {});
// An ONNX file grown to exactly `size` bytes: an unknown field of zeros appended to the message, which
// the loader skips. Empty when `model` is already longer.
QByteArray paddedOnnxHead(const QByteArray& model, qint64 size, qint64* paddedSize = nullptr);
} // namespace testsupport
