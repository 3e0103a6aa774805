// The chats list: its rows, picking, creating, archiving, naming, the archive page, and the chat
// the app remembers between runs.
#include "app/features/chat/chat_play.h"

#include "features/chat/chat.h"
#include "features/chat/chats.h"
#include "features/chat/current_chat.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "support/keys.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QTimer>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace chattest;

namespace {

// Exercises the chats list as a user would, with clicks, keys and wheel events on real widgets,
// while a scripted server answers from two JSON arrays, one of live and one of archived chats. The
// fixture puts a chat screen into a page navigator; a test opens the list over it, waits in page()
// until loading is over, acts, and awaits the task it got from the opening to learn the pick. That
// task ends with the page, so the pick, pop or close comes before the await. Archive requests move
// rows between the arrays, so a later load shows what an earlier action did. Labels, titles and
// previews are checked without a window.
QJsonObject chatRow(const QString& id, const QJsonValue& title, bool main = false, bool archived = false)
{
    // The title is a JSON value so that a row can carry null, which the title test needs. There is
    // no "last" entry, so a plain row previews as an empty chat until a test adds one.
    return { { "id", id }, { "title", title }, { "main", main }, { "archived", archived },
        { "created", "2026-01-05T10:00:00Z" } };
}

// The widget tree under window is what the raw pointers below refer to; they own nothing and are
// of no use once TearDown has reset the window.
class ChatsTest : public ChatTestBase {
protected:
    void SetUp() override
    {
        ChatTestBase::SetUp();
        active = { chatRow("main", "", true), chatRow("trip", "Weekend in Porto") };
        archived = { chatRow("old", "Old plans", false, true) };
        // The arrays and the flag are read at each request, so a test can change them before
        // opening a page or between two loads. The archive is told by the presence of the query
        // item, whatever its value, and failLoads fails both lists alike.
        server.on("GET", "/api/chats").handle([this](const Request& r) {
            if (failLoads)
                return Reply::json(QJsonObject { { "error", "busy" } }, 503);
            return Reply::json(QJsonObject { { "chats", r.hasQueryItem("archived") ? archived : active } });
        });
        // With failArchive set the refusal comes before the arrays are touched, so the lists stay
        // as they were. An id found in neither array is refused as well.
        server.on("POST", "/api/chats/archive").handle([this](const Request& r) {
            const QString id = r.json().value("id").toString();
            if (failArchive)
                return Reply::json(QJsonObject { { "error", "nope" } }, 400);
            for (QJsonArray* from : { &active, &archived })
                for (qsizetype i = 0; i < from->size(); ++i)
                    if (from->at(i).toObject().value("id").toString() == id) {
                        // Taking the row out shifts the ones behind it, which is harmless because
                        // the handler returns right after the move. The row goes to the end of its
                        // new list: archiving "trip" turns [main, trip] and [old] into [main] and
                        // [old, trip].
                        QJsonObject c = from->takeAt(i).toObject();
                        c["archived"] = r.json().value("archived").toBool();
                        (c["archived"].toBool() ? archived : active).append(c);
                        return Reply::json(QJsonObject {});
                    }
            return Reply::json(QJsonObject { { "error", "unknown chat" } }, 400);
        });
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        first = new QWidget;
        auto* column = new QVBoxLayout(first);
        screen = new ChatScreen({ .inShell = false }, first);
        column->addWidget(screen);
        navigator = new PageNavigator(first, window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(navigator);
        window->show();
        // Closed pages go with deleteLater, which the test's event pumping leaves alone.
        reaper.setInterval(5);
        // A null receiver means the deferred deletes of all objects. Until the next tick a closed
        // page, sheet or dialog can still be found among the children, which is why the lookups
        // below also check visibility or isFinished().
        QObject::connect(
            &reaper, &QTimer::timeout, [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
        reaper.start();
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: the timer first, then the widgets, and
        // the base last, so that no widget outlives what the base class provides.
        reaper.stop();
        window.reset();
        ChatTestBase::TearDown();
    }

    // The chats page on top, once it has loaded.
    ChatsScreen* page(bool archive = false)
    {
        // Both lists are of the same class, so the cast alone can't tell the archive from the list
        // it was opened over; the archived argument does. Loading also ends after a failed load,
        // so this works for the error tests too.
        ChatsScreen* found = nullptr;
        waitUntil([&] {
            found = qobject_cast<ChatsScreen*>(navigator->top());
            return found && found->args().archived == archive && !found->loading();
        });
        return found;
    }
    // Finds a row that is built and visible, else gives null, so tests use it both to reach a row
    // and to check that one is gone. In a long list a chat that is not scrolled near has no row to
    // find.
    static QWidget* row(ChatsScreen* p, const QString& id)
    {
        for (QAbstractButton* r : p->findChildren<QAbstractButton*>(QStringLiteral("chatRow")))
            if (r->property("chatId").toString() == id && r->isVisible())
                return r;
        return nullptr;
    }
    // The part is the object name of a StyledText inside the row and has to exist there; a missing
    // row gives a null string instead.
    static QString rowText(ChatsScreen* p, const QString& id, const char* part)
    {
        QWidget* r = row(p, id);
        return r ? r->findChild<StyledText*>(QLatin1String(part))->text() : QString();
    }
    // Collects each toast that still exists in the window, not just the latest, so after several
    // actions a test asks whether the list contains a text.
    QStringList notices() const
    {
        QStringList texts;
        for (const Toast* shown : window->findChildren<Toast*>())
            texts << shown->textView()->text();
        return texts;
    }
    // A sheet that has finished may still be the first child found until its deferred delete runs;
    // the wait goes on past it to the one that is open.
    AppSheet* sheet() const
    {
        AppSheet* found = nullptr;
        waitUntil([&] {
            found = window->findChild<AppSheet*>();
            return found && !found->isFinished();
        });
        return found;
    }
    // The key is part of the row's object name and doesn't follow its wording: "archive" also
    // picks the row that reads "Unarchive". A failed ASSERT here leaves this helper only, and the
    // calling test runs on with the failure recorded.
    void chooseAction(const QString& key)
    {
        AppSheet* s = sheet();
        ASSERT_TRUE(s);
        QTest::mouseClick(s->findChild<NavRow*>(QStringLiteral("action_") + key), Qt::LeftButton);
    }

    QJsonArray active;
    QJsonArray archived;
    // Both flags can be flipped in the middle of a test and take effect with the next request.
    bool failLoads = false;
    bool failArchive = false;
    QTimer reaper;
    std::unique_ptr<QWidget> window;
    QWidget* first = nullptr;
    ChatScreen* screen = nullptr;
    PageNavigator* navigator = nullptr;
};

TEST(ChatsRowText, TimeLabelFollowsTheCalendar)
{
    const QDateTime now(QDate(2026, 3, 12), QTime(18, 30));
    const QLocale locale = Persona::instance().locale();
    // Writes a local time as the server would, in UTC. The label has to convert it back, so
    // "14:05" comes out in whatever time zone the machine has.
    const auto iso = [](const QDateTime& local) { return local.toUTC().toString(Qt::ISODate); };
    const QDateTime threeDays(QDate(2026, 3, 9), QTime(9, 0));
    const QDateTime sixDays(QDate(2026, 3, 6), QTime(9, 0));
    struct Case {
        QString at;
        QString label;
    };
    // Now is Thursday 12 March, 18:30. The same day gives the clock time, Monday the 9th its
    // weekday, and Friday the 6th, six days back, a date. Saturday the 14th lies ahead and still
    // gets a weekday. Text that is no date, or none at all, gives an empty label.
    const QList<Case> cases {
        { iso(QDateTime(QDate(2026, 3, 12), QTime(14, 5))), "14:05" },
        { iso(threeDays), locale.toString(threeDays, "ddd") },
        { iso(sixDays), locale.toString(sixDays, "d MMM") },
        { iso(QDateTime(QDate(2026, 3, 14), QTime(9, 0))), locale.toString(QDate(2026, 3, 14), "ddd") },
        { "yesterday-ish", "" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatsScreen::_when(c.at, now), c.label) << c.at.toStdString();
}

TEST(ChatsRowText, TitleAndPreview)
{
    // The main flag wins over a title the row carries. An empty, blank or null title reads as a
    // new chat, and other titles are trimmed.
    const auto texts = t();
    EXPECT_EQ(ChatsScreen::_title(chatRow("main", "ignored", true)), Persona::instance().nameIn("nom"));
    EXPECT_EQ(ChatsScreen::_title(chatRow("a", "")), texts->chatNewChat());
    EXPECT_EQ(ChatsScreen::_title(chatRow("a", "   ")), texts->chatNewChat());
    EXPECT_EQ(ChatsScreen::_title(chatRow("a", QJsonValue())), texts->chatNewChat());
    EXPECT_EQ(ChatsScreen::_title(chatRow("a", " Trip ")), "Trip");

    const auto withLast = [](QJsonObject last) {
        QJsonObject chat = chatRow("a", "A");
        chat["last"] = last;
        return chat;
    };
    struct Case {
        QJsonObject chat;
        QString preview;
    };
    // Markdown marks go, a list dash becomes a bullet and runs of spaces and line breaks shrink to
    // one space. The "you" prefix goes with the user role. Attachments count only when there is no
    // text: two give the photo wording, while zero gives the same wording as a chat with no last
    // message.
    const QList<Case> cases {
        { withLast({ { "content", "Buy **milk**\n\n- and bread" }, { "role", "user" } }),
            texts->chatYou() + QString::fromUtf8(": Buy milk \u2022 and bread") },
        { withLast({ { "content", "Sure,\n  done" }, { "role", "assistant" } }), "Sure, done" },
        { withLast({ { "content", "" }, { "attachments", 2 }, { "role", "assistant" } }), texts->chatAttachPhoto() },
        { withLast({ { "attachments", 1 }, { "role", "user" } }), texts->chatYou() + ": " + texts->chatAttachPhoto() },
        { withLast({ { "content", "" }, { "attachments", 0 } }), texts->chatEmpty() },
        { chatRow("a", "A"), texts->chatEmpty() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatsScreen::preview(c.chat), c.preview);
}

TEST_F(ChatsTest, PickingAChatSwitchesToItAndRemembersIt)
{
    play.histories["trip"] = QJsonArray { msg("user", "Porto?", "1") };
    // openChats() applies the pick to the screen itself, unlike ChatsScreen::open() in the tests
    // below, which only hands it back.
    auto opening = screen->openChats();
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    // The chat on screen is highlighted; the main chat reads as the assistant.
    EXPECT_EQ(rowText(p, "main", "title"), Persona::instance().nameIn("nom"));
    // The kind of icon tells the rows apart: the main chat has the avatar, another chat a badge.
    EXPECT_TRUE(row(p, "main")->findChild<BrandAvatar*>());
    EXPECT_TRUE(row(p, "trip")->findChild<IconBadge*>());
    QTest::mouseClick(row(p, "trip"), Qt::LeftButton);
    await(std::move(opening));
    EXPECT_EQ(screen->state()->chat(), "trip");
    EXPECT_EQ(screen->state()->chatTitle(), "Weekend in Porto");
    // Read back through CurrentChat and not from the screen's state, so this shows that the pick
    // was stored along with its title.
    const auto remembered = await(CurrentChat::read());
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->first, "trip");
    EXPECT_EQ(remembered->second, "Weekend in Porto");
}

TEST_F(ChatsTest, BackWithoutAPickChangesNothing)
{
    // The back arrow, Escape and the system's back key all leave the list without a pick.
    const std::pair<const char*, std::function<void(ChatsScreen*)>> ways[] = {
        { "back arrow", [this](ChatsScreen*) { navigator->pop(); } },
        { "escape", [](ChatsScreen* p) { QTest::keyClick(row(p, "main"), Qt::Key_Escape); } },
        { "the system's back", [](ChatsScreen* p) { testsupport::pressBack(row(p, "main")); } },
    };
    for (const auto& [name, leave] : ways) {
        auto opening = screen->openChats();
        ChatsScreen* p = page();
        ASSERT_TRUE(p) << name;
        // Two of the ways press their key on a row, so it has to travel up from a child widget
        // before the page can act on it.
        leave(p);
        await(std::move(opening));
        // Nothing left to pop means that only the chat screen remains, so the next way starts from
        // the same place.
        EXPECT_FALSE(navigator->canPop()) << name;
        EXPECT_EQ(screen->state()->chat(), "main") << name;
    }
}

TEST_F(ChatsTest, MainChatHasNoActions)
{
    auto opening = ChatsScreen::open(first, "main");
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    // The same event goes to both rows. The sheet it opens for "trip" shows that the event works,
    // which gives the missing sheet on the main row its meaning.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5));
    QApplication::sendEvent(row(p, "main"), &menu);
    EXPECT_FALSE(window->findChild<AppSheet*>());
    QApplication::sendEvent(row(p, "trip"), &menu);
    EXPECT_TRUE(sheet());
    sheet()->finish();
    // Closing with no value is how a page leaves without a pick; the awaited result is then an
    // empty optional.
    p->close(std::nullopt);
    EXPECT_FALSE(await(std::move(opening)));
}

TEST_F(ChatsTest, EmptyListStillOffersTheArchiveAndANewChat)
{
    // Emptied before the page opens, because the handler serves whatever the array holds at the
    // first load.
    active = {};
    auto opening = ChatsScreen::open(first, "main");
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->findChild<EmptyLine*>("chatsEmpty"));
    EXPECT_TRUE(p->findChild<NavRow*>("openArchive"));
    ASSERT_TRUE(p->newChatButton());
    EXPECT_TRUE(p->newChatButton()->isEnabled());
    p->close(std::nullopt);
    await(std::move(opening));
}

namespace {

// The chat rows a scroll area shows, top to bottom, by id.
QStringList chatsInView(QScrollArea* area)
{
    // A row scrolled out of sight is still visible to Qt, so its place in viewport coordinates
    // decides. A row that is partly cut off counts as shown.
    QList<QAbstractButton*> rows;
    for (QAbstractButton* r : area->widget()->findChildren<QAbstractButton*>(QStringLiteral("chatRow"))) {
        const QRect at(r->mapTo(area->viewport(), QPoint()), r->size());
        if (r->isVisible() && at.intersects(area->viewport()->rect()))
            rows << r;
    }
    // findChildren follows the object tree, which says nothing about positions once rows are built
    // and dropped while scrolling; sorting by y gives the order on screen.
    std::sort(rows.begin(), rows.end(), [area](QAbstractButton* a, QAbstractButton* b) {
        return a->mapTo(area->viewport(), QPoint()).y() < b->mapTo(area->viewport(), QPoint()).y();
    });
    QStringList ids;
    for (QAbstractButton* r : rows)
        ids << r->property("chatId").toString();
    return ids;
}

// Stricter than chatsInView: the whole widget has to fit in the viewport. Null is allowed and
// gives false, so the result of a lookup can be passed straight in.
bool wholeInView(QScrollArea* area, const QWidget* w)
{
    return w && w->isVisible()
        && area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
}

} // namespace

TEST_F(ChatsTest, AThousandChatsAreBuiltAsTheyAreScrolledToAndThePageCanBeLeftMeanwhile)
{
    // With the main chat in front, c1 to c999 make exactly 1000 rows, and the position of a chat
    // in the list equals its number.
    active = { chatRow("main", "", true) };
    for (int i = 1; i < 1000; ++i)
        active.append(chatRow(QStringLiteral("c%1").arg(i), QStringLiteral("Chat %1").arg(i)));
    auto opening = ChatsScreen::open(first, "main");
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    auto* tiles = p->findChild<SlicedColumn*>(QStringLiteral("chatTiles"));
    ASSERT_TRUE(tiles);
    // What shows is there at once; the rest waits until it is scrolled near.
    const auto built = [&] { return p->findChildren<QAbstractButton*>(QStringLiteral("chatRow")); };
    ASSERT_FALSE(built().isEmpty());
    EXPECT_EQ(built().first()->property("chatId").toString(), "main");
    // Gives the column twenty rounds of events in which it could go on building unasked; fewer
    // than 200 rows afterwards show that it waits for scrolling.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_LT(built().size(), 200);
    // Scrolled to the end half a screen at a time, every chat shows, in the server's order, the
    // archive below them; only the chats near the view are kept meanwhile.
    QScrollArea* area = p->findChild<SubPage*>()->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    QStringList seen = chatsInView(area);
    qsizetype most = 0;
    // Done only when the column has built up to its end and the bar is at the bottom, since the
    // maximum grows as slices are added and an early bottom is not the real one. The cap on steps
    // turns a stall into a failure instead of an endless loop.
    for (int step = 0; step < 2000 && !(tiles->isFilled() && bar->value() == bar->maximum()); ++step) {
        // At the end of what is built, the next chats first.
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > bar->value() || tiles->isFilled(); }));
        // Half a screen: chats added at the end take the place the archive had in the view.
        bar->setValue(bar->value() + bar->pageStep() / 2);
        // Right after a jump the rows for the new position may not be there yet, and reading too
        // early would miss chats.
        ASSERT_TRUE(waitUntil([&] { return !chatsInView(area).isEmpty(); })) << "step " << step;
        for (const QString& id : chatsInView(area))
            if (!seen.contains(id))
                seen << id;
        // The peak over the whole way, not the count at the end: it stays low only if rows left
        // behind are dropped.
        most = qMax(most, built().size());
    }
    // Asserted before the loop below, which indexes up to 999. Chats were added in the order they
    // first came into view, so a skipped or swapped chat shows up as a wrong id.
    ASSERT_EQ(seen.size(), 1000);
    EXPECT_EQ(seen.first(), "main");
    for (int i = 1; i < 1000; ++i)
        ASSERT_EQ(seen.at(i), QStringLiteral("c%1").arg(i));
    EXPECT_LT(most, 300);
    EXPECT_TRUE(wholeInView(area, p->findChild<NavRow*>("openArchive")));
    p->close(std::nullopt);
    EXPECT_FALSE(await(std::move(opening)));

