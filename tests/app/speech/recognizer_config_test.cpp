// The recogniser configuration the helper builds for each model: the fields that are set, and
// every other byte zero.
#include "recognizer_config.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Compares the raw bytes, so a field that no test names still fails the test once it is set.
// Callers first clear each field they have checked.
bool allZero(const SherpaOnnxOfflineRecognizerConfig& c)
{
    static const SherpaOnnxOfflineRecognizerConfig zero = [] {
        SherpaOnnxOfflineRecognizerConfig z;
        // memset also zeroes the padding between fields, which memcmp reads along with the rest.
        std::memset(&z, 0, sizeof z);
        return z;
    }();
    return std::memcmp(&c, &zero, sizeof c) == 0;
}

// Checks and clears what every model shares.
void checkCommon(SherpaOnnxOfflineRecognizerConfig& c, const char* tokens)
{
    EXPECT_STREQ(c.model_config.tokens, tokens);
    EXPECT_EQ(c.model_config.num_threads, 4);
    EXPECT_STREQ(c.model_config.provider, "cpu");
    EXPECT_EQ(c.feat_config.sample_rate, 16000);
    EXPECT_EQ(c.feat_config.feature_dim, 80);
    EXPECT_STREQ(c.decoding_method, "greedy_search");
    EXPECT_EQ(c.max_active_paths, 4);
    // Clearing comes after the checks, so that what is left for allZero is just what the caller
    // has not accounted for.
    c.model_config.tokens = nullptr;
    c.model_config.num_threads = 0;
    c.model_config.provider = nullptr;
    c.feat_config = {};
    c.decoding_method = nullptr;
    c.max_active_paths = 0;
}

TEST(RecognizerConfig, CanaryForSpanish)
{
    auto setup = makeRecognizerConfig("/m/canary-180m", "canary", "es");
    // A copy, since the checks wipe it field by field.
    auto c = setup->config;
    auto& m = c.model_config.canary;
    EXPECT_STREQ(m.encoder, "/m/canary-180m/encoder.int8.onnx");
    EXPECT_STREQ(m.decoder, "/m/canary-180m/decoder.int8.onnx");
    EXPECT_STREQ(m.src_lang, "es");
    // Source and target are the same language, so the model transcribes Spanish instead of
    // translating it.
    EXPECT_STREQ(m.tgt_lang, "es");
    EXPECT_EQ(m.use_pnc, 1);
    checkCommon(c, "/m/canary-180m/tokens.txt");
    // m refers into c, so this clears the canary part of the copy that allZero is about to
    // compare.
    std::memset(&m, 0, sizeof m);
    EXPECT_TRUE(allZero(c));
}

TEST(RecognizerConfig, WhisperForUkrainian)
{
    auto setup = makeRecognizerConfig("/m/whisper-small", "whisper", "uk");
    auto c = setup->config;
    auto& m = c.model_config.whisper;
    EXPECT_STREQ(m.encoder, "/m/whisper-small/small-encoder.int8.onnx");
    // Whisper's files carry a "small-" prefix, the token list included, unlike those of the other
    // two models.
    EXPECT_STREQ(m.decoder, "/m/whisper-small/small-decoder.int8.onnx");
    EXPECT_STREQ(m.language, "uk");
    EXPECT_STREQ(m.task, "transcribe");
    EXPECT_EQ(m.tail_paddings, -1);
    EXPECT_EQ(m.enable_token_timestamps, 0);
    EXPECT_EQ(m.enable_segment_timestamps, 0);
    checkCommon(c, "/m/whisper-small/small-tokens.txt");
    std::memset(&m, 0, sizeof m);
    EXPECT_TRUE(allZero(c));
}

TEST(RecognizerConfig, AnyOtherIdIsNemoCtc)
{
    // An unknown or empty id falls back to the same model. The language "ru" must leave no trace:
    // after the model path and the common fields are cleared, everything has to be zero.
    for (const char* id : { "giga", "" }) {
        auto setup = makeRecognizerConfig("/m/gigaam-v3", id, "ru");
        auto c = setup->config;
        EXPECT_STREQ(c.model_config.nemo_ctc.model, "/m/gigaam-v3/model.int8.onnx") << id;
        checkCommon(c, "/m/gigaam-v3/tokens.txt");
        c.model_config.nemo_ctc.model = nullptr;
        EXPECT_TRUE(allZero(c)) << id;
    }
}

} // namespace
