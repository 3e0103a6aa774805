// The story library: the month cards' words, what the page offers for each answer, the poll while the
// server writes, writing now, and opening a month.
#include "features/progress/story_library.h"
#include "features/progress/story_page.h"
#include "features/progress/while_writing.h"

#include "base/async.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Drives the story library against a scripted server and checks cards, buttons, requests and
// polling. The plain tests at the top cover the wording of titles, states and month names under
// this language guard, which restores the former language at scope exit. The fixture's open
// scripts an answer, puts the page into a navigator and returns once the page has an answer or an
// error. Later steps wait on the page's state or on reads, the count of library requests, because
// replies arrive through the event loop. Poll interval, motion and toast speed are global
// settings, so the fixture sets them before each test and resets them after it.
struct Language {
    QString before = textLanguage();
    explicit Language(const char* code) { setTextLanguage(QString::fromLatin1(code)); }
    ~Language() { setTextLanguage(before); }
};

// An empty name matches every widget of the type. isVisibleTo asks whether the widget would show
// if root did, so the result does not depend on root being on screen, and anything hidden on the
// way up to root is left out.
template <typename T> QList<T*> shown(QWidget* root, const QString& name = {})
{
    QList<T*> out;
    for (T* view : root->findChildren<T*>(name))
        if (view->isVisibleTo(root))
            out.append(view);
    return out;
}

// The month and title arguments win over the same keys in more, which is a copy and leaves the
// caller's object alone.
QJsonObject item(const char* month, const char* title = "A month", QJsonObject more = {})
{
    more.insert("month", month);
    more.insert("title", title);
    return more;
}

TEST(MonthCard, TitleAndStatus)
{
    Language english("en");
    // The part after the first dash is shown, and a plain hyphen counts as a dash too, hence
    // "being month". Without a dash the title stays whole. If nothing is left, the month's name
    // stands in.
    const struct {
        QString title;
        QString shown;
    } titles[] = {
        { "March — first steps", "first steps" },
        { "No dash here", "No dash here" },
        { "— ", "November 2026" },
        { "", "November 2026" },
        { "Well-being month", "being month" },
        { "April – en dash", "en dash" },
        { "Two — dashes — here", "dashes — here" },
    };
    for (const auto& c : titles)
        EXPECT_EQ(MonthCard::titleOf(c.title, "2026-11"), c.shown) << c.title.toStdString();

    // Only a JSON true counts. The string "true" and the number 1 in the last case leave the card
    // a plain draft.
    const struct {
        QJsonObject item;
        QString status;
    } statuses[] = {
        { { { "final", true } }, "story of the month" },
        { { { "final", true }, { "edited", true } }, "story of the month · with your edits" },
        { { { "edited", true } }, "draft · with your edits" },
        { { { "final", "true" }, { "edited", 1 } }, "draft" },
    };
    for (const auto& c : statuses)
        EXPECT_EQ(MonthCard::statusOf(c.item), c.status) << c.status.toStdString();

    bool tapped = false;
    MonthCard card(item("2026-11", "November — rain"), [&] { tapped = true; });
    EXPECT_EQ(card.monthText()->text(), "November 2026");
    EXPECT_EQ(card.titleText()->text(), "rain");
    card.click();
    EXPECT_TRUE(tapped);
}

TEST(StoryMonthTitle, ByLanguage)
{
    {
        Language english("en");
        EXPECT_EQ(storyMonthTitle("2026-11"), "November 2026");
        // A key that is no real month comes back unchanged, even when it has the right form, as
        // "2026-13" does.
        EXPECT_EQ(storyMonthTitle("bad"), "bad");
        EXPECT_EQ(storyMonthTitle("2026-13"), "2026-13");
    }
    Language russian("ru");
    EXPECT_EQ(storyMonthTitle("2026-11"), QStringLiteral("Ноябрь 2026"));
}

