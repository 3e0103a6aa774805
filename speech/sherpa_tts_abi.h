/*
 * Declares the C structs and functions for turning text into audio. A config creates an engine, a
 * generation config and a text produce one block of samples, and that block can be written out as
 * a wave file. The engine and the audio are freed by separate destroy calls. Voice settings fixed
 * for the engine's life sit in the first config, while speaker and speed are passed with each
 * generation.
 */
#pragma once
// Our own declarations of sherpa-onnx 1.13.4's offline text-to-speech, field for field as that build
// lays them out (the library reads every struct by offset). Every config is value-initialised ({})
// before it is filled, so the model kinds we never use stay empty.
#include <cstdint>

extern "C" {

// dict_dir comes after the floats, not beside the other paths: with 8-byte pointers the floats end
// at 44 and dict_dir starts at 48.
struct SherpaOnnxOfflineTtsVitsModelConfig {
    const char* model;
    const char* lexicon;
    const char* tokens;
    const char* data_dir;
    float noise_scale;
    float noise_scale_w;
    float length_scale;
    const char* dict_dir;
};

// One float fewer than the VITS section but one path more, so both come to 56 bytes with fields at
// different offsets.
struct SherpaOnnxOfflineTtsMatchaModelConfig {
    const char* acoustic_model;
    const char* vocoder;
    const char* lexicon;
    const char* tokens;
    const char* data_dir;
    float noise_scale;
    float length_scale;
    const char* dict_dir;
};

struct SherpaOnnxOfflineTtsKokoroModelConfig {
    const char* model;
    const char* voices;
    const char* tokens;
    const char* data_dir;
    float length_scale;
    const char* dict_dir;
    const char* lexicon;
    const char* lang;
};

struct SherpaOnnxOfflineTtsKittenModelConfig {
    const char* model;
    const char* voices;
    const char* tokens;
    const char* data_dir;
    float length_scale;
};

struct SherpaOnnxOfflineTtsZipvoiceModelConfig {
    const char* tokens;
    const char* encoder;
    const char* decoder;
    const char* vocoder;
    const char* data_dir;
    const char* lexicon;
    float feat_scale;
    float t_shift;
    float target_rms;
    float guidance_scale;
};

struct SherpaOnnxOfflineTtsPocketModelConfig {
    const char* lm_flow;
    const char* lm_main;
    const char* encoder;
    const char* decoder;
    const char* text_conditioner;
    const char* vocab_json;
    const char* token_scores_json;
    int32_t voice_embedding_cache_capacity;
};

struct SherpaOnnxOfflineTtsSupertonicModelConfig {
    const char* duration_predictor;
    const char* text_encoder;
    const char* vector_estimator;
    const char* vocoder;
    const char* tts_json;
    const char* unicode_indexer;
    const char* voice_style;
};

// The thread, debug and provider settings stand between the first section and the rest. With
// 8-byte pointers vits takes bytes 0 to 55, num_threads is at 56, debug at 60, provider at 64 and
// matcha at 72; gathering the sections together would break this.
struct SherpaOnnxOfflineTtsModelConfig {
    SherpaOnnxOfflineTtsVitsModelConfig vits;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
    SherpaOnnxOfflineTtsMatchaModelConfig matcha;
    SherpaOnnxOfflineTtsKokoroModelConfig kokoro;
    SherpaOnnxOfflineTtsKittenModelConfig kitten;
    SherpaOnnxOfflineTtsZipvoiceModelConfig zipvoice;
    SherpaOnnxOfflineTtsPocketModelConfig pocket;
    SherpaOnnxOfflineTtsSupertonicModelConfig supertonic;
};

struct SherpaOnnxOfflineTtsConfig {
    SherpaOnnxOfflineTtsModelConfig model;
    const char* rule_fsts;
    int32_t max_num_sentences;
    const char* rule_fars;
    float silence_scale;
};

// n counts samples, so the length in seconds is n divided by sample_rate: 44100 samples at 22050
// Hz last two seconds.
struct SherpaOnnxGeneratedAudio {
    const float* samples;
    int32_t n;
    int32_t sample_rate;
};

// No phoneme field in this version: a line reaches the engine only as text.
struct SherpaOnnxGenerationConfig {
    // The three leading 4-byte fields end at 12, and four bytes of padding put reference_audio at
    // 16 on a 64-bit build.
    float silence_scale;
    float speed;
    int32_t sid;
    const float* reference_audio;
    int32_t reference_audio_len;
    int32_t reference_sample_rate;
    const char* reference_text;
    int32_t num_steps;
    const char* extra;
};

struct SherpaOnnxOfflineTts;

// The library hands arg back unchanged, which is how a callback reaches its own state.
// renderSpeech passes null for both and waits for the finished audio.
typedef int32_t (*SherpaOnnxGeneratedAudioProgressCallbackWithArg)(const float* samples, int32_t n, float p, void* arg);

const SherpaOnnxOfflineTts* SherpaOnnxCreateOfflineTts(const SherpaOnnxOfflineTtsConfig* config);
void SherpaOnnxDestroyOfflineTts(const SherpaOnnxOfflineTts* tts);
const SherpaOnnxGeneratedAudio* SherpaOnnxOfflineTtsGenerateWithConfig(const SherpaOnnxOfflineTts* tts,
    const char* text, const SherpaOnnxGenerationConfig* config,
    SherpaOnnxGeneratedAudioProgressCallbackWithArg callback, void* arg);
void SherpaOnnxDestroyOfflineTtsGeneratedAudio(const SherpaOnnxGeneratedAudio* p);
// Returns nonzero on success, the reverse of a process exit status, so renderSpeech has to
// translate it.
int32_t SherpaOnnxWriteWave(const float* samples, int32_t n, int32_t sample_rate, const char* filename);

} // extern "C"
