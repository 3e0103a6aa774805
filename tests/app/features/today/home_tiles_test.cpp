/*
 * Exercises the tiles of the Today home: their order, attention dots, the More sheet, the editor
 * and the overview that holds them. A fixture resets the shared preferences, seen-state and tab
 * request around each test, so a case begins from known singletons. Cases usually set the account
 * settings first, then mount the tiles, act through real clicks and keys, and read the result from
 * widget object names, the fake server's recorded requests or the gated store. Because rebuilds
 * and sheets finish asynchronously, most outcomes are polled rather than read at once.
 */
#include "features/today/home.h"
#include "features/today/home_tiles.h"
#include "features/today/tile_editor.h"
#include "features/today/tile_seen.h"
#include "features/today/turning_chevron.h"

#include "appearance.h"
#include "base/async.h"
#include "nav.h"
#include "prefs.h"
#include "shell/shell_services.h"
#include "ui/overlays.h"
#include "ui/surfaces.h"
#include "ui/tap_surface.h"

#include "app/features/today/home_fixture.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace testsupport;

namespace {

// A preference store whose reads wait until the test opens the gate.
class GatedStore : public PreferenceStore {
public:
    // Single shot matters: the gate must fire once per opening and then stay inactive, because
    // open() uses isActive() to tell whether a read is waiting.
    GatedStore() { m_gate.setSingleShot(true); }
    QCoro::Task<QVariant> read(QString key) override
    {
        // The hour-long start only makes the timer active, since awaiting an inactive timer would
        // not suspend at all. open() then cuts the wait short. The value is looked up after the
        // wait, so a write that lands while the gate is closed is seen by the waiting read.
        if (m_closed) {
            m_gate.start(3600 * 1000);
            co_await m_gate;
        }
        co_return values.value(key);
    }
    // Writes ignore the gate, so closing the store delays reads alone.
    QCoro::Task<void> write(QString key, QVariant value) override
    {
        values.insert(key, value);
        co_return;
    }
    void close() { m_closed = true; }
    void open()
    {
        // Restarting with zero does not resume the reader inside this call. It continues once the
        // event loop runs, so a test has to wait after opening.
        m_closed = false;
        if (m_gate.isActive())
            m_gate.start(0);
    }
    QHash<QString, QVariant> values;

private:
    QTimer m_gate;
    bool m_closed = false;
};

QString today(int days = 0)
{
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

// Builds the smallest home data that gives the study tile something to show: one deadline titled
// "Essay". The id and the date are parameters because a change in either makes a different
// seen-state.
TileData studyDue(const QString& id, const QString& due)
{
    TileData data;
    data.home = { { "study",
        QJsonObject {
            { "deadlines", QJsonArray { QJsonObject { { "id", id }, { "title", "Essay" }, { "due", due } } } } } } };
    return data;
}

// Wraps a tile arrangement in the shape of a settings answer. Only an undefined value leaves
// "home_tiles" out; a default QJsonValue is null, so it is inserted as an explicit null, which the
// tiles treat as no arrangement.
QJsonObject settingsWith(const QJsonValue& tiles)
{
    QJsonObject current { { "model", "smart" } };
    if (!tiles.isUndefined())
        current.insert("home_tiles", tiles);
    return { { "current", current } };
}

class HomeTilesTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        // The base fixture goes first, then the singletons are cleared, and only then is the fresh
        // store handed to TileSeen, so that the reset cannot undo it. Reduced motion keeps
        // animations from delaying the checks.
        HomeTestBase::SetUp();
        AppMotion::setReducedOverride(true);
        AppPrefs::instance().resetForTesting();
        TileSeen::instance().resetForTesting();
        store = std::make_shared<GatedStore>();
        TileSeen::instance().setStore(store);
        tabRequest().setValue(std::nullopt);
    }
    void TearDown() override
    {
        // The widgets go before the singletons are reset, so no living tile reacts to the resets
        // or reads from a store that is being taken away.
        window.reset();
        settle();
        TileSeen::instance().resetForTesting();
        AppPrefs::instance().resetForTesting();
        tabRequest().setValue(std::nullopt);
        AppMotion::setReducedOverride(std::nullopt);
        HomeTestBase::TearDown();
    }

