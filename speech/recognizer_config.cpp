/*
 * Builds the C configuration for one speech model, picked by id, together with the strings it
 * points at. makeRecognizerConfig zeroes the struct, fills the one model section the id selects,
 * then sets the values shared by every model. Text built at run time goes through keep, so its
 * pointers stay good as long as the returned setup lives.
 */
#include "recognizer_config.h"

#include <cstring>

const char* RecognizerSetup::keep(std::string text)
{
    texts.push_back(std::move(text));
    // Taken from the stored element, not from the parameter, which dies on return. A deque's
    // push_back does not move existing elements, so earlier pointers hold even for short strings
    // kept inside the string object.
    return texts.back().c_str();
}

std::unique_ptr<RecognizerSetup> makeRecognizerConfig(
    const std::string& folder, const std::string& id, const std::string& lang)
{
    auto setup = std::make_unique<RecognizerSetup>();
    RecognizerSetup& s = *setup;
    SherpaOnnxOfflineRecognizerConfig& c = s.config;
    // Padding too, so a copy compares byte for byte.
    std::memset(&c, 0, sizeof c);
    auto file = [&](const char* name) { return s.keep(folder + "/" + name); };

    SherpaOnnxOfflineModelConfig& m = c.model_config;
    if (id == "canary") {
        m.canary.encoder = file("encoder.int8.onnx");
        m.canary.decoder = file("decoder.int8.onnx");
        m.canary.src_lang = s.keep(lang);
        // Equal source and target languages ask for a transcript rather than a translation.
        m.canary.tgt_lang = s.keep(lang);
        m.canary.use_pnc = 1;
        m.tokens = file("tokens.txt");
    } else if (id == "whisper") {
        m.whisper.encoder = file("small-encoder.int8.onnx");
        m.whisper.decoder = file("small-decoder.int8.onnx");
        m.whisper.language = s.keep(lang);
        m.whisper.task = s.keep("transcribe");
        m.whisper.tail_paddings = -1;
        m.tokens = file("small-tokens.txt");
    } else {
        m.nemo_ctc.model = file("model.int8.onnx");
        m.tokens = file("tokens.txt");
    }
    m.num_threads = 4;
    m.debug = 0;
    m.provider = s.keep("cpu");

    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 80;
    c.decoding_method = s.keep("greedy_search");
    c.max_active_paths = 4;
    return setup;
}
