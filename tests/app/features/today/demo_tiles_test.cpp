// The demo's home tiles, their editor and the More sheet as a user sees them, in both themes. Set
// DORVO_SHOT_DIR to keep the pictures.
#include "appearance.h"
#include "base/async.h"
#include "features/today/home.h"
#include "features/today/home_seen.h"
#include "features/today/home_tiles.h"
#include "features/today/tile_editor.h"
#include "features/today/tile_seen.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "theme.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/demo_signed_in.h"
#include "support/memory_store.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

class DemoTilesTest : public DemoSignedInTest { };

// A missing tile or a tile without a subtitle gives an empty string, so the comparison in the test
// fails with a readable message and no null pointer is followed.
QString subtitleOf(QWidget* root, const QString& key)
{
    QWidget* row = root->findChild<QWidget*>("tile-" + key);
    auto* text = row ? row->findChild<StyledText*>("tileSubtitle") : nullptr;
    return text ? text->text() : QString();
}

void shoot(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    // Layout requests left by a theme change or a newly opened sheet are delivered first, so the
    // grab shows the final geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    if (!dir.isEmpty())
        shot.save(dir + "/" + name + ".png");
}

TEST_F(DemoTilesTest, TilesEditorAndMoreSheet)
{
    setTextLanguage(QStringLiteral("en"));
    AppMotion::setReducedOverride(true);
    HomeSeen::setDefaultStore(std::make_shared<MemoryStore>());
    // The seen marks are cleared and given an empty memory store before the home screen is built,
    // so marks from another test cannot hide the dot awaited below.
    TileSeen::instance().resetForTesting();
    TileSeen::instance().setStore(std::make_shared<MemoryStore>());
    // Preferences are loaded to the end before the screen exists, so the tiles are built from
    // loaded values.
    await(AppPrefs::instance().load());

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* home = new HomeScreen({});
    column->addWidget(home);
    window.resize(1440, 900);
    window.show();
    ASSERT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));
    home->setOverviewOpen(true);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The dot can come after the lists have loaded, so it needs a wait of its own.
    ASSERT_TRUE(waitUntil([home] { return home->findChild<QWidget*>("tileDot"); }));

    // The account's order, lists hidden behind More; today's deadline, tomorrow's rent, the Aspirin.
    EXPECT_EQ(subtitleOf(home, "study"), "today");
    EXPECT_EQ(subtitleOf(home, "money"), "tomorrow");
    EXPECT_EQ(subtitleOf(home, "health"), "Aspirin");
    EXPECT_FALSE(home->findChild<QWidget*>("tile-lists"));
    EXPECT_TRUE(home->findChild<QWidget*>("tilesMore"));

    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        const QString theme = set == &AppTokens::light ? "light" : "dark";
        // Scrolls until the tiles are in view with 40 px to spare above or below.
        home->findChild<QScrollArea*>()->ensureWidgetVisible(home->findChild<HomeTiles*>(), 0, 40);
        shoot(window, "home-tiles-" + theme);

        // The coroutine is started without waiting for its result; the test goes on as soon as the
        // sheet can be found, takes the picture and closes the sheet itself.
        detach(HomeTiles::_more(home, true));
        ASSERT_TRUE(waitUntil([&] { return window.findChild<AppSheet*>("tilesMoreSheet"); }));
        shoot(window, "home-tiles-more-" + theme);
        window.findChild<AppSheet*>("tilesMoreSheet")->finish();
        // The closed sheet is deleted at once. The dark pass looks for the same object name and
        // must find its own sheet, not the one left from the light pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        detach(editTiles(home, true));
        ASSERT_TRUE(waitUntil([&] { return window.findChild<AppSheet*>("tileEditorSheet"); }));
        shoot(window, "home-tiles-editor-" + theme);
        window.findChild<AppSheet*>("tileEditorSheet")->finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Theme, stores, preferences and motion are shared by the whole process, so each is put back
    // for the tests that follow.
    applyTheme(buildTheme(AppTokens::light));
    HomeSeen::setDefaultStore({});
    TileSeen::instance().resetForTesting();
    AppPrefs::instance().resetForTesting();
    AppMotion::setReducedOverride(std::nullopt);
}

} // namespace
