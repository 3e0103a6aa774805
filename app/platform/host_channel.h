#pragma once
// Calls from the application code to the host's named channels.
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

namespace kit {
class BinaryMessenger;
}
class PlatformError;

class HostChannel {
public:
    // The messenger that reaches the host: the one set here, else the running engine's.
    static kit::BinaryMessenger* messenger();
    // Tests put a fake host on the other end; null goes back to the engine's.
    static void setMessenger(kit::BinaryMessenger* messenger);

    // One method call. An error answer fails with PlatformError carrying the host's code; a host
    // without the channel or the method (or no host at all) fails with the code kNotImplemented.
    static QCoro::Task<QVariant> call(QString channel, QString method, QVariant arguments = {});

    static const QString kNotImplemented;
    static bool isNotImplemented(const PlatformError& error);
};
