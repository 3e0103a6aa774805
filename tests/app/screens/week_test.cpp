// The rules that read the week data: the date range, the chosen title, the end of a week and whether
// the home screen has to ask about the week (with last week's question).
#include "screens/week.h"

#include "features/journal/time_weeks.h"
#include "l10n/l10n.h"

#include <QtCore/QJsonArray>
#include <gtest/gtest.h>

namespace {

// Pins today to 10 March 2025 and the text language to English, since the rules under test read
// both. The language found at the start is put back afterwards, so the test that switches to
// Russian does not affect others.
class WeekRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
        TimeWeeks::setTodayForTesting(QDate(2025, 3, 10));
    }
    void TearDown() override
    {
        TimeWeeks::setTodayForTesting(std::nullopt);
        setTextLanguage(m_language);
    }

private:
    QString m_language;
};

// Two options with deliberate oddities: the first has a number as its id, the second a number
// where the title should be a text.
QJsonObject options()
{
    return { { "options",
        QJsonArray { QJsonObject { { "id", 7 }, { "title", "Walk after lunch" } },
            QJsonObject { { "id", "b" }, { "title", 3 } } } } };
}

// Returns a copy of `base` with the keys of `extra` added. insert() replaces an existing key, so a
// case can also override one, such as the `to` or `chosen` of a prepared week.
QJsonObject with(QJsonObject base, const QJsonObject& extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// A range within one month names the month once, while one that crosses into the next names both.
// Without a start date the result is empty rather than half a range.
TEST_F(WeekRules, RangeFollowsThePersonasLanguage)
{
    EXPECT_EQ(weekRange({ { "from", "2025-03-03" }, { "to", "2025-03-09" } }), QString::fromUtf8("3–9 March"));
    EXPECT_EQ(weekRange({ { "to", "2025-03-09" } }), QString());
    setTextLanguage(QStringLiteral("ru"));
    EXPECT_EQ(weekRange({ { "from", "2025-03-03" }, { "to", "2025-03-09" } }), QString::fromUtf8("3–9 марта"));
    EXPECT_EQ(
        weekRange({ { "from", "2025-03-31" }, { "to", "2025-04-06" } }), QString::fromUtf8("31 марта – 6 апреля"));
}

// Keeps two outcomes apart: nullopt means there is no title to speak of, while an empty string
// means an own change was chosen and left blank. The chosen value "7" has to match the numeric id
// 7.
TEST_F(WeekRules, ChosenTitle)
{
    const struct {
        const char* name;
        QJsonObject decision;
        std::optional<QString> title;
    } cases[] = {
        { "no choice", options(), std::nullopt },
        { "skip", with(options(), { { "chosen", "skip" } }), std::nullopt },
        { "own, empty", with(options(), { { "chosen", "custom" }, { "custom", "" } }), QString() },
        { "own", with(options(), { { "chosen", "custom" }, { "custom", "Read" } }), QStringLiteral("Read") },
        { "own without text", with(options(), { { "chosen", "custom" } }), std::nullopt },
        { "option gone", with(options(), { { "chosen", "9" } }), std::nullopt },
        { "numeric id as text", with(options(), { { "chosen", "7" } }), QStringLiteral("Walk after lunch") },
        { "title not a text", with(options(), { { "chosen", "b" } }), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(chosenTitle(c.decision), c.title) << c.name;
}

// The last day still belongs to the week, so with today on the 10th an end on the 10th is not over
// and one on the 9th is, even with a late hour attached. A missing or unreadable end counts as not
// over.
TEST_F(WeekRules, AWeekIsOverFromTheDayAfterItsLastDay)
{
    EXPECT_FALSE(weekIsOver({ { "to", "2025-03-10" } }));
    EXPECT_TRUE(weekIsOver({ { "to", "2025-03-09" } }));
    EXPECT_TRUE(weekIsOver({ { "to", "2025-03-09T23:00:00" } }));
    EXPECT_FALSE(weekIsOver({}));
    EXPECT_FALSE(weekIsOver({ { "to", "soon" } }));
}

// There are two reasons to ask: the current week has no usable choice, or last week was chosen,
// ended recently and has no reflection yet. Without a running current week neither applies.
TEST_F(WeekRules, WhenTheHomeScreenAsks)
{
    const QJsonObject open = with(options(), { { "week", "w" }, { "from", "2025-03-10" }, { "to", "2025-03-16" } });
    // `extra` is merged last, so a case can add a reflection or replace the choice "7" with a
    // skip.
    const auto last = [](const char* to, QJsonObject extra = {}) {
        return with(with(options(), { { "from", "2025-03-01" }, { "to", to }, { "chosen", "7" } }), extra);
    };
    // Last week comes first in the history, followed by an older entry with a choice but no dates.
    // An empty `lastWeek` leaves out the history key altogether.
    const auto overview = [](const QJsonObject& current, const QJsonObject& lastWeek) {
        QJsonObject o { { "current", current } };
        if (!lastWeek.isEmpty())
            o.insert("history", QJsonArray { lastWeek, with(options(), { { "chosen", "7" } }) });
        return o;
    };
    // In both of these the current week is already answered, so a true result can only come from
    // last week.
    const QJsonObject skipped = with(open, { { "chosen", "skip" } });
    const QJsonObject picked = with(open, { { "chosen", "7" } });
    // The rows on last week's end mark the limit: with today on the 10th, an end on the 8th still
    // asks and one on the 7th no longer does. An own change left empty and a choice whose option
    // is gone both count as unanswered, unlike a skip.
    const struct {
        const char* name;
        QJsonObject overview;
        bool asks;
    } cases[] = {
        { "no decision, last week waits", overview({}, last("2025-03-09")), false },
        { "current not an object", QJsonObject { { "current", "x" } }, false },
        { "week over", overview(with(open, { { "to", "2025-03-09" } }), {}), false },
        { "nothing chosen", overview(open, {}), true },
        { "own change left empty", overview(with(open, { { "chosen", "custom" }, { "custom", "" } }), {}), true },
        { "chosen option gone", overview(with(open, { { "chosen", "9" } }), {}), true },
        { "skip, no history", overview(skipped, {}), false },
        { "skip, last week ended two days ago", overview(skipped, last("2025-03-08")), true },
        { "skip, last week ended three days ago", overview(skipped, last("2025-03-07")), false },
        { "chosen, last week ends today", overview(picked, last("2025-03-10")), true },
        { "last week told about", overview(skipped, last("2025-03-08", { { "reflection", "Fine" } })), false },
        { "last week skipped", overview(skipped, last("2025-03-08", { { "chosen", "skip" } })), false },
        { "last week's end unreadable", overview(skipped, last("later")), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(weekNeedsAnswer(c.overview), c.asks) << c.name;
}

} // namespace