    // Left while it fills: the list and its waiting slices go with the page.
    opening = ChatsScreen::open(first, "main");
    p = page();
    ASSERT_TRUE(p);
    // The QPointer turns null when the column is deleted, which the last line waits for. If the
    // column were already filled here, leaving early would prove nothing, hence the second half of
    // the assert.
    QPointer<SlicedColumn> filling = p->findChild<SlicedColumn*>(QStringLiteral("chatTiles"));
    ASSERT_TRUE(filling && !filling->isFilled());
    navigator->pop();
    EXPECT_FALSE(await(std::move(opening)));
    EXPECT_TRUE(waitUntil([&] { return !filling; }));
}

TEST_F(ChatsTest, WheeledToTheEndOfAThousandChatsTheLastAndTheArchiveShow)
{
    active = { chatRow("main", "", true) };
    for (int i = 1; i < 1000; ++i)
        active.append(chatRow(QStringLiteral("c%1").arg(i), QStringLiteral("Chat %1").arg(i)));
    auto opening = ChatsScreen::open(first, "main");
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    QScrollArea* area = p->findChild<SubPage*>()->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    const auto* tiles = p->findChild<SlicedColumn*>(QStringLiteral("chatTiles"));
    ASSERT_TRUE(tiles);
    // Four notches a turn of the wheel, as a person reading down the list would.
    qsizetype most = 0;
    for (int turn = 0; turn < 5000 && !(tiles->isFilled() && bar->value() == bar->maximum()); ++turn) {
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > bar->value() || tiles->isFilled(); }));
        const QPoint at = area->viewport()->rect().center();
        // Qt counts 120 for one notch, so -480 is four notches down. The pixel delta is left
        // empty, and the event goes to the viewport, so scrolling takes the path of a real wheel
        // and not that of the scroll bar in the test above.
        QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -480), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area->viewport(), &wheel);
        ASSERT_TRUE(waitUntil([&] { return !chatsInView(area).isEmpty(); })) << "turn " << turn;
        most = qMax(most, p->findChildren<QAbstractButton*>(QStringLiteral("chatRow")).size());
    }
    // The loop can also end at its cap; this makes sure that it ended at the bottom.
    ASSERT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(chatsInView(area).constLast(), "c999");
    EXPECT_TRUE(wholeInView(area, row(p, "c999")));
    EXPECT_TRUE(wholeInView(area, p->findChild<NavRow*>("openArchive")));
    EXPECT_LT(most, 300);
    p->close(std::nullopt);
    EXPECT_FALSE(await(std::move(opening)));
}

