#pragma once
// The offline recogniser's configuration for one of our three models, by its id: "canary", "whisper",
// or anything else as the NeMo CTC model "giga". The config points into texts the setup owns.
#include "sherpa_abi.h"

#include <deque>
#include <memory>
#include <string>

struct RecognizerSetup {
    SherpaOnnxOfflineRecognizerConfig config {};
    std::deque<std::string> texts; // stable addresses for every const char* in config

    const char* keep(std::string text);
};

std::unique_ptr<RecognizerSetup> makeRecognizerConfig(
    const std::string& folder, const std::string& id, const std::string& lang);
