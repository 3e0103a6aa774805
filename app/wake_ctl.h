#pragma once
// The host's wake-phrase listener ("brisko/assist") and the readiness of its model on this device.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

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
    // Fetches the files that are not yet in place from the model host, reporting 0..1 over the whole
    // model. Its failures keep the model host's own words: "HTTP <status>", "incomplete".
    static QCoro::Task<void> download(std::function<void(double)> onProgress);
    // The model's size in whole megabytes, as the settings name it.
    static int sizeMb();
};