TEST_F(ChatsTest, NewChatOpensItOrSaysItNeedsAConnection)
{
    // Replies are used up in order: the first attempt gets the 503, the second the new id.
    server.on("POST", "/api/chats/new").reply(Reply::status(503)).reply(Reply::json(QJsonObject { { "id", "c42" } }));
    auto opening = ChatsScreen::open(first, "main");
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    // Called directly so that the test can wait for the failure to be handled. The page stays open
    // with its button enabled, which the click below relies on.
    await(p->newChat());
    EXPECT_FALSE(p->creating());
    EXPECT_TRUE(p->newChatButton()->isEnabled());
    EXPECT_EQ(notices(), QStringList { t()->chatNewChatOffline() });
    QTest::mouseClick(p->newChatButton(), Qt::LeftButton);
    const auto pick = await(std::move(opening));
    ASSERT_TRUE(pick);
    // A new chat has no title yet, so the pick carries an empty one.
    EXPECT_EQ(*pick, (ChatPick { "c42", "" }));
}

TEST_F(ChatsTest, PickingInTheArchiveClosesBothPages)
{
    auto opening = ChatsScreen::open(first, "main");
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    // The archive opens as a second page over the list. Its pick travels back through the list's
    // own task, so one await covers both pages.
    QTest::mouseClick(p->findChild<NavRow*>("openArchive"), Qt::LeftButton);
    ChatsScreen* a = page(true);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->newChatButton());
    EXPECT_FALSE(a->findChild<NavRow*>("openArchive"));
    QTest::mouseClick(row(a, "old"), Qt::LeftButton);
    const auto pick = await(std::move(opening));
    ASSERT_TRUE(pick);
    EXPECT_EQ(*pick, (ChatPick { "old", "Old plans" }));
    EXPECT_FALSE(navigator->canPop());
}

