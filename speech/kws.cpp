/*
 * Runs a blocking loop that reads audio frames from standard input, feeds them to one keyword
 * stream and sends back the labels it hears. Setup goes in order: frame output, library version,
 * spotter, stream, then 'R'. The loop works only while the status is 0, and once the stream exists
 * every exit passes the cleanup at the end.
 */
#include "kws.h"

#include "frames.h"
#include "kws_config.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kVersion = "1.13.4";
constexpr int32_t kSampleRate = 16000;
constexpr uint32_t kMaxSamples = 16000; // a second; the app sends 30 ms frames

std::string littleEndian(uint32_t value)
{
    return { char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff), char((value >> 24) & 0xff) };
}

// Hands the samples over and decodes what is ready; the label of a keyword heard, or empty.
std::string spot(
    const SherpaOnnxKeywordSpotter* spotter, const SherpaOnnxOnlineStream* stream, const std::vector<float>& samples)
{
    SherpaOnnxOnlineStreamAcceptWaveform(stream, kSampleRate, samples.data(), int32_t(samples.size()));
    // One frame may complete no decoding step or several; the stream keeps its state between
    // calls, so a phrase can span frames.
    while (SherpaOnnxIsKeywordStreamReady(spotter, stream)) {
        SherpaOnnxDecodeKeywordStream(spotter, stream);
        const SherpaOnnxKeywordResult* result = SherpaOnnxGetKeywordResult(spotter, stream);
        // Copied because the label belongs to the result, which is destroyed next.
        std::string keyword = result && result->keyword ? result->keyword : "";
        if (result)
            SherpaOnnxDestroyKeywordResult(result);
        if (!keyword.empty()) {
            SherpaOnnxResetKeywordStream(spotter, stream);
            return keyword;
        }
    }
    return {};
}

} // namespace

int spotKeywords(int argc, char** argv)
{
    if (!takeFrameOutput())
        return 2;
    if (argc != 1) {
        send('E', "usage: dorvo-speech --kws FOLDER");
        return 2;
    }
    // Checked before the config is passed, since its struct layout must match the one the library
    // was built with.
    const char* version = SherpaOnnxGetVersionStr();
    if (!version || std::strcmp(version, kVersion) != 0) {
        send('E', std::string("sherpa-onnx ") + (version ? version : "?") + ", expected " + kVersion);
        return 1;
    }
    // Held in a local so the texts the config points to outlive the create call.
    const auto setup = makeSpotterConfig(argv[0]);
    const SherpaOnnxKeywordSpotter* spotter = SherpaOnnxCreateKeywordSpotter(&setup->config);
    if (!spotter) {
        send('E', "");
        return 1;
    }
    const SherpaOnnxOnlineStream* stream = SherpaOnnxCreateKeywordStream(spotter);
    if (!stream) {
        send('E', "");
        SherpaOnnxDestroyKeywordSpotter(spotter);
        return 1;
    }
    int status = send('R', "") ? 0 : 1;
    uint32_t resets = 0;
    std::vector<float> samples;
    while (status == 0) {
        unsigned char head[5];
        if (!readAll(STDIN_FILENO, head, sizeof head))
            break; // the app closed our input: done
        const uint32_t count
            = uint32_t(head[1]) | uint32_t(head[2]) << 8 | uint32_t(head[3]) << 16 | uint32_t(head[4]) << 24;
        // Tested before the resize, so a bad count allocates nothing: 16000 passes, 16001 ends
        // with status 2.
        if (count > kMaxSamples) {
            send('E', "frame too long");
            status = 2;
            break;
        }
        samples.resize(count);
        // The body is read before the kind is examined, so an unknown kind still leaves the input
        // at the next header. Input that ends here keeps status 0.
        if (count > 0 && !readAll(STDIN_FILENO, samples.data(), count * sizeof(float)))
            break;
        if (head[0] == 'Z') {
            SherpaOnnxResetKeywordStream(spotter, stream);
            // Only resets the app asked for count, not those in spot(). After two 'Z' frames a
            // label follows the bytes 2, 0, 0, 0, so the app can tell which side of a reset it
            // belongs to.
            ++resets;
        } else if (head[0] == 'A' && count > 0) {
            const std::string keyword = spot(spotter, stream, samples);
            if (!keyword.empty() && !send('K', littleEndian(resets) + keyword))
                status = 1;
        }
    }
    SherpaOnnxDestroyOnlineStream(stream);
    SherpaOnnxDestroyKeywordSpotter(spotter);
    return status;
}
