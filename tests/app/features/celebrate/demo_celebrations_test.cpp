// The demo's home load greets with its two celebrations once a day, as a user sees it in both themes.
// Set DORVO_SHOT_DIR to keep the pictures.
#include "features/celebrate/celebration_card.h"
#include "features/celebrate/celebrations.h"
#include "features/celebrate/watcher_nudge.h"
#include "features/today/home.h"
#include "features/today/home_seen.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/tokens.h"

#include "support/await.h"
#include "support/demo_signed_in.h"
#include "support/memory_store.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

// Runs the real home screen on the signed-in demo, with motion reduced.
class DemoCelebrationsTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so this class's settings sit inside
        // its lifetime.
        DemoSignedInTest::SetUp();
        setTextLanguage(QStringLiteral("en"));
        AppMotion::setReducedOverride(true);
        // A new store in memory for each test, so what one test has seen does not carry over to
        // the next.
        HomeSeen::setDefaultStore(std::make_shared<MemoryStore>());
    }
    void TearDown() override
    {
        // The theme belongs to the whole application, and the picture loop leaves it dark.
        applyTheme(buildTheme(AppTokens::light));
        HomeSeen::setDefaultStore({});
        AppMotion::setReducedOverride(std::nullopt);
        DemoSignedInTest::TearDown();
    }
};

TEST_F(DemoCelebrationsTest, FirstHomeLoadOfTheDayGreetsOnce)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* home = new HomeScreen({});
    column->addWidget(home);
    window.resize(1440, 900);
    window.show();
    CelebrationDialog* dialog = nullptr;
    // The test never calls load() before this point: the screen loads by itself and the card
    // follows.
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<CelebrationDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->card()->lines(), QStringList({ "Sleep: new level — 4", "Achievement «Early bird» is yours" }));
    // This host runs no content watcher: no notice on the page.
    EXPECT_EQ(home->findChild<WatcherNudge*>(), nullptr);
    // Waits for the page's lists, so that both pictures show a loaded page behind the card.
    ASSERT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));

    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        // A new theme can change sizes; pending layout requests are delivered before the window is
        // grabbed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!dir.isEmpty())
            shot.save(dir + "/celebration-" + (set == &AppTokens::light ? "light" : "dark") + ".png");
    }

    dialog->card()->thanksButton()->click();
    // The click only starts the closing. The call has to end before the deferred deletion is
    // delivered and the dialog looked for.
    ASSERT_TRUE(waitUntil([] { return !Celebrations::busy(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<CelebrationDialog*>(), nullptr);

    // Another load the same day: no second card.
    await(home->load());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Celebrations::busy());
    EXPECT_EQ(window.findChild<CelebrationDialog*>(), nullptr);
}

TEST_F(DemoCelebrationsTest, HomeGoneMidLoadShowsNoCard)
{
    QWidget window;
    window.resize(1440, 900);
    auto* home = new HomeScreen({}, &window);
    // Deleted before any events run, so whatever the screen has started must cope with its view
    // being gone.
    delete home;
    // Up to 20 rounds of at most 20 ms, about 400 ms, give a leftover load time to show a card
    // wrongly.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(window.findChild<CelebrationDialog*>(), nullptr);
    EXPECT_FALSE(Celebrations::busy());
}

} // namespace
