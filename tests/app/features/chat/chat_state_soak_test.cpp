// Three hundred messages through a connection that drops a third of the exchanges (half of those
// after the server took the message) and answers 503 to another third: each arrives exactly once,
// in the order sent.
#include "app/features/chat/chat_play.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>

using namespace chattest;

namespace {

class ChatSoakTest : public ChatTestBase { };

TEST_F(ChatSoakTest, EveryMessageArrivesOnceAndInOrder)
{
    constexpr int kMessages = 300;
    QRandomGenerator dice(20261216);
    int drops = 0;
    int busy = 0;
    play.answer = [&](const Request&) {
        switch (dice.bounded(6)) {
        case 0:
            ++drops;
            return ChatPlay::Answer::drop;
        case 1:
            ++drops;
            return ChatPlay::Answer::dropAfterTaking;
        case 2:
        case 3:
            ++busy;
            return ChatPlay::Answer::fail503;
        default:
            return ChatPlay::Answer::reply;
        }
    };
    ChatScreenState::Timing quick;
    quick.poll = std::chrono::milliseconds(5);
    quick.retry = std::chrono::milliseconds(1);
    ChatScreenState::setTiming(quick);

    QElapsedTimer clock;
    clock.start();
    auto& s = makeState();
    s.start();
    QStringList sent;
    const QStringList chats { "main", "c2", "main", "c3" };
    for (int i = 0; i < kMessages; ++i) {
        const QString text = QStringLiteral("message %1").arg(i);
        const QString chat = chats.at(i % chats.size());
        // Through the composer when it is free, else straight into the outbox as the quick panel does.
        if (chat == s.chat() && !s.sending() && !s.queueing()) {
            s.setComposerText(text);
            s.send();
            ASSERT_TRUE(waitUntil([&] { return !s.queueing(); }));
        } else {
            queue(text, chat);
        }
        sent << text;
        if (i % 25 == 0)
            s._flushOutbox(); // kicks a flush that a kept delivery may have ended
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            if (play.taken.size() == kMessages && Outbox::instance().size() == 0 && !s.flushing())
                return true;
            // A flush ends after a keep and restarts from its timer or the next page; nudge it.
            if (!s.flushing() && !s.retryArmed())
                s._flushOutbox();
            return false;
        },
        240000));

    EXPECT_EQ(play.takenTexts, sent);
    QStringList arrived;
    QSet<QString> seen;
    for (const QString& chat : { QString("main"), QString("c2"), QString("c3") })
        for (const QJsonValue& m : play.histories.value(chat))
            if (m.toObject().value("role").toString() == "user")
                seen.insert(m.toObject().value("cid").toString());
    EXPECT_EQ(seen.size(), kMessages); // each cid taken once
    for (const Request& r : server.requests("/api/chat")) {
        const QString text = r.json().value("text").toString();
        if (arrived.isEmpty() || arrived.last() != text)
            arrived << text;
    }
    // Attempts of one message follow each other: nothing overtakes a message that failed for now.
    EXPECT_EQ(arrived, sent);
    EXPECT_GT(drops, kMessages / 5);
    EXPECT_GT(busy, kMessages / 5);
    std::printf("soak: %d messages, %d drops, %d busy answers, %lld ms; %lld requests on %d connections\n", kMessages,
        drops, busy, static_cast<long long>(clock.elapsed()), static_cast<long long>(server.requests().size()),
        server.connections());
}

} // namespace
