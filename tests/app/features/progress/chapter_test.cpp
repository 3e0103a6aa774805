// The chapter of the month: picking, rewording and saving intentions, the card's faces, the line of
// chapters and a closed chapter.
#include "features/progress/chapter.h"

#include "base/async.h"
#include "l10n/l10n.h"
#include "levels.h"
#include "ui/assistant_name.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Switches to English for one scope. The destructor puts the former language back even when a
// failed ASSERT returns early, so the tests here may compare literal English texts.
struct English {
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

QJsonObject proposal(const char* text, const char* sphere = "health")
{
    return { { "text", text }, { "sphere", sphere } };
}

// The defaults give four proposals, one more than can be taken, and no intentions. What the card
// shows depends on these two lists and on the state's `changing`.
QJsonObject chapter(
    QJsonArray proposed = { proposal("A"), proposal("B"), proposal("C"), proposal("D") }, QJsonArray intentions = {})
{
    return { { "month", "2025-03" }, { "title", "Spring" }, { "line", "One line" }, { "proposed", proposed },
        { "intentions", intentions } };
}

// Cards and states are children of `window`, which is a member made anew for each test, so tests
// need not delete them. Each successful save leaves its reply in `saved`, whose size thus counts
// the saves.
class ChapterTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        AppMotion::setReducedOverride(true);
        // A process-wide setting, like the motion override above it; TearDown resets both so that
        // other tests run at normal speed.
        Toast::setTimeScale(0.1);
        window.resize(600, 900);
        window.show();
    }
    void TearDown() override
    {
        AppMotion::setReducedOverride(std::nullopt);
        Toast::setTimeScale(1);
        SignedInTest::TearDown();
    }

    // A card in the window with its state kept beside it, as the page keeps it.
    ChapterCard* card(const QJsonObject& c, ChapterState* state = nullptr)
    {
        if (!state)
            state = new ChapterState(c.value("month").toString(), &window);
        // The callback runs on success only, so an empty `saved` after a request means that the
        // save failed.
        auto* made = new ChapterCard(
            c, state, [this](const QJsonObject& reply) { saved.append(reply); }, &window);
        // The card lies in no layout, so it gets its size by hand; simulated clicks need real
        // geometry to hit the tiles.
        made->resize(560, 800);
        made->show();
        return made;
    }
    QString toastText()
    {
        Toast* toast = currentToast(&window);
        return toast ? toast->textView()->text() : QString();
    }
    // Answers the reword dialog with a text.
    void reword(ChapterCard* c, int index, const QString& text)
    {
        // reword() goes on until its dialog is answered, so it is started without waiting; waiting
        // here would leave nobody to fill in the dialog. A failed ASSERT below leaves this helper
        // only, and the calling test continues.
        detach(c->reword(index), "test reword");
        ChapterRewordDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (ChapterRewordDialog* d : window.findChildren<ChapterRewordDialog*>())
                if (!d->isFinished())
                    dialog = d;
            return dialog != nullptr;
        }));
        dialog->field()->setPlainText(text);
        dialog->saveButton()->click();
        // Lets the code that waits for the dialog run on and store the edit before the caller
        // looks at the state.
        QCoreApplication::processEvents();
    }

    QWidget window;
    QList<QJsonObject> saved;
};

