#pragma once
// The host's wake-phrase listener ("brisko/assist") and the readiness of its model on this device.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class WakeCtl {
public:
    // Host errors reach the caller; no answer counts as false.
    static QCoro::Task<bool> running();
    static QCoro::Task<void> start();
    static QCoro::Task<void> stop();
    // Whether the user switched the listener off from the host's notification.
    static QCoro::Task<bool> takeOffByUser();
};

class WakeModel {
public:
    // "kws-ru" in the application-support folder (not made here).
    static QString dir();
    // Every model file is there with exactly its expected size.
    static bool isReady();
};