// Members are destroyed in reverse order, so the navigator and its pages go before the language
// guard restores the old language. Both outlive TearDown.
class StoryLibraryTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        // A short interval lets several polls fit into a wait of 200 ms. Tests that need a quiet
        // timer set a longer one themselves.
        WhileWriting::setInterval(60ms);
        AppMotion::setReducedOverride(true);
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        // Running the queued events first lets handlers finish and schedule deletions. The second
        // call then carries those deletions out.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WhileWriting::setInterval(20000ms);
        AppMotion::setReducedOverride(std::nullopt);
        Toast::setTimeScale(1);
        SignedInTest::TearDown();
    }

    // The library as the first page of a navigator, loaded.
    StoryLibraryScreen* open(const QJsonObject& answer)
    {
        // The answer must be in place before the page is built, because the constructor starts the
        // first read.
        server.on("GET", "/api/story").reply(Reply::json(answer));
        auto* library = new StoryLibraryScreen;
        navigator = std::make_unique<PageNavigator>(library);
        navigator->resize(700, 900);
        navigator->show();
        // An error ends the wait as well, so a failed read shows up in the caller's checks and not
        // as a timeout.
        EXPECT_TRUE(waitUntil([library] { return library->answer() || library->error(); }));
        QCoreApplication::processEvents();
        // Widgets passed to deleteLater can outlast processEvents when no event loop is running.
        // Removing them here keeps old cards out of the searches that follow.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return library;
    }

    // Counts only this path. Writing, opening a month and the helped page use other paths and do
    // not change the number.
    qsizetype reads() const { return server.requests("/api/story").size(); }

    Language english { "en" };
    std::unique_ptr<PageNavigator> navigator;
};

TEST_F(StoryLibraryTest, WhatTheAnswerOffers)
{
    // A poll armed while the server writes stays armed while the test looks, however slow the machine.
    WhileWriting::setInterval(1h);
    // The second entry is a string, not an object, and must be skipped: the cases using this list
    // expect one card.
    const QJsonArray past { item("2026-10", "October — calm"), "not an item" };
    const QJsonArray withCurrent { item("2026-10"), item("2026-11") };
    // The button needs "on" to be a real true, no month being written and no item for the current
    // month. It names the month only when there are other cards; on an empty page it says just
    // "Write now". The writing card and the empty state are independent and can appear together.
    const struct {
        const char* name;
        QJsonObject answer;
        QString writeNow; // empty: no button
        bool writingCard;
        bool empty;
        int cards;
    } cases[] = {
        { "on, nothing written for the current month",
            { { "on", true }, { "current", "2026-11" }, { "busy", QJsonValue::Null }, { "months", past } },
            "Write now · November 2026", false, false, 1 },
        { "the current month has its item",
            { { "on", true }, { "current", "2026-11" }, { "busy", QJsonValue::Null }, { "months", withCurrent } }, "",
            false, false, 2 },
        { "being written", { { "on", true }, { "current", "2026-11" }, { "busy", "2026-11" }, { "months", past } }, "",
            true, false, 1 },
        { "an empty busy is no writing",
            { { "on", true }, { "current", "2026-11" }, { "busy", "" }, { "months", past } },
            "Write now · November 2026", false, false, 1 },
        { "off", { { "on", "true" }, { "current", "2026-11" }, { "months", past } }, "", false, false, 1 },
        { "no months", { { "on", true }, { "current", "2026-11" }, { "months", QJsonArray {} } }, "Write now", false,
            true, 0 },
        { "no months, off", { { "current", "2026-11" } }, "", false, true, 0 },
        { "no months, writing", { { "on", true }, { "current", "2026-11" }, { "busy", "2026-11" } }, "", true, true,
            0 },
    };
    for (const auto& c : cases) {
        StoryLibraryScreen* library = open(c.answer);
        // The page has no button at all when writing is not offered, so a null pointer is compared
        // as an empty text.
        QPushButton* button = library->writeNowButton();
        EXPECT_EQ(button ? button->text() : QString(), c.writeNow) << c.name;
        EXPECT_EQ(!shown<QWidget>(library, "writingCard").isEmpty(), c.writingCard) << c.name;
        EXPECT_EQ(!shown<EmptyState>(library, "storyEmpty").isEmpty(), c.empty) << c.name;
        EXPECT_EQ(shown<MonthCard>(library).size(), c.cards) << c.name;
        EXPECT_EQ(shown<QWidget>(library, "helpedRow").size(), 1) << c.name;
        // The poll must be armed exactly when the writing card shows, so one column serves both
        // checks.
        EXPECT_EQ(library->writing()->isArmed(), c.writingCard) << c.name;
    }
}

