// The keyword spotter's configuration the helper builds: the fields that are set, and every other
// byte zero.
#include "kws_config.h"

#include <cstring>
#include <gtest/gtest.h>

// Checks the fields that makeSpotterConfig fills, then clears exactly those in a copy and compares
// the rest with zero, so a newly set field needs both an expectation and a clearing line here.
TEST(SpotterConfig, TheWakeModelWithItsKeywordsOnOneThread)
{
    auto setup = makeSpotterConfig("/m/kws-ru");
    SherpaOnnxKeywordSpotterConfig c = setup->config;
    SherpaOnnxOnlineModelConfig& m = c.model_config;
    EXPECT_EQ(c.feat_config.sample_rate, 16000);
    EXPECT_EQ(c.feat_config.feature_dim, 80);
    EXPECT_STREQ(m.transducer.encoder, "/m/kws-ru/encoder.int8.onnx");
    EXPECT_STREQ(m.transducer.decoder, "/m/kws-ru/decoder.onnx");
    EXPECT_STREQ(m.transducer.joiner, "/m/kws-ru/joiner.int8.onnx");
    EXPECT_STREQ(m.tokens, "/m/kws-ru/tokens.txt");
    EXPECT_EQ(m.num_threads, 1);
    EXPECT_STREQ(m.provider, "cpu");
    EXPECT_EQ(c.max_active_paths, 4);
    EXPECT_EQ(c.num_trailing_blanks, 1);
    EXPECT_FLOAT_EQ(c.keywords_score, 1.5f);
    EXPECT_FLOAT_EQ(c.keywords_threshold, 0.25f);
    EXPECT_STREQ(c.keywords_file, "/m/kws-ru/keywords.txt");

    // `m` refers into `c`, so these lines clear the copy and leave `setup` as it was.
    c.feat_config = {};
    m.transducer = {};
    m.tokens = nullptr;
    m.num_threads = 0;
    m.provider = nullptr;
    c.max_active_paths = 0;
    c.num_trailing_blanks = 0;
    c.keywords_score = 0;
    c.keywords_threshold = 0;
    c.keywords_file = nullptr;
    // Filled with memset because memcmp also compares padding bytes, which an initialiser need not
    // zero.
    SherpaOnnxKeywordSpotterConfig zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0) << "debug off, no keywords buffer, no other model kinds";
}
