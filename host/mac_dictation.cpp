#include "host/mac_dictation.h"

#include <kit/method_channel.h>

#include <QtCore/QPointer>

MacDictation::MacDictation() = default;
MacDictation::~MacDictation() = default;

MacDictation& MacDictation::shared()
{
    static MacDictation* instance = new MacDictation();
    return *instance;
}

void MacDictation::registerWith(kit::BinaryMessenger* messenger)
{
    m_channel = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/dictation"), messenger);
    QPointer<MacDictation> self(this);
    m_channel->setMethodCallHandler([self](const kit::MethodCall& call, kit::MethodResultPtr result) {
        if (!self || (call.method != QLatin1String("prepare") && call.method != QLatin1String("recognize"))) {
            result->notImplemented();
            return;
        }
        if (call.method == QLatin1String("prepare"))
            result->success(false);
        else
            result->error(QStringLiteral("speech_unavailable"));
    });
}
