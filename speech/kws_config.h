#pragma once
// The keyword spotter's configuration for the wake-phrase model in `folder`: its transducer, tokens
// and "keywords.txt". The config points into texts the setup owns.
#include "sherpa_kws_abi.h"

#include <deque>
#include <memory>
#include <string>

struct SpotterSetup {
    SherpaOnnxKeywordSpotterConfig config {};
    std::deque<std::string> texts; // stable addresses for every const char* in config
};

std::unique_ptr<SpotterSetup> makeSpotterConfig(const std::string& folder);
