#pragma once
// The application's side of the host alarm channel ("brisko/alarm"): the alarm list the host keeps,
// its pending-edit mark, the alarm voice, and stopping speech and sound.
#include "alarm_item.h"

#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

class AlarmCtl {
public:
    // The host's list; no answer counts as "[]". A malformed text fails.
    static QCoro::Task<QList<AlarmItem>> list();
    // Hands the whole list to the host; its alarm state, or an empty map for no answer.
    static QCoro::Task<QVariantMap> save(QList<AlarmItem> items, bool localEdit = false);
    // Whether an edit made in the host's own alarm view still waits for upload; no answer or a host
    // without the method counts as false.
    static QCoro::Task<bool> editPending();
    // Tells the host this list reached the server, so it clears its pending mark; a host without
    // the method is ignored.
    static QCoro::Task<void> acknowledgeEdit(QList<AlarmItem> items);
    // The alarm voice id; "irina" when the host answers nothing.
    static QCoro::Task<QString> voice();
    static QCoro::Task<void> setVoice(QString id);
    // Stops all speech and sound at once.
    static QCoro::Task<void> stop();

    static constexpr const char* kDefaultVoice = "irina";
};
