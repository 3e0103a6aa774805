/*
 * Drives a real WatcherNudge card against a fake host at the far end of an in-process messenger
 * pair. A test first scripts the host's answer to contentStatus, then builds the card, which asks
 * that question by itself. The card shows or stays hidden according to the answer, reports back
 * with watcherNudged once shown, and asks again on a resume while it is still showing. The tests
 * then compare the card's state with the number of calls the host has counted, so the script has
 * to be in place before the card is built or the app resumed.
 */
#include "base/lifecycle.h"
#include "features/celebrate/watcher_nudge.h"
#include "l10n/l10n.h"
#include "platform/host_channel.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "app/fake_host.h"
#include "support/temp_dir.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QString kUsage = QStringLiteral("brisko/usage");

class WatcherNudgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTextLanguage(QStringLiteral("en"));
        // The host end must be wired to FakeHost and the app end to HostChannel before a card
        // exists, since a card asks its question soon after construction.
        std::tie(hostEnd, appEnd) = kit::BinaryMessenger::createPair(&owner);
        host = std::make_unique<FakeHost>(hostEnd, QStringList { kUsage });
        HostChannel::setMessenger(appEnd);
        AppLifecycle::instance().resetForTesting();
    }
    void TearDown() override
    {
        // The channel and the lifecycle are shared by the whole process, so a test must not leave
        // them pointing at this fixture's messenger or in its state.
        HostChannel::setMessenger(nullptr);
        AppLifecycle::instance().resetForTesting();
    }

    // Can be called again in mid-test: the new answer replaces the old one and counts from the
    // card's next contentStatus.
    void status(bool watcher, bool nudge)
    {
        host->answer(kUsage, QStringLiteral("contentStatus"),
            QVariantMap { { "watcher", watcher }, { "media", false }, { "nudge", nudge } });
    }
    int calls(const char* method) const { return host->callsTo(kUsage, QString::fromLatin1(method)).size(); }
    // The app comes back to the foreground.
    static void resume()
    {
        // Starting from hidden makes the step to active a real change of state.
        AppLifecycle::instance().resetForTesting(Qt::ApplicationHidden);
        AppLifecycle::instance().applicationStateChanged(Qt::ApplicationActive);
    }
    // Lets the host answer whatever is in flight.
    void settle(int statusCalls)
    {
        // The count is the total since the host was made, not since the last call. If it has
        // already been reached, this only runs the event loop a few times, which gives an unwanted
        // reaction time to show itself.
        ASSERT_TRUE(waitUntil([&] { return calls("contentStatus") >= statusCalls; }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QObject owner;
    kit::BinaryMessenger* hostEnd = nullptr;
    kit::BinaryMessenger* appEnd = nullptr;
    std::unique_ptr<FakeHost> host;
};

TEST_F(WatcherNudgeTest, ShownWhenTheHostAsksAndHiddenOnceTheWatcherRuns)
{
    status(false, true);
    WatcherNudge nudge;
    ASSERT_TRUE(waitUntil([&] { return nudge.shown(); }));
    ASSERT_NE(nudge.card(), nullptr);
    EXPECT_EQ(nudge.card()->titleText()->text(), QStringLiteral("Sites and videos are paused"));
    ASSERT_TRUE(waitUntil([&] { return calls("watcherNudged") == 1; }));

    // Still off on a resume: it stays, and is not announced again.
    resume();
    // Two questions by now: one from building the card and one from the resume.
    settle(2);
    EXPECT_TRUE(nudge.shown());

    // The host still asks for a nudge here, so it is the running watcher alone that hides the
    // card.
    status(true, true);
    resume();
    ASSERT_TRUE(waitUntil([&] { return !nudge.shown(); }));
    EXPECT_EQ(nudge.card(), nullptr);
    EXPECT_EQ(calls("watcherNudged"), 1);

    // A hidden card never asks again on resume, whatever the host would say.
    resume();
    settle(3);
    EXPECT_EQ(calls("contentStatus"), 3);
    EXPECT_FALSE(nudge.shown());
}

TEST_F(WatcherNudgeTest, StaysHiddenWithoutAUsefulAnswer)
{
    const struct {
        const char* name;
        std::function<void(FakeHost&)> script;
    } cases[] = {
        { "nothing", [](FakeHost&) {} },
        { "error", [](FakeHost& h) { h.fail(kUsage, QStringLiteral("contentStatus")); } },
        { "not implemented", [](FakeHost& h) { h.refuse(kUsage, QStringLiteral("contentStatus")); } },
        { "watcher off, no nudge",
            [](FakeHost& h) {
                h.answer(kUsage, QStringLiteral("contentStatus"), QVariantMap { { "watcher", false } });
            } },
    };
    for (const auto& c : cases) {
        // Each row gets a fresh host, so its script and call count start clean; the framework's
        // own SetUp and TearDown still run around the whole loop.
        SetUp();
        c.script(*host);
        WatcherNudge nudge;
        settle(1);
        EXPECT_FALSE(nudge.shown()) << c.name;
        EXPECT_TRUE(nudge.isHidden()) << c.name;
        // This counts calls of every kind: the status question went out, and no watcherNudged
        // followed.
        EXPECT_EQ(host->calls.size(), 1) << c.name;
        TearDown();
    }
}

TEST_F(WatcherNudgeTest, HiddenCardDoesNotComeBackOnResume)
{
    status(false, false);
    WatcherNudge nudge;
    settle(1);
    // The host would now want the card, but its first answer left it hidden, and a hidden card
    // does not ask on resume. The count therefore stays at 1.
    status(false, true);
    resume();
    settle(1);
    EXPECT_FALSE(nudge.shown());
    EXPECT_EQ(calls("contentStatus"), 1);
    EXPECT_EQ(calls("watcherNudged"), 0);
}

TEST_F(WatcherNudgeTest, DismissHidesAtOnceEvenWhenTheHostFails)
{
    status(false, true);
    host->fail(kUsage, QStringLiteral("watcherDismiss"));
    QWidget window;
    auto* nudge = new WatcherNudge(&window);
    ASSERT_TRUE(waitUntil([&] { return nudge->shown(); }));
    auto* never = nudge->findChild<TextLink*>(QStringLiteral("watcherOffNever"));
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(never->labelText()->text(), QStringLiteral("Don't remind me"));
    nudge->dismiss();
    EXPECT_FALSE(nudge->shown());
    // The parent window is never shown, so isVisible() would be false anyway; isVisibleTo() tells
    // whether the card itself was hidden.
    EXPECT_FALSE(nudge->isVisibleTo(&window));
    ASSERT_TRUE(waitUntil([&] { return calls("watcherDismiss") == 1; }));
    // Gives the host's failure a chance to arrive, as it must not bring the card back.
    QCoreApplication::processEvents();
    EXPECT_FALSE(nudge->shown());
}

TEST_F(WatcherNudgeTest, GoneBeforeTheAnswerIsHarmless)
{
    status(false, true);
    auto* nudge = new WatcherNudge;
    // No event loop runs between construction and this delete, so the answer can only arrive once
    // the card is gone.
    delete nudge;
    settle(1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(calls("watcherNudged"), 0);
}

} // namespace
