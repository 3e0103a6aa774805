/*
 * Checks which step of the growth goals is offered next and which due date goes with it. One call
 * picks the step's text, and a second call finds the date for that pick from the same reply and
 * time. Dates come from a "due" field or, failing that, from a day.month written in the step's
 * text. The fixed time of 1 March 2025 decides what is overdue.
 */
#include "features/today/next_goal_step.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object, so a typo in a sample would look like a reply
// without goals.
QJsonObject growth(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

const QDateTime kMarch1(QDate(2025, 3, 1), QTime(9, 30));

TEST(NextGoalStep, SkipsPausedDoneAndBlankAndPicksTheEarliestDueFromToday)
{
    // Three open steps are due from 1 March on: 9 March and twice 4 March. Soon A and Soon B tie
    // because the 18:00 is ignored, and the earlier one in the walk wins. A goal without a status
    // counts as open.
    const QJsonObject reply = growth(R"({"goals":[
        {"status":"paused","steps":[{"text":"Paused step","due":"2025-03-02"}]},
        {"status":"done","steps":[{"text":"Done goal step","due":"2025-03-02"}]},
        {"status":"active","steps":[
            {"text":"  First open  "},
            {"text":"Finished","done":true,"due":"2025-03-02"},
            {"text":"   ","due":"2025-03-02"},
            {"text":"Overdue","due":"2025-02-27"},
            {"text":"Later","due":"2025-03-09"},
            {"text":"Soon A","due":"2025-03-04T18:00:00"}]},
        {"steps":[{"text":"Soon B","due":"2025-03-04"}]}]})");
    EXPECT_EQ(nextGoalStep(reply, kMarch1), QStringLiteral("Soon A"));
    EXPECT_EQ(nextGoalStepDue(reply, kMarch1), QDate(2025, 3, 4));
}

TEST(NextGoalStep, FallsBackToTheFirstReachedStep)
{
    const QJsonObject reply = growth(R"({"goals":[{"steps":[{"text":" Plan "},{"text":"Old","due":"2025-01-01"}]}]})");
    EXPECT_EQ(nextGoalStep(reply, kMarch1), QStringLiteral("Plan"));
    // The date belongs to the chosen step, so the overdue date of "Old" is not lent to "Plan".
    EXPECT_EQ(nextGoalStepDue(reply, kMarch1), std::nullopt);
}

TEST(NextGoalStep, OnlyPausedGoalsGiveNothing)
{
    const QJsonObject reply = growth(R"({"goals":[{"status":"paused","steps":[{"text":"Rest","due":"2025-03-05"}]}]})");
    // QString compares null and empty as equal, so this asks for no text rather than for a null
    // string.
    EXPECT_EQ(nextGoalStep(reply, kMarch1), QString());
    EXPECT_EQ(nextGoalStep(growth("{}"), kMarch1), QString());
}

TEST(NextGoalStep, DueIsFoundInsidePausedGoalsToo)
{
    // The active goal's step wins; its twin in the paused goal comes first in the walk.
    const QJsonObject reply = growth(R"({"goals":[
        {"status":"paused","steps":[{"text":"Call Anna","due":"2025-03-20"}]},
        {"status":"active","steps":[{"text":"Call Anna"}]}]})");
    EXPECT_EQ(nextGoalStep(reply, kMarch1), QStringLiteral("Call Anna"));
    // The lookup matches by text and does not skip paused goals, so the date comes from a step
    // that could not have been picked itself.
    EXPECT_EQ(nextGoalStepDue(reply, kMarch1), QDate(2025, 3, 20));
}

TEST(NextGoalStep, DueDatesFromTheText)
{
    struct Case {
        const char* text;
        QDate today;
        std::optional<QDate> due;
    };
    // From 10 May, 5 March is 66 days back and moves to 2026; from 4 May it is 60 days back and
    // stays in 2025. 31.02 runs over the 28 days of February into 3 March. The first date in the
    // text counts, and a one-digit day is read while a one-digit month is not.
    const Case cases[] = {
        { "Submit by 05.03", QDate(2025, 3, 1), QDate(2025, 3, 5) },
        { "Submit by 05.03", QDate(2025, 5, 10), QDate(2026, 3, 5) },
        { "Submit by 05.03", QDate(2025, 5, 4), QDate(2025, 3, 5) }, // exactly 60 days back
        { "Pay 31.02", QDate(2025, 3, 1), QDate(2025, 3, 3) },
        { "Pay 1.12 and 5.01", QDate(2025, 3, 1), QDate(2025, 12, 1) },
        { "Month 13: 05.13", QDate(2025, 3, 1), std::nullopt },
        { "Day 0: 00.03", QDate(2025, 3, 1), std::nullopt },
        { "Version 2.5", QDate(2025, 3, 1), std::nullopt },
        { "No date", QDate(2025, 3, 1), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(_stepDue({}, QString::fromUtf8(c.text), c.today), c.due);
    }
    // A readable "due" comes before the text; an unreadable one falls through to it.
    EXPECT_EQ(
        _stepDue(growth(R"({"due":"2025-04-02"})"), QStringLiteral("by 05.03"), QDate(2025, 3, 1)), QDate(2025, 4, 2));
    EXPECT_EQ(_stepDue(growth(R"({"due":"soon"})"), QStringLiteral("by 05.03"), QDate(2025, 3, 1)), QDate(2025, 3, 5));
}

TEST(NextGoalStep, TextDueTakesPartInTheRace)
{
    const QJsonObject reply = growth(R"({"goals":[{"steps":[
        {"text":"Draft","due":"2025-03-10"},{"text":"Submit by 05.03"}]}]})");
    // The date in the text, 5 March, beats the "due" field of 10 March although its step comes
    // second.
    EXPECT_EQ(nextGoalStep(reply, kMarch1), QStringLiteral("Submit by 05.03"));
    EXPECT_EQ(nextGoalStepDue(reply, kMarch1), QDate(2025, 3, 5));
}

} // namespace