TEST_F(StoryLibraryTest, YearsOfMonthsAndAHugeMonthKeyOpenAtOnce)
{
    QJsonArray months;
    for (int i = 0; i < 5000; ++i)
        months.append(item("2020-01"));
    // 1 << 20 is 1048576 characters. The key matches no item in the list, so the button is offered
    // and has to put it in its label.
    const QString current(1 << 20, u'm');
    StoryLibraryScreen* library = open({ { "on", true }, { "current", current }, { "months", months } });
    auto* cards = library->findChild<SlicedColumn*>("monthCards");
    ASSERT_TRUE(cards);
    // The column knows all 5000 rows, but only the first slice may exist as widgets after loading.
    EXPECT_EQ(cards->count(), 5000);
    EXPECT_LE(library->findChildren<MonthCard*>().size(), SlicedColumn::kFirstRows);
    // The button's label holds the start of the key, not the megabyte.
    QPushButton* button = library->writeNowButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->text().contains(QStringLiteral("mmmm")));
    EXPECT_LT(button->text().size(), 200);
}

TEST_F(StoryLibraryTest, ScrolledThroughYearsOfMonthsOnlyTheCardsNearTheViewAreKept)
{
    QJsonArray months;
    // qPrintable points into a temporary that lasts until the end of this statement. item has
    // copied the text by then.
    for (int i = 0; i < 5000; ++i)
        months.append(item("2020-01", qPrintable(QStringLiteral("Month %1").arg(i))));
    StoryLibraryScreen* library = open({ { "on", true }, { "current", "2020-02" }, { "months", months } });
    auto* cards = library->findChild<SlicedColumn*>("monthCards");
    ASSERT_TRUE(cards);
    QScrollArea* area = library->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    qsizetype most = 0;
    // Ends when all rows are laid out and the bar is at its end. The step limit only keeps a stuck
    // page from looping forever.
    for (int step = 0; step < 20000 && !(cards->isFilled() && bar->value() == bar->maximum()); ++step) {
        // At the bottom of the rows made so far the bar cannot move on. The wait lets the event
        // loop add more rows before the next step.
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > bar->value() || cards->isFilled(); }));
        bar->setValue(bar->value() + bar->pageStep());
        // Records the highest number of cards alive at once. Looking only at the end would miss a
        // pile-up on the way.
        most = qMax(most, library->findChildren<MonthCard*>().size());
    }
    ASSERT_TRUE(cards->isFilled());
    EXPECT_LT(most, 200);
    // The last month is there, at the end of the view, after all the others.
    MonthCard* last = nullptr;
    // findChildren does not sort by position, so the lowest card is found by comparing y in the
    // page's coordinates.
    for (MonthCard* card : library->findChildren<MonthCard*>())
        if (!last || card->mapTo(library, QPoint()).y() > last->mapTo(library, QPoint()).y())
            last = card;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->titleText()->text(), "Month 4999");
    EXPECT_TRUE(area->viewport()->rect().intersects(QRect(last->mapTo(area->viewport(), QPoint()), last->size())));
}

TEST_F(StoryLibraryTest, PollsWhileTheServerWrites)
{
    const QJsonObject busy { { "busy", "2025-03" }, { "months", QJsonArray { item("2025-02") } } };
    const QJsonObject done { { "busy", QJsonValue::Null }, { "months", QJsonArray { item("2025-03") } } };
    // Replies are handed out in this order, one per read: two that say busy, then the one that
    // ends the polling.
    server.on("GET", "/api/story").reply(Reply::json(busy)).reply(Reply::json(busy)).reply(Reply::json(done));
    auto* library = new StoryLibraryScreen;
    navigator = std::make_unique<PageNavigator>(library);
    // Read, then twice more by the poll; the third answer ends it.
    ASSERT_TRUE(waitUntil([&] { return reads() == 3; }));
    // A request is counted before its reply has been handled, so the count alone does not prove
    // that the page holds the third answer.
    ASSERT_TRUE(waitUntil([&] { return library->answer() == done; }));
    EXPECT_FALSE(library->writing()->isArmed());
    // 200 ms is more than three poll intervals of 60 ms, so a timer left running would show as a
    // fourth read.
    QTest::qWait(200);
    EXPECT_EQ(reads(), 3) << "no poll once nothing is written";

    // An empty busy neither shows the card nor polls.
    server.on("GET", "/api/story").reply(Reply::json(QJsonObject { { "busy", "" } }));
    await(library->load());
    EXPECT_FALSE(library->writing()->isArmed());
    QTest::qWait(200);
    EXPECT_EQ(reads(), 4);

    // A failed read leaves no timer, even one armed before (a long one, so no poll overlaps the read).
    WhileWriting::setInterval(10000ms);
    server.on("GET", "/api/story").reply(Reply::json(busy));
    await(library->load());
    // Makes sure a timer is really running before the failed read, otherwise the check after it
    // would prove nothing.
    ASSERT_TRUE(library->writing()->isArmed());
    server.on("GET", "/api/story").reply(Reply::status(403));
    await(library->load());
    EXPECT_TRUE(library->error());
    EXPECT_FALSE(library->writing()->isArmed());
    const qsizetype after = reads();
    QTest::qWait(200);
    EXPECT_EQ(reads(), after);
}

