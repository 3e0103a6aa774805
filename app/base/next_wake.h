#pragma once
// The next sign of something a coroutine reads bit by bit (a reply's bytes, its end, a timer): each
// wait is for the next `wake`, and a wake while nobody waits is not kept, as the waiter looks at what
// it reads before it waits. The waiter resumes from the event loop, never inside the signal that woke
// it, so it may drop the sender freely.
#include "base/one_shot.h"

class NextWake {
public:
    // Name it before awaiting it: GCC 12 destroys a temporary inside co_await twice.
    OneShot::Wait next()
    {
        m_shot = OneShot();
        return m_shot.wait();
    }
    void wake() const { m_shot.fire(); }

private:
    OneShot m_shot;
};
