/*
 * Runs send rounds for the queue one at a time through a shared run, so overlapping callers wait
 * for the same round. Each round cancels the pending retry, awaits the send callback and, if that
 * asks for it, arms a single-shot timer that starts the next round.
 */
#include "features/focus/focus_outbox.h"

#include "base/async.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

Q_LOGGING_CATEGORY(lcFocusOutbox, "dorvo.focus.outbox")

FocusOutbox::FocusOutbox(Send send, QObject* parent)
    : QObject(parent)
    , m_send(std::move(send))
    , m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { detach(flush(), "focus send"); });
}

FocusOutbox::~FocusOutbox() = default;

bool FocusOutbox::retryPending() const
{
    return m_retry->isActive();
}

QCoro::Task<void> FocusOutbox::flush()
{
    // Named first: GCC 12 destroys a temporary argument of a coroutine call inside co_await twice.
    const SharedRun<void>::Start start = [this] { return _flush(); };
    co_await m_round.join(start);
}

QCoro::Task<void> FocusOutbox::_flush()
{
    m_retry->stop();
    QPointer<FocusOutbox> self(this);
    bool retry = false;
    try {
        retry = co_await m_send();
    } catch (...) {
        qCDebug(lcFocusOutbox) << "the focus queue could not be read";
    }
    // Checked after the await: the object may be gone by then, and an app that left the foreground
    // during the send arms no timer.
    if (self && retry && m_foreground)
        m_retry->start(m_retryInterval);
}

QCoro::Task<void> FocusOutbox::flushAfterEnqueue()
{
    if (m_round.running()) {
        // An error from the earlier round is dropped, because the new round below has to start
        // either way.
        try {
            const SharedRun<void>::Start start = [this] { return _flush(); };
            co_await m_round.join(start);
        } catch (...) {
        }
    }
    co_await flush();
}

void FocusOutbox::setForeground(bool foreground)
{
    if (foreground == m_foreground)
        return;
    m_foreground = foreground;
    if (foreground)
        detach(flush(), "focus send");
    else
        m_retry->stop();
}