    // Mounts a bare HomeTiles without the home screen. The stretch below takes the spare height,
    // so the tiles keep their natural size. The view belongs to its host, so callers must not
    // delete it.
    HomeTiles* tiles(TileData data = {}, bool progressEnabled = true)
    {
        auto* host = new QWidget;
        auto* column = new QVBoxLayout(host);
        auto* view = new HomeTiles({ .data = std::move(data), .progressEnabled = progressEnabled }, host);
        column->addWidget(view);
        column->addStretch(1);
        mount(host, 1000);
        return view;
    }

    // The tile keys of the rows in the order shown, then "more" when that row is there.
    QStringList rows() const
    {
        // Only direct children are read, which keeps nested widgets such as the dots out of the
        // list. isHidden() asks whether a row was hidden explicitly, so the answer does not depend
        // on the window being on screen. "tile-money" gives "money", while "tilesMore" fails the
        // "tile-" prefix and is matched by its full name.
        QStringList keys;
        auto* view = window->findChild<HomeTiles*>();
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isHidden())
                continue;
            if (child->objectName().startsWith("tile-"))
                keys << child->objectName().mid(5);
            else if (child->objectName() == "tilesMore")
                keys << "more";
        }
        return keys;
    }

    // False means either that the row has no dot or that there is no such row, so a test that
    // expects no dot gains its meaning from having seen the dot before or after.
    bool dotOn(const QString& key) const
    {
        QWidget* row = window->findChild<QWidget*>("tile-" + key);
        return row && row->findChild<QWidget*>("tileDot");
    }

    // Waits for the deferred deletes of a rebuild.
    bool rowsAre(const QStringList& expected)
    {
        // Settles before each comparison, because rows replaced in a rebuild would otherwise still
        // be found beside the new ones.
        return waitUntil([&] {
            settle();
            return rows() == expected;
        });
    }

    // A finished sheet can linger until it is deleted, so the wait goes on until one is found that
    // is still open. The result is null if no sheet of that name exists when the wait ends, which
    // is why callers assert it before use.
    template <typename T = AppSheet> T* sheet(const char* name)
    {
        AppSheet* found = nullptr;
        waitUntil([&] { return (found = window->findChild<AppSheet*>(name)) && !found->isFinished(); });
        return found;
    }

    // Takes the order from the editor's own state and keeps the keys that have an unhidden row, so
    // it checks the model and the widgets together.
    QStringList editorRows(AppSheet* editor) const
    {
        auto* view = editor->findChild<TileEditor*>();
        QStringList keys;
        for (const QString& key : view->order())
            if (QWidget* row = editor->findChild<QWidget*>("tileRow-" + key); row && !row->isHidden())
                keys << key;
        return keys;
    }

    std::shared_ptr<GatedStore> store;
};

TEST_F(HomeTilesTest, RowsFollowTheSettingAndOpenTheirTabs)
{
    AppPrefs::instance().setState(
        settingsWith(QJsonDocument::fromJson(R"({"order":["money","study"],"hidden":["goals"]})").object()));
    // The setting names just two tiles and hides one. The named ones come first, the others follow
    // in catalog order, and "more" appears because a tile is hidden.
    tiles();
    EXPECT_EQ(rows(), QStringList({ "money", "study", "progress", "health", "life", "lists", "more" }));

    struct Case {
        const char* key;
        int tab;
    };
    for (const Case& c : { Case { "money", Tabs::money }, Case { "study", Tabs::study }, Case { "lists", Tabs::lists },
             Case { "life", Tabs::life } }) {
        // Cleared before each click so that a request left by the previous case cannot satisfy
        // this one.
        tabRequest().setValue(std::nullopt);
        qobject_cast<TapSurface*>(window->findChild<QWidget*>(QStringLiteral("tile-") + c.key))->click();
        EXPECT_EQ(tabRequest().value(), c.tab) << c.key;
    }

    // The arrangement is the account's: a new settings document redraws the rows.
    AppPrefs::instance().setState(settingsWith(QJsonValue()));
    // With nothing hidden the "more" row is gone too, and the order falls back to the catalog's.
    EXPECT_TRUE(rowsAre({ "study", "goals", "progress", "health", "life", "lists", "money" }));
}

