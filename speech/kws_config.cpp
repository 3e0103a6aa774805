/*
 * Fills a zeroed config with model paths and decoding settings, storing each string in the setup
 * before pointing to it, so the config is valid only as long as its setup.
 */
#include "kws_config.h"

#include <cstring>

std::unique_ptr<SpotterSetup> makeSpotterConfig(const std::string& folder)
{
    auto setup = std::make_unique<SpotterSetup>();
    SpotterSetup& s = *setup;
    SherpaOnnxKeywordSpotterConfig& c = s.config;
    // Padding too, so a copy compares byte for byte.
    std::memset(&c, 0, sizeof c);
    // A deque's push_back leaves earlier strings in place; in a growing vector, short ones such as
    // "cpu" would move and their pointers dangle.
    auto keep = [&s](std::string text) {
        s.texts.push_back(std::move(text));
        return s.texts.back().c_str();
    };
    auto file = [&](const char* name) { return keep(folder + "/" + name); };

    // Same rate as the samples spot() hands over.
    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 80;
    SherpaOnnxOnlineModelConfig& m = c.model_config;
    m.transducer.encoder = file("encoder.int8.onnx");
    m.transducer.decoder = file("decoder.onnx");
    m.transducer.joiner = file("joiner.int8.onnx");
    m.tokens = file("tokens.txt");
    m.num_threads = 1;
    m.provider = keep("cpu");
    m.debug = 0;
    c.max_active_paths = 4;
    c.num_trailing_blanks = 1;
    c.keywords_score = 1.5f;
    c.keywords_threshold = 0.25f;
    c.keywords_file = file("keywords.txt");
    return setup;
}
