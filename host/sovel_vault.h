#pragma once

namespace kit {
class BinaryMessenger;
}

// The secure credential store behind "keva/sovel".
class SovelVault {
public:
    static SovelVault& shared();
    void registerWith(kit::BinaryMessenger* messenger);
};