TEST_F(ChapterTest, PicksAndTheCount)
{
    English english;
    ChapterCard* c = card(chapter());
    ASSERT_EQ(c->face(), ChapterCard::Face::choice);
    ASSERT_EQ(c->tiles().size(), 4);
    EXPECT_FALSE(c->takeButton()->isEnabled()) << "no pick and no own text";
    EXPECT_EQ(c->takeButton()->text(), QStringLiteral("Take into the chapter"));

    for (int i : { 0, 1, 2 })
        QTest::mouseClick(c->tiles()[i], Qt::LeftButton);
    EXPECT_EQ(c->state()->picks, (QList<int> { 0, 1, 2 }));
    EXPECT_TRUE(c->takeButton()->isEnabled());
    QTest::mouseClick(c->tiles()[3], Qt::LeftButton);
    EXPECT_EQ(c->state()->picks, (QList<int> { 0, 1, 2 })) << "a fourth does nothing";
    EXPECT_FALSE(c->tiles()[3]->isSelected());
    EXPECT_TRUE(c->tiles()[1]->isSelected());

    // An own text counts like a pick. With three picks it makes 4, which is over the limit of
    // three, so the button goes off; unpicking one tile below brings the count to 3 and the button
    // back.
    c->ownField()->setText(QStringLiteral("Mine"));
    EXPECT_EQ(c->state()->count(), 4);
    EXPECT_FALSE(c->takeButton()->isEnabled());
    c->ownField()->clear();
    EXPECT_TRUE(c->takeButton()->isEnabled()) << "the text cleared";
    c->ownField()->setText(QStringLiteral("Mine"));
    QTest::mouseClick(c->tiles()[1], Qt::LeftButton);
    EXPECT_EQ(c->state()->count(), 3);
    EXPECT_TRUE(c->takeButton()->isEnabled()) << "a pick removed";

    // A second click unpicks. Tile 1 is already off, so this leaves no picks and the count rests
    // on the own text alone.
    for (int i : { 0, 2 })
        QTest::mouseClick(c->tiles()[i], Qt::LeftButton);
    c->ownField()->setText(QStringLiteral("   "));
    EXPECT_EQ(c->state()->count(), 0) << "an own text of spaces";
    EXPECT_FALSE(c->takeButton()->isEnabled());
    auto* own = qobject_cast<CappedLineEdit*>(c->ownField());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->limit(), 120);
}

TEST_F(ChapterTest, RewordAndSave)
{
    English english;
    server.on("POST", "/api/progress/intentions").reply(Reply::json(QJsonObject { { "enabled", true } }));
    ChapterCard* c = card(chapter());

    reword(c, 2, QStringLiteral("C"));
    EXPECT_TRUE(c->state()->edits.isEmpty()) << "its own text is no edit";
    // Cleared so that the pick found after the next reword can only have come from that reword.
    c->state()->picks.clear();
    reword(c, 2, QStringLiteral("  C, my way  "));
    EXPECT_EQ(c->state()->edits.value(2), QStringLiteral("C, my way")) << "trimmed";
    EXPECT_EQ(c->state()->picks, QList<int> { 2 }) << "picked while fewer than three are";
    EXPECT_EQ(c->tileText(2), QStringLiteral("C, my way"));
    // Escape leaves the dialog with nothing changed; the field has the focus.
    detach(c->reword(3), "test reword");
    ChapterRewordDialog* open = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (ChapterRewordDialog* d : window.findChildren<ChapterRewordDialog*>())
            if (!d->isFinished())
                open = d;
        return open != nullptr;
    }));
    EXPECT_EQ(open->field()->toPlainText(), QStringLiteral("D"));
    EXPECT_TRUE(waitUntil([&] { return open->field()->hasFocus(); }));
    // 200 letters are cut to the limit of 120 even when set by code. The dialog is then left by
    // Escape, so none of this may reach the state.
    open->field()->setPlainText(QString(200, u'x'));
    EXPECT_EQ(open->field()->toPlainText().size(), 120);
    QTest::keyClick(open->field(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return open->isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->state()->edits.contains(3));
    EXPECT_FALSE(c->state()->picks.contains(3));
    // A reworded proposal unpicked before saving goes without its edit.
    reword(c, 1, QStringLiteral("B, mine"));
    QTest::mouseClick(c->tiles()[0], Qt::LeftButton);
    QTest::mouseClick(c->tiles()[1], Qt::LeftButton);
    // Picks are kept in the order they were made. The reword added 1 after 2, the click on tile 0
    // added it, and the click on tile 1 took that one out again.
    EXPECT_EQ(c->state()->picks, (QList<int> { 2, 0 }));
    c->ownField()->setText(QStringLiteral("  Sleep more "));

    QTest::mouseClick(c->takeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; }));
    const QJsonObject body = server.requests("/api/progress/intentions").value(0).json();
    // The picks are sent in rising order, 0 before 2, and the own text is trimmed. The edit of
    // proposal 1 is still in the state but is left out because it is no longer picked. "from"
    // carries the proposed text that the edit replaces.
    EXPECT_EQ(body,
        (QJsonObject { { "month", "2025-03" }, { "picks", QJsonArray { 0, 2 } }, { "custom", "Sleep more" },
            { "edits", QJsonObject { { "2", QJsonObject { { "text", "C, my way" }, { "from", "C" } } } } } }));

    // An edit of an index beyond the proposals names no proposed text.
    ChapterState state(QStringLiteral("2025-03"), &window);
    // The default chapter has only the indexes 0 to 3. The state is filled and saved directly,
    // with no card involved.
    state.picks = { 7 };
    state.edits = { { 7, QStringLiteral("x") } };
    await(state.save(chapter(), {}));
    EXPECT_EQ(server.requests("/api/progress/intentions").value(1).json().value("edits"),
        QJsonValue(QJsonObject { { "7", QJsonObject { { "text", "x" }, { "from", "" } } } }));
    // No edits picked: no "edits" key at all.
    state.picks = { 1 };
    // The edit of 7 is still stored, but only 1 is picked, so no edit belongs to a pick and the
    // key is missing altogether.
    await(state.save(chapter(), {}));
    EXPECT_FALSE(server.requests("/api/progress/intentions").value(2).json().contains("edits"));
}

