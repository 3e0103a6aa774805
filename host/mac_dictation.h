#pragma once
#include <QtCore/QObject>
#include <memory>

namespace kit {
class BinaryMessenger;
class MethodChannel;
} // namespace kit

// The host side of the system's dictation on "brisko/dictation". This machine has no system
// recogniser, so "prepare" answers false and the application takes its unavailable path.
class MacDictation : public QObject {
    Q_OBJECT
public:
    MacDictation();
    ~MacDictation() override;

    static MacDictation& shared();
    // Named registerWith because "register" is a C++ keyword.
    void registerWith(kit::BinaryMessenger* messenger);

private:
    std::unique_ptr<kit::MethodChannel> m_channel;
};
