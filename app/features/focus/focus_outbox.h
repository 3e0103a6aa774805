#pragma once
// Decides when the focus queue is sent: on demand, after every queued cancel or finish, on every
// return to the foreground and, after a round the server answered busy, again 30 s later while the
// app stays in the foreground.
#include "base/shared_run.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QTimer;

class FocusOutbox : public QObject {
    Q_OBJECT
public:
    // One send round; true when the round wants a retry.
    using Send = std::function<QCoro::Task<bool>()>;

    explicit FocusOutbox(Send send, QObject* parent = nullptr);
    ~FocusOutbox() override;

    // Starts a send round, or joins the one in flight.
    QCoro::Task<void> flush();
    // A round that read the queue before an entry was added cannot carry it: waits for that round,
    // then starts a new one.
    QCoro::Task<void> flushAfterEnqueue();
    // Repeats of the same value do nothing; true starts a round, false drops a pending retry.
    void setForeground(bool foreground);

    bool foreground() const { return m_foreground; }
    bool retryPending() const;

    // Tests shorten the wait before a retry.
    void setRetryInterval(std::chrono::milliseconds interval) { m_retryInterval = interval; }

private:
    QCoro::Task<void> _flush();

    Send m_send;
    SharedRun<void> m_round;
    QTimer* m_retry;
    std::chrono::milliseconds m_retryInterval { 30000 };
    bool m_foreground = false;
};