TEST_F(ChapterTest, SavingStatesAndFailure)
{
    English english;
    server.on("POST", "/api/progress/intentions").reply(Reply::hold());
    ChapterState* state = new ChapterState(QStringLiteral("2025-03"), &window);
    // The chapter already has an intention and would show it; this flag makes the card offer the
    // choice instead.
    state->changing = true;
    ChapterCard* c = card(chapter({ proposal("A"), proposal("B") }, { proposal("Old") }), state);
    ASSERT_EQ(c->face(), ChapterCard::Face::choice) << "changing shows the choice";
    QTest::mouseClick(c->tiles()[1], Qt::LeftButton);
    QTest::mouseClick(c->takeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    EXPECT_EQ(c->takeButton()->text(), QStringLiteral("Saving…"));
    EXPECT_FALSE(c->takeButton()->isEnabled());
    server.release(Reply::json(QJsonObject { { "error", "busy" } }, 500));
    // Waits on the flag and not on the toast, which may come up later and has its own wait below.
    ASSERT_TRUE(waitUntil([&] { return !state->saving; }));
    EXPECT_TRUE(waitUntil([&] { return toastText().startsWith(QStringLiteral("Not saved: ")); }));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(state->changing) << "the choice stays on screen";
    EXPECT_EQ(state->picks, QList<int> { 1 });
    EXPECT_EQ(c->face(), ChapterCard::Face::choice);
    EXPECT_TRUE(c->takeButton()->isEnabled());
    EXPECT_EQ(c->takeButton()->text(), QStringLiteral("Take into the chapter"));

    // Success: changing goes off, the choice is kept for a later "Change".
    server.on("POST", "/api/progress/intentions").reply(Reply::json(QJsonObject { { "enabled", true } }));
    QTest::mouseClick(c->takeButton(), Qt::LeftButton);
    // Waits for both, since the reply callback and the end of saving need not fall in the same
    // moment.
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !state->saving; }));
    EXPECT_FALSE(state->changing);
    EXPECT_EQ(c->face(), ChapterCard::Face::intentions);
    ASSERT_TRUE(c->changeButton());
    c->changeButton()->click();
    EXPECT_EQ(c->face(), ChapterCard::Face::choice);
    // The pick survives a successful save in the state object, and the choice built after "Change"
    // is drawn from it.
    EXPECT_TRUE(c->tiles()[1]->isSelected()) << "the earlier choice shows again";
}

