// The date range of a week record.
#include "features/journal/week.h"

#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace {

// The member initialiser runs before the constructor body, so the language is remembered before
// English is set.
struct English {
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

// A shared month is named once, two months are each named, and the year is left out even across
// New Year. A time after the date is ignored. An empty, unreadable or missing end gives an empty
// text instead of half a range.
TEST(Week, Range)
{
    English english;
    const struct {
        const char* from;
        const char* to;
        const char* text;
    } cases[] = {
        { "2025-03-03", "2025-03-09", "3–9 March" },
        { "2025-03-31", "2025-04-06", "31 March – 6 April" },
        { "2024-12-30", "2025-01-05", "30 December – 5 January" },
        { "2025-03-03T00:00:00", "2025-03-09T00:00:00", "3–9 March" },
        { "", "2025-03-09", "" },
        { "2025-03-03", "later", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(weekRange({ { "from", c.from }, { "to", c.to } }), QString::fromUtf8(c.text)) << c.from;
    EXPECT_EQ(weekRange({ { "to", "2025-03-09" } }), QString());
}

} // namespace
