#pragma once
// One run of asynchronous work that several callers may start at once: the first caller starts it,
// later callers await the run under way and get the same outcome (value or failure).
#include <QtCore/QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace shared_run_detail {

class Signal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

template <typename T> struct State {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    Signal signal;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
};

} // namespace shared_run_detail

template <typename T> class SharedRun {
public:
    using Start = std::function<QCoro::Task<T>()>;

    // Joins the run under way, or starts one with `start`. A run that has ended is forgotten, so the
    // next call starts a new one.
    QCoro::Task<T> join(Start start) { return await(begin(std::move(start), false)); }
    // Like join, but the first run is kept for good: every later call gets its outcome.
    QCoro::Task<T> once(Start start) { return await(begin(std::move(start), true)); }

    bool running() const { return m_current && !m_current->done; }
    // Forgets the current run (tests); callers already waiting still get its outcome.
    void reset() { m_current.reset(); }

private:
    using State = shared_run_detail::State<T>;

    std::shared_ptr<State> begin(Start start, bool keep)
    {
        if (m_current)
            return m_current;
        auto state = std::make_shared<State>();
        m_current = state;
        drive(state, start(), keep, this);
        return state;
    }

    // Runs detached: the task object is dropped by the caller and the frame ends itself.
    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task, bool keep, SharedRun* owner)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value = true;
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        // The holders of shared runs live as long as the process, so the owner is still there.
        if (!keep && owner->m_current == state)
            owner->m_current.reset();
        Q_EMIT state->signal.finished();
    }

    static QCoro::Task<T> await(std::shared_ptr<State> state)
    {
        if (!state->done)
            co_await qCoro(&state->signal, &shared_run_detail::Signal::finished);
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>)
            co_return T(*state->value); // a copy for each waiter: QCoro moves from what it is handed
    }

    std::shared_ptr<State> m_current;
};
