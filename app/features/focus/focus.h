#pragma once
// The focus controller: the one entry point of focus sessions for the card, the start sheet, the
// shell's lifecycle hooks, the back-online callback, the chat and the time screen. It owns the store
// and the send-queue driver for the whole process; both are made at first use.
#include "features/focus/focus_browser.h"
#include "features/focus/focus_outbox.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

class FocusCtl {
public:
    FocusCtl() = delete;

    // The current session ({"status": "idle"} without one), the server's last focus reply, and the
    // finish ids delivered in the latest send round.
    static FocusValue& state();
    static FocusValue& server();
    static FocusValue& _delivered();
    static BrowserFocus& _browser();
    static FocusOutbox& _outbox();

    // A store operation; after "cancel" and "end" a send round follows and is awaited.
    static QCoro::Task<void> call(QString method, QJsonValue value = {});
    // Starts a session on the title for `minutes`; false when another one exists.
    static QCoro::Task<bool> start(QString title, int minutes, QStringList spheres, QList<QJsonObject> tasks);
    // Queues the finish of the ended session and sends it.
    static QCoro::Task<void> answer(QString outcome, bool closed, QStringList closedRefs);
    // Reads the server's focus state and takes over a session started elsewhere. Never fails.
    static QCoro::Task<void> sync();
    // The same without waiting, for callers that only start it (the chat, the time screen).
    static void startSync();
    static QCoro::Task<QJsonObject> refresh();
    // Sends the queue again now that the service is reachable; returns at once.
    static void reconnect();
    // Whether the app is in the foreground; returns at once.
    static void setForeground(bool foreground);
    // The nudge itself is the host's; the store only settles.
    static QCoro::Task<void> setNudge(bool on);

    // "a" and 11 of a-z0-9. Not a secret: it only tells sessions apart.
    static QString _id();
    // The record a start hands to the store.
    static QJsonObject _startRecord(const QString& title, const QStringList& spheres, const QList<QJsonObject>& tasks);

    // Tests: a fresh controller (the old members are dropped), the store's clock and the retry wait.
    static void resetForTesting();
    static void setClock(BrowserFocus::Clock clock);
    static void setRetryInterval(std::chrono::milliseconds interval);
};

// "task" followed by the session's other tasks, joined with " · ".
QString _focusTitle(const QJsonObject& item);
// The "task" texts of "tasks" that are not empty and not the item's own "task".
QStringList _otherTasks(const QJsonObject& item);
// "growth" as Growth, any other key by its life sphere.
QString _sphereName(const QString& key);
