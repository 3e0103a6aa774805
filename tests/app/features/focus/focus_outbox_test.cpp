// When the focus queue is sent: joined rounds, a round after an enqueue, and the retry that runs only
// in the foreground. The send operation is scripted; the retry wait is shortened.
#include "features/focus/focus_outbox.h"

#include "support/await.h"

#include <QtCore/QTimer>
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class FocusOutboxTest : public ::testing::Test {
protected:
    void SetUp() override { outbox.setRetryInterval(60ms); }

    QCoro::Task<bool> send()
    {
        ++rounds;
        inFlight = true;
        QTimer delay;
        delay.setSingleShot(true);
        delay.start(roundTime);
        co_await delay;
        inFlight = false;
        co_return retry;
    }

    int rounds = 0;
    bool inFlight = false;
    bool retry = false;
    std::chrono::milliseconds roundTime { 30 };
    FocusOutbox outbox { [this] { return send(); } };
};

TEST_F(FocusOutboxTest, FlushJoinsTheRoundInFlightAndAnEnqueueGetsARoundOfItsOwn)
{
    auto first = outbox.flush();
    auto second = outbox.flush();
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(rounds, 1);

    auto running = outbox.flush();
    auto after = outbox.flushAfterEnqueue();
    await(std::move(running));
    await(std::move(after));
    EXPECT_EQ(rounds, 3);
}

TEST_F(FocusOutboxTest, ARetryRunsOnlyInTheForeground)
{
    retry = true;
    await(outbox.flush()); // background
    EXPECT_FALSE(outbox.retryPending());

    outbox.setForeground(true);
    ASSERT_TRUE(waitUntil([this] { return rounds == 2; }));
    ASSERT_TRUE(waitUntil([this] { return outbox.retryPending(); }));
    // The shortened 30 s wait passes: another round, and another retry after it.
    ASSERT_TRUE(waitUntil([this] { return rounds >= 3; }, 2000));

    // A round that wants no retry ends the series.
    retry = false;
    const int seen = rounds;
    ASSERT_TRUE(waitUntil([this] { return !inFlight && !outbox.retryPending(); }, 2000));
    EXPECT_LE(rounds, seen + 1);
}

TEST_F(FocusOutboxTest, LeavingTheForegroundDropsThePendingRetryAndRepeatsDoNothing)
{
    retry = true;
    outbox.setRetryInterval(5000ms);
    outbox.setForeground(true);
    outbox.setForeground(true);
    ASSERT_TRUE(waitUntil([this] { return outbox.retryPending(); }));
    EXPECT_EQ(rounds, 1);

    outbox.setForeground(false);
    EXPECT_FALSE(outbox.retryPending());
    outbox.setForeground(false);
    EXPECT_EQ(rounds, 1);
}

} // namespace
