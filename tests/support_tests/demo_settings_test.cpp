// The demo's settings document as the app reads a real server's: loads, single writes, refusals, the
// answer to a proposal, and the page built from it.
#include "api.h"
#include "appearance.h"
#include "base/app_paths.h"
#include "prefs.h"
#include "screens/settings.h"
#include "sovel_session.h"
#include "ui/controls.h"

#include "support/demo_signed_in.h"
#include "support/memory_store.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Signs in to the demo and loads the preferences before each test. AppPrefs is a single instance
// that outlives a test, so it is reset on both sides to keep one test's values out of the next.
class DemoSettingsTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        AppPrefs::instance().resetForTesting();
        // The memory store goes in before the sign-in and the load, so both already work with it.
        AppPrefs::instance().setStore(std::make_shared<MemoryStore>());
        DemoSignedInTest::SetUp();
        await(AppPrefs::instance().load());
        // A failed assertion here skips the test body, so the tests may use state() without
        // checking it again.
        ASSERT_TRUE(AppPrefs::instance().state());
    }
    void TearDown() override
    {
        AppPrefs::instance().resetForTesting();
        DemoSignedInTest::TearDown();
    }
};

TEST_F(DemoSettingsTest, WritesAreCheckedAgainstTheRegistry)
{
    // The load moved nothing: the demo holds every key already.
    EXPECT_EQ(server.requests("/api/settings").size(), 1);

    struct Case {
        const char* key;
        QJsonValue value;
        int code;
    };
    const Case cases[] = {
        { "chat_voice", true, 200 },
        { "week_plan", "auto", 200 },
        { "address", "Sam", 200 },
        { "week_plan", "sometimes", 400 },
        { "chat_voice", "yes", 400 },
        { "evening_time", "21:30:00", 400 },
        { "unknown", 1, 400 },
    };
    // The cases run in order on one document. week_plan becomes "auto" in the second, so the later
    // "sometimes" must be refused and leave "auto" in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QJsonValue before = AppPrefs::instance().current().value(c.key);
        EXPECT_EQ(codeOf(AppPrefs::instance().set(c.key, c.value)), c.code);
        EXPECT_EQ(AppPrefs::instance().current().value(c.key), c.code == 200 ? c.value : before);
    }
}

TEST_F(DemoSettingsTest, ProposalAnswerChangesTheDocumentOnce)
{
    const QJsonArray pending = AppPrefs::instance().state()->value("pending").toArray();
    ASSERT_EQ(pending.size(), 1);
    const QString id = pending.first().toObject().value("id").toString();
    EXPECT_FALSE(await(AppPrefs::instance().confirm(id, true)).isEmpty());
    EXPECT_EQ(AppPrefs::instance().current().value("chat_voice"), QJsonValue(true));
    EXPECT_TRUE(AppPrefs::instance().state()->value("pending").toArray().isEmpty());
    // A proposal can be answered once; the second answer finds nothing. The wrapper drops the
    // result of confirm, and id is a parameter because it is then copied into the coroutine frame,
    // while a capture would live only as long as the lambda object.
    EXPECT_EQ(
        codeOf([](QString id) -> QCoro::Task<void> { co_await AppPrefs::instance().confirm(id, true); }(id)), 404);
}

TEST_F(DemoSettingsTest, PageShowsWhatThisHostOffers)
{
    SettingsScreen screen;
    QWidget* content = screen.content();
    for (const char* shown : { "section-basic", "section-models", "section-personality", "section-features",
             "section-experimental", "mechanicsCard", "dictationRow", "personaRow", "setting-week_plan",
             "setting-evening_time", "setting-address" })
        EXPECT_TRUE(content->findChild<QWidget*>(shown)) << shown;
    // The lookup is by object name and also finds invisible widgets, so these rows must not have
    // been built at all.
    for (const char* hidden : { "setting-voice", "setting-alarms", "setting-lock_screen", "setting-home_tiles" })
        EXPECT_FALSE(content->findChild<QWidget*>(hidden)) << hidden;
}

} // namespace