TEST_F(ChatsTest, ArchivingAndUnarchivingReloadTheLists)
{
    auto opening = ChatsScreen::open(first, "main");
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    QTest::mouseClick(p->findChild<NavRow*>("openArchive"), Qt::LeftButton);
    ChatsScreen* a = page(true);
    ASSERT_TRUE(a);
    // Started before the sheet is there and awaited after the choice, because it lasts until the
    // action is over. The list is checked right after the await, so the reload has to be part of
    // it.
    auto acting = a->showActions(a->chats().first());
    chooseAction("archive"); // reads "Unarchive" here
    await(std::move(acting));
    EXPECT_TRUE(a->chats().isEmpty());
    EXPECT_TRUE(notices().contains(t()->chatUnarchived()));
    navigator->pop();
    // Back without a pick: the list reloads and shows the chat again.
    ASSERT_TRUE(waitUntil([&] { return row(p, "old"); }));

    // By now "old" is back among the live chats. The row is built by hand here, which is enough
    // because the server looks a chat up by its id.
    acting = p->showActions(chatRow("trip", "Weekend in Porto"));
    chooseAction("archive");
    await(std::move(acting));
    EXPECT_FALSE(row(p, "trip"));
    EXPECT_TRUE(notices().contains(t()->chatArchived()));

    failArchive = true;
    acting = p->showActions(chatRow("old", "Old plans"));
    chooseAction("archive");
    await(std::move(acting));
    EXPECT_TRUE(row(p, "old"));
    // The message formatted with an empty reason leaves its fixed words, so the check holds for
    // whatever reason follows them.
    const QStringList said = notices();
    EXPECT_TRUE(std::any_of(
        said.begin(), said.end(), [](const QString& n) { return n.startsWith(t()->chatFailed(QString())); }));
    p->close(std::nullopt);
    await(std::move(opening));
}

