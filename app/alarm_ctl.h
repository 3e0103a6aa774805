#pragma once
// The application's side of the host alarm channel ("brisko/alarm"): the alarm list the host keeps,
// its pending-edit mark, the alarm voice, speech and sound, the alarm state and the wake-up actions.
// Every time that crosses the channel is in epoch milliseconds.
#include "alarm_item.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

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

    // Complete when the host has finished (or stopped) the sound.
    static QCoro::Task<void> speak(QString text, QString lang, double volume);
    static QCoro::Task<void> playFile(QString path, double volume);
    static QCoro::Task<void> chime(double volume);

    // The alarm state ("notifications", "full_screen", "next_at", and "test_scheduled" for testIn);
    // no answer gives an empty map.
    static QCoro::Task<QVariantMap> info();
    static QCoro::Task<QVariantMap> peek();
    static QCoro::Task<QVariantMap> testIn();
    // The alarm ringing now; none when the host answers nothing. A malformed text fails.
    static QCoro::Task<std::optional<AlarmItem>> fired();
    static QCoro::Task<void> dismiss();
    static QCoro::Task<void> close();
    static QCoro::Task<void> postpone(QDateTime until);
    // Ten minutes more: the local wake action and "close", else the host's own "snooze".
    static QCoro::Task<void> snooze();
    // The user is up: the local wake action, else the server, else a mark on disk. Only a host error
    // other than a missing method fails.
    static QCoro::Task<void> reportUp();
    // The last wake-up confirmed on this device; none when unknown or the host cannot tell.
    static QCoro::Task<std::optional<QDateTime>> lastLocalUp();
    static QCoro::Task<void> openPhoto();
    static QCoro::Task<void> openFullScreenSettings();
    static QCoro::Task<void> openNotificationSettings();
    // Ends the host's wake mode when the server recorded the wake-up after that mode began.
    static QCoro::Task<void> stopIfWakeDone(QJsonObject protocol);

    // The arguments of "localWakeAction".
    static QVariantMap _localAction(const QString& action, std::optional<QDateTime> until = std::nullopt);
    // "alarm_up_pending.json" in the application-support folder.
    static QString _pending();

    // The device clock; tests set their own (null goes back to the real one).
    static QDateTime now();
    static void setClock(std::function<QDateTime()> now);

    static constexpr const char* kDefaultVoice = "irina";
};
