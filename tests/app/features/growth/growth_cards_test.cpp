// The goals page's pieces: the lists drawn from a document, the date wording, and what each card shows
// and lets the user tap.
#include "features/growth/growth_cards.h"

#include "l10n/l10n.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/styled_text.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Builds JSON documents by hand and passes them straight to the growth lists, the date formatter
// and the card widgets, with no server or screen in between. The first tests sort one document
// into its lists, the next ones turn dates into words, and the rest build single cards and read
// their texts, bars and tappable rows. English switches the shared text language for its own scope
// and puts the old one back, so a test that compares wording creates it before the first widget or
// date. titles and texts flatten a result into a string list, so one comparison covers content,
// order and count.
struct English {
    // Initialised before the constructor body runs, so this holds the language from before the
    // switch to English.
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

// An item whose key is missing or not a string still adds an empty string, so the length of the
// result matches the number of items.
QStringList titles(const QList<QJsonObject>& items, const char* key = "title")
{
    QStringList out;
    for (const QJsonObject& item : items)
        out.append(item.value(key).toString());
    return out;
}

// The search goes through the whole subtree by object name. With no such view the list is empty,
// which lets a case expect absence by comparing with {}.
QStringList texts(QWidget* root, const QString& name)
{
    QStringList out;
    for (StyledText* text : root->findChildren<StyledText*>(name))
        out.append(text->text());
    return out;
}

TEST(GrowthLists, GoalsByStatusInServerOrder)
{
    // A2 has no status and A3 has "Done" with a capital, so neither equals "done" or "paused" and
    // both land in the active list. The bare string is not an object and is dropped.
    const QJsonObject document { { "goals",
        QJsonArray { QJsonObject { { "title", "P1" }, { "status", "paused" } },
            QJsonObject { { "title", "A1" }, { "status", "active" } },
            QJsonObject { { "title", "R1" }, { "status", "done" } }, "not a goal", QJsonObject { { "title", "A2" } },
            QJsonObject { { "title", "R2" }, { "status", "done" } },
            QJsonObject { { "title", "A3" }, { "status", "Done" } } } } };
    const GrowthLists lists = GrowthLists::of(document);
    EXPECT_EQ(titles(lists.active), (QStringList { "A1", "A2", "A3" })) << "any other status is in progress";
    EXPECT_EQ(titles(lists.reached), (QStringList { "R1", "R2" }));
    EXPECT_EQ(titles(lists.paused), (QStringList { "P1" }));
    // A "goals" value that is not an array gives an empty list instead of a failure.
    EXPECT_TRUE(GrowthLists::of({ { "goals", "none" } }).active.isEmpty());
}

TEST(GrowthLists, Achievements)
{
    // An undefined unlocked leaves the key out altogether, while QJsonValue::Null stores an
    // explicit null, so both forms of "not earned" can be written.
    const auto item = [](const char* title, QJsonValue focus, QJsonValue unlocked = QJsonValue::Undefined) {
        QJsonObject out { { "title", title }, { "focus", focus } };
        if (!unlocked.isUndefined())
            out.insert("unlocked", unlocked);
        return out;
    };
    // Walking the array: F1, F2 and F3 fill the three places, which leaves F4 and F5 out. Won has
    // a date and moves to the earned list. "Text focus" carries the string "true", not the
    // boolean, so it is not taken.
    const QJsonObject document { { "achievements",
        QJsonArray { item("F1", true), item("Won", true, "2025-03-01"), item("F2", true, QJsonValue::Null),
            item("Not focus", false), item("Text focus", "true"), item("F3", true), item("F4", true), item("F5", true),
            item("April", false, "2025-04-12"), item("Later in March", QJsonValue::Null, "2025-03-20") } } };
    const GrowthLists lists = GrowthLists::of(document);
    EXPECT_EQ(titles(lists.upForGrabs), (QStringList { "F1", "F2", "F3" }))
        << "the first three to go for; a null unlocked is not earned";
    // The document order is Won, April, Later in March. Sorting by date, newest first, gives
    // 04-12, 03-20, 03-01.
    EXPECT_EQ(titles(lists.earned), (QStringList { "April", "Later in March", "Won" }))
        << "most recent first; an earned one to go for shows only here";
}

TEST(GrowthLists, TheLastFortyMomentsNewestFirst)
{
    QJsonArray moments;
    // Texts 1 to 50 number the moments in document order. The last forty are 11 to 50, and
    // reversed they run from 50 down to 11.
    for (int i = 1; i <= 50; ++i)
        moments.append(QJsonObject { { "text", QString::number(i) } });
    const QList<QJsonObject> shown = GrowthLists::of({ { "moments", moments } }).moments;
    ASSERT_EQ(shown.size(), 40);
    EXPECT_EQ(shown.first().value("text"), "50");
    EXPECT_EQ(shown.last().value("text"), "11");
    // The number between the two objects is skipped, and the remaining a and b come out reversed.
    EXPECT_EQ(
        titles(
            GrowthLists::of(
                { { "moments", QJsonArray { QJsonObject { { "text", "a" } }, 1, QJsonObject { { "text", "b" } } } } })
                .moments,
            "text"),
        (QStringList { "b", "a" }));
}

TEST(GrowthDate, Patterns)
{
    English english;
    // The timestamps at 23:30 expect the day written in the string. Converting 23:30Z to a local
    // time ahead of UTC could turn 5 March into 6 March. Text that is no date, month 13, null and
    // undefined all give an empty string.
    const struct {
        QJsonValue value;
        QString pattern;
        QString text;
    } cases[] = {
        { "2025-03-05", "d MMMM", "5 March" },
        { "2025-03-05T23:30:00Z", "d MMMM", "5 March" },
        { "2025-03-05T23:30:00.250+03:00", "d MMM", "5 Mar" },
        { "2025-04-12", "d MMMM y", "12 April 2025" },
        { "yesterday", "d MMMM", "" },
        { "2025-13-01", "d MMMM", "" },
        { QJsonValue::Null, "d MMMM", "" },
        { QJsonValue::Undefined, "d MMMM", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(growthDate(c.value, c.pattern), c.text) << c.value.toString().toStdString();
    EXPECT_EQ(growthDate("2025-03-05"), "5 March") << "the default pattern";
}

TEST(GoalCard, StepsBarAndTaps)
{
    English english;
    // Three of the four entries are objects: one done and counted, one done with counted false,
    // one open. The stray string must not take up a row, an index or a share of the bar.
    const QJsonObject goal { { "id", "g1" }, { "title", "Run" }, { "sphere", "health" }, { "horizon", "by May" },
        { "why", "Energy" },
        { "steps",
            QJsonArray { QJsonObject { { "text", "Shoes" }, { "done", true } }, "a stray item",
                QJsonObject { { "text", "5 km" }, { "done", true }, { "counted", false } },
                QJsonObject { { "text", "10 km" }, { "counted", false } } } } };
    // Declared before the card because the callback holds a reference to it, so it outlives the
    // card.
    QList<QPair<qint64, QString>> taps;
    GoalCard card({ .goal = goal, .onStep = [&](qint64 index, const QString& text) { taps.append({ index, text }); } });
    card.resize(500, 400);
    card.show();
    EXPECT_EQ(card.lineText()->text(), "Health and sport · by May");
    ASSERT_TRUE(card.whyText());
    EXPECT_EQ(card.whyText()->text(), "Energy");
    ASSERT_TRUE(card.bar());
    // Both done steps fill the bar, the unconfirmed one included: 2 of 3 objects, with the stray
    // string left out of the total.
    EXPECT_DOUBLE_EQ(card.bar()->fillFraction(), 2.0 / 3.0);
    const QList<KevaPress*>& rows = card.stepRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0]->isTappable()) << "done and counted";
    EXPECT_TRUE(rows[1]->isTappable()) << "done by the assistant, not yet confirmed";
    EXPECT_TRUE(rows[2]->isTappable());
    EXPECT_FALSE(rows[0]->findChild<StyledText*>("stepConfirm"));
    StyledText* confirmLabel = rows[1]->findChild<StyledText*>("stepConfirm");
    ASSERT_TRUE(confirmLabel);
    EXPECT_EQ(confirmLabel->text(), "confirm");
    EXPECT_EQ(confirmLabel->toolTip(), t()->goalsStepConfirmHint());
    EXPECT_FALSE(rows[2]->findChild<StyledText*>("stepConfirm")) << "only a done step waits for confirmation";
    // All three rows are clicked, the finished one too. Only two taps arriving shows that a row
    // that is not tappable swallows its click.
    for (KevaPress* row : rows)
        QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(taps, (QList<QPair<qint64, QString>> { { 1, "5 km" }, { 2, "10 km" } }))
        << "indices count the object steps only";

    const QJsonObject thirds { { "steps",
        QJsonArray { QJsonObject { { "done", true } }, QJsonObject {}, QJsonObject {} } } };
    const GoalCard oneThird({ .goal = thirds });
    // Without an onStep callback no row is tappable, not even the open or unconfirmed ones.
    const GoalCard noCallback({ .goal = goal });
    for (KevaPress* row : noCallback.stepRows())
        EXPECT_FALSE(row->isTappable());
    // A why that is a number counts as no text, and an empty horizon adds no separator after the
    // sphere.
    const QJsonObject plain { { "title", "Plain" }, { "sphere", "money" }, { "why", 3 }, { "horizon", "" } };
    const GoalCard bare({ .goal = plain });
    EXPECT_EQ(bare.lineText()->text(), "Money");
    EXPECT_FALSE(bare.whyText());
    EXPECT_FALSE(bare.bar()) << "no steps, no bar";
}

TEST(GoalCard, FinishedShowsTheHeadOnly)
{
    English english;
    // An open step, which would give an unfinished card a row and a bar, so their absence below
    // comes from the finished flag.
    const QJsonArray steps { QJsonObject { { "text", "Open" } } };
    // A done_at that cannot be read as a date gives empty text, so the line ends right after
    // "reached ". A paused goal shows only its state, even when it has a horizon.
    const struct {
        QJsonObject goal;
        QString line;
    } cases[] = {
        { { { "status", "done" }, { "done_at", "2025-04-12" } }, "reached 12 April" },
        { { { "status", "done" }, { "done_at", "last spring" } }, "reached " },
        { { { "status", "paused" }, { "horizon", "May" } }, "paused" },
    };
    for (const auto& c : cases) {
        QJsonObject goal = c.goal;
        goal.insert("why", "Because");
        goal.insert("steps", steps);
        bool tapped = false;
        GoalCard card({ .goal = goal, .finished = true, .onStep = [&](qint64, const QString&) { tapped = true; } });
        EXPECT_EQ(card.lineText()->text(), c.line);
        EXPECT_FALSE(card.whyText());
        EXPECT_FALSE(card.bar());
        EXPECT_TRUE(card.stepRows().isEmpty());
        EXPECT_FALSE(card.isTappable());
        EXPECT_FALSE(tapped);
    }
}

TEST(Badges, CardsSheetAndMoment)
{
    English english;
    const QJsonObject earned { { "title", "First 5 km" }, { "sphere", "health" }, { "unlocked", "2025-04-12" },
        { "note", "No walking breaks." } };
    // The small badge gives the date without a year, while the sheet below writes it with one.
    Badge badge(earned);
    EXPECT_EQ(badge.dateText()->text(), "12 April");
    EXPECT_TRUE(badge.isTappable());

    // Without an emoji the sheet falls back to ✨. An empty note and a note that is a number both
    // leave the note view out, hence the empty lists.
    const struct {
        QJsonObject achievement;
        QStringList emoji;
        QString line;
        QStringList note;
    } cases[] = {
        { earned, { "✨" }, "Health and sport · 12 April 2025", { "No walking breaks." } },
        { { { "title", "X" }, { "emoji", "🏃" }, { "sphere", "money" }, { "unlocked", "2025-03-01" }, { "note", "" } },
            { "🏃" }, "Money · 1 March 2025", {} },
        { { { "title", "X" }, { "sphere", "money" }, { "unlocked", "2025-03-01" }, { "note", 4 } }, { "✨" },
            "Money · 1 March 2025", {} },
    };
    for (const auto& c : cases) {
        // The content comes back without a parent here, so the unique_ptr owns it and frees it at
        // the end of the pass.
        std::unique_ptr<QWidget> sheet(Badge::sheetContent(c.achievement));
        EXPECT_EQ(texts(sheet.get(), "sheetEmoji"), c.emoji);
        auto* header = sheet->findChild<SheetHeader*>();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->titleText()->text(), c.achievement.value("title").toString());
        EXPECT_EQ(header->subtitleText()->text(), c.line);
        EXPECT_EQ(texts(sheet.get(), "sheetNote"), c.note);
    }

    const QJsonObject toGo { { "title", "Early bird" }, { "how", "Up at 7" } };
    FocusBadge focus(toGo);
    EXPECT_EQ(focus.titleText()->text(), "Early bird");
    EXPECT_FALSE(focus.isTappable());

    // A moment uses the short month, 5 Mar, where the badge above spells it out.
    const QJsonObject sunrise { { "date", "2025-03-05" }, { "text", "Sunrise" } };
    MomentRow moment(sunrise);
    EXPECT_EQ(moment.dateText()->text(), "5 Mar");
    EXPECT_EQ(moment.textView()->text(), "Sunrise");
}

} // namespace
