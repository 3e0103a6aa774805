// dorvo-speech FOLDER ID LANG: loads one recognition model and answers phrases on its standard
// input and output, one at a time. It is a process of its own because a corrupt model aborts the
// process that loads it; the app loses only this helper. (With --tts it renders one line of speech
// instead: tts.h; with --kws it spots the wake phrase: kws.h.)
//
// Frames out: one byte kind ('R' ready, 'E' error text, 'T' recognised text), a 32-bit little-endian
// length, then that many bytes of UTF-8. Frames in: a 32-bit little-endian count of samples, then the
// samples as 32-bit floats (16 kHz mono).
#include "frames.h"
#include "kws.h"
#include "recognizer_config.h"
#include "tts.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kVersion = "1.13.4";
constexpr uint32_t kMaxSamples = 16000u * 600; // ten minutes of audio

std::string recognize(const SherpaOnnxOfflineRecognizer* recognizer, const std::vector<float>& samples)
{
    if (samples.empty())
        return {};
    const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(recognizer);
    SherpaOnnxAcceptWaveformOffline(stream, 16000, samples.data(), int32_t(samples.size()));
    SherpaOnnxDecodeOfflineStream(recognizer, stream);
    const SherpaOnnxOfflineRecognizerResult* result = SherpaOnnxGetOfflineStreamResult(stream);
    std::string text = result && result->text ? result->text : "";
    if (result)
        SherpaOnnxDestroyOfflineRecognizerResult(result);
    SherpaOnnxDestroyOfflineStream(stream);
    return text;
}

// While the recogniser loads, the library may throw on a model it cannot read and nobody catches it.
// That is still this model's fault, and the app must hear so before the abort; running out of memory
// is not. (Where the library ends the process with an exit status, that status says it.)
bool g_loading = false;

void refuseModelOnTerminate()
{
    bool outOfMemory = false;
    try {
        if (const std::exception_ptr pending = std::current_exception())
            std::rethrow_exception(pending);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (...) {
    }
    if (g_loading && !outOfMemory)
        send('E', "");
    std::abort();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--tts") == 0)
        return renderSpeech(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "--kws") == 0)
        return spotKeywords(argc - 2, argv + 2);
    if (!takeFrameOutput())
        return 2;
    if (argc != 4) {
        send('E', "usage: dorvo-speech FOLDER ID LANG");
        return 2;
    }
    const char* version = SherpaOnnxGetVersionStr();
    if (!version || std::strcmp(version, kVersion) != 0) {
        send('E', std::string("sherpa-onnx ") + (version ? version : "?") + ", expected " + kVersion);
        return 1;
    }
    const auto setup = makeRecognizerConfig(argv[1], argv[2], argv[3]);
    g_loading = true;
    std::set_terminate(refuseModelOnTerminate);
    const SherpaOnnxOfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&setup->config);
    g_loading = false;
    if (!recognizer) {
        // The library said why on standard error; the app takes its last line.
        send('E', "");
        return 1;
    }
    if (!send('R', ""))
        return 1;
    for (;;) {
        unsigned char head[4];
        if (!readAll(STDIN_FILENO, head, sizeof head))
            break; // the app closed our input: done
        const uint32_t count
            = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        if (count > kMaxSamples) {
            send('E', "phrase too long");
            break;
        }
        std::vector<float> samples(count);
        if (!readAll(STDIN_FILENO, samples.data(), count * sizeof(float)))
            break;
        if (!send('T', recognize(recognizer, samples)))
            break;
    }
    SherpaOnnxDestroyOfflineRecognizer(recognizer);
    return 0;
}
