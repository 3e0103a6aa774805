/*
 * Keeps a story page reading until its story is written. The steps handed to a page's read store
 * and draw the answer, then pass on to watch, which arms the one-shot timer only while the story
 * is being written; its timeout starts the page's load, and so the next round. A failed read
 * cancels the timer and ends the loop.
 */
#include "features/progress/while_writing.h"

#include <QtCore/QTimer>

namespace {

// One value for all pollers. A change counts from the next arming; a timer already running keeps
// its old interval.
std::chrono::milliseconds& pollInterval()
{
    static std::chrono::milliseconds interval { 20000 };
    return interval;
}

} // namespace

WhileWriting::WhileWriting(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The load may arm the timer again; it runs from a copy.
        if (auto load = m_load)
            load();
    });
}

void WhileWriting::watch(bool writing, std::function<void()> load)
{
    cancel();
    if (!writing)
        return;
    m_load = std::move(load);
    m_timer->start(pollInterval());
}

void WhileWriting::cancel()
{
    m_timer->stop();
    m_load = {};
}

PageRead WhileWriting::steps(std::optional<QJsonObject>& answer, std::function<bool()> writing,
    std::function<void()> render, std::function<void()> reload)
{
    return { .keep = [&answer](QJsonObject reply) { answer = std::move(reply); },
        .render = std::move(render),
        .then = [this, writing = std::move(writing), reload = std::move(reload)] { watch(writing(), reload); },
        .failed = [this] { cancel(); } };
}

bool WhileWriting::isArmed() const
{
    return m_timer->isActive();
}

void WhileWriting::setInterval(std::chrono::milliseconds interval)
{
    pollInterval() = interval;
}

std::chrono::milliseconds WhileWriting::interval()
{
    return pollInterval();
}