TEST_F(ChapterTest, SavingCardClosedMidRequest)
{
    server.on("POST", "/api/progress/intentions").reply(Reply::hold());
    auto* state = new ChapterState(QStringLiteral("2025-03"), &window);
    ChapterCard* c = card(chapter(), state);
    QTest::mouseClick(c->tiles()[0], Qt::LeftButton);
    QTest::mouseClick(c->takeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // Both objects go while the request is open. Deleting a child takes it off its parent's list,
    // so the window will not delete it again.
    delete c;
    delete state;
    // An error answer takes the failure path, which would normally change the state and raise a
    // toast. The test passes if this runs through without touching the two deleted objects.
    server.release(Reply::json(QJsonObject {}, 500));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QCoreApplication::processEvents();
}

TEST_F(ChapterTest, Faces)
{
    English english;
    // An object without a month stands for a chapter not yet opened.
    ChapterCard* empty = card({});
    EXPECT_EQ(empty->face(), ChapterCard::Face::notOpened);
    auto* notice = empty->findChild<EmptyState*>("chapterNotOpened");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->bodyText()->text(), t()->progressNoChapterText(assistantNameIn(QStringLiteral("nom"))));

    // A month with neither proposals nor intentions leaves only the heading, and a blank title is
    // replaced by the month's name.
    ChapterCard* heading = card({ { "month", "2025-03" }, { "title", "" } });
    EXPECT_EQ(heading->face(), ChapterCard::Face::heading);
    EXPECT_EQ(heading->findChild<StyledText*>("chapterTitle")->text(), QStringLiteral("March 2025"));
    EXPECT_EQ(heading->findChild<StyledText*>("chapterMonth")->text(), QStringLiteral("MARCH 2025"));
    EXPECT_FALSE(heading->takeButton());
    EXPECT_FALSE(heading->changeButton());

    // Intentions without proposals: there is nothing to choose from, so no "Change" is offered.
    ChapterCard* taken = card(chapter({}, { proposal("Walk"), proposal("Read", "study") }));
    EXPECT_EQ(taken->face(), ChapterCard::Face::intentions);
    EXPECT_EQ(taken->findChildren<QWidget*>("intention").size(), 2);
    EXPECT_FALSE(taken->changeButton()) << "nothing to change to";
}

