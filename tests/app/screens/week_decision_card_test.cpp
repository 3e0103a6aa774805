// The week decision card against the fixture server: which face shows for which data, the own-words
// dialog, and a choice offline, refused, answered, and answered after the card is gone.
#include "screens/week_decision_card.h"

#include "base/async.h"
#include "features/journal/time_weeks.h"
#include "screens/week.h"
#include "ui/controls.h"
#include "ui/sliced_column.h"
#include "ui/surfaces.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

using namespace testsupport;

namespace {

// A running week with three options: a numeric id, a text id, and one with an empty title. The
// extra keys are added last and replace those of the same name, so current({ { "to", "2025-03-11"
// } }) changes only the end date.
QJsonObject current(QJsonObject extra = {})
{
    QJsonObject c { { "week", 12 }, { "from", "2025-03-10" }, { "to", "2025-03-16" }, { "why", "Late evenings." },
        { "options",
            QJsonArray { QJsonObject { { "id", 7 }, { "title", "Walk after lunch" }, { "sphere", "health" },
                             { "how", "Around the block." } },
                QJsonObject { { "id", "b" }, { "title", "Phone away" }, { "sphere", "sleep" } },
                QJsonObject { { "id", "c" }, { "title", "" } } } } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        c.insert(it.key(), it.value());
    return c;
}

// Wraps a week the way the card receives it. An empty current object means there is no decision to
// show.
QJsonObject overview(const QJsonObject& c, QJsonArray history = {})
{
    return { { "current", c }, { "history", history } };
}

// Cards are mounted with callbacks that write into events, changed and chats, and the shared
// weekAnswered() is recorded beside them. That lets a test check who was told of a reply, and in
// which order.
class WeekDecisionCardTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        // A Wednesday inside the fixture's week of 10–16 March, so that week counts as running
        // whatever the real date is.
        TimeWeeks::setTodayForTesting(QDate(2025, 3, 12));
        // Keeps the checks from depending on how far an animation has got.
        AppMotion::setReducedOverride(true);
        weekAnswered().resetForTesting();
        // weekAnswered() is shared and outlives the test object that this lambda points to, so the
        // connection is kept to be cut again.
        m_answers = QObject::connect(&weekAnswered(), &WeekAnswered::changed, [this](const QJsonObject& week) {
            events << QStringLiteral("answered");
            answered = week;
        });
    }
    // Disconnecting comes first: a signal sent by the reset must not add to this test's records.
    void TearDown() override
    {
        QObject::disconnect(m_answers);
        weekAnswered().resetForTesting();
        AppMotion::setReducedOverride(std::nullopt);
        TimeWeeks::setTodayForTesting(std::nullopt);
        HomeTestBase::TearDown();
    }

    // onOpenChat stays unset unless withChat is given, and the row that asks about last week
    // depends on it.
    WeekDecisionCard* card(const QJsonObject& week, bool withChat = false)
    {
        WeekDecisionCard::Args args { .week = week, .onChanged = [this](const QJsonObject& reply) {
                                         events << QStringLiteral("changed");
                                         changed = reply;
                                     } };
        if (withChat)
            args.onOpenChat = [this](std::optional<QString> text) { chats << text.value_or(QString()); };
        return mount(new WeekDecisionCard(args), 700);
    }