TEST_F(HomeTilesTest, DotsWaitForTheSeenStateAndGoOnceOpened)
{
    // The gate has to be closed before the tiles are built, or the seen-state could be read before
    // the first check.
    store->close();
    tiles(studyDue("d1", today()));
    // Attention, but the seen-state is still being read: no dot yet.
    EXPECT_FALSE(dotOn("study"));
    store->open();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return dotOn("study");
    }));

    // Marking stores the state the tile shows at this moment, so the dot goes without any change
    // in the home data.
    await(TileSeen::instance().markSeen("study"));
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return !dotOn("study");
    }));
    // The preference is one string holding a JSON object from tile key to seen-state, so it is
    // parsed before a single tile is compared. The state joins tile, id, title and date with bars,
    // so another id or date gives a text that no longer matches.
    const QJsonObject stored = QJsonDocument::fromJson(store->values.value("tile_seen").toString().toUtf8()).object();
    EXPECT_EQ(stored.value("study"), "study|d1|Essay|" + today());

    // A different deadline first: a new state, so the dot comes back.
    tiles(studyDue("d2", today(1)));
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return dotOn("study");
    }));
}

TEST_F(HomeTilesTest, OpeningRecordsNothingBeforeAnyTilesWereBuilt)
{
    // No tiles are mounted in this test, so there is no current state of "study" to remember. The
    // entry for "health" is there to show that marking neither drops nor rewrites what was stored
    // earlier.
    store->values.insert("tile_seen", R"({"health":"health|old"})");
    await(TileSeen::instance().markSeen("study"));
    // Asserted first because keys() has a value only after the stored state was read, and the next
    // line dereferences it.
    ASSERT_TRUE(TileSeen::instance().keys());
    EXPECT_EQ(*TileSeen::instance().keys(), (QHash<QString, QString> { { "health", "health|old" } }));
    EXPECT_EQ(store->values.value("tile_seen").toString(), R"({"health":"health|old"})");
}

TEST_F(HomeTilesTest, TheShellsMoneyTabMarksTheMoneyTile)
{
    TileData data;
    data.home = { { "finance",
        QJsonObject { { "obligations",
            QJsonArray { QJsonObject { { "id", "o1" }, { "title", "Rent" }, { "due", today() } } } } } } };
    tiles(data);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return dotOn("money");
    }));
    // What the shell calls when the money tab is chosen.
    ShellServices services;
    // This call is not awaited, as the shell does not wait for it either; the vanishing dot shows
    // that it has finished.
    services.openTileSeen(QStringLiteral("money"));
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return !dotOn("money");
    }));
    EXPECT_EQ(TileSeen::instance().keys()->value("money"), "money|o1|Rent|" + today());
}

