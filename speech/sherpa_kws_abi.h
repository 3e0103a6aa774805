/*
 * Declares the C structs and functions for spotting keywords in a running audio stream. A config
 * creates a spotter and the spotter creates a stream; samples go into the stream, which is decoded
 * while it reports itself ready, and a result is then fetched. Spotter, stream and each fetched
 * result are released by separate destroy calls. The feature settings reuse the struct from the
 * offline header, so a change there moves fields here as well.
 */
#pragma once
// Our own declarations of sherpa-onnx 1.13.4's keyword spotter, field for field as that build lays
// them out (the library reads every struct by offset). Unlike the offline model config, the online
// one has `provider` before `debug`. Every config is value-initialised before it is filled.
#include "sherpa_abi.h"

#include <cstdint>

extern "C" {

struct SherpaOnnxOnlineTransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

struct SherpaOnnxOnlineParaformerModelConfig {
    const char* encoder;
    const char* decoder;
};

struct SherpaOnnxOnlineZipformer2CtcModelConfig {
    const char* model;
};

struct SherpaOnnxOnlineNemoCtcModelConfig {
    const char* model;
};

struct SherpaOnnxOnlineToneCtcModelConfig {
    const char* model;
};

// With 8-byte pointers num_threads is at 56, provider at 64 and debug at 72, each integer followed
// by four bytes of padding. Copying the offline order would put debug at 60 and shift nothing
// visibly at compile time.
struct SherpaOnnxOnlineModelConfig {
    SherpaOnnxOnlineTransducerModelConfig transducer;
    SherpaOnnxOnlineParaformerModelConfig paraformer;
    SherpaOnnxOnlineZipformer2CtcModelConfig zipformer2_ctc;
    const char* tokens;
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* tokens_buf;
    int32_t tokens_buf_size;
    SherpaOnnxOnlineNemoCtcModelConfig nemo_ctc;
    SherpaOnnxOnlineToneCtcModelConfig t_one_ctc;
};

// The two integers and two floats after model_config pack into 16 bytes without a gap, so
// keywords_file follows directly.
struct SherpaOnnxKeywordSpotterConfig {
    SherpaOnnxFeatureConfig feat_config;
    SherpaOnnxOnlineModelConfig model_config;
    int32_t max_active_paths;
    int32_t num_trailing_blanks;
    float keywords_score;
    float keywords_threshold;
    const char* keywords_file;
    const char* keywords_buf;
    int32_t keywords_buf_size;
};

struct SherpaOnnxKeywordResult {
    const char* keyword;
    const char* tokens;
    const char* const* tokens_arr;
    int32_t count;
    float* timestamps;
    float start_time;
    const char* json;
};

struct SherpaOnnxKeywordSpotter;
struct SherpaOnnxOnlineStream;

const SherpaOnnxKeywordSpotter* SherpaOnnxCreateKeywordSpotter(const SherpaOnnxKeywordSpotterConfig* config);
void SherpaOnnxDestroyKeywordSpotter(const SherpaOnnxKeywordSpotter* spotter);
const SherpaOnnxOnlineStream* SherpaOnnxCreateKeywordStream(const SherpaOnnxKeywordSpotter* spotter);
void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream* stream);
void SherpaOnnxOnlineStreamAcceptWaveform(
    const SherpaOnnxOnlineStream* stream, int32_t sample_rate, const float* samples, int32_t n);
// Nonzero means enough audio is buffered for one decode step, so callers loop on ready and decode
// until it turns zero.
int32_t SherpaOnnxIsKeywordStreamReady(const SherpaOnnxKeywordSpotter* spotter, const SherpaOnnxOnlineStream* stream);
void SherpaOnnxDecodeKeywordStream(const SherpaOnnxKeywordSpotter* spotter, const SherpaOnnxOnlineStream* stream);
// Clears the decoding state after a hit, so that the next keyword starts afresh on the same
// stream.
void SherpaOnnxResetKeywordStream(const SherpaOnnxKeywordSpotter* spotter, const SherpaOnnxOnlineStream* stream);
const SherpaOnnxKeywordResult* SherpaOnnxGetKeywordResult(
    const SherpaOnnxKeywordSpotter* spotter, const SherpaOnnxOnlineStream* stream);
void SherpaOnnxDestroyKeywordResult(const SherpaOnnxKeywordResult* r);

} // extern "C"
