/*
 * Speaks one text from standard input into a wave file. renderSpeech expects just the four values
 * MODEL, TOKENS, OUT and SPEAKER in argv, and checks their count, the library version, the speaker
 * and the text before it creates an engine. It then generates the audio in one call, writes it,
 * and frees audio and engine on a single path to the exit status.
 */
#include "tts.h"

#include "sherpa_abi.h"
#include "sherpa_tts_abi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kVersion = "1.13.4";
constexpr size_t kMaxText = 64 * 1024;

bool readText(std::string& text)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A signal can interrupt a read before data arrives; that is retried and not taken for a
        // failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, size_t(n));
        // Checked after each append, so memory overshoots the limit by at most one buffer. A text
        // of 65536 bytes passes and one of 65537 is refused.
        if (text.size() > kMaxText)
            return false;
    }
}

} // namespace

int renderSpeech(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: dorvo-speech --tts MODEL TOKENS OUT SPEAKER\n", stderr);
        return 2;
    }
    // Must come before any struct is passed, because another build may lay the fields out
    // differently.
    const char* version = SherpaOnnxGetVersionStr();
    if (!version || std::strcmp(version, kVersion) != 0) {
        std::fprintf(stderr, "sherpa-onnx %s, expected %s\n", version ? version : "?", kVersion);
        return 1;
    }
    char* end = nullptr;
    const long speaker = std::strtol(argv[3], &end, 10);
    // Trailing characters are refused, so "12x" fails at the x. The upper bound also catches
    // strtol's overflow value and keeps the later cast to int32_t exact.
    if (!end || *end != '\0' || speaker < 0 || speaker > 10000)
        return 2;
    std::string text;
    if (!readText(text))
        return 2;

    SherpaOnnxOfflineTtsConfig config {};
    config.model.vits.model = argv[0];
    config.model.vits.tokens = argv[1];
    config.model.vits.lexicon = "";
    config.model.vits.data_dir = "";
    config.model.vits.noise_scale = 0.667f;
    config.model.vits.noise_scale_w = 0.8f;
    config.model.vits.length_scale = 1.0f;
    config.model.num_threads = 2;
    config.model.debug = 0;
    config.model.provider = "cpu";
    config.rule_fsts = "";
    config.rule_fars = "";
    config.max_num_sentences = 1;
    config.silence_scale = 0.2f;
    const SherpaOnnxOfflineTts* tts = SherpaOnnxCreateOfflineTts(&config);
    if (!tts)
        return 1;

    SherpaOnnxGenerationConfig generation {};
    generation.silence_scale = 0.2f;
    generation.speed = 0.95f;
    generation.sid = int32_t(speaker);
    generation.num_steps = 5;
    const SherpaOnnxGeneratedAudio* audio
        = SherpaOnnxOfflineTtsGenerateWithConfig(tts, text.c_str(), &generation, nullptr, nullptr);
    // Stays 3 unless there are samples; the write then turns it into 0 or 4.
    int status = 3;
    if (audio && audio->samples && audio->n > 0)
        status = SherpaOnnxWriteWave(audio->samples, audio->n, audio->sample_rate, argv[2]) ? 0 : 4;
    if (audio)
        SherpaOnnxDestroyOfflineTtsGeneratedAudio(audio);
    SherpaOnnxDestroyOfflineTts(tts);
    return status;
}