    // Only tiles the user could see, in their order on the card; with another face up the list is
    // empty.
    static QList<OptionTile*> tiles(QWidget* root)
    {
        QList<OptionTile*> shown;
        for (OptionTile* tile : root->findChildren<OptionTile*>("weekOption"))
            if (tile->isVisibleTo(root))
                shown << tile;
        return shown;
    }
    // Ids are compared as text, so the option with the numeric id 7 is found as "7".
    static QStringList selected(QWidget* root)
    {
        QStringList ids;
        for (OptionTile* tile : tiles(root))
            if (tile->isSelected())
                ids << tile->property("optionId").toString();
        return ids;
    }
    template <typename T> static T* visible(QWidget* root, const char* name)
    {
        for (T* view : root->findChildren<T*>(QLatin1StringView(name)))
            if (view->isVisibleTo(root))
                return view;
        return nullptr;
    }
    // The dialog opens asynchronously, so this waits for it. Earlier dialogs may still be children
    // of the window, hence the check that it is visible and not finished. Gives nullptr when none
    // turns up in time.
    WeekCustomDialog* dialog()
    {
        WeekCustomDialog* found = nullptr;
        waitUntil([&] {
            for (auto* d : window->findChildren<WeekCustomDialog*>())
                if (d->isVisible() && !d->isFinished())
                    found = d;
            return found != nullptr;
        });
        return found;
    }
    // The bodies of all choices sent so far, in order of arrival. An empty list proves that
    // nothing left the card.
    QList<QJsonObject> posted() const
    {
        QList<QJsonObject> bodies;
        for (const Request& r : server.requests("/api/week/choose"))
            bodies << r.json();
        return bodies;
    }

    // The order matters here: "changed" is the card's own parent, "answered" the shared notice.
    QStringList events;
    QJsonObject changed;
    QJsonObject answered;
    // A chat opened without a text is recorded as an empty string.
    QStringList chats;

private:
    QMetaObject::Connection m_answers;
};

TEST_F(WeekDecisionCardTest, FaceByData)
{
    // A null badge or an empty title means that this part is not checked for the case. selected
    // and how are compared for every face except "none". The week that is over ends on 11 March,
    // one day before the fixed today.
    const struct {
        const char* name;
        QJsonObject week;
        const char* face;
        QStringList selected;
        const char* badge;
        QString title;
        bool how;
    } cases[] = {
        { "no decision", overview({}), "none", {}, nullptr, {}, false },
        { "week over", overview(current({ { "to", "2025-03-11" } })), "none", {}, nullptr, {}, false },
        { "nothing chosen", overview(current()), "options", {}, nullptr, "One small change for 10–16 March", false },
        { "chosen option gone", overview(current({ { "chosen", "x" } })), "options", {}, nullptr, {}, false },
        { "own change", overview(current({ { "chosen", "custom" }, { "custom", "Read at night" } })), "chosen", {},
            "weekEditBadge", "Read at night", false },
        { "an option", overview(current({ { "chosen", "7" } })), "chosen", {}, "weekSphereBadge", "Walk after lunch",
            true },
        { "own change left empty", overview(current({ { "chosen", "custom" }, { "custom", "" } })), "options", {},
            nullptr, {}, false },
    };
    for (const auto& c : cases) {
        WeekDecisionCard* view = card(c.week);
        EXPECT_EQ(view->face(), QString::fromLatin1(c.face)) << c.name;
        if (QString::fromLatin1(c.face) == u"none") {
            // With nothing to show the card takes no height, so it leaves no gap in the page
            // around it.
            EXPECT_EQ(view->sizeHint().height(), 0) << c.name;
            EXPECT_FALSE(view->card()->isVisibleTo(view)) << c.name;
            continue;
        }
        EXPECT_EQ(selected(view), c.selected) << c.name;
        if (c.badge)
            EXPECT_TRUE(visible<QWidget>(view, c.badge)) << c.name;
        if (!c.title.isEmpty())
            EXPECT_EQ(visible<StyledText>(view, "weekTitle")->text(), c.title) << c.name;
        // The "how" line belongs to a chosen option that has one; the options face and an own
        // change show none.
        EXPECT_EQ(visible<StyledText>(view, "weekHow") != nullptr, c.how) << c.name;
    }
    // Options with an empty title are not offered; the "why" shows under the title.
    WeekDecisionCard* open = card(overview(current()));
    // Three options are in the data and two have a title.
    EXPECT_EQ(tiles(open).size(), 2);
    EXPECT_EQ(visible<StyledText>(open, "weekWhy")->text(), "Late evenings.");
}

