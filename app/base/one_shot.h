#pragma once
// A moment that comes once, for coroutines to wait on: awaiting it before it came suspends, after it
// returns at once. Waiters resume from the event loop, never inside the call that fires it, so a
// waiter that runs on (or ends its frame) cannot pull objects away from under the one that fired.
// Copies share the moment; a waiter keeps it alive.
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

class OneShot {
    struct State {
        bool fired = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    void fire() const
    {
        if (m_state->fired)
            return;
        m_state->fired = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_state->waiters, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
    }
    bool fired() const { return m_state->fired; }

    // Name it before awaiting it: GCC 12 destroys a temporary inside co_await twice.
    struct Wait {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->fired; }
        void await_suspend(std::coroutine_handle<> waiting) const { state->waiters.push_back(waiting); }
        void await_resume() const noexcept { }
    };
    Wait wait() const { return { m_state }; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Fires its moment when it goes, however its scope ends: a turn in a chain that later turns wait for.
class FireOnExit {
public:
    explicit FireOnExit(OneShot shot)
        : m_shot(std::move(shot))
    {
    }
    FireOnExit(const FireOnExit&) = delete;
    FireOnExit& operator=(const FireOnExit&) = delete;
    ~FireOnExit() { m_shot.fire(); }

private:
    OneShot m_shot;
};