TEST_F(ChatsTest, AFailedLoadShowsTheErrorOnlyWithoutRows)
{
    // Set before opening, so that the very first load fails and the page has no rows to fall back
    // on.
    failLoads = true;
    auto opening = ChatsScreen::open(first, "main", true);
    ChatsScreen* p = page(true);
    ASSERT_TRUE(p);
    ErrorBox* box = p->findChild<ErrorBox*>("chatsError");
    ASSERT_TRUE(box);
    // Cleared before the click, since the retry sends its request at once.
    failLoads = false;
    QTest::mouseClick(box->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return row(p, "old"); }));
    failLoads = true;
    // This time the failure meets a page with rows: they stay, and the error box is either absent
    // or hidden.
    await(p->load());
    EXPECT_TRUE(row(p, "old"));
    EXPECT_FALSE(p->findChild<ErrorBox*>("chatsError") && p->findChild<ErrorBox*>("chatsError")->isVisible());
    p->close(std::nullopt);
    await(std::move(opening));
}

TEST_F(ChatsTest, RenameSendsTheTrimmedNameAndNothingWhenDismissed)
{
    // Sends the title back exactly as it came, so the spaces would return with it if they had been
    // sent and kept.
    server.on("POST", "/api/chats/rename").handle([](const Request& r) {
        return Reply::json(QJsonObject { { "title", r.json().value("title").toString() } });
    });
    const auto dialog = [&] {
        ModalOverlay* found = nullptr;
        waitUntil([&] {
            found = window->findChild<ModalOverlay*>("renameChat");
            return found && !found->isFinished();
        });
        return found;
    };

    auto renaming = renameChat(screen, "trip", "Trip");
    ModalOverlay* d = dialog();
    ASSERT_TRUE(d);
    auto* field = d->findChild<QLineEdit*>("name");
    EXPECT_EQ(field->text(), "Trip");
    // One character more than the field takes: 61 go in and 60 stay.
    field->setText(QString(61, 'n'));
    EXPECT_EQ(field->text().size(), 60);
    field->setText("  Lisbon  ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(await(std::move(renaming)), std::optional<QString>("Lisbon"));

    renaming = renameChat(screen, "trip", "Lisbon");
    d = dialog();
    ASSERT_TRUE(d);
    d->finish();
    EXPECT_EQ(await(std::move(renaming)), std::nullopt);
    // Still the one request from the first dialog; the dismissed one sent nothing.
    EXPECT_EQ(server.requests("/api/chats/rename").size(), 1);
}

TEST_F(ChatsTest, SuggestedNameIsAnnouncedWhenThereIsOne)
{
    // Three outcomes in order: a title is returned and announced, a reply without one gives an
    // empty string and no notice, and a failure gives no value. Callers can so tell "no
    // suggestion" from "it failed".
    server.on("POST", "/api/chats/name")
        .reply(Reply::json(QJsonObject { { "title", "Porto" } }))
        .reply(Reply::json(QJsonObject {}))
        .reply(Reply::json(QJsonObject { { "error", "busy" } }, 503));
    EXPECT_EQ(await(suggestChatName(screen, "trip")), std::optional<QString>("Porto"));
    EXPECT_TRUE(notices().contains(t()->chatNamed("Porto")));
    EXPECT_EQ(await(suggestChatName(screen, "trip")), std::optional<QString>(""));
    EXPECT_EQ(notices().count(t()->chatNamed("")), 0);
    EXPECT_EQ(await(suggestChatName(screen, "trip")), std::nullopt);
}

TEST_F(ChatsTest, AnEmptySuggestedNameStillReloadsTheList)
{
    server.on("POST", "/api/chats/name").reply(Reply::json(QJsonObject {}));
    auto opening = ChatsScreen::open(first, "main");
    ChatsScreen* p = page();
    ASSERT_TRUE(p);
    // Counted after the page has loaded, so exactly one more request has to come from the action.
    const qsizetype loads = server.requests("/api/chats").size();
    auto acting = p->showActions(chatRow("trip", "Weekend in Porto"));
    chooseAction("suggest");
    await(std::move(acting));
    EXPECT_EQ(server.requests("/api/chats").size(), loads + 1);
    p->close(std::nullopt);
    await(std::move(opening));
}

TEST_F(ChatsTest, ClosingThePageMidLoadIsHarmless)
{
    server.on("GET", "/api/chats").reply(Reply::hold());
    auto opening = ChatsScreen::open(first, "main");
    // page() can't be used here, as it waits for a load that is being held. The pop has to come
    // after the request has reached the server, or nothing would be under way.
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    navigator->pop();
    EXPECT_FALSE(await(std::move(opening)));
    // The page is gone by now, so the late answer must find nothing of it to touch.
    server.release(Reply::json(QJsonObject { { "chats", QJsonArray {} } }));
}

TEST_F(ChatsTest, RememberedChatReadsBack)
{
    const QString path = home.path() + "/support/chat_current.txt";
    struct Case {
        QByteArray file;
        std::optional<std::pair<QString, QString>> read;
    };
    // The first line is the id, the second the title, and further lines are ignored. A missing
    // title reads as empty, but an empty id gives no chat at all, even with a title below it.
    const QList<Case> cases {
        { "main\n", std::pair<QString, QString> { "main", "" } },
        { "trip\nWeekend\nextra", std::pair<QString, QString> { "trip", "Weekend" } },
        { "solo", std::pair<QString, QString> { "solo", "" } },
        { "\nTitle", std::nullopt },
    };
    for (const Case& c : cases) {
        QDir().mkpath(home.path() + "/support");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        EXPECT_EQ(await(CurrentChat::read()), c.read) << c.file.toStdString();
    }
    QFile::remove(path);
    EXPECT_EQ(await(CurrentChat::read()), std::nullopt);
    // The line break in the title is stored as a space; kept as it is, it would end the title's
    // line and only "Two" would be read back.
    await(CurrentChat::save("trip", "Two\nlines"));
    EXPECT_EQ(await(CurrentChat::read()), (std::pair<QString, QString> { "trip", "Two lines" }));
}

} // namespace
