// The lower sections of the progress page: quests, comebacks, rhythms and the chronicle with its marks.
#include "features/progress/chronicle.h"

#include "features/progress/milestone_line.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/icons.h"
#include "ui/styled_text.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Switches the text language to English for one scope. The member initialiser reads the old
// language before the constructor body changes it, and the destructor puts it back, so a test that
// leaves early through an ASSERT restores it too.
struct English {
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

// Calls make with 0 to n - 1 in that order, so a title made from the index tells which items a
// section kept.
QJsonArray many(int n, const std::function<QJsonObject(int)>& make)
{
    QJsonArray out;
    for (int i = 0; i < n; ++i)
        out.append(make(i));
    return out;
}

// Builds the sections of one document and parents them to root, which then owns them and makes
// them searchable by object name. The callback captures this and appends to rejected, so the
// object has to stay where it was built for as long as its rows can be clicked.
struct Sections {
    QWidget root;
    QList<QJsonObject> rejected;
    explicit Sections(const QJsonObject& doc)
    {
        for (QWidget* w : chronicleSections(doc, [this](const QJsonObject& m) { rejected.append(m); }))
            w->setParent(&root);
    }
    QList<MilestoneLine*> lines(const char* section) const
    {
        // A section that was left out gives an empty list instead of a null access, so its size
        // compares as 0. Taking element 0 still needs a section that exists.
        QWidget* s = root.findChild<QWidget*>(QString::fromLatin1(section));
        return s ? s->findChildren<MilestoneLine*>() : QList<MilestoneLine*> {};
    }
};

TEST(Chronicle, HowManyOfEach)
{
    English english;
    // Three lists are longer than what their sections show: 20 story items give 14 rows, 8 returns
    // give 6 and 5 rhythms give 4. The 9 quests all stay, so a limit put on them by mistake would
    // show up here.
    const QJsonObject doc {
        { "story",
            many(20,
                [](int i) {
                    return QJsonObject { { "title", QString::number(i) } };
                }) },
        { "returns",
            many(8,
                [](int i) {
                    return QJsonObject { { "text", QString::number(i) } };
                }) },
        { "rhythms",
            many(5,
                [](int i) {
                    // Index 0 runs from 2025-03-01 to 2025-03-07 and index 4 from 2025-03-05 to
                    // 2025-03-11. The end day is padded to two digits because it passes 9 from
                    // index 3 on.
                    return QJsonObject { { "from", QStringLiteral("2025-03-0%1").arg(i + 1) },
                        { "to", QStringLiteral("2025-03-%1").arg(i + 7, 2, 10, QLatin1Char('0')) }, { "title", "R" } };
                }) },
        { "quests",
            many(9,
                [](int i) {
                    return QJsonObject { { "title", QString::number(i) } };
                }) },
    };
    const Sections s(doc);
    EXPECT_EQ(s.lines("chronicleSection").size(), 14);
    EXPECT_EQ(s.lines("returnsSection").size(), 6);
    EXPECT_EQ(s.lines("rhythmsSection").size(), 4);
    EXPECT_EQ(s.lines("questsSection").size(), 9) << "every quest";
    EXPECT_EQ(s.lines("rhythmsSection")[0]->dateView()->text(), QStringLiteral("1–7 March"));
    EXPECT_FALSE(s.lines("questsSection")[0]->dateView()) << "quests have no date column";

    // Only direct children are listed, because a recursive search would mix the widgets inside the
    // rows with the sections themselves.
    QStringList order;
    for (QWidget* w : s.root.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        order.append(w->objectName());
    EXPECT_EQ(order, (QStringList { "questsSection", "returnsSection", "rhythmsSection", "chronicleSection" }));
    // The story array is not empty, but neither 1 nor "x" is an object, so not even an empty
    // section may be created.
    EXPECT_TRUE(Sections(QJsonObject { { "story", QJsonArray { 1, "x" } } }).root.children().isEmpty())
        << "lists without objects show nothing";
}

TEST(Chronicle, RowsDatesColoursAndMarks)
{
    English english;
    // The name is read after English is set, since it becomes part of the expected marks text
    // further down.
    const QString money = Cat::sphere(u"money").name();
    const QJsonObject doc {
        { "quests",
            QJsonArray { QJsonObject { { "title", "Bare" } },
                QJsonObject { { "title", "Empty" }, { "spheres", QJsonArray {} } },
                QJsonObject { { "title", "Money" }, { "spheres", QJsonArray { "money", "work" } } } } },
        { "returns",
            QJsonArray { QJsonObject { { "date", "2025-03-05T22:10:00" }, { "text", "Back" }, { "sphere", "study" } },
                QJsonObject { { "date", "soon" }, { "text", "Odd" } } } },
        { "story",
            QJsonArray { QJsonObject { { "kind", "goal" }, { "title", "G" }, { "bonus", 2 }, { "first_in", "money" },
                             { "why", "because" }, { "xp", 12 }, { "key", "k1" }, { "date", "2025-03-01" } },
                QJsonObject { { "title", "N" }, { "bonus", 1.0 }, { "xp", 0 }, { "key", "" } },
                QJsonObject { { "title", "W" }, { "why", "only why" } } } },
    };
    const Sections s(doc);
    const QList<MilestoneLine*> quests = s.lines("questsSection");
    ASSERT_EQ(quests.size(), 3);
    // No entry uses this sphere name, so its colour serves as the fallback tint that a missing and
    // an empty spheres list must both give.
    const QColor other = Cat::sphere(u"anything").color(quests[0]);
    EXPECT_EQ(quests[0]->findChild<IconView*>()->tint(), other) << "no spheres: the other category";
    EXPECT_EQ(quests[1]->findChild<IconView*>()->tint(), other) << "empty spheres";
    // With money and work listed, the first sphere decides the tint.
    EXPECT_EQ(quests[2]->findChild<IconView*>()->tint(), Cat::sphere(u"money").color(quests[2]));

    const QList<MilestoneLine*> returns = s.lines("returnsSection");
    // The time is dropped and the day comes first. The unreadable date "soon" keeps its date view
    // with empty text, unlike quests, which have no such view.
    EXPECT_EQ(returns[0]->dateView()->text(), QStringLiteral("05.03"));
    EXPECT_EQ(returns[1]->dateView()->text(), QString());

    const QList<MilestoneLine*> story = s.lines("chronicleSection");
    ASSERT_EQ(story.size(), 3);
    EXPECT_EQ(story[0]->textView()->text(), QStringLiteral("Goal reached: G"));
    // The marks follow a fixed order, joined by middle dots: the rarity from bonus 2, then the
    // sphere from first_in, then why.
    EXPECT_EQ(story[0]->marksView()->text(),
        QStringLiteral("★ rare milestone · first milestone in «") + money + QStringLiteral("» · because"));
    EXPECT_EQ(story[0]->xpView()->text(), QStringLiteral("+12"));
    EXPECT_EQ(story[0]->dateView()->text(), QStringLiteral("01.03"));
    // A bonus written as 1.0 counts as 1, and an xp of 0 creates no xp view instead of showing +0.
    EXPECT_EQ(story[1]->marksView()->text(), QStringLiteral("notable milestone"));
    EXPECT_FALSE(story[1]->xpView());
    EXPECT_FALSE(story[2]->marksView()) << "a why without marks shows no second line";
    // A bonus of 3 has no wording of its own, so with no other mark the result is nullopt and not
    // an empty string.
    EXPECT_EQ(milestoneMarks({ { "bonus", 3 } }), std::nullopt);

    // Only a milestone with a key takes a long press, and no row takes a tap.
    EXPECT_TRUE(story[0]->hasLongPress());
    // An empty key, as here, and an absent key, as in the next row, both leave the row without a
    // long press.
    EXPECT_FALSE(story[1]->hasLongPress());
    EXPECT_FALSE(story[2]->hasLongPress());
    QTest::mouseClick(story[0], Qt::LeftButton);
    EXPECT_TRUE(s.rejected.isEmpty());
    // The right button stands in for the long press. The callback has to run before mouseClick
    // returns, because the count is checked without waiting.
    QTest::mouseClick(story[0], Qt::RightButton);
    ASSERT_EQ(s.rejected.size(), 1);
    EXPECT_EQ(s.rejected[0].value("key"), QJsonValue("k1"));
}

} // namespace