TEST_F(HomeTilesTest, MoreSheetListsEveryTileHiddenLastAndSwitchesAfterClosing)
{
    AppPrefs::instance().setState(settingsWith(QJsonDocument::fromJson(R"({"order":[],"hidden":["study"]})").object()));
    HomeTiles* view = tiles();
    qobject_cast<TapSurface*>(view->findChild<QWidget*>("tilesMore"))->click();
    AppSheet* more = sheet("tilesMoreSheet");
    ASSERT_TRUE(more);
    QStringList listed;
    // The search is recursive, and the "more-" prefix picks the rows out of the other widgets in
    // the sheet. Hidden "study" comes last although it leads the catalog order.
    for (QWidget* row : more->findChildren<QWidget*>())
        if (row->objectName().startsWith("more-"))
            listed << row->objectName().mid(5);
    EXPECT_EQ(listed, QStringList({ "goals", "progress", "health", "life", "lists", "money", "study" }));

    // The sheet may be deleted before the tab request arrives. The guarded pointer then turns
    // null, and the check counts either a null or a finished sheet as closed.
    QPointer<AppSheet> guard(more);
    bool closedFirst = false;
    const QMetaObject::Connection watch = QObject::connect(
        &tabRequest(), &RequestNotifier::changed, [&] { closedFirst = !guard || guard->isFinished(); });
    qobject_cast<TapSurface*>(more->findChild<QWidget*>("more-study"))->click();
    ASSERT_TRUE(waitUntil([] { return tabRequest().value() == Tabs::study; }));
    EXPECT_TRUE(closedFirst);
    // The handler refers to local variables and has no context object that would end the
    // connection, so it must be cut before they go out of scope.
    QObject::disconnect(watch);
}

TEST_F(HomeTilesTest, EditorListsHiddenTilesDimmedAndSavesTheCompleteOrder)
{
    server.on("POST", "/api/settings").reply(Reply::json(settingsWith(QJsonObject {})));
    AppPrefs::instance().setState(
        settingsWith(QJsonDocument::fromJson(R"({"order":["money"],"hidden":["goals"]})").object()));
    HomeTiles* view = tiles();
    // A long press opens the editor; the right button stands in for it.
    QWidget* money = view->findChild<QWidget*>("tile-money");
    QTest::mouseClick(money, Qt::RightButton);
    AppSheet* editor = sheet("tileEditorSheet");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editorRows(editor), QStringList({ "money", "study", "progress", "health", "life", "lists", "goals" }));
    EXPECT_TRUE(editor->findChild<QWidget*>("eye-goals")->property("crossed").toBool());
    EXPECT_FALSE(editor->findChild<QWidget*>("eye-money")->property("crossed").toBool());
    // Dimming is seen as a graphics effect on the badge of the hidden tile's row.
    EXPECT_TRUE(editor->findChild<QWidget*>("tileRow-goals")->findChild<IconBadge*>()->graphicsEffect());

    // An eye twice is no change.
    for (int i = 0; i < 2; ++i) {
        // The button is looked up again in each pass because a toggle may rebuild the rows. The
        // first click hides "health" and the second shows it, so the request below still lists
        // just "goals" as hidden.
        qobject_cast<TapSurface*>(editor->findChild<QWidget*>("eye-health"))->click();
        settle();
    }
    editor->findChild<QPushButton*>("tilesDone")->click();
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/api/settings").isEmpty(); }));
    // The whole body is compared: the setting held only "money", but the save spells out the order
    // of the other tiles as well, with the hidden one last.
    EXPECT_EQ(server.requests("/api/settings")[0].json(),
        QJsonDocument::fromJson(R"({"home_tiles":{"order":["money","study","progress","health","life","lists","goals"],
            "hidden":["goals"]}})")
            .object());
}