TEST_F(WeekDecisionCardTest, ChangingAChoiceShowsTheOptionsWithTheCurrentOneMarked)
{
    // Skipping is a choice like any other, so the card shows the chosen face.
    WeekDecisionCard* skipped = card(overview(current({ { "chosen", "skip" } })));
    EXPECT_EQ(skipped->face(), "chosen");
    EXPECT_TRUE(textsIn(skipped).contains("This week is without a change. That's okay too."));
    visible<QAbstractButton>(skipped, "weekChangedMind")->click();
    settle();
    EXPECT_EQ(skipped->face(), "options");
    // "skip" matches no tile, so none is marked.
    EXPECT_TRUE(selected(skipped).isEmpty());

    WeekDecisionCard* picked = card(overview(current({ { "chosen", "b" } })));
    visible<QAbstractButton>(picked, "weekChange")->click();
    settle();
    EXPECT_EQ(picked->face(), "options");
    EXPECT_EQ(selected(picked), QStringList { "b" });
    // The flag lives with the card: new data from the parent keeps the options up.
    picked->setWeek(overview(current({ { "chosen", "7" } })));
    settle();
    // The mark follows the new data, from "b" to "7", while the options stay up although the week
    // has a choice.
    EXPECT_EQ(selected(picked), QStringList { "7" });
}

TEST_F(WeekDecisionCardTest, OwnWordsDialog)
{
    // Only the last part of this test gets as far as using this reply.
    server.on("POST", "/api/week/choose").reply(Reply::json(overview(current({ { "chosen", "custom" } }))));
    WeekDecisionCard* view = card(overview(current({ { "custom", "Earlier" } })));

    // Cancelled, Escape or only blanks: nothing is sent.
    detach(view->custom(), "test");
    // custom() goes on only when its dialog ends, so it runs detached and the test plays the user
    // meanwhile.
    WeekCustomDialog* d = dialog();
    ASSERT_TRUE(d);
    // Called without a text, the dialog starts from the own words stored with the week.
    EXPECT_EQ(d->field()->text(), "Earlier");
    EXPECT_TRUE(waitUntil([d] { return d->field()->hasFocus(); }));
    d->findChild<QPushButton*>("cancel")->click();
    settle();
    detach(view->custom(), "test");
    d = dialog();
    // Blanks are trimmed before the check for an empty text, so this counts as having written
    // nothing.
    d->field()->setText("   ");
    d->findChild<QPushButton*>("choose")->click();
    settle();
    EXPECT_TRUE(posted().isEmpty());

    // The field stops at 120 characters and counts them.
    detach(view->custom(), "test");
    d = dialog();
    // Ten characters too many: the rest is cut off and not refused.
    d->field()->setText(QString(130, u'a'));
    EXPECT_EQ(d->field()->text().size(), 120);
    EXPECT_EQ(d->counter()->text(), "120/120");
    // Ends the dialog without a choice, so nothing is sent.
    d->finish();
    settle();

    // An option's edit button starts from its title and sends the own words, not the option.
    tiles(view).first()->findChild<QToolButton*>("optionEdit")->click();
    d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->field()->text(), "Walk after lunch");
    d->field()->setText("  Walk after dinner ");
    d->findChild<QPushButton*>("choose")->click();
    // The reply reaching the parent marks the end of the whole path: dialog, request, answer.
    ASSERT_TRUE(waitUntil([this] { return !changed.isEmpty(); }));
    ASSERT_EQ(posted().size(), 1);
    // The text arrives trimmed, under the option "custom" and not the id 7 it started from. The
    // week is sent as text, though the data has the number 12.
    EXPECT_EQ(
        posted().first(), QJsonObject({ { "option", "custom" }, { "text", "Walk after dinner" }, { "week", "12" } }));
}

