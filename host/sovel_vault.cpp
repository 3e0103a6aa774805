#include "host/sovel_vault.h"

#include <kit/method_channel.h>

#include <memory>

SovelVault& SovelVault::shared()
{
    static SovelVault vault;
    return vault;
}

void SovelVault::registerWith(kit::BinaryMessenger* messenger)
{
    static std::unique_ptr<kit::MethodChannel> channel;
    channel = std::make_unique<kit::MethodChannel>(QStringLiteral("keva/sovel"), messenger);
    channel->setMethodCallHandler([](const kit::MethodCall&, kit::MethodResultPtr result) { result->notImplemented(); });
}