TEST_F(HomeTilesTest, ResetAndDoneStoreTheCatalogOrderAndShowEveryTile)
{
    // The held reply keeps the save unanswered, so the new rows can be checked while the request
    // is still under way.
    server.on("POST", "/api/settings").reply(Reply::hold());
    AppPrefs::instance().setState(
        settingsWith(QJsonDocument::fromJson(R"({"order":["money"],"hidden":["goals","life"]})").object()));
    tiles();
    EXPECT_EQ(rows(), QStringList({ "money", "study", "progress", "health", "lists", "more" }));
    // Detached because the coroutine lasts as long as the sheet is open; awaiting it here would
    // block the clicks that close it.
    detach(editTiles(window.get(), true));
    AppSheet* editor = sheet("tileEditorSheet");
    ASSERT_TRUE(editor);
    editor->findChild<QPushButton*>("tilesReset")->click();
    editor->findChild<QPushButton*>("tilesDone")->click();
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/api/settings").isEmpty(); }));
    // The saved catalog order begins with "alarm", a key for which the tiles show no row, so it is
    // absent from the list of expected rows.
    EXPECT_EQ(server.requests("/api/settings")[0].json(),
        QJsonDocument::fromJson(R"({"home_tiles":{"order":["alarm","study","goals","progress","health","life",
            "lists","money"],"hidden":[]}})")
            .object());
    // Shown before the account answers, and kept when it refuses.
    const QStringList all { "study", "goals", "progress", "health", "life", "lists", "money" };
    EXPECT_TRUE(rowsAre(all));
    server.release(Reply::json(QJsonObject { { "error", "invalid_setting" } }, 400));
    // Gives the event loop a turn to deliver the refusal; checking at once would only repeat the
    // state from before the answer.
    QTest::qWait(0);
    settle();
    EXPECT_EQ(rows(), all);
    EXPECT_FALSE(toastText().size());
}

TEST_F(HomeTilesTest, DismissingTheEditorSavesNothing)
{
    server.on("POST", "/api/settings").reply(Reply::json(settingsWith(QJsonObject {})));
    tiles();
    detach(editTiles(window.get(), true));
    AppSheet* editor = sheet("tileEditorSheet");
    ASSERT_TRUE(editor);
    // The reset makes an unsaved change first, so that closing has something to discard. The click
    // near the sheet's corner then dismisses it without Done.
    editor->findChild<QPushButton*>("tilesReset")->click();
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return editor->isFinished(); }));
    settle();
    EXPECT_TRUE(server.requests("/api/settings").isEmpty());
    EXPECT_FALSE(AppPrefs::instance().state());
}

TEST_F(HomeTilesTest, DraggingMovesARowToWhereItIsDropped)
{
    // A slot is a gap between rows, counted from 0 to 4 in the list before the row is taken out.
    // Moving "a" from 0 to slot 2 aims at the gap after "b"; once "a" is gone that gap is index 1,
    // giving b, a, c, d. For the row at 2, slots 2 and 3 are the gaps on its two sides, so nothing
    // moves.
    struct Case {
        int from;
        int slot;
        QStringList order;
    };
    const QStringList start { "a", "b", "c", "d" };
    const Case cases[] = {
        { 0, 2, { "b", "a", "c", "d" } }, // the first row below the second
        { 1, 4, { "a", "c", "d", "b" } }, // below the last
        { 0, 4, { "b", "c", "d", "a" } },
        { 3, 0, { "d", "a", "b", "c" } },
        { 2, 2, start },
        { 2, 3, start },
    };
    for (const Case& c : cases)
        EXPECT_EQ(moveTileKey(start, c.from, c.slot), c.order) << c.from << " to " << c.slot;

    // Through the handle: the first row dropped below the last.
    tiles();
    detach(editTiles(window.get(), true));
    AppSheet* editor = sheet("tileEditorSheet");
    ASSERT_TRUE(editor);
    settle();
    QWidget* handle = editor->findChild<QWidget*>("drag-study");
    QWidget* row = editor->findChild<QWidget*>("tileRow-study");
    QWidget* last = editor->findChild<QWidget*>("tileRow-money");
    // Mouse events take positions local to the widget that receives them, so a point 4 pixels
    // below the last row is converted through global coordinates into the handle's own.
    const QPoint below = handle->mapFromGlobal(last->mapToGlobal(QPoint(10, last->height() + 4)));
    // Noted before the drag begins, so the comparison does not depend on anything the drag does to
    // the layout.
    const int lastTop = last->y();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(handle, below);
    // Before the release the row already follows the pointer, and the marker shows where it lands.
    EXPECT_GT(row->y(), lastTop);
    QWidget* marker = editor->findChild<QWidget*>("dropMarker");
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_NEAR(marker->y(), last->geometry().bottom(), 2);
    EXPECT_EQ(editor->findChild<TileEditor*>()->order().first(), "study") << "nothing moves before the drop";
    QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
    EXPECT_FALSE(marker->isVisible());
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return editor->findChild<TileEditor*>()->order().last() == "study";
    }));
    // And back up one row from the keyboard.
    QWidget* moved = editor->findChild<QWidget*>("drag-study");
    // The drop left "study" last, so one step up puts it before "money". The handle was fetched
    // again because the drop may have replaced the row.
    QTest::keyClick(moved, Qt::Key_Up);
    EXPECT_EQ(editor->findChild<TileEditor*>()->order(),
        QStringList({ "goals", "progress", "health", "life", "lists", "study", "money" }));
}