TEST_F(WeekDecisionCardTest, ChooseOfflineOrRefused)
{
    WeekDecisionCard* view = card(overview(current()));
    // Offline is decided before sending: the tap ends in a toast and no request is made.
    Api::instance()._markOffline(QDateTime::currentDateTime());
    tiles(view).first()->click();
    settle();
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(view->face(), "options");
    EXPECT_EQ(toastText(), "Without a connection the choice won't be saved — pick once you're back online");
    EXPECT_TRUE(server.requests("/api/week/choose").isEmpty());
    Api::instance()._markOnline();

    server.on("POST", "/api/week/choose").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    // The offline toast may still be up; it has to go, or the wait below could read the old text.
    if (Toast* shown = currentToast(window.get()))
        shown->dismiss();
    // Calls the choice directly, so the test can wait for its end and check that busy is cleared
    // on failure too.
    await(view->choose(QStringLiteral("skip")));
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(view->face(), "options");
    EXPECT_TRUE(waitUntil([this] { return toastText().startsWith("Not saved: "); })) << toastText().toStdString();
    // A choice that wasn't saved is told neither to the parent nor to the shared listeners.
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(WeekDecisionCardTest, ChooseAnswersTheParentThenEveryone)
{
    const QJsonObject reply = overview(current({ { "chosen", "b" } }));
    server.on("POST", "/api/week/choose").reply(Reply::hold());
    // Starts from a week already skipped, so the options show only because of the changing flag.
    // That makes its clearing at the end visible.
    WeekDecisionCard* view = card(overview(current({ { "chosen", "skip" } })));
    visible<QAbstractButton>(view, "weekChangedMind")->click();
    settle();
    // The second tile is option "b".
    tiles(view).at(1)->click();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/week/choose").size() == 1; }));
    EXPECT_TRUE(view->busy());
    EXPECT_EQ(view->face(), "busy");
    // An offered option is sent by its id alone; "text" goes only with own words.
    EXPECT_EQ(posted().first(), QJsonObject({ { "option", "b" }, { "week", "12" } }));
    server.release(Reply::json(reply));
    ASSERT_TRUE(waitUntil([this] { return events.size() == 2; }));
    // The parent hears first, then everyone else, both with the same reply.
    EXPECT_EQ(events, QStringList({ "changed", "answered" }));
    EXPECT_EQ(changed, reply);
    EXPECT_EQ(answered, reply);
    // The reply is also kept, so a page opened later can still read it.
    EXPECT_EQ(weekAnswered().value(), reply);
    EXPECT_FALSE(view->busy());
    EXPECT_FALSE(view->changing());
}

TEST_F(WeekDecisionCardTest, ACardGoneBeforeTheReplyDropsIt)
{
    server.on("POST", "/api/week/choose").reply(Reply::hold());
    WeekDecisionCard* view = card(overview(current()));
    tiles(view).first()->click();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/week/choose").size() == 1; }));
    // The request is already out, so the reply will find no card.
    delete view;
    server.release(Reply::json(overview(current({ { "chosen", "7" } }))));
    settle();
    // The condition is never true: this is a plain wait of 200 ms, giving a late notice time to
    // appear before its absence is checked.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(weekAnswered().value().has_value());
}

TEST_F(WeekDecisionCardTest, OwnWordsBeginEachTypedSentenceInCapitals)
{
    WeekDecisionCard* view = card(overview(current()));
    // The dialog's first text, the keys typed after it, and what the field must then hold. A
    // capital needs the very start or a sentence mark followed by a space, so "later.so" stays as
    // typed. Leading blanks don't count as the start, a digit does. Text that was there before is
    // not changed, as "a book" shows.
    const struct {
        const char* start;
        const char* typed;
        const char* result;
    } cases[] = {
        { "", "walk. then run? yes! ok", "Walk. Then run? Yes! Ok" },
        { "Earlier", " and later.so", "Earlier and later.so" },
        { "a book", " ", "a book " },
        { "", "   \u0448\u0430\u0433", "   \u0428\u0430\u0433" },
        { "", "1 step", "1 step" },
    };
    for (const auto& c : cases) {
        detach(view->custom(QString::fromUtf8(c.start)), "test");
        WeekCustomDialog* d = dialog();
        ASSERT_TRUE(d) << c.typed;
        // Moves the cursor to the end without selecting, so typing adds to the first text and
        // doesn't replace it.
        d->field()->end(false);
        // Key by key, as a keyboard sends them (letters beyond ASCII too).
        for (const QChar letter : QString::fromUtf8(c.typed)) {
            // For a letter the key code is that of its capital, while the event's text carries the
            // letter as typed. Without the lower-case text there would be nothing for the field to
            // change.
            const auto key = Qt::Key(letter.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Press, d->field(), key, QString(letter), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, d->field(), key, QString(letter), Qt::NoModifier);
        }
        EXPECT_EQ(d->field()->text(), QString::fromUtf8(c.result)) << c.typed;
        d->finish();
        settle();
    }
    EXPECT_TRUE(posted().isEmpty());
}

TEST_F(WeekDecisionCardTest, HundredsOfOptionsAreBuiltAsTheyComeIntoView)
{
    QJsonArray options;
    // Every seventh title is empty, from 3 up to 395, which makes 57 options that must not be
    // offered. The chosen 399 has a title and is the very last.
    for (int i = 0; i < 400; ++i)
        options.append(QJsonObject { { "id", i },
            { "title", i % 7 == 3 ? QString() : QStringLiteral("Change %1").arg(i) }, { "sphere", "health" } });
    WeekDecisionCard* view = new WeekDecisionCard(
        { .week = overview(current({ { "options", options }, { "chosen", "399" } })), .onChanged = {} });
    // The scroll area takes ownership of the card, so this card isn't mounted in the test window.
    // A fixed height of 600 keeps most of the list out of view.
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setWidget(view);
    area.resize(700, 600);
    area.show();
    // Changing the choice: the options with the current one marked.
    view->setChanging(true);
    // Plenty of turns for the list to build what it wants to without scrolling; it must still stop
    // well short of all 343.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    const int first = int(tiles(view).size());
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 200);

    auto* list = view->findChild<SlicedColumn*>("weekOptionList");
    ASSERT_TRUE(list);
    // The end of the scroll range moves down as tiles are added, so it is read anew on each round.
    // The limit of rounds turns a list that never fills into a failure instead of a hang.
    for (int round = 0; round < 5000 && !list->isFilled(); ++round) {
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    const QList<OptionTile*> all = tiles(view);
    // 343 tiles: each titled option is built once, and the first and last ids below show that the
    // order held.
    ASSERT_EQ(all.size(), 400 - 57);
    EXPECT_EQ(all.first()->property("optionId").toString(), "0");
    EXPECT_EQ(all.last()->property("optionId").toString(), "399");
    // The marked tile is the last to be built, so the mark must also reach tiles made long after
    // the choice was set.
    EXPECT_EQ(selected(view), QStringList { "399" });
}

TEST_F(WeekDecisionCardTest, AskHowRowOnlyWithTheChat)
{
    // The previous week, with a change in own words and no reflection on it yet: the case in which
    // the card asks how it went.
    const QJsonObject last { { "from", "2025-03-04" }, { "to", "2025-03-10" }, { "chosen", "custom" },
        { "custom", "Lunch away from the desk" } };
    const QJsonObject week = overview(current({ { "chosen", "7" } }), QJsonArray { last });
    // The same data without a chat to open shows no row.
    EXPECT_FALSE(visible<QWidget>(card(week, false), "weekAskHow"));

    WeekDecisionCard* view = card(week, true);
    auto* row = visible<GlassCard>(view, "weekAskHow");
    ASSERT_TRUE(row);
    EXPECT_TRUE(textsIn(row).first().startsWith(QString::fromUtf8("How did “Lunch away from the desk” go?")));
    row->click();
    // The tap opens the chat with the beginning of a message; it ends in a colon and a space for
    // the user to go on writing.
    EXPECT_EQ(chats, QStringList { QString::fromUtf8("About last week's change “Lunch away from the desk”: ") });

    // Told about already: no row.
    QJsonObject told = last;
    // A stored reflection is all that differs from the case above.
    told.insert("reflection", "Good");
    EXPECT_FALSE(
        visible<QWidget>(card(overview(current({ { "chosen", "7" } }), QJsonArray { told }), true), "weekAskHow"));
}

} // namespace
