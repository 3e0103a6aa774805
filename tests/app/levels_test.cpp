// Words for levels: ranks, short sphere labels and the month names of the level path.
#include "l10n/l10n.h"
#include "levels.h"

#include <gtest/gtest.h>

namespace {

// Switches the text language for one scope. The initializer of before runs ahead of the
// constructor body, so it holds the language from before the switch, and the destructor puts that
// back even when a failed assertion leaves the test early.
struct Language {
    QString before = textLanguage();
    explicit Language(const char* code) { setTextLanguage(QString::fromLatin1(code)); }
    ~Language() { setTextLanguage(before); }
};

TEST(Levels, RankOfAnOverallLevel)
{
    Language en("en");
    // The pairs sit on the edges of ranks: 2 still has the first rank and 3 the next, 69 is the
    // last level before the top rank, and 500 shows that the top rank has no upper end.
    const struct {
        qint64 level;
        const char* rank;
    } cases[] = { { 0, "First steps" }, { 1, "First steps" }, { 2, "First steps" }, { 3, "Picking up pace" },
        { 5, "Own route" }, { 69, "The long road" }, { 70, "Living legend" }, { 500, "Living legend" } };
    for (const auto& c : cases)
        EXPECT_EQ(levels::rank(c.level), QString::fromUtf8(c.rank)) << c.level;
}

TEST(Levels, SphereLabelsAndMonths)
{
    Language en("en");
    EXPECT_EQ(levels::sphereShort(QStringLiteral("growth")), QStringLiteral("Projects"));
    EXPECT_EQ(levels::sphereShort(QStringLiteral("social")), QStringLiteral("People"));
    // An unknown id gives an empty text. QString compares null and empty as equal, so either
    // result passes.
    EXPECT_EQ(levels::sphereShort(QStringLiteral("commute")), QString());
    EXPECT_EQ(levels::sphereShort(QString()), QString());
    // A sphere added to the order without a short label fails here.
    for (const QString& id : levels::sphereOrder())
        EXPECT_FALSE(levels::sphereShort(id).isEmpty()) << qPrintable(id);

    EXPECT_EQ(levels::monthTitle(QStringLiteral("2025-03")), QStringLiteral("March 2025"));
    EXPECT_EQ(levels::monthShort(QStringLiteral("2024-01")), QStringLiteral("Jan"));
    // Rejected are an empty text, a month of one digit, a month past 12 and a text without a year.
    for (const char* bad : { "", "2025-3", "2025-13", "March" }) {
        EXPECT_EQ(levels::monthTitle(QString::fromLatin1(bad)), QString()) << bad;
        EXPECT_EQ(levels::monthShort(QString::fromLatin1(bad)), QString()) << bad;
    }
    // Nested in the English scope: this one saves "en" and is destroyed first, so the language
    // from before the test comes back last.
    Language ru("ru");
    EXPECT_EQ(levels::monthTitle(QStringLiteral("2025-03")), QStringLiteral("Март 2025"));
    EXPECT_EQ(levels::monthShort(QStringLiteral("2024-01")), QStringLiteral("янв."));
}

} // namespace