TEST_F(HomeTilesTest, InASmallWindowOnlyTheListScrollsAndDoneStaysInTheSheet)
{
    tiles();
    // Resized before the editor opens, so the sheet is laid out for the small window from the
    // start.
    window->resize(640, 560);
    settle();
    detach(editTiles(window.get(), true));
    AppSheet* editor = sheet("tileEditorSheet");
    ASSERT_TRUE(editor);
    settle();
    auto* done = editor->findChild<QPushButton*>("tilesDone");
    // The button's rectangle is moved into the panel's coordinates, since its own position is
    // relative to its direct parent.
    const QRect inSheet(done->mapTo(editor->panel(), QPoint(0, 0)), done->size());
    EXPECT_TRUE(editor->panel()->rect().contains(inSheet)) << inSheet.y() << " in " << editor->panel()->height();
    auto* list = editor->findChild<QScrollArea*>("tileEditorView");
    ASSERT_TRUE(list);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "seven rows do not fit: the list scrolls";
    EXPECT_GT(list->height(), 56) << "at least a row shows";
}

TEST_F(HomeTilesTest, TilesOpenTheOverviewAndTheChevronTurns)
{
    server.on("GET", "/api/home")
        .reply(Reply::json(QJsonObject { { "brief", QJsonObject {} }, { "progress_enabled", false } }));
    server.on("GET", "/api/insights").reply(Reply::json(QJsonObject {}));
    for (const char* path : { "/api/growth", "/api/health", "/api/life", "/api/lists" })
        server.on("GET", path).reply(Reply::json(QJsonObject {}));
    // Undoes the fixture's reduced motion, because with it the chevron would have no turn to
    // observe. TearDown clears the override again.
    AppMotion::setReducedOverride(false);
    auto* home = mount(new HomeScreen({}));
    // Waits for the lists answer so the home has data; the tiles must still be absent then, as
    // they belong to the closed overview.
    ASSERT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));
    EXPECT_FALSE(home->findChild<HomeTiles*>());
    home->setOverviewOpen(true);
    settle();
    auto* overview = home->findChild<QWidget*>("overview");
    ASSERT_TRUE(overview);
    // The first section after the toggle row.
    EXPECT_TRUE(qobject_cast<HomeTiles*>(overview->layout()->itemAt(1)->widget()));
    EXPECT_FALSE(home->findChild<QWidget*>("tile-progress"));
    auto* chevron = overview->findChild<TurningChevron*>();
    ASSERT_TRUE(chevron);
    // Checked right after opening, while the turn is still under way; the wait below gives it up
    // to two seconds to reach 180 degrees.
    EXPECT_LT(chevron->angle(), 180);
    EXPECT_TRUE(waitUntil(
        [home] {
            // Found anew at each poll, since a reload of the home may replace the overview's
            // widgets.
            auto* turned = home->findChild<TurningChevron*>();
            return turned && turned->angle() == 180;
        },
        2000));
}

} // namespace
