// One request run to its end: the answer, a passed deadline, a body past the limit, a cut connection.
#include "base/exchange.h"
#include "base/service_origin.h"

#include "support/await.h"
#include "support/fixture_server.h"

#include <QtNetwork/QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { trustFixtureCa(FixtureServer::caFile()); }

    ExchangeOutcome run(std::chrono::milliseconds deadline = 5000ms, qint64 limit = 1 << 20)
    {
        QNetworkReply* reply = http->get(serviceRequest(server.url(QStringLiteral("/x"))));
        return await(runExchange(reply, deadline, limit));
    }

    FixtureServer server;
    QObject owner;
    QNetworkAccessManager* http = makeServiceNetworkManager(&owner);
};

TEST_F(ExchangeTest, AnswerCarriesStatusAndBody)
{
    server.on("GET", "/x").reply(Reply::text("hello", 404));
    const ExchangeOutcome outcome = run();
    EXPECT_EQ(outcome.status, 404);
    EXPECT_EQ(outcome.body, "hello");
    EXPECT_FALSE(outcome.timedOut || outcome.tooLarge || outcome.gone || outcome.transportFailed());
}

// The abort that ends a late reply runs from the event loop, so the frame that owns the deadline
// timer ends after the timer's slot has returned (an address sanitiser run catches the other order).
TEST_F(ExchangeTest, DeadlineAbortsAndEndsOutsideTheTimer)
{
    server.on("GET", "/x").reply(Reply::hold());
    const ExchangeOutcome outcome = run(100ms);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_TRUE(outcome.transportFailed());
    EXPECT_TRUE(outcome.body.isEmpty());
    EXPECT_EQ(outcome.status, std::nullopt);
}

TEST_F(ExchangeTest, BodyPastTheLimitIsNotRead)
{
    server.on("GET", "/x").reply(Reply::generated(200000));
    const ExchangeOutcome outcome = run(5000ms, 1000);
    EXPECT_TRUE(outcome.tooLarge);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_TRUE(outcome.body.isEmpty());
}

TEST_F(ExchangeTest, CutConnectionIsATransportFailure)
{
    server.on("GET", "/x").reply(Reply::generated(100000).resetAfter(1000));
    const ExchangeOutcome outcome = run();
    EXPECT_TRUE(outcome.transportFailed());
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_TRUE(outcome.body.isEmpty());
}

} // namespace