TEST_F(StoryLibraryTest, WritingNowSwallowsFailuresAndReloads)
{
    const QJsonObject answer { { "on", true }, { "current", "2026-11" }, { "months", QJsonArray {} } };
    StoryLibraryScreen* library = open(answer);
    // The first write succeeds and the second fails with 500. Both rounds expect the same: one
    // more read and the button still there.
    server.on("POST", "/api/story/write").reply(Reply::json(QJsonObject {})).reply(Reply::status(500));
    for (int round = 0; round < 2; ++round) {
        const qsizetype before = reads();
        ASSERT_TRUE(library->writeNowButton()) << round;
        library->writeNowButton()->click();
        ASSERT_TRUE(waitUntil([&] { return reads() == before + 1; })) << round;
        // Requests are kept in order, so the round number picks the body sent by this click.
        EXPECT_EQ(server.requests("/api/story/write").value(round).json(), (QJsonObject { { "month", "2026-11" } }));
        QCoreApplication::processEvents();
        // Clears widgets waiting for deletion, so the next round does not pick up a button that is
        // about to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTest::qWait(50);
    EXPECT_FALSE(currentToast(library->window())) << "a failed write is not told";
}

TEST_F(StoryLibraryTest, AClosedMonthPageReloadsTheLibrary)
{
    server.on("GET", "/api/story/month").reply(Reply::json(QJsonObject { { "text", "Hi" } }));
    // The answer has no "on", so writing is not offered, yet the month cards still open.
    StoryLibraryScreen* library = open({ { "months", QJsonArray { item("2026-10") } } });
    const qsizetype before = reads();
    shown<MonthCard>(library).first()->click();
    ASSERT_EQ(navigator->count(), 2);
    auto* page = qobject_cast<StoryPageScreen*>(navigator->top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->month(), "2026-10");
    // Opening a month must not reload the list. The extra read may come only after the page is
    // closed.
    EXPECT_EQ(reads(), before);
    navigator->pop();
    // A closed page goes on the next turn of the loop, which the test's waits do not run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(waitUntil([&] { return reads() == before + 1; }));

    // The helped card of the reloaded list opens its page.
    server.on("GET", "/api/helped").reply(Reply::json(QJsonObject {}));
    NavRow* row = nullptr;
    // The reload may replace the row, so the pointer is looked up afresh on each try. Deferred
    // deletions run first, so a card already given up is not clicked. value(0) gives null while no
    // row is shown.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* card = shown<QWidget>(library, "helpedRow").value(0);
        row = card ? card->findChild<NavRow*>() : nullptr;
        return row != nullptr;
    }));
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(navigator->count(), 2);
    EXPECT_EQ(navigator->top()->objectName(), "helpedScreen");
}

TEST_F(StoryLibraryTest, ClosedWhileReadingOrWriting)
{
    // The held reply keeps the read in flight, so the page can be destroyed in the middle of it.
    // There is no navigator here; the unique_ptr alone decides when the page goes.
    server.on("GET", "/api/story").reply(Reply::hold());
    auto library = std::make_unique<StoryLibraryScreen>();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    library.reset();
    // The late answer says busy, which would arm the poll if a closed page still acted on it. The
    // wait of 150 ms covers two intervals.
    server.release(Reply::json(QJsonObject { { "busy", "2025-03" } }));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QTest::qWait(150);
    EXPECT_EQ(reads(), 1) << "no poll from a closed page";

    server.on("GET", "/api/story").reply(Reply::json(QJsonObject { { "on", true }, { "current", "2026-11" } }));
    server.on("POST", "/api/story/write").reply(Reply::hold());
    library = std::make_unique<StoryLibraryScreen>();
    ASSERT_TRUE(waitUntil([&] { return library->answer().has_value(); }));
    // The write is started without being awaited, so the test can delete the page while the server
    // still holds the reply.
    detach(library->writeNow("2026-11"), "test write");
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // Counted while the write is still open. A finished write normally reloads the list, and after
    // the page is gone that read must not happen.
    const qsizetype before = reads();
    library.reset();
    server.release(Reply::json(QJsonObject {}));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QTest::qWait(50);
    EXPECT_EQ(reads(), before);
}

} // namespace