TEST_F(ChapterTest, ThousandsOfProposalsShowTheFirstAtOnceAndTheRestFollowTheChoice)
{
    constexpr int kProposals = 400;
    QJsonArray proposed;
    for (int i = 0; i < kProposals; ++i)
        proposed.append(QJsonObject { { "text", QStringLiteral("Proposal %1").arg(i) }, { "sphere", "rest" } });
    // Chosen earlier this month, before the page was opened again.
    auto* state = new ChapterState("2025-03", &window);
    // Index 350 is picked and reworded beforehand, so its tile must take both from the state
    // whenever it gets built.
    state->picks = { 350 };
    state->edits.insert(350, "My own words");
    QScrollArea area(&window);
    area.setWidgetResizable(true);
    area.resize(560, 700);
    auto* made = new ChapterCard(chapter(proposed), state, {});
    area.setWidget(made);
    area.show();
    ASSERT_EQ(made->face(), ChapterCard::Face::choice);
    const qsizetype first = made->tiles().size();
    ASSERT_GE(first, 1);
    // Shows that only part of the tiles exist at first; otherwise the rest of the test would not
    // exercise late building.
    EXPECT_LT(first, kProposals);
    EXPECT_EQ(made->tileText(0), "Proposal 0");

    // A pick while the rest are still to come.
    QTest::mouseClick(made->tiles()[0], Qt::LeftButton);
    // New tiles make the card longer, so the bar is pushed to the new end on each round. The cap
    // of 2000 rounds turns a build that stalls into a failure and not an endless loop.
    for (int round = 0; round < 2000 && made->tiles().size() < kProposals; ++round) {
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(made->tiles().size(), kProposals);
    EXPECT_TRUE(made->tiles()[0]->isSelected());
    EXPECT_TRUE(made->tiles()[350]->isSelected()) << "built after the choice, drawn from it";
    EXPECT_EQ(made->tileText(350), "My own words");
    EXPECT_FALSE(made->tiles()[349]->isSelected());
    EXPECT_EQ(state->count(), 2);

    // Taken, the card shows the intentions: tiles still due from the choice are never built.
    auto* taken = new ChapterCard(chapter(proposed, { proposal("Walk") }), state, {});
    // QScrollArea deletes the widget it held before, so `made` is gone from here on. The state
    // lives on as a child of the window and now serves the second card.
    area.setWidget(taken);
    state->changing = true;
    // `changing` is a plain field, so setting it alone tells nobody; notify() makes the card
    // switch its face.
    state->notify();
    ASSERT_EQ(taken->face(), ChapterCard::Face::choice);
    QCoreApplication::processEvents();
    state->changing = false;
    state->notify();
    ASSERT_EQ(taken->face(), ChapterCard::Face::intentions);
    // Several passes give leftover building work from the abandoned choice time to run, which
    // would then show up as tiles.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(taken->tiles().isEmpty());
}

TEST(ChapterLine, AThousandsLongBookBuildsTheColumnsInViewAndLetsTheFarOnesGo)
{
    English english;
    constexpr int kChapters = 5000;
    QJsonArray book;
    // The book is listed newest first, counting months on from January 1600: "Chapter 0" is
    // 1600-01 and "Chapter 4999" is 2016-08.
    for (int i = kChapters - 1; i >= 0; --i)
        book.append(QJsonObject { { "month", QDate(1600, 1, 1).addMonths(i).toString("yyyy-MM") },
            { "title", QStringLiteral("Chapter %1").arg(i) } });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new ChapterLine(book, {});
    layout->addWidget(line);
    window.resize(900, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(line->count(), kChapters);
    QScrollBar* bar = line->scrollArea()->horizontalScrollBar();
    // The line opens at its newest end, but the bar has a range only after layout, so both are
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    const auto titles = [line] {
        QStringList out;
        for (ChapterColumn* column : line->columns())
            out << column->titleText()->text();
        return out;
    };
    // Each built column has to sit on a multiple of the fixed width, which shows that columns keep
    // their own places although most of their neighbours do not exist.
    const auto placed = [line] {
        for (ChapterColumn* column : line->columns())
            if (column->x() % ChapterColumn::kWidth != 0 || column->width() != ChapterColumn::kWidth)
                return false;
        return true;
    };
    // The newest months show first; the oldest are not built.
    const int shown = line->scrollArea()->viewport()->width() / ChapterColumn::kWidth + 1;
    EXPECT_LE(line->columns().size(), 5 * shown);
    EXPECT_EQ(titles().last(), "Chapter 4999");
    EXPECT_FALSE(titles().contains("Chapter 0"));
    // The content is as wide as all the chapters together, so the last column ends exactly at its
    // right edge and the scroll bar covers the whole book.
    EXPECT_EQ(line->columns().last()->x() + ChapterColumn::kWidth, line->scrollArea()->widget()->width());
    EXPECT_TRUE(placed());

    // Scrolled to the start: the oldest are built in their places, the newest let go.
    bar->setValue(0);
    // Checked right after the scroll value changes, with no event processing in between, so the
    // columns must be built in direct response to the bar.
    EXPECT_EQ(titles().first(), "Chapter 0");
    EXPECT_FALSE(titles().contains("Chapter 4999"));
    EXPECT_LE(line->columns().size(), 5 * shown);
    EXPECT_EQ(line->columns().first()->x(), 0);
    EXPECT_TRUE(placed());
}

TEST(ChapterLine, ColumnsAndOrder)
{
    English english;
    const QJsonObject feb { { "month", "2025-02" }, { "title", "" }, { "summary", "" } };
    const QJsonObject jan { { "month", "2025-01" }, { "title", "Start" }, { "summary", "**Bold** start" } };
    QWidget window;
    window.resize(300, 300);
    // The book comes newest first and the running month separately; the line turns the book round
    // and puts the running month last.
    auto* line = new ChapterLine({ feb, jan }, { { "month", "2025-03" }, { "title", "Now" } }, &window);
    line->resize(300, 160);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(line->columns().size(), 3);
    QStringList dates;
    for (ChapterColumn* c : line->columns())
        dates.append(c->dateText()->text());
    EXPECT_EQ(dates, (QStringList { "January 2025", "February 2025", "March 2025 · now" })) << "oldest at the left";
    EXPECT_TRUE(line->columns()[2]->isCurrent());
    EXPECT_EQ(line->columns()[1]->titleText()->text(), QStringLiteral("February 2025")) << "the month twice";
    EXPECT_TRUE(line->startsAtEnd());
    QScrollBar* bar = line->scrollArea()->horizontalScrollBar();
    EXPECT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    ChapterLine single({ jan }, {});
    EXPECT_EQ(single.columns().size(), 1);
    // A single finished chapter with no running month has no newer end to jump to.
    EXPECT_FALSE(single.startsAtEnd());
    EXPECT_FALSE(single.columns()[0]->isCurrent());

    const BookChapter untitled(feb);
    EXPECT_EQ(untitled.titleText()->text(), QString()) << "the book card leaves the title empty";
    EXPECT_EQ(untitled.monthText()->text(), QStringLiteral("February 2025"));
    // A blank summary makes no text view at all, so callers must expect null here.
    EXPECT_FALSE(untitled.summary());
    const BookChapter titled(jan);
    EXPECT_TRUE(titled.summary());
}

} // namespace
