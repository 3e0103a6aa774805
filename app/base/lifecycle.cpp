/*
 * Turns Qt's application state into the app's own and signals real changes. A move from resumed to
 * inactive only starts a one-shot timer, and the state changes when it runs out; any other report
 * stops the timer and applies at once.
 */
#include "base/lifecycle.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

namespace {

AppLifecycle::State mapped(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycle::State::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycle::State::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycle::State::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycle::State::paused;
    }
    return AppLifecycle::State::inactive;
}

} // namespace

AppLifecycle& AppLifecycle::instance()
{
    static AppLifecycle* lifecycle = [] {
        // The application object must exist before the first call: its state is read here and it
        // becomes the parent.
        auto* created = new AppLifecycle(QGuiApplication::applicationState(), qApp);
        QObject::connect(
            qApp, &QGuiApplication::applicationStateChanged, created, &AppLifecycle::applicationStateChanged);
        return created;
    }();
    return *lifecycle;
}

AppLifecycle::AppLifecycle(Qt::ApplicationState initial, QObject* parent)
    : QObject(parent)
    , m_state(mapped(initial))
    , m_grace(new QTimer(this))
{
    m_grace->setSingleShot(true);
    m_grace->setInterval(kDefaultGrace);
    connect(m_grace, &QTimer::timeout, this, [this] { setState(State::inactive); });
}

void AppLifecycle::setGrace(std::chrono::milliseconds grace)
{
    m_grace->setInterval(grace);
}

void AppLifecycle::applicationStateChanged(Qt::ApplicationState state)
{
    const State next = mapped(state);
    // With the default grace, focus lost at 0 ms and back at 200 ms emits nothing: the timer is
    // stopped and the state is still resumed. A repeated inactive report does not extend the wait.
    if (next == State::inactive && m_state == State::resumed) {
        // Maybe only focus moving to another of our windows: wait before calling it a leave.
        if (!m_grace->isActive())
            m_grace->start();
        return;
    }
    m_grace->stop();
    setState(next);
}

void AppLifecycle::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

// Sets the state directly, so no stateChanged is emitted.
void AppLifecycle::resetForTesting(Qt::ApplicationState state)
{
    m_grace->stop();
    m_grace->setInterval(kDefaultGrace);
    m_state = mapped(state);
}
