// The demo's medicines: every week from −8 to 8 reads, marks stick, and the home reply carries week 0.
#include "api.h"
#include "format.h"

#include "support/demo_signed_in.h"

#include <QtCore/QJsonArray>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Reads the demo account's medicines through the same Api calls the app uses and checks that a
// mark made in one reply is still there in later ones. The test walks the week offsets, marks
// today's doses, then compares the fresh week and the home reply with the marked one.
class DemoHealthTest : public DemoSignedInTest { };

TEST_F(DemoHealthTest, WeeksReadAndMarksStick)
{
    for (int offset = -8; offset <= 8; ++offset) {
        const QJsonObject week = await(Api::instance().health(offset));
        EXPECT_EQ(week.value("week_offset"), offset);
        EXPECT_EQ(week.value("days").toArray().size(), 7) << offset;
    }
    const QJsonObject now = await(Api::instance().health(0));
    int active = 0;
    for (const QJsonObject& med : mapsOf(now.value("meds")))
        active += med.value("status") == "active";
    EXPECT_EQ(active, 4);
    EXPECT_EQ(now.value("next_visit").toObject().value("questions").toArray().size(), 5);
    // Stops the test if nothing is due today, as marking an empty list would prove nothing.
    ASSERT_FALSE(now.value("today_due").toArray().isEmpty());

    const QString today = now.value("today").toString();
    // No ids are given, only nullopt, and the loop below expects all of today's due entries to
    // come back as taken.
    const QJsonObject marked = await(Api::instance().healthTaken(today, std::nullopt, true, 0));
    for (const QJsonObject& due : mapsOf(marked.value("today_due")))
        EXPECT_EQ(due.value("taken"), true);
    const QJsonObject again = await(Api::instance().health(0));
    EXPECT_EQ(again.value("today_due"), marked.value("today_due"));
    // The home reply builds its health block from the same state, so its today_due must equal the
    // marked one entry for entry.
    EXPECT_EQ(await(Api::instance().home()).value("blocks").toObject().value("health").toObject().value("today_due"),
        marked.value("today_due"));
}

} // namespace
